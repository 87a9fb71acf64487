// The version that every tool of this project prints for --version: the
// package's one version number (VERSION at the top of the source tree).
#pragma once

#include "bsp_version.h"

namespace tools {

constexpr const char kToolsVersion[] = BSP_VERSION_STRING;

}  // namespace tools
