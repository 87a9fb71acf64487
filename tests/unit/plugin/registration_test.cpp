// Process attach: the init chains, the registration and support-object steps,
// the general items of group 0x00, and the DLL entry points.
#include <cstring>
#include <string>

#include "plugin/arena.h"
#include "plugin/dllmain.h"
#include "plugin/general_items.h"
#include "support/fan_registrations.h"
#include "support/general_registrations.h"
#include "support/plugin_fixture.h"

namespace {

std::string Line(const char* format, uint32_t id) {
    char text[64];
    std::snprintf(text, sizeof text, format, id);
    return text;
}

// ---- the group 0x00 items as the host sees them --------------------------------

class ProcessAttach : public PluginTest {
protected:
    void Attach() { ASSERT_EQ(DllMain(nullptr, DLL_REASON_PROCESS_ATTACH, nullptr), 1); }
};

TEST_F(ProcessAttach, RegistersTheGeneralItemsFirstWithTheirTraces) {
    Attach();
    ASSERT_GE(RefHostCount(), kGeneralRegistrationCount);
    ASSERT_GE(lines().size(), 2 * kGeneralRegistrationCount);
    for (uint32_t i = 0; i < kGeneralRegistrationCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(HostInfo(i).Id, kGeneralRegistrations[i].id);
        EXPECT_EQ(lines()[2 * i], Line("to initialize item %08X\r\n", kGeneralRegistrations[i].id));
        EXPECT_EQ(lines()[2 * i + 1], Line("register item %08X\r\n", kGeneralRegistrations[i].id));
    }
}

TEST_F(ProcessAttach, GeneralItemDescriptors) {
    Attach();
    for (const GeneralRegistration& c : kGeneralRegistrations) {
        SCOPED_TRACE(c.id);
        int32_t i = RefHostFind(c.id);
        ASSERT_GE(i, 0);
        ITEM_INFO info = HostInfo(uint32_t(i));
        if (c.name) {
            EXPECT_STREQ(info.Name, c.name);
        } else {
            EXPECT_EQ(info.Name, nullptr);
        }
        EXPECT_EQ(info.Flags, 0x40000000u);
        EXPECT_EQ(info.Value, 0);
        EXPECT_EQ(info.Min, 0);
        EXPECT_EQ(info.Step, c.step);
        EXPECT_EQ(info.Count, c.count);
        EXPECT_EQ(info.Options, nullptr);
        EXPECT_EQ(info.Low, 0);
        EXPECT_EQ(info.High, 0);
    }
}

TEST_F(ProcessAttach, GeneralItemsReadTheirConstantAndRefuseWrites) {
    Attach();
    size_t log_before = board().log.size();
    for (const GeneralRegistration& c : kGeneralRegistrations) {
        SCOPED_TRACE(c.id);
        uint32_t i = uint32_t(RefHostFind(c.id));
        for (int round = 0; round < 2; ++round) {
            ITEM_STATUS s = PatternStatus();
            ASSERT_TRUE(RefHostRead(i, &s));
            EXPECT_EQ(s.Status, ITEM_STATUS_OK);
            EXPECT_EQ(s.value, c.value);
        }
        ITEM_STATUS w = PatternStatus();
        w.value = 77;
        w.operation = ITEM_OP_STORE | ITEM_OP_APPLY;
        ASSERT_TRUE(RefHostWrite(i, &w));
        EXPECT_EQ(w.Status, ITEM_STATUS_UNSUPPORTED);
        ITEM_STATUS s = PatternStatus();
        RefHostRead(i, &s);
        EXPECT_EQ(s.value, c.value);
    }
    // They describe the plug-in, not the hardware.
    EXPECT_EQ(board().log.size(), log_before);
}

TEST_F(ProcessAttach, TwoInfoCallsGiveTheSameDescriptor) {
    Attach();
    for (uint32_t i = 0; i < RefHostCount(); ++i) ExpectSameInfo(HostInfo(i), HostInfo(i));
}

// Group headers 0xGG0600A0 of the chains, in chain order, with their values.
TEST_F(ProcessAttach, GroupHeadersInChainOrder) {
    struct Header {
        uint32_t group;
        int32_t value;
    };
    const Header headers[] = {{0x00, 0}, {0x03, 0}, {0x04, 24}, {0x06, 3}, {0x09, 1},
                              {0x0B, 3}, {0x0E, 3}, {0x10, 0},  {0x11, 0}};
    Attach();
    int32_t previous = -1;
    for (const Header& h : headers) {
        uint32_t id = ITEM_GROUP_HEADER_ID(h.group);
        SCOPED_TRACE(id);
        int32_t i = RefHostFind(id);
        ASSERT_GT(i, previous);
        previous = i;
        ITEM_INFO info = HostInfo(uint32_t(i));
        EXPECT_EQ(info.Name, nullptr);
        EXPECT_EQ(info.Flags, 0x40000000u);
        EXPECT_EQ(info.Value, h.value);
        ITEM_STATUS s = PatternStatus();
        RefHostRead(uint32_t(i), &s);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, h.value);
    }
    // Group 0x13 has no header item.
    EXPECT_EQ(RefHostFind(ITEM_GROUP_HEADER_ID(0x13)), -1);
}

