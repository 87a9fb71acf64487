// End to end: the plug-in DLL as shipped, in a Windows process. The loader
// binds its imports to the simulated PRYM.dll and the reference KORVA.dll
// beside this program and runs its DllMain; the test then drives the items
// through the host callbacks they registered, as a host would, and reads the
// plug-in's debug trace in-process.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "refhost.h"
#include "sim/processor_api.h"
#include "tests/support/general_registrations.h"

namespace {

// ---- the plug-in's debug trace, caught in-process -------------------------------

std::vector<std::string> g_lines;

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the length (including
// the NUL) and the address of the text.
LONG CALLBACK CaptureDebugString(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    if (r->ExceptionCode != DBG_PRINTEXCEPTION_C || r->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    const char* text = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
    size_t length = size_t(r->ExceptionInformation[0]);
    g_lines.emplace_back(text, strnlen(text, length));
    return EXCEPTION_CONTINUE_EXECUTION;
}

// ---- the loaded plug-in -------------------------------------------------------------

HMODULE g_plugin;
std::vector<std::string> g_load_lines;    // trace of process attach
uint32_t g_registered;                    // Register calls made by process attach
std::vector<size_t> g_lines_at_register;  // trace lines seen when each Register came

void NoteRegister(uint32_t) { g_lines_at_register.push_back(g_lines.size()); }

typedef BOOL(WINAPI* EntryFn)(HINSTANCE, DWORD, LPVOID);
typedef void(WINAPI* MainFn)(uint32_t, uint32_t, uint32_t, uint32_t);

const IMAGE_NT_HEADERS32* Headers(HMODULE m) {
    const auto* base = reinterpret_cast<const uint8_t*>(m);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

bool InImage(const void* p) {
    auto a = reinterpret_cast<uintptr_t>(p), base = reinterpret_cast<uintptr_t>(g_plugin);
    return a >= base && a < base + Headers(g_plugin)->OptionalHeader.SizeOfImage;
}

class PluginEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        AddVectoredExceptionHandler(1, CaptureDebugString);
        RefHostReset();
        // The tuning constructors ask the processor; without one its mailbox
        // would never answer.
        SimProcessor_Install("");
        RefHostSetObserver(NoteRegister);
        g_lines.clear();
        g_plugin = LoadLibraryA(PLUGIN_DLL_PATH);
        RefHostSetObserver(nullptr);
        g_load_lines = g_lines;
        g_registered = RefHostCount();
    }
};

std::string Line(const char* format, uint32_t id) {
    char text[64];
    std::snprintf(text, sizeof text, format, unsigned(id));
    return text;
}

// The 40 bytes an info call writes, with 8 guard bytes behind them.
struct InfoBytes {
    uint8_t bytes[48];
};

InfoBytes InfoOf(uint32_t i) {
    InfoBytes b;
    std::memset(b.bytes, 0xCC, sizeof b.bytes);
    RefHostInfo(i, reinterpret_cast<ITEM_INFO*>(b.bytes));
    return b;
}

uint32_t Word(const InfoBytes& b, int word) {
    uint32_t w;
    std::memcpy(&w, b.bytes + 4 * word, 4);
    return w;
}

class Plugin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(g_plugin, nullptr) << "could not load " << PLUGIN_DLL_PATH << " (error " << GetLastError() << ")";
        g_lines.clear();
    }
};

// ---- group 0x00, as the host sees it --------------------------------------------

TEST_F(Plugin, ProcessAttachRegistersTheGeneralItemsFirst) {
    ASSERT_GE(g_registered, kGeneralRegistrationCount);
    ASSERT_GE(g_load_lines.size(), 2 * kGeneralRegistrationCount);
    for (uint32_t i = 0; i < kGeneralRegistrationCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Word(InfoOf(i), 0), kGeneralRegistrations[i].id);
        EXPECT_EQ(g_load_lines[2 * i], Line("to initialize item %08X\r\n", kGeneralRegistrations[i].id));
        EXPECT_EQ(g_load_lines[2 * i + 1], Line("register item %08X\r\n", kGeneralRegistrations[i].id));
    }
}

