// The SMI variable service: buffers found through "ANVM" or allocated, the
// request layouts, name copying, status mapping, and the bounds that keep
// every copy inside the data buffer and the caller's buffer.
#include <gtest/gtest.h>

#include "support/transport_fixture.h"

namespace fmtest {
namespace {

using namespace flashmod;

constexpr uint8_t kGuid[16] = {0xA3, 0x31, 0x1C, 0xC6, 0x5D, 0xCB, 0xDD, 0x46,
                               0x9F, 0xE5, 0x8A, 0x82, 0xBB, 0xC7, 0x24, 0x83};

// The same 16 bytes in the simulator's type, so that entries placed directly in the store are
// found by requests that pass kGuid.
sim::FirmwareGuid Guid() {
    sim::FirmwareGuid g;
    std::memcpy(g.bytes, kGuid, 16);
    return g;
}

// Each test runs twice, with the parameter choosing whether the firmware offers its own buffers or
// the module has to allocate them. Results must not depend on that choice. Setup happens in SetUp
// and release in TearDown, so every test also checks that its buffers are given back.
class VariableTest : public TransportTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        TransportTest::SetUp();
        Install(false, anvm());
        store_ = sim::InstallVariableStore(board());
        svc_ = fw_.variables;
        // A fatal failure here keeps the test body from running, which matters because the bodies
        // use the mapped buffers without checking them.
        ASSERT_TRUE(setup_variable_service());
        // What the firmware found in its data and name buffers at entry.
        WatchVariableService(
            [this](const SMI_REG_BLOCK&) {
                // Copied at entry because a read puts its answer into this same buffer; by the
                // time the call returns, what the module had prepared may be gone.
                data_at_entry_.assign(DataBuffer(), DataBuffer() + kVarDataSize);
                // Kept as raw bytes, not as a string, so tests can look at the terminator and at
                // the byte order.
                const uint8_t* name = g_module.var.name.map.linear;
                name_at_entry_.assign(name, name + kVarNameSize);
            },
            nullptr);
    }
    void TearDown() override {
        // Release must come before the checks, and the checks before the base class takes the
        // board down.
        release_variable_service();
        EXPECT_TRUE(board().mappings().empty()) << "release leaves nothing mapped";
        EXPECT_TRUE(board().allocations().empty()) << "release leaves nothing allocated";
        ExpectNoBadReleases();
        TransportTest::TearDown();
    }
    bool anvm() const { return GetParam(); }
    // Valid between setup and release; the mapping behind it goes away with the release.
    uint8_t* DataBuffer() const { return g_module.var.data.map.linear; }
    // Needs at least one recorded request, since back() on an empty vector is undefined. Tests
    // that expect no request count SMIs instead.
    const sim::VariableRequestRecord& LastRequest() const { return svc_->requests.back(); }

    sim::VariableStore* store_ = nullptr;
    sim::VariableService* svc_ = nullptr;
    std::vector<uint8_t> data_at_entry_, name_at_entry_;
};

TEST_P(VariableTest, SetupUsesFirmwareBuffersOrAllocatesThem) {
    // The 4096-byte buffer is needed in both variants, as it serves the search for the firmware's
    // buffers. The other four are requested, in this order, when that search finds nothing.
    std::vector<uint32_t> expected = {4096};
    if (!anvm()) expected.insert(expected.end(), {128, 128, 512, 0x20000});
    EXPECT_EQ(AllocationSizes(), expected);
    if (anvm()) {
        EXPECT_EQ(g_module.var.regs.phys, fw_.buffers.var_regs);
        EXPECT_EQ(g_module.var.request.phys, fw_.buffers.var_request);
        EXPECT_EQ(g_module.var.name.phys, fw_.buffers.var_name);
        EXPECT_EQ(g_module.var.data.phys, fw_.buffers.var_data);
    }
    // Ready: a second setup returns at once.
    const uint64_t maps = board().maps_made;
    EXPECT_TRUE(setup_variable_service());
    // An unchanged mapping count shows that the second call neither searched again nor mapped the
    // buffers twice.
    EXPECT_EQ(board().maps_made, maps);
}

