// The plug-in on the board's default firmware: the variable store seeded as
// shipped, the mailbox and the global lock in place. A case changes the store
// (or the board) first, then attaches the plug-in and drives its items
// through the reference host by Id, as a host does.
#pragma once

#include <string>
#include <vector>

#include "firmware/default_firmware.h"
#include "plugin/dllmain.h"
#include "plugin/variables.h"
#include "support/firmware_fixture.h"
#include "support/plugin_fixture.h"

class SettingsTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        sim::InstallDefaultFirmware(board());
    }

    void Attach() { ASSERT_EQ(DllMain(nullptr, DLL_REASON_PROCESS_ATTACH, nullptr), 1); }

    sim::VariableStore& store() { return *sim::FindVariableStore(board()); }
    sim::MailboxFirmware& mailbox() { return *sim::FindMailbox(board()); }
    sim::AcpiModel& acpi() { return *sim::FindAcpi(board()); }

    // One byte of a variable in the store, or -1 when it is not there.
    int32_t Byte(const NVRAM_BINDING& v, uint32_t offset) {
        uint32_t value = 0;
        if (!store().ReadField(v.name, SimGuid(*v.guid), offset, 1, &value)) return -1;
        return int32_t(value);
    }
    void PutByte(const NVRAM_BINDING& v, uint32_t offset, uint8_t value) {
        ASSERT_TRUE(store().WriteField(v.name, SimGuid(*v.guid), offset, 1, value));
    }
    // The whole variable as the store holds it.
    std::vector<uint8_t> Bytes(const NVRAM_BINDING& v) {
        const sim::Variable* found = store().Find(v.name, SimGuid(*v.guid));
        return found ? found->data : std::vector<uint8_t>();
    }

    // The registration of id, or -1 when the host never saw it.
    int32_t Registration(uint32_t id) { return RefHostFind(id); }
    // A read and a write through the host's callbacks.
    ITEM_STATUS Read(uint32_t id) {
        ITEM_STATUS s = PatternStatus();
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
    ITEM_INFO Info(uint32_t id) {
        ITEM_INFO info{};
        int32_t i = RefHostFind(id);
        EXPECT_GE(i, 0) << std::hex << id << " not registered";
        if (i >= 0) RefHostInfo(uint32_t(i), &info);
        return info;
    }
    // Set requests that reached the firmware, in order.
    std::vector<sim::MailboxRequest> Sets() { return mailbox().Requests(sim::kMailboxSet); }
    size_t Gets() { return mailbox().Requests(sim::kMailboxGet).size(); }
    // The board saw this trace line (CR LF included).
    bool Traced(const std::string& line) {
        for (const std::string& l : lines())
            if (l == line) return true;
        return false;
    }
};

// A status record for a direct call of an item operation.
inline ITEM_STATUS Record(int32_t value = 0, uint32_t operation = 0) {
    ITEM_STATUS s = {};
    s.Status = ITEM_STATUS_INVALID;
    s.value = value;
    s.operation = operation;
    return s;
}
