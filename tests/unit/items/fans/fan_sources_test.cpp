// Fan temperature sources: the multi-source switch and its per-fan lists,
// the software-temperature feed and the two value holders, against the
// simulated Super I/O hardware monitor: which bank registers were written,
// that every update ran with the update guard bit cleared, and the traces.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "items/fans/fan_sources.h"
#include "plugin/dllmain.h"
#include "plugin/init_chain.h"
#include "support/case_table.h"
#include "support/plugin_firmware_fixture.h"
#include "support/plugin_fixture.h"
#include "support/superio_fixture.h"

namespace {

// Ends a word list sent by the host or returned to it, and is also what a source list answers for
// a slot outside its count.
constexpr uint32_t kEnd = 0xFFFFFFFF;
// Hardware monitor banks. The first three belong to the fans 1, 0 and 2; the last holds the
// registers that receive software temperatures.
constexpr uint8_t kChassis = 0x01, kCpu = 0x02, kPump = 0x0A, kSwTemp = 0x0C;

// The format must take exactly one 32-bit value; text beyond 127 characters is cut off.
std::string Line(const char* format, uint32_t a) {
    char text[128];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

// What reached the chip, decoded from the port log: register writes in the
// hardware monitor (bank, register, value) and writes of the update guard
// register (device 7, register 0x28).
struct ChipEvent {
    char kind;  // 'W' monitor register written, 'G' guard register written
    // For a guard event, bank holds the logical device that was selected at the time, so a write
    // to register 0x28 of the wrong device can be noticed.
    uint8_t bank, reg, value;
};

// Runs the items directly against the simulated chip. The switch finds its lists through the
// global FanSourceLists and not through this fixture, so the fixture owns sixteen lists, publishes
// them there and has to withdraw them again. Tests then compare the register writes rebuilt from
// the port log.
class FanSources : public SuperIoTest {
protected:
    // Priming comes second because it marks registers on the chip that the base fixture sets up.
    void SetUp() override {
        SuperIoTest::SetUp();
        Prime();
    }
    // Fresh source lists, marked registers and nothing seen yet.
    void Prime() {
        // The old lists die here while the globals still point at them; the loop replaces all
        // sixteen pointers before any item runs.
        lists_.clear();
        for (uint32_t fan = 0; fan < 16; ++fan) {
            lists_.push_back(std::make_unique<C_FAN_SOURCE_LIST>(ItemDesc(0x04070080 + fan).info()));
            FanSourceLists[fan] = lists_.back().get();
        }
        // Marks in the kept bits 5-7 of every register the items touch.
        for (uint8_t bank : {kChassis, kCpu, kPump, uint8_t(0x0B)}) {
            // Source registers keep bits 5-7 and take a code in bits 0-4. With 0xA5 here, code
            // 0x1C must give 0xA0 | 0x1C = 0xBC; a write that lost the upper bits would give 0x1C.
            chip().SetHwmRegister(bank, 0x00, 0xA5);
            chip().SetHwmRegister(bank, 0x1D, 0x45);
            chip().SetHwmRegister(bank, 0x1E, 0xC7);
            // Bit 0 of this register is the multi-source switch. It starts set, so turning it off
            // is visible as 0xF0.
            chip().SetHwmRegister(bank, 0x1F, 0xF1);
        }
        // An update should therefore write 0x4A to open the guard and 0x5A to close it.
        chip().SetRegister(0x07, 0x28, 0x5A);  // guard bit 4 set, other bits marked
        ClearSeen();
    }
    void TearDown() override {
        // The lists are destroyed with the fixture, but the globals outlive it and are shared with
        // later tests in the same process.
        for (C_FAN_SOURCE_LIST*& list : FanSourceLists) list = nullptr;
        SuperIoTest::TearDown();
    }

    // Replays the port log as the chip would see it, following which register, device and bank is
    // selected at each moment. Selections only update that state; guard writes and monitor writes
    // become events.
    std::vector<ChipEvent> Events() {
        std::vector<ChipEvent> out;
        // The starting bank is the chip's selection at the time of this call, so it matters only
        // for a monitor write logged before any bank select.
        uint8_t sio_index = 0, device = 0, hwm_index = 0, bank = chip().bank_select() & 0x0F;
        for (const sim::Access& a : board().log) {
            if (a.op != sim::Op::PortOut) continue;
            uint8_t v = uint8_t(a.value);
            // Ports 0x2E and 0x2F are index and data of the Super I/O configuration, where
            // register 0x07 selects the device. Ports 0x295 and 0x296 are index and data of the
            // monitor, where register 0x4E selects the bank in its low four bits. The order of the
            // branches matters: the last one takes each monitor write that wasn't a bank select.
            if (a.addr == 0x2E)
                sio_index = v;
            else if (a.addr == 0x2F && sio_index == 0x07)
                device = v;
            else if (a.addr == 0x2F && sio_index == 0x28)
                out.push_back({'G', device, 0x28, v});
            else if (a.addr == 0x295)
                hwm_index = v;
            else if (a.addr == 0x296 && hwm_index == 0x4E)
                bank = v & 0x0F;
            else if (a.addr == 0x296)
                out.push_back({'W', bank, hwm_index, v});
        }
        return out;
    }
    // Monitor writes only, in order, as (bank, register, value).
    std::vector<std::array<int, 3>> Writes() {
        // Guard writes and bank selects are left out, so expected lists stay valid if an item
        // selects a bank more often than needed.
        std::vector<std::array<int, 3>> out;
        for (const ChipEvent& e : Events())
            if (e.kind == 'W') out.push_back({e.bank, e.reg, e.value});
        return out;
    }
    // Every monitor write lies between a write that cleared the guard bit and
    // one that set it again, and the guard ends set with its other bits kept.
    void ExpectGuarded(bool expect_update = true) {
        // Walks the events as a two-state machine. For a normal update the guard writes are 0x4A,
        // which opens it, and 0x5A, which closes it, with all monitor writes between them.
        std::vector<ChipEvent> events = Events();
        bool open = false;
        int brackets = 0;
        for (const ChipEvent& e : events) {
            if (e.kind == 'G') {
                EXPECT_EQ(e.bank, 0x07) << "guard written in device 7";
                bool cleared = !(e.value & 0x10);
                // Clearing is allowed only while closed and setting only while open, so the two
                // flags must differ before the state changes.
                EXPECT_NE(cleared, open) << "guard cleared twice or set while not cleared";
                if (!cleared) ++brackets;
                open = cleared;
            } else {
                EXPECT_TRUE(open) << "register " << int(e.reg) << " written outside the guard";
            }
        }
        EXPECT_FALSE(open);
        // One bracket for the whole update, however many fans it covers: a bracket per fan would
        // fail here.
        EXPECT_EQ(brackets, expect_update ? 1 : 0);
        EXPECT_EQ(chip().Register(0x07, 0x28), 0x5A);
        // Both low bits must be clear, the owned bit and the pending bit.
        EXPECT_EQ(acpi().lock_word() & 3u, 0u) << "lock given back";
    }

    // A host record whose Buffer holds words.
    ITEM_STATUS Record(std::vector<uint32_t>& words) {
        // The record points into the caller's vector, which has to outlive it and must not grow in
        // the meantime. BufferSize is in bytes, so three words make 12.
        ITEM_STATUS s = PatternStatus();
        s.Buffer = words.data();
        s.BufferSize = uint32_t(4 * words.size());
        return s;
    }
    const std::vector<std::string>& lines() { return board().debug_lines; }
    // A multi-source write of words; its status.
    int32_t SetSources(std::vector<uint32_t> words) {
        // The vector is this function's own copy, so a test that wants to check the host's buffer
        // afterwards has to use Record itself.
        ITEM_STATUS s = Record(words);
        multi_.SetItem(&s);
        return s.Status;
    }
    C_FAN_SOURCE_LIST& list(uint32_t fan) { return *lists_[fan]; }

    // The list's contents, without traces mattering.
    std::vector<uint32_t> Sources(uint32_t fan) {
        // These getters trace as well. A test that looks at the last trace line must do so before
        // calling this; indexes from the front stay valid because the new lines are appended.
        std::vector<uint32_t> out;
        uint32_t n = list(fan).GetSourceCnt();
        for (uint32_t i = 0; i < n; ++i) out.push_back(list(fan).GetSource(i));
        return out;
    }

    // Both items are built with the same Flags value that the chain test expects at registration.
    C_FAN_MULTI_SOURCE_ITEM multi_{ItemDesc(0x040D002B).Flags(0x08000000).info()};
    C_SIO_FAN_SOURCE_ITEM feed_{ItemDesc(0x04060022).Flags(0x08000000).info()};
    std::vector<std::unique_ptr<C_FAN_SOURCE_LIST>> lists_;
};

// ---- source codes -----------------------------------------------------------------

TEST(FanSourceCodes, TheTableAndTheBank0BRule) {
    // Code 0x0B turns into 0x1F when the bank asked for is itself 0x0B; other codes pass
    // unchanged, as 0x1C does for 0x06030012. An Id with no code answers 0xFF, which doesn't fit a
    // five-bit field and must not be written as it is.
    const struct {
        uint32_t id;
        uint8_t bank, code;
    } cases[] = {
        {0x06030012, 0x01, 0x1C}, {0x06030014, 0x01, 0x01}, {0x06030015, 0x0A, 0x10}, {0x06030030, 0x01, 0x07},
        {0x06030038, 0x02, 0x03}, {0x06030031, 0x01, 0x0B}, {0x060300F6, 0x0A, 0x0B}, {0x0603003D, 0x01, 0x0B},
        {0x0406002C, 0x01, 0x0B}, {0x0406002D, 0x0A, 0x0B}, {0x0406002C, 0x0B, 0x1F}, {0x06030031, 0x0B, 0x1F},
        {0x06030012, 0x0B, 0x1C}, {0x06030033, 0x01, 0xFF}, {0x00000000, 0x01, 0xFF}, {0xFFFFFFFF, 0x01, 0xFF},
        {0x06030028, 0x01, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Line("%08X", c.id) + " bank " + std::to_string(c.bank));
        EXPECT_EQ(MapFanSourceCode(c.id, c.bank), c.code);
    }
}

// ---- the multi-source switch: set -------------------------------------------------

struct MultiCase {
    const char* what;
    std::vector<uint32_t> words;  // host buffer, as sent
    // The fan whose list is inspected; for the word 0x1202 it is 2, not the word as sent.
    uint32_t fan;
    std::vector<uint32_t> stored;  // the fan's list afterwards
    // (bank, register, value) written, in order
    std::vector<std::array<int, 3>> writes;
};

// One source clears bit 0 of register 0x1F and writes its code to register 0x00. Two or three go
// on to write register 0x00 again, put the second in 0x1D and the third in 0x1E, and set bit 0
// last, so multi-source mode comes on only once its slots are filled.
const std::vector<MultiCase>& MultiCases() {
    // Two sources on the pump, worked through: 0x0406002C has code 0x0B, giving 0xA0 | 0x0B =
    // 0xAB; 0x06030012 has code 0x1C, giving 0x40 | 0x1C = 0x5C; the unused third slot takes the
    // default 0x1F, giving 0xC0 | 0x1F = 0xDF.
    static const std::vector<MultiCase> cases = {
        {"one source on the chassis fan",
         {1, 0x06030012, kEnd},
         1,
         {0x06030012},
         {{kChassis, 0x1F, 0xF0}, {kChassis, 0x00, 0xBC}}},
        {"two sources on the pump: the third slot takes the default",
         {2, 0x0406002C, 0x06030012, kEnd},
         2,
         {0x0406002C, 0x06030012},
         {{kPump, 0x1F, 0xF0},
          {kPump, 0x00, 0xAB},
          {kPump, 0x00, 0xAB},
          {kPump, 0x1D, 0x5C},
          {kPump, 0x1E, 0xDF},
          {kPump, 0x1F, 0xF1}}},
        {"three sources on the chassis fan",
         {1, 0x06030015, 0x06030014, 0x06030038, kEnd},
         1,
         {0x06030015, 0x06030014, 0x06030038},
         {{kChassis, 0x1F, 0xF0},
          {kChassis, 0x00, 0xB0},
          {kChassis, 0x00, 0xB0},
          {kChassis, 0x1D, 0x41},
          {kChassis, 0x1E, 0xC3},
          {kChassis, 0x1F, 0xF1}}},
        {"the fan index is the low byte of word 0",
         {0x1202, 0x06030038, kEnd},
         2,
         {0x06030038},
         {{kPump, 0x1F, 0xF0}, {kPump, 0x00, 0xA3}}},
        {"four sources: stored whole, programmed as the first alone",
         {1, 0x06030014, 0x06030012, 0x06030015, 0x06030038, kEnd},
         1,
         {0x06030014, 0x06030012, 0x06030015, 0x06030038},
         {{kChassis, 0x1F, 0xF0}, {kChassis, 0x00, 0xA1}}},
        {"fifteen sources",
         {2, 0x06030012, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, kEnd},
         2,
         {0x06030012, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
         {{kPump, 0x1F, 0xF0}, {kPump, 0x00, 0xBC}}},
        // A source that selects nothing takes the default code rather than
        // writing 0xFF over the kept bits.
        {"an unknown single source",
         {1, 0x06039999, kEnd},
         1,
         {0x06039999},
         {{kChassis, 0x1F, 0xF0}, {kChassis, 0x00, 0xBF}}},
        {"a fan without a header: stored, nothing programmed", {5, 0x06030012, kEnd}, 5, {0x06030012}, {}},
    };
    return cases;
}

TEST_F(FanSources, MultiSourceSetStoresTheListAndProgramsTheBank) {
    for (const MultiCase& c : MultiCases()) {
        SCOPED_TRACE(c.what);
        // Priming must follow the reinstall, since the expected values are built on its register
        // marks and the lists must start empty.
        Reinstall(sim::DefaultFirmwareConfig());
        Prime();
        // The item gets a copy, which leaves the table's words to compare with at the end.
        std::vector<uint32_t> words = c.words;
        ITEM_STATUS s = Record(words);
        WriteWrapper(&multi_, &s);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(Sources(c.fan), c.stored);
        EXPECT_EQ(Writes(), c.writes);
        // This holds for the fan without a header too: the guard is opened and closed once
        // although nothing is written between.
        ExpectGuarded();
        EXPECT_EQ(words, c.words) << "the host's buffer is only read";
    }
}

TEST_F(FanSources, MultiSourceSetTraces) {
    SetSources({1, 0x06030012, kEnd});
    // The first count covers all words before the terminator, fan index included; the second is
    // the sources alone. The list's count is set before its slots because SetSource ignores a slot
    // beyond the count.
    const std::vector<std::string> expected = {
        "Group04 MultiSource Switch - SetItem 0x40D002B.\r\n",
        "bSourceCnt = 00000002.\r\n",
        "bSourceCnt = 00000001:\r\n",
        "SetSourceCnt = 00000001:\t",
        "SetSource = 06030012:\t",
        "WispMultiSourceSelection, FanId = 1, Source = 6030012 \r\n",
    };
    EXPECT_EQ(lines(), expected);
}

TEST_F(FanSources, TheCpuFanAndFansAbove15AreRefused) {
    // 16 is the first index past the lists and 0xFF the largest that the low byte can carry.
    for (uint32_t fan : {0u, 16u, 0xFFu}) {
        SCOPED_TRACE(fan);
        std::vector<uint32_t> words = {fan, 0x06030012, 0x06030014, kEnd};
        ITEM_STATUS s = Record(words);
        multi_.SetItem(&s);
        // The refusal is silent: the host gets OK although neither the list nor the chip changed,
        // and not even the guard is touched.
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_TRUE(Events().empty());
        for (uint32_t f = 0; f < 16; ++f) EXPECT_EQ(list(f).GetSourceCnt(), 0u);
    }
}

TEST_F(FanSources, FewerThanTwoWordsStoreNothing) {
    // One word before the terminator, one word ended by the buffer size, and none at all because
    // the terminator comes first; the Id behind it must not be read.
    const std::vector<std::vector<uint32_t>> inputs = {{1, kEnd}, {1}, {kEnd, 0x06030012}};
    for (const std::vector<uint32_t>& input : inputs) {
        SCOPED_TRACE(input.size());
        std::vector<uint32_t> words = input;
        ITEM_STATUS s = Record(words);
        multi_.SetItem(&s);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_TRUE(Events().empty());
        EXPECT_EQ(list(1).GetSourceCnt(), 0u);
    }
}

TEST_F(FanSources, SixteenOrMoreSourcesKeepTheOldCount) {
    // Gives the list a count of two, so that a refused count can be told from an empty list.
    SetSources({2, 0x06030014, 0x06030015, kEnd});
    ClearSeen();
    // 16 is the first count that SetSourceCnt refuses.
    for (uint32_t count : {16u, 17u, 254u}) {
        SCOPED_TRACE(count);
        std::vector<uint32_t> words = {2};
        words.push_back(0x06030012);
        for (uint32_t i = 1; i < count; ++i) words.push_back(0x06030038);
        words.push_back(kEnd);
        EXPECT_EQ(SetSources(words), ITEM_STATUS_OK);
        // The count of two stays, but the slots are still written: the first two new Ids replace
        // the old ones and the rest fall outside the count.
        EXPECT_EQ(Sources(2), (std::vector<uint32_t>{0x06030012, 0x06030038}));
        // The number of sources sent decides the programming, not the two that the list holds:
        // more than three means the first alone, here code 0x1C as 0xBC.
        EXPECT_EQ(Writes(), (std::vector<std::array<int, 3>>{{kPump, 0x1F, 0xF0}, {kPump, 0x00, 0xBC}}));
        ExpectGuarded();
        // The checks read the entire log, so events from this round would count against the next
        // one.
        ClearSeen();
    }
}

TEST_F(FanSources, TheWordCountStopsAtTheBufferSize) {
    // No terminator within BufferSize: the words inside it count.
    std::vector<uint32_t> words = {1, 0x06030012, 0x06030014, 0x06030015, kEnd};
    ITEM_STATUS s = Record(words);
    // Fifteen bytes: the division drops the last three, so the fourth word isn't used although it
    // is partly inside the buffer. That leaves the fan index and two sources.
    s.BufferSize = 3 * 4 + 3;  // three whole words
    multi_.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(Sources(1), (std::vector<uint32_t>{0x06030012, 0x06030014}));
    EXPECT_EQ(lines()[1], "bSourceCnt = 00000003.\r\n");
}

TEST_F(FanSources, AMissingOrTooShortBufferChangesNothingAndFails) {
    std::vector<uint32_t> words = {1, 0x06030012, kEnd};
    // Three bytes are still less than one word, so they are refused like an empty buffer. An empty
    // list, by contrast, needs at least its terminator and is accepted.
    for (uint32_t size : {0u, 3u}) {
        SCOPED_TRACE(size);
        ITEM_STATUS s = Record(words);
        s.BufferSize = size;
        multi_.SetItem(&s);
        EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
        s = Record(words);
        s.BufferSize = size;
        feed_.SetItem(&s);
        EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
    }
    ITEM_STATUS s = Record(words);
    // BufferSize stays at 12, so only a check of the pointer itself can refuse this.
    s.Buffer = nullptr;
    multi_.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
    // A value that no check expects, so the FAILED left by the switch can't pass for the feed's
    // answer.
    s.Status = 77;
    feed_.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(list(1).GetSourceCnt(), 0u);
    EXPECT_TRUE(Events().empty());
}

// Without the lock nothing is programmed, so the list the host reads back
// stays as the chip is: the old sources, and no status (the lock give-up the
// readings answer too).
struct HeldLockCase {
    const char* what;
    std::vector<uint32_t> words;
    uint32_t fan;
};
const HeldLockCase kAHeldLockKeepsTheListAndProgramsNothingCases[] = {
    {"one source", {1, 0x06030012, kEnd}, 1},
    {"two sources", {2, 0x0406002C, 0x06030012, kEnd}, 2},
    {"three sources", {1, 0x06030015, 0x06030014, 0x06030038, kEnd}, 1},
    {"five sources", {2, 0x06030012, 0x06030014, 0x06030015, 0x06030038, 0x0406002D, kEnd}, 2},
};
class AHeldLockKeepsTheListAndProgramsNothing : public FanSources,
                                                public ::testing::WithParamInterface<HeldLockCase> {};

TEST_P(AHeldLockKeepsTheListAndProgramsNothing, Case) {
    const HeldLockCase& c = GetParam();
    // The old list has to be stored before the lock is taken, since the same write would be
    // refused afterwards.
    ASSERT_EQ(SetSources({c.fan, 0x06030015, kEnd}), ITEM_STATUS_OK);
    ClearSeen();
    uint64_t sleeps = board().sleeps;
    acpi().HoldLock(0xFFFFFFFF);
    std::vector<uint32_t> words = c.words;
    ITEM_STATUS s = Record(words);
    // Sent through the wrapper because the trace about an invalid status, checked below, names an
    // item that set none.
    WriteWrapper(&multi_, &s);
    EXPECT_EQ(s.Status, ITEM_STATUS_INVALID);
    // Checked before Sources, whose getters would add newer lines.
    EXPECT_EQ(lines().back(), "item 040D002B SetItem function return invalid status\r\n");
    // Storing the list before getting the lock would break this: the host would read back sources
    // that the chip was never given.
    EXPECT_EQ(Sources(c.fan), (std::vector<uint32_t>{0x06030015}));
    EXPECT_TRUE(Events().empty());
    // The switch gives up after 1000 tries; the feed and the external temperatures wait for 3000.
    EXPECT_EQ(board().sleeps - sleeps, 1000u) << "1000 tries, 1 ms apart";
}
INSTANTIATE_TEST_SUITE_P(Cases, AHeldLockKeepsTheListAndProgramsNothing,
                         ::testing::ValuesIn(kAHeldLockKeepsTheListAndProgramsNothingCases), CaseName());

// The host may call the switch as soon as its Register returns, before the
// chain has built the sixteen lists: a fan whose list is missing is refused,
// nothing is read from or written into the host's buffer and nothing reaches
// the chip; what needs no list answers as ever.
TEST_F(FanSources, BeforeTheListsAreBuiltTheSwitchRefusesWhatNeedsOne) {
    struct Case {
        const char* what;
        bool write;
        std::vector<uint32_t> words;  // write: the host's words; read: word 0 the fan
        int32_t status;
        uint32_t buffer_size;  // afterwards
    };
    // Room for each slot and the terminator, in bytes, so no read here can fail for lack of space.
    const uint32_t kWords = 4 * (FAN_SOURCE_SLOTS + 1);
    // Fan 0 differs by direction: a read needs its list and fails, while a write is turned away
    // before any list is looked up and answers OK. Writes leave BufferSize at what the host sent,
    // for example 12 for three words.
    const Case cases[] = {
        {"read fan 0", false, {0}, ITEM_STATUS_FAILED, kWords},
        {"read fan 1", false, {1}, ITEM_STATUS_FAILED, kWords},
        {"read fan 15", false, {15}, ITEM_STATUS_FAILED, kWords},
        {"read fan 16: no list needed", false, {16}, ITEM_STATUS_OK, 4},
        {"write fan 1, one source", true, {1, 0x06030012, kEnd}, ITEM_STATUS_FAILED, 12},
        {"write fan 2, three sources", true, {2, 0x06030012, 0x06030014, 0x06030015, kEnd}, ITEM_STATUS_FAILED, 20},
        {"write fan 0: never stored", true, {0, 0x06030012, kEnd}, ITEM_STATUS_OK, 12},
        {"write fan 16: never stored", true, {16, 0x06030012, kEnd}, ITEM_STATUS_OK, 12},
        {"write of one word: nothing to store", true, {1, kEnd}, ITEM_STATUS_OK, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the globals are cleared; the fixture still owns the lists. It is repeated for each
        // case so that none depends on the one before.
        for (C_FAN_SOURCE_LIST*& list : FanSourceLists) list = nullptr;
        ClearSeen();
        ITEM_STATUS s = PatternStatus();
        std::vector<uint32_t> words = c.words;
        if (c.write) {
            s = Record(words);
            WriteWrapper(&multi_, &s);
        } else {
            words.assign(FAN_SOURCE_SLOTS + 1, 0x5A5A5A5A);
            // A read names its fan in value, whereas a write carries it in the first word of the
            // buffer.
            s.value = int32_t(c.words[0]);
            s.Buffer = words.data();
            s.BufferSize = kWords;
            ReadWrapper(&multi_, &s);
        }
        EXPECT_EQ(s.Status, c.status);
        EXPECT_EQ(s.BufferSize, c.buffer_size);
        if (!c.write) {
            // The number of words the read may have written, and so the index of the first that
            // must still hold the pattern: one terminator on success, none on failure.
            const uint32_t untouched = c.status == ITEM_STATUS_OK ? 1 : 0;
            if (untouched) {
                EXPECT_EQ(words[0], kEnd);
            }
            for (size_t i = untouched; i < words.size(); ++i) EXPECT_EQ(words[i], 0x5A5A5A5Au) << "word " << i;
        } else {
            EXPECT_EQ(words, c.words) << "the host's words are only read";
        }
        EXPECT_TRUE(Events().empty()) << "nothing reached the chip";
        EXPECT_EQ(acpi().lock_word() & 3u, 0u);
    }
}

// ---- the multi-source switch: get -------------------------------------------------

TEST_F(FanSources, MultiSourceGetReturnsTheListAndItsTerminator) {
    SetSources({1, 0x06030012, 0x06030014, kEnd});
    // For a fan with a list the size leaves out the terminator: two sources write 12 bytes but
    // answer 8. For a fan outside the lists the lone terminator is counted and answers 4. A host
    // can't rely on the size alone to find the end.
    const struct {
        int32_t fan;
        std::vector<uint32_t> words;  // written to the buffer
        uint32_t size;                // BufferSize afterwards
    } cases[] = {
        {1, {0x06030012, 0x06030014, kEnd}, 8},
        {3, {kEnd}, 0},   // an empty list
        {16, {kEnd}, 4},  // no list: one word, counted
        {-1, {kEnd}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fan);
        // Prefilled, so that each word behind the terminator can be shown to be untouched.
        std::vector<uint32_t> buffer(17, 0x12345678);
        ITEM_STATUS g = Record(buffer);
        g.value = c.fan;
        ReadWrapper(&multi_, &g);
        EXPECT_EQ(g.Status, ITEM_STATUS_OK);
        EXPECT_EQ(g.BufferSize, c.size);
        for (size_t i = 0; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], i < c.words.size() ? c.words[i] : 0x12345678u) << "word " << i;
    }
}

TEST_F(FanSources, MultiSourceGetTraces) {
    SetSources({1, 0x06030012, kEnd});
    // Drops the lines from the preparing write, leaving those of the read alone.
    board().debug_lines.clear();
    std::vector<uint32_t> buffer(16, 0);
    ITEM_STATUS g = Record(buffer);
    g.value = 1;
    multi_.GetItem(&g);
    const std::vector<std::string> expected = {
        "Group04 MultiSource Switch - GetItem 0x40D002B.\r\n",
        "GetSourceCnt  = 00000001:\t",
        "GetSource = 06030012:\t",
        "bSourceCnt = 00000001.\r\n",
    };
    EXPECT_EQ(lines(), expected);
}

TEST_F(FanSources, MultiSourceGetWritesOnlyWhatFits) {
    SetSources({1, 0x06030012, 0x06030014, kEnd});
    // Two sources need 12 bytes with the terminator, so 11 fails, and so does 8, the very size a
    // successful read reports. An empty list and a fan without one both need 4.
    const struct {
        int32_t fan;
        uint32_t size;  // bytes the host offers: one short of what is needed
    } cases[] = {{1, 11}, {1, 8}, {3, 3}, {16, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fan);
        std::vector<uint32_t> buffer(16, 0x12345678);
        ITEM_STATUS g = Record(buffer);
        g.value = c.fan;
        g.BufferSize = c.size;
        multi_.GetItem(&g);
        EXPECT_EQ(g.Status, ITEM_STATUS_BUFFER_TOO_SMALL);
        // The required size isn't reported back; the host has to offer room for the longest list.
        EXPECT_EQ(g.BufferSize, c.size);
        EXPECT_EQ(buffer, std::vector<uint32_t>(16, 0x12345678));
    }
    ITEM_STATUS g = PatternStatus();
    g.value = 1;
    g.BufferSize = 64;
    // A null buffer is answered as too small even though the size offered would do.
    g.Buffer = nullptr;
    multi_.GetItem(&g);
    EXPECT_EQ(g.Status, ITEM_STATUS_BUFFER_TOO_SMALL);
}

// ---- the source lists -------------------------------------------------------------

TEST_F(FanSources, SourceListSlotsAndTheirTraces) {
    C_FAN_SOURCE_LIST& l = list(4);
    // The steps share one list and depend on their order. The count limits both directions: a slot
    // at or past it can be neither set nor read. The largest count accepted is 15, and a refused
    // count traces the old one.
    const struct {
        const char* op;
        uint32_t a, b;
        uint32_t result;  // Get operations
        const char* trace;
    } steps[] = {
        {"cnt", 0, 0, 0, "GetSourceCnt  = 00000000:\t"},
        {"get", 0, 0, kEnd, "GetSource = FFFFFFFF:\t"},
        {"set", 0, 0x06030012, 0, "SetSource = FFFFFFFF:\t"},  // no slot within the count yet
        {"setcnt", 2, 0, 0, "SetSourceCnt = 00000002:\t"},
        {"set", 1, 0x06030014, 0, "SetSource = 06030014:\t"},
        {"set", 2, 0x06030015, 0, "SetSource = FFFFFFFF:\t"},  // beyond the count
        {"get", 1, 0, 0x06030014, "GetSource = 06030014:\t"},
        {"get", 2, 0, kEnd, "GetSource = FFFFFFFF:\t"},
        {"setcnt", 16, 0, 0, "SetSourceCnt = 00000002:\t"},  // refused
        {"setcnt", 15, 0, 0, "SetSourceCnt = 0000000F:\t"},
        {"set", 16, 0x06030012, 0, "SetSource = FFFFFFFF:\t"},  // no slot 16
        {"get", 16, 0, kEnd, "GetSource = FFFFFFFF:\t"},
        {"get", 200, 0, kEnd, "GetSource = FFFFFFFF:\t"},
        {"cnt", 0, 0, 15, "GetSourceCnt  = 0000000F:\t"},
        {"setcnt", 1, 0, 0, "SetSourceCnt = 00000001:\t"},
        {"get", 1, 0, kEnd, "GetSource = 06030014:\t"},  // slot 1 still holds its Id
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.op) + " " + std::to_string(step.a));
        // Each operation must produce exactly one line, so earlier ones are removed first.
        board().debug_lines.clear();
        std::string op = step.op;
        if (op == "cnt")
            EXPECT_EQ(l.GetSourceCnt(), step.result);
        else if (op == "get")
            EXPECT_EQ(l.GetSource(step.a), step.result);
        else if (op == "set")
            l.SetSource(step.a, step.b);
        else
            l.SetSourceCnt(step.a);
        // The last step shows that lowering the count hides a slot without erasing it: the caller
        // gets the terminator while the trace prints the Id still stored.
        EXPECT_EQ(lines(), std::vector<std::string>{step.trace});
    }
    ITEM_STATUS s = PatternStatus();
    // As an item the list does nothing: it answers OK and leaves the value's pattern in place, so
    // the OK doesn't mean that a value was read.
    l.GetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 0x22222222);
    s = PatternStatus();
    l.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
}