// Group 0x04: its registrations one after the other, in chain order.
TEST_F(ProcessAttach, FanGroupRegistrationsInChainOrder) {
    Attach();
    int32_t first = RefHostFind(kFanRegistrations[0].id);
    ASSERT_GE(first, 0);
    for (uint32_t k = 0; k < kFanRegistrationCount; ++k) {
        const FanRegistration& c = kFanRegistrations[k];
        SCOPED_TRACE(c.id);
        ASSERT_EQ(RefHostFind(c.id), first + int32_t(k));
        ITEM_INFO info = HostInfo(uint32_t(first) + k);
        if (c.name) {
            EXPECT_STREQ(info.Name, c.name);
        } else {
            EXPECT_EQ(info.Name, nullptr);
        }
        const ITEM_INFO expected = {c.id, info.Name, c.flags, c.value, 0, c.step, c.count, nullptr, 0, 0};
        ExpectSameInfo(info, expected);
    }
    uint32_t in_group = 0;
    for (uint32_t i = 0; i < RefHostCount(); ++i) in_group += (HostInfo(i).Id >> 24) == 0x04;
    EXPECT_EQ(in_group, kFanRegistrationCount);
}

// Registered items per group (an item's group is the top byte of its Id), one
// row per chain that builds items.
TEST_F(ProcessAttach, RegisteredItemsPerGroup) {
    struct Group {
        uint32_t group;
        uint32_t registered;
    };
    // Group 0x09 registers "Customized ratio setting" only on processors that
    // let their turbo ratio limits be set (the settings tests cover both); group
    // 0x0B keeps "Set Turbo Profile" internal.
    const Group groups[] = {{0x00, 6}, {0x04, 13}, {0x06, 13}, {0x0B, 19}, {0x10, 4}, {0x11, 2}, {0x13, 3}};
    Attach();
    for (const Group& g : groups) {
        SCOPED_TRACE(g.group);
        uint32_t n = 0;
        for (uint32_t i = 0; i < RefHostCount(); ++i)
            if (HostInfo(i).Id >> 24 == g.group) ++n;
        EXPECT_EQ(n, g.registered);
    }
}

// The "to initialize item" line that opened the step ending at line k, or
// the end of lines when another step's line comes first. Constructors may
// trace in between.
size_t OpeningLine(const std::vector<std::string>& lines, size_t k) {
    while (k-- > 0) {
        if (lines[k].rfind("to initialize item ", 0) == 0) return k;
        if (lines[k].rfind("register ", 0) == 0) break;
    }
    return lines.size();
}

