// Group 0x06: the hardware monitor readings on known bytes of the simulated
// sensor window, their descriptors as the host sees them after process
// attach, and the global lock around every reading.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "items/monitor/monitor_items.h"
#include "plugin/dllmain.h"
#include "plugin/init_chain.h"
#include "support/case_table.h"
#include "support/plugin_fixture.h"
#include "support/plugin_firmware_fixture.h"

namespace {

// Checks the monitor items along two routes: built directly and read through the host's wrapper,
// and registered by DllMain and read from the host's table. Tests put raw bytes or settings into
// the simulated board, run the item, then compare the status, the value and the ports that the
// board logged. The fixture places a forwarding device before the sensor window, so one pass
// yields both the reading and the lock state at the time. Fan settings have to be written before
// an item is built or the plugin attached, because a fan takes its Min during construction.
constexpr uint64_t kWindow = 0x0A00;

// Formats one id for trace messages and for exact comparison with debug lines. The format must
// consume exactly one 32-bit unsigned argument, and text beyond 95 characters is cut off.
std::string Line(const char* format, uint32_t id) {
    char text[96];
    std::snprintf(text, sizeof text, format, id);
    return text;
}

// Sits in front of the sensor window and notes, for every byte read, whether
// the ACPI global lock was owned at that moment.
class LockWitness : public sim::PortDevice {
public:
    // Keeps references only, so the window and the ACPI model must outlive the witness.
    LockWitness(sim::PortDevice& window, sim::AcpiModel& acpi) : window_(window), acpi_(acpi) {}
    uint32_t In(uint16_t port, uint32_t size) override {
        ++reads;
        // The lock word is sampled before the read is forwarded, so it shows the state in which
        // the item issued the access. A miss is counted rather than failed here; ExpectLockFree
        // reports it.
        if (!(acpi_.lock_word() & GLOBAL_LOCK_OWNED)) ++unlocked_reads;
        return window_.In(port, size);
    }
    void Out(uint16_t port, uint32_t value, uint32_t size) override { window_.Out(port, value, size); }
    uint32_t reads = 0, unlocked_reads = 0;

private:
    sim::PortDevice& window_;
    sim::AcpiModel& acpi_;
};

class MonitorItems : public PluginFirmwareTest {
protected:
    // The base SetUp has to run first, since the board, sensors and ACPI model used below come
    // from it. The board takes ownership of the witness, and witness_ is just a borrowed pointer
    // for reading the counters. Ports 0x0A00 to 0x0AFF then go through the witness.
    void SetUp() override {
        PluginFirmwareTest::SetUp();
        witness_ = board().OwnDevice(std::make_unique<LockWitness>(sensors(), acpi()));
        board().AttachPorts(uint16_t(kWindow), 0x100, witness_);
    }
    // Window ports read since the mark, in order.
    std::vector<uint64_t> WindowReadsSince(size_t mark) {
        // The mark is a log size taken before the action, so entries from that index on belong to
        // the action. Accesses of other kinds or outside 0x0A00 to 0x0AFF are skipped, which lets
        // callers compare the result with an exact port list.
        std::vector<uint64_t> ports;
        for (size_t k = mark; k < board().log.size(); ++k) {
            const sim::Access& a = board().log[k];
            if (a.op == sim::Op::PortIn && a.addr >= kWindow && a.addr < kWindow + 0x100u) ports.push_back(a.addr);
        }
        return ports;
    }
    // One read through the host's read wrapper.
    ITEM_STATUS Read(C_ITEM* item) {
        // Starting from a filled pattern instead of zeros makes a field that the item never wrote
        // recognisable; the held-lock test relies on this for value.
        ITEM_STATUS s = PatternStatus();
        ReadWrapper(item, &s);
        return s;
    }
    // Checks that the lock was released with no request left pending, and that no read bypassed
    // it. The unlocked count runs for the whole test and is not reset between table rows, so one
    // bad row also fails the rows after it.
    void ExpectLockFree() {
        EXPECT_EQ(acpi().lock_word() & (GLOBAL_LOCK_OWNED | GLOBAL_LOCK_PENDING), 0u);
        EXPECT_EQ(witness_->unlocked_reads, 0u) << "a window byte was read outside the global lock";
    }
    LockWitness* witness_ = nullptr;
};

// ---- one-byte readings: temperatures (signed byte x 10) and voltages --------------

template <class T>
std::shared_ptr<C_ITEM> Make(uint32_t id) {
    return std::make_shared<T>(ItemDesc(id).info());  // deleted as a T: the items have no virtual destructor
}
constexpr auto kTemperature = Make<C_HWM_TEMPERATURE_ITEM>;
constexpr auto kVoltage = Make<C_HWM_VOLTAGE_ITEM>;

struct ByteCase {
    std::shared_ptr<C_ITEM> (*make)(uint32_t id);
    uint32_t id;
    // Distance from the window base: 0x71 means port 0x0A71.
    uint8_t offset;
    uint8_t raw;
    int32_t value;
};

// Temperatures treat the raw byte as signed: 0xFB is -5 and gives -50, while 0x7F and 0x80 sit on
// either side of the sign change and give 1270 and -1280. Voltage rows pair each id with its own
// step and divider, for example 206 x 16 = 3296.
const ByteCase kByteReadings[] = {
    {kTemperature, 0x06030012, 0x71, 0xFB, -50},
    {kTemperature, 0x06030012, 0x71, 0x2D, 450},
    {kTemperature, 0x06030015, 0x52, 0x64, 1000},
    {kTemperature, 0x06030014, 0x10, 0x00, 0},
    {kTemperature, 0x06030038, 0x12, 0x7F, 1270},
    {kTemperature, 0x06030038, 0x12, 0x80, -1280},
    // Voltages: 8 or 16 mV per step, through the divider, rounded half up.
    // "CPU Core Voltage": raw 0 is taken as 1: 8 x 1009 / 909 = 8 remainder 800, rounded up.
    {kVoltage, 0x06020011, 0x00, 0, 9},
    {kVoltage, 0x06020011, 0x00, 1, 9},
    {kVoltage, 0x06020011, 0x00, 100, 888},
    {kVoltage, 0x06020011, 0x00, 135, 1199},   // 1080 x 1009 / 909 = 1198.8
    {kVoltage, 0x06020011, 0x00, 255, 2264},   // 2040 x 1009 / 909 = 2264.4
    {kVoltage, 0x06020061, 0x04, 125, 12000},  // x 8 x 12
    {kVoltage, 0x06020061, 0x04, 0, 0},        // only the core rail lifts a 0
    {kVoltage, 0x06020061, 0x04, 255, 24480},
    {kVoltage, 0x06020062, 0x01, 125, 5000},  // x 8 x 5
    {kVoltage, 0x06020062, 0x01, 1, 40},
    {kVoltage, 0x06020063, 0x03, 206, 3296},  // x 16
    {kVoltage, 0x06020063, 0x03, 0, 0},
    {kVoltage, 0x06020064, 0x0A, 75, 1200},  // x 16
    {kVoltage, 0x06020064, 0x0A, 255, 4080},
};

TEST_F(MonitorItems, OneByteReadingsConvertTheirRegister) {
    for (const ByteCase& c : kByteReadings) {
        SCOPED_TRACE(Line("%08X", c.id) + " raw " + std::to_string(c.raw));
        std::shared_ptr<C_ITEM> item = c.make(c.id);
        sensors().SetRaw(c.offset, c.raw);
        // Marked after the register is set up and directly before the read, so that only the
        // item's own accesses are compared.
        size_t mark = board().log.size();
        ITEM_STATUS s = Read(item.get());
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, c.value);
        // Comparing the whole list catches a wrong register as well as a second, needless read of
        // the right one.
        EXPECT_EQ(WindowReadsSince(mark), std::vector<uint64_t>{kWindow + c.offset});
        ExpectLockFree();
    }
}