// ---- the software-temperature feed ------------------------------------------------

TEST_F(FanSources, FeedWritesTheTemperaturesAndSkipsTheCpuFan) {
    // Pairs of fan and temperature. The CPU pair sits in the middle to show that skipping it
    // doesn't end the feed.
    std::vector<uint32_t> words = {1, 45, 0, 40, 2, 50, kEnd};
    ITEM_STATUS s = Record(words);
    WriteWrapper(&feed_, &s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    // For each fan the temperature goes in first, then multi-source mode is switched off, then the
    // fan is pointed at the software source, 0xA0 | 0x0B = 0xAB. In this order the fan never
    // follows the source before its new value is there.
    const std::vector<std::array<int, 3>> writes = {
        {kSwTemp, 0x2F, 45}, {kChassis, 0x1F, 0xF0}, {kChassis, 0x00, 0xAB},
        {kSwTemp, 0x39, 50}, {kPump, 0x1F, 0xF0},    {kPump, 0x00, 0xAB},
    };
    EXPECT_EQ(Writes(), writes);
    // Both fans share a single guard bracket.
    ExpectGuarded();
    EXPECT_EQ(chip().HwmRegister(kCpu, 0x00), 0xA5) << "the CPU fan is left alone";
    const std::vector<std::string> expected = {
        "SW Call SetItem 0x04060022.\r\n",         "Fan 1 Bank = 0x1, Temperature = 45.\r\n",
        "Fan 0 Bank = 0x2, Temperature = 40.\r\n", "Warning: Skip Fan 0 Bank = 0x2 (CPU Fan).\r\n",
        "Fan 2 Bank = 0xA, Temperature = 50.\r\n",
    };
    EXPECT_EQ(lines(), expected);
}

TEST_F(FanSources, FeedUsesTheLowByteOfEachWord) {
    // 0x301 becomes fan 1 and 0x1FF becomes 255. There is no terminator, so the buffer size ends
    // the list.
    std::vector<uint32_t> words = {0x301, 0x1FF};
    ITEM_STATUS s = Record(words);
    feed_.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(chip().HwmRegister(kSwTemp, 0x2F), 0xFF);
    EXPECT_EQ(lines()[1], "Fan 1 Bank = 0x1, Temperature = 255.\r\n");
}

TEST_F(FanSources, FeedWithAnOddWordCountWritesNothing) {
    // Three words before the terminator. The length is checked before the first pair is used, so
    // even the complete pair (1, 45) isn't written and the guard stays shut.
    std::vector<uint32_t> words = {1, 45, 2, kEnd};
    ITEM_STATUS s = Record(words);
    feed_.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"SW Call SetItem 0x04060022.\r\n", "Error: Wrong input buffer size = 3.\r\n"}));
}

