// A simulated board for the update module's transport tests: ACPI tables
// reached through the operating system's firmware-table service, a DSDT that
// may hold the names "ASFH" and "ANVM" with firmware-owned buffers behind
// them, the flash and capsule services of the simulated firmware, and a small
// SMI variable service (value 0xEF) over a map of variables.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "flashmod/flash_service.h"
#include "flashmod/module_state.h"
#include "flashmod/variable_service.h"
#include "sim/firmware/capsule_service.h"
#include "sim/firmware/flash.h"
#include "support/board_fixture.h"

namespace fmtest {

constexpr uint64_t kDsdtPhys = 0x7E000000;
constexpr uint64_t kAsfhPhys = 0x7E100000;
constexpr uint64_t kAnvmPhys = 0x7E100100;
constexpr uint64_t kFirmwareBuffers = 0x7E200000;  // firmware-owned service buffers

// Firmware buffers behind ASFH (offsets 8..28) and ANVM (offsets 8..20).
constexpr uint64_t kFwFlashData = kFirmwareBuffers + 0x00000;    // 0x20000
constexpr uint64_t kFwFlashRequest = kFirmwareBuffers + 0x20000;  // 17
constexpr uint64_t kFwProbe = kFirmwareBuffers + 0x21000;        // 512
constexpr uint64_t kFwLoad = kFirmwareBuffers + 0x22000;         // 256
constexpr uint64_t kFwChunk = kFirmwareBuffers + 0x30000;        // 0x10000
constexpr uint64_t kFwVerify = kFirmwareBuffers + 0x40000;       // 256
constexpr uint64_t kFwVarRegs = kFirmwareBuffers + 0x41000;      // 128
constexpr uint64_t kFwVarRequest = kFirmwareBuffers + 0x42000;   // 128
constexpr uint64_t kFwVarName = kFirmwareBuffers + 0x43000;      // 512
constexpr uint64_t kFwVarData = kFirmwareBuffers + 0x50000;      // 0x20000
constexpr uint64_t kFirmwareBuffersSize = 0x70000;

inline uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The simulated firmware's SMI variable service, as small as the tests need.
struct VariableFirmware {
    struct Seen {
        uint8_t function;
        uint8_t guid[16];
        std::u16string name;         // up to the first 0 unit in the name buffer
        std::vector<uint8_t> name_bytes;  // the whole 512-byte name buffer
        uint32_t attributes;
        uint32_t size;
        std::vector<uint8_t> data_before;  // the data buffer (0x20000) at entry
    };
    std::map<std::u16string, std::vector<uint8_t>> store;
    std::map<std::u16string, uint32_t> attributes;
    std::vector<Seen> seen;
    bool handle = true;          // false: the SMI returns with word 0 untouched
    uint8_t force_error = 0;     // nonzero: answer this error code
    int64_t answer_size = -1;    // >= 0: report this size field on success

