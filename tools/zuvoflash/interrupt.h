// Ctrl-C and SIGTERM (in the Windows builds: the console control events).
// Outside a critical section an interrupt stops the utility at once with a
// message (exit kExitStopped); inside one (the flash sequence and the saving
// of files) interrupts are only counted, and the update decides what they
// mean at its next progress record.
//
// Test hooks, read from the environment once:
//   ZUVOFLASH_TEST_INTERRUPT=N[,M]  deliver an interrupt at progress record N
//                                   (and M), through the real handler
//   ZUVOFLASH_TEST_PAUSE=N[,M]      at progress record N (and M) say so on
//                                   stderr and wait for an interrupt from outside
#pragma once

#include <stdint.h>

namespace zuvoflash {

void InstallInterruptHandlers();
void EnterCritical();
void LeaveCritical();
// Interrupts that came inside critical sections.
int Interrupts();
// Runs the test hooks for progress record number record (1-based).
void InterruptTestHook(uint64_t record);

}  // namespace zuvoflash