TEST_F(FanSources, AFanWithoutABankEndsTheFeed) {
    // Pairs are handled as they come, with no check of the whole list beforehand: fan 1 is already
    // programmed when fan 7 stops the loop, and fan 2 is never reached. The guard still has to be
    // closed on this early exit, and the status is OK.
    std::vector<uint32_t> words = {1, 45, 7, 30, 2, 50, kEnd};
    ITEM_STATUS s = Record(words);
    feed_.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(Writes(),
              (std::vector<std::array<int, 3>>{{kSwTemp, 0x2F, 45}, {kChassis, 0x1F, 0xF0}, {kChassis, 0x00, 0xAB}}));
    ExpectGuarded();
    EXPECT_EQ(lines().back(), "Error: Wrong Fan 7 Bank = 0xFF.\r\n");
}

TEST_F(FanSources, AnEmptyFeedOnlyTogglesTheGuard) {
    // Zero words count as an even number, so this passes the length check that stops an odd list
    // and goes through the update with no pairs.
    std::vector<uint32_t> words = {kEnd};
    ITEM_STATUS s = Record(words);
    feed_.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_TRUE(Writes().empty());
    ExpectGuarded();
}

TEST_F(FanSources, FeedWithTheLockHeldSetsNoStatus) {
    acpi().HoldLock(0xFFFFFFFF);
    std::vector<uint32_t> words = {1, 45};
    ITEM_STATUS s = Record(words);
    uint64_t sleeps = board().sleeps;
    WriteWrapper(&feed_, &s);
    EXPECT_EQ(s.Status, ITEM_STATUS_INVALID);
    // This wait is three times that of the multi-source switch.
    EXPECT_EQ(board().sleeps - sleeps, 3000u) << "3000 tries, 1 ms apart";
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(lines().back(), "item 04060022 SetItem function return invalid status\r\n");
}