TEST_P(VariableTest, FourByteReadSendsSize4AndClearsOnly4Bytes) {
    store_->Set(u"AmiWrapperSetup", Guid(), {1, 2, 3, 0x07}, 7);
    // Filled with a nonzero pattern so that the bytes the module clears stand out from those it
    // leaves alone.
    std::memset(DataBuffer(), 0xAA, kVarDataSize);
    uint8_t out[4] = {};
    uint64_t size = 4;
    uint32_t attributes = 0;
    EXPECT_EQ(get_variable(u"AmiWrapperSetup", kGuid, &attributes, &size, out), VAR_SUCCESS);
    ASSERT_EQ(svc_->requests.size(), 1u);
    const auto& r = LastRequest();
    EXPECT_EQ(r.function, 1);
    EXPECT_EQ(r.size, 4u);
    EXPECT_EQ(r.name, u"AmiWrapperSetup");
    EXPECT_EQ(std::memcmp(r.guid, kGuid, 16), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(data_at_entry_[i], 0) << i;
    EXPECT_EQ(data_at_entry_[4], 0xAA);
    // The far end of the buffer is checked as well as byte 4, so clearing the whole buffer for a
    // small read would fail here.
    EXPECT_EQ(data_at_entry_[kVarDataSize - 1], 0xAA);
    EXPECT_EQ(out[3], 0x07);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(attributes, 7u);
    // The register image and the SMI.
    const auto& smi = board().smis.back();
    EXPECT_EQ(smi.port, 0xB2);
    EXPECT_EQ(smi.value, 0xEF);
    // The SMI passes just the low 32 bits of the register image's physical address, in word 4; the
    // function and the request address travel inside that image. The other words checked below
    // must be 0.
    EXPECT_EQ(smi.regs.word[4], uint32_t(g_module.var.regs.phys));
    for (int w : {0, 1, 2, 3, 5, 6}) EXPECT_EQ(smi.regs.word[w], 0u);
}

TEST_P(VariableTest, RegisterImageIsClearedForItsFirst48BytesBeforeEachRequest) {
    uint8_t* regs = g_module.var.regs.map.linear;
    std::vector<uint8_t> seen;
    WatchVariableService([&](const SMI_REG_BLOCK&) { seen.assign(regs, regs + kVarRegsSize); }, nullptr);
    for (uint8_t function : {VAR_FUNCTION_GET, VAR_FUNCTION_SET}) {
        SCOPED_TRACE(int(function));
        // Refilled for each function, because the previous request has already zeroed the first 48
        // bytes and would hide a missing clear.
        std::memset(regs, 0xAA, kVarRegsSize);
        uint8_t data[4] = {1, 2, 3, 4};
        uint64_t size = sizeof data;
        if (function == VAR_FUNCTION_GET)
            get_variable(u"AmiWrapperSetup", kGuid, nullptr, &size, data);
        else
            set_variable(u"AmiWrapperSetup", kGuid, 7, size, data);
        // Fatal, because the lines below index into seen and would read out of bounds if the
        // watcher had not run.
        ASSERT_EQ(seen.size(), kVarRegsSize);
        // The function number sits above the SMI value: a get, function 1, gives 0x1EF and a set,
        // function 3, gives 0x3EF.
        EXPECT_EQ(Get32(&seen[0]), uint32_t(function) << 8 | 0xEF);
        EXPECT_EQ(Get32(&seen[4]), uint32_t(g_module.var.request.phys));
        for (uint32_t i = 8; i < 48; ++i) EXPECT_EQ(seen[i], 0) << i;
        // Bytes from 48 on must keep the pattern, so clearing the complete image is an error too.
        for (uint32_t i = 48; i < kVarRegsSize; ++i) EXPECT_EQ(seen[i], 0xAA) << i;
    }
}

TEST_P(VariableTest, BufferTooSmallLeavesNeededSize) {
    store_->Set(u"Big", Guid(), std::vector<uint8_t>(40, 0x31));
    uint8_t out[8];
    std::memset(out, 0x5C, sizeof out);
    uint64_t size = 8;
    EXPECT_EQ(get_variable(u"Big", kGuid, nullptr, &size, out), VAR_BUFFER_TOO_SMALL);
    // On this error size carries the length the variable needs, 40, so a caller can allocate that
    // much and ask again.
    EXPECT_EQ(size, 40u);
    for (uint8_t b : out) EXPECT_EQ(b, 0x5C) << "nothing copied on an error";
}

TEST_P(VariableTest, StatusMapping) {
    struct Case {
        uint8_t error;
        uint64_t status;
    };
    // Five error bytes have a status of their own and the rest fall to 0x15. The mapping is not a
    // matter of dropping the top bit: 0x86 becomes 3, not 6. Bit 63 marks each result as an error.
    const Case cases[] = {{0x82, 0x8000000000000002ull}, {0x85, 0x8000000000000005ull}, {0x86, 0x8000000000000003ull},
                          {0x87, 0x8000000000000007ull}, {0x8E, 0x800000000000000Eull}, {0x01, 0x8000000000000015ull},
                          {0x8F, 0x8000000000000015ull}, {0xFF, 0x8000000000000015ull}};
    // The variable exists, so an error seen in the loop comes from the forced byte and not from a
    // failed lookup.
    store_->Set(u"V", Guid(), {1});
    uint8_t byte = 1;
    for (const Case& c : cases) {
        svc_->faults.force_error = c.error;
        uint64_t size = 1;
        EXPECT_EQ(get_variable(u"V", kGuid, nullptr, &size, &byte), c.status) << int(c.error);
        EXPECT_EQ(set_variable(u"V", kGuid, 7, 1, &byte), c.status) << int(c.error);
    }
    // Without this reset the lookup below would report the forced error and not the store's own
    // answer.
    svc_->faults.force_error = 0;
    uint64_t size = 1;
    EXPECT_EQ(get_variable(u"Missing", kGuid, nullptr, &size, &byte), VAR_NOT_FOUND);
}

TEST_P(VariableTest, UnhandledRequestAnswersAllOnes) {
    svc_->faults.unhandled = true;
    uint8_t byte = 0;
    uint64_t size = 1;
    EXPECT_EQ(get_variable(u"V", kGuid, nullptr, &size, &byte), VAR_NOT_HANDLED);
    EXPECT_EQ(set_variable(u"V", kGuid, 7, 1, &byte), VAR_NOT_HANDLED);
    EXPECT_EQ(size, 1u);
    // One SMI per call: an unhandled request is not repeated. The same status without any SMI
    // means that the service was not set up.
    EXPECT_EQ(SmiCount(0xEF), 2u);
}

TEST_P(VariableTest, NullArgumentsAreInvalidParameters) {
    uint8_t byte = 0;
    uint64_t size = 1;
    EXPECT_EQ(get_variable(nullptr, kGuid, nullptr, &size, &byte), VAR_INVALID_PARAMETER);
    EXPECT_EQ(get_variable(u"V", nullptr, nullptr, &size, &byte), VAR_INVALID_PARAMETER);
    EXPECT_EQ(get_variable(u"V", kGuid, nullptr, nullptr, &byte), VAR_INVALID_PARAMETER);
    EXPECT_EQ(set_variable(nullptr, kGuid, 7, 1, &byte), VAR_INVALID_PARAMETER);
    EXPECT_EQ(set_variable(u"V", nullptr, 7, 1, &byte), VAR_INVALID_PARAMETER);
    EXPECT_EQ(set_variable(u"V", kGuid, 7, 1, nullptr), VAR_INVALID_PARAMETER);
    // The arguments are checked before anything is sent. A null attributes pointer, or a null data
    // pointer on a get, is missing from this list because other tests here show both being
    // accepted.
    EXPECT_EQ(SmiCount(0xEF), 0u);
}

TEST_P(VariableTest, OversizedSetCopies0x1A000ButSendsFullSize) {
    std::vector<uint8_t> data(0x1B000);
    // Mixing in the higher bits makes blocks 0x200 bytes apart differ: offset 0 holds 0 and offset
    // 0x200 holds 1. A copy that repeats or shifts a block would therefore not match.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i ^ (i >> 9));
    std::memset(DataBuffer(), 0xEE, kVarDataSize);
    EXPECT_EQ(set_variable(u"Huge", kGuid, 3, data.size(), data.data()), VAR_SUCCESS);
    const auto& r = LastRequest();
    EXPECT_EQ(r.function, 3);
    // The request states the caller's full length although 0x1000 bytes fewer were placed in the
    // buffer.
    EXPECT_EQ(r.size, 0x1B000u);
    EXPECT_EQ(r.attributes, 3u);
    EXPECT_EQ(std::memcmp(data_at_entry_.data(), data.data(), 0x1A000), 0);
    for (size_t i = 0x1A000; i < kVarDataSize; ++i)
        ASSERT_EQ(data_at_entry_[i], 0xEE) << "nothing copied past 0x1A000 bytes, offset " << i;
}

TEST_P(VariableTest, NameOf300UnitsIsCutTo255) {
    std::u16string name(300, u'N');
    // Varying letters show where the cut falls; with one repeated letter a shifted copy would look
    // the same.
    for (size_t i = 0; i < name.size(); ++i) name[i] = char16_t(u'A' + i % 26);
    uint8_t byte = 1;
    set_variable(name.c_str(), kGuid, 7, 1, &byte);
    EXPECT_EQ(LastRequest().name, name.substr(0, 255));
    // 255 units take 510 bytes, so the two terminator bytes land at 510 and 511, the last ones of
    // the 512-byte name buffer. Offset 508 is the low byte of the last unit kept, name[254].
    EXPECT_EQ(name_at_entry_[510], 0);
    EXPECT_EQ(name_at_entry_[511], 0);
    EXPECT_EQ(name_at_entry_[508], uint8_t(name[254]));
}

TEST_P(VariableTest, NamesUpTo255UnitsGoWhole) {
    // 255 is the longest name that fits with its terminator, and 254 is the step below it.
    for (size_t len : {1u, 13u, 254u, 255u}) {
        std::u16string name(len, u'x');
        // Stored low byte first as 3A 26. A copy that narrowed units to one byte would lose the
        // 26, which plain letters could not reveal.
        name[0] = char16_t(0x263A);  // a unit whose high byte is not 0
        uint8_t byte = 1;
        set_variable(name.c_str(), kGuid, 7, 1, &byte);
        EXPECT_EQ(LastRequest().name, name) << len;
        EXPECT_EQ(name_at_entry_[0], 0x3A) << len;
        EXPECT_EQ(name_at_entry_[1], 0x26) << len;
        // The terminator follows the last unit directly: for 13 units it is at bytes 26 and 27.
        EXPECT_EQ(name_at_entry_[2 * len], 0) << len;
        EXPECT_EQ(name_at_entry_[2 * len + 1], 0) << len;
    }
}

TEST_P(VariableTest, SetThenGetRoundTripThroughTheStore) {
    const uint8_t one = 1;
    EXPECT_EQ(set_variable(u"FTMActiveFlag", kGuid, 7, 1, &one), VAR_SUCCESS);
    std::vector<uint8_t> stored;
    uint32_t stored_attributes = 0;
    // The store is read directly before get_variable is tried, so a set and a get that share the
    // same mistake cannot cancel each other out.
    ASSERT_TRUE(store_->Get(u"FTMActiveFlag", Guid(), &stored, &stored_attributes));
    EXPECT_EQ(stored, std::vector<uint8_t>{1});
    EXPECT_EQ(stored_attributes, 7u);
    uint8_t back = 0;
    uint64_t size = 1;
    uint32_t attributes = 0;
    EXPECT_EQ(get_variable(u"FTMActiveFlag", kGuid, &attributes, &size, &back), VAR_SUCCESS);
    EXPECT_EQ(back, 1);
    EXPECT_EQ(attributes, 7u);
}

// Bounds: whatever the caller asks for or the firmware answers, nothing is
// copied past the caller's buffer or the 0x20000-byte data buffer.
TEST_P(VariableTest, GetNeverCopiesPastCallerBuffer) {
    // The variable fits the caller's 8 bytes exactly, so the request succeeds; the size in the
    // answer is then overwritten with 0x30000 after the firmware has handled it.
    store_->Set(u"V", Guid(), std::vector<uint8_t>(8, 0x61));
    // The firmware claims more than the caller's buffer holds.
    WatchVariableService(nullptr,
                         [this](const SMI_REG_BLOCK&) { Put32(g_module.var.request.map.linear + 24, 0x30000); });
    // Gives the whole buffer the value of the variable, so an overlong copy would turn the 0xC3
    // guard bytes behind the caller's 8 bytes into 0x61.
    std::memset(DataBuffer(), 0x61, kVarDataSize);  // whatever lies beyond would show
    std::vector<uint8_t> out(8 + 16, 0xC3);
    uint64_t size = 8;
    EXPECT_EQ(get_variable(u"V", kGuid, nullptr, &size, out.data()), VAR_SUCCESS);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 0x61) << i;
    for (size_t i = 8; i < out.size(); ++i) EXPECT_EQ(out[i], 0xC3) << i;
    // The reported size is handed on unbounded while the copy is bounded, so after a success size
    // may exceed the number of bytes placed in the buffer.
    EXPECT_EQ(size, 0x30000u) << "the size the firmware reported";
}

