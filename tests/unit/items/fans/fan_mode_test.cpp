// The fan mode items of group 0x04 on the default board: modes from the
// firmware's fan settings, the low-speed switch items against the Super I/O
// chip and the chipset pads, and the paths where the global lock is held.
#include <gtest/gtest.h>

#include <cstring>

#include "items/fans/fan_header.h"
#include "items/fans/fan_mode_items.h"
#include "plugin/init_chain.h"
#include "support/plugin_fixture.h"
#include "support/superio_fixture.h"

namespace {

// These Ids pick the header an item serves: the CPU items use fan 0, the SYS items fan 1 and the
// AUX3 item fan 2, whose header number is 5.
constexpr uint32_t kCpuMode = 0x04060018, kSysMode = 0x04070078, kAux3Mode = 0x04070068;
constexpr uint32_t kCpuSwitch = 0x040D001D, kSysSwitch = 0x040D007D;

class FanModes : public SuperIoTest {
protected:
    // One byte of a fan settings variable.
    void SetByte(const char* variable, uint32_t offset, uint8_t value) {
        // A failed ASSERT returns only from this helper, so the calling test would run on with the
        // byte unset.
        ASSERT_TRUE(store().WriteField(sim::Utf16(variable), sim::Guid(sim::kSetupGuidText), offset, 1, value));
    }
    // Each fan has a 24-byte record whose first byte is the control, so fan 2 lands at offset 48.
    void SetControl(uint32_t fan, uint8_t control) { SetByte("VexaWispSetupData", fan * 24, control); }
    // Indexed by header number, one byte each, not by fan index: the pump is fan 2 here but byte
    // 5.
    void SetDetect(uint32_t header_number, uint8_t detect) { SetByte("VexaFanSetupFeatures", header_number, detect); }
    // The firmware owns the lock and never lets go.
    void HoldLock() { acpi().HoldLock(0xFFFFFFFFu); }
    // Bit 1 of the ACPI global lock word marks it as owned, which is why the tests mask with 0x2
    // after a call.
    uint32_t LockWord() { return acpi().lock_word(); }
};

// A record filled with recognisable values, so a field the item leaves alone can be told from one
// it writes. Status starts as INVALID, so an item that returns without setting a status is caught
// as well.
ITEM_STATUS Status() {
    ITEM_STATUS s = PatternStatus();
    s.Status = ITEM_STATUS_INVALID;
    return s;
}

// ---- C_FAN_AUTO_DETECT_ITEM -------------------------------------------------

TEST_F(FanModes, ModeFromControlAndDetectedMode) {
    // The CPU item counts from 0 and the other two from 1, so the same mode reads one lower on the
    // CPU: detected 1 gives 0, 1, 1 and detected 0 gives 1, 2, 2. A detected 2 reads like 0.
    // Control 1 forces the result of detected 1, and control 2 that of detected 0.
    struct Case {
        uint8_t control, detect;
        int32_t cpu, sys, aux3;  // what each item reports
    };
    const Case cases[] = {
        {0, 1, 0, 1, 1},                   // automatic, detected 1
        {0, 0, 1, 2, 2},                   // automatic, detected 0
        {0, 2, 1, 2, 2}, {1, 0, 0, 1, 1},  // control 1 overrides
        {1, 2, 0, 1, 1}, {2, 1, 1, 2, 2},  // control 2 overrides
        {2, 0, 1, 2, 2}, {7, 1, 0, 1, 1},  // an unknown control counts as automatic
        {7, 0, 1, 2, 2},
    };
    C_FAN_AUTO_DETECT_ITEM cpu(ItemDesc(kCpuMode).info()), sys(ItemDesc(kSysMode).info()),
        aux3(ItemDesc(kAux3Mode).info());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << int(c.control) << " detect " << int(c.detect));
        // The CPU, chassis and AIO pump headers are numbers 0, 1 and 5.
        for (uint32_t fan = 0; fan < 3; ++fan) SetControl(fan, c.control);
        SetDetect(0, c.detect);
        SetDetect(1, c.detect);
        SetDetect(5, c.detect);
        struct Item {
            C_FAN_AUTO_DETECT_ITEM* item;
            int32_t expected;
        } items[] = {{&cpu, c.cpu}, {&sys, c.sys}, {&aux3, c.aux3}};
        for (const Item& it : items) {
            ITEM_STATUS s = Status();
            it.item->GetItem(&s);
            EXPECT_EQ(s.Status, ITEM_STATUS_OK);
            EXPECT_EQ(s.value, it.expected);
        }
        // Checked after each read, since a lock left owned by one item would make the next one
        // wait and give up.
        EXPECT_EQ(LockWord() & 0x2, 0u) << "the lock is given back";
    }
}

