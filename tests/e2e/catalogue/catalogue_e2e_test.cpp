// End to end: the whole item catalogue of the plug-in DLL as shipped, on the
// default simulated board. Every descriptor the plug-in registers is compared
// word by word with the table of expected descriptors below, group by group
// in registration order.
//
// A group whose chain is still being filled in is marked open in the table:
// its rows are reported (how many of them the plug-in registers as expected)
// but not checked, and the totals of the whole catalogue wait for it. Words
// that the constructors compute from the board (ratio limits, the regulator's
// mode, the PMIC step) are marked kBoard and not compared here; each group's
// own tests check them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/plugin_wine.h"

namespace {

// INT64_MIN lies outside the range of a 32-bit word, so no real expected value can be mistaken for
// it. This is why Row keeps its words as int64_t although the host's words are compared as
// uint32_t.
constexpr int64_t kBoard = INT64_MIN;  // a word the constructor computes from the board

// One expected descriptor; words not given are 0.
struct Row {
    uint32_t id;
    const char* name;
    // Differences() compares word 0 with id, so words[0] stays unused as well. A word left at 0 is
    // still compared: it demands a 0 from the plug-in, and only kBoard turns a comparison off.
    int64_t words[10];                 // word 1 (Name) and word 7 (Options) are not used
    // A null entry stands for a slot the plug-in must leave null. The length of this list is not
    // tied to word 6, so a changed option list needs its Count() changed by hand too.
    std::vector<const char*> options;  // empty: Options is null
    bool internal = false;             // built but kept from the host on the default board

