// The board simulator: a deterministic model of this motherboard behind the
// driver library (PRYM.dll) and the operating-system seam. Native tests and
// tools link it directly; for the Windows end-to-end tests it is built as a
// PRYM.dll of its own.
//
// One Board is "current" at a time (sim::board()). sim::ResetBoard() replaces it
// with a fresh default board: empty memory map, default CPU, clock at 0,
// nothing logged. Device and firmware models are attached to the board
// (ports, memory regions, SMI handlers, MSR hooks) by their install step,
// filed under the model, and are dropped with it (the rule is in
// sim/firmware/model_registry.h).
#pragma once

#include <stdint.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/prym.h"

namespace sim {

// --- access log -----------------------------------------------------------

enum class Op {
    PortIn,   // addr = port, value = value read, size = 1 or 4
    PortOut,  // addr = port, value = value written
    Smi,      // addr = port, value = SMI value (SetPortValReg)
    MsrRead,  // addr = index, value = 64-bit value
    MsrWrite,
    Map,       // addr = phys, size = length, value = handle (0 on failure)
    Unmap,     // value = handle
    Alloc,     // addr = phys (0 on failure), size = length, value = handle
    Free,      // value = handle
    Callback,  // SEG32_CALLBACK: value = callback
    Sleep,     // size = ms
};

struct Access {
    Op op;
    uint64_t addr;
    uint64_t value;
    uint32_t size;
};

// --- devices ----------------------------------------------------------------

// Something on the I/O bus. Reads of a port nobody claims give all ones.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint32_t In(uint16_t port, uint32_t size) = 0;
    virtual void Out(uint16_t port, uint32_t value, uint32_t size) = 0;
};

// A software SMI handler: gets the SMI value and the register block that the
// driver loaded (all zero for a plain SetPortVal).
using SmiHandler = std::function<void(uint8_t value, const SMI_REG_BLOCK& regs)>;

// A contiguous block of simulated physical memory.
struct Region {
    uint64_t base = 0;
    std::string name;
    std::vector<uint8_t> bytes;
    uint64_t end() const { return base + bytes.size(); }
    const void* owner = nullptr;  // the model that claimed it (null: the board's or a test's own)
    bool spare = false;           // its owner is being set up again (Board::Detach)
};

struct Mapping {
    uint64_t phys;
    uint32_t length;
    uint8_t* linear;
};

struct Allocation {
    uint64_t phys;
    uint32_t length;
};

class Board {
public:
    Board();
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // ---- attachments ----
    // What a model attaches (port ranges, SMI command ports, SMI handlers,
    // MSR models, sleep hooks, memory regions) carries the model as its
    // owner; null is the board's own or a test's, never detached.
    // Detach(owner) takes the owner's ports, SMI command ports and handlers,
    // MSR models and sleep hooks off the board and makes its regions spare:
    // a spare region that EnsureRegion claims again at its base keeps its
    // place (addresses into it stay valid), DropSpareRegions(owner) drops
    // the others.
    void Detach(const void* owner);
    void DropSpareRegions(const void* owner);

    // ---- I/O ports ----
    // The device answers ports [first, first + count).
    void AttachPorts(uint16_t first, uint16_t count, PortDevice* device, const void* owner = nullptr);
    // Keeps the device alive with the board and attaches it.
    template <class T>
    T* OwnDevice(std::unique_ptr<T> device) {
        T* raw = device.get();
        owned_devices_.push_back(std::move(device));
        return raw;
    }
    uint32_t PortIn(uint16_t port, uint32_t size);
    void PortOut(uint16_t port, uint32_t value, uint32_t size);
    // Ports that raise a software SMI when written (0xB2 by default; the ACPI
    // model adds the FADT's SMI command port).
    void AddSmiPort(uint16_t port, const void* owner = nullptr);
    // A handler for one SMI value; a later handler for the same value replaces it.
    void OnSmi(uint8_t value, SmiHandler handler, const void* owner = nullptr);
    // What SetPortValReg does: write value to port with the register block loaded.
    void PortOutWithRegs(uint16_t port, uint32_t value, uint32_t size, const SMI_REG_BLOCK& regs);
    // Bytes written to the POST-code port 0x80, in order.
    std::vector<uint8_t> post_codes;
    // Bytes written to port 0xE0, in order.
    std::vector<uint8_t> port_e0;
    // The 256 CMOS bytes behind 0x70/0x71 (lower bank) and 0x72/0x73 (upper bank).
    uint8_t cmos[256] = {};
    // SMIs raised, in order (value and register block).
    struct SmiCall {
        uint16_t port;
        uint8_t value;
        SMI_REG_BLOCK regs;
    };
    std::vector<SmiCall> smis;

