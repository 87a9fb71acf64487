// The board state file: every model's state comes back on a new board, a
// damaged or foreign file is refused before it changes anything, the clock
// moves on by the idle time, and a profile chooses the board's variant and
// faults.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devices/climate.h"
#include "devices/pch_gpio.h"
#include "devices/pci_ecam.h"
#include "devices/processor.h"
#include "devices/sensor_window.h"
#include "devices/smbus.h"
#include "devices/superio_chip.h"
#include "firmware/acpi.h"
#include "firmware/board_state.h"
#include "firmware/default_firmware.h"
#include "firmware/flash.h"
#include "firmware/variable_store.h"
#include "sim/le_bytes.h"
#include "sim/state_io.h"
#include "support/board_fixture.h"

namespace {

// Saves a board to bytes, loads them into a newly installed tool board and checks what arrived.
// SaveAndReload is the usual path: a test changes the current board, calls it and then looks at a
// different board through the same accessors, so pointers taken before the call must not be used
// after it. Two tables drive the larger loops, one with a change and a check per piece of state,
// the other with an edit of the file and the refusal it must cause. Profile tests parse words into
// a BoardProfile, and the stream tests need no board.
constexpr uint64_t kWall = 1700000000000ull;

class BoardStateTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        sim::InstallToolBoard(board());
    }
    // The current board saved, then a new tool board with that state.
    void SaveAndReload(uint64_t load_wall = kWall) {
        // Saved at kWall, so the idle time the load sees is load_wall minus kWall, which is zero
        // by default. The bytes must be taken before FreshBoard replaces the board.
        std::vector<uint8_t> bytes = sim::SaveBoardState(board(), kWall);
        FreshBoard();
        sim::InstallToolBoard(board());
        std::string error;
        // A fatal assertion ends just this helper, which has to return void for it; the calling
        // test goes on.
        ASSERT_TRUE(sim::LoadBoardState(board(), bytes.data(), bytes.size(), load_wall, &error)) << error;
    }
    // Looked up on each call, so it stays right after SaveAndReload has replaced the board.
    sim::SmbusHost& smbus() { return *sim::FindSmbus(board()); }
};

// One piece of state of each model: set on the first board, seen on the second.
struct Kept {
    const char* what;
    std::function<void(sim::Board&)> change;
    // Asked twice: it has to be false on an untouched tool board and true after the reload. The
    // value set by change must therefore differ from the one a new board starts with.
    std::function<bool(sim::Board&)> kept;
};

const std::u16string kName = u"TestVariable";

