// A simulated board with the update firmware and an installed image of this
// board, for the tests of validation, the flash sequence, backup and the
// pre-checks; helpers to build capsules, run the exports and look at what
// the firmware saw.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "firmware/board_firmware.h"
#include "firmware/image_builder.h"
#include "flashmod/exports.h"
#include "flashmod/flash_service.h"
#include "flashmod/module_state.h"
#include "flashmod/region_map.h"
#include "flashmod/sequence.h"
#include "support/board_fixture.h"
#include "sim/le_bytes.h"

namespace updtest {

using sim::Get32;
using sim::Put32;

namespace img = sim::image;

// Caller identities of the tests.
constexpr uint32_t kFlashingCaller = 0x0150;  // admitted, verified, writes the flash

// Offset of the flash image inside a capsule built by the image builder.
constexpr size_t kImageInCapsule = img::kCapsuleHeaderSize;

// A recipe for an image whose content differs from the default in every region that
// an update writes.
inline img::ImageRecipe AllChanged() {
    img::ImageRecipe s;
    for (uint32_t& v : s.version) v = 2;
    return s;
}

// Images and sealed capsules that many cases share, built once per program
// (building and sealing 16 MiB is most of a case's time).
inline const std::vector<uint8_t>& Memo(const std::string& key, const std::function<std::vector<uint8_t>()>& make) {
    static std::map<std::string, std::vector<uint8_t>> built;
    auto it = built.find(key);
    if (it == built.end()) it = built.emplace(key, make()).first;
    return it->second;
}
inline const std::vector<uint8_t>& DefaultImage() {
    return Memo("default image", [] { return img::BuildImage(); });
}
inline const std::vector<uint8_t>& ChangedImage(bool sicf = true) {
    return Memo(sicf ? "changed image" : "changed image without SICF", [sicf] {
        img::ImageRecipe s = AllChanged();
        s.sicf = sicf;
        return img::BuildImage(s);
    });
}
// Copies: the module rewrites parts of the capsule it is given.
inline std::vector<uint8_t> DefaultCapsule() {
    return Memo("default capsule", [] { return img::MakeCapsule(DefaultImage()); });
}
inline std::vector<uint8_t> ChangedCapsule(bool sicf = true) {
    return Memo(sicf ? "changed capsule" : "changed capsule without SICF",
                [sicf] { return img::MakeCapsule(ChangedImage(sicf)); });
}

class UpdateTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        flashmod::flashmod_reset_for_test();
    }

    // A fresh board and a module in its load state, for the next case.
    void Fresh() {
        FreshBoard();
        flashmod::flashmod_reset_for_test();
        fw_ = sim::UpdateFirmware();
    }

    // Installs the firmware with this image in the flash.
    void InstallImage(const std::vector<uint8_t>& image,
                      sim::UpdateFirmwareOptions options = sim::UpdateFirmwareOptions()) {
        installed_ = image;
        options.image = installed_;
        fw_ = sim::InstallUpdateFirmware(board(), options);
    }
    void Install() { InstallImage(DefaultImage()); }
    // ... with the image built from recipe.
    void Install(const img::ImageRecipe& recipe, sim::UpdateFirmwareOptions options = sim::UpdateFirmwareOptions()) {
        InstallImage(img::BuildImage(recipe), options);
    }

    static std::vector<uint8_t> Capsule(const img::ImageRecipe& recipe = img::ImageRecipe(),
                                        const img::CapsuleSpec& cs = img::CapsuleSpec()) {
        return img::MakeCapsule(img::BuildImage(recipe), cs);
    }
    static uint8_t* ImageOf(std::vector<uint8_t>& capsule) { return capsule.data() + kImageInCapsule; }

    uint32_t Check(std::vector<uint8_t>& capsule, uint32_t flags, uintptr_t callback = 0) {
        return ZUVO_check_bios_image(capsule.data(), callback, flags);
    }
    uint32_t Update(std::vector<uint8_t>& capsule, uint32_t flags, uintptr_t callback = 0) {
        return ZUVO_update_bios_firmware(capsule.data(), callback, flags);
    }
    // The calling order of a flash utility: validation pass, then the update.
    uint32_t CheckThenUpdate(std::vector<uint8_t>& capsule, uint32_t flags, uint32_t caller = kFlashingCaller,
                             uintptr_t callback = 0) {
        ZUVO_caller_id = caller;
        const uint32_t status = Check(capsule, flags, callback);
        if (status != flashmod::STATUS_OK) return status;
        return Update(capsule, flags, callback);
    }

    std::string Message() const { return std::string(ZUVO_message, strnlen(ZUVO_message, sizeof ZUVO_message)); }
    void SetMessage(const char* text) { flashmod::set_message(text); }

    std::vector<uint8_t> Flash() const { return fw_.flash->Snapshot(); }

    // Requests the flash service handled, of one command.
    std::vector<sim::FlashRequestRecord> Requests(uint8_t command) const {
        std::vector<sim::FlashRequestRecord> out;
        for (const auto& r : fw_.flash->requests)
            if (r.command == command && !r.clear_nv) out.push_back(r);
        return out;
    }
    // Flash offsets of the handled write or erase requests, in order.
    std::vector<uint32_t> Offsets(uint8_t command) const {
        std::vector<uint32_t> out;
        for (const auto& r : Requests(command)) out.push_back(r.offset);
        return out;
    }
    uint64_t EraseWriteRequests() const { return fw_.flash->counters.EraseWriteRequests(); }

    // After an export: nothing mapped or allocated but the buffers the module
    // keeps for its lifetime (the capsule service and its discovery).
    void ExpectOnlyKeptResources() const {
        const flashmod::CapsuleServiceState& c = flashmod::g_module.capsule;
        std::set<const uint8_t*> maps = {c.asfh.fadt.map.linear, c.asfh.dsdt_header.linear, c.asfh.dsdt.linear,
                                         c.asfh.block.linear,    c.probe.map.linear,        c.load.map.linear,
                                         c.chunk.map.linear,     c.verify.map.linear};
        std::set<PRYM_HANDLE> allocs;
        for (const flashmod::PhysBuffer* b : {&c.asfh.fadt, &c.probe, &c.load, &c.chunk, &c.verify})
            if (b->allocated) allocs.insert(b->alloc_handle);
        for (const auto& [handle, m] : sim::board().mappings())
            EXPECT_TRUE(m.linear && maps.count(m.linear))
                << "left mapped: phys 0x" << std::hex << m.phys << " length 0x" << m.length;
        for (const auto& [handle, a] : sim::board().allocations())
            EXPECT_TRUE(allocs.count(handle)) << "left allocated: 0x" << std::hex << a.length << " bytes";
        EXPECT_FALSE(flashmod::g_module.flash.ready);
        EXPECT_FALSE(flashmod::g_module.var.ready);
        EXPECT_EQ(sim::board().bad_unmaps, 0u);
        EXPECT_EQ(sim::board().bad_frees, 0u);
    }

    std::vector<uint8_t> installed_;
    sim::UpdateFirmware fw_;
};

