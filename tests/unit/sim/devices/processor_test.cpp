// The simulated processor: its variants as configuration and what each shows
// in MSRs, CPUID, PCI and the AP data.
#include <gtest/gtest.h>

#include "devices/pci_ecam.h"
#include "devices/processor.h"
#include "support/firmware_fixture.h"

namespace {

// Turns variant texts into processor configurations, installs them and compares what the board's
// registers then show. The table gives the expected values for each text, and the loop reinstalls
// the firmware for each row so that rows do not build on one another. The other fixture tests
// reconfigure an installed processor in place and drive its mailbox through MSR 0x150, checking
// the request list kept by the processor object.
struct VariantCase {
    const char* text;
    uint64_t platform_info, flex, misc;
    uint32_t cpuid6_eax;
    // 0xFFFF stands for no graphics device: a PCI read of an absent function gives all ones.
    uint16_t igd_vendor;
    uint32_t eff_cores;
    bool ring_oc;
};
// Rows differ from the empty text just where their variant has an effect. The pair
// "limited-bins,unlimited-bins" shows that the later name wins, and "no-ring-oc,," that empty
// names between commas are skipped.
const VariantCase kVariants[] = {
    {"", 36 << 8 | 1u << 28, 7u << 17, 0, 2, 0x8086, 8, true},
    {"fixed-turbo-limits", 36 << 8, 7u << 17, 0, 2, 0x8086, 8, true},
    {"turbo-off", 36 << 8 | 1u << 28, 7u << 17, 1ull << 38, 0, 0x8086, 8, true},
    {"limited-bins", 36 << 8 | 1u << 28, 3u << 17, 0, 2, 0x8086, 8, true},
    {"limited-bins,unlimited-bins", 36 << 8 | 1u << 28, 7u << 17, 0, 2, 0x8086, 8, true},
    {"no-igd", 36 << 8 | 1u << 28, 7u << 17, 0, 2, 0xFFFF, 8, true},
    {"no-ecores", 36 << 8 | 1u << 28, 7u << 17, 0, 2, 0x8086, 0, true},
    {"no-ring-oc,,", 36 << 8 | 1u << 28, 7u << 17, 0, 2, 0x8086, 8, false},
};

class ProcessorModel : public FirmwareTest {};

TEST_F(ProcessorModel, VariantsAsConfiguration) {
    for (const VariantCase& c : kVariants) {
        SCOPED_TRACE(c.text);
        sim::DefaultFirmwareConfig config;
        // The marker text shows that a successful parse leaves the error string alone.
        std::string error = "untouched";
        ASSERT_TRUE(sim::ParseProcessorVariants(c.text, &config.processor, &error));
        EXPECT_EQ(error, "untouched");
        Reinstall(config);
        sim::Processor& cpu = *sim::FindProcessor(board());
        EXPECT_EQ(board().msrs[0xCE], c.platform_info);
        EXPECT_EQ(board().msrs[0x194], c.flex);
        EXPECT_EQ(board().msrs[0x1A0], c.misc);
        std::array<uint32_t, 4> leaf6 = board().cpuid[{6, 0}];
        EXPECT_EQ(leaf6[0], c.cpuid6_eax);
        // The vendor ID is the low half of the register at offset 0; the device ID above it is
        // masked off.
        EXPECT_EQ(sim::FindPciEcam(board())->Read32(2, 0, 0) & 0xFFFF, c.igd_vendor);
        // Bit 4 of register 0x54 on device 0 has to agree with whether the graphics device
        // answers.
        EXPECT_EQ((sim::FindPciEcam(board())->Read32(0, 0, 0x54) & 0x10) != 0, c.igd_vendor == 0x8086);
        std::vector<uint8_t> ap;
        ASSERT_TRUE(store().Get(sim::Utf16("VARSTORE_OCMR_SETTINGS_AP_DATA_NAME"), sim::Guid(sim::kOcmrGuidText), &ap));
        EXPECT_EQ(ap[0], 8);
        EXPECT_EQ(ap[1], c.eff_cores);
        EXPECT_EQ(ap[2], 55);
        EXPECT_EQ(ap[11], 8);
        EXPECT_EQ(cpu.config().domains[2].overclockable, c.ring_oc);
        // MSR 0x650 is nonzero exactly when the variant has efficient cores.
        EXPECT_EQ(board().msrs[0x650] != 0, c.eff_cores != 0);
        EXPECT_EQ(*board().Phys(0xFEDC5998), 33);
        EXPECT_EQ(*board().Phys(0xFEDC5994), 0xFF);
    }
}

TEST_F(ProcessorModel, InstallingWithAConfigTurnsTheProcessorIntoIt) {
    sim::Processor* before = sim::FindProcessor(board());
    sim::ProcessorConfig config;
    ASSERT_TRUE(sim::ParseProcessorVariants("no-igd,turbo-off", &config));
    // The same pointer comes back, so holders of the processor need not look it up again after a
    // change of configuration.
    EXPECT_EQ(sim::InstallProcessor(board(), config), before);  // in place
    EXPECT_EQ(board().msrs[0x1A0], 1ull << 38);
    EXPECT_EQ(sim::FindPciEcam(board())->Read32(2, 0, 0) & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(sim::InstallProcessor(board()), before);  // without a config: as it is
    EXPECT_FALSE(before->config().igd);
    // The mailbox still answers through the same object.
    board().WriteMsr(0x150, 0x8000000100000000ull);
    board().ReadMsr(0x150);
    // The write counts as one request; reading the answer adds none.
    EXPECT_EQ(before->requests.size(), 1u);
}

TEST(ProcessorVariants, UnknownNamesAreRefused) {
    // Parsing works on a bare config, so this test needs no board.
    sim::ProcessorConfig config;
    std::string error;
    EXPECT_FALSE(sim::ParseProcessorVariants("no-igd,no-gpu", &config, &error));
    EXPECT_NE(error.find("no-gpu"), std::string::npos);
    EXPECT_NE(error.find("fixed-turbo-limits"), std::string::npos);  // says what is known
}

TEST_F(ProcessorModel, MailboxBusyTakesAReadAndPlatformInfoIsReadOnly) {
    sim::Processor& cpu = *sim::FindProcessor(board());
    // The write is dropped without an error, which the nonzero read after it shows.
    board().WriteMsr(0xCE, 0);
    EXPECT_NE(board().ReadMsr(0xCE), 0u);
    board().WriteMsr(0x150, 0x8000000100000000ull);  // capabilities of domain 0
    // Bit 63 was set in the command and is still set on the first read; the answer comes with the
    // second.
    EXPECT_NE(board().ReadMsr(0x150) & (1ull << 63), 0u);
    uint64_t answer = board().ReadMsr(0x150);
    EXPECT_EQ(answer, uint64_t(0x100 | 70));
    board().WriteMsr(0x150, 0x8000000300000000ull);  // unknown command
    // This read takes the busy state. Without it the next line would see bit 63 and not the bare
    // error code.
    board().ReadMsr(0x150);
    EXPECT_EQ(board().ReadMsr(0x150) >> 32, 0x01u);
    // Fatal, because requests[1] is read next. Both commands are recorded, the unknown one too.
    ASSERT_EQ(cpu.requests.size(), 2u);
    EXPECT_EQ(cpu.requests[1].iface, 0x03u);
}

}  // namespace
