// End to end: the hardware monitor group of the plug-in DLL as shipped, in a
// Windows process. The board firmware (ACPI tables with the global lock, the
// variable mailbox) and the sensor window of the simulated PRYM.dll are set up
// first, with fan settings that give the fans their lowest speeds; loading the
// plug-in then builds group 0x06, and the test reads it through the host
// callbacks as a host would.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "refhost.h"
#include "sim/acpi_api.h"
#include "sim/flash_api.h"
#include "sim/sensor_api.h"
#include "tests/support/host_items.h"

namespace {

// {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9} in the UEFI byte layout.
const uint8_t kSetupGuid[16] = {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B,
                                0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9};

HMODULE g_plugin;
std::vector<std::string> g_lines;

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the length, terminator included, in
// parameter 0 and the text pointer in parameter 1. The handler stores the text and answers
// continue-execution, so the message counts as handled; every other exception is passed on to the
// next handler.
LONG CALLBACK CaptureDebugString(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    if (r->ExceptionCode != DBG_PRINTEXCEPTION_C || r->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    const char* text = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
    // The length bounds the scan and strnlen drops the terminator that it counts, so the stored
    // line ends with the last character.
    g_lines.emplace_back(text, strnlen(text, size_t(r->ExceptionInformation[0])));
    return EXCEPTION_CONTINUE_EXECUTION;
}

class MonitorEnvironment : public ::testing::Environment {
public:
    // The order matters: the handler goes in first to catch messages from the load itself, and the
    // board and its variable must exist before LoadLibraryA, because the group is built while the
    // plug-in loads.
    void SetUp() override {
        AddVectoredExceptionHandler(1, CaptureDebugString);
        SimBoard_Reset();
        ok_ = SimAcpi_Install(0, 0) == 1 && SimAcpi_FirmwareTableService(1) == 1;
        // Lowest speed settings: CPU fan 2 (300 rpm), chassis fan 0 (may stop), pump 5 (600 rpm).
        std::vector<uint8_t> wisp(0x100, 0);
        wisp[7] = 2;
        wisp[31] = 0;
        wisp[55] = 5;
        // Attributes 7 are non-volatile, boot-service and runtime access. The && chain skips this
        // write when the board set-up has already failed, and ok_ keeps the result for the
        // fixture.
        ok_ = ok_ && SimVariable_Set(u"VexaWispSetupData", kSetupGuid, 7, wisp.data(), uint32_t(wisp.size())) == 1;
        RefHostReset();
        g_plugin = LoadLibraryA(PLUGIN_DLL_PATH);
    }
    void TearDown() override { SimAcpi_FirmwareTableService(0); }
    static bool ok_;
};
// Starts false, so tests fail with "board set-up failed" if the environment never ran.
bool MonitorEnvironment::ok_ = false;

// Reads the descriptor as raw 32-bit words, which checks the binary layout a host sees instead of
// the field names; memcpy avoids aliasing trouble.
uint32_t Word(const ITEM_INFO& info, int word) {
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const uint8_t*>(&info) + 4 * word, 4);
    return w;
}

// The format must consume exactly one unsigned value; longer results are cut at 95 characters.
std::string Text(const char* format, uint32_t id) {
    char text[96];
    std::snprintf(text, sizeof text, format, unsigned(id));
    return text;
}

class Monitor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MonitorEnvironment::ok_) << "board set-up failed";
        ASSERT_NE(g_plugin, nullptr) << "could not load " << PLUGIN_DLL_PATH;
        // Drops lines captured during loading or by an earlier test, so a check on g_lines covers
        // the current test alone.
        g_lines.clear();
    }
    static ITEM_STATUS Read(uint32_t id) { return HostRead(id, PatternRecord()); }
};

// In each row but the first, count is high - low + 1, not derived from min: the CPU fan has 7200 -
// 200 + 1 = 7001 although its min is 300. The fan minimums follow the speed settings stored before
// the load.
struct Descriptor {
    uint32_t id;
    const char* name;
    int32_t value, min, count, low, high;
};

// Row order is part of the expectation: row k must sit k places after the first item in the host's
// list.
const Descriptor kGroup[] = {
    {0x060600A0, nullptr, 3, 0, 0, 0, 0},
    {0x06030012, "CPU", 750, 350, 701, 350, 1050},
    {0x06030015, "CPU Package", 1500, 350, 1451, 350, 1800},
    {0x06030014, "MotherBoard", 600, 350, 551, 350, 900},
    {0x06030038, "VRM Thermistor", 1100, 0, 1401, 0, 1400},
    {0x06040013, "CPU Fan", 0, 300, 7001, 200, 7200},
    {0x06040073, "Chassis Fan", 0, 0, 7001, 200, 7200},
    {0x060400A3, "AIO Pump", 0, 600, 7201, 0, 7200},
    {0x06020011, "CPU Core Voltage", 0, 0, 1701, 0, 1700},
    {0x06020061, "+12V", 0, 10800, 2401, 10800, 13200},
    {0x06020062, "+5V", 0, 4500, 1001, 4500, 5500},
    {0x06020063, "+3.3V", 0, 2970, 661, 2970, 3630},
    {0x06020064, "Memory Controller Voltage", 0, 1000, 1001, 1000, 2000},
};

