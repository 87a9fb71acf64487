// End to end: the firmware setting items of the plug-in DLL as shipped, on the
// default simulated board. Reads and writes go through the host callbacks the
// plug-in registered; what they did is read back from the simulated PRYM.dll:
// the firmware variable store and the Super I/O chip's registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/flash_api.h"
#include "sim/superio_api.h"
#include "support/host_items.h"
#include "support/plugin_wine.h"

namespace {

HMODULE g_plugin;

// GUIDs in the UEFI byte layout.
const uint8_t kSetupGuid[16] = {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B,
                                0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9};
const uint8_t kCpuSetupGuid[16] = {0xFF, 0x97, 0x8F, 0xB0, 0xE8, 0xE6, 0x93, 0x41,
                                   0xA9, 0x97, 0x5E, 0x9E, 0x9B, 0x0A, 0xDB, 0x32};
const uint8_t kPchSetupGuid[16] = {0xF1, 0xB7, 0x70, 0x45, 0xE8, 0xAD, 0x43, 0x49,
                                   0x8D, 0xC3, 0x40, 0x64, 0x72, 0x84, 0x23, 0x84};
const uint8_t kSaSetupGuid[16] = {0x8C, 0xE2, 0xC5, 0x72, 0x83, 0x77, 0xA1, 0x43,
                                  0x87, 0x67, 0xFA, 0xD7, 0x3F, 0xCC, 0xAF, 0xA4};
const uint8_t kOcmrGuid[16] = {0x74, 0xB8, 0xA3, 0xA3, 0x36, 0x76, 0x82, 0x41,
                               0xBA, 0x1E, 0xF5, 0x2C, 0x58, 0x44, 0x94, 0xE3};
const uint8_t kGlobalGuid[16] = {0x61, 0xDF, 0xE4, 0x8B, 0xCA, 0x93, 0xD2, 0x11,
                                 0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C};

// Name and GUID together identify a variable: Setup and SetupLedData share a GUID and differ by
// name alone. Both pointers refer to static data and own nothing.
struct Variable {
    const char16_t* name;
    const uint8_t* guid;
};
const Variable kSetup = {u"Setup", kSetupGuid};
const Variable kCpuSetup = {u"CpuSetup", kCpuSetupGuid};
const Variable kPchSetup = {u"PchSetup", kPchSetupGuid};
const Variable kSaSetup = {u"SaSetup", kSaSetupGuid};
const Variable kLedData = {u"SetupLedData", kSetupGuid};
const Variable kOsIndications = {u"OsIndications", kGlobalGuid};
const Variable kOcmrSettings = {u"VARSTORE_OCMR_SETTINGS_NAME", kOcmrGuid};

// One byte of a variable in the simulated store; -1 when it is not there.
int32_t StoredByte(const Variable& v, uint32_t offset) {
    // The offset is checked against the returned size, so bytes past the variable's end give -1
    // too. A stored 0xFF comes back as 255 and can't be mistaken for -1.
    std::vector<uint8_t> data(0x2000);
    uint32_t size = SimVariable_Get(v.name, v.guid, data.data(), uint32_t(data.size()), nullptr);
    return offset < size ? data[offset] : -1;
}

class PluginEnvironment : public ::testing::Environment {
public:
    // A failed load isn't reported here; the null handle makes the fixture's SetUp fail each test.
    void SetUp() override { g_plugin = LoadPluginOnDefaultBoard(PLUGIN_DLL_PATH, nullptr); }
};

// The board is set up once for the whole run and tests don't restore everything they change: fast
// boot, for one, stays at 0. A new test should assert its starting bytes first, as these do.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(g_plugin, nullptr) << "could not load " << PLUGIN_DLL_PATH << " (error " << GetLastError() << ")";
    }
    // The record starts with 0x2222, a value no test expects, so a read that leaves the value
    // untouched shows up.
    static ITEM_STATUS Read(uint32_t id) { return HostRead(id, HostRecord(0x2222)); }
    static ITEM_STATUS Write(uint32_t id, int32_t value, uint32_t operation) {
        return HostWrite(id, HostRecord(value, operation));
    }
};

