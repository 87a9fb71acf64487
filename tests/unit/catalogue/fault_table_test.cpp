// One table of hardware and firmware faults over the whole item catalogue.
// Each fault is applied to a whole load (on from before process attach) and
// then to every callback of every registered item (on only for the call).
// In every case process attach returns, the registrations are those the board
// gives, and every callback returns a defined status, leaves nothing mapped,
// locked or half-configured and waits no longer than the rules allow. A write
// that answers success must have done what the same write does on a healthy
// board: every byte of board state the healthy write changed holds what it
// holds there.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "support/catalogue.h"

namespace {

using namespace catalogue;

// Per-call switches of a fault.
struct Fault {
    std::string name;
    // A change to the firmware the board is installed with, for a fault that
    // exists from the start (null: none).
    std::function<void(sim::DefaultFirmwareConfig&)> configure;
    // Switches the fault on and off on the installed board.
    std::function<void(sim::Board&)> on;
    std::function<void(sim::Board&)> off;
    // Only from the start: what it takes away is found once at load and kept.
    bool load_only = false;
    // Items whose writes cannot see this fault: they go through driver calls
    // whose failure the platform routines do not report (port and MSR writes
    // return nothing), so a success they answer is not checked.
    std::set<uint32_t> unseen = {};
    // Parts of the board (by name prefix) whose writes cannot be seen to fail.
    std::vector<std::string> unseen_parts = {};
    // Items that a whole load under the fault keeps internal: what the load
    // cannot read counts as absent (graphics, ring overclocking, efficient
    // cores), as on a board without it.
    std::set<uint32_t> absent = {};
    // Items whose every write the fault prevents: none of them may answer
    // success, whether or not the healthy write changes the board.
    std::set<uint32_t> refused = {};
};

// The items each probe decides on: the graphics device (PCI through a
// window), ring overclocking (the mailbox's capabilities), efficient cores
// (the AP data variable).
const std::set<uint32_t> kGraphicsItems = {0x03010060, 0x03020061, 0x0E010075, 0x0E070072,
                                           0x0E08002A, 0x0E08002B, 0x0E080076};
const std::set<uint32_t> kRingItems = {0x030600FD};
const std::set<uint32_t> kEfficientCoreItems = {0x030D0026};
std::set<uint32_t> Union(std::initializer_list<std::set<uint32_t>> sets) {
    std::set<uint32_t> out;
    for (const std::set<uint32_t>& s : sets) out.insert(s.begin(), s.end());
    return out;
}

sim::Processor& Cpu(sim::Board& b) { return *sim::FindProcessor(b); }
sim::SmbusHost& Smbus(sim::Board& b) { return *sim::FindSmbus(b); }
sim::AcpiModel& Acpi(sim::Board& b) { return *sim::FindAcpi(b); }

const uint8_t kMailboxCommands[] = {0x01, 0x10, 0x11, 0x14, 0x15, 0x1A};

Fault CompletionCode(std::string name, uint8_t code, std::vector<uint8_t> commands) {
    Fault f{name, nullptr,
            [code, commands](sim::Board& b) {
                for (uint8_t c : commands) Cpu(b).completion_for[c] = code;
            },
            [](sim::Board& b) { Cpu(b).completion_for.clear(); }};
    // The internal voltages clear the FIVR flag on a best-effort basis: a
    // failed FIVR read or write is traced and the voltage written anyway.
    if (commands.size() == 1 && (commands[0] == 0x14 || commands[0] == 0x15)) f.unseen_parts = {"processor FIVR word"};
    // Without the capabilities the ring counts as not overclockable.
    if (std::find(commands.begin(), commands.end(), 0x01) != commands.end()) f.absent = kRingItems;
    return f;
}

Fault Drift(const char* name, uint64_t drift, std::set<uint32_t> absent) {
    Fault f{name, nullptr, [drift](sim::Board& b) { Cpu(b).drift = drift; }, [](sim::Board& b) { Cpu(b).drift = 0; }};
    f.absent = absent;
    return f;
}

Fault SmbusFault(const char* name, sim::SmbusFault f) {
    return {name, nullptr, [f](sim::Board& b) { Smbus(b).fault = f; },
            [](sim::Board& b) { Smbus(b).fault = sim::SmbusFault::None; }};
}

const uint8_t kSmbusDevices[] = {0x10, 0x20, 0x48, 0x49, 0x4A, 0x4B};

// Every device off the bus; back with the registers it had.
struct Unplugged {
    std::map<uint8_t, std::array<uint8_t, 256>> saved;
};
Fault NoDevices() {
    auto state = std::make_shared<Unplugged>();
    return {"no SMBus device answers", nullptr,
            [state](sim::Board& b) {
                state->saved.clear();
                for (uint8_t a : kSmbusDevices)
                    if (std::array<uint8_t, 256>* regs = Smbus(b).Device(a)) {
                        state->saved[a] = *regs;
                        Smbus(b).Disconnect(a);
                    }
            },
            [state](sim::Board& b) {
                for (const auto& [a, regs] : state->saved) {
                    Smbus(b).Connect(a);
                    *Smbus(b).Device(a) = regs;
                }
            }};
}

struct Saved {
    std::vector<uint8_t> bytes;
};
// The RSDP's signature wiped (the tables cannot be found) and put back.
Fault NoAcpiTables() {
    auto saved = std::make_shared<Saved>();
    Fault f{"no ACPI tables", [](sim::DefaultFirmwareConfig& c) { c.acpi.rsdp_present = false; },
            [saved](sim::Board& b) {
                uint8_t* rsdp = b.Phys(Acpi(b).rsdp_address(), 8);
                if (!rsdp) return;
                saved->bytes.assign(rsdp, rsdp + 8);
                memset(rsdp, 0, 8);
            },
            [saved](sim::Board& b) {
                uint8_t* rsdp = b.Phys(Acpi(b).rsdp_address(), 8);
                if (rsdp && saved->bytes.size() == 8) memcpy(rsdp, saved->bytes.data(), 8);
            }};
    f.absent = kEfficientCoreItems;
    return f;
}

std::vector<Fault> Faults() {
    std::vector<Fault> f = {
        {"every physical map fails",
         nullptr,
         [](sim::Board& b) { b.map_fault = [](uint64_t, uint32_t) { return true; }; },
         [](sim::Board& b) { b.map_fault = nullptr; },
         false,
         {},
         {},
         Union({kGraphicsItems, kEfficientCoreItems})},
        {"AllocatePhysMemory fails", nullptr, [](sim::Board& b) { b.alloc_fault = [](uint32_t) { return true; }; },
         [](sim::Board& b) { b.alloc_fault = nullptr; }},
        {"overclocking mailbox stuck busy",
         nullptr,
         [](sim::Board& b) { Cpu(b).stuck_busy = true; },
         [](sim::Board& b) { Cpu(b).stuck_busy = false; },
         false,
         {},
         {},
         kRingItems},
        Drift("mailbox answer changes under the check read", 0x0000010000000001ull, kRingItems),
        Drift("mailbox data word changes under the check read", 0x0000000000000100ull, {}),
        SmbusFault("SMBus bus error on every transaction", sim::SmbusFault::BusError),
        SmbusFault("SMBus semaphore never free", sim::SmbusFault::SemaphoreHeld),
        SmbusFault("SMBus transaction never completes", sim::SmbusFault::NoCompletion),
        NoDevices(),
        {"SMBus controller base never programmed", [](sim::DefaultFirmwareConfig& c) { c.smbus.io_base = 0; }, nullptr,
         nullptr, true},
        {"global lock never free", nullptr, [](sim::Board& b) { Acpi(b).HoldLock(UINT32_MAX); },
         [](sim::Board& b) { Acpi(b).HoldLock(0); }},
        {"global lock enable bit clear", [](sim::DefaultFirmwareConfig& c) { c.acpi.global_lock_enabled = false; },
         [](sim::Board& b) { Acpi(b).pm1_enable &= uint16_t(~0x20u); },
         [](sim::Board& b) { Acpi(b).pm1_enable |= 0x20; }},
        {"no mailbox buffer in the DSDT",
         [](sim::DefaultFirmwareConfig& c) { c.acpi.ramb = false; },
         [](sim::Board& b) { Acpi(b).RemoveDsdtDword("RAMB"); },
         [](sim::Board& b) { Acpi(b).SetDsdtDword("RAMB", uint32_t(Acpi(b).mailbox_address())); },
         false,
         {},
         {},
         kEfficientCoreItems},
        NoAcpiTables(),
        // The mailbox's firmware answers only a request it refuses: one that
        // never runs looks like one that took the write.
        {"variable mailbox handler missing",
         nullptr,
         [](sim::Board& b) { sim::FindMailbox(b)->enabled = false; },
         [](sim::Board& b) { sim::FindMailbox(b)->enabled = true; },
         false,
         {},
         {"variable "},
         kEfficientCoreItems},
        {"driver refuses everything",
         nullptr,
         [](sim::Board& b) { b.driver_refuses = true; },
         [](sim::Board& b) { b.driver_refuses = false; },
         false,
         {},
         {},
         // ... and "Customized ratio setting", built on the turbo limits' MSR
         Union({kGraphicsItems, kRingItems, kEfficientCoreItems, {0x09060001}}),
         // the cache ratio (its MSR and the mailbox), the four internal
         // voltages and the AVX offset (the mailbox over MSR 0x150), the
         // watchdog (Super I/O configuration writes)
         {0x030600FD, 0x030D0012, 0x030D0022, 0x030D0026, 0x030D0028, 0x03060F0A, 0x11060007}},
    };
    // Each completion code on every command, then one failing command at a
    // time (the others answer).
    for (uint8_t code : {0x01, 0x02, 0x05, 0x07, 0xFF}) {
        f.push_back(CompletionCode("completion code " + std::to_string(code) + " on every mailbox command", code,
                                   std::vector<uint8_t>(std::begin(kMailboxCommands), std::end(kMailboxCommands))));
    }
    for (uint8_t command : kMailboxCommands) {
        f.push_back(CompletionCode("completion code 7 on mailbox command " + std::to_string(command) + " only", 0x07,
                                   {command}));
    }
    return f;
}

// ---- the calls every case makes ----

// The write a healthy host would make to registration i, given its read:
// another index or value, stored and applied; the buffer items a buffer of
// their kind.
Call WriteFor(uint32_t i, const ITEM_INFO& info, const Result& read) {
    Call c;
    c.registration = i;
    c.kind = Kind::Write;
    c.operation = ITEM_OP_STORE | ITEM_OP_APPLY;
    const int32_t v = read.status.value;
    if (info.Count > 1 && v >= 0 && v < info.Count) {
        c.value = (v + 1) % info.Count;
    } else if (info.Count > 1) {
        c.value = 0;
    } else {
        c.value = v ^ 1;
    }
    switch (BufferOf(info.Id)) {
    case BufferKind::SubItemTable: {
        // The offset sub-item one index on.
        const uint32_t count = WordAt(read.buffer, 6);
        c.contents = Words({0, count ? (WordAt(read.buffer, 1) + 1) % count : 0, kEndWord});
        break;
    }
    case BufferKind::ModeBytes: c.contents = {1, uint8_t(read.status.value ? 0 : 1)}; break;
    case BufferKind::FanSourcePairs: c.contents = Words({0, 500, kEndWord}); break;
    case BufferKind::SourceList:
        // Fan 0 keeps only its first source.
        c.value = 0;
        c.contents = Words({0, WordAt(read.buffer, 0), kEndWord});
        break;
    case BufferKind::PmicPresence:
    case BufferKind::None: break;
    }
    if (!c.contents.empty()) {
        c.null_buffer = false;
        c.buffer_size = uint32_t(c.contents.size());
    }
    return c;
}

// What the healthy board does: per registration the write made and the
// state it changed.
struct Reference {
    std::vector<ITEM_INFO> infos;
    std::vector<Call> writes;
    std::vector<std::vector<Cell>> changed;
    std::vector<State> after;
};

void Install(const sim::DefaultFirmwareConfig& config = sim::DefaultFirmwareConfig()) {
    sim::Board& b = sim::ResetBoard();
    b.logging = false;
    sim::InstallDefaultFirmware(b, config);
}

const Reference& Healthy() {
    static Reference r = [] {
        Reference ref;
        Install();
        Load l = LoadPlugin();
        ref.infos = l.infos;
        for (uint32_t i = 0; i < l.infos.size(); ++i) {
            Result read = Invoke(PlainRead(i, l.infos[i]));
            ref.writes.push_back(WriteFor(i, l.infos[i], read));
            State before = Snapshot();
            Invoke(ref.writes.back());
            State after = Snapshot();
            ref.changed.push_back(Changes(before, after));
            std::set<std::string> parts;
            for (const Cell& c : ref.changed.back()) parts.insert(c.part);
            State kept;
            for (const std::string& p : parts)
                if (after.count(p)) kept[p] = after[p];
            ref.after.push_back(kept);
        }
        Unload();
        return ref;
    }();
    return r;
}

std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "%08X", v);
    return text;
}

