/*
 * Chooses which temperature drives each fan header and feeds the chip the temperatures that
 * software supplies. A host write to the multi-source item is split into words, stored in the
 * fan's entry of FanSourceLists and handed to WispMultiSourceSelection, which maps source Ids to
 * select codes and programs them under the global lock with the update guard open. If the lock is
 * not obtained, the stored list is put back. The SIO source item writes temperatures straight to
 * the chip and leaves the lists as they are, while the external temperature holders only keep a
 * value in memory.
 */
#include "items/fans/fan_sources.h"

#include "items/fans/fan_header.h"

#include "items/monitor/monitor_items.h"
#include "platform/acpi.h"
#include "platform/bytes.h"
#include "platform/superio.h"
#include "platform/trace.h"

C_SIO_FAN_SOURCE_ITEM* FanSioSource;
C_FAN_MULTI_SOURCE_ITEM* FanMultiSource;
// Entries are null until their list is built, so the multi-source item tests the pointer before
// using it.
C_FAN_SOURCE_LIST* FanSourceLists[FAN_SOURCE_LISTS];
C_EXTERNAL_TEMPERATURE_ITEM* FanGpuTemperature;
C_EXTERNAL_TEMPERATURE_ITEM* FanDramTemperature;

namespace {

constexpr uint32_t kSelectLockTries = 1000;
// Words of a host buffer that the items look at, at most.
constexpr uint32_t kMaxWords = 255;
// StoredValue of a holder the host has not written yet.
constexpr uint32_t kNothingStored = 0xFFFFFFFF;

struct SourceCode {
    uint32_t id;
    uint8_t code;
};
// Searched from the top, first match wins. The codes here are those before the bank 0x0B
// adjustment in MapFanSourceCode, and a real code must fit bits 0-4 of the select register.
constexpr SourceCode kSourceCodes[] = {
    {HWM_ID_CPU_TEMPERATURE, 0x1C},
    {HWM_ID_BOARD_TEMPERATURE, 0x01},
    {HWM_ID_PACKAGE_TEMPERATURE, 0x10},
    {0x06030030, 0x07},
    {HWM_ID_VRM_TEMPERATURE, 0x03},
    // Temperatures that reach the chip only as software-written values.
    {0x06030031, FAN_SOURCE_SOFTWARE},
    {0x06030032, FAN_SOURCE_SOFTWARE},
    {0x06030034, FAN_SOURCE_SOFTWARE},
    {0x06030036, FAN_SOURCE_SOFTWARE},
    {0x0603003A, FAN_SOURCE_SOFTWARE},
    {0x0603003B, FAN_SOURCE_SOFTWARE},
    {0x0603003C, FAN_SOURCE_SOFTWARE},
    {0x0603003D, FAN_SOURCE_SOFTWARE},
    {0x060300F3, FAN_SOURCE_SOFTWARE},
    {0x060300F4, FAN_SOURCE_SOFTWARE},
    {0x060300F5, FAN_SOURCE_SOFTWARE},
    {0x060300F6, FAN_SOURCE_SOFTWARE},
    {FAN_ID_GPU_TEMPERATURE, FAN_SOURCE_SOFTWARE},
    {FAN_ID_DRAM_TEMPERATURE, FAN_SOURCE_SOFTWARE},
    // Known to the firmware's numbering, but no select code drives from it.
    {0x06030028, FAN_SOURCE_NONE},
};

// The code an empty slot, or a source that selects nothing, stands for.
uint8_t DefaultSourceCode(uint8_t bank) { return bank == HWM_BANK_0B ? FAN_SOURCE_SOFTWARE : FAN_SOURCE_ALT; }

void SelectSource(uint8_t bank, uint32_t slot, uint8_t code) {
    // The kept bits survive and the code is merged in: a register holding 0xA1 becomes 0xAB for
    // code 0x0B. The code must therefore have no bits above bit 4, and slot must be below 3.
    HwmUpdate(bank, HWM_FAN_SOURCE_SELECT[slot], HWM_FAN_SOURCE_KEEP, code);
}

// Called only while the global lock is held; every path that opens the guard must reach GuardClose
// before releasing the lock.
void GuardOpen() { SioClearConfigBits(SIO_GUARD_DEVICE, SIO_GUARD_REGISTER, SIO_GUARD_BIT); }
void GuardClose() { SioSetConfigBits(SIO_GUARD_DEVICE, SIO_GUARD_REGISTER, SIO_GUARD_BIT); }

// The words of a host buffer before the first FAN_SOURCE_END, within
// BufferSize and at most kMaxWords.
uint32_t CountWords(const ITEM_STATUS* status) {
    const uint8_t* words = static_cast<const uint8_t*>(status->Buffer);
    // The division drops a trailing partial word, so a 10-byte buffer offers two words. Without a
    // terminator the count simply stops at this limit.
    uint32_t limit = status->BufferSize / 4;
    if (limit > kMaxWords) limit = kMaxWords;
    uint32_t n = 0;
    while (n < limit && LoadDword(words + 4 * n) != FAN_SOURCE_END) ++n;
    return n;
}

// Does no bounds check: callers keep i below the result of CountWords.
uint32_t Word(const ITEM_STATUS* status, uint32_t i) {
    return LoadDword(static_cast<const uint8_t*>(status->Buffer) + 4 * i);
}

// A buffer that does not hold even one word cannot be read.
bool Readable(const ITEM_STATUS* status) { return status->Buffer && status->BufferSize >= 4; }

}  // namespace

