// The update module at its export level, as a flash utility calls it: a
// validation pass and then an update of a capsule that is a patch over a
// prepared capsule of this board, with the firmware's answers fuzzed as well:
// the capsule service's probe, its answer to each uploaded chunk and to the
// verification, and the flash's error bytes, unverifiable blocks and power
// cut.
//
// The board with its installed image and a capsule of that same image are
// prepared once. Each
// execution puts back only what it changed (the flash blocks it
// was asked to erase or write, the capsule's header, FV_US_MAIN, record block
// and patched bytes, the variables, CMOS) instead of copying 16 MiB, and the
// capsule service answers from the input instead of hashing the upload.
//
// Input: flags word, caller byte, probe byte, refused chunk (u16), verify
// status byte, four flash faults (kind byte, u16), then patches (u32 capsule
// offset, length byte, bytes) until the input ends.
//
// Checks: every export returns one of the module's codes with a terminated
// message; nothing but the module's lifetime buffers stays mapped or
// allocated; the flash service is released; an update that reports success
// met no refused read, erase or write and left every block it wrote as the capsule holds
// it, with FV_US_MAIN signed; one that changed the flash and failed leaves
// FV_US_MAIN unsigned or names the blocks it did not write.
#include <set>
#include <vector>

#include "firmware/board_firmware.h"
#include "firmware/image_builder.h"
#include "firmware/variable_service.h"
#include "flashmod/exports.h"
#include "flashmod/flash_service.h"
#include "flashmod/region_map.h"
#include "flashmod/sequence.h"
#include "fuzz_support.h"
#include "sim/le_bytes.h"

namespace {

using namespace flashmod;
using sim::Get32;

constexpr uint32_t kBlock = 0x1000;
constexpr uint32_t kUsMain = 0x690000, kUsMainSize = 0x40000;
constexpr uint32_t kRecordBlock = 0x564000, kRecordBlockBytes = 0x4000;
constexpr uint32_t kSignatureAt = kUsMain + 40;
constexpr uint32_t kImageOffsetField = 28;  // 16 bits in the capsule header
constexpr uint32_t kFlagsUsed = UPD_SKIP_BOARD_CHECK | UPD_RUNTIME_FLASH | UPD_PARTIAL | UPD_WHOLE_FV_BACKUP |
                                UPD_CLEAR_NVRAM | UPD_REPLACE_US_MAIN | UPD_SKIP_FV_PRECHECK | UPD_SET_FTM_FLAG;
const uint16_t kCallers[] = {0x0100, 0x0150, 0x0200, 0x0202, 0x0300, 0x2101, 0x0400, 0x0000};

// The capsule service's answers for one execution.
struct Answers {
    uint8_t probe = 1;  // 0: no service answers, else the version byte
    int32_t refused_chunk = -1;
    uint8_t refused_status = 0x0F;
    uint8_t verify = 0;
};
Answers g_answers;

uint64_t RecordAddress(const SMI_REG_BLOCK& regs) { return uint64_t(regs.word[2]) << 32 | regs.word[1]; }

struct Prepared {
    std::vector<uint8_t> installed;
    std::vector<uint8_t> pristine;  // the capsule as sealed
    std::vector<uint8_t> capsule;   // what the module is handed
    sim::UpdateFirmware fw;
    std::vector<sim::Variable> variables;
    uint8_t cmos[256];
    std::vector<std::pair<uint32_t, uint32_t>> patched;  // capsule ranges the last input changed

    Prepared() {
        // The capsule holds the installed firmware: what an input patches is
        // what the update finds to write (and the few blocks every update
        // rewrites).
        installed = sim::image::BuildImage();
        pristine = sim::image::MakeCapsule(installed);
        capsule = pristine;
        sim::Board& b = fuzz::FreshBoard();
        sim::UpdateFirmwareOptions options;
        options.image = installed;
        fw = sim::InstallUpdateFirmware(b, options);
        variables = sim::FindVariableStore(b)->variables();
        memcpy(cmos, b.cmos, sizeof cmos);
        b.OnSmi(sim::capsule::kSmiProbe, [](uint8_t, const SMI_REG_BLOCK& r) {
            uint8_t* buf = sim::board().Phys(RecordAddress(r), 4);
            if (!buf || !g_answers.probe) return;
            buf[0] = 'C';
            buf[1] = 'S';
            buf[2] = g_answers.probe;
            buf[3] = 0;
        });
        b.OnSmi(sim::capsule::kSmiLoad, [](uint8_t, const SMI_REG_BLOCK& r) {
            uint8_t* rec = sim::board().Phys(RecordAddress(r), 17);
            if (!rec) return;
            const uint32_t chunk = Get32(rec + 8) / sim::capsule::kMaxChunk;
            rec[16] = int32_t(chunk) == g_answers.refused_chunk ? g_answers.refused_status : 0;
        });
        b.OnSmi(sim::capsule::kSmiVerify, [](uint8_t, const SMI_REG_BLOCK& r) {
            uint8_t* rec = sim::board().Phys(RecordAddress(r), 34);
            if (rec) rec[29] = g_answers.verify;
        });
    }