TEST_P(VariableTest, GetOfMoreThanDataBufferIsBoundedToIt) {
    store_->Set(u"V", Guid(), std::vector<uint8_t>(64, 0x62));
    WatchVariableService(nullptr,
                         [this](const SMI_REG_BLOCK&) { Put32(g_module.var.request.map.linear + 24, 0x40000); });
    // Larger than the data buffer, so the caller's size is no limit here and the data buffer's own
    // size has to be the one that stops the copy.
    std::vector<uint8_t> out(0x40000, 0xC3);
    uint64_t size = out.size();
    EXPECT_EQ(get_variable(u"V", kGuid, nullptr, &size, out.data()), VAR_SUCCESS);
    EXPECT_EQ(LastRequest().size, 0x20000u) << "size sent bounded by the data buffer";
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], 0x62);
    // A read clears as many bytes as it asks for, here the entire buffer, so what follows the 64
    // bytes of the variable is zero.
    EXPECT_EQ(out[64], 0) << "the rest of the data buffer, cleared";
    EXPECT_EQ(out[0x1FFFF], 0);
    EXPECT_EQ(out[0x20000], 0xC3) << "nothing past the data buffer's size";
}

TEST_P(VariableTest, GetWithoutDataBufferAsksForWholeBuffer) {
    store_->Set(u"V", Guid(), std::vector<uint8_t>(12, 1));
    // Shorter than the 12-byte variable on purpose. The value is ignored when there is no data
    // pointer, so the call succeeds and reports the length instead of failing as too small.
    uint64_t size = 5;
    EXPECT_EQ(get_variable(u"V", kGuid, nullptr, &size, nullptr), VAR_SUCCESS);
    EXPECT_EQ(LastRequest().size, 0x20000u);
    EXPECT_EQ(size, 12u);
}

