// The SMBus host transaction against the simulated controller and devices.
#include <gtest/gtest.h>

#include <vector>

#include "platform/smbus.h"
#include "support/case_table.h"
#include "support/smbus_fixture.h"

namespace {

using sim::Op;

struct Expected {
    Op op;
    uint16_t offset;  // from the base; 0xED is the delay port itself
    uint32_t value;
};

struct SequenceCase {
    const char* what;
    bool read;
    uint8_t address, reg, data;
    uint32_t result;
    std::vector<Expected> sequence;
};

constexpr uint16_t kDelay = 0xFFFF;  // marks the delay port in a row

const SequenceCase kReadAndWriteOnAPresentDeviceInRegisterOrderCases[] = {
    {"read 0x20:0x19",
     true,
     0x20,
     0x19,
     0x80,
     0,
     {{Op::PortIn, 0x00, 0x00},  // semaphore free: this read takes it
      {Op::PortIn, 0x00, 0x40},
      {Op::PortOut, 0x00, 0xBF},
      {Op::PortOut, 0x03, 0x19},
      {Op::PortOut, 0x04, 0x41},
      {Op::PortOut, 0x02, 0x08},
      {Op::PortOut, 0x02, 0x48},
      {Op::PortIn, kDelay, 0xFF},
      {Op::PortIn, 0x00, 0x42},
      {Op::PortIn, 0x05, 0x80},
      {Op::PortIn, 0x00, 0x42},
      {Op::PortOut, 0x00, 0xBF},
      {Op::PortIn, 0x0D, 0x00},
      {Op::PortOut, 0x0D, 0x00},
      {Op::PortOut, 0x00, 0x40}}},
    {"write 0x10:0x03 = 0x85",
     false,
     0x10,
     0x03,
     0x85,
     0,
     {{Op::PortIn, 0x00, 0x00},
      {Op::PortIn, 0x00, 0x40},
      {Op::PortOut, 0x00, 0xBF},
      {Op::PortOut, 0x03, 0x03},
      {Op::PortOut, 0x04, 0x20},
      {Op::PortOut, 0x05, 0x85},
      {Op::PortOut, 0x02, 0x08},
      {Op::PortOut, 0x02, 0x48},
      {Op::PortIn, kDelay, 0xFF},
      {Op::PortIn, 0x00, 0x42},
      {Op::PortIn, 0x00, 0x42},
      {Op::PortOut, 0x00, 0xBF},
      {Op::PortIn, 0x0D, 0x00},
      {Op::PortOut, 0x0D, 0x00},
      {Op::PortOut, 0x00, 0x40}}},
};
class ReadAndWriteOnAPresentDeviceInRegisterOrder : public SmbusTest,
                                                    public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(ReadAndWriteOnAPresentDeviceInRegisterOrder, Case) {
    const SequenceCase& c = GetParam();
    bus().set_aux(0x03);  // bit 0 is cleared, bit 1 kept
    board().log.clear();
    if (c.read) {
        EXPECT_EQ(SmbusReadByte(c.address, c.reg), c.data);
    } else {
        EXPECT_EQ(SmbusWriteByte(c.address, c.reg, c.data), c.result);
        EXPECT_EQ(bus().Reg(c.address, c.reg), c.data);
    }
    std::vector<sim::Access> seen = BusAccesses();
    ASSERT_EQ(seen.size(), c.sequence.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        const Expected& e = c.sequence[i];
        EXPECT_EQ(seen[i].op, e.op);
        EXPECT_EQ(seen[i].addr, e.offset == kDelay ? 0xEDu : base() + e.offset);
        if (e.offset == 0x0D) continue;  // checked below
        EXPECT_EQ(seen[i].value, e.value);
    }
    EXPECT_EQ(seen[seen.size() - 3].value, 0x03u);  // aux read
    EXPECT_EQ(seen[seen.size() - 2].value, 0x02u);  // bit 0 cleared
    // The semaphore is given back and no status bit is left.
    EXPECT_EQ(bus().status(), 0);
    ASSERT_EQ(bus().transactions.size(), 1u);
    EXPECT_TRUE(bus().transactions[0].acked);
}
INSTANTIATE_TEST_SUITE_P(Cases, ReadAndWriteOnAPresentDeviceInRegisterOrder,
                         ::testing::ValuesIn(kReadAndWriteOnAPresentDeviceInRegisterOrderCases), CaseName());

TEST_F(SmbusTest, AbsentDeviceReadsZeroAndWriteFails) {
    for (uint8_t address : {uint8_t(0x4A), uint8_t(0x4B), uint8_t(0x50)}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(SmbusReadByte(address, 0x29), 0);
        EXPECT_EQ(SmbusWriteByte(address, 0x29, 0x55), SMBUS_DEVICE_ERROR);
    }
    for (const sim::SmbusTransaction& t : bus().transactions) EXPECT_FALSE(t.acked);
    EXPECT_EQ(bus().status(), 0);
}

struct FaultCase {
    const char* what;
    sim::SmbusFault fault;
    uint32_t write_result;
    uint8_t read_result;
    size_t delay_reads;  // per transaction
    bool reaches_device;
};

// The held semaphore has its own case below.
const FaultCase kSmbusFaultsCases[] = {
    {"no completion within the poll limit", sim::SmbusFault::NoCompletion, SMBUS_DEVICE_ERROR, 0, 0x6000, false},
    {"bus error", sim::SmbusFault::BusError, SMBUS_DEVICE_ERROR, 0, 1, false},
};
class SmbusFaults : public SmbusTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SmbusFaults, Case) {
    const FaultCase& c = GetParam();
    bus().fault = c.fault;
    board().log.clear();
    EXPECT_EQ(SmbusWriteByte(0x20, 0x0B, 0x5A), c.write_result);
    EXPECT_EQ(bus().Reg(0x20, 0x0B), c.reaches_device ? 0x5A : 0x44);
    EXPECT_EQ(board().Entries(Op::PortIn, 0xED).size(), c.delay_reads);
    EXPECT_EQ(SmbusReadByte(0x20, 0x0B), c.read_result);
    // The semaphore waits are 1 ms busy waits, never sleeps.
    EXPECT_EQ(board().sleeps, 0u);
    // The end and release steps still ran: the last access of the
    // transaction gives the semaphore back.
    std::vector<sim::Access> seen = BusAccesses();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().op, Op::PortOut);
    EXPECT_EQ(seen.back().addr, base() + 0u);
    EXPECT_EQ(seen.back().value, 0x40u);
}
INSTANTIATE_TEST_SUITE_P(Cases, SmbusFaults, ::testing::ValuesIn(kSmbusFaultsCases), CaseName());

