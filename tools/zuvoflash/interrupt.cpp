/*
 * Routes the platform's interrupt, a POSIX signal or a Windows console event, through one function
 * that either ends the process or counts, depending on how many critical sections are open. The
 * depth, the count and the two message pointers are atomics, because the handler can cut in at any
 * instant, on Windows from another thread. Callers set the message that fits the board's state
 * before they open or close a critical section, then poll the count. The test hooks read their
 * environment variables once and raise interrupts along the same path.
 */
#include "tools/zuvoflash/interrupt.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tools/common/numbers.h"
#include "tools/zuvoflash/zuvoflash.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace zuvoflash {

namespace {

// Nesting depth of critical sections; zero means an interrupt ends the process. Each EnterCritical
// needs its LeaveCritical, on error paths too, or interrupts would be counted for the rest of the
// run.
std::atomic<int> g_critical{0};
std::atomic<int> g_interrupts{0};

// Holds the pointer, not a copy of the text, so a message must outlive its use; the string
// constants below do.
std::atomic<const char*> g_stop_message{kStopNothingWritten};
std::atomic<const char*> g_first_message{kFirstInSequence};

void Say(const char* text) {
#if defined(_WIN32)
    DWORD n;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(std::strlen(text)), &n, nullptr);
#else
    // Uses write and not stdio, since a signal may arrive while the main code is inside printf,
    // and write is among the calls POSIX allows in a handler.
    ssize_t n = write(2, text, std::strlen(text));
    (void)n;
#endif
}

// What an interrupt does; safe in a signal handler.
void OnInterrupt() {
    if (g_critical.load() == 0) {
        Say(g_stop_message.load());
#if defined(_WIN32)
        ExitProcess(kExitStopped);
#else
        // Leaves without atexit handlers, destructors or stdio flushing, none of which may run
        // from a signal handler.
        _exit(kExitStopped);
#endif
    }
    // fetch_add returns the count before this interrupt, so the first one prints and later ones
    // are only counted.
    if (g_interrupts.fetch_add(1) == 0) Say(g_first_message.load());
}

#if defined(_WIN32)
BOOL WINAPI ConsoleHandler(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: OnInterrupt(); return TRUE;
    }
    // Events not listed above, such as logoff, go on to the next handler.
    return FALSE;
}
#else
void SignalHandler(int) { OnInterrupt(); }
#endif

// "N" or "N,M" from an environment variable.
struct Points {
    uint32_t at[2] = {0, 0};
};
// An unset variable leaves both points at 0, which Hit never matches. For "12,40" the comma is at
// 2, so the parts are "12" and "40"; without a comma substr takes the whole text and the second
// point stays 0.
Points ReadPoints(const char* name) {
    Points p;
    const char* v = std::getenv(name);
    if (!v) return p;
    std::string text = v;
    size_t comma = text.find(',');
    tools::ParseNumber(text.substr(0, comma), &p.at[0]);
    if (comma != std::string::npos) tools::ParseNumber(text.substr(comma + 1), &p.at[1]);
    return p;
}

bool Hit(const Points& p, uint64_t record) { return record && (record == p.at[0] || record == p.at[1]); }

// The caller reads the count before it triggers the interrupt; read afterwards, an interrupt that
// had already come would be waited for in vain. 6000 rounds of 10 ms make about a minute.
void WaitForInterrupt(int before) {
    // Bounded, so a test that never sends one does not hang.
    for (int i = 0; i < 6000 && g_interrupts.load() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

const char kFirstInSequence[] =
    "\nzuvoflash: interrupt: the update goes on to its end, as cutting it would leave the board half written;"
    " interrupt again to stop at once\n";
const char kFirstInBackup[] =
    "\nzuvoflash: interrupt: stopping once the file being written is complete; nothing is written to the "
    "board\n";
const char kFirstInSave[] = "\nzuvoflash: interrupt: the board is saved first, so that its file is not torn\n";
const char kStopUpdated[] =
    "\nzuvoflash: interrupted after the update had ended; the board holds the new firmware and is saved\n";
const char kStopNothingWritten[] = "\nzuvoflash: interrupted; nothing was written to the board\n";
const char kStopBoardSaved[] =
    "\nzuvoflash: interrupted after the board was saved; the board holds what the lines above say\n";

void SetStopMessage(const char* text) { g_stop_message.store(text); }
void SetCriticalMessage(const char* text) { g_first_message.store(text); }

void InterruptTestPhase(const char* phase) {
    static const char* const wanted = std::getenv("ZUVOFLASH_TEST_INTERRUPT_PHASE");
    if (!wanted || std::strcmp(wanted, phase) != 0) return;
    int before = g_interrupts.load();
#if defined(_WIN32)
    // Outside a critical section the handler ends the process.
    if (g_critical.load() == 0) ConsoleHandler(CTRL_C_EVENT);
    if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) WaitForInterrupt(before);
    if (g_interrupts.load() == before) ConsoleHandler(CTRL_C_EVENT);
#else
    (void)before;
    // raise returns after the handler has run on this thread, so no wait is needed here.
    std::raise(SIGINT);
#endif
}

void InstallInterruptHandlers() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(ConsoleHandler, TRUE);
#else
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SignalHandler;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART resumes a read or write that the signal broke into, so file work inside a
    // critical section does not fail with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
#endif
}

void EnterCritical() { g_critical.fetch_add(1); }
void LeaveCritical() { g_critical.fetch_sub(1); }
int Interrupts() { return g_interrupts.load(); }

void InterruptTestHook(uint64_t record) {
    static const Points interrupt_at = ReadPoints("ZUVOFLASH_TEST_INTERRUPT");
    static const Points pause_at = ReadPoints("ZUVOFLASH_TEST_PAUSE");
    int before = g_interrupts.load();
    if (Hit(interrupt_at, record)) {
#if defined(_WIN32)
        // Through the console when there is one; the handler runs on a thread
        // of its own, so wait for it. Without a console, call it directly.
        if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) WaitForInterrupt(before);
        if (g_interrupts.load() == before) ConsoleHandler(CTRL_C_EVENT);
#else
        std::raise(SIGINT);
#endif
    }
    if (Hit(pause_at, record)) {
        std::fprintf(stderr, "zuvoflash: test pause at progress record %llu (pid %ld)\n",
                     static_cast<unsigned long long>(record),
                     static_cast<long>(
#if defined(_WIN32)
                         GetCurrentProcessId()
#else
                         getpid()
#endif
                             ));
        std::fflush(stderr);
        // Compares with the count taken on entry, so an interrupt delivered just above for the
        // same record already ends this wait.
        WaitForInterrupt(before);
    }
}

}  // namespace zuvoflash
