// Fan drive-mode items: the firmware's mode per header and the low-speed
// control switches of the CPU and chassis headers.
#include "items/fans/fan_mode_items.h"

#include "items/fans/fan_header.h"
#include "platform/acpi.h"
#include "platform/gpio.h"
#include "platform/mailbox.h"
#include "platform/superio.h"
#include "platform/trace.h"
#include "plugin/variables.h"

namespace {

// "VexaWispSetupData" control-mode settings.
constexpr uint8_t FAN_CONTROL_AUTO = 0;
constexpr uint8_t FAN_CONTROL_MODE_1 = 1;
constexpr uint8_t FAN_CONTROL_MODE_2 = 2;
constexpr uint8_t FAN_MODE_1 = 1;
constexpr uint8_t FAN_MODE_2 = 2;

// Super I/O logical device 0x0D, register 0xE1: one low-speed control switch
// bit per header.
constexpr uint8_t SIO_DEVICE_FAN_SWITCH = 0x0D;
constexpr uint8_t SIO_REG_FAN_LOW_SPEED = 0xE1;
constexpr uint8_t FAN_LOW_SPEED_CPU = 0x02;
constexpr uint8_t FAN_LOW_SPEED_SYS = 0x01;

constexpr uint8_t SWITCH_DISABLE = 0;
constexpr uint8_t SWITCH_ENABLE = 1;
constexpr uint8_t SWITCH_MODE_DC = 0;
constexpr uint8_t SWITCH_MODE_PWM = 1;
constexpr uint8_t PIN_OUTPUT = 0;
constexpr uint8_t PIN_INPUT = 1;

// The mode items: which header each reads (by fan index) and whether it
// reports the mode less one.
struct FanModeRow {
    uint32_t id;
    uint8_t fan;
    bool zero_based;
};
constexpr FanModeRow kFanModeRows[] = {
    {0x04060018, 0, true},   // "CPU fan PWM-DC"
    {0x04070078, 1, false},  // "SYS fan PWM-DC"
    {0x04070068, 2, false},  // "AUX3 fan PWM-DC"
};

// The switch items: the header number they serve and its switch bit.
struct FanSwitchRow {
    uint32_t id;
    uint8_t header_number;
    uint8_t switch_bit;
};
constexpr FanSwitchRow kFanSwitchRows[] = {
    {0x040D001D, 0, FAN_LOW_SPEED_CPU},  // "CPU Fan Low Speed Control Switch"
    {0x040D007D, 1, FAN_LOW_SPEED_SYS},  // "SYS Fan Low Speed Control Switch"
};

template <class Row, unsigned N>
const Row* FindRow(const Row (&rows)[N], uint32_t id) {
    for (const Row& row : rows)
        if (row.id == id) return &row;
    return nullptr;
}

bool ServesHeader(const FAN_HEADER_RECORD& h, uint8_t headerNumber) {
    return h.Bank != 0 && h.HeaderNumber == headerNumber;
}

// The header with a low-speed switch that GetItem reads: the first match.
const FAN_HEADER_RECORD* FirstSwitchHeader(uint8_t headerNumber) {
    for (const FAN_HEADER_RECORD& h : FAN_HEADER)
        if (ServesHeader(h, headerNumber)) return h.LowSpeedSwitch ? &h : nullptr;
    return nullptr;
}

// The header that SetItem programs: the last match.
const FAN_HEADER_RECORD* LastSwitchHeader(uint8_t headerNumber) {
    const FAN_HEADER_RECORD* found = nullptr;
    for (const FAN_HEADER_RECORD& h : FAN_HEADER)
        if (ServesHeader(h, headerNumber)) found = &h;
    return found && found->LowSpeedSwitch ? found : nullptr;
}

// The detect pin's level: 1 or 0, or -1 when the header has no readable pin.
int32_t ReadDetectPin(const GPIO_REF& pin) {
    switch (pin.Kind) {
    case GPIO_KIND_SIO_PIN: {
        uint8_t device = 0, data = 0;
        if (!SioGpioLookup(pin.SioPin / 10, &device, &data)) return -1;
        return (SioReadConfig(device, data) >> (pin.SioPin % 10)) & 1;
    }
    case GPIO_KIND_PCH_PAD: return PchGpioGetInput(pin.Pad) == 1 ? 1 : 0;
    default: return -1;
    }
}

uint8_t FirmwareByte(const NVRAM_BINDING& variable, uint32_t offset) {
    return uint8_t(GetFirmwareVariable(variable.name, *variable.guid, offset, 1));
}

}  // namespace

