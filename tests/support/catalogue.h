// The whole item catalogue driven the way a host drives it, for the fuzz
// targets, the fault table and the soak run: load the plug-in on the current
// simulated board, call any registration's callbacks with host records and
// buffers fenced by guard bytes, and check after each call what must always
// hold, whatever the host passed or the hardware answered:
//   - nothing written outside the host's record, descriptor or buffer;
//   - Status one of the defined codes (or still the wrapper's -1: no status);
//   - no physical window left mapped, no memory left allocated;
//   - the ACPI global lock not left owned, the SMBus semaphore released,
//     the Super I/O chip out of configuration mode;
//   - the call's simulated time within the budget the waits of the rules add
//     up to.
// No GoogleTest here: a broken invariant is a text, which a fuzz target turns
// into an abort and a test into a failure.
#pragma once

#include <stdint.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "firmware/acpi.h"
#include "firmware/default_firmware.h"
#include "firmware/mailbox.h"
#include "firmware/variable_store.h"
#include "devices/pch_gpio.h"
#include "devices/processor.h"
#include "devices/smbus.h"
#include "devices/superio_chip.h"
#include "plugin/arena.h"
#include "plugin/chains.h"
#include "plugin/dllmain.h"
#include "platform/discoveries.h"
#include "refhost.h"
#include "sim/board.h"

namespace catalogue {

// The codes a callback may leave in Status.
inline bool DefinedStatus(int32_t s) {
    return s == ITEM_STATUS_FAILED || s == ITEM_STATUS_OK || s == ITEM_STATUS_UNSUPPORTED ||
           s == (ITEM_STATUS_OK | ITEM_STATUS_DEFAULT) || s == ITEM_STATUS_BUFFER_TOO_SMALL || s == ITEM_STATUS_INVALID;
}

// The longest simulated time one callback may take. The rules' waits: the
// global lock's enable wait (10000 polls of 1 ms) and acquire (3000 tries of
// 1 ms), a mailbox request (1000 busy polls before, 1000 after and 10 ms
// before its check read), an SMBus transaction that finds the semaphore taken
// (1000 waits of 1 ms). An item takes the lock once, makes no more than eight
// mailbox requests, and gives up at the first SMBus transaction that fails,
// so no callback waits for the semaphore more than sixteen times.
constexpr uint32_t kLockWaitMs = 10000 + 3000;
constexpr uint32_t kMailboxRequestMs = 1000 + 1000 + 10 + 2;
constexpr uint32_t kSmbusTransactionMs = 1000 + 2;
constexpr uint32_t kCallBudgetMs = kLockWaitMs + 8 * kMailboxRequestMs + 16 * kSmbusTransactionMs;
// ... and a whole load: every constructor's reads under the same rules.
constexpr uint32_t kLoadBudgetMs = 40 * kCallBudgetMs;

// Filled around the host's memory and checked after each call.
constexpr uint8_t kGuardByte = 0xA5;
constexpr size_t kGuardSize = 64;

// Bytes with kGuardSize guard bytes either side; the host's part in between.
class Fenced {
public:
    explicit Fenced(size_t size = 0) { Resize(size); }
    void Resize(size_t size) {
        size_ = size;
        bytes_.assign(size + 2 * kGuardSize, kGuardByte);
    }
    uint8_t* data() { return bytes_.data() + kGuardSize; }
    size_t size() const { return size_; }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuardSize; ++i)
            if (bytes_[i] != kGuardByte || bytes_[kGuardSize + size_ + i] != kGuardByte) return false;
        return true;
    }

private:
    size_t size_ = 0;
    std::vector<uint8_t> bytes_;
};

// One call as a host makes it.
enum class Kind : uint8_t { Info, Read, Write };
struct Call {
    uint32_t registration = 0;  // index in registration order
    Kind kind = Kind::Read;
    int32_t value = 0;
    uint32_t operation = 0;
    uint32_t reserved[3] = {0x11111111, 0x44444444, 0x55555555};  // reserved1, reserved4, reserved5
    bool null_buffer = true;
    uint32_t buffer_size = 0;       // BufferSize as passed
    uint32_t buffer_offset = 0;     // the buffer starts this many bytes past an aligned address
    std::vector<uint8_t> contents;  // the buffer's bytes (its allocation is buffer_size bytes)
    int32_t preset_status = 0x5A5A5A5A;
};