// Each item reads its own header's bytes: offset 0/24/48 of the settings and
// 0/1/5 of the detected modes (the AIO pump is header 5, not 2).
TEST_F(FanModes, EachItemReadsItsOwnHeader) {
    struct Case {
        uint32_t id;
        uint32_t fan, header_number;
        int32_t detected_1;  // report for automatic with detected mode 1
    };
    // With automatic control and detected mode 1 the CPU item reports 0 and the others 1; the
    // second read below expects one more than that.
    const Case cases[] = {{kCpuMode, 0, 0, 0}, {kSysMode, 1, 1, 1}, {kAux3Mode, 2, 5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        C_FAN_AUTO_DETECT_ITEM item(ItemDesc(c.id).info());
        // Every other byte says "detected 1, control 2"; only the item's own say otherwise.
        for (uint32_t n = 0; n < 8; ++n) SetDetect(n, 1);
        for (uint32_t fan = 0; fan < 3; ++fan) SetControl(fan, 2);
        // A decoy for the pump, which is fan 2 but header 5: an item that looked up the detected
        // mode by fan index would find 0 here and report 2 instead of 1.
        SetDetect(2, 0);
        // Only this fan is set to automatic. An item reading another fan's record would meet
        // control 2 and report the higher mode on the first read.
        SetControl(c.fan, 0);
        ClearSeen();
        ITEM_STATUS s = Status();
        item.GetItem(&s);
        EXPECT_EQ(s.value, c.detected_1);
        // Now only the item's own detected byte changes, so the rise by one proves that this is
        // the byte it reads.
        SetDetect(c.header_number, 0);
        item.GetItem(&s);
        EXPECT_EQ(s.value, c.detected_1 + 1);
        char first[64];
        std::snprintf(first, sizeof first, "Group04 Auto detect - GetItem 0x%X.\r\n", c.id);
        // Each read traces two lines, the item's own and the one with the bytes it used. The
        // ASSERT ends the test before a shorter list could be indexed out of range.
        ASSERT_EQ(lines().size(), 4u);
        EXPECT_EQ(lines()[0], first);
        EXPECT_EQ(lines()[1], "Group04 GetFanModeFromNVRAM DetectMode = 1, Control = 0\r\n");
        EXPECT_EQ(lines()[3], "Group04 GetFanModeFromNVRAM DetectMode = 0, Control = 0\r\n");
    }
}

// The firmware answers each one-byte get with a whole data word; only the
// field's byte counts.
TEST_F(FanModes, ModeTakesOnlyTheSettingBytes) {
    // The low byte is zero, where the setting itself belongs, and the three bytes above it are
    // not.
    mailbox().answer_junk = 0xDEADBE00;
    struct Case {
        uint8_t control, detect;
        int32_t sys;
    };
    // The pair (1, 0) shows junk kept in the control: it would no longer equal 1, would count as
    // automatic, and detected 0 would then report 2 instead of 1.
    const Case cases[] = {{0, 1, 1}, {0, 0, 2}, {1, 0, 1}, {2, 1, 2}};
    C_FAN_AUTO_DETECT_ITEM sys(ItemDesc(kSysMode).info());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << int(c.control) << " detect " << int(c.detect));
        SetControl(1, c.control);
        SetDetect(1, c.detect);
        ClearSeen();
        ITEM_STATUS s = Status();
        sys.GetItem(&s);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, c.sys);
        char line[80];
        // The trace is compared too because it prints both values with all their digits, so upper
        // bytes left in either would show even where the mode happens to come out right.
        std::snprintf(line, sizeof line, "Group04 GetFanModeFromNVRAM DetectMode = %X, Control = %X\r\n", c.detect,
                      c.control);
        ASSERT_EQ(lines().size(), 2u);
        EXPECT_EQ(lines()[1], line);
    }
}