    // ---- physical memory ----
    // Adds a zero-filled region (returns it); regions must not overlap.
    Region& AddRegion(uint64_t base, uint64_t size, const std::string& name, const void* owner = nullptr);
    // The region at exactly base holding at least size bytes, every byte set to
    // fill, now owner's: the one already there (a model set up again on this
    // board), or a new one.
    Region& EnsureRegion(uint64_t base, uint64_t size, const std::string& name, uint8_t fill = 0,
                         const void* owner = nullptr);
    Region* FindRegion(uint64_t phys, uint64_t length);
    // Direct access for models and tests (no log, no mapping); null when the
    // range is not inside one region.
    uint8_t* Phys(uint64_t phys, uint64_t length = 1);
    uint32_t ReadPhys32(uint64_t phys);
    void WritePhys32(uint64_t phys, uint32_t value);
    // MapPhysToLin / UnmapPhysicalMemory. A range that is not inside one region
    // fails, as does one that map_fault accepts.
    uint8_t* Map(uint64_t phys, uint32_t length, PRYM_HANDLE* handle);
    void Unmap(PRYM_HANDLE handle, uint8_t* linear);
    std::function<bool(uint64_t phys, uint32_t length)> map_fault;
    // AllocatePhysMemory / FreePhysMemory: contiguous blocks below 4 GiB, each a
    // region of its own. alloc_fault makes a request fail.
    uint64_t Allocate(uint32_t length, PRYM_HANDLE* handle);
    void Free(PRYM_HANDLE handle);
    std::function<bool(uint32_t length)> alloc_fault;
    // Live mappings and allocations, by handle.
    const std::map<PRYM_HANDLE, Mapping>& mappings() const { return mappings_; }
    const std::map<PRYM_HANDLE, Allocation>& allocations() const { return allocations_; }
    uint64_t maps_made = 0, maps_failed = 0, unmaps = 0, bad_unmaps = 0;
    uint64_t allocs_made = 0, allocs_failed = 0, frees = 0, bad_frees = 0;

    // ---- processor ----
    // The plain MSR file: an MSR that no model claims reads what was last
    // written to it (0 when never written).
    std::map<uint32_t, uint64_t> msrs;
    // A model of one MSR, hooked by index like an SMI handler: read answers
    // the value, write takes it. Either may be empty: an empty read reads the
    // MSR file, an empty write stores into it. A later model for the same
    // index replaces the earlier one.
    struct MsrModel {
        std::function<uint64_t(uint32_t index)> read;
        std::function<void(uint32_t index, uint64_t value)> write;
    };
    void OnMsr(uint32_t index, MsrModel model, const void* owner = nullptr);
    uint64_t ReadMsr(uint32_t index);
    void WriteMsr(uint32_t index, uint64_t value);
    // CPUID results by (leaf, sub-leaf); a leaf not listed answers zeros.
    std::map<std::pair<uint32_t, uint32_t>, std::array<uint32_t, 4>> cpuid;
    void CpuId(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);
    uint64_t cpuid_calls = 0;

    // ---- time ----
    // Virtual milliseconds. Each tick-count read advances the clock by
    // tick_per_read (so busy waits end); each Sleep by its argument (at least 1).
    uint32_t now_ms = 0;
    uint32_t tick_per_read = 1;
    uint64_t sleeps = 0, sleep_ms = 0, tick_reads = 0;
    uint32_t TickCount();
    void Sleep(uint32_t ms);
    // Called after every Sleep, with the new time (firmware-side actors):
    // the models' hooks in the order they were attached, then on_sleep.
    using SleepHook = std::function<void(uint32_t now)>;
    void OnSleep(SleepHook hook, const void* owner);
    std::vector<SleepHook> on_sleep;