// ---- the value holders ------------------------------------------------------------

TEST_F(FanSources, ExternalTemperaturesHoldWhatTheHostWrote) {
    // Each Id gets an item of its own, and both must start out with nothing stored.
    for (uint32_t id : {0x0406002Cu, 0x0406002Du}) {
        SCOPED_TRACE(Line("%08X", id));
        C_EXTERNAL_TEMPERATURE_ITEM item(ItemDesc(id).Flags(0x08000000).info());
        ITEM_STATUS s = PatternStatus();
        ReadWrapper(&item, &s);
        // Before the first write there is no temperature: the read fails and leaves the value
        // alone instead of reporting 0.
        EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
        EXPECT_EQ(s.value, 0x22222222);
        // Zero and other negative numbers are real values; only -1 is reserved.
        for (int32_t v : {55, 0, -3}) {
            s = PatternStatus();
            s.value = v;
            WriteWrapper(&item, &s);
            EXPECT_EQ(s.Status, ITEM_STATUS_OK);
            s = PatternStatus();
            ReadWrapper(&item, &s);
            EXPECT_EQ(s.Status, ITEM_STATUS_OK);
            EXPECT_EQ(s.value, v);
        }
        // -1 is what "nothing stored" looks like.
        s = PatternStatus();
        s.value = -1;
        // The write itself isn't refused, but it puts the item back to having nothing to report.
        item.SetItem(&s);
        s = PatternStatus();
        item.GetItem(&s);
        EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
    }
    EXPECT_TRUE(Events().empty());
}