// Each registration in order, each announced by its pair of trace lines.
TEST_F(Plugin, EveryRegistrationFollowsItsTraceLines) {
    uint32_t registered = 0;
    for (size_t k = 0; k < g_load_lines.size(); ++k) {
        if (g_load_lines[k].rfind("register item ", 0) != 0) continue;
        ASSERT_LT(registered, g_registered);
        uint32_t id = Word(InfoOf(registered), 0);
        EXPECT_EQ(g_load_lines[k], Line("register item %08X\r\n", id));
        // The step's opening line, with only the constructor's own lines after it.
        size_t opening = k;
        while (opening-- > 0 && g_load_lines[opening].rfind("to initialize item ", 0) != 0)
            ASSERT_NE(g_load_lines[opening].rfind("register ", 0), 0u) << "line " << opening;
        ASSERT_LT(opening, k);
        EXPECT_EQ(g_load_lines[opening], Line("to initialize item %08X\r\n", id));
        ++registered;
    }
    EXPECT_EQ(registered, g_registered);
}

// Each chain builds as many items (registered or internal) as its group has.
TEST_F(Plugin, ItemsBuiltPerGroup) {
    const uint32_t groups[] = {0x00, 0x0E};
    const size_t items[] = {6, 12};
    for (size_t g = 0; g < sizeof groups / sizeof groups[0]; ++g) {
        SCOPED_TRACE(groups[g]);
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "to initialize item %02X", unsigned(groups[g]));
        size_t built = 0;
        for (const std::string& l : g_load_lines) built += l.rfind(prefix, 0) == 0;
        EXPECT_EQ(built, items[g]);
    }
}

// Register is called right after the item's "register item" line, before
// anything else is traced.
TEST_F(Plugin, EachRegisterComesRightAfterItsRegisterLine) {
    ASSERT_EQ(g_lines_at_register.size(), g_registered);
    for (uint32_t i = 0; i < g_registered; ++i) {
        SCOPED_TRACE(i);
        size_t seen = g_lines_at_register[i];
        ASSERT_GE(seen, 2u);
        ASSERT_LE(seen, g_load_lines.size());
        EXPECT_EQ(g_load_lines[seen - 1], Line("register item %08X\r\n", Word(InfoOf(i), 0)));
    }
}

TEST_F(Plugin, GroupHeadersInChainOrder) {
    const uint32_t groups[] = {0x00, 0x03, 0x04, 0x06, 0x09, 0x0B, 0x0E, 0x10, 0x11};
    const int32_t values[] = {0, 0, 24, 3, 1, 3, 3, 0, 0};
    int32_t previous = -1;
    for (size_t g = 0; g < sizeof groups / sizeof groups[0]; ++g) {
        uint32_t id = (groups[g] << 24) | 0x000600A0u;
        SCOPED_TRACE(id);
        int32_t i = RefHostFind(id);
        ASSERT_GT(i, previous);
        previous = i;
        InfoBytes b = InfoOf(uint32_t(i));
        EXPECT_EQ(Word(b, 1), 0u);           // no name
        EXPECT_EQ(Word(b, 2), 0x40000000u);  // Flags
        EXPECT_EQ(int32_t(Word(b, 3)), values[g]);
    }
}

// Registered items per group (the top byte of the Id), one row per chain
// that builds items.
TEST_F(Plugin, RegisteredItemsPerGroup) {
    const uint32_t groups[][2] = {{0x00, 6}, {0x04, 13}, {0x06, 13}};
    for (const auto& g : groups) {
        SCOPED_TRACE(g[0]);
        uint32_t n = 0;
        for (uint32_t i = 0; i < g_registered; ++i)
            if (Word(InfoOf(i), 0) >> 24 == g[0]) ++n;
        EXPECT_EQ(n, g[1]);
    }
}

