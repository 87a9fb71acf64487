// The simulated SMI variable service over the board's variable store.
#include "firmware/variable_service.h"

#include <cstring>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "support/smi_client.h"

namespace {

using simtest::Get32;
using simtest::PhysBlock;
using simtest::Put32;

// Used both for direct store calls and in each request, so the two sides name the same variable.
const sim::FirmwareGuid kGuid = sim::Guid("C61C31A3-CB5D-46DD-9FE5-8A82BBC72483");

// Drives the service as a caller would, through four blocks of simulated physical memory. The
// register block holds the address of the request, and the request holds the addresses of the name
// and data buffers. Answers come back in the same blocks, while store_ and service_ let a test
// prepare or inspect the other side directly.
class VariableServiceTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        // The store comes first because the service is installed over it.
        store_ = sim::InstallVariableStore(board());
        service_ = sim::InstallVariableService(board(), store_);
        regs_ = simtest::Alloc(board(), 128);
        request_ = simtest::Alloc(board(), 128);
        // Room for 256 UTF-16 units, the limit SetName keeps to.
        name_ = simtest::Alloc(board(), 512);
        // ErrorAnswers asks for 0x20001 bytes, one more than this block holds.
        data_ = simtest::Alloc(board(), 0x20000);
    }

    // Clears the whole buffer first, so a name of up to 255 units is followed by a zero unit; one
    // of 256 would fill it and have no terminator. Units are stored low byte first: u'F' (0x0046)
    // becomes 46 00.
    void SetName(const std::u16string& name) {
        std::memset(name_.bytes, 0, 512);
        for (size_t i = 0; i < name.size() && i < 256; ++i) {
            name_.bytes[2 * i] = uint8_t(name[i]);
            name_.bytes[2 * i + 1] = uint8_t(name[i] >> 8);
        }
    }
    // Raises one request; returns the error code (bits 8-15 of word 0), or
    // -1 when the request was not handled.
    int Raise(uint8_t function, uint32_t attributes, uint32_t size, uint8_t low = 0xEF) {
        // Clears the answer of an earlier request, so that an old failure flag in word 6 is not
        // taken for a new one.
        std::memset(regs_.bytes, 0, 48);
        Put32(regs_.bytes + 4, uint32_t(request_.phys));
        // Byte 1 carries the function on the way in and the error code on the way out. Function 1
        // with the default low byte gives 0x01EF.
        Put32(regs_.bytes + 0, uint32_t(function) << 8 | low);
        // The request is the GUID at 0, then 32-bit words: name address at 16, attributes at 20,
        // size at 24, data address at 28. Addresses are cut to 32 bits, so the blocks must lie
        // below 4 GiB.
        std::memcpy(request_.bytes, kGuid.bytes, 16);
        Put32(request_.bytes + 16, uint32_t(name_.phys));
        Put32(request_.bytes + 20, attributes);
        Put32(request_.bytes + 24, size);
        Put32(request_.bytes + 28, uint32_t(data_.phys));
        simtest::RaiseSmi(board(), 0xEF, 0, uint32_t(regs_.phys));
        // A handled request has its low byte changed; 0xEF still there means nobody answered.
        if (regs_.bytes[0] == 0xEF) return -1;
        bool failed = Get32(regs_.bytes + 24) & 1;
        int code = regs_.bytes[1];
        EXPECT_EQ(failed, code != 0);
        return code;
    }
    // Reads the field Raise filled in, so after a request it holds the service's answer, or the
    // caller's size where the service left it alone.
    uint32_t SizeField() { return Get32(request_.bytes + 24); }
    uint32_t AttributesField() { return Get32(request_.bytes + 20); }

    sim::VariableStore* store_ = nullptr;
    sim::VariableService* service_ = nullptr;
    PhysBlock regs_, request_, name_, data_;
};

TEST_F(VariableServiceTest, GetCopiesTheDataSizeAndAttributes) {
    store_->Set(u"AmiWrapperSetup", kGuid, {1, 2, 3, 7, 9, 9}, 0x3);
    SetName(u"AmiWrapperSetup");
    // A known filler, so that a byte written past the six of the variable would show.
    std::memset(data_.bytes, 0xAA, 16);
    ASSERT_EQ(Raise(1, 0, 16), 0);
    EXPECT_EQ(SizeField(), 6u);
    EXPECT_EQ(AttributesField(), 3u);
    EXPECT_EQ(data_.bytes[3], 7);
    EXPECT_EQ(data_.bytes[6], 0xAA);  // nothing past the variable
    ASSERT_EQ(service_->requests.size(), 1u);
    EXPECT_EQ(service_->requests[0].name, u"AmiWrapperSetup");
    // The record keeps the 16 the caller offered, not the 6 answered in the size field.
    EXPECT_EQ(service_->requests[0].size, 16u);
}

