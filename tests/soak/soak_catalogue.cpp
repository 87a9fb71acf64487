// A long seeded run of host callbacks over every registered item on the
// simulated board: reads and writes with random values, operations, indices
// and buffers (none, too small, well-formed, random), while the readings
// change and hardware faults are switched on and off between calls. After
// every call the catalogue's invariants hold (tests/support/catalogue.h), the
// arena has not grown since the load, and now and then a setting stored on a
// healthy board reads back after the plug-in is loaded again.
//
//   soak_catalogue [--steps N] [--seed S]
//
// A failure prints the seed and the step, and the command that replays it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <random>
#include <string>

#include "devices/sensor_window.h"
#include "firmware/board_state.h"
#include "support/catalogue.h"

namespace {

using namespace catalogue;

// One run of the soak. The random choices all come from rng, so adding, dropping or reordering a
// draw changes the run that a given seed produces. Run() sets everything up, then each step calls
// one of the methods above it.
struct Soak {
    uint64_t seed;
    uint64_t steps;
    std::mt19937_64 rng;
    uint64_t step = 0;
    // The latest load. HostCall picks items by index into its infos and takes its arena_used as
    // the size that must not change.
    Load load;
    // Switches for the faults, matched by index with fault_on. A switch gets the board and the
    // wanted state.
    std::vector<std::function<void(sim::Board&, bool)>> faults;
    std::vector<bool> fault_on;
    uint64_t calls = 0, reloads = 0, stored_checked = 0, toggles = 0, changes = 0;

    // A number from 0 to n - 1. For n == 0 it returns 0 without dividing or drawing.
    uint32_t Below(uint32_t n) { return n ? uint32_t(rng() % n) : 0; }
    bool Chance(uint32_t percent) { return Below(100) < percent; }

    // The replay asks for step + 1 steps because the loop counts from 0: a failure at step 41 is
    // reached only with --steps 42.
    [[noreturn]] void Fail(const std::string& what) {
        fprintf(stderr, "soak: seed %llu, step %llu: %s\n  replay: soak_catalogue --seed %llu --steps %llu\n",
                (unsigned long long)seed, (unsigned long long)step, what.c_str(), (unsigned long long)seed,
                (unsigned long long)(step + 1));
        exit(1);
    }

    // The switches look their device up when called. Some capture this to draw random numbers, so
    // the Soak must stay where it is once they are built.
    void SetUpFaults() {
        faults = {
            [](sim::Board& b, bool on) {
                b.map_fault =
                    on ? std::function<bool(uint64_t, uint32_t)>([](uint64_t, uint32_t) { return true; }) : nullptr;
            },
            [](sim::Board& b, bool on) { sim::FindProcessor(b)->stuck_busy = on; },
            [this](sim::Board& b, bool on) {
                sim::Processor* p = sim::FindProcessor(b);
                // Cleared first, so at most one entry is left. The key is 0x10, 0x11, 0x14 or 0x15
                // and the value 1 to 7.
                p->completion_for.clear();
                if (on) p->completion_for[uint8_t(0x10 + Below(2) + 4 * Below(2))] = uint8_t(1 + Below(7));
            },
            [](sim::Board& b, bool on) { sim::FindProcessor(b)->drift = on ? 0x0000010000000001ull : 0; },
            [this](sim::Board& b, bool on) {
                sim::FindSmbus(b)->fault = on ? sim::SmbusFault(1 + Below(3)) : sim::SmbusFault::None;
            },
            [this](sim::Board& b, bool on) {
                sim::AcpiModel* acpi = sim::FindAcpi(b);
                if (on)
                    acpi->HoldLock(Chance(50) ? UINT32_MAX : 1 + Below(5000));
                else if (acpi->firmware_owns_lock())
                    acpi->HoldLock(0);
            },
            [](sim::Board& b, bool on) { sim::FindMailbox(b)->enabled = !on; },
            [](sim::Board& b, bool on) { b.driver_refuses = on; },
        };
        fault_on.assign(faults.size(), false);
    }

    // Calls the switches only for faults that are on, and keeps fault_on in step so that a later
    // toggle starts from the true state.
    void AllFaultsOff() {
        for (size_t i = 0; i < faults.size(); ++i)
            if (fault_on[i]) {
                faults[i](sim::board(), false);
                fault_on[i] = false;
            }
    }

    // Mixes good and bad values. With a Count of 5, case 0 gives 0 to 4, case 1 gives 5, the first
    // index past the end, and case 2 gives -1 to -4.
    int32_t RandomValue(const ITEM_INFO& info) {
        switch (Below(6)) {
        case 0: return int32_t(Below(info.Count > 0 ? uint32_t(info.Count) : 4));
        case 1: return info.Count;
        case 2: return -1 - int32_t(Below(4));
        case 3: return int32_t(rng());
        case 4: return Chance(50) ? INT32_MAX : INT32_MIN;
        default: return int32_t(Below(0x200));
        }
    }

