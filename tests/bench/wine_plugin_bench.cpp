// Wall time of the real tunerplug32.dll under Wine on the simulated default
// board, on kernel32's own clock (the delays as shipped, busy waits on the
// tick count): the plug-in's load, one monitoring poll (every reading of
// group 0x06) and one overclocking-mailbox request (a read of an item that
// makes exactly one), each against the waits the access routines' rules
// prescribe for it. Median of several rounds; each round loads the DLL anew.
//
//   bench_wine_plugin.exe [ROUNDS]     (./run bench runs it under Wine)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "refhost.h"
#include "sim/acpi_api.h"
#include "sim/processor_api.h"

namespace {

// A read that makes one overclocking-mailbox request on the default board.
constexpr uint32_t kOneRequestItem = 0x03010060;
// The waits one request must make with this board's processor, whose busy bit
// is still set at the first poll after the request: 1 ms after the idle poll,
// 1 ms after each of the two completion polls, 10 ms before the check read.
constexpr double kRequestWaitMs = 13.0;
// The plug-in's load makes four requests (bench_driver_calls) and no other wait.
constexpr double kLoadWaitMs = 4 * kRequestWaitMs;

double NowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * double(t.QuadPart) / double(frequency.QuadPart);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

LONG CALLBACK SwallowDebugStrings(EXCEPTION_POINTERS* e) {
    return e->ExceptionRecord->ExceptionCode == DBG_PRINTEXCEPTION_C ? EXCEPTION_CONTINUE_EXECUTION
                                                                     : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // The trace as a debugger-less process has it: OutputDebugStringA raises
    // an exception that nobody but this handler sees.
    AddVectoredExceptionHandler(1, SwallowDebugStrings);
    std::vector<double> load, poll, request;
    for (int r = 0; r < rounds; ++r) {
        if (SimAcpi_Install(0, 0) != 1 || SimAcpi_FirmwareTableService(1) != 1) {
            std::printf("could not set up the simulated board\n");
            return 1;
        }
        RefHostReset();
        double t = NowMs();
        HMODULE plugin = LoadLibraryA(PLUGIN_DLL_PATH);
        load.push_back(NowMs() - t);
        if (!plugin) {
            std::printf("could not load %s (error %lu)\n", PLUGIN_DLL_PATH, GetLastError());
            return 1;
        }
        t = NowMs();
        uint32_t readings = 0;
        for (uint32_t i = 0; i < RefHostCount(); ++i) {
            ITEM_INFO info{};
            RefHostInfo(i, &info);
            if (info.Id >> 24 != 0x06 || info.Id == ITEM_GROUP_HEADER_ID(0x06)) continue;
            ITEM_STATUS s{};
            RefHostRead(i, &s);
            ++readings;
        }
        poll.push_back(NowMs() - t);
        const int32_t item = RefHostFind(kOneRequestItem);
        const uint32_t before = SimProcessor_RequestCount();
        ITEM_STATUS s{};
        t = NowMs();
        if (item >= 0) RefHostRead(uint32_t(item), &s);
        request.push_back(NowMs() - t);
        if (item < 0 || SimProcessor_RequestCount() - before != 1) {
            std::printf("item %08X did not make exactly one mailbox request\n", unsigned(kOneRequestItem));
            return 1;
        }
        if (r == 0) std::printf("%u readings in a poll, %u items registered\n", readings, RefHostCount());
        FreeLibrary(plugin);
    }
    std::printf("real tunerplug32.dll under Wine, median of %d rounds (kernel32's clock)\n", rounds);
    std::printf("%-32s %10s %14s\n", "", "wall ms", "rules wait ms");
    std::printf("%-32s %10.1f %14.1f\n", "plug-in load", Median(load), kLoadWaitMs);
    std::printf("%-32s %10.1f %14.1f\n", "monitoring poll (group 0x06)", Median(poll), 0.0);
    std::printf("%-32s %10.1f %14.1f\n", "one overclocking-mailbox request", Median(request), kRequestWaitMs);
    std::printf(
        "a delay spins until the tick count has moved on by more than its milliseconds; Wine's\n"
        "tick count moves in steps, so each delay lasts up to one step longer than asked.\n");
    return 0;
}