// ---- fans: high byte first, 164 rpm or less reads as stopped ------------------------

struct FanCase {
    uint32_t id;
    uint8_t offset;  // high byte
    uint8_t high, low;
    int32_t value;
};

// The speed is high x 256 + low: 0x1C, 0x20 gives 7200 and 0x04, 0xD2 gives 1234. 0x00A4 is 164
// and reads as 0, while 0x00A5 is 165 and is kept. The 0x01, 0x00 row exposes swapped bytes, which
// would make 1 and read as stopped instead of 256.
const FanCase kFans[] = {
    {0x06040013, 0x3C, 0x00, 0xA4, 0},   {0x06040013, 0x3C, 0x00, 0xA5, 165},  {0x06040013, 0x3C, 0x1C, 0x20, 7200},
    {0x06040073, 0x3A, 0x00, 0x00, 0},   {0x06040073, 0x3A, 0x04, 0xD2, 1234}, {0x060400A3, 0x44, 0xFF, 0xFF, 65535},
    {0x060400A3, 0x44, 0x01, 0x00, 256},
};

TEST_F(MonitorItems, FansReadBothBytesHighFirstInOneLockHold) {
    for (const FanCase& c : kFans) {
        SCOPED_TRACE(Line("%08X", c.id) + " bytes " + std::to_string(c.high) + "," + std::to_string(c.low));
        C_HWM_FAN_ITEM item(ItemDesc(c.id).info());
        sensors().SetRaw(c.offset, c.high);
        sensors().SetRaw(uint8_t(c.offset + 1), c.low);
        size_t mark = board().log.size();
        ITEM_STATUS s = Read(&item);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, c.value);
        // The order is part of the check: the high byte's port must come first, then the one above
        // it.
        EXPECT_EQ(WindowReadsSince(mark), (std::vector<uint64_t>{kWindow + c.offset, kWindow + c.offset + 1}));
        ExpectLockFree();
    }
}

