// The BoardLink of the plug-in loaded in this process (BootPlugin), through
// the reference host.
#pragma once

#include <memory>

#include "tools/tunerctl/serve/board_link.h"

namespace serve {

std::unique_ptr<BoardLink> MakeHostedBoardLink();

}  // namespace serve
