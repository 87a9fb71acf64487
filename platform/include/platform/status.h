// The status codes of the platform routines, one space for every header in
// platform/: 0 is success, a failure has the top bit set (the numbering of
// UEFI status codes). Each routine's header says which of these it returns
// and under which name; the names there are these numbers.
#pragma once

#include <stdint.h>

constexpr uint32_t PLATFORM_SUCCESS = 0;
// A physical window that could not be mapped; a mailbox response that
// changed under the check read.
constexpr uint32_t PLATFORM_INVALID_PARAMETER = 0x80000002u;
// An SMBus transaction the controller or the device did not complete.
constexpr uint32_t PLATFORM_DEVICE_ERROR = 0x80000007u;
// A mailbox that stayed busy.
constexpr uint32_t PLATFORM_TIMEOUT = 0x80000012u;
