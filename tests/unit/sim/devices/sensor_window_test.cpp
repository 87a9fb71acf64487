// The simulated sensor window at I/O 0x0A00: readings set by tests and tools
// come back through the driver's port reads; the window takes no writes.
#include "devices/sensor_window.h"
#include "firmware/default_firmware.h"
#include "platform/hw.h"
#include "support/board_fixture.h"

namespace {

// Fills the window through its setters and reads it back through the driver's port functions. The
// accessor calls InstallSensorWindow each time it is used, so the tests rely on a repeated install
// handing back the same readings and counters. The default firmware is installed on top in the
// later tests to see which values it keeps or supplies.
class SensorWindowTest : public BoardTest {
protected:
    sim::SensorWindow& window() { return *sim::InstallSensorWindow(board()); }
};

TEST_F(SensorWindowTest, SettersFillTheRegisters) {
    window().SetTemperature(sim::kSensorCpuTemp, -5);
    window().SetFanRpm(sim::kSensorCpuFan, 7200);
    // -5 is stored as a two's complement byte, 0xFB.
    EXPECT_EQ(ReadPortByte(0x0A71), 0xFB);
    // 7200 is 0x1C20, stored with the high byte first.
    EXPECT_EQ(ReadPortByte(0x0A3C), 0x1C);
    EXPECT_EQ(ReadPortByte(0x0A3D), 0x20);
    // Counted per offset, and checked before the dword read below covers the same offset again.
    EXPECT_EQ(window().reads[0x3C], 1u);
    // A dword read puts the lowest port in the lowest byte, so the two bytes appear swapped.
    EXPECT_EQ(ReadPortDword(0x0A3C) & 0xFFFF, 0x201Cu);
}

TEST_F(SensorWindowTest, InputMillivoltsRoundToTheChannelStep) {
    // Halves round up: with a 16 mV step, 3303 / 16 = 206.4 gives 206 and 3304 / 16 = 206.5 gives
    // 207. Values beyond the byte stop at 255.
    const struct {
        uint8_t offset;
        uint32_t mv;
        uint8_t raw;
    } cases[] = {
        {sim::kSensor3V3, 3296, 206}, {sim::kSensor3V3, 3303, 206}, {sim::kSensor3V3, 3304, 207},
        {sim::kSensor12V, 1000, 125}, {sim::kSensorVcore, 3, 0},    {sim::kSensorVcore, 4, 1},
        {sim::kSensor5V, 99999, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.offset) * 100000 + int(c.mv));
        window().SetInputMillivolts(c.offset, c.mv);
        EXPECT_EQ(window().Raw(c.offset), c.raw);
    }
}

TEST_F(SensorWindowTest, WritesAreDroppedAndInstallingAgainKeepsTheReadings) {
    window().SetRaw(0x10, 33);
    WritePortByte(0x0A10, 0x99);
    // A dropped write is still counted.
    EXPECT_EQ(window().writes, 1u);
    EXPECT_EQ(ReadPortByte(0x0A10), 33);
    sim::InstallDefaultFirmware(board());
    EXPECT_EQ(ReadPortByte(0x0A10), 33);
}

TEST_F(SensorWindowTest, TheDefaultBoardShowsPlausibleReadings) {
    sim::InstallDefaultFirmware(board());
    EXPECT_EQ(ReadPortByte(0x0A71), 45);
    EXPECT_EQ(ReadPortByte(0x0A3C) << 8 | ReadPortByte(0x0A3D), 1250);
    EXPECT_EQ(ReadPortByte(0x0A04), 125);
}

}  // namespace