TEST_F(Settings, FastBootReadsAndStoresItsSetupByte) {
    ASSERT_EQ(StoredByte(kSetup, 2), 1);  // shipped on "Auto"
    ITEM_STATUS s = Read(0x10080003);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 1);
    // Apply on its own answers OK but leaves the stored byte at 1; only the store operation
    // changes it.
    EXPECT_EQ(Write(0x10080003, 0, ITEM_OP_APPLY).Status, ITEM_STATUS_OK);
    EXPECT_EQ(StoredByte(kSetup, 2), 1);
    EXPECT_EQ(Write(0x10080003, 0, ITEM_OP_STORE).Status, ITEM_STATUS_OK);
    EXPECT_EQ(StoredByte(kSetup, 2), 0);
    s = Read(0x10080003);
    // The default flag comes with value 0 and was absent while the item read 1.
    EXPECT_EQ(s.Status, ITEM_STATUS_OK | ITEM_STATUS_DEFAULT);
    EXPECT_EQ(s.value, 0);
}

TEST_F(Settings, OverclockingProfileItemsThroughTheHost) {
    // Taken from the store instead of being written into the test, because the rows below compare
    // with it and put it back. The check for at least 0 matters since -1 would mean a missing
    // byte.
    const int32_t ratio_mode = StoredByte(kOcmrSettings, 0x34);
    ASSERT_GE(ratio_mode, 0);
    ASSERT_EQ(StoredByte(kOcmrSettings, 0x00), 0);   // shipped: mode "Auto"
    ASSERT_EQ(StoredByte(kOcmrSettings, 0x15E), 0);  // and no core VRM voltage
    struct Case {
        const char* what;
        uint32_t id;
        int32_t value;
        uint32_t operation;
        int32_t status, read;  // the write's status, then what a read gives
        int32_t byte_0x34;     // -1: as shipped
    };
    // Rows run in order on one store: the second leaves 1 at offset 0x34 and the third puts the
    // shipped value back, which the fourth relies on. In the fourth, 0x1234 is cut to its low
    // byte, 0x34.
    const Case cases[] = {
        {"customized ratio, 255 is not stored", 0x09060001, 255, ITEM_OP_STORE, ITEM_STATUS_OK, 2, -1},
        {"customized ratio, 1 is stored and still reads 2", 0x09060001, 1, ITEM_OP_STORE, ITEM_STATUS_OK, 2, 1},
        {"customized ratio, back as shipped", 0x09060001, ratio_mode, ITEM_OP_STORE, ITEM_STATUS_OK, 2, -1},
        {"system performance holds the low byte", 0x0B060001, 0x1234, 0, ITEM_STATUS_OK, 0x34, -1},
    };
    // Mode "Auto" (0) equals the descriptor's Value, yet the mode item never
    // answers the default flag.
    ITEM_STATUS mode = Read(0x09080000);
    EXPECT_EQ(mode.Status, ITEM_STATUS_OK);
    EXPECT_EQ(mode.value, 0);
    // Must come before the loop, whose last row makes this item hold 0x34.
    EXPECT_EQ(Read(0x0B060001).value, 0);  // nothing held yet
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Write(c.id, c.value, c.operation).Status, c.status);
        ITEM_STATUS s = Read(c.id);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, c.read);
        // A negative expectation stands for the shipped ratio mode, so the first row proves that
        // 255 was answered with OK yet not stored.
        EXPECT_EQ(StoredByte(kOcmrSettings, 0x34), c.byte_0x34 < 0 ? ratio_mode : c.byte_0x34);
    }
}

// One write with operation 0 changes bytes in four variables, so no store flag is needed here,
// unlike for fast boot.
TEST_F(Settings, SetPowerSaveCStateStoresThePowerSavingColumn) {
    EXPECT_EQ(Read(0x0B060055).value, 0);
    EXPECT_EQ(Write(0x0B060055, 1, 0).Status, ITEM_STATUS_OK);
    struct Byte {
        const Variable* v;
        uint32_t offset;
        int32_t value;
    };
    const Byte bytes[] = {{&kCpuSetup, 0x0A, 1}, {&kCpuSetup, 0x15, 1},  {&kCpuSetup, 0x4C, 6},  {&kSetup, 0x50, 1},
                          {&kSetup, 0x51, 1},    {&kPchSetup, 0x518, 2}, {&kPchSetup, 0x11C, 2}, {&kSaSetup, 0xAE, 2},
                          {&kSaSetup, 0xAD, 2},  {&kSaSetup, 0x37B, 3},  {&kPchSetup, 0x53, 0},  {&kPchSetup, 0x58, 0}};
    for (const Byte& b : bytes) {
        SCOPED_TRACE(testing::Message() << std::hex << b.offset);
        EXPECT_EQ(StoredByte(*b.v, b.offset), b.value);
    }
    EXPECT_EQ(Read(0x0B060055).value, 1);
    // The write went to a different item, so this shows that the switch also updates what its
    // neighbour reports.
    EXPECT_EQ(Read(0x0B070066).value, 2);  // "ASPM" holds the new value
    EXPECT_EQ(Write(0x0B060055, 0, 0).Status, ITEM_STATUS_OK);
    // Switching off writes values of its own, not zeros: 0xFF replaces 1 and 4 replaces 2.
    EXPECT_EQ(StoredByte(kCpuSetup, 0x15), 0xFF);
    EXPECT_EQ(StoredByte(kPchSetup, 0x11C), 4);
    EXPECT_EQ(Read(0x0B060055).value, 0);
}