// Every registration is announced by exactly one "register item" line, after
// its "to initialize item" line (with only the constructor's own lines between).
TEST_F(ProcessAttach, EveryRegistrationHasItsTracePair) {
    Attach();
    uint32_t registered = 0;
    for (size_t k = 0; k < lines().size(); ++k)
        if (lines()[k].rfind("register item ", 0) == 0) {
            ASSERT_LT(registered, RefHostCount());
            uint32_t id = HostInfo(registered).Id;
            EXPECT_EQ(lines()[k], Line("register item %08X\r\n", id));
            size_t opening = OpeningLine(lines(), k);
            ASSERT_LT(opening, lines().size());
            EXPECT_EQ(lines()[opening], Line("to initialize item %08X\r\n", id));
            ++registered;
        }
    EXPECT_EQ(registered, RefHostCount());
}

// Each chain builds as many items (registered or internal) as its group has.
TEST_F(ProcessAttach, ItemsBuiltPerGroup) {
    struct Group {
        uint32_t group;
        size_t items;
    };
    const Group groups[] = {{0x00, 6}, {0x09, 3}, {0x0B, 20}, {0x0E, 12}, {0x10, 4}, {0x11, 2}, {0x13, 3}};
    Attach();
    for (const Group& g : groups) {
        SCOPED_TRACE(g.group);
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "to initialize item %02X", g.group);
        size_t built = 0;
        for (const std::string& l : lines()) built += l.rfind(prefix, 0) == 0;
        EXPECT_EQ(built, g.items);
    }
}

TEST_F(ProcessAttach, VariablesHoldTheRegisteredObjects) {
    Attach();
    C_ITEM* const objects[] = {GeneralGroupHeader, GeneralItemFlag, GeneralCapability,
                               GeneralControl,     GeneralNewCpu,   GeneralItem0C};
    for (uint32_t i = 0; i < kGeneralRegistrationCount; ++i) {
        ASSERT_NE(objects[i], nullptr);
        ITEM_INFO info;
        objects[i]->GetInfo(&info);
        EXPECT_EQ(info.Id, kGeneralRegistrations[i].id);
    }
}

