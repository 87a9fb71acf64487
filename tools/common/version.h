// The version that every tool of this project prints for --version.
#pragma once

namespace tools {

constexpr const char kToolsVersion[] = "1.1.0";

}  // namespace tools
