// Points an export of kernel32 at a function of the simulated PRYM.dll, for
// the Windows end-to-end tests: kernel32's export address table is patched in
// memory to lead to a small jump stub, so that every module bound or looked
// up afterwards (LoadLibrary of a DLL, GetProcAddress) reaches the
// simulator instead. Modules bound before keep kernel32's own function.
// Windows builds only.
#pragma once

#if defined(_WIN32)

#include <windows.h>

namespace sim {

class Kernel32Redirect {
public:
    explicit Kernel32Redirect(const char* name) : name_(name) {}
    // on: the export leads to target; off: kernel32's own entry is back.
    // False when the export or a stub could not be found or written.
    bool Set(bool on, void* target);

private:
    const char* name_;
    DWORD* slot_ = nullptr;
    DWORD original_ = 0;
    unsigned char* stub_ = nullptr;
    unsigned char* module_ = nullptr;
};

}  // namespace sim

#endif  // _WIN32
