// The simulated board's core: I/O bus, physical memory, processor, clock and log.
#include "sim/board.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// CMOS behind 0x70/0x71 (registers 0x00-0x7F) and 0x72/0x73 (0x80-0xFF).
class CmosDevice : public PortDevice {
public:
    explicit CmosDevice(Board& b) : board_(b) {}
    uint32_t In(uint16_t port, uint32_t) override {
        switch (port) {
        case 0x71: return board_.cmos[low_index_];
        case 0x73: return board_.cmos[high_index_];
        // The index ports 0x70 and 0x72 do not read back; the selected index lives only in this
        // device.
        default: return 0xFF;
        }
    }
    void Out(uint16_t port, uint32_t value, uint32_t) override {
        switch (port) {
        // Bit 7 written to port 0x70 is not part of the index, so 0x8F selects register 0x0F.
        case 0x70: low_index_ = value & 0x7F; break;
        case 0x71: board_.cmos[low_index_] = uint8_t(value); break;
        // The upper bank is forced by setting bit 7, so writing 0x05 or 0x85 selects the same
        // register 0x85.
        case 0x72: high_index_ = uint8_t(value | 0x80); break;
        case 0x73: board_.cmos[high_index_] = uint8_t(value); break;
        }
    }

private:
    Board& board_;
    uint8_t low_index_ = 0;
    uint8_t high_index_ = 0x80;
};

std::unique_ptr<Board>& current() {
    static std::unique_ptr<Board> b;
    return b;
}

}  // namespace

Board::Board() {
    // Attached before any model can attach ports, so a later device covering 0x70-0x73 takes
    // precedence in the newest-first search.
    AttachPorts(0x70, 4, OwnDevice(std::make_unique<CmosDevice>(*this)));
    AddSmiPort(0xB2);
    // A desktop part with hyper-threading: 2 logical processors per core,
    // 16 logical processors in the package.
    cpuid[{0xB, 0}] = {1, 2, 0x100, 0};
    // Values are in the order EAX, EBX, ECX, EDX. ECX holds the level type in bits 8-15 and the
    // level number below it: 0x100 is the thread level 0, 0x201 the core level 1. EAX is the APIC
    // ID shift to the next level, so 1 gives 2 threads and 4 gives 16.
    cpuid[{0xB, 1}] = {4, 16, 0x201, 0};
}

Board::~Board() = default;

// ---- attachments ----

namespace {

// Works for vectors and maps alike, because erase hands back the iterator after the removed
// element; owned extracts the owner from an element.
template <class List, class Owned>
void EraseOwned(List& list, const void* owner, Owned owned) {
    for (auto it = list.begin(); it != list.end();) {
        if (owned(*it) == owner)
            it = list.erase(it);
        else
            ++it;
    }
}

}  // namespace

void Board::Detach(const void* owner) {
    if (!owner) return;
    EraseOwned(ports_, owner, [](const PortRange& r) { return r.owner; });
    EraseOwned(smi_ports_, owner, [](const Owned<uint16_t>& p) { return p.owner; });
    EraseOwned(smi_handlers_, owner, [](const auto& h) { return h.second.owner; });
    EraseOwned(msr_models_, owner, [](const auto& m) { return m.second.owner; });
    EraseOwned(sleep_hooks_, owner, [](const Owned<SleepHook>& h) { return h.owner; });
    // Regions are only marked spare, not erased, so pointers into their bytes stay valid until
    // DropSpareRegions, and EnsureRegion can take them up again.
    for (auto& r : regions_)
        if (r->owner == owner) r->spare = true;
}

void Board::DropSpareRegions(const void* owner) {
    // The null check is essential: the lambda below answers null for regions still in use, so a
    // null owner would match and erase them all.
    if (!owner) return;
    EraseOwned(regions_, owner, [](const std::unique_ptr<Region>& r) { return r->spare ? r->owner : nullptr; });
}

// ---- I/O ports ----

void Board::AttachPorts(uint16_t first, uint16_t count, PortDevice* device, const void* owner) {
    ports_.push_back({first, count, device, owner});
}

uint32_t Board::PortIn(uint16_t port, uint32_t size) {
    // A port no device claims reads as all ones.
    uint32_t value = size == 1 ? 0xFF : 0xFFFFFFFF;
    // The most recently attached device wins, so a model can override a default.
    for (auto it = ports_.rbegin(); it != ports_.rend(); ++it) {
        if (port >= it->first && port - it->first < it->count) {
            value = it->device->In(port, size);
            break;
        }
    }
    if (size == 1) value &= 0xFF;
    Log(Op::PortIn, port, value, size);
    return value;
}

void Board::PortOut(uint16_t port, uint32_t value, uint32_t size) {
    SMI_REG_BLOCK none = {};
    PortOutWithRegs(port, value, size, none);
}