uint8_t MapFanSourceCode(uint32_t id, uint8_t bank) {
    uint8_t code = FAN_SOURCE_NONE;
    for (const SourceCode& s : kSourceCodes)
        if (s.id == id) {
            code = s.code;
            break;
        }
    // Bank 0x0B numbers the software temperature differently: FAN_ID_GPU_TEMPERATURE gives 0x0B
    // for a fan in bank 0x01 but 0x1F here. An unknown Id stays FAN_SOURCE_NONE in either bank.
    if (bank == HWM_BANK_0B && code == FAN_SOURCE_SOFTWARE) code = FAN_SOURCE_ALT;
    return code;
}

// A fan without a bank also returns true although no select is written, so the caller then keeps
// its new list.
bool WispMultiSourceSelection(uint32_t source, uint32_t fanIndex, uint32_t source1, uint32_t source2,
                              uint32_t source3) {
    Trace("WispMultiSourceSelection, FanId = %x, Source = %x \n", fanIndex & 0xFF, source);
    if (!AcquireGlobalLock(kSelectLockTries)) return false;
    GuardOpen();
    uint8_t bank = FanHeaderBank(fanIndex);
    bool multi = source == FAN_SOURCE_END;
    uint8_t codes[3] = {FAN_SOURCE_NONE, FAN_SOURCE_NONE, FAN_SOURCE_NONE};
    if (multi) {
        codes[0] = MapFanSourceCode(source1, bank);
        codes[1] = MapFanSourceCode(source2, bank);
        // A missing third source stays FAN_SOURCE_NONE and gets the default below. In bank 0x01,
        // CPU and board temperature with no third source end up as 0x1C, 0x01 and 0x1F.
        if (source3 != 0) codes[2] = MapFanSourceCode(source3, bank);
    } else {
        codes[0] = MapFanSourceCode(source, bank);
    }
    // A source that selects nothing would write 0xFF over the kept bits 5-7;
    // it takes the default code instead.
    for (uint8_t& code : codes)
        if (code == FAN_SOURCE_NONE) code = DefaultSourceCode(bank);
    if (bank != FAN_NO_BANK) {
        // Multi-source mode goes off first, so the fan follows select 0 alone while the selects
        // change; the bit comes back only after all three slots are written.
        HwmUpdate(bank, HWM_FAN_SOURCE_MODE, uint8_t(~HWM_FAN_SOURCE_MODE_MULTI), 0);
        SelectSource(bank, 0, codes[0]);
        if (multi) {
            for (uint32_t slot = 0; slot < 3; ++slot) SelectSource(bank, slot, codes[slot]);
            HwmUpdate(bank, HWM_FAN_SOURCE_MODE, 0xFF, HWM_FAN_SOURCE_MODE_MULTI);
        }
    }
    GuardClose();
    ReleaseGlobalLock();
    return true;
}

// ---- C_FAN_SOURCE_LIST ----

C_FAN_SOURCE_LIST::C_FAN_SOURCE_LIST(const ITEM_INFO& info) : C_ITEM(info), SourceCount(0) {
    // Unwritten slots hold the terminator, so even a trace of an unused slot shows a defined
    // value.
    for (uint32_t& s : Sources) s = FAN_SOURCE_END;
}

void C_FAN_SOURCE_LIST::GetItem(ITEM_STATUS* status) { status->Status = ITEM_STATUS_OK; }

void C_FAN_SOURCE_LIST::SetItem(ITEM_STATUS* status) { status->Status = ITEM_STATUS_OK; }