// Uses the simulated device's own rpm setter instead of hand-split bytes, so the setter and the
// item must agree on the byte layout. 164 is the highest speed that still reads as stopped.
TEST_F(MonitorItems, FanSpeedFromTheRpmSetter) {
    C_HWM_FAN_ITEM item(ItemDesc(0x06040013).info());
    sensors().SetFanRpm(0x3C, 7200);
    EXPECT_EQ(Read(&item).value, 7200);
    sensors().SetFanRpm(0x3C, 164);
    EXPECT_EQ(Read(&item).value, 0);
}

// ---- what every reading item shares -------------------------------------------------

struct AnyReading {
    uint32_t id;
    std::shared_ptr<C_ITEM> (*make)(uint32_t id);
};
// Two ids for each of the three item classes, so the shared rules below are tried on every class.
const AnyReading kReadings[] = {
    {0x06030012, Make<C_HWM_TEMPERATURE_ITEM>}, {0x06030038, Make<C_HWM_TEMPERATURE_ITEM>},
    {0x06040013, Make<C_HWM_FAN_ITEM>},         {0x060400A3, Make<C_HWM_FAN_ITEM>},
    {0x06020011, Make<C_HWM_VOLTAGE_ITEM>},     {0x06020064, Make<C_HWM_VOLTAGE_ITEM>},
};

TEST_F(MonitorItems, WritesAreUnsupportedAndTouchNothing) {
    for (const AnyReading& r : kReadings) {
        SCOPED_TRACE(Line("%08X", r.id));
        std::shared_ptr<C_ITEM> item = r.make(r.id);
        // Taken after construction, because building a fan item already requests a setting; from
        // here on the log must not grow at all.
        size_t mark = board().log.size();
        ITEM_STATUS s = PatternStatus();
        s.value = 5;
        s.operation = ITEM_OP_STORE | ITEM_OP_APPLY;
        WriteWrapper(item.get(), &s);
        EXPECT_EQ(s.Status, ITEM_STATUS_UNSUPPORTED);
        EXPECT_EQ(board().log.size(), mark);
    }
    // Counts over the whole loop, so it covers all six items at once.
    EXPECT_EQ(sensors().writes, 0u);
}

TEST_F(MonitorItems, AHeldGlobalLockLeavesTheStatusUnsetAndReadsNothing) {
    // The lock is held for the entire test, so each item has to run through its full wait and give
    // up.
    acpi().HoldLock(0xFFFFFFFF);
    for (const AnyReading& r : kReadings) {
        SCOPED_TRACE(Line("%08X", r.id));
        std::shared_ptr<C_ITEM> item = r.make(r.id);
        // Cleared for each item so that the last line checked below can only come from this read.
        board().debug_lines.clear();
        size_t mark = board().log.size();
        uint64_t sleeps = board().sleeps;
        ITEM_STATUS s = Read(item.get());
        EXPECT_EQ(s.Status, ITEM_STATUS_INVALID);
        // Compared as a difference because the board's sleep counter keeps running from one item
        // to the next.
        EXPECT_EQ(board().sleeps - sleeps, 3000u) << "3000 tries, 1 ms apart";
        EXPECT_EQ(s.value, 0x22222222) << "value untouched";
        EXPECT_TRUE(WindowReadsSince(mark).empty());
        // Must stop the test here, as taking back() of an empty list is undefined.
        ASSERT_FALSE(lines().empty());
        EXPECT_EQ(lines().back(), Line("item %08X GetItem function return invalid status\r\n", r.id));
    }
    // An item that failed to get the lock must not release it on the way out. ExpectLockFree does
    // not fit here, since the firmware still holds the lock.
    EXPECT_TRUE(acpi().firmware_owns_lock());
}