// When the lock can't be had, the item gives up without touching the record: the status stays as
// Status() set it and the value keeps its pattern. The caller must treat such a record as having
// no answer.
TEST_F(FanModes, AutoDetectWithTheLockHeldLeavesNoStatus) {
    HoldLock();
    C_FAN_AUTO_DETECT_ITEM item(ItemDesc(kSysMode).info());
    ITEM_STATUS s = Status();
    // Both counters keep running over the life of the board, so the test compares differences from
    // here.
    uint64_t requests = mailbox().requests.size();
    uint64_t sleeps = board().sleeps;
    item.GetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_INVALID);
    EXPECT_EQ(board().sleeps - sleeps, 3000u) << "3000 tries, 1 ms apart";
    EXPECT_EQ(s.value, 0x22222222);
    EXPECT_EQ(mailbox().requests.size(), requests) << "no variable was read";
}

// The detected mode is read-only: even with store and apply both requested, the write answers
// UNSUPPORTED rather than leaving the status unset.
TEST_F(FanModes, AutoDetectCannotBeWritten) {
    C_FAN_AUTO_DETECT_ITEM item(ItemDesc(kCpuMode).info());
    ITEM_STATUS s = Status();
    s.value = 1;
    s.operation = ITEM_OP_STORE | ITEM_OP_APPLY;
    item.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_UNSUPPORTED);
}

// ---- C_FAN_EQ_MODE_ITEM::GetItem --------------------------------------------

TEST_F(FanModes, SwitchReadsTheDetectPad) {
    struct Case {
        uint32_t id;
        uint32_t pad;
        bool level;
    };
    const Case cases[] = {
        {kCpuSwitch, 0x08050010, true},
        {kCpuSwitch, 0x08050010, false},
        {kSysSwitch, 0x080B000D, true},
        {kSysSwitch, 0x080B000D, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " level " << c.level);
        // Both pads get the wrong level first and the case's own pad is corrected last. In the
        // other order the second line would overwrite the level under test.
        pads().SetInputLevel(0x08050010, !c.level);  // the other pad says the opposite
        pads().SetInputLevel(0x080B000D, !c.level);
        pads().SetInputLevel(c.pad, c.level);
        C_FAN_EQ_MODE_ITEM item(ItemDesc(c.id).info());
        ClearSeen();
        ITEM_STATUS s = Status();
        item.GetItem(&s);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, c.level ? 1 : 0);
        ASSERT_EQ(lines().size(), 3u);
        char first[64];
        std::snprintf(first, sizeof first, "Group04 EQ mode - GetItem 0x%X, ", c.id);
        EXPECT_EQ(lines()[0], first);
        // Only the digit after "Mode" follows the pad; the text in brackets is the same for both
        // levels.
        EXPECT_EQ(lines()[2], c.level ? "Mode 1 (PWM=1, DC=0).\r\n" : "Mode 0 (PWM=1, DC=0).\r\n");
        EXPECT_EQ(acpi().lock_word() & 0x2, 0u);
        // No SMI means that the answer comes from the pad and not from a firmware call.
        EXPECT_TRUE(board().Entries(sim::Op::Smi).empty());
    }
}

// Unlike the mode items, this read succeeds while the firmware holds the lock. Adding a lock to it
// would turn this result into a give-up.
TEST_F(FanModes, SwitchReadTakesNoLock) {
    HoldLock();
    pads().SetInputLevel(0x08050010, true);
    C_FAN_EQ_MODE_ITEM item(ItemDesc(kCpuSwitch).info());
    ITEM_STATUS s = Status();
    item.GetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 1);
}

TEST_F(FanModes, AnItemWithoutASwitchHeaderFails) {
    // 0x040D005D: an Id of the switch kind that serves no header.
    const uint32_t ids[] = {0x040D005D, kCpuMode};
    for (uint32_t id : ids) {
        SCOPED_TRACE(id);
        C_FAN_EQ_MODE_ITEM item(ItemDesc(id).info());
        ClearSeen();
        ITEM_STATUS s = Status();
        item.GetItem(&s);
        EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
        // A well-formed request, so the failure can come only from the Id and not from the buffer
        // checks.
        uint8_t request[2] = {1, 1};
        // The record is renewed because the read has already left FAILED in it, which would
        // satisfy the check on the write.
        s = Status();
        s.Buffer = request;
        s.BufferSize = 2;
        item.SetItem(&s);
        EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
        EXPECT_EQ(s.BufferSize, 18u);
        EXPECT_TRUE(chip().config_writes.empty());
    }
}

// ---- C_FAN_EQ_MODE_ITEM::SetItem --------------------------------------------

