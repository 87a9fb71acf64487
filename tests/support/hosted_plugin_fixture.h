// The plug-in on a board with its default firmware (the seeded variable
// store, the mailbox, the global lock, the processor and the devices), driven
// through the reference host by item Id as a host drives it. A case changes
// the board first, then attaches the plug-in.
#pragma once

#include <string>

#include "firmware/default_firmware.h"
#include "plugin/dllmain.h"
#include "support/plugin_fixture.h"

class HostedPluginTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        sim::InstallDefaultFirmware(board());
    }
    // Process attach: builds and registers every item.
    void Attach() { ASSERT_EQ(DllMain(nullptr, DLL_REASON_PROCESS_ATTACH, nullptr), 1); }

    sim::VariableStore& store() { return *sim::FindVariableStore(board()); }

    bool Registered(uint32_t id) { return RefHostFind(id) >= 0; }
    // The item's descriptor through the host's info callback.
    ITEM_INFO Info(uint32_t id) {
        ITEM_INFO info{};
        int32_t i = RefHost(id);
        if (i >= 0) RefHostInfo(uint32_t(i), &info);
        return info;
    }
    // A read or a write through the host's callbacks.
    ITEM_STATUS Read(uint32_t id, ITEM_STATUS s = PatternStatus()) {
        int32_t i = RefHost(id);
        if (i >= 0) RefHostRead(uint32_t(i), &s);
        return s;
    }
    ITEM_STATUS Write(uint32_t id, int32_t value, uint32_t operation) {
        ITEM_STATUS s = PatternStatus();
        s.value = value;
        s.operation = operation;
        int32_t i = RefHost(id);
        if (i >= 0) RefHostWrite(uint32_t(i), &s);
        return s;
    }
    // The board saw this trace line (CR LF included).
    bool Traced(const std::string& line) {
        for (const std::string& l : lines())
            if (l == line) return true;
        return false;
    }

private:
    // The registration of id; a case that names an item the host never saw fails.
    int32_t RefHost(uint32_t id) {
        int32_t i = RefHostFind(id);
        EXPECT_GE(i, 0) << std::hex << id << " not registered";
        return i;
    }
};