// The same port may be listed once per owner, so detaching one owner leaves it an SMI port for the
// others. A write still raises one SMI, as PortOutWithRegs stops at the first match.
void Board::AddSmiPort(uint16_t port, const void* owner) {
    for (const Owned<uint16_t>& p : smi_ports_)
        if (p.hook == port && p.owner == owner) return;
    smi_ports_.push_back({port, owner});
}

// Handlers are keyed by the written byte alone, not by port. A second registration replaces the
// first, which does not return when the new owner detaches.
void Board::OnSmi(uint8_t value, SmiHandler handler, const void* owner) {
    smi_handlers_[value] = {std::move(handler), owner};
}

void Board::PortOutWithRegs(uint16_t port, uint32_t value, uint32_t size, const SMI_REG_BLOCK& regs) {
    if (size == 1) value &= 0xFF;
    Log(Op::PortOut, port, value, size);
    // Recorded independently of the access log; the write then carries on to SMI ports and
    // devices.
    if (port == 0x80) post_codes.push_back(uint8_t(value));
    if (port == 0xE0) port_e0.push_back(uint8_t(value));
    for (const Owned<uint16_t>& p : smi_ports_) {
        if (p.hook != port) continue;
        // The SMI is recorded even when no handler is registered for the value.
        smis.push_back({port, uint8_t(value), regs});
        Log(Op::Smi, port, value, size);
        auto h = smi_handlers_.find(uint8_t(value));
        if (h != smi_handlers_.end()) {
            SmiHandler handler = h->second.hook;  // a handler may replace itself
            handler(uint8_t(value), regs);
        }
        // An SMI port consumes the write: a device attached to the same port sees only reads.
        return;
    }
    for (auto it = ports_.rbegin(); it != ports_.rend(); ++it) {
        if (port >= it->first && port - it->first < it->count) {
            it->device->Out(port, value, size);
            return;
        }
    }
}

// ---- physical memory ----

Region& Board::AddRegion(uint64_t base, uint64_t size, const std::string& name, const void* owner) {
    auto r = std::make_unique<Region>();
    r->base = base;
    r->name = name;
    r->owner = owner;
    r->bytes.assign(size, 0);
    regions_.push_back(std::move(r));
    // The list holds pointers, so this reference survives later additions to it.
    return *regions_.back();
}

Region& Board::EnsureRegion(uint64_t base, uint64_t size, const std::string& name, uint8_t fill, const void* owner) {
    Region* r = FindRegion(base, size);
    // A region is reused only if it starts exactly at base and is at least size long. It keeps its
    // name and length, and the fill below covers all of it.
    if (!r || r->base != base) r = &AddRegion(base, size, name, owner);
    r->owner = owner;
    r->spare = false;
    std::fill(r->bytes.begin(), r->bytes.end(), fill);
    return *r;
}

Region* Board::FindRegion(uint64_t phys, uint64_t length) {
    for (auto& r : regions_) {
        // Comparing length with the room left avoids overflow in phys + length. In a region
        // 0x1000-0x1FFF, 4 bytes at 0x1FFC fit and 5 do not; a span across two adjacent regions is
        // not found.
        if (phys >= r->base && phys < r->end() && length <= r->end() - phys) return r.get();
    }
    return nullptr;
}

uint8_t* Board::Phys(uint64_t phys, uint64_t length) {
    Region* r = FindRegion(phys, length);
    return r ? r->bytes.data() + (phys - r->base) : nullptr;
}

uint32_t Board::ReadPhys32(uint64_t phys) {
    uint32_t v = 0;
    if (uint8_t* p = Phys(phys, 4)) std::memcpy(&v, p, 4);
    return v;
}

void Board::WritePhys32(uint64_t phys, uint32_t value) {
    if (uint8_t* p = Phys(phys, 4)) std::memcpy(p, &value, 4);
}

uint8_t* Board::Map(uint64_t phys, uint32_t length, PRYM_HANDLE* handle) {
    uint8_t* p = nullptr;
    if (length != 0 && !(map_fault && map_fault(phys, length))) p = Phys(phys, length);
    if (!p) {
        ++maps_failed;
        Log(Op::Map, phys, 0, length);
        return nullptr;
    }
    // Mappings and allocations draw from one counter, so their handles never coincide.
    PRYM_HANDLE h = next_handle_++;
    mappings_[h] = {phys, length, p};
    if (handle) *handle = h;
    ++maps_made;
    Log(Op::Map, phys, h, length);
    return p;
}

void Board::Unmap(PRYM_HANDLE handle, uint8_t* linear) {
    Log(Op::Unmap, 0, handle, 0);
    auto it = mappings_.find(handle);
    // Handle and pointer must both match; otherwise the mapping stays live and the call counts as
    // bad.
    if (it == mappings_.end() || it->second.linear != linear) {
        ++bad_unmaps;
        return;
    }
    mappings_.erase(it);
    ++unmaps;
}