    // Returns exactly size bytes: random ones in 30% of cases, otherwise a list that is cut off,
    // perhaps before its end word, or padded with zeros.
    std::vector<uint8_t> RandomContents(const ITEM_INFO& info, uint32_t size) {
        std::vector<uint8_t> c(size);
        if (Chance(30)) {
            for (uint8_t& b : c) b = uint8_t(rng());
            return c;
        }
        // A well-formed list: key or fan, index or source words, end word.
        std::vector<uint32_t> w;
        const uint32_t pairs = Below(4);
        for (uint32_t k = 0; k < pairs; ++k) {
            w.push_back(Below(4));
            w.push_back(Chance(80) ? Below(info.Count > 0 ? uint32_t(info.Count) : 64) : uint32_t(rng()));
        }
        w.push_back(kEndWord);
        std::vector<uint8_t> bytes = Words(w);
        for (size_t i = 0; i < c.size() && i < bytes.size(); ++i) c[i] = bytes[i];
        // These items take two small bytes instead of a list, so the start of the list is
        // overwritten. The size check keeps both writes inside a buffer of 0 or 1 byte.
        if (BufferOf(info.Id) == BufferKind::ModeBytes && c.size() >= 2) {
            c[0] = uint8_t(Below(2));
            c[1] = uint8_t(Below(3));
        }
        return c;
    }

    // Makes one random call on a registered item. load.infos must not be empty, since the drawn
    // index is used directly.
    void HostCall() {
        const uint32_t i = Below(uint32_t(load.infos.size()));
        const ITEM_INFO& info = load.infos[i];
        Call c;
        c.registration = i;
        // The second draw splits the remaining 90%, so info gets 10%, read 45% and write 45%.
        c.kind = Chance(10) ? Kind::Info : Chance(50) ? Kind::Read : Kind::Write;
        c.value = RandomValue(info);
        c.operation = Chance(85) ? Below(4) : uint32_t(rng());
        switch (Below(5)) {
        case 0:
            c.null_buffer = true;
            // Half of the calls without a buffer still claim a random size.
            c.buffer_size = Chance(50) ? 0 : uint32_t(rng());
            break;
        case 1:
            c.null_buffer = false;
            c.buffer_size = Below(9);
            break;  // too small
        case 2:
            c.null_buffer = false;
            c.buffer_size = kSubItemTableSize;
            break;
        case 3:
            c.null_buffer = false;
            c.buffer_size = 256;
            break;
        default:
            c.null_buffer = false;
            c.buffer_size = Below(300);
            break;
        }
        c.buffer_offset = Chance(20) ? 1 + Below(3) : 0;
        // The contents are as long as BufferSize says, so the size and the data agree whenever
        // there is a buffer.
        if (!c.null_buffer) c.contents = RandomContents(info, c.buffer_size);
        Result r = Invoke(c);
        ++calls;
        if (!r.broken.empty()) {
            char text[160];
            snprintf(text, sizeof text, "item %08X, %s, value 0x%08X, operation 0x%08X, BufferSize %u%s: ", info.Id,
                     c.kind == Kind::Info   ? "info"
                     : c.kind == Kind::Read ? "read"
                                            : "write",
                     uint32_t(c.value), c.operation, c.buffer_size, c.null_buffer ? " (no buffer)" : "");
            Fail(text + r.broken);
        }
        if (ArenaUsed() != load.arena_used) Fail("the arena grew after the load");
    }

    // Alters the simulated devices directly, not through the plug-in, so the next calls meet new
    // readings.
    void ChangeReadings() {
        sim::Board& b = sim::board();
        ++changes;
        switch (Below(4)) {
        case 0: sim::FindSensorWindow(b)->SetRaw(uint8_t(rng()), uint8_t(rng())); break;
        case 1: sim::FindSuperIo(b)->SetInputLevel(uint8_t(Below(100)), Chance(50)); break;
        case 2: sim::FindSuperIo(b)->SetHwmRegister(uint8_t(Below(16)), uint8_t(rng()), uint8_t(rng())); break;
        default: {
            sim::SmbusHost* s = sim::FindSmbus(b);
            const uint8_t a = Chance(50) ? 0x20 : 0x10;
            // The address may have no device on this board; the step then changes nothing, though
            // it is already counted.
            if (s->Device(a)) s->SetReg(a, uint8_t(rng()), uint8_t(rng()));
        }
        }
    }

    // A fault stays on over later steps until it is drawn again or AllFaultsOff runs, so several
    // can be on together.
    void ToggleFault() {
        const size_t f = Below(uint32_t(faults.size()));
        fault_on[f] = !fault_on[f];
        faults[f](sim::board(), fault_on[f]);
        ++toggles;
    }

