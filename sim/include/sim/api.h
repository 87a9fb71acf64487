// Marks the extra C functions of the simulated PRYM.dll through which the
// Windows end-to-end tests set up and inspect the board. Natively they are
// ordinary functions.
#pragma once

#if defined(_WIN32)
#define SIM_EXPORT __declspec(dllexport)
#else
#define SIM_EXPORT
#endif

#define SIM_API extern "C" SIM_EXPORT