// The two classes differ for an id with no sensor entry: the temperature item ends as invalid,
// while the fan item succeeds with 0. Neither may touch the window.
TEST_F(MonitorItems, AnItemOutsideTheSensorTableKeepsZeros) {
    const uint32_t unknown = 0x06039999;
    // A temperature without a window sets no status.
    C_HWM_TEMPERATURE_ITEM temperature(ItemDesc(unknown).info());
    size_t mark = board().log.size();
    ITEM_STATUS s = Read(&temperature);
    EXPECT_EQ(s.Status, ITEM_STATUS_INVALID);
    EXPECT_TRUE(WindowReadsSince(mark).empty());
    EXPECT_EQ(lines().back(), Line("item %08X GetItem function return invalid status\r\n", unknown));
    // A fan without a window reads stopped; its Min stays 200 and no variable is read.
    size_t requests = mailbox().requests.size();
    // The descriptor's Min of 7 is there to be replaced: the 200 expected below shows that the fan
    // sets its own default even without a setting to read.
    C_HWM_FAN_ITEM fan(ItemDesc(unknown).Min(7).info());
    EXPECT_EQ(mailbox().requests.size(), requests);
    ITEM_INFO info{};
    fan.GetInfo(&info);
    EXPECT_EQ(info.Min, 200);
    mark = board().log.size();
    s = Read(&fan);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 0);
    EXPECT_TRUE(WindowReadsSince(mark).empty());
    ExpectLockFree();
}

// ---- the sensor table ---------------------------------------------------------------

TEST(HwmSensorTable, TwelveSensorsAndTwoPlaceholders) {
    const uint32_t ids[] = {0x06030012, 0x06030015, 0x06030014, 0x06030038, 0x06040013, 0x06040073,
                            0x060400A3, 0x06020011, 0x06020061, 0x06020062, 0x06020063, 0x06020064};
    uint32_t placeholders = 0;
    for (const HWM_SENSOR& s : HWM_SENSOR_TABLE)
        if (s.Id == 0xFFFFFFFF) ++placeholders;
    EXPECT_EQ(placeholders, 2u);
    for (uint32_t id : ids) {
        SCOPED_TRACE(Line("%08X", id));
        const HWM_SENSOR* s = FindHwmSensor(id);
        // The lookup returns a null pointer for an id it does not know, so this has to stop the
        // test before the fields are read.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Method, 1);
        EXPECT_EQ(s->Vref, 0u);
    }
    EXPECT_EQ(FindHwmSensor(0x06030099), nullptr);
}

// ---- fan Min from the fan settings at load ------------------------------------------

struct FanMinCase {
    uint32_t id;
    // The offsets 7, 31 and 55 lie 24 apart: the same byte 7 in blocks that start at 0, 24 and 48.
    uint32_t offset;  // in "VexaWispSetupData"
    uint8_t setting;
    // A setting of 0 gives 0, and a non-zero setting n gives (n + 1) x 100: 2 gives 300, 9 gives
    // 1000 and 71 gives 7200. 72 would give 7300, above High, so 200 stays.
    int32_t min;
};

// A setting whose Min would lie above the fan's High of 7200 (71 is the last
// that fits) is corrupt data and leaves the default 200.
const FanMinCase kFanMins[] = {
    {0x06040013, 7, 0, 0},       {0x06040013, 7, 2, 300},    {0x06040073, 31, 0, 0},    {0x06040073, 31, 1, 200},
    {0x060400A3, 55, 9, 1000},   {0x060400A3, 55, 255, 200}, {0x06040013, 7, 71, 7200}, {0x06040013, 7, 72, 200},
    {0x06040073, 31, 0x80, 200}, {0x060400A3, 55, 71, 7200}, {0x060400A3, 55, 72, 200}, {0x06040073, 31, 0xFF, 200},
};