// What came back.
struct Result {
    ITEM_STATUS status{};
    ITEM_INFO info{};
    std::vector<uint8_t> buffer;  // the host buffer afterwards
    uint32_t elapsed_ms = 0;
    std::string broken;  // the first invariant broken, empty when all held
};

// What a case may relax: a fault that is someone else's doing leaves what it
// holds held.
struct Allowance {
    bool lock_held_by_firmware = false;  // the firmware owns the lock
    bool smbus_semaphore_held = false;   // another agent owns the semaphore
};

inline Allowance CurrentAllowance() {
    Allowance a;
    sim::Board& b = sim::board();
    if (sim::AcpiModel* acpi = sim::FindAcpi(b)) a.lock_held_by_firmware = acpi->firmware_owns_lock();
    if (sim::SmbusHost* s = sim::FindSmbus(b)) a.smbus_semaphore_held = s->fault == sim::SmbusFault::SemaphoreHeld;
    return a;
}

// The board-side invariants that hold between any two callbacks.
inline std::string BoardInvariants(const Allowance& allow) {
    sim::Board& b = sim::board();
    if (!b.mappings().empty()) return "a physical window left mapped";
    if (!b.allocations().empty()) return "physical memory left allocated";
    if (b.bad_unmaps || b.bad_frees) return "a window unmapped or memory freed that was never given out";
    if (sim::AcpiModel* acpi = sim::FindAcpi(b))
        if (!allow.lock_held_by_firmware && !acpi->firmware_owns_lock() && (acpi->lock_word() & 2u))
            return "the global lock left owned";
    if (sim::SmbusHost* s = sim::FindSmbus(b))
        if (!allow.smbus_semaphore_held && s->fault != sim::SmbusFault::SemaphoreHeld &&
            (s->status() & sim::kSmbusStsInUse))
            return "the SMBus semaphore left taken";
    if (sim::SuperIoChip* sio = sim::FindSuperIo(b))
        if (sio->in_config_mode()) return "the Super I/O chip left in configuration mode";
    return "";
}

// ---- loading ----

// The plug-in as right after the DLL was loaded into a process: no items,
// nothing the platform library found on an earlier load.
inline void Unload() {
    RefHostReset();
    PluginResetForTest();
    ResetPlatformDiscoveries();
}

struct Load {
    std::vector<ITEM_INFO> infos;  // every registration's descriptor, in order
    uint32_t arena_used = 0;
    uint32_t elapsed_ms = 0;
    int dll_main = 0;
    std::string broken;
};

// Process attach on the current board.
inline Load LoadPlugin() {
    Unload();
    Load l;
    sim::Board& b = sim::board();
    const uint32_t start = b.now_ms;
    const Allowance allow = CurrentAllowance();
    l.dll_main = DllMain(nullptr, DLL_REASON_PROCESS_ATTACH, nullptr);
    l.elapsed_ms = b.now_ms - start;
    l.arena_used = ArenaUsed();
    for (uint32_t i = 0; i < RefHostCount(); ++i) {
        ITEM_INFO info{};
        RefHostInfo(i, &info);
        l.infos.push_back(info);
    }
    if (l.dll_main != 1)
        l.broken = "DllMain did not return 1";
    else if (l.elapsed_ms > kLoadBudgetMs)
        l.broken = "the load waited beyond its budget";
    else
        l.broken = BoardInvariants(allow);
    return l;
}

// ---- calls ----