    void Handle(sim::Board& b, const SMI_REG_BLOCK& regs) {
        uint8_t* r = b.Phys(regs.word[4], 48);
        if (!r || !handle) return;
        const uint8_t function = r[1];
        uint8_t* req = b.Phys(Get32(r + 4), 32);
        if (!req) return;
        Seen s{};
        s.function = function;
        std::memcpy(s.guid, req, 16);
        const uint8_t* name = b.Phys(Get32(req + 16), 512);
        s.name_bytes.assign(name, name + 512);
        for (int i = 0; i < 256; ++i) {
            char16_t u = char16_t(name[2 * i] | name[2 * i + 1] << 8);
            if (!u) break;
            s.name += u;
        }
        s.attributes = Get32(req + 20);
        s.size = Get32(req + 24);
        uint8_t* data = b.Phys(Get32(req + 28), 0x20000);
        if (data) s.data_before.assign(data, data + 0x20000);
        seen.push_back(s);

        uint8_t error = force_error;
        uint32_t size_out = s.size;
        if (!error && function == 1) {
            auto it = store.find(s.name);
            if (it == store.end()) {
                error = 0x8E;
            } else if (it->second.size() > s.size) {
                error = 0x85;
                size_out = uint32_t(it->second.size());
            } else {
                std::memcpy(data, it->second.data(), it->second.size());
                size_out = uint32_t(it->second.size());
                Put32(req + 20, attributes[s.name]);
            }
        } else if (!error && function == 3) {
            uint32_t n = s.size < 0x20000 ? s.size : 0x20000;
            store[s.name].assign(data, data + n);
            attributes[s.name] = s.attributes;
        }
        if (!error && answer_size >= 0) size_out = uint32_t(answer_size);
        Put32(req + 24, size_out);
        r[0] = 0;  // handled
        r[1] = error;
        Put32(r + 24, error ? 1 : 0);
    }
};

struct AcpiSetup {
    bool asfh = false;
    bool anvm = false;
};

// Bytes of the FADT handed out by the simulated firmware-table service.
inline std::vector<uint8_t>& FadtBytes() {
    static std::vector<uint8_t> fadt;
    return fadt;
}

inline uint32_t FirmwareTableService(uint32_t provider, uint32_t id, void* buffer, uint32_t size) {
    if (provider != 0x41435049 || id != 0x50434146) return 0;
    const std::vector<uint8_t>& t = FadtBytes();
    if (size >= t.size() && buffer) std::memcpy(buffer, t.data(), t.size());
    return uint32_t(t.size());
}

class TransportTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        flashmod::flashmod_reset_for_test();
        flash_ = sim::InstallFlash(board());
        capsule_ = sim::InstallCapsuleService(board());
        board().OnSmi(0xEF, [this](uint8_t, const SMI_REG_BLOCK& r) { vars_.Handle(board(), r); });
    }
    void TearDown() override { board().firmware_table_service = nullptr; }

    // ACPI: FADT through the table service, DSDT in memory with the names asked for.
    void InstallAcpi(AcpiSetup setup) {
        std::vector<uint8_t>& fadt = FadtBytes();
        fadt.assign(244, 0);
        std::memcpy(fadt.data(), "FACP", 4);
        Put32(&fadt[4], 244);
        Put32(&fadt[40], uint32_t(kDsdtPhys));
        board().firmware_table_service = &FirmwareTableService;

        std::vector<uint8_t> aml(36, 0);
        std::memcpy(aml.data(), "DSDT", 4);
        auto name = [&](const char* n, uint32_t value) {
            aml.insert(aml.end(), {0x10, 0x20, 0x5C, 0x00});  // some scope bytes
            aml.push_back(0x08);
            aml.insert(aml.end(), n, n + 4);
            aml.push_back(0x0C);
            for (int i = 0; i < 4; ++i) aml.push_back(uint8_t(value >> (8 * i)));
        };
        name("RAMB", 0x12345678);
        if (setup.asfh) name("ASFH", uint32_t(kAsfhPhys));
        if (setup.anvm) name("ANVM", uint32_t(kAnvmPhys));
        aml.insert(aml.end(), 64, 0xA3);
        Put32(&aml[4], uint32_t(aml.size()));
        sim::Region& dsdt = board().AddRegion(kDsdtPhys, aml.size(), "DSDT");
        dsdt.bytes = aml;

        sim::Region& blocks = board().AddRegion(kAsfhPhys, 0x1000, "ASFH/ANVM");
        const uint64_t asfh[8] = {0, 0, kFwFlashData, kFwFlashRequest, kFwProbe, kFwLoad, kFwChunk, kFwVerify};
        for (int i = 0; i < 8; ++i) Put32(&blocks.bytes[i * 4], uint32_t(asfh[i]));
        const uint64_t anvm[6] = {0, 0, kFwVarRegs, kFwVarRequest, kFwVarName, kFwVarData};
        for (int i = 0; i < 6; ++i) Put32(&blocks.bytes[0x100 + i * 4], uint32_t(anvm[i]));
        board().AddRegion(kFirmwareBuffers, kFirmwareBuffersSize, "firmware buffers");
    }

    // Sizes of the live allocations, in allocation order (handles grow).
    std::vector<uint32_t> AllocationSizes() const {
        std::vector<uint32_t> sizes;
        for (const auto& [handle, a] : sim::board().allocations()) sizes.push_back(a.length);
        return sizes;
    }
    std::vector<uint64_t> MappedAddresses() const {
        std::vector<uint64_t> v;
        for (const auto& [handle, m] : sim::board().mappings()) v.push_back(m.phys);
        return v;
    }
    size_t SmiCount(uint8_t value) const {
        size_t n = 0;
        for (const auto& s : sim::board().smis)
            if (s.value == value) ++n;
        return n;
    }

    sim::FlashModel* flash_ = nullptr;
    sim::CapsuleService* capsule_ = nullptr;
    VariableFirmware vars_;
};

}  // namespace fmtest
