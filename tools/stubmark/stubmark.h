// Writes a marker into the DOS stub of a PE file, over the stub's message
// text from file offset 0x50 on. The stub program and the rest of the file
// stay as the linker wrote them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace stubmark {

constexpr size_t kMarkerOffset = 0x50;

// Checks that file is a PE image (MZ header, "PE\0\0" at e_lfanew) whose DOS
// stub reaches past the marker, and writes marker (no terminator) at 0x50.
// Returns false with a reason in *error and the bytes unchanged otherwise.
bool WriteMarker(std::vector<uint8_t>& file, const std::string& marker, std::string* error);

// The same on a file on disk.
bool MarkFile(const std::string& path, const std::string& marker, std::string* error);

}  // namespace stubmark