// To cover a new piece of state, add a row whose two functions reach it through the board passed
// in. They must not hold on to a model, because the second function runs on another board.
const Kept kKept[] = {
    {"flash byte", [](sim::Board& b) { sim::FindFlash(b)->data()[0x123456] = 0x5A; },
     [](sim::Board& b) { return sim::FindFlash(b)->data()[0x123456] == 0x5A; }},
    {"variable",
     [](sim::Board& b) {
         sim::FindVariableStore(b)->Set(kName, sim::Guid(sim::kSetupGuidText), {1, 2, 3}, 3);
     },
     [](sim::Board& b) {
         // The pointer is tested first because the variable does not exist yet when this is asked
         // before the change.
         const sim::Variable* v = sim::FindVariableStore(b)->Find(kName, sim::Guid(sim::kSetupGuidText));
         return v && v->data == std::vector<uint8_t>{1, 2, 3} && v->attributes == 3;
     }},
    {"setup byte",
     [](sim::Board& b) { sim::FindVariableStore(b)->WriteField(u"Setup", sim::Guid(sim::kSetupGuidText), 2, 1, 0); },
     [](sim::Board& b) {
         // Starts at 9 so that a read that finds nothing is not taken for the expected 0.
         uint32_t v = 9;
         sim::FindVariableStore(b)->ReadField(u"Setup", sim::Guid(sim::kSetupGuidText), 2, 1, &v);
         return v == 0;
     }},
    {"plain MSR", [](sim::Board& b) { b.msrs[0x1AD] = 0x3030303030303030ull; },
     [](sim::Board& b) { return b.msrs[0x1AD] == 0x3030303030303030ull; }},
    {"CMOS", [](sim::Board& b) { b.cmos[0x99] = 0x42; }, [](sim::Board& b) { return b.cmos[0x99] == 0x42; }},
    {"mailbox V/F word", [](sim::Board& b) { sim::FindProcessor(b)->vf_word[0] = 0x1234; },
     [](sim::Board& b) { return sim::FindProcessor(b)->vf_word[0] == 0x1234; }},
    {"graphics ratio byte", [](sim::Board& b) { *b.Phys(sim::kGraphicsRatioLimitByte) = 0x21; },
     [](sim::Board& b) { return *b.Phys(sim::kGraphicsRatioLimitByte) == 0x21; }},
    {"Super I/O register", [](sim::Board& b) { sim::FindSuperIo(b)->SetRegister(0x0D, 0xE1, 0x03); },
     [](sim::Board& b) { return sim::FindSuperIo(b)->Register(0x0D, 0xE1) == 0x03; }},
    {"hardware monitor bank", [](sim::Board& b) { sim::FindSuperIo(b)->SetHwmRegister(0x0A, 0x1F, 0x01); },
     [](sim::Board& b) { return sim::FindSuperIo(b)->HwmRegister(0x0A, 0x1F) == 0x01; }},
    {"PCH pad", [](sim::Board& b) { sim::FindPchGpio(b)->SetDw0(0x00050010, 0x201); },
     [](sim::Board& b) { return sim::FindPchGpio(b)->Dw0(0x00050010) == 0x201u; }},
    {"PCI register", [](sim::Board& b) { sim::FindPciEcam(b)->Write32(0, 0, 0x50, 0x2); },
     [](sim::Board& b) { return sim::FindPciEcam(b)->Read32(0, 0, 0x50) == 0x2u; }},
    {"regulator register", [](sim::Board& b) { sim::FindSmbus(b)->SetReg(sim::kSmbusVrmAddress, 0x0B, 0x77); },
     [](sim::Board& b) { return sim::FindSmbus(b)->Reg(sim::kSmbusVrmAddress, 0x0B) == 0x77; }},
    {"PMIC register", [](sim::Board& b) { sim::FindSmbus(b)->SetReg(0x49, 0x21, 0x80); },
     [](sim::Board& b) { return sim::FindSmbus(b)->Reg(0x49, 0x21) == 0x80; }},
    {"board voltage register", [](sim::Board& b) { sim::FindSmbus(b)->SetReg(sim::kSmbusBoardVoltageAddress, 5, 9); },
     [](sim::Board& b) { return sim::FindSmbus(b)->Reg(sim::kSmbusBoardVoltageAddress, 5) == 9; }},
    {"ACPI PM1 enable", [](sim::Board& b) { sim::FindAcpi(b)->pm1_enable = 0x0120; },
     [](sim::Board& b) { return sim::FindAcpi(b)->pm1_enable == 0x0120; }},
    {"global lock word", [](sim::Board& b) { sim::FindAcpi(b)->set_lock_word(0x2); },
     [](sim::Board& b) { return sim::FindAcpi(b)->lock_word() == 0x2u; }},
    {"climate", [](sim::Board& b) { sim::FindClimate(b)->cpu_mc = 61234; },
     [](sim::Board& b) { return sim::FindClimate(b)->cpu_mc == 61234; }},
    {"virtual clock", [](sim::Board& b) { b.now_ms = 987654; }, [](sim::Board& b) { return b.now_ms == 987654u; }},
};