// What the flash holds after an update with these flags from pristine (the
// image as built, before the module touched the capsule) over installed,
// when every request succeeds.
inline std::vector<uint8_t> ExpectedFlash(const std::vector<uint8_t>& installed, const std::vector<uint8_t>& pristine,
                                          uint32_t flags) {
    using namespace flashmod;
    const bool partial = flags & UPD_PARTIAL, replace = flags & UPD_REPLACE_US_MAIN;
    const bool clear = flags & UPD_CLEAR_NVRAM, whole = flags & UPD_WHOLE_FV_BACKUP;
    std::vector<uint8_t> out = installed;
    auto take = [&](uint32_t region) {
        const img::LayoutRow& r = img::kLayout[region];
        std::memcpy(&out[r.offset], &pristine[r.offset], r.size);
    };
    if (!partial) {
        for (uint32_t r : {img::kFvBb, img::kFvFspS, img::kFvFspM, img::kFvFspT, img::kFvBbAfterMemoryWrapper,
                           img::kFvData, img::kFvUsMrRom, img::kFvMain})
            take(r);
    }
    if (!partial || clear) {
        take(img::kNvram);
        take(img::kNvramBackup);
    }
    if (!partial || replace) {
        take(img::kFvUsMain);
        const int64_t at = img::FindBsa(installed.data()), to = img::FindBsa(pristine.data());
        if (!replace && at >= 0 && to >= 0 && Get32(&installed[size_t(at) + 4]) == Get32(&pristine[size_t(to) + 4]))
            std::memcpy(&out[size_t(to) + 8], &installed[size_t(at) + 8], Get32(&installed[size_t(at) + 4]));
    }
    if (whole) {
        take(img::kFvBackup);
    } else {
        std::vector<img::Record> merged;
        const img::Record* sicf = nullptr;
        std::vector<img::Record> mine = img::ParseRecords(&pristine[img::kRecordBlockOffset]);
        for (const img::Record& r : mine)
            if (r.tag == img::kTagSicf && !sicf) sicf = &r;
        if (sicf) {
            for (const img::Record& r : img::ParseRecords(&installed[img::kRecordBlockOffset]))
                if (r.tag != img::kTagSicf) merged.push_back(r);
            merged.push_back(*sicf);
            img::WriteRecordBlock(&out[img::kRecordBlockOffset], 0, merged);
            std::memcpy(&out[img::kRecordBlockOffset], &installed[img::kRecordBlockOffset], 8);
        }
    }
    return out;
}

// First differing offset of two equally long byte strings, or -1.
inline int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return int64_t(i);
    return a.size() == b.size() ? -1 : int64_t(n);
}

}  // namespace updtest