    // A row made without a name expects the host's name pointer to be null, as for 0x0006000C and
    // the group headers. The words start zeroed, so a row states only what differs from 0.
    Row(uint32_t id_, const char* name_ = nullptr) : id(id_), name(name_), words{} {}
    // The setters return the row itself, so calls chain on a temporary; the group's vector then
    // copies the finished row before that temporary dies. A later call for the same word replaces
    // the earlier value, which lets a row start from a helper and correct one word.
    Row& Flags(int64_t v) { return Set(2, v); }
    Row& Value(int64_t v) { return Set(3, v); }
    Row& Min(int64_t v) { return Set(4, v); }
    Row& Step(int64_t v) { return Set(5, v); }
    Row& Count(int64_t v) { return Set(6, v); }
    Row& Low(int64_t v) { return Set(8, v); }
    Row& High(int64_t v) { return Set(9, v); }
    Row& Options(std::vector<const char*> o) {
        options = std::move(o);
        return *this;
    }
    // An internal row is left out of the order comparison and must be absent from the host, yet it
    // still counts towards the catalogue's total.
    Row& Internal() {
        internal = true;
        return *this;
    }

private:
    // The index is not checked; the callers pass fixed numbers from 2 to 9, within the ten words.
    Row& Set(int w, int64_t v) {
        words[w] = v;
        return *this;
    }
};

// The rows must stand in the order in which the plug-in registers them, since Compare() walks both
// lists forwards only. Each group number belongs in the table once: a second entry would be
// compared with the same registrations again.
struct Group {
    uint32_t group;
    bool open;  // chain still being filled in: reported, not checked
    std::vector<Row> rows;
};

// The group number goes into the top byte of the id, which is also how registrations are assigned
// to groups: group 0x03 gives 0x030600A0. A header has no name, so a null name pointer is
// expected.
Row Header(uint32_t group, int64_t value) { return Row((group << 24) | 0x000600A0u).Flags(0x40000000).Value(value); }
// Value, Low and High stay 0 unless the row chains them afterwards, so an item that registers with
// another value there needs an explicit setter call.
Row Ranged(uint32_t id, const char* name, int64_t flags, int64_t min, int64_t step, int64_t count) {
    return Row(id, name).Flags(flags).Min(min).Step(step).Count(count);
}
// Min stays 0, so one step and a count of two describe the values 0 and 1.
Row Switch(uint32_t id, const char* name) { return Row(id, name).Step(1).Count(2); }
// A hardware-monitor reading: Low = Min, High = Min + (Count - 1) * Step.
Row Reading(uint32_t id, const char* name, int64_t value, int64_t min, int64_t count) {
    // For "CPU", Min 350 and Count 701 give High 350 + 701 - 1 = 1050. High and Low are computed
    // here once, so a Min() chained afterwards changes word 4 alone: the fan rows end with Min 0
    // but keep Low 200 and High 7200.
    return Row(id, name).Flags(0x20000000).Value(value).Min(min).Step(1).Count(count).Low(min).High(min + count - 1);
}

// Two load-line rows share this list, each holding its own copy. It is initialized before main(),
// and the catalogue that copies it is first built when a test asks for it.
const std::vector<const char*> kLoadLine = {"Level 1", "Level 2", "Level 3", "Level 4",
                                            "Level 5", "Level 6", "Level 7"};
const std::vector<const char*> kPhase = {"Standard", "Extreme"};

const std::vector<Group>& Catalogue() {
    // Built on the first call and kept for the whole run, so references to its groups and rows
    // stay valid between tests.
    static const std::vector<Group> groups = {
        {0x00,
         false,
         {
             Header(0x00, 0),
             Row(0x00060001, "Item flag").Flags(0x40000000),
             Row(0x00060008, "Item capability").Flags(0x40000000),
             Row(0x00060009, "Item control").Flags(0x40000000),
             Switch(0x00070005, "New CPU Installed").Flags(0x40000000),
             Row(0x0006000C).Flags(0x40000000),
         }},
        {0x03,
         false,
         {
             Header(0x03, 0),
             Ranged(0x03010011, "BCLK Frequency", 0x40000000, 0xFF009C40, 10, 49801).Value(6000),
             Ranged(0x03010060, "CPU Graphics Frequency", 0x48000000, 0x02000001, 1, 60).Value(kBoard),
             Ranged(0x030600F0, "Physical performance core select", 0x40000000, 0, 0, kBoard),
             Ranged(0x030600F5, "Physical efficient core select", 0x40000000, 0, 0, kBoard),
             Ranged(0x030600F9, "Default Performance Core Ratio", 0x20000000, 8, 1, 76),
             Ranged(0x03060013, "Performance Core Ratio", 0x40000000, kBoard, 1, kBoard),
             Ranged(0x03060015, "Efficient Core Ratio", 0x40000000, kBoard, 1, kBoard),
             Ranged(0x030600FD, "CPU Cache Ratio", 0, 8, 1, kBoard),
             Ranged(0x03060F0A, "AVX Offset", 0x08000000, 0, 1, 31).Value(kBoard),
             Row(0x030D0012, "Global Core SVID Voltage").Flags(0x08000000),
             Row(0x030D0022, "CPU System Agent Voltage").Flags(0x08000000),
             Row(0x030D0026, "CPU L2 Voltage").Flags(0x08000000),
             Row(0x030D0028, "Cache SVID Voltage").Flags(0x08000000),
             // The default regulator runs both rails in VID mode.
             Ranged(0x03020027, "Actual VRM Core Voltage", 0x08000000, 600, 5, 221),
             Ranged(0x0302001B, "Memory Controller Voltage", 0x08000000, 0xFE0188F8, 1000, 101).Value(11),
             Ranged(0x03020034, "CPU Input Voltage", 0x08000000, 0xFE0249F0, 1000, 61).Value(30),
             Ranged(0x03020035, "CPU 1.8V Small Rail", 0x08000000, 0xFE02BF20, 10000, 2),
             Ranged(0x03020036, "PLL Termination Voltage", 0x08000000, 0xFE013880, 1000, 101).Value(25),
             Ranged(0x03020037, "PCH Core Voltage", 0x08000000, 0xFE014050, 10000, 2),
             Ranged(0x03020038, "PCH 1.05V Primary Voltage", 0x08000000, 0xFE019A28, 10000, 2),
             Ranged(0x03020039, "PCH 1.8V Primary Voltage", 0x08000000, 0xFE02BF20, 10000, 2),
             Ranged(0x03020061, "CPU Graphics Voltage", 0x08000000, 600, 5, 221),
             Ranged(0x030E0010, "SPD HUB VLDO (1.8V)", 0x08000000, 1700, 100, 4),
             Ranged(0x030E0014, "SPD HUB VDDIO (1.0V)", 0x08000000, 900, 100, 4),
             // The shipped DRAM step byte is 0: 5 mV steps.
             Ranged(0x030E0016, "DRAM VDD Voltage", 0x08000000, 800, 5, 128),
             Ranged(0x030E0017, "DRAM VDDQ Voltage", 0x08000000, 800, 5, 128),
             Ranged(0x030E0018, "DRAM VPP Voltage", 0x08000000, 1500, 5, 128),
             Ranged(0x030E0020, "DRAM VDD Switching Frequency", 0x08000000, 750, 250, 4),
             Ranged(0x030E0021, "DRAM VDDQ Switching Frequency", 0x08000000, 750, 250, 4),
             Ranged(0x030E0023, "DRAM VPP Switching Frequency", 0x08000000, 750, 250, 4),
             Ranged(0x030E0025, "DRAM Current Capability", 0x08000000, 125, 125, 63),
             Row(0x030E0019, "does pmic exist").Flags(0x40000000),
             Row(0x030E001A, "pmic select").Flags(0x40000000),
         }},
        {0x04,
         false,
         {
             Header(0x04, 24),
             Switch(0x04070010, "CPU Fan"),
             Switch(0x04070070, "SYS Fan"),
             Switch(0x04070060, "AUX3 Fan"),
             Row(0x04060018, "CPU fan PWM-DC").Flags(0x08000000),
             Row(0x04070078, "SYS fan PWM-DC").Flags(0x08000000),
             Row(0x04070068, "AUX3 fan PWM-DC").Flags(0x08000000),
             Row(0x040D001D, "CPU Fan Low Speed Control Switch").Flags(0x08000000),
             Row(0x040D007D, "SYS Fan Low Speed Control Switch").Flags(0x08000000),
             Row(0x04060022, "SIO Fan Source").Flags(0x08000000),
             Row(0x040D002B, "WISP Multi Source Switch").Flags(0x08000000),
             Row(0x0406002C, "GPU Temperature").Flags(0x08000000),
             Row(0x0406002D, "DRAM Temperature").Flags(0x08000000),
         }},
        {0x06,
         false,
         {
             Header(0x06, 3),
             Reading(0x06030012, "CPU", 750, 350, 701),
             Reading(0x06030015, "CPU Package", 1500, 350, 1451),
             Reading(0x06030014, "MotherBoard", 600, 350, 551),
             Reading(0x06030038, "VRM Thermistor", 1100, 0, 1401),
             // The fans' Min follows "VexaWispSetupData" (0 on the shipped store).
             Reading(0x06040013, "CPU Fan", 0, 200, 7001).Min(0),
             Reading(0x06040073, "Chassis Fan", 0, 200, 7001).Min(0),
             Reading(0x060400A3, "AIO Pump", 0, 0, 7201),
             Reading(0x06020011, "CPU Core Voltage", 0, 0, 1701),
             Reading(0x06020061, "+12V", 0, 10800, 2401),
             Reading(0x06020062, "+5V", 0, 4500, 1001),
             Reading(0x06020063, "+3.3V", 0, 2970, 661),
             Reading(0x06020064, "Memory Controller Voltage", 0, 1000, 1001),
         }},
        {0x09,
         false,
         {
             Header(0x09, 1),
             Row(0x09060001, "Customized ratio setting").Flags(0x40000000).Count(4),
             Row(0x09080000, "Nexo Overclocking")
                 .Count(6)
                 .Options({"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"}),
         }},
        {0x0B,
         false,
         {
             Header(0x0B, 3),
             Row(0x0B060001, "System Performance").Flags(0x08000000),
             Row(0x0B060024, "Set Turbo Profile").Flags(0x04000000).Step(1).Count(3).Internal(),
             Row(0x0B070060, "Intel(R) SpeedStep(tm)"),
             Row(0x0B070061, "CPU C states"),
             Row(0x0B070062, "Package C State Limit"),
             Row(0x0B070063, "PCI Express Native Power Management"),
             Row(0x0B070064, "Native ASPM"),
             Row(0x0B070065, "PCH DMI ASPM"),
             Row(0x0B070066, "ASPM"),
             Row(0x0B070067, "DMI ASPM"),
             Row(0x0B070068, "DMI Gen3 ASPM"),
             Row(0x0B070069, "PEG - ASPM"),
             Row(0x0B070070, "Hot Plug 1"),
             Row(0x0B070071, "Hot Plug 2"),
             Row(0x0B070072, "Hot Plug 3"),
             Row(0x0B070073, "Hot Plug 4"),
             Row(0x0B070074, "Hot Plug 5"),
             Row(0x0B070075, "Hot Plug 6"),
             Row(0x0B060055, "Set Power Save C-state").Flags(0x08000000),
         }},
        {0x0E,
         false,
         {
             Header(0x0E, 3),
             Row(0x0E080020, "CPU Load-line Calibration").Count(7).Options(kLoadLine),
             Row(0x0E080021, "CPU Current Capability")
                 .Count(8)
                 .Options({"100%", "110%", "120%", "130%", "140%", "150%", "160%", "170%"}),
             Switch(0x0E070022, "CPU VRM Switching Frequency"),
             Row(0x0E010025, "Fixed CPU VRM Switching Frequency").Value(30).Min(25).Step(5).Count(6),
             Row(0x0E080024, "CPU Power Duty Control").Count(2).Options({"K.Sense", "Extreme"}),
             Row(0x0E080026, "CPU Power Phase Control").Count(2).Options(kPhase),
             Row(0x0E08002A, "CPU Graphics Load-line Calibration").Count(7).Options(kLoadLine),
             Row(0x0E08002B, "CPU Graphics Current Capability")
                 .Count(5)
                 .Options({"100%", "110%", "120%", "130%", "140%"}),
             Switch(0x0E070072, "CPU Graphics VRM Switching Frequency"),
             Row(0x0E010075, "Fixed CPU Graphics Switching Frequency").Value(30).Min(25).Step(5).Count(6),
             Row(0x0E080076, "CPU Graphics Power Phase Control").Count(2).Options(kPhase),
         }},
        {0x10,
         false,
         {
             Header(0x10, 0),
             Switch(0x10070002, "Enter Bios Setting"),
             Row(0x10080003, "Fast Boot").Count(2).Options({"Disabled", "Auto"}),
             Row(0x10080004, "Boot mode afer G3").Count(2).Options({"Normal Boot", "Fast Boot"}),
         }},
        {0x11,
         false,
         {
             Header(0x11, 0),
             Row(0x11060007, "Watch Dog Timer").Flags(0x08000000),
         }},
        {0x13,
         false,
         {
             Switch(0x13060056, "GLIM WDL").Value(1),
             Switch(0x13060040, "RGB LED S0 Switch").Value(1),
             Switch(0x13060044, "RGB LED S5 Switch").Value(1),
         }},
    };
    return groups;
}

// Written out by hand instead of being counted from the table, so a row lost or added by mistake
// shows up. Adding an item means changing this number as well.
constexpr uint32_t kCatalogueItems = 110;  // registered or kept internal

// Null when the load failed, which the fixture checks before each test. The module is loaded once
// and all tests read the same registrations, so a test must not change the host's state.
HMODULE g_plugin;
// The trace lines captured while the plug-in loaded. They keep their line ending, so a comparison
// of a whole line has to include it.
std::vector<std::string> g_load_lines;

class PluginEnvironment : public ::testing::Environment {
public:
    // Runs once, inside RUN_ALL_TESTS() and before the first test. A failed load is not reported
    // here but by each test's own set-up.
    void SetUp() override { g_plugin = LoadPluginOnDefaultBoard(PLUGIN_DLL_PATH, &g_load_lines); }
};

// The host's registrations of one group, in registration order.
std::vector<uint32_t> RegistrationsOf(uint32_t group) {
    // Holds host indices, not item ids. The host is walked from 0 upwards, so the indices keep
    // registration order, which Compare() relies on.
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < RefHostCount(); ++i)
        if (HostWordsOf(i).w[0] >> 24 == group) out.push_back(i);
    return out;
}

