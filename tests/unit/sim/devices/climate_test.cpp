// The living board: readings follow the virtual clock, the workload, the
// fans' control and switches, and nothing else; a board saved and loaded
// midway reads as one that ran through. And the firmware's variable store
// written into the flash's NVRAM volume.
#include <string>
#include <vector>

#include "devices/climate.h"
#include "devices/sensor_window.h"
#include "devices/superio_chip.h"
#include "firmware/board_state.h"
#include "firmware/default_firmware.h"
#include "firmware/flash.h"
#include "firmware/nvram.h"
#include "firmware/variable_store.h"
#include "sim/le_bytes.h"
#include "support/board_fixture.h"

namespace {

// Sets a tool board's virtual clock, reads its sensor window at that moment and compares the
// results, either as a whole or field by field. The fan cases program the Super I/O registers
// first and let the clock run afterwards. A test that needs a second run replaces the board and
// installs the tool board again, because the installation done in SetUp belonged to the old one.
// The last tests leave the sensors aside: they write through the variable store and then parse the
// raw flash bytes themselves, so that the store is not checked by its own reader.
struct Readings {
    int cpu, package, vrm, board;
    int fans[sim::kClimateFanCount];
    int vcore;
    bool operator==(const Readings& o) const {
        for (int f = 0; f < sim::kClimateFanCount; ++f)
            if (fans[f] != o.fans[f]) return false;
        return cpu == o.cpu && package == o.package && vrm == o.vrm && board == o.board && vcore == o.vcore;
    }
};

class ClimateTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        sim::InstallToolBoard(board());
    }
    uint8_t Read(uint8_t offset) {
        // In takes an absolute port number and a width in bytes, so the window's base is added to
        // the offset here.
        return uint8_t(sim::FindSensorWindow(board())->In(uint16_t(sim::kSensorWindowBase + offset), 1));
    }
    int Fan(int f) {
        uint8_t at = sim::kClimateFans[f].window_offset;
        // The high byte sits at the lower offset: 0x04 followed by 0xE2 reads as 1250 rpm.
        return Read(at) << 8 | Read(uint8_t(at + 1));
    }
    Readings At(uint32_t ms) {
        // The clock is assigned, not advanced, and no update call follows; the readings have to
        // catch up with the new time on their own.
        board().now_ms = ms;
        Readings r;
        // Temperatures are signed bytes: 0xFB has to become -5, not 251. Vcore below stays a raw,
        // unsigned count.
        r.cpu = int8_t(Read(sim::kSensorCpuTemp));
        r.package = int8_t(Read(sim::kSensorPackageTemp));
        r.vrm = int8_t(Read(sim::kSensorVrmTemp));
        r.board = int8_t(Read(sim::kSensorBoardTemp));
        for (int f = 0; f < sim::kClimateFanCount; ++f) r.fans[f] = Fan(f);
        r.vcore = Read(sim::kSensorVcore);
        return r;
    }
    sim::SuperIoChip& chip() { return *sim::FindSuperIo(board()); }
};

TEST_F(ClimateTest, TheSameClockGivesTheSameReadings) {
    Readings a = At(45000);
    FreshBoard();
    sim::InstallToolBoard(board());
    Readings b = At(45000);
    EXPECT_TRUE(a == b);
}

TEST_F(ClimateTest, ReadingsMoveWithTheClockAndOnlyWithIt) {
    Readings first = At(10000);
    Readings again = At(10000);
    EXPECT_TRUE(first == again) << "no time passed";
    // Just the fan is compared, since 300 ms need not move a temperature by a whole degree.
    Readings later = At(10300);
    EXPECT_NE(first.fans[0], later.fans[0]);
}

TEST_F(ClimateTest, TheBusyStretchHeatsTheCpu) {
    // The cycle: idle to 30 s, busy to 60 s, medium to 90 s.
    EXPECT_EQ(sim::Climate::LoadAt(10000), 80u);
    EXPECT_EQ(sim::Climate::LoadAt(45000), 900u);
    EXPECT_EQ(sim::Climate::LoadAt(75000), 450u);
    // One whole cycle later the phase is 45 s again, so the load repeats.
    EXPECT_EQ(sim::Climate::LoadAt(sim::kLoadCycleMs + 45000), 900u);
    // Both samples are taken one second before their phase ends, when the temperature has had
    // nearly the full 30 s to follow the load.
    Readings idle = At(29000);
    Readings busy = At(59000);
    EXPECT_GT(busy.cpu, idle.cpu + 10);
    EXPECT_GT(busy.package, busy.cpu);
    EXPECT_GT(busy.fans[0], idle.fans[0]) << "the smart fan follows the CPU";
    EXPECT_LT(busy.vcore, idle.vcore) << "vcore droops under load";
}

TEST_F(ClimateTest, AFanFollowsItsControlModeDutyAndSwitch) {
    using namespace sim::climate;
    // Duty scales the full speed of 2400 rpm by duty / 255, so 128 gives 2400 * 128 / 255 = 1204.
    // The low-speed switch leaves 60 percent of it, 1440.
    const struct {
        const char* what;
        uint8_t mode, duty;
        bool low_speed;
        int want;  // rpm after a minute, within the tachometer's scatter
    } cases[] = {
        {"manual full", kFanModeManual, 255, false, 2400},
        {"manual half", kFanModeManual, 128, false, 1204},
        {"manual stopped", kFanModeManual, 0, false, 0},
        {"manual full, low-speed switch", kFanModeManual, 255, true, 1440},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshBoard();
        sim::InstallToolBoard(board());
        uint8_t bank = sim::kClimateFans[0].hwm_bank;
        // Manual mode takes the CPU temperature out of the result. The registers are set before
        // the clock moves, so the whole minute runs under them.
        chip().SetHwmRegister(bank, kHwmFanControlMode, c.mode);
        chip().SetHwmRegister(bank, kHwmFanDuty, c.duty);
        chip().SetRegister(kFanSwitchDevice, kFanSwitchRegister, c.low_speed ? sim::kClimateFans[0].switch_bit : 0);
        int rpm = At(60000).fans[0];
        EXPECT_NEAR(rpm, c.want, 12);
    }
}