void C_FAN_SOURCE_LIST::SetSourceCnt(uint32_t n) {
    // Lowering the count does not erase the slots above it: going from 3 to 1 leaves two old Ids
    // stored, but GetSource hides them.
    if (n < FAN_SOURCE_SLOTS) SourceCount = uint8_t(n);
    Trace("SetSourceCnt = %08X:\t", SourceCount);
}

void C_FAN_SOURCE_LIST::SetSource(uint32_t i, uint32_t id) {
    // The count has to be set before the sources, since it decides which slots accept a write. The
    // trace shows what the slot holds afterwards, not the Id passed in.
    if (i < SourceCount) Sources[i] = id;
    Trace("SetSource = %08X:\t", Slot(i));
}

uint32_t C_FAN_SOURCE_LIST::GetSourceCnt() {
    Trace("GetSourceCnt  = %08X:\t", SourceCount);
    return SourceCount;
}

uint32_t C_FAN_SOURCE_LIST::GetSource(uint32_t i) {
    Trace("GetSource = %08X:\t", Slot(i));
    return i < SourceCount ? Sources[i] : FAN_SOURCE_END;
}

// ---- C_FAN_MULTI_SOURCE_ITEM ----

C_FAN_MULTI_SOURCE_ITEM::C_FAN_MULTI_SOURCE_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}

void C_FAN_MULTI_SOURCE_ITEM::GetItem(ITEM_STATUS* status) {
    Trace("Group04 MultiSource Switch - GetItem 0x%x.\n", info.Id);
    // A negative value turns into a large unsigned one and takes the out-of-range branch, which
    // answers with a lone terminator.
    uint32_t fan = uint32_t(status->value);
    // A list holds at most 15 sources, so the terminator always has room.
    uint32_t words[FAN_SOURCE_SLOTS + 1];
    uint32_t n = 0;
    if (fan < FAN_SOURCE_LISTS) {
        C_FAN_SOURCE_LIST* list = FanSourceLists[fan];
        // The lists are built right after this item: until then there is no
        // list to read.
        if (!list) {
            status->Status = ITEM_STATUS_FAILED;
            return;
        }
        n = list->GetSourceCnt();
        for (uint32_t i = 0; i < n; ++i) words[i] = list->GetSource(i);
        words[n] = FAN_SOURCE_END;
    } else {
        words[0] = FAN_SOURCE_END;
        n = 1;
    }
    Trace("bSourceCnt = %08X.\n", n);
    // The list and its terminator go to the host only when they fit.
    uint32_t bytes = 4 * (fan < FAN_SOURCE_LISTS ? n + 1 : n);
    if (!status->Buffer || status->BufferSize < bytes) {
        status->Status = ITEM_STATUS_BUFFER_TOO_SMALL;
        return;
    }
    uint8_t* out = static_cast<uint8_t*>(status->Buffer);
    for (uint32_t i = 0; i < bytes / 4; ++i) StoreDword(out + 4 * i, words[i]);
    // For a listed fan the reported size leaves out the terminator: three sources need a 16-byte
    // buffer and report 12. When the buffer is too small, BufferSize stays as the host set it.
    status->BufferSize = 4 * n;
    status->Status = ITEM_STATUS_OK;
}

void C_FAN_MULTI_SOURCE_ITEM::SetItem(ITEM_STATUS* status) {
    Trace("Group04 MultiSource Switch - SetItem 0x%x.\n", info.Id);
    if (!Readable(status)) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    uint32_t n = CountWords(status);
    Trace("bSourceCnt = %08X.\n", n);
    // A fan with no source after it changes nothing, so a list cannot be emptied this way.
    if (n < 2) {
        status->Status = ITEM_STATUS_OK;
        return;
    }
    uint32_t cnt = n - 1;
    Trace("bSourceCnt = %08X:\n", cnt);
    // Only the low byte names the fan; 0x103 addresses fan 3.
    uint32_t fan = Word(status, 0) & 0xFF;
    // The CPU fan's sources are the firmware's own.
    if (fan == 0 || fan >= FAN_SOURCE_LISTS) {
        status->Status = ITEM_STATUS_OK;
        return;
    }
    C_FAN_SOURCE_LIST* list = FanSourceLists[fan];
    if (!list) {  // not built yet: nothing to keep the sources in
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    // Taken before the first change, because the setters below overwrite the list before it is
    // known whether the chip can be programmed.
    const C_FAN_SOURCE_LIST before = *list;
    list->SetSourceCnt(cnt);
    for (uint32_t i = 0; i < cnt; ++i) list->SetSource(i, Word(status, 1 + i));
    bool programmed;
    // Words 1, CPU Id, board Id, terminator give n = 3 and cnt = 2, hence multi-source mode with
    // source3 0. A count other than 2 or 3 takes the single-source path with word 1.
    if (cnt == 3)
        programmed = WispMultiSourceSelection(FAN_SOURCE_END, fan, Word(status, 1), Word(status, 2), Word(status, 3));
    else if (cnt == 2)
        programmed = WispMultiSourceSelection(FAN_SOURCE_END, fan, Word(status, 1), Word(status, 2), 0);
    else
        programmed = WispMultiSourceSelection(Word(status, 1), fan, 0, 0, 0);
    // Without the global lock the chip keeps its sources, and so does the
    // list the host reads back; no status, as for the other lock give-ups.
    if (!programmed) {
        *list = before;
        return;
    }
    status->Status = ITEM_STATUS_OK;
}

// ---- C_SIO_FAN_SOURCE_ITEM ----

C_SIO_FAN_SOURCE_ITEM::C_SIO_FAN_SOURCE_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}