// What differs between a registration and its row; empty when nothing does.
std::string Differences(const HostWords& h, const Row& row) {
    std::string out;
    char text[96];
    for (int w = 0; w < 10; ++w) {
        // Words 1 and 7 hold pointers, whose values mean nothing to the table; the strings behind
        // them are compared below. kBoard has to be skipped before the cast: uint32_t(INT64_MIN)
        // is 0, so it would otherwise demand a 0.
        if (w == 1 || w == 7 || row.words[w] == kBoard) continue;
        // The cast keeps the low 32 bits, so a value written as 0xFE0188F8 is compared bit for
        // bit, whatever sign the plug-in gives that word.
        uint32_t want = w == 0 ? row.id : uint32_t(row.words[w]);
        if (h.w[w] != want) {
            std::snprintf(text, sizeof text, " word %d is 0x%X, not 0x%X;", w, unsigned(h.w[w]), unsigned(want));
            out += text;
        }
    }
    const char* name = h.name();
    // The two negations differ when exactly one of the names is null. If that part is false and
    // name is set, row.name is set too, so building the string never touches a null pointer.
    if (!row.name != !name || (name && std::string(name) != row.name))
        out += std::string(" name \"") + (name ? name : "(null)") + "\";";
    const char* const* options = h.options();
    // An empty list demands a null pointer and a filled one a non-null pointer. On a mismatch the
    // array is not read at all, as one side has nothing to compare.
    if (row.options.empty() != !options) {
        out += " Options pointer;";
    } else if (options) {
        // The table's list decides how many pointers are read from the plug-in's array, so a row
        // must not list more options than the plug-in provides.
        for (size_t k = 0; k < row.options.size(); ++k) {
            const char* want = row.options[k];
            const char* got = options[k];
            // Two null entries agree, as in slots 2 and 4 of "Nexo Overclocking"; one null against
            // a string is a difference, and only two strings are compared by content.
            if (!want != !got || (got && std::string(got) != want)) {
                std::snprintf(text, sizeof text, " option %u \"%s\";", unsigned(k), got ? got : "(null)");
                out += text;
            }
        }
    }
    return out;
}