TEST_F(ClimateTest, ABoardSavedMidwayReadsAsOneThatRanThrough) {
    Readings through = At(50000);
    FreshBoard();
    sim::InstallToolBoard(board());
    // The result is dropped on purpose: reading at 20 s brings the model to the midpoint that is
    // then saved.
    At(20000);
    std::vector<uint8_t> saved = sim::SaveBoardState(board(), 1000);
    FreshBoard();
    sim::InstallToolBoard(board());
    std::string error;
    // Saved and loaded at the same wall time, 1000, so no idle time is added and the clock resumes
    // at 20000 ms.
    ASSERT_TRUE(sim::LoadBoardState(board(), saved.data(), saved.size(), 1000, &error)) << error;
    // The rest of the run crosses the change from idle to busy at 30 s, so a lost temperature or
    // clock would show.
    EXPECT_TRUE(through == At(50000));
}

TEST_F(ClimateTest, AStaticWindowKeepsWhatWasSet) {
    // The default firmware alone is installed here, without the tool board's climate, so a minute
    // of clock time must not move the value.
    FreshBoard();
    sim::InstallDefaultFirmware(board());
    sim::FindSensorWindow(board())->SetTemperature(sim::kSensorCpuTemp, 71);
    board().now_ms = 60000;
    EXPECT_EQ(Read(sim::kSensorCpuTemp), 71);
}

// ---- the variable store in the NVRAM volume ----

// The data of the variable's record in the volume, or empty.
std::vector<uint8_t> RecordData(const uint8_t* flash, const std::u16string& name) {
    const uint8_t* volume = flash + sim::nvram::kVolumeOffset;
    // The 16-bit value at offset 48 of the volume header tells where the first record starts.
    uint32_t at = sim::Get16(volume + 48);
    // The walk ends where a record header would no longer fit or the start mark is missing, which
    // is how the space after the last record stops it.
    while (at + sim::nvram::kRecordHeaderSize <= sim::nvram::kVolumeSize &&
           sim::Get16(volume + at) == sim::nvram::kRecordStart) {
        const uint8_t* r = volume + at;
        uint32_t name_bytes = sim::Get32(r + 8), data_bytes = sim::Get32(r + 12);
        std::u16string n;
        // The stored name ends in a zero character that is left out: "Setup" takes 12 bytes, and i
        // runs from 0 to 8 for five characters.
        for (uint32_t i = 0; i + 2 < name_bytes; i += 2) n.push_back(char16_t(sim::Get16(r + 32 + i)));
        if (n == name) return std::vector<uint8_t>(r + 32 + name_bytes, r + 32 + name_bytes + data_bytes);
        // The next record starts at the size rounded up to a multiple of 4: a sum of 46 bytes
        // moves on by 48.
        at += (sim::nvram::kRecordHeaderSize + name_bytes + data_bytes + 3) & ~3u;
    }
    return {};
}

TEST_F(ClimateTest, TheFirmwareWritesItsVariablesIntoTheNvramVolume) {
    sim::VariableStore* store = sim::FindVariableStore(board());
    uint8_t* flash = sim::FindFlash(board())->data();
    store->WriteField(u"Setup", sim::Guid(sim::kSetupGuidText), 2, 1, 0x5C);
    std::vector<uint8_t> setup = RecordData(flash, u"Setup");
    // Fatal, because the next line indexes into the data.
    ASSERT_EQ(setup.size(), 0x1000u);
    EXPECT_EQ(setup[2], 0x5C);
    store->Set(u"Fresh", sim::Guid(sim::kSetupGuidText), {7, 8});
    EXPECT_EQ(RecordData(flash, u"Fresh"), (std::vector<uint8_t>{7, 8}));
    store->Delete(u"Fresh", sim::Guid(sim::kSetupGuidText));
    // RecordData gives an empty vector for a missing record, and the same for one without data.
    EXPECT_TRUE(RecordData(flash, u"Fresh").empty());
    // The volume header stays as it was.
    EXPECT_EQ(sim::Get32(flash + sim::nvram::kVolumeOffset + 40), 0x4856465Fu);
}

TEST_F(ClimateTest, AVolumeWithoutHeaderIsNotWritten) {
    uint8_t* flash = sim::FindFlash(board())->data();
    // Filling the whole volume also wipes its header, so the store finds no volume to write into.
    std::fill(flash + sim::nvram::kVolumeOffset, flash + sim::nvram::kVolumeOffset + sim::nvram::kVolumeSize, 0xFF);
    sim::FindVariableStore(board())->WriteField(u"Setup", sim::Guid(sim::kSetupGuidText), 2, 1, 0x5C);
    // The fatal check stops at the first changed byte and prints its offset, instead of failing
    // once per byte.
    for (uint32_t i = 0; i < sim::nvram::kVolumeSize; ++i) ASSERT_EQ(flash[sim::nvram::kVolumeOffset + i], 0xFF) << i;
}

}  // namespace