// The generator turns the parameter into a readable test name, ending in Allocated for false and
// Anvm for true.
INSTANTIATE_TEST_SUITE_P(Buffers, VariableTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Anvm" : "Allocated"; });

// Built on TransportTest because VariableTest requires setup to succeed before its body runs, and
// here setup has to fail.
TEST_F(TransportTest, VariableServiceNotReadyRaisesNothing) {
    Install(false, false);
    // Fails just the name buffer. By the allocation order checked above, three buffers have been
    // obtained by then, so the empty lists below prove that a failed setup undoes its earlier
    // steps.
    board().alloc_fault = [](uint32_t length) { return length == 512; };
    EXPECT_FALSE(setup_variable_service());
    EXPECT_TRUE(board().allocations().empty());
    EXPECT_TRUE(board().mappings().empty());
    uint8_t byte = 0;
    uint64_t size = 1;
    EXPECT_EQ(get_variable(u"V", kGuid, nullptr, &size, &byte), VAR_NOT_HANDLED);
    EXPECT_EQ(set_variable(u"V", kGuid, 7, 1, &byte), VAR_NOT_HANDLED);
    EXPECT_EQ(SmiCount(0xEF), 0u);
    // Release after a failed setup succeeds and must not free anything a second time.
    EXPECT_TRUE(release_variable_service());
    ExpectNoBadReleases();
}

TEST_F(TransportTest, VariableDiscoveryIsRepeatedOnEverySetup) {
    Install(false, true);
    // A baseline, so that allocations made by Install are left out of the count at the end.
    const uint64_t allocs = board().allocs_made;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(setup_variable_service());
        // The address has to be found again each round, because the release in the previous round
        // dropped the mappings.
        EXPECT_EQ(g_module.var.regs.phys, fw_.buffers.var_regs);
        release_variable_service();
        EXPECT_TRUE(board().mappings().empty());
        EXPECT_TRUE(board().allocations().empty());
    }
    // Three rounds make three allocations. More would mean that the module allocated buffers
    // although the firmware offers them, fewer that a round skipped the search.
    EXPECT_EQ(board().allocs_made - allocs, 3u) << "one FADT buffer per setup";
}

}  // namespace
}  // namespace fmtest