inline Result Invoke(const Call& c) {
    Result r;
    RefHostEntry e{};
    if (!RefHostEntryAt(c.registration, &e)) {
        r.broken = "no such registration";
        return r;
    }
    sim::Board& b = sim::board();
    const Allowance allow = CurrentAllowance();
    const uint32_t start = b.now_ms;
    if (c.kind == Kind::Info) {
        Fenced record(sizeof(ITEM_INFO));
        e.info(record.data());
        memcpy(&r.info, record.data(), sizeof r.info);
        if (!record.GuardsIntact()) r.broken = "written outside the host's descriptor";
    } else {
        // The host's buffer: buffer_offset filler bytes (host memory, fenced
        // like the guards) ahead of BufferSize bytes.
        const uint32_t host_size = c.null_buffer ? 0 : c.buffer_size;
        Fenced fenced(c.buffer_offset + host_size);
        uint8_t* host = fenced.data() + c.buffer_offset;
        memset(fenced.data(), kGuardByte, c.buffer_offset);
        const size_t given = c.contents.size() < host_size ? c.contents.size() : host_size;
        if (given) memcpy(host, c.contents.data(), given);
        Fenced record(sizeof(ITEM_STATUS));
        ITEM_STATUS s;
        s.Status = c.preset_status;
        s.reserved1 = c.reserved[0];
        s.value = c.value;
        s.operation = c.operation;
        s.reserved4 = c.reserved[1];
        s.reserved5 = c.reserved[2];
        s.BufferSize = c.buffer_size;
        s.Buffer = c.null_buffer ? nullptr : host;
        memcpy(record.data(), &s, sizeof s);
        (c.kind == Kind::Read ? e.read : e.write)(record.data());
        memcpy(&r.status, record.data(), sizeof r.status);
        r.buffer.assign(host, host + host_size);
        bool filler_intact = true;
        for (uint32_t i = 0; i < c.buffer_offset; ++i) filler_intact &= fenced.data()[i] == kGuardByte;
        if (!record.GuardsIntact())
            r.broken = "written outside the host's record";
        else if (!fenced.GuardsIntact() || !filler_intact)
            r.broken = "written outside the host's buffer";
        else if (!DefinedStatus(r.status.Status))
            r.broken = "Status not one of the defined codes";
    }
    r.elapsed_ms = b.now_ms - start;
    if (r.broken.empty() && r.elapsed_ms > kCallBudgetMs) r.broken = "the call waited beyond its budget";
    if (r.broken.empty()) r.broken = BoardInvariants(allow);
    return r;
}

// ---- the items that exchange a buffer ----

constexpr uint32_t kEndWord = 0xFFFFFFFF;
enum class BufferKind : uint8_t { None, SubItemTable, PmicPresence, ModeBytes, FanSourcePairs, SourceList };
inline BufferKind BufferOf(uint32_t id) {
    switch (id) {
    case 0x030D0012:
    case 0x030D0022:
    case 0x030D0026:
    case 0x030D0028: return BufferKind::SubItemTable;
    case 0x030E0019: return BufferKind::PmicPresence;
    case 0x040D001D:
    case 0x040D007D: return BufferKind::ModeBytes;
    case 0x04060022: return BufferKind::FanSourcePairs;
    case 0x040D002B: return BufferKind::SourceList;
    default: return BufferKind::None;
    }
}
constexpr uint32_t kSubItemTableSize = 88;  // three sub-items of seven words and the end word

inline std::vector<uint8_t> Words(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> out(4 * words.size());
    for (size_t i = 0; i < words.size(); ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = uint8_t(words[i] >> (8 * k));
    return out;
}
inline uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t i) {
    if (4 * i + 4 > bytes.size()) return 0;
    return uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
           uint32_t(bytes[4 * i + 3]) << 24;
}

// A read as a well-behaved host makes it: a 256-byte buffer for the items
// that exchange one.
inline Call PlainRead(uint32_t registration, const ITEM_INFO& info, int32_t value = 0) {
    Call c;
    c.registration = registration;
    c.kind = Kind::Read;
    c.value = value;
    if (BufferOf(info.Id) != BufferKind::None) {
        c.null_buffer = false;
        c.buffer_size = 256;
    }
    return c;
}

// ---- what the board holds ----

// The state a write may change, in named parts: the variable store, the
// processor's mailbox settings and MSRs, the SMBus devices' registers, the
// Super I/O chip's configuration and hardware-monitor registers, the chipset
// pads, CMOS and the graphics ratio bytes. What only says how a device was
// reached (the logical-device select, the monitor's bank select, the mailbox
// MSR itself) is left out.
using State = std::map<std::string, std::vector<uint8_t>>;

