// The plug-in on the board's default firmware, with views of the variable
// store and the mailbox requests for the settings items.
#pragma once

#include <string>
#include <vector>

#include "firmware/default_firmware.h"
#include "plugin/dllmain.h"
#include "plugin/variables.h"
#include "support/firmware_fixture.h"
#include "support/hosted_plugin_fixture.h"

class SettingsTest : public HostedPluginTest {
protected:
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
    // Set requests that reached the firmware, in order.
    std::vector<sim::MailboxRequest> Sets() { return mailbox().Requests(sim::kMailboxSet); }
    size_t Gets() { return mailbox().Requests(sim::kMailboxGet).size(); }
};

// A status record for a direct call of an item operation.
inline ITEM_STATUS Record(int32_t value = 0, uint32_t operation = 0) {
    ITEM_STATUS s = {};
    s.Status = ITEM_STATUS_INVALID;
    s.value = value;
    s.operation = operation;
    return s;
}