TEST_F(VariableServiceTest, SetStoresAndSizeZeroDeletes) {
    SetName(u"FTMActiveFlag");
    data_.bytes[0] = 1;
    ASSERT_EQ(Raise(3, 7, 1), 0);
    std::vector<uint8_t> got;
    uint32_t attributes = 0;
    ASSERT_TRUE(store_->Get(u"FTMActiveFlag", kGuid, &got, &attributes));
    EXPECT_EQ(got, std::vector<uint8_t>{1});
    EXPECT_EQ(attributes, 7u);
    ASSERT_EQ(Raise(3, 7, 0), 0);
    EXPECT_EQ(store_->Find(u"FTMActiveFlag", kGuid), nullptr);
    EXPECT_EQ(Raise(3, 7, 0), sim::varsvc::kErrNotFound);
}

// One failing request and its expected answer. Only the too small buffer changes the size field,
// from 4 to the 40 bytes needed; the other rows expect their own size back.
struct ErrorCase {
    const char* name;
    uint8_t function;
    uint32_t size;
    const char16_t* var_name;
    bool terminated;  // name buffer holds a terminator
    uint8_t expected;
    uint32_t size_after;  // expected size field afterwards
};

TEST_F(VariableServiceTest, ErrorAnswers) {
    store_->Set(u"Big", kGuid, std::vector<uint8_t>(40, 0x11));
    const ErrorCase cases[] = {
        {"buffer too small answers the size needed", 1, 4, u"Big", true, sim::varsvc::kErrBufferTooSmall, 40},
        {"missing variable", 1, 4, u"Nope", true, sim::varsvc::kErrNotFound, 4},
        {"empty name", 1, 4, u"", true, sim::varsvc::kErrInvalidParameter, 4},
        {"name without terminator", 1, 4, u"Big", false, sim::varsvc::kErrInvalidParameter, 4},
        {"set larger than the data buffer", 3, 0x20001, u"Big", true, sim::varsvc::kErrInvalidParameter, 0x20001},
        {"unknown function", 2, 4, u"Big", true, sim::varsvc::kErrUnsupported, 4},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetName(c.var_name);
        // Overwrites the name just set: 256 units of 0x7878 with no zero among them.
        if (!c.terminated) std::memset(name_.bytes, 'x', 512);
        EXPECT_EQ(Raise(c.function, 7, c.size), c.expected);
        EXPECT_EQ(SizeField(), c.size_after);
    }
    // Nothing failed changed the store.
    ASSERT_EQ(store_->variables().size(), 1u);
    EXPECT_EQ(store_->variables()[0].data.size(), 40u);
}

TEST_F(VariableServiceTest, NotHandledCases) {
    SetName(u"Big");
    service_->faults.unhandled = true;
    EXPECT_EQ(Raise(1, 0, 4), -1);
    // Switched off again so that the silence below comes from the low byte and not from the fault.
    service_->faults.unhandled = false;
    EXPECT_EQ(service_->handled, 0u);
    // A register image without 0xEF in its low byte is no request for the service.
    std::memset(regs_.bytes, 0, 48);
    // Built by hand because Raise tells an unhandled request by a low byte of 0xEF. The request
    // block still holds the fields of the call above, so only this word differs in kind.
    Put32(regs_.bytes + 0, 0x0142);
    Put32(regs_.bytes + 4, uint32_t(request_.phys));
    simtest::RaiseSmi(board(), 0xEF, 0, uint32_t(regs_.phys));
    EXPECT_EQ(Get32(regs_.bytes), 0x0142u);
    EXPECT_EQ(service_->handled, 0u);
    EXPECT_TRUE(service_->requests.empty());
}

TEST_F(VariableServiceTest, InjectedErrorCode) {
    store_->Set(u"Big", kGuid, {1});
    SetName(u"Big");
    service_->faults.force_error = sim::varsvc::kErrDeviceError;
    // Four bytes are enough for the one-byte variable and the set below is well formed, so both
    // errors come from the injected code, which stays in force from one request to the next.
    EXPECT_EQ(Raise(1, 0, 4), sim::varsvc::kErrDeviceError);
    EXPECT_EQ(Raise(3, 7, 1), sim::varsvc::kErrDeviceError);
    EXPECT_EQ(store_->Find(u"Big", kGuid)->data.size(), 1u);
}

}  // namespace
