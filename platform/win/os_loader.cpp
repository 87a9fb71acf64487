// Module lookup over kernel32 (Windows DLLs). Kept apart from the rest
// of the seam: the update module imports only these two kernel32 functions.
#include <windows.h>

#include "platform/os.h"

extern "C" {

void* OsLoadLibrary(const char* name) { return reinterpret_cast<void*>(LoadLibraryA(name)); }

void* OsGetProcAddress(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // extern "C"
