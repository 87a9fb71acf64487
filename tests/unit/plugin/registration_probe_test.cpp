// Process attach under a host that calls every item from inside its own
// Register (info, a read, a write with operation 0), before the chain has
// built what comes after it: no item may crash or leave the lock taken, the
// registrations are those of an ordinary load, and an item whose partners
// are not built yet says so.
#include <map>
#include <string>
#include <vector>

#include "devices/processor.h"
#include "firmware/acpi.h"
#include "firmware/board_state.h"
#include "firmware/default_firmware.h"
#include "items/fans/fan_sources.h"
#include "platform/acpi.h"
#include "support/hosted_plugin_fixture.h"
#include "support/item_status_names.h"

namespace {

class RegistrationProbe : public HostedPluginTest {
protected:
    // A fresh board with the default firmware and a processor of these
    // variants, and a plug-in as right after load.
    void Board(const std::string& variants) {
        sim::DefaultFirmwareConfig config;
        ASSERT_TRUE(sim::ParseProcessorVariants(variants, &config.processor)) << variants;
        TearDown();
        PluginTest::SetUp();
        sim::InstallDefaultFirmware(board(), config);
    }
    std::vector<ITEM_INFO> Descriptors() {
        std::vector<ITEM_INFO> out;
        for (uint32_t i = 0; i < RefHostCount(); ++i) out.push_back(HostInfo(i));
        return out;
    }
    std::vector<RefHostProbe> Probes() {
        std::vector<RefHostProbe> out(RefHostProbeCount());
        for (uint32_t i = 0; i < out.size(); ++i) EXPECT_TRUE(RefHostProbeAt(i, &out[i]));
        return out;
    }
};

// On every processor the board takes (the items kept internal differ), the
// probed load registers what an ordinary load registers.
TEST_F(RegistrationProbe, EveryItemCalledInsideItsRegisterAndTheLoadIsUnchanged) {
    for (const char* variants : {"", "no-igd,no-ecores,no-ring-oc", "turbo-off,limited-bins,fixed-turbo-limits"}) {
        SCOPED_TRACE(std::string("processor: ") + variants);
        Board(variants);
        Attach();
        const std::vector<ITEM_INFO> plain = Descriptors();
        ASSERT_FALSE(plain.empty());
        Board(variants);
        RefHostSetProbeOnRegister(1);
        Attach();
        ASSERT_EQ(RefHostCount(), plain.size());
        std::vector<RefHostProbe> probes = Probes();
        ASSERT_EQ(probes.size(), plain.size()) << "every registration probed";
        for (uint32_t i = 0; i < plain.size(); ++i) {
            SCOPED_TRACE(testing::Message() << std::hex << plain[i].Id);
            EXPECT_EQ(probes[i].id, plain[i].Id);
            ExpectSameInfo(HostInfo(i), plain[i]);
            EXPECT_TRUE(KnownItemStatus(probes[i].read_status)) << probes[i].read_status;
            EXPECT_TRUE(KnownItemStatus(probes[i].write_status)) << probes[i].write_status;
        }
        // Nothing the probe did left the global lock taken.
        EXPECT_EQ(sim::FindAcpi(board())->lock_word() & (GLOBAL_LOCK_OWNED | GLOBAL_LOCK_PENDING), 0u);
    }
}

// Items whose partners come later in the chain, as the probe finds them, and
// the same items once the load is over.
TEST_F(RegistrationProbe, AnItemBeforeItsPartnersAnswersFailedThenWorks) {
    struct Case {
        const char* what;
        uint32_t id;
        int32_t during_register;  // the probe's read
        int32_t after_load;       // the same read after process attach
    };
    const Case cases[] = {
        {"multi-source switch before the 16 source lists", 0x040D002B, ITEM_STATUS_FAILED, ITEM_STATUS_OK},
    };
    RefHostSetProbeOnRegister(1);
    Attach();
    std::map<uint32_t, RefHostProbe> by_id;
    for (const RefHostProbe& p : Probes()) by_id[p.id] = p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(by_id.count(c.id), 1u);
        EXPECT_EQ(by_id[c.id].read_status, c.during_register);
        uint32_t words[FAN_SOURCE_SLOTS + 1];
        ITEM_STATUS s = PatternStatus();
        s.value = 0;
        s.Buffer = words;
        s.BufferSize = sizeof words;
        s = Read(c.id, s);
        EXPECT_EQ(s.Status, c.after_load);
    }
}

}  // namespace