// Only the parts named in only (every part when null).
inline State Snapshot(const std::set<std::string>* only = nullptr) {
    State s;
    sim::Board& b = sim::board();
    auto want = [only](const std::string& part) { return !only || only->count(part) > 0; };
    if (sim::VariableStore* store = sim::FindVariableStore(b))
        for (const sim::Variable& v : store->variables())
            s["variable " + sim::Ascii(v.name) + " " + sim::FormatGuid(v.guid)] = v.data;
    if (sim::Processor* p = sim::FindProcessor(b)) {
        auto bytes = [](std::initializer_list<uint32_t> words) {
            std::vector<uint8_t> out;
            for (uint32_t w : words)
                for (int k = 0; k < 4; ++k) out.push_back(uint8_t(w >> (8 * k)));
            return out;
        };
        for (int d = 0; d < sim::kOcDomains; ++d) s["processor V/F word " + std::to_string(d)] = bytes({p->vf_word[d]});
        s["processor FIVR word"] = bytes({p->fivr_word});
        s["processor AVX offset word"] = bytes({p->avx_word});
    }
    for (const auto& [index, value] : b.msrs) {
        if (index == sim::kMsrOcMailbox) continue;
        std::vector<uint8_t> v(8);
        for (int k = 0; k < 8; ++k) v[k] = uint8_t(value >> (8 * k));
        s["msr " + std::to_string(index)] = v;
    }
    if (sim::SmbusHost* smbus = sim::FindSmbus(b))
        for (uint8_t a : {uint8_t(0x10), uint8_t(0x20), uint8_t(0x48), uint8_t(0x49), uint8_t(0x4A), uint8_t(0x4B)})
            if (std::array<uint8_t, 256>* regs = smbus->Device(a))
                s["smbus device " + std::to_string(a)] = std::vector<uint8_t>(regs->begin(), regs->end());
    if (sim::SuperIoChip* sio = sim::FindSuperIo(b)) {
        if (want("super i/o global")) {
            std::vector<uint8_t> global;
            for (int r = 0; r < 0x30; ++r) global.push_back(r == 0x07 ? 0 : sio->Register(0, uint8_t(r)));
            s["super i/o global"] = global;
        }
        for (int d = 0; d < 0x20; ++d) {
            const std::string part = "super i/o device " + std::to_string(d);
            if (!want(part)) continue;
            std::vector<uint8_t> regs;
            for (int r = 0x30; r < 0x100; ++r) regs.push_back(sio->Register(uint8_t(d), uint8_t(r)));
            s[part] = regs;
        }
        for (int bank = 0; bank < 16; ++bank) {
            const std::string part = "hardware monitor bank " + std::to_string(bank);
            if (!want(part)) continue;
            std::vector<uint8_t> regs;
            for (int r = 0; r < 0x100; ++r) regs.push_back(r == 0x4E ? 0 : sio->HwmRegister(uint8_t(bank), uint8_t(r)));
            s[part] = regs;
        }
    }
    for (uint64_t port : {0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E})  // the GPIO communities' sideband ports
        if (sim::Region* pads = b.FindRegion(sim::PchGpio::kSidebandBase | port << 16, 1))
            if (want("chipset pads " + std::to_string(port))) s["chipset pads " + std::to_string(port)] = pads->bytes;
    if (uint8_t* gfx = b.Phys(sim::kGraphicsRatioLimitByte, 8))
        s["graphics ratio bytes"] = std::vector<uint8_t>(gfx, gfx + 8);
    s["cmos"] = std::vector<uint8_t>(b.cmos, b.cmos + 256);
    return s;
}

// Where after differs from before: part name and byte index.
struct Cell {
    std::string part;
    size_t index;  // SIZE_MAX: the part appeared, vanished or changed size
    uint8_t value;
};
inline std::vector<Cell> Changes(const State& before, const State& after) {
    std::vector<Cell> out;
    for (const auto& [name, bytes] : after) {
        auto it = before.find(name);
        if (it == before.end() || it->second.size() != bytes.size()) {
            out.push_back({name, SIZE_MAX, 0});
            continue;
        }
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] != it->second[i]) out.push_back({name, i, bytes[i]});
    }
    for (const auto& [name, bytes] : before)
        if (!after.count(name)) out.push_back({name, SIZE_MAX, 0});
    return out;
}
// The first of the cells that state does not hold as wanted (a text), or "".
inline std::string Missing(const std::vector<Cell>& wanted, const State& want_state, const State& state) {
    for (const Cell& c : wanted) {
        auto w = want_state.find(c.part);
        auto it = state.find(c.part);
        if (c.index == SIZE_MAX) {
            const bool want_present = w != want_state.end();
            const bool present = it != state.end();
            if (want_present != present || (present && it->second != w->second)) return c.part;
            continue;
        }
        if (it == state.end() || it->second.size() <= c.index || it->second[c.index] != c.value)
            return c.part + " byte " + std::to_string(c.index);
    }
    return "";
}

}  // namespace catalogue