TEST_F(ProcessAttach, OtherReasonsBuildNothing) {
    for (uint32_t reason : {0u, 2u, 3u, 7u}) {  // detach, thread attach and detach, unknown
        SCOPED_TRACE(reason);
        EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1);
        EXPECT_EQ(RefHostCount(), 0u);
        EXPECT_EQ(ArenaUsed(), 0u);
        EXPECT_EQ(GeneralItemFlag, nullptr);
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(ProcessAttach, MainExportsDoNothing) {
    Attach();
    uint32_t count = RefHostCount();
    size_t line_count = lines().size(), log = board().log.size();
    uint32_t used = ArenaUsed();
    for (uint32_t v : {0u, 1u, 0xFFFFFFFFu}) {
        PluginMain(v, v, v, v);
        PluginMainA(v, 2, 3, v);
        PluginMainW(1, v, v, 4);
    }
    EXPECT_EQ(RefHostCount(), count);
    EXPECT_EQ(lines().size(), line_count);
    EXPECT_EQ(board().log.size(), log);
    EXPECT_EQ(ArenaUsed(), used);
}

// Items (registered or kept internal) and support objects of each chain.
// Rows whose group is still being filled in are marked open: they are
// counted and reported but not checked, and the totals wait for them.
TEST(InitChains, ItemsAndSupportObjectsPerChain) {
    struct Row {
        int group;  // -1: a chain without steps
        uint32_t items, support;
        bool open;
    };
    const Row rows[PLUGIN_INIT_CHAIN_COUNT] = {
        {0x00, 6, 0, false},  {0x03, 34, 32, false}, {0x04, 13, 16, false}, {-1, 0, 0, false},
        {0x06, 13, 0, false}, {0x09, 3, 0, false},   {0x0B, 20, 2, false},  {0x0E, 12, 0, false},
        {0x10, 4, 0, false},  {0x11, 2, 0, false},   {0x13, 3, 0, false},   {-1, 0, 0, false},
    };
    uint32_t items = 0, support = 0;
    std::string open;
    for (int i = 0; i < PLUGIN_INIT_CHAIN_COUNT; ++i) {
        SCOPED_TRACE(testing::Message() << "chain " << i + 1);
        uint32_t n_items = 0, n_support = 0;
        for (const ItemStep* step = kInitChains[i]; step->kind != StepKind::End; ++step) {
            if (step->kind == StepKind::Item) ++n_items;
            if (step->kind == StepKind::Support) ++n_support;
            // Every step of a chain belongs to the chain's group.
            if (rows[i].group >= 0) {
                EXPECT_EQ(step->info.Id >> 24, uint32_t(rows[i].group));
            }
        }
        items += n_items;
        support += n_support;
        if (rows[i].open && (n_items != rows[i].items || n_support != rows[i].support)) {
            char text[96];
            std::snprintf(text, sizeof text, " 0x%02X (%u of %u items, %u of %u support objects)", rows[i].group,
                          n_items, rows[i].items, n_support, rows[i].support);
            open += text;
            continue;
        }
        EXPECT_EQ(n_items, rows[i].items);
        EXPECT_EQ(n_support, rows[i].support);
    }
    if (!open.empty()) GTEST_SKIP() << "groups still incomplete:" << open;
    EXPECT_EQ(items, 110u);
    EXPECT_EQ(support, 50u);
}

// ---- the step machinery, on chains of the test's own ---------------------------------

// An item whose constructor marks it internal; counts its GetInfo calls.
class ProbeItem : public C_CONST_ITEM {
public:
    ProbeItem(const ITEM_INFO& info, bool internal, int32_t tag) : C_CONST_ITEM(info), tag(tag) {
        if (internal) this->info.Flags |= ITEM_FLAG_INTERNAL;
    }
    void GetInfo(ITEM_INFO* out) override {
        ++info_calls;
        C_CONST_ITEM::GetInfo(out);
    }
    int32_t tag;
    int info_calls = 0;
};

ProbeItem* g_visible;
ProbeItem* g_internal;
ProbeItem* g_support;

constexpr ItemStep kProbeChain[] = {
    PLUGIN_ITEM(g_visible, ProbeItem, ItemDesc(0x7F0600A1).Value(11), false, 1),
    PLUGIN_ITEM(g_internal, ProbeItem, ItemDesc(0x7F0600A2).Value(12), true, 2),
    PLUGIN_SUPPORT(g_support, ProbeItem, 0x7FFF0003, false, 3),
    PLUGIN_CHAIN_END,
};

class Steps : public PluginTest {
protected:
    void TearDown() override {
        g_visible = g_internal = g_support = nullptr;
        PluginTest::TearDown();
    }
};

TEST_F(Steps, RegistersVisibleKeepsInternalAndBuildsSupportSilently) {
    RunChain(kProbeChain);
    const std::vector<std::string> expected = {
        "to initialize item 7F0600A1\r\n",
        "register item 7F0600A1\r\n",
        "to initialize item 7F0600A2\r\n",
        "register internal item 7F0600A2\r\n",
    };
    EXPECT_EQ(lines(), expected);
    ASSERT_EQ(RefHostCount(), 1u);
    EXPECT_EQ(HostInfo(0).Id, 0x7F0600A1u);
    // All three objects exist and are reachable through their variables.
    ASSERT_NE(g_visible, nullptr);
    ASSERT_NE(g_internal, nullptr);
    ASSERT_NE(g_support, nullptr);
    EXPECT_EQ(g_visible->tag, 1);
    EXPECT_EQ(g_internal->tag, 2);
    EXPECT_EQ(g_support->tag, 3);
    ITEM_STATUS s = PatternStatus();
    g_internal->GetItem(&s);
    EXPECT_EQ(s.value, 12);
    // Objects are laid end to end in chain order.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(g_internal) - reinterpret_cast<uint8_t*>(g_visible),
              ptrdiff_t(sizeof(ProbeItem)));
    EXPECT_EQ(ArenaUsed(), 3 * sizeof(ProbeItem));
}