    void Restore(uint32_t at, uint32_t n, std::vector<uint8_t>& to, const std::vector<uint8_t>& from) {
        if (at >= to.size()) return;
        if (n > to.size() - at) n = uint32_t(to.size() - at);
        memcpy(to.data() + at, from.data() + at, n);
    }

    // Puts back what the last execution changed.
    void Reset() {
        sim::Board& b = sim::board();
        uint8_t* flash = fw.flash->data();
        for (const sim::FlashRequestRecord& r : fw.flash->requests) {
            if (r.offset >= kFlashSize) continue;
            const uint32_t first = r.offset & ~(kBlock - 1);
            uint32_t end = r.offset + (r.count > kBlock ? r.count : kBlock);
            if (end > kFlashSize || end < first) end = kFlashSize;
            memcpy(flash + first, installed.data() + first, end - first);
        }
        fw.flash->requests.clear();
        fw.flash->counters = sim::FlashCounters{};
        fw.flash->faults = sim::FlashFaults{};
        const uint32_t h = kCapsuleHeaderSize;
        Restore(0, h, capsule, pristine);
        Restore(h + kUsMain, kUsMainSize, capsule, pristine);
        Restore(h + kRecordBlock, kRecordBlockBytes, capsule, pristine);
        for (const auto& p : patched) Restore(p.first, p.second, capsule, pristine);
        patched.clear();
        sim::VariableStore* store = sim::FindVariableStore(b);
        store->Clear();
        if (sim::VariableService* service = sim::FindVariableService(b)) service->requests.clear();
        for (const sim::Variable& v : variables) store->Set(v.name, v.guid, v.data, v.attributes);
        memcpy(b.cmos, cmos, sizeof cmos);
        b.post_codes.clear();
        b.smis.clear();
        b.callbacks.clear();
        b.debug_lines.clear();
        // What the module keeps for its lifetime goes with the process.
        const std::map<PRYM_HANDLE, sim::Mapping> maps = b.mappings();
        for (const auto& m : maps) b.Unmap(m.first, m.second.linear);
        const std::map<PRYM_HANDLE, sim::Allocation> allocs = b.allocations();
        for (const auto& a : allocs) b.Free(a.first);
        b.map_fault = nullptr;
        b.alloc_fault = nullptr;
        ResetPlatformDiscoveries();
        flashmod_reset_for_test();
    }
};

bool Known(uint32_t s) {
    for (uint32_t k :
         {STATUS_OK, ERR_BOARD_CODE, ERR_MODEL, ERR_VENDOR, ERR_BOOTEFI_BYTE, ERR_PARTIAL_PRECHECK, ERR_NO_IDENTITY,
          ERR_DRIVER, ERR_BUFFER_SIZE, ERR_CALLER, ERR_CAPSULE_FORMAT, ERR_SECURE_LOAD, ERR_SECURITY, ERR_FLASH_FAILED})
        if (s == k) return true;
    return false;
}

// On a board as prepared or as the previous execution's Reset left it.
int Execute(Prepared* p, const uint8_t* data, size_t size) {
    sim::Board& b = sim::board();
    const uint64_t bad_unmaps = b.bad_unmaps, bad_frees = b.bad_frees;

    fuzz::Input in(data, size);
    const uint32_t flags = in.u32() & kFlagsUsed;
    const uint8_t caller = in.u8();
    ZUVO_caller_id = (caller & 0x80) ? uint32_t(caller) << 8 | in.u8() : kCallers[caller % 8];
    g_answers = Answers{};
    g_answers.probe = in.u8();
    const uint16_t refused = in.u16();
    g_answers.refused_chunk = refused < 0x200 ? int32_t(refused) : -1;
    g_answers.refused_status = uint8_t(1 + refused % 0x1F);
    const uint8_t verify = in.u8();
    g_answers.verify = verify < 0xE0 ? 0 : uint8_t(verify & 0x1F);
    sim::FlashFaults& f = p->fw.flash->faults;
    for (int k = 0; k < 4; ++k) {
        const uint8_t kind = in.u8();
        const uint16_t where = in.u16();
        switch (kind % 8) {
        case 1: f.erase_error_blocks.insert(where % 0x1000); break;
        case 2: f.write_error_blocks.insert(where % 0x1000); break;
        case 3: f.never_verify_blocks.insert(where % 0x1000); break;
        case 4: f.power_cut_after = where % 4000; break;
        default: break;
        }
    }
    while (!in.empty()) {
        const uint32_t at = in.u32() % uint32_t(p->capsule.size());
        size_t n = 0;
        const uint8_t* bytes = in.take(in.u8() % 32, &n);
        if (n > p->capsule.size() - at) n = p->capsule.size() - at;
        memcpy(p->capsule.data() + at, bytes, n);
        p->patched.push_back({at, uint32_t(n)});
    }

    uint8_t* cap = p->capsule.data();
    const uint32_t check = ZUVO_check_bios_image(cap, 0, flags);
    FUZZ_CHECK(Known(check));
    FUZZ_CHECK(fuzz::MessageTerminated());
    FUZZ_CHECK(fuzz::OnlyKeptResources());
    FUZZ_CHECK(!g_module.flash.ready);
    // A validation pass erases and writes nothing.
    for (const sim::FlashRequestRecord& r : p->fw.flash->requests)
        FUZZ_CHECK(r.command != sim::flash::kCmdErase && r.command != sim::flash::kCmdWrite);
    if (check != STATUS_OK) return 0;

    // What the validation pass asked of the flash (its ClearNV request) is
    // not the update's.
    const size_t checked = p->fw.flash->requests.size();
    const uint32_t update = ZUVO_update_bios_firmware(cap, 0, flags);
    FUZZ_CHECK(Known(update));
    FUZZ_CHECK(fuzz::MessageTerminated());
    FUZZ_CHECK(fuzz::OnlyKeptResources());
    FUZZ_CHECK(!g_module.flash.ready);
    FUZZ_CHECK(b.bad_unmaps == bad_unmaps && b.bad_frees == bad_frees);

    const uint8_t* flash = p->fw.flash->data();
    // The image where the capsule's header places it (the module takes any
    // offset up to one header's size; an input may patch it).
    const uint8_t* image = cap + (uint32_t(cap[kImageOffsetField]) | uint32_t(cap[kImageOffsetField + 1]) << 8);
    bool wrote = false, refused_request = false;
    for (size_t i = checked; i < p->fw.flash->requests.size(); ++i) {
        const sim::FlashRequestRecord& r = p->fw.flash->requests[i];
        wrote |= r.command == sim::flash::kCmdErase || r.command == sim::flash::kCmdWrite;
        // The enable and disable requests carry no answer the module reads:
        // the flash not enabled shows in the verification of each write.
        if (r.command != sim::flash::kCmdEnable && r.command != sim::flash::kCmdDisable)
            refused_request |= r.dropped || r.error != 0;
    }
    if (update == STATUS_OK) {
        FUZZ_CHECK(!refused_request);
        for (const sim::FlashRequestRecord& r : p->fw.flash->requests)
            if (r.command == sim::flash::kCmdWrite && r.offset < kFlashSize && r.count <= kFlashSize - r.offset &&
                r.offset != kSignatureAt)
                FUZZ_CHECK(memcmp(flash + r.offset, image + r.offset, r.count) == 0);
        if (wrote && !(flags & UPD_PARTIAL)) FUZZ_CHECK(Get32(flash + kSignatureAt) == flashmod::kFvSignature);
    } else if (wrote && Get32(flash + kSignatureAt) == flashmod::kFvSignature &&
               memcmp(flash, p->installed.data(), kFlashSize) != 0) {
        FUZZ_CHECK(last_sequence_report().failed_blocks > 0);
    }
    return 0;
}

}  // namespace

// Each execution puts back what it changed before it returns, so that what
// it allocated is freed within it: the fuzzer then has no reason to run the
// input a second time in search of a leak.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Prepared* p = new Prepared();
    const int result = Execute(p, data, size);
    p->Reset();
    return result;
}
