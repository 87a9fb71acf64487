// The flash service as the module drives it: what setup and release allocate,
// map and keep; the requests and their side channels; the progress record and
// its checksum; the validation-pass behaviour of every request.
#include <gtest/gtest.h>

#include "support/transport_fixture.h"

namespace fmtest {
namespace {

using namespace flashmod;

// Size of the buffer the ACPI look-up reads the FADT into. It heads the expected allocation lists
// because the look-up runs first, and it outlives release_flash_service().
constexpr uint32_t kFadtBuffer = 4096;

// Pins the two lifetimes of the service's memory: the 0x20000 data buffer and the 17-byte request
// block last from setup to release, while the look-up and capsule buffers stay for later calls.
TEST_F(TransportTest, WithoutAsfhAllocatesServiceBuffersAndKeepsOnlyCapsuleOnes) {
    Install(false, false);
    ASSERT_EQ(setup_flash_service(), STATUS_OK);
    // The text is in place even though setup succeeded, so the message alone does not tell a
    // failure; the status does.
    EXPECT_STREQ(ZUVO_message, "Driver shell error.");
    // FADT buffer of the look-up, the four capsule buffers, data buffer and request block.
    EXPECT_EQ(AllocationSizes(), (std::vector<uint32_t>{kFadtBuffer, 512, 256, 0x10000, 256, 0x20000, 17}));
    const size_t maps_while_set_up = board().mappings().size();
    release_flash_service();
    EXPECT_EQ(AllocationSizes(), (std::vector<uint32_t>{kFadtBuffer, 512, 256, 0x10000, 256}));
    // Flash window, data buffer and request block are unmapped.
    EXPECT_EQ(board().mappings().size(), maps_while_set_up - 3);
    // The count above shows that three mappings went; this shows that the flash window is one of
    // them.
    for (const auto& [h, m] : board().mappings()) EXPECT_NE(m.phys, kFlashWindowPhys);

    // A second call sets up only the per-call pair again.
    const uint64_t allocs_before = board().allocs_made;
    // The capsule side is still ready from the first call, so the two new allocations are the data
    // buffer and the request block.
    ASSERT_EQ(setup_flash_service(), STATUS_OK);
    EXPECT_EQ(board().allocs_made - allocs_before, 2u);
    release_flash_service();
    EXPECT_EQ(AllocationSizes(), (std::vector<uint32_t>{kFadtBuffer, 512, 256, 0x10000, 256}));
    ExpectNoBadReleases();
}

// With the ASFH block present the buffers belong to the firmware. Setup may map them but not
// allocate its own, and release takes away only the mappings of the per-call ones.
TEST_F(TransportTest, WithAsfhUsesFirmwareBuffersAndOnlyMapsThem) {
    Install(true, false);
    ASSERT_EQ(setup_flash_service(), STATUS_OK);
    // Only the FADT buffer of the look-up is ours.
    EXPECT_EQ(AllocationSizes(), (std::vector<uint32_t>{kFadtBuffer}));
    const sim::FirmwareBuffers& b = fw_.buffers;
    // A braced list in a range-for needs one element type, hence the cast of the window address to
    // match the 32-bit buffer fields.
    for (uint64_t phys : {b.flash_data, b.flash_request, b.capsule_probe, b.capsule_load, b.capsule_chunk,
                          b.capsule_verify, uint32_t(kFlashWindowPhys), b.asfh_block})
        EXPECT_TRUE(Mapped(phys)) << std::hex << phys;
    EXPECT_EQ(flash_data_buffer(), board().Phys(fw_.buffers.flash_data));

    release_flash_service();
    EXPECT_EQ(AllocationSizes(), (std::vector<uint32_t>{kFadtBuffer}));
    for (uint64_t phys : {b.flash_data, b.flash_request, uint32_t(kFlashWindowPhys)})
        EXPECT_FALSE(Mapped(phys)) << std::hex << phys;
    // The DSDT stays mapped along with the ASFH block found through it, so a release between calls
    // does not undo the look-up.
    const uint64_t dsdt = sim::FindAcpi(board())->dsdt_address();
    for (uint64_t phys : {uint64_t(b.capsule_probe), uint64_t(b.capsule_load), uint64_t(b.capsule_chunk),
                          uint64_t(b.capsule_verify), uint64_t(b.asfh_block), dsdt})
        EXPECT_TRUE(Mapped(phys)) << std::hex << phys;
    // Both accessors go back to null after the release, so a pointer fetched earlier must not be
    // used past this point.
    EXPECT_EQ(flash_data_buffer(), nullptr);
    EXPECT_EQ(flash_window(), nullptr);
}

// One fault for setup to run into, as an allocation size, a firmware buffer or the flash window.
// The unused kinds hold 0, null or false.
struct SetupFault {
    const char* what;
    bool asfh;
    uint32_t fail_alloc_size;                  // 0: none
    // A pointer to member, because the table is built before Install() has given the buffers their
    // addresses; the test resolves it against fw_.buffers.
    uint32_t sim::FirmwareBuffers::*fail_map;  // firmware buffer whose map fails, or null
    bool fail_window;                          // the flash window's map fails
    // Divides the faults by stage. Before the capsule side is ready a failure undoes everything,
    // the FADT buffer included; after it, the capsule buffers stay for the next call.
    bool capsule_buffers_kept;                 // the capsule side got ready before the failure
};

class SetupFaultTest : public TransportTest, public ::testing::WithParamInterface<SetupFault> {};

TEST_P(SetupFaultTest, FailsWithDriverErrorAndReleasesWhatItMade) {
    const SetupFault& f = GetParam();
    Install(f.asfh, false);
    // Picks the allocation by its length, so a size used twice, such as 256, would fail at its
    // first use.
    board().alloc_fault = [&](uint32_t length) { return length == f.fail_alloc_size; };
    // With no map fault chosen, the address is all ones, which no mapping in these tests asks for.
    const uint64_t fail_phys = f.fail_window ? uint64_t(kFlashWindowPhys)
                               : f.fail_map  ? uint64_t(fw_.buffers.*f.fail_map)
                                             : ~0ull;
    board().map_fault = [fail_phys](uint64_t phys, uint32_t) { return phys == fail_phys; };
    // A different text beforehand, so the check below proves that setup itself put its message in
    // place.
    set_message("before");
    EXPECT_EQ(setup_flash_service(), ERR_DRIVER);
    EXPECT_STREQ(ZUVO_message, "Driver shell error.");
    EXPECT_EQ(flash_window(), nullptr);
    EXPECT_EQ(flash_data_buffer(), nullptr);
    if (f.capsule_buffers_kept) {
        EXPECT_TRUE(g_module.capsule.ready);
    } else {
        EXPECT_FALSE(g_module.capsule.ready);
        EXPECT_TRUE(board().allocations().empty());
        EXPECT_TRUE(board().mappings().empty());
    }
    ExpectNoBadReleases();

    // Without the fault the next call succeeds and releases cleanly.
    board().alloc_fault = nullptr;
    board().map_fault = nullptr;
    // A failed setup must leave the module able to try again. The sizes checked after the release
    // are those of the two per-call buffers.
    ASSERT_EQ(setup_flash_service(), STATUS_OK);
    release_flash_service();
    for (const auto& [h, m] : board().mappings()) EXPECT_NE(m.phys, kFlashWindowPhys);
    for (const auto& [h, a] : board().allocations()) {
        EXPECT_NE(a.length, 0x20000u);
        EXPECT_NE(a.length, 17u);
    }
}

// The window fault expects no capsule buffers, as the probe and chunk faults do, while a failing
// data buffer or request block leaves them in place.
INSTANTIATE_TEST_SUITE_P(Faults, SetupFaultTest,
                         ::testing::Values(SetupFault{"flash window map", false, 0, nullptr, true, false},
                                           SetupFault{"probe buffer alloc", false, 512, nullptr, false, false},
                                           SetupFault{"chunk buffer alloc", false, 0x10000, nullptr, false, false},
                                           SetupFault{"data buffer alloc", false, 0x20000, nullptr, false, true},
                                           SetupFault{"request block alloc", false, 17, nullptr, false, true},
                                           SetupFault{"firmware verify buffer map", true, 0,
                                                      &sim::FirmwareBuffers::capsule_verify, false, false},
                                           SetupFault{"firmware data buffer map", true, 0,
                                                      &sim::FirmwareBuffers::flash_data, false, true},
                                           SetupFault{"firmware request block map", true, 0,
                                                      &sim::FirmwareBuffers::flash_request, false, true}),
                         [](const auto& info) {
                             // gtest accepts only letters, digits and underscores in a parameter
                             // name, so the spaces of the description are replaced. The cast
                             // matters because isalnum() is undefined for negative char values.
                             std::string s = info.param.what;
                             for (char& c : s)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return s;
                         });

TEST_F(TransportTest, MissingAcpiTablesFallBackToOwnBuffers) {
    // Flash only, no ACPI tables: the look-up finds nothing, which is no failure.
    sim::InstallFlash(board());
    ASSERT_EQ(setup_flash_service(), STATUS_OK);
    // A null block pointer is how the module records that no ASFH was found, and it then allocates
    // its own buffers. The FADT buffer is kept although the look-up gave nothing.
    EXPECT_FALSE(g_module.capsule.asfh.block.linear);
    release_flash_service();
    EXPECT_EQ(AllocationSizes(), (std::vector<uint32_t>{kFadtBuffer, 512, 256, 0x10000, 256}));
}

// Breaks the look-up at three successive points: the FADT buffer, the DSDT map and the ASFH block
// map. The firmware does offer buffers here, yet setup must succeed with its own.
TEST_F(TransportTest, FailedLookUpIsNoFailure) {
    Install(true, false);
    const uint64_t dsdt = sim::FindAcpi(board())->dsdt_address();
    const uint64_t asfh = fw_.buffers.asfh_block;
    struct Case {
        const char* what;
        std::function<bool(uint32_t)> alloc_fault;
        std::function<bool(uint64_t, uint32_t)> map_fault;
        std::vector<uint32_t> kept;  // allocations left after the release
    };
    const Case cases[] = {
        {"FADT buffer not allocated", [](uint32_t n) { return n == kFadtBuffer; }, nullptr, {512, 256, 0x10000, 256}},
        {"DSDT not mapped",
         nullptr,
         [dsdt](uint64_t p, uint32_t) { return p == dsdt; },
         {kFadtBuffer, 512, 256, 0x10000, 256}},
        {"ASFH block not mapped",
         nullptr,
         [asfh](uint64_t p, uint32_t) { return p == asfh; },
         {kFadtBuffer, 512, 256, 0x10000, 256}},
    };
    for (const Case& c : cases) {
        // Makes the module forget the earlier look-up; otherwise the next case would not run into
        // its fault.
        flashmod_reset_for_test();
        board().alloc_fault = c.alloc_fault;
        board().map_fault = c.map_fault;
        ASSERT_EQ(setup_flash_service(), STATUS_OK) << c.what;
        EXPECT_FALSE(g_module.capsule.asfh.block.linear) << c.what;
        EXPECT_EQ(g_module.flash.data.allocated, true) << c.what << ": own buffers";
        release_flash_service();
        // The list shows how far the look-up came: the FADT buffer is missing only in the case
        // where its own allocation failed.
        EXPECT_EQ(AllocationSizes(), c.kept) << c.what;
        // Drop what the module keeps for its lifetime before the next case.
        for (PhysBuffer* b :
             {&g_module.capsule.probe, &g_module.capsule.load, &g_module.capsule.chunk, &g_module.capsule.verify})
            release_buffer(b);
        // Gives back what the look-up holds, the FADT buffer among it. With the four capsule
        // buffers gone as well, nothing may be left on the board.
        release_discovery(&g_module.capsule.asfh);
        EXPECT_TRUE(board().allocations().empty()) << c.what;
        EXPECT_TRUE(board().mappings().empty()) << c.what;
    }
    ExpectNoBadReleases();
}

// --- requests -----------------------------------------------------------------

class RequestTest : public TransportTest {
protected:
    // If setup fails, the fatal assertion here makes gtest skip the test body, so the tests can
    // use the mapped buffers without checking them.
    void SetUp() override {
        TransportTest::SetUp();
        Install(false, false);
        ASSERT_EQ(setup_flash_service(), STATUS_OK);
        board().smis.clear();
        board().post_codes.clear();
        board().port_e0.clear();
        board().callbacks.clear();
        // A value other than 0, so that the tests can tell whether disable cleared the byte.
        board().cmos[0x78] = 0x5A;
        // Not a real function: the simulated board records the address with the progress record.
        // It must not be 0, which turns progress off.
        g_module.callback = 0xC0DE;
    }
    void TearDown() override {
        // Goes before the base class's TearDown(), while the board that holds the buffers is still
        // there.
        release_flash_service();
        TransportTest::TearDown();
    }
    // Looks straight into the mapped request block, so it shows the latest request and is valid
    // only until the service is released.
    const FLASH_REQUEST* Request() const {
        return reinterpret_cast<const FLASH_REQUEST*>(g_module.flash.request.map.linear);
    }
};

// The block is 1024 dwords of 0xFFFFFFFF, each worth -1. Their sum is -1024, or 0xFFFFFC00, and
// its complement is 0x3FF.
TEST_F(RequestTest, WriteOf4096BytesOfFFHasChecksum3FF) {
    flash_enable();
    flash_erase(0x600000, 4096);
    std::vector<uint8_t> ff(4096, 0xFF);
    ZUVO_block_count = 10;
    EXPECT_EQ(flash_write(0x600000, 4096, ff.data()), 0);
    EXPECT_EQ(ZUVO_block_count, 9u);
    ASSERT_FALSE(board().callbacks.empty());
    const FLASH_PROGRESS& p = board().callbacks.back().record;
    EXPECT_EQ(board().callbacks.back().callback, 0xC0DEu);
    EXPECT_EQ(p.checksum, 0x000003FFu);
    EXPECT_EQ(p.offset, 0x600000u);
    EXPECT_EQ(p.count, 4096u);
    EXPECT_EQ(p.command, SMI_FLASH_WRITE);
    EXPECT_EQ(p.buffer, uint32_t(g_module.flash.data.phys));
    EXPECT_EQ(std::memcmp(fw_.flash->data() + 0x600000, ff.data(), 4096), 0);
}

// The sum is taken over whole dwords modulo 2^32 and then inverted: 1 + 2 + 3 gives ~6, and twice
// 0x80000000 wraps to 0 and gives ~0.
TEST_F(RequestTest, ChecksumIsComplementOfDwordSum) {
    struct Case {
        std::vector<uint8_t> data;
        uint32_t checksum;
    };
    const Case cases[] = {
        {{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}, ~6u},
        {{0x78, 0x56, 0x34, 0x12}, ~0x12345678u},
        {{0, 0, 0, 0x80, 0, 0, 0, 0x80}, ~0u},  // sum wraps to 0
        {{5, 0, 0, 0, 0xAA, 0xBB}, ~5u},        // a tail of 2 bytes is not summed
        {std::vector<uint8_t>(8192, 0), 0xFFFFFFFFu},
    };
    flash_enable();
    for (const Case& c : cases) {
        // Erases 0x2000 bytes because the largest case writes 8192.
        flash_erase(0x700000, 0x2000);
        flash_write(0x700000, uint32_t(c.data.size()), c.data.data());
        EXPECT_EQ(board().callbacks.back().record.checksum, c.checksum) << c.data.size() << " bytes";
    }
}

TEST_F(RequestTest, EachRequestRaisesItsSmiWithSideChannelsInOrder) {
    std::vector<uint8_t> src(4096, 0x11);
    flash_enable();
    flash_read(0x10, 0x20);
    flash_erase(0x800000, 4096);
    flash_write(0x800000, 4096, src.data());
    flash_disable();
    EXPECT_EQ(SmiValues(), (std::vector<uint8_t>{0x20, 0x21, 0x22, 0x23, 0x24}));
    for (const auto& s : board().smis) {
        EXPECT_EQ(s.port, 0xB2);
        // The request block's physical address travels in the second register word; the loop below
        // holds the other six to 0.
        EXPECT_EQ(s.regs.word[1], uint32_t(g_module.flash.request.phys));
        for (int w : {0, 2, 3, 4, 5, 6}) EXPECT_EQ(s.regs.word[w], 0u);
    }
    // Only read, erase and write send their command to port E0; enable and disable do not.
    EXPECT_EQ(board().port_e0, (std::vector<uint8_t>{0x21, 0x22, 0x23}));
    EXPECT_EQ(board().cmos[0x78], 0);
    EXPECT_TRUE(board().post_codes.empty());
    // Progress: after enable, before read/erase/write/disable; one each.
    std::vector<uint8_t> commands;
    for (const auto& c : board().callbacks) commands.push_back(c.record.command);
    EXPECT_EQ(commands, (std::vector<uint8_t>{0x20, 0x21, 0x22, 0x23, 0x24}));
    // The enable callback comes after its SMI, the others before theirs.
    std::vector<sim::Op> order;
    // Reduces the board's log to SMIs and callbacks, since other accesses lie between them and
    // would hide the order.
    for (const auto& a : board().log)
        if (a.op == sim::Op::Smi || a.op == sim::Op::Callback) order.push_back(a.op);
    using sim::Op;
    EXPECT_EQ(order, (std::vector<Op>{Op::Smi, Op::Callback, Op::Callback, Op::Smi, Op::Callback, Op::Smi, Op::Callback,
                                      Op::Smi, Op::Callback, Op::Smi}));
    EXPECT_EQ(std::memcmp(fw_.flash->data() + 0x800000, src.data(), 4096), 0);
}

TEST_F(RequestTest, ReadFillsDataBufferAndProgressKeepsFields) {
    for (int i = 0; i < 64; ++i) fw_.flash->data()[0x1000 + i] = uint8_t(i * 3);
    flash_enable();
    // Marks the buffer, so that byte 64 can show that the read stopped at its count.
    std::memset(flash_data_buffer(), 0xEE, 0x200);
    flash_read(0x1000, 64);
    EXPECT_EQ(std::memcmp(flash_data_buffer(), fw_.flash->data() + 0x1000, 64), 0);
    EXPECT_EQ(flash_data_buffer()[64], 0xEE) << "only count bytes are cleared and read";
    EXPECT_EQ(Request()->offset, 0x1000u);
    EXPECT_EQ(Request()->count, 64u);
    EXPECT_EQ(Request()->buffer_low, uint32_t(g_module.flash.data.phys));
    EXPECT_EQ(Request()->buffer_high, 0u);
    // The read leaves the checksum of an earlier write alone.
    g_module.progress.checksum = 0x1234;
    flash_read(0x2000, 16);
    EXPECT_EQ(board().callbacks.back().record.checksum, 0x1234u);
    EXPECT_EQ(board().callbacks.back().record.offset, 0x2000u);
}

TEST_F(RequestTest, ReadClearsCountBytesOfTheDataBufferBeforeItsSmi) {
    flash_enable();
    std::memset(flash_data_buffer(), 0xEE, 0x200);
    // What the firmware finds in the data buffer when the read reaches it.
    std::vector<uint8_t> seen;
    sim::FlashModel* f = fw_.flash;
    uint8_t* data = flash_data_buffer();
    // Copies the buffer before passing the request to the model. Afterwards the flash data would
    // have covered the zeros this test is after.
    board().OnSmi(sim::flash::kCmdRead, [f, data, &seen](uint8_t v, const SMI_REG_BLOCK& regs) {
        seen.assign(data, data + 0x200);
        f->HandleSmi(v, regs);
    });
    flash_read(0x3000, 0x100);
    // If the hook never ran, seen is empty and begin() + 0x100 would be out of range, so this has
    // to be fatal.
    ASSERT_EQ(seen.size(), 0x200u);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.begin() + 0x100, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(seen.begin() + 0x100, seen.end(), [](uint8_t b) { return b == 0xEE; }));
}

// Uses two blocks to keep the codes apart: 0x900 fails its erase and gives 0xCC, while 0x901
// erases well and fails its write, giving 0xDD.
TEST_F(RequestTest, ErrorBytesGivePostCodes) {
    flash_enable();
    fw_.flash->faults.erase_error_blocks.insert(0x900);
    fw_.flash->faults.write_error_blocks.insert(0x901);
    std::vector<uint8_t> src(4096, 0);
    EXPECT_NE(flash_erase(0x900000, 4096), 0);
    EXPECT_EQ(flash_erase(0x901000, 4096), 0);
    EXPECT_NE(flash_write(0x901000, 4096, src.data()), 0);
    EXPECT_EQ(board().post_codes, (std::vector<uint8_t>{0xCC, 0xDD}));
}

TEST_F(RequestTest, HighWordFlagTravelsInRequest) {
    flash_enable();
    std::vector<uint8_t> src(0x4000, 0x5A);
    // The flag stays set until changed, so it covers both the erase and the write; without the
    // reset below the read would carry it too.
    flash_set_high_word(kRecordBlockHighWord);
    flash_erase(0x564000, 0x4000);
    flash_write(0x564000, 0x4000, src.data());
    flash_set_high_word(0);
    flash_read(0, 4);
    ASSERT_GE(fw_.flash->requests.size(), 4u);
    const auto& r = fw_.flash->requests;
    // Counted from the end, the requests are erase, write and read, so the enable before them does
    // not matter. flagged_writes leaves the erase out and is 1.
    EXPECT_EQ(r[r.size() - 3].high_word, kRecordBlockHighWord);
    EXPECT_EQ(r[r.size() - 2].high_word, kRecordBlockHighWord);
    EXPECT_EQ(r.back().high_word, 0u);
    EXPECT_EQ(fw_.flash->counters.flagged_writes, 1u);
}

// The data buffer holds 0x20000 bytes. One byte more is refused with 0xFF before any SMI, as is a
// write without a source, and the block count stays put because nothing was sent.
TEST_F(RequestTest, RequestLargerThanDataBufferIsRefused) {
    flash_enable();
    // Drops the SMI of the enable, so that the list must be empty after the refusals.
    board().smis.clear();
    std::vector<uint8_t> big(0x20001, 0);
    ZUVO_block_count = 5;
    EXPECT_EQ(flash_read(0, 0x20001), 0xFF);
    EXPECT_EQ(flash_erase(0, 0x20001), 0xFF);
    EXPECT_EQ(flash_write(0, 0x20001, big.data()), 0xFF);
    EXPECT_EQ(flash_write(0, 16, nullptr), 0xFF);
    EXPECT_TRUE(board().smis.empty());
    EXPECT_EQ(ZUVO_block_count, 5u);
    // The largest one that fits goes through.
    flash_read(0, 0x20000);
    EXPECT_EQ(SmiValues(), (std::vector<uint8_t>{0x21}));
}

// Uses the read command's SMI. What sets it apart is a count of 0 and the text in the data buffer,
// compared over 8 bytes to include its terminating zero.
TEST_F(RequestTest, ClearNvIsAReadOfCountZeroWithoutProgress) {
    flash_clear_nv();
    EXPECT_EQ(SmiValues(), (std::vector<uint8_t>{0x21}));
    EXPECT_EQ(std::memcmp(flash_data_buffer(), "ClearNV\0", 8), 0);
    EXPECT_EQ(Request()->count, 0u);
    EXPECT_EQ(Request()->offset, 0u);
    EXPECT_TRUE(board().callbacks.empty());
    EXPECT_TRUE(board().port_e0.empty());
    EXPECT_EQ(fw_.flash->counters.clear_nv, 1u);
    EXPECT_TRUE(fw_.flash->clear_nv_pending);
}

TEST_F(RequestTest, NoCallbackWhenStoredCallbackIsZero) {
    g_module.callback = 0;
    flash_enable();
    flash_read(0, 16);
    flash_disable();
    EXPECT_TRUE(board().callbacks.empty());
    EXPECT_EQ(SmiValues(), (std::vector<uint8_t>{0x20, 0x21, 0x24}));
}

// Validation pass: each request's behaviour, as a table.
struct ValidationCase {
    const char* request;
    void (*run)();
    std::vector<uint8_t> smis;  // flash-service SMIs raised
    int32_t block_count_delta;
    size_t callbacks;
};

void RunEnable() { flash_enable(); }
void RunDisable() { flash_disable(); }
void RunRead() { flash_read(0, 4096); }
void RunErase() { flash_erase(0x600000, 4096); }
void RunWrite() {
    static const uint8_t src[4096] = {};
    flash_write(0x600000, 4096, src);
}
void RunClearNv() { flash_clear_nv(); }

class ValidationPassTest : public RequestTest, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(ValidationPassTest, RequestBehaviour) {
    const ValidationCase& c = GetParam();
    g_module.flags = UPD_VALIDATE_ONLY;
    // Starts well above 0, so a request that wrongly counted down would show as a negative delta
    // instead of wrapping.
    ZUVO_block_count = 100;
    const std::vector<uint8_t> before = fw_.flash->Snapshot();
    c.run();
    EXPECT_EQ(SmiValues(), c.smis);
    EXPECT_EQ(int64_t(ZUVO_block_count) - 100, c.block_count_delta);
    EXPECT_EQ(board().callbacks.size(), c.callbacks);
    // The counters catch an erase or write that happened to leave the contents as they were, which
    // the snapshot comparison would miss.
    EXPECT_EQ(fw_.flash->counters.blocks_erased + fw_.flash->counters.blocks_written, 0u);
    EXPECT_TRUE(fw_.flash->Snapshot() == before) << "nothing erased or written";
    if (std::string(c.request) == "disable")
        EXPECT_EQ(board().cmos[0x78], 0) << "disable clears CMOS 0x78 also when validating";
    else
        EXPECT_EQ(board().cmos[0x78], 0x5A);
}

// Read and clearnv still reach the firmware when validating, as neither changes the flash contents
// here. A write sends nothing and adds 1 to the block count, which the update later counts down.
INSTANTIATE_TEST_SUITE_P(Requests, ValidationPassTest,
                         ::testing::Values(ValidationCase{"enable", RunEnable, {}, 0, 0},
                                           ValidationCase{"disable", RunDisable, {}, 0, 0},
                                           ValidationCase{"read", RunRead, {0x21}, 0, 1},
                                           ValidationCase{"erase", RunErase, {}, 0, 0},
                                           ValidationCase{"write", RunWrite, {}, +1, 0},
                                           ValidationCase{"clearnv", RunClearNv, {0x21}, 0, 0}),
                         [](const auto& info) { return std::string(info.param.request); });

// Built on TransportTest because RequestTest would set the service up. Without it, each request
// must return without raising an SMI, although the flash model is installed and could answer.
TEST_F(TransportTest, RequestsWithoutServiceRaiseNothing) {
    Install(false, false);
    std::vector<uint8_t> src(16, 0);
    flash_enable();
    flash_read(0, 16);
    flash_erase(0, 16);
    flash_write(0, 16, src.data());
    flash_clear_nv();
    flash_disable();
    EXPECT_TRUE(board().smis.empty());
}

}  // namespace
}  // namespace fmtest