TEST_F(Steps, SupportObjectHoldsOnlyItsIdAndIsNotAsked) {
    RunChain(kProbeChain);
    // The registration step reads the descriptor once; the support step never.
    EXPECT_EQ(g_visible->info_calls, 1);
    EXPECT_EQ(g_internal->info_calls, 1);
    EXPECT_EQ(g_support->info_calls, 0);
    ITEM_INFO info;
    g_support->GetInfo(&info);
    ExpectSameInfo(info, ItemDesc(0x7FFF0003).info());
}

TEST_F(Steps, RegisteredCallbacksReachTheirObject) {
    RunChain(kProbeChain);
    ITEM_STATUS s = PatternStatus();
    ASSERT_TRUE(RefHostRead(0, &s));
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 11);
    s = PatternStatus();
    ASSERT_TRUE(RefHostWrite(0, &s));
    EXPECT_EQ(s.Status, ITEM_STATUS_UNSUPPORTED);
}

TEST_F(Steps, ObjectsTheArenaCannotSupplyAreSkippedAndTraced) {
    // Room for the first object and 8 bytes of the second (sizes stay aligned).
    ASSERT_NE(ArenaAllocate(uint32_t(ARENA_SIZE - 2 * sizeof(ProbeItem) + 8)), nullptr);
    RunChain(kProbeChain);  // the first fits, the others do not
    const std::vector<std::string> expected = {
        "to initialize item 7F0600A1\r\n", "register item 7F0600A1\r\n",    "to initialize item 7F0600A2\r\n",
        "item 7F0600A2 not created\r\n",   "item 7FFF0003 not created\r\n",
    };
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(RefHostCount(), 1u);
    EXPECT_NE(g_visible, nullptr);
    EXPECT_EQ(g_internal, nullptr);
    EXPECT_EQ(g_support, nullptr);
}

TEST_F(Steps, AWholeAttachOnAFullArenaRegistersNothing) {
    ASSERT_NE(ArenaAllocate(ARENA_SIZE), nullptr);
    EXPECT_EQ(DllMain(nullptr, DLL_REASON_PROCESS_ATTACH, nullptr), 1);
    EXPECT_EQ(RefHostCount(), 0u);
    ASSERT_GE(lines().size(), 2u);
    EXPECT_EQ(lines()[0], "to initialize item 000600A0\r\n");
    EXPECT_EQ(lines()[1], "item 000600A0 not created\r\n");
    EXPECT_EQ(GeneralGroupHeader, nullptr);
}

// An item that notes what had happened when its constructor and its first
// GetInfo ran: the number of trace lines so far (the board keeps every line,
// so they are the first ones of the run) and the content of its own
// variable. Plain members only: arena objects are never destroyed.
class OrderProbe : public C_CONST_ITEM {
public:
    OrderProbe(const ITEM_INFO& info, OrderProbe** variable, bool internal)
        : C_CONST_ITEM(info),
          variable(variable),
          lines_when_built(sim::board().debug_lines.size()),
          variable_when_built(*variable) {
        if (internal) this->info.Flags |= ITEM_FLAG_INTERNAL;
    }
    void GetInfo(ITEM_INFO* out) override {
        if (info_calls++ == 0) {
            lines_at_first_info = sim::board().debug_lines.size();
            variable_at_first_info = *variable;
        }
        C_CONST_ITEM::GetInfo(out);
    }
    OrderProbe** variable;
    size_t lines_when_built;
    OrderProbe* variable_when_built;
    int info_calls = 0;
    size_t lines_at_first_info = 0;
    OrderProbe* variable_at_first_info = nullptr;
};