TEST_F(Monitor, TheGroupIsRegisteredInOrderWithItsDescriptors) {
    uint32_t first = HostIndex(kGroup[0].id);
    for (uint32_t k = 0; k < sizeof kGroup / sizeof kGroup[0]; ++k) {
        const Descriptor& d = kGroup[k];
        SCOPED_TRACE(Text("%08X", d.id));
        ASSERT_EQ(HostIndex(d.id), first + k);
        ITEM_INFO info;
        ASSERT_TRUE(RefHostInfo(first + k, &info));
        // Turning a 32-bit word back into a pointer works only in a 32-bit process, so the test
        // has to be built like the plug-in.
        const char* name = reinterpret_cast<const char*>(uintptr_t(Word(info, 1)));
        if (d.name)
            EXPECT_STREQ(name, d.name);
        else
            EXPECT_EQ(name, nullptr);
        const uint32_t flags = k == 0 ? 0x40000000u : 0x20000000u;
        const uint32_t step = k == 0 ? 0 : 1;
        // Word 1 is copied from the descriptor itself because the pointer value can't be known
        // ahead; the name was compared as text above.
        const uint32_t expected[10] = {d.id, Word(info, 1),     flags, uint32_t(d.value), uint32_t(d.min),
                                       step, uint32_t(d.count), 0,     uint32_t(d.low),   uint32_t(d.high)};
        for (int w = 0; w < 10; ++w) EXPECT_EQ(Word(info, w), expected[w]) << "word " << w;
    }
}

// The cases fix the cut-off: 165 rpm is still reported, 164 rpm already reads as 0, with status OK
// in both.
TEST_F(Monitor, FanSpeedsThroughTheReadCallback) {
    const struct {
        uint32_t rpm;
        int32_t value;
    } cases[] = {{7200, 7200}, {165, 165}, {164, 0}, {0, 0}, {1250, 1250}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rpm);
        SimSensor_SetFanRpm(0x3C, c.rpm);
        // Counts are taken before each read, so the checks demand exactly one access to each of
        // the two registers per callback; a cached value or a second try would fail.
        uint32_t high_reads = SimSensor_Reads(0x3C), low_reads = SimSensor_Reads(0x3D);
        ITEM_STATUS s = Read(0x06040013);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, c.value);
        EXPECT_EQ(SimSensor_Reads(0x3C), high_reads + 1);
        EXPECT_EQ(SimSensor_Reads(0x3D), low_reads + 1);
    }
    SimAcpiInfo info = {};
    info.size = sizeof info;
    ASSERT_EQ(SimAcpi_GetInfo(&info), 1);
    // In the ACPI global lock, bit 0 is pending and bit 1 is owned; both must be clear after the
    // reads.
    EXPECT_EQ(info.lock_word & 3u, 0u) << "the global lock was given back";
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(Monitor, TemperatureAndVoltageReadings) {
    SimSensor_SetTemperature(0x71, -5);
    SimSensor_SetRaw(0x00, 100);
    SimSensor_SetRaw(0x03, 206);
    // Temperatures are in tenths of a degree, so -5 gives -50. That is below the descriptor's low
    // of 350, so readings aren't clamped to its limits.
    EXPECT_EQ(Read(0x06030012).value, -50);
    EXPECT_EQ(Read(0x06020011).value, 888);
    // Raw 206 at 16 per count gives 3296, in millivolts like the 2970 to 3630 range of its
    // descriptor.
    EXPECT_EQ(Read(0x06020063).value, 3296);
}

TEST_F(Monitor, WritesAreUnsupported) {
    ITEM_STATUS s = {};
    s.value = 1;
    s.operation = ITEM_OP_STORE | ITEM_OP_APPLY;
    ASSERT_TRUE(RefHostWrite(HostIndex(0x06040013), &s));
    EXPECT_EQ(s.Status, ITEM_STATUS_UNSUPPORTED);
    // Compared with zero rather than with an earlier count, so it also rules out sensor writes
    // before this call.
    EXPECT_EQ(SimSensor_Writes(), 0u);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new MonitorEnvironment);
    return RUN_ALL_TESTS();
}