struct SwitchCase {
    const char* what;
    uint32_t id;
    // Bytes 0 and 1 of the request. Enable 1 turns the switch on and ignores the mode; 0 turns it
    // off and then applies mode 1 (PWM) or 0 (DC), while any other mode leaves the pins alone. The
    // case with enable 2 does nothing at all.
    uint8_t enable, mode;
    uint8_t e1_after;        // device 0x0D register 0xE1, from 0xF0 | the other header's bit
    uint8_t pin_a, pin_b;    // the header's mode pins
    int pin_a_level;         // -1: not configured
    int pin_b_level;         // -1: not configured; 2: made an input
    const char* mode_trace;  // null: none
};

TEST_F(FanModes, LowSpeedSwitchWrites) {
    const SwitchCase cases[] = {
        {"SYS (0,1): PWM", kSysSwitch, 0, 1, 0xF2, 50, 52, 1, 2, "PWM MODE\r\n"},
        {"SYS (0,0): DC", kSysSwitch, 0, 0, 0xF2, 50, 52, 0, 0, "DC Mode\r\n"},
        {"SYS (1,x): switch on", kSysSwitch, 1, 9, 0xF3, 50, 52, -1, -1, nullptr},
        {"SYS (2,x): nothing", kSysSwitch, 2, 1, 0xF2, 50, 52, -1, -1, nullptr},
        {"SYS (0,5): switch off only", kSysSwitch, 0, 5, 0xF2, 50, 52, -1, -1, nullptr},
        {"CPU (0,1): PWM", kCpuSwitch, 0, 1, 0xF1, 71, 3, 1, 2, "PWM MODE\r\n"},
        {"CPU (0,0): DC", kCpuSwitch, 0, 0, 0xF1, 71, 3, 0, 0, "DC Mode\r\n"},
        {"CPU (1,0): switch on", kCpuSwitch, 1, 0, 0xF3, 71, 3, -1, -1, nullptr},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Pins made GPIO by one case must not carry over, or the cases that expect them
        // unconfigured would fail.
        Reinstall(sim::DefaultFirmwareConfig());
        // The other header's switch is on; this one's is on only where the case turns it off.
        uint8_t own = c.id == kSysSwitch ? 0x01 : 0x02;
        // The item's bit starts opposite to what the write should leave, except for enable 2. SYS
        // off starts at 0xF3 and ends at 0xF2; SYS on starts at 0xF2 and ends at 0xF3; CPU off
        // goes from 0xF3 to 0xF1. The upper four bits and the other header's bit must survive.
        chip().SetRegister(0x0D, 0xE1, uint8_t(0xF0 | (0x03 & ~own) | (c.enable == 0 ? own : 0)));
        ClearSeen();
        C_FAN_EQ_MODE_ITEM item(ItemDesc(c.id).info());
        // The two 0xEE bytes lie beyond the declared size of 2 and serve as a mark against writes
        // past it.
        uint8_t request[4] = {c.enable, c.mode, 0xEE, 0xEE};
        ITEM_STATUS s = Status();
        s.Buffer = request;
        s.BufferSize = 2;
        item.SetItem(&s);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        // The size comes back as 18 whatever was sent; the failing writes in this file expect the
        // same.
        EXPECT_EQ(s.BufferSize, 18u);
        EXPECT_EQ(request[2], 0xEE);
        EXPECT_EQ(chip().Register(0x0D, 0xE1), c.e1_after);
        EXPECT_EQ(chip().IsGpio(c.pin_a), c.pin_a_level >= 0);
        // Level 2 counts as configured as well: the pin is a GPIO, but an input. PWM drives pin A
        // high and releases pin B, while DC drives both low.
        EXPECT_EQ(chip().IsGpio(c.pin_b), c.pin_b_level >= 0);
        if (c.pin_a_level >= 0) {
            EXPECT_TRUE(chip().IsOutput(c.pin_a));
            EXPECT_EQ(chip().PinLevel(c.pin_a), c.pin_a_level == 1);
        }
        if (c.pin_b_level == 2) {
            EXPECT_FALSE(chip().IsOutput(c.pin_b));
        }
        if (c.pin_b_level == 0) {
            EXPECT_TRUE(chip().IsOutput(c.pin_b));
            EXPECT_FALSE(chip().PinLevel(c.pin_b));
        }
        char first[64];
        std::snprintf(first, sizeof first, "Group04 EQ mode - SetItem 0x%X.\r\n", c.id);
        ASSERT_FALSE(lines().empty());
        EXPECT_EQ(lines()[0], first);
        bool traced = false;
        for (const std::string& l : lines()) traced |= (l == "PWM MODE\r\n" || l == "DC Mode\r\n");
        if (c.mode_trace) {
            ASSERT_GE(lines().size(), 2u);
            EXPECT_EQ(lines()[1], c.mode_trace);
        } else {
            EXPECT_FALSE(traced);
        }
        // This differs from enable 0 with an unknown mode, which still clears the switch bit: here
        // not one configuration write may happen.
        if (c.enable == 2) {
            EXPECT_TRUE(chip().config_writes.empty()) << "nothing reaches the chip";
        }
        EXPECT_EQ(acpi().lock_word() & 0x2, 0u);
    }
}