TEST_F(BoardStateTest, EveryModelKeepsItsState) {
    for (const Kept& k : kKept) {
        SCOPED_TRACE(k.what);
        // A new board for each row, so a change made by one row cannot reach the next.
        FreshBoard();
        sim::InstallToolBoard(board());
        // If this were already true, the row would pass even with its state left out of the file.
        EXPECT_FALSE(k.kept(board())) << "the case changes nothing";
        k.change(board());
        // No idle time is added, so the virtual clock comes back exactly and the climate has no
        // time to move on.
        SaveAndReload();
        EXPECT_TRUE(k.kept(board()));
    }
}

TEST_F(BoardStateTest, AMissingPmicStaysMissing) {
    smbus().Disconnect(0x49);
    SaveAndReload();
    // The new tool board comes with a device at 0x49, so the load has to take it away and not just
    // skip its registers. The one at 0x48 shows that the others stay.
    EXPECT_EQ(smbus().Device(0x49), nullptr);
    EXPECT_NE(smbus().Device(0x48), nullptr);
}

TEST_F(BoardStateTest, SavingTwiceGivesTheSameBytes) {
    std::vector<uint8_t> a = sim::SaveBoardState(board(), kWall);
    // Given the same wall time, since that goes into the file too.
    std::vector<uint8_t> b = sim::SaveBoardState(board(), kWall);
    EXPECT_EQ(a, b);
    // The file begins with an 8-byte magic, followed by the 32-bit version at offset 8.
    EXPECT_EQ(std::memcmp(a.data(), sim::kBoardStateMagic, 8), 0);
    EXPECT_EQ(sim::Get32(a.data() + 8), sim::kBoardStateVersion);
}

// A file changed by a case, and what the refusal says.
struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> apply;
    // Matched as a part of the error, so "truncated: " is enough where the byte counts depend on
    // the size of the file.
    const char* message;
};

// The edits at offset 8 (version) and 12 (section count) must be reported as what they are and not
// as a checksum mismatch. Counting one section too many makes section 13 the missing one, so a
// saved board has 12; a new section changes that message. The two version messages spell out 1 and
// 2 and have to follow kBoardStateVersion.
const Damage kDamages[] = {
    {"empty", [](std::vector<uint8_t>* f) { f->clear(); }, "empty: not a board state file"},
    {"a raw flash image", [](std::vector<uint8_t>* f) { f->assign(sim::flash::kSize, 0xFF); },
     "not a board state file (no SIMBOARD header)"},
    {"cut in the header", [](std::vector<uint8_t>* f) { f->resize(20); }, "truncated: 20 bytes, less than the 32-byte"},
    {"cut in the flash", [](std::vector<uint8_t>* f) { f->resize(f->size() / 2); }, "truncated: "},
    {"one byte short", [](std::vector<uint8_t>* f) { f->pop_back(); }, "truncated: "},
    {"a byte more", [](std::vector<uint8_t>* f) { f->push_back(0); }, "corrupt: 1 bytes after the end"},
    {"a flipped byte", [](std::vector<uint8_t>* f) { (*f)[f->size() / 2] ^= 0x10; },
     "corrupt: the checksum does not match"},
    {"a later format", [](std::vector<uint8_t>* f) { sim::Put32(f->data() + 8, sim::kBoardStateVersion + 1); },
     "format version 2 (newer); this build reads version 1"},
    {"an earlier format", [](std::vector<uint8_t>* f) { sim::Put32(f->data() + 8, 0); },
     "format version 0; this build reads version 1"},
    {"a section count too high",
     [](std::vector<uint8_t>* f) { sim::Put32(f->data() + 12, sim::Get32(f->data() + 12) + 1); },
     "corrupt: section 13 is cut short"},
};