OrderProbe* g_order_visible;
OrderProbe* g_order_internal;

constexpr ItemStep kOrderChain[] = {
    PLUGIN_ITEM(g_order_visible, OrderProbe, ItemDesc(0x7F0600B1), &g_order_visible, false),
    PLUGIN_ITEM(g_order_internal, OrderProbe, ItemDesc(0x7F0600B2), &g_order_internal, true),
    PLUGIN_CHAIN_END,
};

// The number of trace lines the board had seen at each Register call.
std::vector<size_t> g_lines_at_register;

void NoteLinesAtRegister(uint32_t) { g_lines_at_register.push_back(sim::board().debug_lines.size()); }

// Trace, construct, store, GetInfo, trace, Register: in this order.
TEST_F(Steps, EachRegistrationStepRunsInItsPlace) {
    g_order_visible = g_order_internal = nullptr;
    g_lines_at_register.clear();
    RefHostSetObserver(NoteLinesAtRegister);
    RunChain(kOrderChain);
    ASSERT_NE(g_order_visible, nullptr);
    ASSERT_NE(g_order_internal, nullptr);

    const std::vector<std::string> expected = {
        "to initialize item 7F0600B1\r\n",
        "register item 7F0600B1\r\n",
        "to initialize item 7F0600B2\r\n",
        "register internal item 7F0600B2\r\n",
    };
    ASSERT_EQ(lines(), expected);
    struct Case {
        const char* what;
        OrderProbe* item;
        size_t lines_when_built;  // the item's "to initialize" line and those before it
        size_t lines_at_first_info;
    };
    const Case cases[] = {{"visible", g_order_visible, 1, 1}, {"internal", g_order_internal, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The "to initialize" line comes before the object is built, and the
        // variable is stored only after its constructor has run ...
        EXPECT_EQ(c.item->lines_when_built, c.lines_when_built);
        EXPECT_EQ(c.item->variable_when_built, nullptr);
        // ... but before the step reads the descriptor, once, ahead of the
        // "register" line.
        EXPECT_EQ(c.item->info_calls, 1);
        EXPECT_EQ(c.item->variable_at_first_info, c.item);
        EXPECT_EQ(c.item->lines_at_first_info, c.lines_at_first_info);
    }
    // Register comes right after its "register item" line, and only for the visible one.
    EXPECT_EQ(g_lines_at_register, std::vector<size_t>{2});
    g_order_visible = g_order_internal = nullptr;
}

TEST_F(Steps, ChainWithoutStepsHasNoHead) {
    constexpr ItemStep empty[] = {PLUGIN_CHAIN_END};
    EXPECT_EQ(ChainHead(empty), nullptr);
    EXPECT_EQ(ChainHead(kProbeChain), &kProbeChain[0]);
    EXPECT_EQ(RunStep(&kProbeChain[1]), &kProbeChain[2]);
    EXPECT_EQ(RunStep(&kProbeChain[2]), nullptr);
}

TEST(InitChains, TwelveInFixedOrder) {
    const ItemStep* const expected[PLUGIN_INIT_CHAIN_COUNT] = {
        kChainGeneral, kChainTuning, kChainFans, nullptr,        kChainMonitor,  kChainOcProfile,
        kChainPower,   kChainVrm,    kChainBoot, kChainWatchdog, kChainLighting, nullptr,
    };
    for (int i = 0; i < PLUGIN_INIT_CHAIN_COUNT; ++i) {
        SCOPED_TRACE(i);
        if (expected[i])
            EXPECT_EQ(kInitChains[i], expected[i]);
        else
            EXPECT_EQ(ChainHead(kInitChains[i]), nullptr);  // chains 4 and 12 have no steps
    }
}

}  // namespace