    // ---- operating system ----
    // Lines passed to OutputDebugStringA, as given.
    std::vector<std::string> debug_lines;
    bool echo_debug = false;  // also print them on stderr
    // When set, GetProcAddress(kernel32, "GetSystemFirmwareTable") finds it.
    GetSystemFirmwareTableFn firmware_table_service = nullptr;
    // When false, LoadLibraryA("kernel32.dll") fails.
    bool kernel32_present = true;
    // The hardware-access driver blocked (as an operating system may block
    // it): every driver call fails and does nothing. No window is mapped and
    // no memory allocated, port and MSR reads leave their outputs untouched,
    // writes and SMIs reach nothing. Counted in refused_calls.
    bool driver_refuses = false;
    uint64_t refused_calls = 0;
    // True (and counted) when the driver refuses the call.
    bool Refuses() { return driver_refuses && ++refused_calls; }

    // ---- flash utility callback relay ----
    // Every SEG32_CALLBACK: the callback value and the record it carried.
    struct CallbackCall {
        uintptr_t callback;
        FLASH_PROGRESS record;
    };
    std::vector<CallbackCall> callbacks;
    // When set, SEG32_CALLBACK also calls it (the simulated utility side).
    std::function<void(uintptr_t callback, const FLASH_PROGRESS& record)> on_callback;

    // ---- log ----
    std::vector<Access> log;
    bool logging = true;
    void Log(Op op, uint64_t addr, uint64_t value, uint32_t size);
    // Entries of one kind, optionally limited to one address.
    std::vector<Access> Entries(Op op) const;
    std::vector<Access> Entries(Op op, uint64_t addr) const;

    // ---- models ----
    // The device and firmware models on this board, one per class, found by
    // their class. Installing a model again reuses it: the rule that every
    // Install function follows is in sim/firmware/model_registry.h.
    template <class T>
    T* Find() const {
        auto it = models_.find(ModelKey<T>());
        return it == models_.end() ? nullptr : static_cast<Holder<T>*>(it->second.get())->model.get();
    }
    // Stores model as the board's T, replacing (detaching and dropping) an
    // earlier one.
    template <class T>
    T* Keep(std::unique_ptr<T> model) {
        if (T* earlier = Find<T>()) {
            Detach(earlier);
            DropSpareRegions(earlier);
        }
        T* raw = model.get();
        auto holder = std::make_unique<Holder<T>>();
        holder->model = std::move(model);
        models_[ModelKey<T>()] = std::move(holder);
        return raw;
    }

private:
    // A type-erased owner; the key says which Holder<T> it is.
    struct AnyHolder {
        virtual ~AnyHolder() = default;
    };
    template <class T>
    struct Holder : AnyHolder {
        std::unique_ptr<T> model;
    };
    template <class T>
    static const void* ModelKey() {
        static const char key = 0;  // one address per model class
        return &key;
    }
    std::map<const void*, std::unique_ptr<AnyHolder>> models_;
    template <class Hook>
    struct Owned {
        Hook hook;
        const void* owner;
    };
    std::map<uint32_t, Owned<MsrModel>> msr_models_;

    struct PortRange {
        uint16_t first;
        uint16_t count;
        PortDevice* device;
        const void* owner;
    };
    std::vector<PortRange> ports_;
    std::vector<Owned<uint16_t>> smi_ports_;
    std::map<uint8_t, Owned<SmiHandler>> smi_handlers_;
    std::vector<Owned<SleepHook>> sleep_hooks_;
    std::vector<std::unique_ptr<PortDevice>> owned_devices_;
    std::vector<std::unique_ptr<Region>> regions_;
    std::map<PRYM_HANDLE, Mapping> mappings_;
    std::map<PRYM_HANDLE, Allocation> allocations_;
    uintptr_t next_handle_ = 0x1000;
    uint64_t next_alloc_ = 0x10000000;
};

// The current board.
Board& board();
// Replaces the current board with a fresh default one and returns it.
Board& ResetBoard();

}  // namespace sim
