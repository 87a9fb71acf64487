// The status-returning read beside SmbusReadByte, and the semaphore another
// agent holds, in every way a transaction can fail.
#include <gtest/gtest.h>

#include "platform/smbus.h"
#include "support/case_table.h"
#include "support/smbus_fixture.h"

namespace {

using sim::Op;

struct StatusReadCase {
    const char* what;
    sim::SmbusFault fault;
    bool absent, no_base;
    uint32_t result;
};
const StatusReadCase kStatusReadCases[] = {
    {"device answers", sim::SmbusFault::None, false, false, 0},
    {"absent device", sim::SmbusFault::None, true, false, SMBUS_DEVICE_ERROR},
    {"bus error", sim::SmbusFault::BusError, false, false, SMBUS_DEVICE_ERROR},
    {"no completion", sim::SmbusFault::NoCompletion, false, false, SMBUS_DEVICE_ERROR},
    {"semaphore held by another agent", sim::SmbusFault::SemaphoreHeld, false, false, SMBUS_DEVICE_ERROR},
    {"no controller base", sim::SmbusFault::None, false, true, SMBUS_DEVICE_ERROR},
};
class StatusRead : public SmbusTest, public ::testing::WithParamInterface<StatusReadCase> {};

TEST_P(StatusRead, ReportsEveryFailureAndLeavesTheByte) {
    const StatusReadCase& c = GetParam();
    ResetSmbusCache();
    bus().SetReg(0x20, 0x0B, 0x5A);
    bus().fault = c.fault;
    if (c.absent) bus().Disconnect(0x20);
    if (c.no_base) board().map_fault = [](uint64_t phys, uint32_t) { return phys == 0xC0000000u; };
    uint8_t value = 0xC3;
    EXPECT_EQ(SmbusRead(0x20, 0x0B, &value), c.result);
    EXPECT_EQ(value, c.result == 0 ? 0x5A : 0xC3);
    // The byte read keeps its convention: 0 on failure.
    EXPECT_EQ(SmbusReadByte(0x20, 0x0B), c.result == 0 ? 0x5A : 0);
}
INSTANTIATE_TEST_SUITE_P(Cases, StatusRead, ::testing::ValuesIn(kStatusReadCases), CaseName());

// The semaphore stays with its owner: neither the read nor the write of a
// transaction given up touches a port but the status reads, and the owner's
// in-use bit is never written back.
struct SemaphoreCase {
    const char* what;
    bool read;
};
const SemaphoreCase kSemaphoreCases[] = {{"read", true}, {"write", false}};
class HeldSemaphore : public SmbusTest, public ::testing::WithParamInterface<SemaphoreCase> {};

TEST_P(HeldSemaphore, IsNeverReleased) {
    const bool read = GetParam().read;
    bus().fault = sim::SmbusFault::SemaphoreHeld;
    board().log.clear();
    uint8_t value = 0x11;
    uint32_t result = read ? SmbusRead(0x48, 0x29, &value) : SmbusWriteByte(0x48, 0x29, value);
    EXPECT_EQ(result, SMBUS_DEVICE_ERROR);
    EXPECT_EQ(value, 0x11);
    for (const sim::Access& a : BusAccesses()) {
        EXPECT_EQ(a.op, Op::PortIn);
        EXPECT_EQ(a.addr, base() + 0u);  // host status only
    }
    EXPECT_TRUE(bus().transactions.empty());
    // The semaphore free again: the next transaction takes it and runs.
    bus().fault = sim::SmbusFault::None;
    EXPECT_EQ(SmbusRead(0x48, 0x29, &value), 0u);
    EXPECT_EQ(value, 0x10);
}
INSTANTIATE_TEST_SUITE_P(Cases, HeldSemaphore, ::testing::ValuesIn(kSemaphoreCases), CaseName());

}  // namespace
