// The shipped update module under Wine: loaded by LoadLibrary next to the
// simulated PRYM.dll, every export found by name, driven as a flash utility
// drives it. Each test loads the module afresh (its static state starts at
// zero) on a fresh simulated board holding the factory image, once with
// Wine's own GetSystemFirmwareTable (no ACPI tables: the module finds no
// "ASFH" and allocates its buffers) and once with the simulator's service put
// into the process (the module uses the firmware's buffers).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "flashmod/module_state.h"
#include "sim/acpi_api.h"
#include "sim/flash_api.h"
#include "sim/le_bytes.h"

namespace {

using sim::Get32;
using sim::Put32;

namespace fm = flashmod;

constexpr uint32_t kFlashSize = 0x1000000;
constexpr uint32_t kCapsuleSize = 0x1001000;
constexpr uint32_t kHeader = 0x1000;
// The module reads 16 MiB from the image offset stored in the header; the
// buffer holds that much for any offset.
constexpr uint32_t kCapsuleBuffer = 0x10000 + kFlashSize;

typedef uint32_t(__cdecl* VersionFn)(void);
typedef uint32_t(__cdecl* PreCheckFn)(int32_t, int32_t*);
typedef uint32_t(__cdecl* GetImageFn)(uint8_t*, uint32_t*);
typedef uint32_t(__cdecl* CapsuleFn)(uint8_t*, uintptr_t, uint32_t);

// Complement of the 32-bit sum of the little-endian dwords.
uint32_t Checksum(const uint8_t* p, uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 4 <= count; i += 4) sum += Get32(p + i);
    return ~sum;
}

std::vector<uint8_t> Bytes(const char* text, size_t width) {
    std::vector<uint8_t> b(width, 0);
    std::memcpy(b.data(), text, std::strlen(text));
    return b;
}
std::vector<uint8_t> Word(uint32_t v) {
    std::vector<uint8_t> b(4);
    Put32(b.data(), v);
    return b;
}

// The firmware's flash data buffer, published through "ASFH".
constexpr uint32_t kFirmwareFlashData = 0x7E001000;

class FlashModE2E : public ::testing::TestWithParam<bool> {
protected:
    bool table_service() const { return GetParam(); }

    void SetUp() override {
        SimBoard_Reset();
        ASSERT_EQ(SimFirmware_Install(0), 1);
        ASSERT_EQ(SimAcpi_FirmwareTableService(table_service() ? 1 : 0), 1);
        installed_.assign(kFlashSize, 0);
        ASSERT_EQ(SimImage_Build(installed_.data(), kFlashSize, 1, 1), 1);
        ASSERT_EQ(SimFlash_Load(installed_.data(), kFlashSize), 1);
        dll_ = LoadLibraryA(MODULE_DLL_PATH);
        ASSERT_NE(dll_, nullptr) << MODULE_DLL_PATH << " error " << GetLastError();
        version_ = Fn<VersionFn>("ZUVO_check_bios_sw_version");
        pre_check_ = Fn<PreCheckFn>("ZUVO_platform_specific_update_pre_check");
        get_image_ = Fn<GetImageFn>("ZUVO_get_bios_image");
        check_ = Fn<CapsuleFn>("ZUVO_check_bios_image");
        update_ = Fn<CapsuleFn>("ZUVO_update_bios_firmware");
        caller_ = Data<uint32_t>("ZUVO_caller_id");
        blocks_ = Data<uint32_t>("ZUVO_block_count");
        message_ = Data<char>("ZUVO_message");
        ASSERT_TRUE(version_ && pre_check_ && get_image_ && check_ && update_ && caller_ && blocks_ && message_);
    }
    void TearDown() override {
        if (dll_) FreeLibrary(dll_);
        SimAcpi_FirmwareTableService(0);
    }

