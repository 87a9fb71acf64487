// The plug-in on a simulated board with the default firmware and a processor
// of the case's choosing, with helpers for the overclocking variables, the
// processor's MSRs and the mailbox.
#pragma once

#include <cstdio>
#include <string>

#include "devices/processor.h"
#include "firmware/board_state.h"
#include "firmware/default_firmware.h"
#include "items/tuning/core_ratio.h"
#include "plugin/dllmain.h"
#include "support/firmware_fixture.h"
#include "support/hosted_plugin_fixture.h"

// Two descriptors alike, names compared as texts.
inline void ExpectSameDescriptor(const ITEM_INFO& actual, const ITEM_INFO& expected) {
    ExpectSameInfo(actual, expected);
}

class TuningTest : public HostedPluginTest {
protected:
    static constexpr const char* kApData = "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";
    static constexpr const char* kSettings = "VARSTORE_OCMR_SETTINGS_NAME";

    // A fresh board with the processor's variants (sim::ParseProcessorVariants).
    void UseBoard(const std::string& variants) {
        sim::DefaultFirmwareConfig config;
        ASSERT_TRUE(sim::ParseProcessorVariants(variants, &config.processor));
        UseBoard(config);
    }
    void UseBoard(const sim::DefaultFirmwareConfig& config) {
        PluginTest::SetUp();  // a fresh board, the discoveries forgotten
        CoreRatioState = {};
        sim::InstallDefaultFirmware(board(), config);
    }
    void SetUp() override {
        HostedPluginTest::SetUp();
        CoreRatioState = {};  // zero at load
    }

    sim::Processor& cpu() { return *sim::FindProcessor(board()); }

    uint8_t VariableByte(const char* name, uint32_t offset) {
        uint32_t v = 0xFFFFFFFF;
        store().ReadField(sim::Utf16(name), sim::Guid(sim::kOcmrGuidText), offset, 1, &v);
        return uint8_t(v);
    }
    void SetVariableByte(const char* name, uint32_t offset, uint8_t value) {
        ASSERT_TRUE(store().WriteField(sim::Utf16(name), sim::Guid(sim::kOcmrGuidText), offset, 1, value));
    }
    uint64_t Msr(uint32_t index) { return board().msrs[index]; }
    size_t MsrWrites(uint32_t index) { return board().Entries(sim::Op::MsrWrite, index).size(); }

    static std::string Hex8(uint32_t id) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", id);
        return text;
    }
};