void C_SIO_FAN_SOURCE_ITEM::SetItem(ITEM_STATUS* status) {
    Trace("SW Call SetItem 0x04060022.\n");
    if (!Readable(status)) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    uint32_t n = CountWords(status);
    // Fan and temperature come in pairs, so an odd count is refused whole before any register is
    // touched, though the status is still OK.
    if (n & 1) {
        status->Status = ITEM_STATUS_OK;
        Trace("Error: Wrong input buffer size = %d.\n", n);
        return;
    }
    if (!AcquireGlobalLock(GLOBAL_LOCK_TRIES)) return;
    GuardOpen();
    for (uint32_t k = 0; k < n / 2; ++k) {
        uint32_t fan = Word(status, 2 * k) & 0xFF;
        uint8_t temperature = uint8_t(Word(status, 2 * k + 1));
        uint8_t bank = FanHeaderBank(fan);
        Trace("Fan %d Bank = 0x%x, Temperature = %d.\n", fan, bank, temperature);
        if (bank == HWM_BANK_CPU_FAN) {
            Trace("Warning: Skip Fan %d Bank = 0x%x (CPU Fan).\n", fan, bank);
            // Only this pair is passed over; later ones are still handled.
            continue;
        }
        if (bank == HWM_BANK_CHASSIS_FAN) {
            HwmWrite(HWM_SW_TEMP_BANK, HWM_SW_TEMP_CHASSIS, temperature);
        } else if (bank == HWM_BANK_PUMP) {
            HwmWrite(HWM_SW_TEMP_BANK, HWM_SW_TEMP_PUMP, temperature);
        } else {
            Trace("Error: Wrong Fan %d Bank = 0x%x.\n", fan, bank);
            // Ends the loop but not the method: pairs already applied stay in force, the guard is
            // closed and the status is OK.
            break;
        }
        // The temperature register is written before this switch, so a fan newly moved to the
        // software source finds the fresh value.
        HwmUpdate(bank, HWM_FAN_SOURCE_MODE, uint8_t(~HWM_FAN_SOURCE_MODE_MULTI), 0);
        SelectSource(bank, 0, FAN_SOURCE_SOFTWARE);
    }
    GuardClose();
    ReleaseGlobalLock();
    status->Status = ITEM_STATUS_OK;
}

// ---- C_EXTERNAL_TEMPERATURE_ITEM ----

C_EXTERNAL_TEMPERATURE_ITEM::C_EXTERNAL_TEMPERATURE_ITEM(const ITEM_INFO& info)
    : C_ITEM(info), StoredValue(kNothingStored) {}

void C_EXTERNAL_TEMPERATURE_ITEM::GetItem(ITEM_STATUS* status) {
    // The marker has the same bits as -1, so -1 cannot be told apart from an unwritten holder.
    if (StoredValue == kNothingStored) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    status->value = int32_t(StoredValue);
    status->Status = ITEM_STATUS_OK;
}

void C_EXTERNAL_TEMPERATURE_ITEM::SetItem(ITEM_STATUS* status) {
    // Stored before the lock is tried: on a lock failure the new value is kept, but Status is left
    // untouched. No chip register is written here.
    StoredValue = uint32_t(status->value);
    if (!AcquireGlobalLock(GLOBAL_LOCK_TRIES)) return;
    ReleaseGlobalLock();
    status->Status = ITEM_STATUS_OK;
}
