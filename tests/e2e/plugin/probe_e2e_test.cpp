// End to end: the plug-in DLL as shipped, loaded by a host that calls every
// item from inside its own Register (info, a read, a write with operation 0),
// as a host may from that moment on, before the chain has built the items and
// lists that come after it. The load must complete with every item
// registered, no item may crash, and the global lock ends free.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/item_status_names.h"
#include "tests/support/plugin_wine.h"

namespace {

HMODULE g_plugin;

class ProbeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        AddVectoredExceptionHandler(1, CaptureWineTrace);
        // The default board with its processor (the tuning constructors ask it).
        if (SimProcessor_InstallBoard("") != 1 || SimAcpi_FirmwareTableService(1) != 1) return;
        RefHostReset();
        RefHostSetProbeOnRegister(1);
        g_plugin = LoadLibraryA(PLUGIN_DLL_PATH);
        RefHostSetProbeOnRegister(0);
    }
};

class RegistrationProbe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(g_plugin, nullptr) << "could not load " << PLUGIN_DLL_PATH << " (error " << GetLastError() << ")";
    }
    static std::vector<RefHostProbe> Probes() {
        std::vector<RefHostProbe> out(RefHostProbeCount());
        for (uint32_t i = 0; i < out.size(); ++i) EXPECT_TRUE(RefHostProbeAt(i, &out[i]));
        return out;
    }
};

TEST_F(RegistrationProbe, EveryRegistrationWasProbedAndTheLoadCompleted) {
    std::vector<RefHostProbe> probes = Probes();
    ASSERT_EQ(probes.size(), RefHostCount());
    ASSERT_GE(probes.size(), 100u);
    for (uint32_t i = 0; i < probes.size(); ++i) {
        HostWords w = HostWordsOf(i);
        SCOPED_TRACE(testing::Message() << std::hex << w.w[0]);
        EXPECT_EQ(probes[i].id, w.w[0]);
        EXPECT_TRUE(KnownItemStatus(probes[i].read_status)) << probes[i].read_status;
        EXPECT_TRUE(KnownItemStatus(probes[i].write_status)) << probes[i].write_status;
    }
    // The last chain (lighting) was built too.
    EXPECT_GE(RefHostFind(0x13060044), 0);
    SimAcpiInfo info = {};
    info.size = sizeof info;
    ASSERT_EQ(SimAcpi_GetInfo(&info), 1);
    EXPECT_EQ(info.lock_word & 3u, 0u) << "the global lock ends free";
}

TEST_F(RegistrationProbe, TheMultiSourceSwitchBeforeItsListsAnswersFailedThenWorks) {
    const uint32_t kMultiSource = 0x040D002B;
    bool seen = false;
    for (const RefHostProbe& p : Probes()) {
        if (p.id != kMultiSource) continue;
        seen = true;
        EXPECT_EQ(p.read_status, ITEM_STATUS_FAILED) << "fan 0 has no list yet";
    }
    EXPECT_TRUE(seen);
    int32_t i = RefHostFind(kMultiSource);
    ASSERT_GE(i, 0);
    uint32_t words[16];
    ITEM_STATUS s = {};
    s.value = 0;
    s.Buffer = words;
    s.BufferSize = sizeof words;
    ASSERT_TRUE(RefHostRead(uint32_t(i), &s));
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.BufferSize, 0u);
    EXPECT_EQ(words[0], 0xFFFFFFFFu);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ProbeEnvironment);
    return RUN_ALL_TESTS();
}