TEST_F(BoardStateTest, DamagedFilesAreRefusedAndChangeNothing) {
    // Saved once; each case damages its own copy.
    std::vector<uint8_t> good = sim::SaveBoardState(board(), kWall);
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        FreshBoard();
        sim::InstallToolBoard(board());
        // This byte and the clock are set after the good file was saved. A load that reached the
        // flash or the clock before refusing would replace them.
        sim::FindFlash(board())->data()[0x100] = 0x11;
        board().now_ms = 77;
        std::vector<uint8_t> file = good;
        d.apply(&file);
        std::string error;
        // In the empty case data() may be null with a size of 0, which has to be refused like the
        // others.
        EXPECT_FALSE(sim::LoadBoardState(board(), file.data(), file.size(), kWall, &error));
        EXPECT_NE(error.find(d.message), std::string::npos) << error;
        EXPECT_EQ(sim::FindFlash(board())->data()[0x100], 0x11);
        EXPECT_EQ(board().now_ms, 77u);
        sim::BoardStateSummary summary;
        // The summary is read without a board and has to refuse the same files.
        EXPECT_FALSE(sim::ReadBoardStateSummary(file.data(), file.size(), &summary, &error));
    }
}

TEST_F(BoardStateTest, TheClockMovesOnByTheIdleTimeUpToAnHour) {
    // A load time before the save time, as after a clock set back, counts as no idle time. Ten
    // times the limit still advances the clock by the limit.
    const struct {
        int64_t idle_ms;
        uint32_t advance;
    } cases[] = {{0, 0},
                 {5000, 5000},
                 {-60000, 0},
                 {int64_t(sim::kLongestIdleMs), uint32_t(sim::kLongestIdleMs)},
                 {10 * int64_t(sim::kLongestIdleMs), uint32_t(sim::kLongestIdleMs)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idle_ms);
        FreshBoard();
        sim::InstallToolBoard(board());
        board().now_ms = 1000;
        // Added as signed numbers, so that -60000 gives a wall time one minute before the save.
        SaveAndReload(uint64_t(int64_t(kWall) + c.idle_ms));
        // The advance is added to the saved clock: 5000 ms of idle time turn 1000 into 6000.
        EXPECT_EQ(board().now_ms, 1000 + c.advance);
    }
}

TEST_F(BoardStateTest, TheSummaryNamesProfileAndClock) {
    sim::BoardProfile p;
    ASSERT_TRUE(sim::ParseBoardVariants("no-igd,one-pmic", &p, nullptr));
    // Faults are not part of the variant text, so they are set on the profile directly.
    p.smbus_fault = sim::SmbusFault::BusError;
    // The profile has to be applied before saving, because the file takes it from the board.
    sim::ApplyBoardProfile(board(), p);
    board().now_ms = 4321;
    std::vector<uint8_t> bytes = sim::SaveBoardState(board(), kWall);
    sim::BoardStateSummary s;
    std::string error;
    // Works on the bytes alone; nothing is loaded into a board.
    ASSERT_TRUE(sim::ReadBoardStateSummary(bytes.data(), bytes.size(), &s, &error)) << error;
    EXPECT_EQ(sim::BoardVariantText(s.profile), "no-igd,one-pmic");
    // The mailbox is not busy here and so is not mentioned.
    EXPECT_EQ(sim::BoardFaultText(s.profile), "smbus bus-error");
    EXPECT_EQ(s.clock_ms, 4321u);
    EXPECT_EQ(s.saved_wall_ms, kWall);
}

// ---- profiles ----