    // On a healthy board: a setting stored, the plug-in loaded again, the
    // setting read back.
    void StoreAndReload() {
        AllFaultsOff();
        std::vector<uint32_t> settings;
        for (uint32_t i = 0; i < load.infos.size(); ++i) {
            const uint32_t group = load.infos[i].Id >> 24, type = (load.infos[i].Id >> 16) & 0xFF;
            // An Id of 0x0B070003 splits into group 0x0B and type 0x07. A Count above 1 leaves
            // more than one value to store. 0x10070002 would pass the other tests, so it is
            // excluded by name.
            if ((group == 0x0B || group == 0x10) && (type == 0x07 || type == 0x08) && load.infos[i].Count > 1 &&
                load.infos[i].Id != 0x10070002)
                settings.push_back(i);
        }
        if (settings.empty()) return;
        const uint32_t i = settings[Below(uint32_t(settings.size()))];
        // A copy, because Reload() replaces load and a reference into its infos would dangle.
        const ITEM_INFO info = load.infos[i];
        Call w;
        w.registration = i;
        w.kind = Kind::Write;
        w.value = int32_t(Below(uint32_t(info.Count)));
        w.operation = ITEM_OP_STORE;
        Result r = Invoke(w);
        if (!r.broken.empty()) Fail("store: " + r.broken);
        Reload();
        // The default flag is masked out, so OK counts with or without it. A write that ended
        // otherwise has nothing to compare, but the reload has still been exercised.
        if ((r.status.Status & ~ITEM_STATUS_DEFAULT) != ITEM_STATUS_OK) return;
        // Looked up again by Id, since the index from before the reload need not hold for the new
        // registrations.
        const int32_t i2 = RefHostFind(info.Id);
        if (i2 < 0) Fail("an item stored before the reload is not registered after it");
        Result back = Invoke(PlainRead(uint32_t(i2), info));
        if (!back.broken.empty()) Fail("read after reload: " + back.broken);
        if (back.status.value != w.value) {
            char text[120];
            snprintf(text, sizeof text, "item %08X stored %d, read %d after a reload", info.Id, w.value,
                     back.status.value);
            Fail(text);
        }
        ++stored_checked;
    }

    // Keeps the old arena size before load is overwritten. The sizes must be equal, so a smaller
    // arena fails too. Indices and references into the old infos are void afterwards.
    void Reload() {
        const uint32_t arena = load.arena_used;
        load = LoadPlugin();
        ++reloads;
        if (!load.broken.empty()) Fail("reload: " + load.broken);
        if (load.arena_used != arena) Fail("a reload built a different arena");
    }

    // The order matters: the seed comes before the first draw, and the firmware is installed
    // before the plug-in loads on it. The first load runs with no fault on.
    int Run() {
        rng.seed(seed);
        sim::Board& b = sim::ResetBoard();
        b.logging = false;
        sim::DefaultFirmwareConfig config;
        const char* variants[] = {"", "no-igd", "no-ecores", "no-ring-oc", "turbo-off,limited-bins"};
        sim::ParseProcessorVariants(variants[Below(5)], &config.processor);
        config.smbus.pmic_mask = uint8_t(Below(16));
        sim::InstallDefaultFirmware(b, config);
        SetUpFaults();
        load = LoadPlugin();
        if (!load.broken.empty()) Fail("load: " + load.broken);
        for (step = 0; step < steps; ++step) {
            // Out of 1000: 800 host calls, 100 reading changes, 95 fault toggles and 5
            // store-and-reload checks, so the default 20000 steps give about 100 of the last.
            const uint32_t what = Below(1000);
            if (what < 800)
                HostCall();
            else if (what < 900)
                ChangeReadings();
            else if (what < 995)
                ToggleFault();
            else
                StoreAndReload();
        }
        // The faults go off first, so the plug-in unloads on a healthy board.
        AllFaultsOff();
        Unload();
        printf(
            "soak: seed %llu: %llu steps, %llu calls, %llu fault switches, %llu reading changes, %llu reloads, "
            "%llu stored settings read back; simulated %u s\n",
            (unsigned long long)seed, (unsigned long long)steps, (unsigned long long)calls, (unsigned long long)toggles,
            (unsigned long long)changes, (unsigned long long)reloads, (unsigned long long)stored_checked,
            sim::board().now_ms / 1000);
        return 0;
    }
};

}  // namespace

// Exits with 0 after a full run, 1 through Fail and 2 for bad arguments, including an option
// without its value. Base 0 lets numbers be given in hex, such as 0x10 for 16.
int main(int argc, char** argv) {
    Soak s;
    s.seed = 1;
    s.steps = 20000;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--steps") && i + 1 < argc)
            s.steps = strtoull(argv[++i], nullptr, 0);
        else if (!strcmp(argv[i], "--seed") && i + 1 < argc)
            s.seed = strtoull(argv[++i], nullptr, 0);
        else {
            fprintf(stderr, "usage: %s [--steps N] [--seed S]\n", argv[0]);
            return 2;
        }
    }
    return s.Run();
}