// How a group compares: the rows the host should see against its registrations.
struct GroupResult {
    // Extra or misplaced registrations appear only here and leave matching untouched, so equal
    // counts alone do not prove that a group is right.
    std::vector<std::string> problems;
    uint32_t expected = 0, matching = 0;
};
// Walks the rows and the registrations together, with next marking the first registration not yet
// accounted for. If the table has A, B and the host has B, A, then A is found at index 1, B is
// reported as out of order, and the search for row B from index 2 finds nothing: one swap gives
// two problems.
GroupResult Compare(const Group& g) {
    GroupResult r;
    std::vector<uint32_t> regs = RegistrationsOf(g.group);
    size_t next = 0;
    char text[160];
    for (const Row& row : g.rows) {
        if (row.internal) continue;
        ++r.expected;
        // The search looks ahead without moving next, so a row that is missing altogether uses up
        // no registrations and the rows after it can still match.
        size_t at = next;
        while (at < regs.size() && HostWordsOf(regs[at]).w[0] != row.id) ++at;
        if (at == regs.size()) {
            std::snprintf(text, sizeof text, "%08X \"%s\" not registered", unsigned(row.id), row.name ? row.name : "");
            r.problems.push_back(text);
            continue;
        }
        // Everything passed over on the way to the match is reported once. The loop leaves next
        // equal to at, so the registration read below is the one with this row's id.
        for (; next < at; ++next) {
            std::snprintf(text, sizeof text, "%08X registered before %08X, out of order",
                          unsigned(HostWordsOf(regs[next]).w[0]), unsigned(row.id));
            r.problems.push_back(text);
        }
        HostWords h = HostWordsOf(regs[next]);
        ++next;
        std::string d = Differences(h, row);
        if (d.empty()) {
            ++r.matching;
        } else {
            std::snprintf(text, sizeof text, "%08X:", unsigned(row.id));
            r.problems.push_back(text + d);
        }
    }
    // Whatever remains after the last row was matched by none of them, including the case where a
    // group registers an item twice at its end.
    for (; next < regs.size(); ++next) {
        std::snprintf(text, sizeof text, "%08X registered but not in the table",
                      unsigned(HostWordsOf(regs[next]).w[0]));
        r.problems.push_back(text);
    }
    return r;
}

