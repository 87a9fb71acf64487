// The ACPI table lookup, the global lock and the variable mailbox of the
// platform library in a Windows process under Wine, on the simulated PRYM.dll.
// kernel32's own GetSystemFirmwareTable knows no ACPI tables there; the
// simulator's service is put in its place and found through GetProcAddress,
// as the DLLs look it up.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/acpi.h"
#include "platform/bytes.h"
#include "platform/discoveries.h"
#include "platform/mailbox.h"
#include "platform/os.h"
#include "sim/acpi_api.h"
#include "sim/flash_api.h"

namespace {

SimAcpiInfo Info() {
    SimAcpiInfo info = {};
    info.size = sizeof info;
    EXPECT_EQ(SimAcpi_GetInfo(&info), 1);
    return info;
}

void* KernelServiceEntry() {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemFirmwareTable"));
}

class PlatformE2e : public ::testing::Test {
protected:
    void SetUp() override {
        SimBoard_Reset();
        ASSERT_EQ(SimAcpi_Install(0, 0), 1);
        ResetPlatformDiscoveries();
    }
    void TearDown() override { SimAcpi_FirmwareTableService(0); }
};

TEST_F(PlatformE2e, TheServiceIsRedirectedAndPutBack) {
    void* original = KernelServiceEntry();
    ASSERT_NE(original, nullptr) << "kernel32 exports GetSystemFirmwareTable";
    ASSERT_EQ(SimAcpi_FirmwareTableService(1), 1);
    void* redirected = KernelServiceEntry();
    EXPECT_NE(redirected, original);
    // Calling the entry GetProcAddress gives reaches the simulator's tables.
    auto service = reinterpret_cast<GetSystemFirmwareTableFn>(redirected);
    std::vector<uint8_t> buf(4096);
    uint32_t length = service(ACPI_PROVIDER, ACPI_SIG_FACP, buf.data(), uint32_t(buf.size()));
    EXPECT_EQ(length, 276u);
    EXPECT_EQ(LoadDword(buf.data()), ACPI_SIG_FACP);
    EXPECT_EQ(Info().service_calls, 1u);
    ASSERT_EQ(SimAcpi_FirmwareTableService(0), 1);
    EXPECT_EQ(KernelServiceEntry(), original);
    // A second redirect reuses the same stub.
    ASSERT_EQ(SimAcpi_FirmwareTableService(1), 1);
    EXPECT_EQ(KernelServiceEntry(), redirected);
}

TEST_F(PlatformE2e, WithoutTheRedirectKernel32AnswersAndTheSimulatorIsNotAsked) {
    std::vector<uint8_t> buf(4096);
    // Whatever Wine's own service answers, it is not the simulator's board.
    uint32_t got = GetAcpiTable(ACPI_SIG_FACP, buf.data(), uint32_t(buf.size()));
    EXPECT_EQ(Info().service_calls, 0u);
    if (got) {
        EXPECT_NE(LoadDword(buf.data() + FADT_FIRMWARE_CTRL), Info().facs) << "host tables, not the board's";
    }
}

TEST_F(PlatformE2e, FadtAndFacsThroughTheRedirectedService) {
    ASSERT_EQ(SimAcpi_FirmwareTableService(1), 1);
    SimAcpiInfo info = Info();
    std::vector<uint8_t> buf(4096, 0xAA);
    ASSERT_EQ(GetAcpiTable(ACPI_SIG_FACP, buf.data(), uint32_t(buf.size())), 1u);
    std::vector<uint8_t> fadt(276);
    ASSERT_EQ(SimAcpi_ReadPhys(info.fadt, fadt.data(), 276), 1);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 276), fadt);
    EXPECT_EQ(LoadDword(buf.data() + FADT_FIRMWARE_CTRL), info.facs);
    EXPECT_EQ(LoadWord(buf.data() + FADT_PM1A_EVT_BLK), info.pm1a_port);
    EXPECT_EQ(Info().service_calls, 1u);
    EXPECT_EQ(GetPm1aPort(), info.pm1a_port);
}

TEST_F(PlatformE2e, TheRsdtWalkFindsTheFadtInSimulatedMemory) {
    SimAcpiInfo info = Info();
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), info.fadt);
    SimBoard_Reset();
    ASSERT_EQ(SimAcpi_Install(SIM_ACPI_UNSIGNED_FADT, 0x10003), 1);
    ResetAcpiTableCache();
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), Info().fadt) << "odd RSDP offset, FADT through its DSDT";
}

TEST_F(PlatformE2e, TheGlobalLockWithTheRedirectedService) {
    ASSERT_EQ(SimAcpi_FirmwareTableService(1), 1);
    ASSERT_EQ(AcquireGlobalLock(3000), 1u);
    EXPECT_EQ(Info().lock_word, 2u);
    ReleaseGlobalLock();
    EXPECT_EQ(Info().lock_word, 0u);
    EXPECT_EQ(Info().release_signals, 0u);

    // A waiter marked the lock pending: the release tells the firmware.
    ASSERT_EQ(AcquireGlobalLock(3000), 1u);
    SimAcpi_SetLockWord(3);
    ReleaseGlobalLock();
    SimAcpiInfo info = Info();
    EXPECT_EQ(info.lock_word, 0u);
    EXPECT_EQ(info.release_signals, 1u);
    EXPECT_EQ(info.pm1_enable & 0x20, 0x20u);

    // Held by the firmware for good: a few real 1 ms waits, then 0 and the
    // pending bit left set.
    SimAcpi_HoldLock(0xFFFFFFFF);
    EXPECT_EQ(AcquireGlobalLock(5), 0u);
    EXPECT_EQ(Info().lock_word, 3u);
}

TEST_F(PlatformE2e, TheVariableMailboxThroughSmi90) {
    ASSERT_EQ(SimAcpi_FirmwareTableService(1), 1);
    const uint8_t guid[16] = {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B,
                              0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9};
    std::vector<uint8_t> setup(16, 0);
    setup[2] = 0x5C;
    ASSERT_EQ(SimVariable_Set(u"Setup", guid, 7, setup.data(), uint32_t(setup.size())), 1);
    EFI_GUID_BYTES g;
    std::memcpy(g.bytes, guid, 16);
    EXPECT_EQ(GetFirmwareVariable(u"Setup", g, 2, 1), 0x5Cu);
    SetFirmwareVariable(u"Setup", g, 3, 1, 0x42);
    uint8_t back[16] = {};
    ASSERT_EQ(SimVariable_Get(u"Setup", guid, back, sizeof back, nullptr), 16u);
    EXPECT_EQ(back[3], 0x42);
    EXPECT_EQ(Info().mailbox_requests, 2u);
}

}  // namespace