uint8_t GetFanModeFromNVRAM(uint8_t headerNumber, uint32_t controlOffset) {
    uint8_t detectMode = FirmwareByte(FAN_FEATURES_BINDING, headerNumber);
    uint8_t control = FirmwareByte(WISP_SETUP_BINDING, controlOffset);
    Trace("Group04 GetFanModeFromNVRAM DetectMode = %x, Control = %x\n", uint32_t(detectMode), uint32_t(control));
    switch (control) {
    case FAN_CONTROL_MODE_1: return FAN_MODE_1;
    case FAN_CONTROL_MODE_2: return FAN_MODE_2;
    case FAN_CONTROL_AUTO:
    default: return detectMode == FAN_MODE_1 ? FAN_MODE_1 : FAN_MODE_2;
    }
}

// ---- C_FAN_AUTO_DETECT_ITEM ------------------------------------------------

C_FAN_AUTO_DETECT_ITEM::C_FAN_AUTO_DETECT_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}

void C_FAN_AUTO_DETECT_ITEM::GetItem(ITEM_STATUS* status) {
    Trace("Group04 Auto detect - GetItem 0x%x.\n", info.Id);
    if (!AcquireGlobalLock(GLOBAL_LOCK_TRIES)) return;
    const FanModeRow* row = FindRow(kFanModeRows, info.Id);
    uint8_t mode =
        row ? GetFanModeFromNVRAM(FAN_HEADER[row->fan].HeaderNumber, WISP_FAN_BLOCK(row->fan) + WISP_FAN_CONTROL) : 0;
    ReleaseGlobalLock();
    if (!row) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    status->value = row->zero_based ? mode - 1 : mode;
    status->Status = ITEM_STATUS_OK;
}

// ---- C_FAN_EQ_MODE_ITEM ----------------------------------------------------

C_FAN_EQ_MODE_ITEM::C_FAN_EQ_MODE_ITEM(const ITEM_INFO& info) : C_ITEM(info), enable(0), mode(0) {}

void C_FAN_EQ_MODE_ITEM::GetItem(ITEM_STATUS* status) {
    Trace("Group04 EQ mode - GetItem 0x%x, ", info.Id);
    const FanSwitchRow* row = FindRow(kFanSwitchRows, info.Id);
    const FAN_HEADER_RECORD* header = row ? FirstSwitchHeader(row->header_number) : nullptr;
    int32_t level = header ? ReadDetectPin(header->DetectPin) : -1;
    if (level < 0) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    status->value = level;
    Trace("Mode %d (PWM=1, DC=0).\n", uint32_t(level));
    status->Status = ITEM_STATUS_OK;
}

void C_FAN_EQ_MODE_ITEM::SetItem(ITEM_STATUS* status) {
    const uint32_t given = status->BufferSize;
    status->BufferSize = FAN_SWITCH_BUFFER_SIZE;
    Trace("Group04 EQ mode - SetItem 0x%x.\n", info.Id);
    const FanSwitchRow* row = FindRow(kFanSwitchRows, info.Id);
    const FAN_HEADER_RECORD* header = row ? LastSwitchHeader(row->header_number) : nullptr;
    // The request is two bytes of the host's buffer; a shorter one is refused.
    if (!header || !status->Buffer || given < FAN_SWITCH_REQUEST_BYTES) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    const uint8_t* request = static_cast<const uint8_t*>(status->Buffer);
    enable = request[0];
    mode = request[1];
    if (!AcquireGlobalLock(GLOBAL_LOCK_TRIES)) return;
    if (header->SwitchPinB.Kind == GPIO_KIND_SIO_PIN) {
        if (enable == SWITCH_ENABLE) {
            SioSetConfigBits(SIO_DEVICE_FAN_SWITCH, SIO_REG_FAN_LOW_SPEED, row->switch_bit);
        } else if (enable == SWITCH_DISABLE) {
            SioClearConfigBits(SIO_DEVICE_FAN_SWITCH, SIO_REG_FAN_LOW_SPEED, row->switch_bit);
            if (header->SwitchPinA.Kind == GPIO_KIND_SIO_PIN) {
                if (mode == SWITCH_MODE_DC) {
                    Trace("DC Mode\n");
                    OemLib::ConfigSioGpio(header->SwitchPinA.SioPin, PIN_OUTPUT, 0);
                    OemLib::ConfigSioGpio(header->SwitchPinB.SioPin, PIN_OUTPUT, 0);
                } else if (mode == SWITCH_MODE_PWM) {
                    Trace("PWM MODE\n");
                    OemLib::ConfigSioGpio(header->SwitchPinA.SioPin, PIN_OUTPUT, 1);
                    OemLib::ConfigSioGpio(header->SwitchPinB.SioPin, PIN_INPUT, 0);
                }
            }
        }
    }
    ReleaseGlobalLock();
    status->Status = ITEM_STATUS_OK;
}