uint64_t Board::Allocate(uint32_t length, PRYM_HANDLE* handle) {
    if (length == 0 || (alloc_fault && alloc_fault(length))) {
        ++allocs_failed;
        Log(Op::Alloc, 0, 0, length);
        return 0;
    }
    uint64_t phys = next_alloc_;
    // Rounded up to whole pages in 64 bits, so lengths near 4 GiB do not wrap. A length of 0x1001
    // spans 0x2000 and moves the next block on by 0x3000. The region itself has only length bytes,
    // so accesses past them fail even within the last page.
    uint64_t span = (uint64_t(length) + 0xFFF) & ~uint64_t(0xFFF);
    next_alloc_ += span + 0x1000;  // a guard page between blocks
    AddRegion(phys, length, "allocation");
    PRYM_HANDLE h = next_handle_++;
    allocations_[h] = {phys, length};
    if (handle) *handle = h;
    ++allocs_made;
    Log(Op::Alloc, phys, h, length);
    return phys;
}

void Board::Free(PRYM_HANDLE handle) {
    Log(Op::Free, 0, handle, 0);
    auto it = allocations_.find(handle);
    if (it == allocations_.end()) {
        ++bad_frees;
        return;
    }
    uint64_t phys = it->second.phys;
    allocations_.erase(it);
    for (auto r = regions_.begin(); r != regions_.end(); ++r) {
        if ((*r)->base == phys) {
            regions_.erase(r);
            break;
        }
    }
    ++frees;
}

// ---- processor ----

void Board::OnMsr(uint32_t index, MsrModel model, const void* owner) { msr_models_[index] = {std::move(model), owner}; }

uint64_t Board::ReadMsr(uint32_t index) {
    uint64_t v;
    auto model = msr_models_.find(index);
    // A model may supply only one direction; the other then uses the stored value. An MSR never
    // written reads 0.
    if (model != msr_models_.end() && model->second.hook.read) {
        v = model->second.hook.read(index);
    } else {
        auto it = msrs.find(index);
        v = it == msrs.end() ? 0 : it->second;
    }
    Log(Op::MsrRead, index, v, 8);
    return v;
}

void Board::WriteMsr(uint32_t index, uint64_t value) {
    Log(Op::MsrWrite, index, value, 8);
    auto model = msr_models_.find(index);
    if (model != msr_models_.end() && model->second.hook.write)
        model->second.hook.write(index, value);
    else
        msrs[index] = value;
}

void Board::CpuId(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
    ++cpuid_calls;
    auto it = cpuid.find({leaf, subleaf});
    for (int i = 0; i < 4; ++i) regs[i] = it == cpuid.end() ? 0 : it->second[i];
}

// ---- time ----

uint32_t Board::TickCount() {
    uint32_t t = now_ms;
    // Time moves on with each read, so a busy wait on the tick count can end without a Sleep; the
    // caller gets the time before the step.
    now_ms += tick_per_read;
    ++tick_reads;
    return t;
}

void Board::Sleep(uint32_t ms) {
    // Sleep(0) still advances the clock by 1 ms, while the log keeps the requested 0.
    uint32_t step = ms == 0 ? 1 : ms;
    now_ms += step;
    ++sleeps;
    sleep_ms += step;
    Log(Op::Sleep, 0, 0, ms);
    // A hook may add or remove hooks.
    std::vector<SleepHook> hooks;
    // Running from a copy means a hook removed during this round still gets called, and one added
    // waits for the next Sleep.
    for (const Owned<SleepHook>& h : sleep_hooks_) hooks.push_back(h.hook);
    hooks.insert(hooks.end(), on_sleep.begin(), on_sleep.end());
    for (auto& h : hooks) h(now_ms);
}

void Board::OnSleep(SleepHook hook, const void* owner) { sleep_hooks_.push_back({std::move(hook), owner}); }

// ---- log ----

void Board::Log(Op op, uint64_t addr, uint64_t value, uint32_t size) {
    if (logging) log.push_back({op, addr, value, size});
}

std::vector<Access> Board::Entries(Op op) const {
    std::vector<Access> out;
    for (const auto& a : log)
        if (a.op == op) out.push_back(a);
    return out;
}

std::vector<Access> Board::Entries(Op op, uint64_t addr) const {
    std::vector<Access> out;
    for (const auto& a : log)
        if (a.op == op && a.addr == addr) out.push_back(a);
    return out;
}

Board& board() {
    if (!current()) current() = std::make_unique<Board>();
    return *current();
}

Board& ResetBoard() {
    // The old board is destroyed before the new one is built, so references, mapped pointers and
    // regions obtained from it are invalid afterwards.
    current().reset();
    current() = std::make_unique<Board>();
    return *current();
}

}  // namespace sim
