// End to end: the items on the SMBus of the plug-in DLL as shipped, on the
// default simulated board: the regulator settings of group 0x0E, the board
// voltages and the DRAM PMIC items of group 0x03. Reads and writes go through
// the host callbacks; what reached the devices is read back from the
// simulated PRYM.dll.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/smbus_api.h"
#include "support/host_items.h"
#include "support/plugin_wine.h"

namespace {

HMODULE g_plugin;
std::vector<std::string> g_load_lines;

constexpr uint32_t kVrm = 0x20, kMisc = 0x10, kPmic0 = 0x48, kPmic1 = 0x49;

class PluginEnvironment : public ::testing::Environment {
public:
    void SetUp() override { g_plugin = LoadPluginOnDefaultBoard(PLUGIN_DLL_PATH, &g_load_lines); }
};

class SmbusItems : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(g_plugin, nullptr) << "could not load " << PLUGIN_DLL_PATH << " (error " << GetLastError() << ")";
        SimSmbus_SetFault(SIM_SMBUS_FAULT_NONE);
        SimSmbus_SetPmics(0x03);
    }
    // The host hands over 0x2222: a read that fails must leave it.
    static ITEM_STATUS Read(uint32_t id, void* buffer = nullptr, uint32_t size = 0) {
        return HostRead(id, HostRecord(0x2222, 0, buffer, size));
    }
    static ITEM_STATUS Write(uint32_t id, int32_t value, uint32_t operation = ITEM_OP_APPLY) {
        return HostWrite(id, HostRecord(value, operation));
    }
    static SimSmbusInfo Info() {
        SimSmbusInfo info = {};
        info.size = sizeof info;
        EXPECT_EQ(SimSmbus_GetInfo(&info), 1);
        return info;
    }
};

TEST_F(SmbusItems, TheControllerWasFoundInPciSpace) {
    SimSmbusInfo info = Info();
    EXPECT_EQ(info.base, 0xEFA0u);
    // Construction read the regulator's mode registers and the DRAM step.
    EXPECT_GT(info.transactions, 0u);
    EXPECT_EQ(info.status, 0u);
}

TEST_F(SmbusItems, EveryRegulatorSettingIsRegisteredWithIntegratedGraphics) {
    const uint32_t ids[] = {0x0E0600A0, 0x0E080020, 0x0E080021, 0x0E070022, 0x0E010025, 0x0E080024,
                            0x0E080026, 0x0E08002A, 0x0E08002B, 0x0E070072, 0x0E010075, 0x0E080076};
    int32_t previous = -1;
    for (uint32_t id : ids) {
        SCOPED_TRACE(id);
        int32_t i = RefHostFind(id);
        EXPECT_GT(i, previous);
        previous = i;
    }
    for (const std::string& l : g_load_lines) EXPECT_EQ(l.find("IGD_OR_OGD"), std::string::npos) << l;
}

struct RegisterCase {
    const char* what;
    uint32_t id;
    uint32_t address, reg;
    uint8_t held;
    int32_t read;
    int32_t written;
    uint8_t after;
};

TEST_F(SmbusItems, ReadsAndWritesReachTheDevices) {
    const RegisterCase cases[] = {
        {"current capability", 0x0E080021, kVrm, 0x19, 0xA5, 2, 5, 0xD5},
        {"load-line", 0x0E080020, kVrm, 0x0D, 0x66, 4, 7, 0x00},
        {"graphics fixed frequency", 0x0E010075, kVrm, 0x2D, 0x77, 5, 0, 0x22},
        {"memory controller voltage", 0x0302001B, kMisc, 3, 0x82, 9, 13, 0x02},
        {"CPU input voltage", 0x03020034, kMisc, 1, 0x00, 30, 29, 0x81},
        {"DRAM VPP", 0x030E0018, kPmic0, 0x27, 0x79, 0x3C, 0x10, 0x21},
        {"DRAM current capability", 0x030E0025, kPmic0, 0x1C, 0x26, 8, 2, 0x0E},
    };
    for (const RegisterCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SimSmbus_SetReg(c.address, c.reg, c.held), 1);
        if (c.address == kVrm && c.reg == 0x0D) SimSmbus_SetReg(kVrm, 0x0E, c.held);
        ITEM_STATUS r = Read(c.id);
        EXPECT_EQ(r.Status, ITEM_STATUS_OK);
        EXPECT_EQ(r.value, c.read);
        ITEM_STATUS w = Write(c.id, c.written);
        EXPECT_EQ(w.Status, ITEM_STATUS_OK);
        EXPECT_EQ(SimSmbus_GetReg(c.address, c.reg), c.after);
    }
    // Both modules got the PMIC writes.
    EXPECT_EQ(SimSmbus_GetReg(kPmic1, 0x27), 0x20);
}