TEST_F(MonitorItems, FanMinFromTheFanSettings) {
    for (const FanMinCase& c : kFanMins) {
        SCOPED_TRACE(Line("%08X", c.id) + " setting " + std::to_string(c.setting));
        SetWispByte(c.offset, c.setting);
        // Counted before construction, since the constructor is what sends the request. The
        // descriptor's Min of 1234 matches no expected value, so a Min left unreplaced would show.
        size_t requests = mailbox().requests.size();
        C_HWM_FAN_ITEM item(ItemDesc(c.id).Min(1234).info());
        EXPECT_EQ(mailbox().requests.size(), requests + 1) << "one variable read";
        ITEM_INFO info{};
        item.GetInfo(&info);
        EXPECT_EQ(info.Min, c.min);
        // Taken once: a later change of the setting is not seen.
        SetWispByte(c.offset, uint8_t(c.setting + 1));
        // In the row with setting 2 the byte is now 3, which would give 400 if GetInfo read it
        // again. A setting of 255 wraps to 0 here.
        item.GetInfo(&info);
        EXPECT_EQ(info.Min, c.min);
        SetWispByte(c.offset, 0);
    }
}

// The firmware answers a one-byte get with the whole data word; only the
// field's byte is the setting, whatever the bytes above it hold.
TEST_F(MonitorItems, FanMinTakesOnlyTheSettingByte) {
    // The low byte of the pattern is zero, leaving the setting's place free. The row with 2 can
    // reach 300 only if the bytes above it are dropped.
    mailbox().answer_junk = 0xDEADBE00;
    for (const FanMinCase& c : kFanMins) {
        SCOPED_TRACE(Line("%08X", c.id) + " setting " + std::to_string(c.setting));
        SetWispByte(c.offset, c.setting);
        C_HWM_FAN_ITEM item(ItemDesc(c.id).info());
        ITEM_INFO info{};
        item.GetInfo(&info);
        EXPECT_EQ(info.Min, c.min);
        SetWispByte(c.offset, 0);
    }
}

// ---- group 0x06 as the host sees it after process attach ----------------------------

struct Descriptor {
    uint32_t id;
    const char* name;
    // In every row count is high - low + 1, as the step is 1: 1050 - 350 + 1 = 701. It follows low
    // and not min, so the first fan keeps 7001 = 7200 - 200 + 1 although its min is 300.
    int32_t value, min, count, low, high;
};

// Row order matters: row k is expected at the host position header + 1 + k.
const Descriptor kGroup[] = {
    {0x06030012, "CPU", 750, 350, 701, 350, 1050},
    {0x06030015, "CPU Package", 1500, 350, 1451, 350, 1800},
    {0x06030014, "MotherBoard", 600, 350, 551, 350, 900},
    {0x06030038, "VRM Thermistor", 1100, 0, 1401, 0, 1400},
    {0x06040013, "CPU Fan", 0, 300, 7001, 200, 7200},    // Min from a setting of 2
    {0x06040073, "Chassis Fan", 0, 0, 7001, 200, 7200},  // setting 0
    {0x060400A3, "AIO Pump", 0, 600, 7201, 0, 7200},     // setting 5
    {0x06020011, "CPU Core Voltage", 0, 0, 1701, 0, 1700},
    {0x06020061, "+12V", 0, 10800, 2401, 10800, 13200},
    {0x06020062, "+5V", 0, 4500, 1001, 4500, 5500},
    {0x06020063, "+3.3V", 0, 2970, 661, 2970, 3630},
    {0x06020064, "Memory Controller Voltage", 0, 1000, 1001, 1000, 2000},
};
constexpr uint32_t kGroupCount = sizeof kGroup / sizeof kGroup[0];

class MonitorGroup : public MonitorItems {
protected:
    // The settings must be in place before DllMain, because attach builds the fans and fixes their
    // Min: 2 gives 300, 0 gives 0 and 5 gives 600.
    void Attach() {
        SetWispByte(7, 2);
        SetWispByte(31, 0);
        SetWispByte(55, 5);
        ASSERT_EQ(DllMain(nullptr, DLL_REASON_PROCESS_ATTACH, nullptr), 1);
    }
};

