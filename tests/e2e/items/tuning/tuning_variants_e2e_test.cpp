// End to end: the plug-in DLL as shipped on a processor without integrated
// graphics, efficient cores and ring overclocking, chosen through the
// simulated PRYM.dll before the plug-in loads. The items of the missing
// features are built but kept from the host.
#include "support/plugin_wine.h"

namespace {

std::vector<std::string> g_load_lines;

bool Traced(const std::string& line) {
    for (const std::string& l : g_load_lines)
        if (l == line) return true;
    return false;
}

TEST(TuningVariants, ItemsOfMissingFeaturesStayInternal) {
    ASSERT_NE(LoadPluginWithCpu(PLUGIN_DLL_PATH, "no-igd,no-ecores,no-ring-oc", &g_load_lines), nullptr);
    struct Case {
        uint32_t id;
        const char* id_text;
        bool registered;
    };
    const Case cases[] = {
        {0x03010060, "03010060", false},  // "CPU Graphics Frequency"
        {0x030600FD, "030600FD", false},  // "CPU Cache Ratio"
        {0x030D0026, "030D0026", false},  // "CPU L2 Voltage"
        {0x03060013, "03060013", true},  {0x030D0012, "030D0012", true}, {0x030D0028, "030D0028", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id_text);
        EXPECT_EQ(RefHostFind(c.id) >= 0, c.registered);
        std::string line =
            std::string(c.registered ? "register item " : "register internal item ") + c.id_text + "\r\n";
        EXPECT_TRUE(Traced(line)) << line;
    }
    // No efficient cores to select.
    int32_t select = RefHostFind(0x030600F5);
    ASSERT_GE(select, 0);
    EXPECT_EQ(HostWordsOf(uint32_t(select)).w[6], 0u);
    SimAcpi_FirmwareTableService(0);
}

}  // namespace