// Returns an empty string when no group is open, which is what lets the test of the totals run
// instead of being skipped.
std::string OpenGroups() {
    std::string out;
    char text[32];
    for (const Group& g : Catalogue())
        if (g.open) {
            std::snprintf(text, sizeof text, " 0x%02X", unsigned(g.group));
            out += text;
        }
    return out;
}

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running, so no test compares an
        // empty host with the table.
        ASSERT_NE(g_plugin, nullptr) << "could not load " << PLUGIN_DLL_PATH << " (error " << GetLastError() << ")";
    }
};

TEST_F(CatalogueTest, EveryCheckedGroupRegistersItsDescriptorsInOrder) {
    for (const Group& g : Catalogue()) {
        if (g.open) continue;
        SCOPED_TRACE(testing::Message() << "group 0x" << std::hex << g.group);
        GroupResult r = Compare(g);
        // These failures do not stop the test, so one run lists every problem of every checked
        // group.
        for (const std::string& p : r.problems) ADD_FAILURE() << p;
        EXPECT_EQ(r.matching, r.expected);
    }
}

// The groups still being filled in: what they register so far, and a clear
// note that they are not checked.
TEST_F(CatalogueTest, OpenGroupsAreReported) {
    std::string report;
    for (const Group& g : Catalogue()) {
        if (!g.open) continue;
        // Uses the same comparison as the checked groups, but its problems become text in the skip
        // message instead of failures.
        GroupResult r = Compare(g);
        char text[96];
        std::snprintf(text, sizeof text, "\n  group 0x%02X: %u of %u expected descriptors registered as expected",
                      unsigned(g.group), r.matching, r.expected);
        report += text;
        for (const std::string& p : r.problems) report += "\n    " + p;
    }
    // Skipping waits until the loop has gathered all open groups. With none open the report is
    // empty and the test simply passes.
    if (!report.empty()) GTEST_SKIP() << "groups not checked (still incomplete):" << report;
}