TEST_F(Plugin, InfoIsExactlyFortyBytesAndAlwaysTheSame) {
    for (uint32_t i = 0; i < g_registered; ++i) {
        SCOPED_TRACE(i);
        InfoBytes a = InfoOf(i), b = InfoOf(i);
        EXPECT_EQ(std::memcmp(a.bytes, b.bytes, 40), 0);
        for (int k = 40; k < 48; ++k) EXPECT_EQ(a.bytes[k], 0xCC) << "byte " << k << " written";
    }
}

TEST_F(Plugin, GeneralItemDescriptorsAndReads) {
    for (uint32_t i = 0; i < kGeneralRegistrationCount; ++i) {
        const GeneralRegistration& c = kGeneralRegistrations[i];
        SCOPED_TRACE(c.id);
        InfoBytes b = InfoOf(i);
        const char* name = reinterpret_cast<const char*>(uintptr_t(Word(b, 1)));
        if (c.name) {
            ASSERT_TRUE(InImage(name)) << "the name lives in the DLL's constant data";
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(name, nullptr);
        }
        const uint32_t expected[10] = {c.id, Word(b, 1), 0x40000000u, 0, 0, uint32_t(c.step), uint32_t(c.count), 0,
                                       0,    0};
        for (int w = 0; w < 10; ++w) EXPECT_EQ(Word(b, w), expected[w]) << "word " << w;

        // The host's record is 32 bytes; nothing behind it is touched.
        uint8_t record[40];
        std::memset(record, 0xCC, sizeof record);
        auto* s = reinterpret_cast<ITEM_STATUS*>(record);
        ASSERT_TRUE(RefHostRead(i, s));
        EXPECT_EQ(s->Status, ITEM_STATUS_OK);
        EXPECT_EQ(s->value, c.value);
        for (int k = 32; k < 40; ++k) EXPECT_EQ(record[k], 0xCC);
        s->value = 1;
        s->operation = ITEM_OP_STORE | ITEM_OP_APPLY;
        ASSERT_TRUE(RefHostWrite(i, s));
        EXPECT_EQ(s->Status, ITEM_STATUS_UNSUPPORTED);
    }
    EXPECT_TRUE(g_lines.empty()) << "no item of group 0x00 traces at run time";
}

TEST_F(Plugin, ExportsMainMainAMainWDoNothing) {
    const char* names[] = {"main", "mainA", "mainW"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto fn = reinterpret_cast<MainFn>(reinterpret_cast<void*>(GetProcAddress(g_plugin, name)));
        ASSERT_NE(fn, nullptr);
        // stdcall with four arguments: a wrong stack clean-up would show here.
        fn(0, 1, 0xFFFFFFFF, 0x12345678);
        fn(7, 7, 7, 7);
    }
    EXPECT_EQ(GetProcAddress(g_plugin, "main@16"), nullptr);
    EXPECT_EQ(RefHostCount(), g_registered);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(Plugin, EntryPointIgnoresEveryReasonButProcessAttach) {
    auto entry = reinterpret_cast<EntryFn>(reinterpret_cast<uint8_t*>(g_plugin) +
                                           Headers(g_plugin)->OptionalHeader.AddressOfEntryPoint);
    for (DWORD reason : {DWORD(DLL_THREAD_ATTACH), DWORD(DLL_THREAD_DETACH), DWORD(7), DWORD(DLL_PROCESS_DETACH)}) {
        SCOPED_TRACE(reason);
        EXPECT_EQ(entry(reinterpret_cast<HINSTANCE>(g_plugin), reason, nullptr), TRUE);
    }
    EXPECT_EQ(RefHostCount(), g_registered);
    EXPECT_TRUE(g_lines.empty());
    // The items are still there and answer.
    ITEM_STATUS s{};
    ASSERT_TRUE(RefHostRead(1, &s));
    EXPECT_EQ(s.value, 64);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PluginEnvironment);
    return RUN_ALL_TESTS();
}
