// The plug-in on a simulated board with the default firmware and a processor
// of the case's choosing, with helpers for the overclocking variables, the
// processor's MSRs and the mailbox.
#pragma once

#include <cstdio>
#include <string>

#include "devices/processor.h"
#include "firmware/default_firmware.h"
#include "items/tuning/core_ratio.h"
#include "plugin/dllmain.h"
#include "support/firmware_fixture.h"
#include "support/plugin_fixture.h"

// Two descriptors alike, names compared as texts (a literal may have more than
// one copy in a build without string merging).
inline void ExpectSameDescriptor(const ITEM_INFO& actual, ITEM_INFO expected) {
    if (actual.Name && expected.Name) {
        EXPECT_STREQ(actual.Name, expected.Name);
        expected.Name = actual.Name;
    }
    ExpectSameInfo(actual, expected);
}

class TuningTest : public PluginTest {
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
        PluginTest::SetUp();
        CoreRatioState = {};  // zero at load
        sim::InstallDefaultFirmware(board());
    }
    void Attach() { ASSERT_EQ(DllMain(nullptr, DLL_REASON_PROCESS_ATTACH, nullptr), 1); }

    sim::Processor& cpu() { return *sim::FindProcessor(board()); }
    sim::VariableStore& store() { return *sim::FindVariableStore(board()); }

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

    // The item's descriptor as the host or, for an internal item, its object sees it.
    ITEM_INFO Info(uint32_t id) {
        int32_t i = RefHostFind(id);
        EXPECT_GE(i, 0) << std::hex << id << " not registered";
        ITEM_INFO info{};
        if (i >= 0) RefHostInfo(uint32_t(i), &info);
        return info;
    }
    bool Registered(uint32_t id) { return RefHostFind(id) >= 0; }
    // A read or write through the host's callbacks.
    ITEM_STATUS Read(uint32_t id, ITEM_STATUS s = PatternStatus()) {
        int32_t i = RefHostFind(id);
        EXPECT_GE(i, 0) << std::hex << id << " not registered";
        if (i >= 0) RefHostRead(uint32_t(i), &s);
        return s;
    }
    ITEM_STATUS Write(uint32_t id, int32_t value, uint32_t operation) {
        ITEM_STATUS s = PatternStatus();
        s.value = value;
        s.operation = operation;
        int32_t i = RefHostFind(id);
        EXPECT_GE(i, 0) << std::hex << id << " not registered";
        if (i >= 0) RefHostWrite(uint32_t(i), &s);
        return s;
    }
    bool Traced(const std::string& line) {
        for (const std::string& l : lines())
            if (l == line) return true;
        return false;
    }

    static std::string Hex8(uint32_t id) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", id);
        return text;
    }
};
