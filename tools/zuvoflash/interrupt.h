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
//   ZUVOFLASH_TEST_INTERRUPT_PHASE=NAME  deliver an interrupt at the named
//                                   point of an update (checks, backup,
//                                   journal, after-sequence, save, done)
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
// Runs the phase test hook at the named point.
void InterruptTestPhase(const char* phase);

// What an interrupt outside a critical section says before the utility
// stops (exit kExitStopped): a line true for the board at that point.
void SetStopMessage(const char* text);
// What the first interrupt inside a critical section says (the default:
// the flash sequence goes on to its end).
void SetCriticalMessage(const char* text);
extern const char kFirstInSequence[];
extern const char kFirstInBackup[];
extern const char kFirstInSave[];
extern const char kStopNothingWritten[];
extern const char kStopUpdated[];
extern const char kStopBoardSaved[];

}  // namespace zuvoflash
