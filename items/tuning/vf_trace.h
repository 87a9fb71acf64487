// The trace of a V/F record that the tuning items write before sending it
// ("VfItem.VfSettings.*") or after reading it ("CurrentVfItem.VfSettings.*"):
// target mode, target, ratio, then the offset sign-extended.
#pragma once

#include "platform/oc_mailbox.h"

void TraceVfItem(const VfItem& vf, bool current);