TEST_F(FanSources, ExternalTemperatureWithTheLockHeldKeepsTheValue) {
    C_EXTERNAL_TEMPERATURE_ITEM item(ItemDesc(0x0406002C).info());
    acpi().HoldLock(0xFFFFFFFF);
    ITEM_STATUS s = PatternStatus();
    s.value = 61;
    uint64_t sleeps = board().sleeps;
    WriteWrapper(&item, &s);
    EXPECT_EQ(s.Status, ITEM_STATUS_INVALID);
    EXPECT_EQ(board().sleeps - sleeps, 3000u) << "3000 tries, 1 ms apart";
    EXPECT_EQ(lines().back(), "item 0406002C SetItem function return invalid status\r\n");
    s = PatternStatus();
    // The lock is still held, yet the read answers at once with the new value: the write had
    // stored it although it reported no status. A host that sees the failed write can't assume
    // that the old temperature remains.
    item.GetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 61);
}

}  // namespace

// ---- the items in the fan chain, as the host sees them ---------------------------

namespace {

// Here the plugin's own start-up builds the items and lists, and the tests go through the host's
// view of them instead of calling the classes.
class FanSourceChain : public PluginFirmwareTest {
protected:
    void Attach() { ASSERT_EQ(DllMain(nullptr, DLL_REASON_PROCESS_ATTACH, nullptr), 1); }
};

TEST_F(FanSourceChain, RegistersTheFourItemsInOrderAndBuildsTheSixteenLists) {
    const struct {
        uint32_t id;
        const char* name;
    } items[] = {
        {0x04060022, "SIO Fan Source"},
        {0x040D002B, "WISP Multi Source Switch"},
        {0x0406002C, "GPU Temperature"},
        {0x0406002D, "DRAM Temperature"},
    };
    Attach();
    // An item that has to come earlier in the chain; its index is the lower bound for the first of
    // the four.
    int32_t previous = RefHostFind(0x040600A0);
    ASSERT_GE(previous, 0);
    for (const auto& item : items) {
        SCOPED_TRACE(item.name);
        int32_t i = RefHostFind(item.id);
        // Strictly rising indexes prove the order while still allowing other items in between.
        ASSERT_GT(i, previous);
        previous = i;
        ITEM_INFO expected{};
        expected.Id = item.id;
        // Taken from the host so that the record comparison covers the other fields; the text
        // itself is compared separately below.
        expected.Name = HostInfo(uint32_t(i)).Name;
        expected.Flags = 0x08000000;
        ExpectSameInfo(HostInfo(uint32_t(i)), expected);
        EXPECT_STREQ(HostInfo(uint32_t(i)).Name, item.name);
    }
    // The lists are support objects: built, never traced or registered.
    for (uint32_t fan = 0; fan < 16; ++fan) {
        SCOPED_TRACE(fan);
        ASSERT_NE(FanSourceLists[fan], nullptr);
        ITEM_INFO info{};
        FanSourceLists[fan]->GetInfo(&info);
        EXPECT_EQ(info.Id, 0x04070080 + fan);
        // A support list must stay invisible to the host, so a lookup of its Id finds nothing.
        EXPECT_EQ(RefHostFind(0x04070080 + fan), -1);
        // The Id is searched for as eight hex digits in every trace line of the start-up.
        for (const std::string& line : lines()) EXPECT_EQ(line.find(Line("%08X", 0x04070080 + fan)), std::string::npos);
    }
    // The multi-source item finds its lists through them.
    std::vector<uint32_t> words = {2, 0x06030015, kEnd};
    ITEM_STATUS s = PatternStatus();
    s.Buffer = words.data();
    s.BufferSize = uint32_t(4 * words.size());
    ASSERT_TRUE(RefHostWrite(uint32_t(RefHostFind(0x040D002B)), &s));
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(FanSourceLists[2]->GetSource(0), 0x06030015u);
    // Only the five code bits are compared, as this fixture puts no marks in the upper three.
    // 0x06030015 has code 0x10.
    EXPECT_EQ(sim::FindSuperIo(board())->HwmRegister(0x0A, 0x00) & 0x1F, 0x10);
    std::vector<uint32_t> back(16, 0);
    s = PatternStatus();
    s.Buffer = back.data();
    s.BufferSize = 64;
    s.value = 2;
    ASSERT_TRUE(RefHostRead(uint32_t(RefHostFind(0x040D002B)), &s));
    // One source is four bytes; the terminator in the next word is written but not counted.
    EXPECT_EQ(s.BufferSize, 4u);
    EXPECT_EQ(back[0], 0x06030015u);
    EXPECT_EQ(back[1], kEnd);
}

}  // namespace