    template <class T>
    T Fn(const char* name) {
        return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(dll_, name)));
    }
    template <class T>
    T* Data(const char* name) {
        return reinterpret_cast<T*>(reinterpret_cast<void*>(GetProcAddress(dll_, name)));
    }

    // A sealed capsule of an image of the given version and board data, in a
    // buffer of kCapsuleBuffer bytes.
    std::vector<uint8_t> Capsule(uint32_t version, uint32_t board_data) {
        std::vector<uint8_t> image(kFlashSize);
        EXPECT_EQ(SimImage_Build(image.data(), kFlashSize, version, board_data), 1);
        std::vector<uint8_t> cap(kCapsuleBuffer, 0);
        EXPECT_EQ(SimCapsule_Build(image.data(), kFlashSize, cap.data(), kCapsuleSize), 1);
        return cap;
    }
    std::string Message() const { return std::string(message_, strnlen(message_, 128)); }
    SimFlashCounters Counters() {
        SimFlashCounters c = {};
        c.size = sizeof c;
        EXPECT_EQ(SimFlash_Counters(&c), 1);
        return c;
    }
    std::vector<uint8_t> Flash() {
        std::vector<uint8_t> f(kFlashSize);
        EXPECT_EQ(SimFlash_Read(0, f.data(), kFlashSize), 1);
        return f;
    }
    std::vector<uint8_t> PostCodes() {
        std::vector<uint8_t> p(SimBoard_PostCodes(nullptr, 0));
        SimBoard_PostCodes(p.data(), uint32_t(p.size()));
        return p;
    }
    std::vector<SimProgressRecord> Progress() {
        std::vector<SimProgressRecord> r(SimBoard_Progress(nullptr, 0));
        SimBoard_Progress(r.data(), uint32_t(r.size()));
        return r;
    }
    std::pair<uint32_t, uint32_t> Resources() {
        uint32_t m = 0, a = 0;
        SimBoard_Resources(&m, &a);
        return {m, a};
    }

    HMODULE dll_ = nullptr;
    VersionFn version_ = nullptr;
    PreCheckFn pre_check_ = nullptr;
    GetImageFn get_image_ = nullptr;
    CapsuleFn check_ = nullptr;
    CapsuleFn update_ = nullptr;
    uint32_t* caller_ = nullptr;
    uint32_t* blocks_ = nullptr;
    char* message_ = nullptr;
    std::vector<uint8_t> installed_;
};