TEST_F(SmbusItems, PhaseControlRewritesTheSwitchingFrequency) {
    ASSERT_EQ(Write(0x0E010025, 3).Status, ITEM_STATUS_OK);
    EXPECT_EQ(SimSmbus_GetReg(kVrm, 0x0B), 0x88);
    ASSERT_EQ(Write(0x0E080026, 1).Status, ITEM_STATUS_OK);
    EXPECT_EQ(SimSmbus_GetReg(kVrm, 0x01), 0x33);
    EXPECT_EQ(SimSmbus_GetReg(kVrm, 0x02), 0x33);
    EXPECT_EQ(SimSmbus_GetReg(kVrm, 0x0B), 0x44);
    EXPECT_EQ(SimSmbus_GetReg(kVrm, 0x0C), 0x44);
    EXPECT_EQ(Read(0x0E010025).value, 1);
    // A value without a row is refused.
    uint32_t writes = SimSmbus_WritesTo(kVrm);
    EXPECT_EQ(Write(0x0E080026, 2).Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(SimSmbus_WritesTo(kVrm), writes);
}

TEST_F(SmbusItems, CoreVoltageOverflowsIntoTheOffsetRegisters) {
    ASSERT_EQ(Write(0x03020027, 186).Status, ITEM_STATUS_OK);
    EXPECT_EQ(SimSmbus_GetReg(kVrm, 0x14), 0xFF);
    for (uint32_t reg : {0x07u, 0x08u, 0x09u, 0x0Au}) EXPECT_EQ(SimSmbus_GetReg(kVrm, reg), 2) << reg;
    EXPECT_EQ(SimSmbus_GetReg(kVrm, 0x1E) & 0x20, 0x20);
    ASSERT_EQ(Write(0x03020027, 100).Status, ITEM_STATUS_OK);
    EXPECT_EQ(SimSmbus_GetReg(kVrm, 0x14), 171);
    EXPECT_EQ(SimSmbus_GetReg(kVrm, 0x1E) & 0x20, 0);
    EXPECT_EQ(Read(0x03020027).value, 100);
}

TEST_F(SmbusItems, PmicPresenceAndAbsentModules) {
    uint8_t buffer[8];
    std::memset(buffer, 0xCC, sizeof buffer);
    ITEM_STATUS s = Read(0x030E0019, buffer, 4);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 0xFF);
    const uint8_t expected[8] = {1, 1, 0, 0, 0xCC, 0xCC, 0xCC, 0xCC};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0);
    // The size comes back as the four bytes filled.
    std::memset(buffer, 0xCC, sizeof buffer);
    s = Read(0x030E0019, buffer, sizeof buffer);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.BufferSize, 4u);
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0);
    std::memset(buffer, 0xCC, sizeof buffer);
    EXPECT_EQ(Read(0x030E0019, buffer, 3).Status, ITEM_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(buffer[0], 0xCC);

    // No module answers: no reading, and a write that reaches none fails.
    SimSmbus_SetPmics(0);
    uint32_t pmic_writes = SimSmbus_WritesTo(kPmic0) + SimSmbus_WritesTo(kPmic1) + SimSmbus_WritesTo(0x4C);
    ITEM_STATUS r = Read(0x030E0016);
    EXPECT_EQ(r.Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(r.value, 0x2222);
    EXPECT_EQ(Write(0x030E0016, 5).Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(SimSmbus_WritesTo(kPmic0) + SimSmbus_WritesTo(kPmic1) + SimSmbus_WritesTo(0x4C), pmic_writes);
}

TEST_F(SmbusItems, BusErrorsAreReported) {
    SimSmbus_SetFault(SIM_SMBUS_FAULT_BUS_ERROR);
    SimSmbusInfo before = Info();
    // No reading is made up from a failed read.
    ITEM_STATUS s = Read(0x03020036);
    EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(s.value, 0x2222);
    EXPECT_EQ(Write(0x03020036, 30).Status, ITEM_STATUS_FAILED);
    SimSmbusInfo after = Info();
    EXPECT_EQ(after.errors - before.errors, after.transactions - before.transactions);
    EXPECT_EQ(after.status, 0u);  // status cleared and the semaphore given back each time
}

// ---- the PMIC items refusing what would reach another device or value ----

TEST_F(SmbusItems, PmicSelectTakesOnlyAModuleOrAll) {
    struct Case {
        int32_t value;
        int32_t status;
    };
    const Case cases[] = {{0, ITEM_STATUS_OK},         {3, ITEM_STATUS_OK},        {0xFF, ITEM_STATUS_OK},
                          {4, ITEM_STATUS_FAILED},     {0xC8, ITEM_STATUS_FAILED}, {0xD8, ITEM_STATUS_FAILED},
                          {0x100, ITEM_STATUS_FAILED}, {-1, ITEM_STATUS_FAILED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(Write(0x030E001A, 1).Status, ITEM_STATUS_OK);
        EXPECT_EQ(Write(0x030E001A, c.value).Status, c.status);
        EXPECT_EQ(Read(0x030E001A).value, c.status == ITEM_STATUS_OK ? c.value : 1);
        // A field write reaches neither the regulator nor the board voltage controller.
        uint32_t vrm = SimSmbus_WritesTo(kVrm), misc = SimSmbus_WritesTo(kMisc);
        Write(0x030E0016, 0x40);
        EXPECT_EQ(SimSmbus_WritesTo(kVrm), vrm);
        EXPECT_EQ(SimSmbus_WritesTo(kMisc), misc);
    }
    Write(0x030E001A, 0xFF);
}

TEST_F(SmbusItems, PmicFieldIndicesOutsideTheRangeAreRefused) {
    struct Case {
        uint32_t id;
        uint32_t reg;
        int32_t count;
    };
    const Case cases[] = {{0x030E0010, 0x2B, 4},
                          {0x030E0016, 0x21, 128},
                          {0x030E0018, 0x27, 128},
                          {0x030E0023, 0x2A, 4},
                          {0x030E0025, 0x1C, 63}};
    for (const Case& c : cases) {
        for (int32_t value : {c.count, -1, int32_t(0x7FFFFFFF)}) {
            SCOPED_TRACE(c.id);
            SCOPED_TRACE(value);
            int held = SimSmbus_GetReg(kPmic0, c.reg);
            uint32_t writes = SimSmbus_WritesTo(kPmic0) + SimSmbus_WritesTo(kPmic1);
            EXPECT_EQ(Write(c.id, value).Status, ITEM_STATUS_FAILED);
            EXPECT_EQ(SimSmbus_GetReg(kPmic0, c.reg), held);
            EXPECT_EQ(SimSmbus_WritesTo(kPmic0) + SimSmbus_WritesTo(kPmic1), writes);
        }
    }
}

// One module chosen, so that each operation is one transaction. A held
// semaphore's 1000 waits and the poll of a transaction that never completes
// take real time under Wine: the unit tests cover those faults.
TEST_F(SmbusItems, PmicTransactionsThatFailAreReported) {
    struct Case {
        const char* what;
        int32_t module;
        uint32_t fault;
    };
    const Case cases[] = {{"bus error", 0, SIM_SMBUS_FAULT_BUS_ERROR}, {"absent module", 2, SIM_SMBUS_FAULT_NONE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Write(0x030E001A, c.module).Status, ITEM_STATUS_OK);
        int held = SimSmbus_GetReg(kPmic0, 0x25);
        SimSmbus_SetFault(c.fault);
        SimSmbusInfo before = Info();
        ITEM_STATUS r = Read(0x030E0017);
        EXPECT_EQ(r.Status, ITEM_STATUS_FAILED);
        EXPECT_EQ(r.value, 0x2222);
        EXPECT_EQ(Write(0x030E0017, 3).Status, ITEM_STATUS_FAILED);
        SimSmbusInfo after = Info();
        EXPECT_EQ(after.writes, before.writes);                   // nothing written back
        EXPECT_EQ(after.transactions - before.transactions, 2u);  // the read, and the write's read
        EXPECT_EQ(after.errors - before.errors, 2u);
        SimSmbus_SetFault(SIM_SMBUS_FAULT_NONE);
        EXPECT_EQ(SimSmbus_GetReg(kPmic0, 0x25), held);
    }
    ASSERT_EQ(Write(0x030E001A, 0xFF).Status, ITEM_STATUS_OK);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PluginEnvironment);
    return RUN_ALL_TESTS();
}