// Compare() looks only at groups that have an entry in the table, so an item with an unknown group
// number would escape it. This test goes from the host's side instead, and it covers open groups
// too.
TEST_F(CatalogueTest, EveryRegistrationIsInTheTable) {
    for (uint32_t i = 0; i < RefHostCount(); ++i) {
        uint32_t id = HostWordsOf(i).w[0];
        bool found = false;
        for (const Group& g : Catalogue())
            for (const Row& row : g.rows) found = found || (row.id == id && !row.internal);
        EXPECT_TRUE(found) << std::hex << id << " is not an item of the catalogue";
    }
}

// Built internal on the default board: traced as such, never registered.
TEST_F(CatalogueTest, InternalItemsAreTracedAndKeptFromTheHost) {
    for (const Group& g : Catalogue())
        for (const Row& row : g.rows) {
            if (!row.internal || g.open) continue;
            SCOPED_TRACE(testing::Message() << std::hex << row.id);
            char line[64];
            // The trace line must match in full, with eight upper-case hex digits and the closing
            // CR LF: for 0x0B060024 it is "register internal item 0B060024" and the line ending.
            std::snprintf(line, sizeof line, "register internal item %08X\r\n", unsigned(row.id));
            bool traced = false;
            for (const std::string& l : g_load_lines) traced = traced || l == line;
            EXPECT_TRUE(traced);
            // Both halves are needed: the trace shows that the item was built, and the -1 shows
            // that the host does not know it.
            EXPECT_EQ(RefHostFind(row.id), -1);
        }
}

// Once every group is built: 110 items, each announced once, registered
// unless internal.
TEST_F(CatalogueTest, TheWholeCatalogue) {
    std::string open = OpenGroups();
    if (!open.empty()) GTEST_SKIP() << "waits for the groups still incomplete:" << open;
    uint32_t initialized = 0, internal_lines = 0, expected_internal = 0;
    for (const std::string& l : g_load_lines) {
        // rfind() with position 0 can match only at the start of the line, so this is a prefix
        // test; the same text further inside a line is not counted.
        if (l.rfind("to initialize item ", 0) == 0) ++initialized;
        if (l.rfind("register internal item ", 0) == 0) ++internal_lines;
    }
    uint32_t rows = 0;
    for (const Group& g : Catalogue())
        for (const Row& row : g.rows) {
            ++rows;
            if (row.internal) ++expected_internal;
        }
    // Checks the table itself before the plug-in is measured against the same number.
    EXPECT_EQ(rows, kCatalogueItems);
    EXPECT_EQ(initialized, kCatalogueItems);
    EXPECT_EQ(internal_lines, expected_internal);
    // With the one internal row of the present table, the host must hold 110 - 1 = 109 items.
    EXPECT_EQ(RefHostCount(), kCatalogueItems - expected_internal);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PluginEnvironment);
    // The environment was only handed over above, and GoogleTest now owns it; its SetUp() loads
    // the plug-in in this call, after the command line has been parsed.
    return RUN_ALL_TESTS();
}