TEST_P(FlashModE2E, EveryExportByNameWithItsInitialValue) {
    struct DataExport {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const DataExport data[] = {
        {"ZUVO_mb", Bytes("KV-ORBIT-Z900-M-STUDIO-LANXE", 32)},
        {"ZUVO_customer", Bytes("VEXA", 8)},
        {"ZUVO_major_version", Bytes("38", 4)},
        {"ZUVO_minor_version", Bytes("01", 4)},
        {"ZUVO_hardware_compatible_version", Word(1)},
        {"ZUVO_flash_size", Word(0x01000000)},
        {"ZUVO_date", Bytes("05/14/2025", 12)},
        {"ZUVO_caller_id", Word(0xFFFFFFFF)},
        {"ZUVO_Model_String", Bytes("KV ORBIT Z900-M STUDIO LANXE", 32)},
        {"ZUVO_systemflag", Word(6)},
        {"ZUVO_pmbase", Word(0x1800)},
        {"ZUVO_A_S5_Pkg", Word(7)},
        {"ZUVO_logo", Word(1)},
        {"ZUVO_product", {0}},
        {"ZUVO_boot_block_version", Word(0)},
        {"ZUVO_block_count", Word(0)},
        {"ZUVO_message", std::vector<uint8_t>(128, 0)},
    };
    for (const DataExport& d : data) {
        SCOPED_TRACE(d.name);
        const uint8_t* p = Data<uint8_t>(d.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(p, p + d.bytes.size()), d.bytes);
    }
    for (const char* name : {"ZUVO_check_bios_sw_version", "ZUVO_platform_specific_update_pre_check",
                             "ZUVO_get_bios_image", "ZUVO_check_bios_image", "ZUVO_update_bios_firmware"}) {
        EXPECT_NE(Fn<FARPROC>(name), nullptr) << name;
    }
    // Plain names only: no decorated twins.
    EXPECT_EQ(Fn<FARPROC>("_ZUVO_check_bios_sw_version"), nullptr);
    EXPECT_EQ(Fn<FARPROC>("ZUVO_check_bios_image@12"), nullptr);
}

TEST_P(FlashModE2E, InterfaceVersionIsFourBeforeAndAfterOtherCalls) {
    EXPECT_EQ(version_(), 4u);
    int32_t result = 7;
    EXPECT_EQ(pre_check_(2, &result), 0u);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(pre_check_(4, &result), 0xFFFFFFFFu);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(version_(), 4u);
}

TEST_P(FlashModE2E, RejectedCallersTouchNothing) {
    std::vector<uint8_t> cap = Capsule(2, 2);
    for (uint32_t id : {0xFFFFFFFFu, 0u, 0x0400u, 0x0201u, 0x2102u}) {
        SCOPED_TRACE(id);
        *caller_ = id;
        std::strcpy(message_, "left as it was");
        *blocks_ = 123;
        EXPECT_EQ(check_(cap.data(), 0x1234, 0), fm::ERR_CALLER);
        EXPECT_EQ(Message(), "left as it was");
        EXPECT_EQ(*blocks_, 0u);
    }
    SimFlashCounters c = Counters();
    EXPECT_EQ(c.requests, 0u);
    EXPECT_EQ(c.capsule_probes, 0u);
    EXPECT_EQ(c.capsule_chunks, 0u);
    EXPECT_EQ(Resources(), std::make_pair(0u, 0u));
}

TEST_P(FlashModE2E, MalformedCapsulesAreRefusedWithTheirMessages) {
    struct Case {
        const char* name;
        void (*spoil)(std::vector<uint8_t>& cap);
        uint32_t status;
        const char* message;
        bool uploads;
    };
    const Case cases[] = {
        {"header size 0x800", [](std::vector<uint8_t>& c) { Put32(&c[16], 0x800); }, fm::ERR_CAPSULE_FORMAT,
         fm::MSG_FILE_FORMAT, false},
        {"wrong GUID", [](std::vector<uint8_t>& c) { c[0] ^= 0xFF; }, fm::ERR_CAPSULE_FORMAT, fm::MSG_FILE_FORMAT,
         false},
        {"image size 0x1000000", [](std::vector<uint8_t>& c) { Put32(&c[24], 0x1000000); }, fm::ERR_SECURE_LOAD,
         fm::MSG_SECURE_LOAD_FAILED, false},
        {"image changed after sealing", [](std::vector<uint8_t>& c) { c[kHeader + 0x6D1234] ^= 0x01; },
         fm::ERR_SECURITY, fm::MSG_SECURITY_FAILED, true},
    };
    *caller_ = 0x0100;
    std::vector<uint8_t> good = Capsule(2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> cap = good;
        c.spoil(cap);
        SimBoard_ClearLogs();
        uint32_t chunks_before = Counters().capsule_chunks;
        EXPECT_EQ(check_(cap.data(), 0, 0), c.status);
        EXPECT_EQ(Message(), c.message);
        EXPECT_EQ(Counters().capsule_chunks > chunks_before, c.uploads);
        SimFlashCounters fc = Counters();
        EXPECT_EQ(fc.by_command[2] + fc.by_command[3], 0u);  // nothing erased or written
    }
    EXPECT_EQ(Flash(), installed_);
}

TEST_P(FlashModE2E, ValidationPassCountsUploadsAndWritesNothing) {
    *caller_ = 0x0100;
    std::vector<uint8_t> cap = Capsule(2, 2);
    ASSERT_EQ(check_(cap.data(), 0x1234, 0), 0u);
    EXPECT_EQ(Message(), fm::MSG_VALIDATION_COMPLETED);
    EXPECT_EQ(*blocks_, 2773u);
    SimFlashCounters c = Counters();
    EXPECT_EQ(c.requests, 0u);  // no ClearNV asked: no flash request at all
    EXPECT_EQ(c.capsule_chunks, 257u);
    EXPECT_EQ(c.capsule_uploaded, kCapsuleSize);
    EXPECT_EQ(c.capsule_verified, 1u);
    EXPECT_EQ(c.capsule_last_method, 2u);
    EXPECT_EQ(Flash(), installed_);
    EXPECT_EQ(SimBoard_Cmos(0x78), 0u);
    EXPECT_EQ(SimBoard_Cmos(0x6E), 0u);
    const std::vector<uint8_t> post = {0xF0, 0xFE, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5,
                                       0xF8, 0xE1, 0xF9, 0xFA, 0xFB, 0xFC, 0xFF};
    EXPECT_EQ(PostCodes(), post);

    // What stays after the first call (the capsule buffers and the discovery)
    // is all that stays: a second pass adds nothing.
    auto kept = Resources();
    SimBoard_ClearLogs();
    std::vector<uint8_t> again = Capsule(2, 2);
    ASSERT_EQ(check_(again.data(), 0x1234, 0), 0u);
    EXPECT_EQ(Resources(), kept);
}

TEST_P(FlashModE2E, FullUpdateWritesTheImageAndReportsEveryRequest) {
    *caller_ = 0x0100;
    std::vector<uint8_t> cap = Capsule(2, 2);
    const std::vector<uint8_t> original(cap.begin() + kHeader, cap.begin() + kHeader + kFlashSize);
    ASSERT_EQ(check_(cap.data(), 0x1234, 0), 0u);
    ASSERT_EQ(*blocks_, 2773u);
    auto kept = Resources();
    SimBoard_ClearLogs();

    // The count goes down from the total while the update runs.
    struct Seen {
        uint32_t* blocks;
        std::vector<uint32_t> counts;
    } seen{blocks_, {}};
    SimBoard_OnProgress(
        [](uint64_t, const FLASH_PROGRESS*, void* ctx) {
            Seen* s = static_cast<Seen*>(ctx);
            s->counts.push_back(*s->blocks);
        },
        &seen);
    uint32_t status = update_(cap.data(), 0x1234, 0);
    SimBoard_OnProgress(nullptr, nullptr);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(Message(), fm::MSG_UPDATE_COMPLETED);
    EXPECT_EQ(*blocks_, 0u);
    EXPECT_EQ(Resources(), kept);
    ASSERT_FALSE(seen.counts.empty());
    for (size_t i = 1; i < seen.counts.size(); ++i) EXPECT_LE(seen.counts[i], seen.counts[i - 1] + 1) << i;
    EXPECT_LE(seen.counts.front(), 2773u);

    // The image the module meant to write: the capsule as it left it (board
    // data carried over, record block merged, signature valid again).
    const uint8_t* image = cap.data() + kHeader;
    std::vector<uint8_t> flash = Flash();
    struct Area {
        const char* name;
        uint32_t offset, size;
        bool from_image;  // false: never written, still the installed bytes
    };
    const Area areas[] = {
        {"ME", 0x000000, 0x500000, false},
        {"NVRAM", 0x500000, 0x30000, true},
        {"NVRAM_BACKUP", 0x530000, 0x30000, true},
        {"FV_BACKUP head", 0x560000, 0x4000, false},
        {"record block", 0x564000, 0x4000, true},
        {"FV_BACKUP tail", 0x568000, 0x8000, false},
        {"FV_EVENT_LOG", 0x570000, 0x10000, false},
        {"IGD", 0x580000, 0x10000, false},
        {"FV_DATA .. FV_BB", 0x590000, 0xA70000, true},
    };
    for (const Area& a : areas) {
        SCOPED_TRACE(a.name);
        const uint8_t* want = a.from_image ? image + a.offset : installed_.data() + a.offset;
        EXPECT_EQ(std::memcmp(flash.data() + a.offset, want, a.size), 0);
    }
    // The new image really differs from what was installed, and the board's
    // own BSA_ data survived: the flash holds the installed record there, not
    // the capsule's original one.
    EXPECT_NE(std::memcmp(original.data() + 0x6D0000, installed_.data() + 0x6D0000, 0x10000), 0);
    EXPECT_EQ(Get32(flash.data() + 0x690000 + 40), 0x4856465Fu);
    const uint8_t* us_main = flash.data() + 0x690000;
    const uint8_t* bsa = nullptr;
    for (uint32_t i = 0; i + 8 <= 0x40000 && !bsa; ++i)
        if (std::memcmp(us_main + i, "BSA_", 4) == 0) bsa = us_main + i;
    ASSERT_NE(bsa, nullptr);
    uint32_t at = uint32_t(bsa - flash.data());
    uint32_t length = Get32(bsa + 4);
    EXPECT_EQ(std::memcmp(bsa, installed_.data() + at, 8 + length), 0);
    EXPECT_NE(std::memcmp(bsa, original.data() + at, 8 + length), 0);

    // Every erase and write the firmware saw was announced to the callback
    // first with its offset and count, and every write record carries the
    // checksum of the bytes that ended up in the flash. (A block that needs no
    // writing is reported with the record as it stands, so there are more
    // records than requests.)
    std::vector<SimProgressRecord> records = Progress();
    std::set<std::pair<uint32_t, uint32_t>> announced[2];  // erase, write
    for (const SimProgressRecord& r : records) {
        EXPECT_EQ(r.callback, 0x1234u);
        if (r.record.command == 0x22 || r.record.command == 0x23)
            announced[r.record.command - 0x22].insert({r.record.offset, r.record.count});
        // The first FV_US_MAIN block is written with its signature made
        // invalid; the signature itself comes last.
        if (r.record.command == 0x23 && r.record.offset != 0x690000) {
            EXPECT_EQ(r.record.checksum, Checksum(flash.data() + r.record.offset, r.record.count))
                << std::hex << r.record.offset;
        }
    }
    std::vector<uint32_t> requests(4 * SimFlash_Requests(nullptr, 0));
    SimFlash_Requests(requests.data(), uint32_t(requests.size() / 4));
    uint32_t writes = 0;
    for (size_t i = 0; i < requests.size(); i += 4) {
        uint32_t command = requests[i], offset = requests[i + 1], count = requests[i + 2];
        EXPECT_EQ(requests[i + 3], 0u);  // no error byte
        if (command == 0x22 || command == 0x23) {
            EXPECT_EQ(announced[command - 0x22].count({offset, count}), 1u) << std::hex << command << " " << offset;
        }
        if (command == 0x23) ++writes;
    }
    EXPECT_GT(writes, 1000u);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().record.command, 0x20);
    // The data buffer is the firmware's exactly when the tables were found.
    EXPECT_EQ(records.front().record.buffer == kFirmwareFlashData, table_service());
    SimAcpiInfo acpi = {};
    acpi.size = sizeof acpi;
    ASSERT_EQ(SimAcpi_GetInfo(&acpi), 1);
    EXPECT_EQ(acpi.service_calls > 0, table_service());
    EXPECT_EQ(records.back().record.command, 0x24);
    const std::vector<uint8_t> post = {0xF0, 0xFE, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5,
                                       0xF8, 0xE1, 0xF9, 0xFA, 0xFB, 0xFC, 0xFF};
    EXPECT_EQ(PostCodes(), post);
    EXPECT_EQ(SimBoard_Cmos(0x6E), 0u);
    EXPECT_EQ(SimBoard_Cmos(0x78), 0u);

    // And a backup now reads back what was written, past the ME region.
    std::vector<uint8_t> backup(kFlashSize, 0xAA);
    uint32_t size = kFlashSize;
    ASSERT_EQ(get_image_(backup.data(), &size), 0u);
    EXPECT_EQ(Message(), fm::MSG_IMAGE_READ);
    EXPECT_EQ(std::memcmp(backup.data() + 0x500000, flash.data() + 0x500000, kFlashSize - 0x500000), 0);
    EXPECT_EQ(backup[0], 0xAA);
    EXPECT_EQ(backup[0x4FFFFF], 0xAA);
    EXPECT_EQ(Resources(), kept);
}