TEST_F(MonitorGroup, RegistersTheHeaderThenTwelveReadingsInOrder) {
    Attach();
    int32_t header = RefHostFind(0x060600A0);
    ASSERT_GE(header, 0);
    uint32_t in_group = 0;
    // The top byte of an id is its group: 0x06030012 >> 24 is 0x06. The shift binds tighter than
    // the comparison. The expected 13 are the header and the twelve readings.
    for (uint32_t i = 0; i < RefHostCount(); ++i)
        if (HostInfo(i).Id >> 24 == 0x06) ++in_group;
    EXPECT_EQ(in_group, 13u);
    for (uint32_t k = 0; k < kGroupCount; ++k) {
        const Descriptor& d = kGroup[k];
        SCOPED_TRACE(d.name);
        ASSERT_EQ(RefHostFind(d.id), header + 1 + int32_t(k));
        ITEM_INFO info = HostInfo(uint32_t(header + 1 + int32_t(k)));
        EXPECT_EQ(info.Id, d.id);
        EXPECT_STREQ(info.Name, d.name);
        EXPECT_EQ(info.Flags, 0x20000000u);
        EXPECT_EQ(info.Value, d.value);
        EXPECT_EQ(info.Min, d.min);
        EXPECT_EQ(info.Step, 1);
        EXPECT_EQ(info.Count, d.count);
        EXPECT_EQ(info.Options, nullptr);
        EXPECT_EQ(info.Low, d.low);
        EXPECT_EQ(info.High, d.high);
        // The registration line must be found before its neighbour is looked at. The entry
        // directly before it has to be the initialize line of the same id, so nothing may be
        // logged between the two.
        auto at = std::find(lines().begin(), lines().end(), Line("register item %08X\r\n", d.id));
        ASSERT_NE(at, lines().end());
        EXPECT_EQ(*(at - 1), Line("to initialize item %08X\r\n", d.id));
    }
}

// Corrupt fan settings (erased setup data reads 0xFF) never give the host a
// fan descriptor whose Min lies above its High.
struct CorruptFanSettingsCase {
    const char* what;
    uint8_t cpu, chassis, pump;  // byte 7 of each fan's block
    int32_t cpu_min, chassis_min, pump_min;
};
// The second row holds both sides of the limit: 72 falls back to 200, while 71 gives 7200, equal
// to High and still accepted.
const CorruptFanSettingsCase kCorruptFanSettingsKeepMinWithinTheRangeCases[] = {
    {"255 255 255", 0xFF, 0xFF, 0xFF, 200, 200, 200},
    {"72 71 128", 72, 71, 0x80, 200, 7200, 200},
    {"2 255 5", 2, 0xFF, 5, 300, 200, 600},
};
// The fixture base already brings the test class, so only the parameter interface is added.
class CorruptFanSettingsKeepMinWithinTheRange : public MonitorGroup,
                                                public ::testing::WithParamInterface<CorruptFanSettingsCase> {};

TEST_P(CorruptFanSettingsKeepMinWithinTheRange, Case) {
    const CorruptFanSettingsCase& c = GetParam();
    // Written directly and not through Attach, which would overwrite these bytes with 2, 0 and 5.
    SetWispByte(7, c.cpu);
    SetWispByte(31, c.chassis);
    SetWispByte(55, c.pump);
    ASSERT_EQ(DllMain(nullptr, DLL_REASON_PROCESS_ATTACH, nullptr), 1);
    const struct {
        uint32_t id;
        int32_t min;
    } fans[] = {{0x06040013, c.cpu_min}, {0x06040073, c.chassis_min}, {0x060400A3, c.pump_min}};
    for (const auto& f : fans) {
        SCOPED_TRACE(Line("%08X", f.id));
        int32_t i = RefHostFind(f.id);
        ASSERT_GE(i, 0);
        ITEM_INFO info = HostInfo(uint32_t(i));
        EXPECT_EQ(info.Min, f.min);
        // Kept apart from the exact value so that the rule itself, Min no higher than High, is
        // stated for the host's copy of the descriptor.
        EXPECT_LE(info.Min, info.High);
        EXPECT_EQ(info.High, 7200);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, CorruptFanSettingsKeepMinWithinTheRange,
                         ::testing::ValuesIn(kCorruptFanSettingsKeepMinWithinTheRangeCases), CaseName());

TEST_F(MonitorGroup, TheHostReadsEveryItemFromTheWindow) {
    Attach();
    // Set after attach, so the host can only get these values if each read goes to the window at
    // that moment. 45 degrees becomes 450, 980 rpm is above the stopped limit, and 125 x 8 x 12 =
    // 12000.
    sensors().SetTemperature(0x71, 45);
    sensors().SetFanRpm(0x3A, 980);
    sensors().SetRaw(0x04, 125);
    const struct {
        uint32_t id;
        int32_t value;
    } reads[] = {{0x06030012, 450}, {0x06040073, 980}, {0x06020061, 12000}};
    for (const auto& r : reads) {
        SCOPED_TRACE(Line("%08X", r.id));
        ITEM_STATUS s = PatternStatus();
        ASSERT_TRUE(RefHostRead(uint32_t(RefHostFind(r.id)), &s));
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, r.value);
    }
    ExpectLockFree();
}

}  // namespace