TEST_F(Settings, EnterBiosSettingRequestsSetupInOsIndications) {
    EXPECT_EQ(Read(0x10070002).Status, ITEM_STATUS_UNSUPPORTED);
    ASSERT_EQ(StoredByte(kOsIndications, 0), 0x04);
    // The request is made even though the written value is 0. Bit 0, which UEFI defines as boot to
    // firmware setup, is added to the existing bits: 0x04 | 0x01 = 0x05.
    EXPECT_EQ(Write(0x10070002, 0, 0).Status, ITEM_STATUS_OK);
    EXPECT_EQ(StoredByte(kOsIndications, 0), 0x05);
}

// Only the low byte of the value reaches 0xF9: 0x105 leaves 5 there. The other registers are
// masked so that unrelated bits don't matter.
TEST_F(Settings, WatchDogTimerProgramsTheChip) {
    EXPECT_EQ(Write(0x11060007, 0x105, 0).Status, ITEM_STATUS_OK);
    EXPECT_EQ(SimSio_ReadRegister(0x08, 0xF9), 5u);
    EXPECT_EQ(SimSio_ReadRegister(0x08, 0x30) & 0x10, 0x10u);
    // Of the two masked bits, bit 3 must be set and bit 4 clear while the timer runs; writing 0
    // clears both.
    EXPECT_EQ(SimSio_ReadRegister(0x0D, 0xF0) & 0x18, 0x08u);
    EXPECT_EQ(Write(0x11060007, 0, 0).Status, ITEM_STATUS_OK);
    EXPECT_EQ(SimSio_ReadRegister(0x08, 0xF9), 0u);
    EXPECT_EQ(SimSio_ReadRegister(0x08, 0x30) & 0x10, 0u);
    EXPECT_EQ(SimSio_ReadRegister(0x0D, 0xF0) & 0x18, 0u);
}

TEST_F(Settings, LedSwitchWritesUnderTheGlobalLock) {
    ASSERT_EQ(StoredByte(kLedData, 5), 0);
    // This read has to come first, because the write that follows combines "off" with the flag it
    // found: the byte goes from 0 to 3.
    EXPECT_EQ(Read(0x13060044).value, 1);  // mode 0: on, flag 1
    EXPECT_EQ(Write(0x13060044, 0, 0).Status, ITEM_STATUS_OK);
    EXPECT_EQ(StoredByte(kLedData, 5), 3);  // off with the flag of the last read
    // With the firmware holding the lock nothing changes and no status is set.
    SimAcpi_HoldLock(0xFFFFFFFF);
    EXPECT_EQ(Write(0x13060044, 1, 0).Status, ITEM_STATUS_INVALID);
    EXPECT_EQ(StoredByte(kLedData, 5), 3);
    // Releases the simulated lock; the same write then succeeds and takes the byte from 3 back to
    // 0, so the refusal came from the lock and not from the value.
    SimAcpi_SetLockWord(0);
    EXPECT_EQ(Write(0x13060044, 1, 0).Status, ITEM_STATUS_OK);
    EXPECT_EQ(StoredByte(kLedData, 5), 0);
}

}  // namespace

// The environment must be registered before RUN_ALL_TESTS, which runs its SetUp ahead of the first
// test. GoogleTest takes ownership of the object, so it isn't deleted here.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PluginEnvironment);
    return RUN_ALL_TESTS();
}