// Another agent holds the semaphore: after 1000 waits of 1 ms the
// transaction is given up, never started and the semaphore never released.
TEST_F(SmbusTest, HeldSemaphoreCountsItsWaitsAndGivesUp) {
    bus().fault = sim::SmbusFault::SemaphoreHeld;
    bus().status_reads = 0;
    board().log.clear();
    uint32_t start_ms = board().now_ms;
    ASSERT_EQ(SmbusWriteByte(0x20, 0x0B, 0x11), SMBUS_DEVICE_ERROR);
    // 1001 semaphore reads (the first and one after each of the 1000 waits)
    // and nothing else.
    EXPECT_EQ(bus().status_reads, 1001u);
    EXPECT_GE(board().now_ms - start_ms, 1000u);
    EXPECT_EQ(board().sleeps, 0u);
    EXPECT_EQ(board().Entries(Op::PortOut).size(), 0u);
    EXPECT_TRUE(bus().transactions.empty());
    EXPECT_EQ(bus().Reg(0x20, 0x0B), 0x44);
}

TEST_F(SmbusTest, NoCompletionRunsTheEndPollToItsLimit) {
    bus().fault = sim::SmbusFault::NoCompletion;
    bus().status_reads = 0;
    EXPECT_EQ(SmbusReadByte(0x20, 0x0B), 0);
    // semaphore, pre-clear, 0x6000 completion reads, 16383 end reads.
    EXPECT_EQ(bus().status_reads, 1u + 1 + 0x6000 + 0x3FFF);
}

TEST_F(SmbusTest, NoControllerBaseTouchesNoPort) {
    struct Case {
        const char* what;
        bool unprogrammed;  // the base register reads 0
        bool map_fails;     // the ECAM window cannot be mapped
    };
    const Case cases[] = {{"base register 0", true, false}, {"ECAM window not mapped", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SmbusConfig config;
        if (c.unprogrammed) config.io_base = 0;
        ReinstallSmbus(config);
        if (c.map_fails) board().map_fault = [](uint64_t phys, uint32_t) { return phys == 0xC0000000u; };
        board().log.clear();
        EXPECT_EQ(SmbusReadByte(0x20, 0x0B), 0);
        EXPECT_EQ(SmbusWriteByte(0x20, 0x0B, 0x22), SMBUS_DEVICE_ERROR);
        EXPECT_EQ(PortAccesses(), 0u);
        // While the base is unknown each call looks for it again.
        EXPECT_EQ(MapsAt(0xC0000000u), 2u);
        EXPECT_TRUE(bus().transactions.empty());
    }
}

TEST_F(SmbusTest, TheBaseIsFoundOnceAndKept) {
    EXPECT_EQ(FindSmbusBase(), 0xEFA0);
    board().log.clear();
    SmbusReadByte(0x20, 0x19);
    SmbusWriteByte(0x20, 0x19, 0x90);
    SmbusReadByte(0x48, 0x29);
    EXPECT_EQ(MapsAt(0xC0000000u), 1u);
    EXPECT_EQ(bus().transactions.size(), 3u);
}

TEST_F(SmbusTest, BaseLookupMasksTheIndicatorBits) {
    sim::SmbusConfig config;
    config.io_base = 0x5040;
    ReinstallSmbus(config);
    EXPECT_EQ(FindSmbusBase(), 0x5040);
    EXPECT_EQ(SmbusReadByte(0x48, 0x29), 0x10);
}

}  // namespace