TEST_P(FlashModE2E, FlashFaultsAreNotReportedAsSuccess) {
    struct Case {
        const char* name;
        uint32_t kind;
        uint8_t post;  // 0: no POST error code expected
    };
    const Case cases[] = {
        {"write error", SIM_FAULT_WRITE_ERROR, 0xDD},
        {"erase error", SIM_FAULT_ERASE_ERROR, 0xCC},
        {"block that never verifies", SIM_FAULT_NEVER_VERIFY, 0},
    };
    *caller_ = 0x0100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimFlash_Fault(SIM_FAULT_NONE, 0);
        ASSERT_EQ(SimFlash_Load(installed_.data(), kFlashSize), 1);
        std::vector<uint8_t> cap = Capsule(2, 2);
        ASSERT_EQ(check_(cap.data(), 0, 0), 0u);
        SimBoard_ClearLogs();
        // A block of FV_MAIN that the new image changes.
        ASSERT_EQ(SimFlash_Fault(c.kind, 0x6D1000 / 0x1000), 1);
        EXPECT_EQ(update_(cap.data(), 0, 0), fm::ERR_FLASH_FAILED);
        EXPECT_NE(Message(), fm::MSG_UPDATE_COMPLETED);
        // The sequence still went on to its end and wrote the signature.
        std::vector<uint8_t> post = PostCodes();
        ASSERT_FALSE(post.empty());
        EXPECT_EQ(post.back(), 0xFF);
        EXPECT_NE(std::find(post.begin(), post.end(), 0xFC), post.end());
        if (c.post) {
            EXPECT_NE(std::find(post.begin(), post.end(), c.post), post.end());
        }
        std::vector<uint8_t> flash = Flash();
        EXPECT_EQ(std::memcmp(flash.data() + 0xF00000, cap.data() + kHeader + 0xF00000, 0x100000), 0);
    }
}

// The board file of the flash utility, saved over itself and read back under
// Windows' file semantics.
TEST_P(FlashModE2E, BoardFlashPersistsInAFileThatIsReplacedWhole) {
    char dir[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, dir), 0u);
    std::string path = std::string(dir) + "e2e_flashmod_board.bin";
    ASSERT_EQ(SimFlash_SaveFile(path.c_str()), 1);
    std::vector<uint8_t> changed = installed_;
    changed[0x700000] ^= 0xFF;
    ASSERT_EQ(SimFlash_Load(changed.data(), kFlashSize), 1);
    ASSERT_EQ(SimFlash_SaveFile(path.c_str()), 1);  // over the first file
    ASSERT_EQ(SimFlash_Load(installed_.data(), kFlashSize), 1);
    ASSERT_EQ(SimFlash_LoadFile(path.c_str()), 1);
    EXPECT_EQ(Flash(), changed);
    DeleteFileA(path.c_str());
    EXPECT_EQ(SimFlash_LoadFile(path.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Wine, FlashModE2E, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "SimulatorTableService" : "WineTableService");
                         });

}  // namespace