struct FaultParam {
    size_t fault;
    bool whole_load;
};

std::string ParamName(const ::testing::TestParamInfo<FaultParam>& p) {
    std::string n = Faults()[p.param.fault].name;
    for (char& ch : n)
        if (!isalnum(uint8_t(ch))) ch = '_';
    return std::string(p.param.whole_load ? "load_" : "calls_") + n;
}

std::vector<FaultParam> Params() {
    std::vector<FaultParam> out;
    const std::vector<Fault> faults = Faults();
    for (size_t i = 0; i < faults.size(); ++i) {
        if (faults[i].configure || faults[i].on) out.push_back({i, true});
        if (!faults[i].load_only) out.push_back({i, false});
    }
    return out;
}

class FaultTable : public ::testing::TestWithParam<FaultParam> {
protected:
    void TearDown() override { Unload(); }
};

TEST_P(FaultTable, EveryCallbackOfEveryItemSurvivesTheFault) {
    const Reference& ref = Healthy();
    const Fault fault = Faults()[GetParam().fault];
    const bool whole_load = GetParam().whole_load;

    sim::DefaultFirmwareConfig config;
    if (whole_load && fault.configure) fault.configure(config);
    Install(config);
    sim::Board& b = sim::board();
    if (whole_load && fault.on) fault.on(b);
    Load l = LoadPlugin();
    EXPECT_EQ(l.broken, "");
    EXPECT_EQ(l.dll_main, 1);

    // The registrations: every item the healthy board registers, in the
    // same order, but those the fault makes look absent at load.
    std::vector<uint32_t> want, got;
    for (const ITEM_INFO& info : ref.infos)
        if (!whole_load || !fault.absent.count(info.Id)) want.push_back(info.Id);
    for (const ITEM_INFO& info : l.infos) got.push_back(info.Id);
    EXPECT_EQ(got, want);

    uint32_t writes_checked = 0, writes_refused = 0, longest_ms = 0;
    for (uint32_t i = 0; i < l.infos.size(); ++i) {
        const ITEM_INFO& info = l.infos[i];
        SCOPED_TRACE("item " + Hex(info.Id) + (info.Name ? std::string(" ") + info.Name : std::string()));
        const size_t h = size_t(
            std::find_if(ref.infos.begin(), ref.infos.end(), [&](const ITEM_INFO& r) { return r.Id == info.Id; }) -
            ref.infos.begin());
        ASSERT_LT(h, ref.infos.size());
        auto call = [&](const Call& c) {
            if (!whole_load && fault.on) fault.on(b);
            Result r = Invoke(c);
            if (!whole_load && fault.off) fault.off(b);
            longest_ms = std::max(longest_ms, r.elapsed_ms);
            return r;
        };
        Call info_call;
        info_call.registration = i;
        info_call.kind = Kind::Info;
        Result got = call(info_call);
        EXPECT_EQ(got.broken, "") << "info";
        Result read = call(PlainRead(i, info));
        EXPECT_EQ(read.broken, "") << "read";
        Call write_call = ref.writes[h];
        write_call.registration = i;
        Result write = call(write_call);
        EXPECT_EQ(write.broken, "") << "write";
        if (fault.refused.count(info.Id)) {
            EXPECT_NE(write.status.Status & ~ITEM_STATUS_DEFAULT, uint32_t(ITEM_STATUS_OK))
                << "the write answered success but the fault let no write through";
        }
        // A write that says it was done did what it does on a healthy board.
        std::vector<Cell> wanted;
        for (const Cell& c : ref.changed[h]) {
            bool seen = true;
            for (const std::string& prefix : fault.unseen_parts) seen &= c.part.compare(0, prefix.size(), prefix) != 0;
            if (seen) wanted.push_back(c);
        }
        if ((write.status.Status & ~ITEM_STATUS_DEFAULT) == ITEM_STATUS_OK && !wanted.empty() &&
            !fault.unseen.count(info.Id)) {
            ++writes_checked;
            std::set<std::string> parts;
            for (const Cell& c : wanted) parts.insert(c.part);
            EXPECT_EQ(Missing(wanted, ref.after[h], Snapshot(&parts)), "")
                << "the write answered success but the board does not hold what it wrote";
        } else if (!wanted.empty()) {
            ++writes_refused;
        }
    }
    printf(
        "[ fault    ] %s (%s): %u writes answered success and did their work, %u refused; longest call %u ms, "
        "load %u ms\n",
        fault.name.c_str(), whole_load ? "whole load" : "every callback", writes_checked, writes_refused, longest_ms,
        l.elapsed_ms);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, FaultTable, ::testing::ValuesIn(Params()), ParamName);

// The reference itself: the healthy board registers the whole catalogue and
// most writes change the board, so that the table above checks something.
TEST(FaultTableReference, TheHealthyWritesChangeTheBoard) {
    const Reference& ref = Healthy();
    EXPECT_GE(ref.infos.size(), 100u);
    size_t changing = 0;
    for (const std::vector<Cell>& c : ref.changed) changing += !c.empty();
    EXPECT_GE(changing, 60u) << "of " << ref.infos.size();
    printf("[ fault    ] %zu of %zu healthy writes change the board\n", changing, ref.infos.size());
}

}  // namespace