TEST(BoardProfileTest, VariantNames) {
    // A repeated name is shown once, and one unknown name refuses the whole list. Empty text is
    // refused as well: the plain board has to be asked for as "default".
    const struct {
        const char* text;
        bool ok;
        const char* shown;
    } cases[] = {
        {"default", true, "default"},
        {"no-igd", true, "no-igd"},
        {"no-igd,no-ecores,limited-bins", true, "no-igd,no-ecores,limited-bins"},
        {"one-pmic", true, "one-pmic"},
        {"no-pmic,regulator-offset", true, "no-pmic,regulator-offset"},
        {"no-igd,no-igd", true, "no-igd"},
        {"", false, ""},
        {"melted", false, ""},
        {"no-igd,melted", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        sim::BoardProfile p;
        // A fault set beforehand shows that parsing touches just the variant part, also when it
        // refuses the text.
        p.smbus_fault = sim::SmbusFault::NoCompletion;
        std::string error;
        EXPECT_EQ(sim::ParseBoardVariants(c.text, &p, &error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(sim::BoardVariantText(p), c.shown);
        } else {
            EXPECT_NE(error.find("variant"), std::string::npos);
        }
        EXPECT_EQ(p.smbus_fault, sim::SmbusFault::NoCompletion) << "a variant leaves the faults";
    }
}

TEST(BoardProfileTest, FaultWords) {
    // Each row starts with an SMBus fault and a busy mailbox, and the text shows what is left.
    // "smbus none" leaves "mailbox busy", while "clear" removes both and gives "none". A device
    // without a fault word is refused.
    const struct {
        std::vector<std::string> words;
        bool ok;
        const char* shown;
    } cases[] = {
        {{"smbus", "bus-error"}, true, "smbus bus-error, mailbox busy"},
        {{"smbus", "semaphore-held"}, true, "smbus semaphore-held, mailbox busy"},
        {{"smbus", "none"}, true, "mailbox busy"},
        {{"mailbox", "none"}, true, "smbus no-completion"},
        {{"clear"}, true, "none"},
        {{"smbus", "melted"}, false, ""},
        {{"flux", "busy"}, false, ""},
        {{"smbus"}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
        sim::BoardProfile p;
        p.smbus_fault = sim::SmbusFault::NoCompletion;
        p.mailbox_busy = true;
        std::string error;
        EXPECT_EQ(sim::ParseBoardFault(c.words, &p, &error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(sim::BoardFaultText(p), c.shown);
        }
    }
}

TEST_F(BoardStateTest, AProfileComesBackWithItsBoard) {
    sim::BoardProfile p;
    ASSERT_TRUE(sim::ParseBoardVariants("no-igd,one-pmic,regulator-offset", &p, nullptr));
    p.smbus_fault = sim::SmbusFault::BusError;
    p.mailbox_busy = true;
    sim::ApplyBoardProfile(board(), p);
    // The new board is installed without a profile, so what follows has to come from the file.
    SaveAndReload();
    EXPECT_FALSE(sim::FindProcessor(board())->config().igd);
    // The absent graphics device reads as all ones.
    EXPECT_EQ(sim::FindPciEcam(board())->Read32(2, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(smbus().Device(0x49), nullptr);
    // The regulator-offset variant shows as bit 6 clear in registers 0x1D and 0x39.
    EXPECT_EQ(smbus().Reg(sim::kSmbusVrmAddress, 0x1D) & 0x40, 0);
    EXPECT_EQ(smbus().Reg(sim::kSmbusVrmAddress, 0x39) & 0x40, 0);
    EXPECT_EQ(smbus().fault, sim::SmbusFault::BusError);
    EXPECT_TRUE(sim::FindProcessor(board())->stuck_busy);
    // The profile itself is stored as well, not just its effects on the models.
    EXPECT_EQ(sim::BoardVariantText(*sim::FindBoardProfile(board())), "no-igd,one-pmic,regulator-offset");
}

TEST_F(BoardStateTest, ANewFaultLeavesTheHardwareAsItIs) {
    board().WriteMsr(sim::kMsrTurboRatioLimit, 0x2F2F2F2F2F2F2F2Full);
    sim::FindProcessor(board())->vf_word[2] = 0x77;
    // A copy of the current profile, so the variant stays the same and the fault is the one
    // difference.
    sim::BoardProfile p = *sim::FindBoardProfile(board());
    p.smbus_fault = sim::SmbusFault::SemaphoreHeld;
    sim::ApplyBoardProfile(board(), p);
    // Installing the processor anew for a mere fault would lose this limit and the word below.
    EXPECT_EQ(board().msrs[sim::kMsrTurboRatioLimit], 0x2F2F2F2F2F2F2F2Full);
    EXPECT_EQ(sim::FindProcessor(board())->vf_word[2], 0x77u);
    EXPECT_EQ(smbus().fault, sim::SmbusFault::SemaphoreHeld);
}

TEST_F(BoardStateTest, AnotherVariantKeepsOnlyTheFirmware) {
    sim::FindFlash(board())->data()[0x400000] = 0x3C;
    sim::FindVariableStore(board())->WriteField(u"Setup", sim::Guid(sim::kSetupGuidText), 2, 1, 0);
    // Set so that its absence after the load shows that processor state was left behind.
    board().msrs[sim::kMsrTurboRatioLimit] = 0x2F2F2F2F2F2F2F2Full;
    board().now_ms = 5000;
    std::vector<uint8_t> kept = sim::SaveBoardState(board(), kWall);
    FreshBoard();
    sim::BoardProfile p;
    ASSERT_TRUE(sim::ParseBoardVariants("no-ecores", &p, nullptr));
    // The variant is chosen at install time, before the load, and the firmware scope must not
    // bring the old profile back.
    sim::InstallToolBoard(board(), p);
    std::string error;
    ASSERT_TRUE(sim::LoadBoardState(board(), kept.data(), kept.size(), kWall, &error, sim::StateScope::kFirmware))
        << error;
    EXPECT_EQ(sim::FindFlash(board())->data()[0x400000], 0x3C);
    // Starts at 9, so 0 can only come from the store.
    uint32_t v = 9;
    sim::FindVariableStore(board())->ReadField(u"Setup", sim::Guid(sim::kSetupGuidText), 2, 1, &v);
    EXPECT_EQ(v, 0u);
    // The virtual clock belongs to the firmware scope too, and no idle time is added to it.
    EXPECT_EQ(board().now_ms, 5000u);
    EXPECT_NE(board().msrs[sim::kMsrTurboRatioLimit], 0x2F2F2F2F2F2F2F2Full) << "the processor powered up anew";
    // The configuration comes from the new profile, not from the processor in the file.
    EXPECT_EQ(sim::FindProcessor(board())->config().eff_cores, 0);
    EXPECT_EQ(sim::BoardVariantText(*sim::FindBoardProfile(board())), "no-ecores");
}

// ---- the state stream ----

TEST(StateStreamTest, AShortFieldFailsAndReadsZero) {
    sim::StateWriter w;
    w.U32(0x12345678);
    w.Text("abc");
    sim::StateReader r(w.bytes().data(), w.bytes().size());
    EXPECT_EQ(r.U32(), 0x12345678u);
    EXPECT_EQ(r.Text(), "abc");
    // Everything has been consumed without a failure; the read after this is the first one past
    // the end.
    EXPECT_TRUE(r.Done());
    // Reading past the end returns 0 and marks the reader as failed, so a caller may read several
    // fields and check once.
    EXPECT_EQ(r.U8(), 0);
    EXPECT_TRUE(r.failed());
    // Of the 6 bytes the number takes 4, and the 2 left are too few for "abc". The text comes back
    // empty, not cut.
    sim::StateReader cut(w.bytes().data(), 6);
    cut.U32();
    EXPECT_EQ(cut.Text(), "");
    EXPECT_TRUE(cut.failed());
}

TEST(StateStreamTest, Crc32MatchesTheStandardCheckValue) {
    const char* text = "123456789";
    // The length of 9 leaves out the terminating zero.
    EXPECT_EQ(sim::Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
    // Continued in two parts, the same.
    uint32_t part = sim::Crc32(reinterpret_cast<const uint8_t*>(text), 4);
    // Passing the first result as the third argument continues it, so data may be summed in
    // pieces, here 4 and 5 bytes.
    EXPECT_EQ(sim::Crc32(reinterpret_cast<const uint8_t*>(text) + 4, 5, part), 0xCBF43926u);
}

}  // namespace