TEST_F(FanModes, SwitchWriteWithTheLockHeldChangesNothing) {
    chip().SetRegister(0x0D, 0xE1, 0x03);
    HoldLock();
    C_FAN_EQ_MODE_ITEM item(ItemDesc(kSysSwitch).info());
    // With the lock free this request would clear bit 0 of register 0xE1, taking 0x03 to 0x02, so
    // an unchanged register shows that the write was dropped.
    uint8_t request[2] = {0, 1};
    ITEM_STATUS s = Status();
    s.Buffer = request;
    s.BufferSize = 2;
    ClearSeen();
    uint64_t sleeps = board().sleeps;
    item.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_INVALID);
    EXPECT_EQ(board().sleeps - sleeps, 3000u) << "3000 tries, 1 ms apart";
    EXPECT_EQ(s.BufferSize, 18u);
    EXPECT_EQ(chip().Register(0x0D, 0xE1), 0x03);
    // Stricter than comparing the register: no chip port may be touched, index ports included,
    // while the firmware owns the lock.
    EXPECT_TRUE(ChipPortLog().empty());
}

TEST_F(FanModes, SwitchWriteReadsOnlyWithinTheBuffer) {
    struct Case {
        const char* what;
        // The null case keeps a size of 2, so a check of the size alone wouldn't stop it.
        bool null_buffer;
        uint32_t size;
    };
    const Case cases[] = {{"null buffer", true, 2}, {"one byte", false, 1}, {"empty", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chip().SetRegister(0x0D, 0xE1, 0x03);
        C_FAN_EQ_MODE_ITEM item(ItemDesc(kSysSwitch).info());
        uint8_t request[2] = {0, 1};
        ITEM_STATUS s = Status();
        s.Buffer = c.null_buffer ? nullptr : request;
        s.BufferSize = c.size;
        ClearSeen();
        item.SetItem(&s);
        // A bad buffer is answered with FAILED, whereas a lock that can't be had leaves the status
        // unset; callers can tell the two apart.
        EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
        EXPECT_EQ(s.BufferSize, 18u);
        EXPECT_EQ(chip().Register(0x0D, 0xE1), 0x03);
        EXPECT_TRUE(ChipPortLog().empty());
    }
}

// ---- the table itself -------------------------------------------------------

TEST(FanHeaderTable, BanksAndPins) {
    struct Case {
        uint32_t fan;
        uint8_t bank;
    };
    // The banks don't follow the fan order: fan 0 (CPU) is bank 2 and fan 1 (chassis) bank 1. An
    // index past the three headers answers 0xFF, which callers must check before using it as a
    // bank.
    const Case cases[] = {{0, 0x02}, {1, 0x01}, {2, 0x0A}, {3, 0xFF}, {16, 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fan);
        EXPECT_EQ(FanHeaderBank(c.fan), c.bank);
    }
    EXPECT_STREQ(FAN_HEADER[1].Label, "Chassis Fan");
    EXPECT_EQ(FAN_HEADER[2].HeaderNumber, 5);
    // The pump has no low-speed switch, so its pin B is a pad entry with pad 0 and names no real
    // pin.
    EXPECT_EQ(FAN_HEADER[2].LowSpeedSwitch, 0);
    EXPECT_EQ(FAN_HEADER[2].SwitchPinB.Kind, GPIO_KIND_PCH_PAD);
    EXPECT_EQ(FAN_HEADER[2].SwitchPinB.Pad, 0u);
    // The same pin 3 and pad 0x080B000D that the switch tests above expect to see used; a change
    // to the table has to be matched there.
    EXPECT_EQ(FAN_HEADER[0].SwitchPinB.SioPin, 3);
    EXPECT_EQ(FAN_HEADER[1].DetectPin.Pad, 0x080B000Du);
}

}  // namespace
