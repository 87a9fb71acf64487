// The board voltage items: regulator rails in VID or offset mode, the board
// voltage controller's sign-and-magnitude steps and the GPIO-raised rails.
#include "items/tuning/board_voltage.h"

#include "platform/gpio.h"
#include "platform/hw.h"
#include "platform/smbus.h"
#include "platform/trace.h"
#include "plugin/variables.h"

namespace {

constexpr uint32_t kGraphicsVoltageId = 0x03020061;
constexpr uint16_t kIntelVendorId = 0x8086;

// Offset-mode descriptor: -635 mV as a signed 24-bit number, 5 mV steps.
constexpr int32_t kOffsetMin = 0xFFFD85;
constexpr int32_t kOffsetCount = 255;
constexpr int32_t kVidMin = 600;
constexpr int32_t kVidCount = 221;
constexpr int32_t kVoltageStep = 5;

uint8_t ReadVrm(uint8_t reg) { return SmbusReadByte(VRM_VOLTAGE_SMBUS_ADDRESS, reg); }
void WriteVrm(uint8_t reg, uint8_t value) { SmbusWriteByte(VRM_VOLTAGE_SMBUS_ADDRESS, reg, value); }
void SetVrmBits(uint8_t reg, uint8_t bits) { WriteVrm(reg, ReadVrm(reg) | bits); }
void ClearVrmBits(uint8_t reg, uint8_t bits) { WriteVrm(reg, ReadVrm(reg) & uint8_t(~bits)); }

// The host's index arithmetic is 32-bit and wraps for any value it sends.
int32_t Wrap(uint32_t value) { return int32_t(value); }
// What the settings variable keeps for index v: v + 1.
int32_t StoredIndex(int32_t v) { return Wrap(uint32_t(v) + 1); }

void WriteOffsets(const VrmRailRegs& rail, uint8_t code) {
    for (uint8_t k = 0; k < rail.offset_count; ++k) WriteVrm(rail.offsets[k], code);
}

struct GpioRail {
    uint32_t id;
    uint32_t pad;
};
constexpr GpioRail kGpioRails[] = {
    {0x03020035, 0x08000014},  // "CPU 1.8V Small Rail"
    {0x03020037, 0x08000013},  // "PCH Core Voltage"
    {0x03020038, 0x08000015},  // "PCH 1.05V Primary Voltage"
    {0x03020039, 0x08110015},  // "PCH 1.8V Primary Voltage"
};

}  // namespace

uint32_t GpioVoltagePad(uint32_t id) {
    for (const GpioRail& r : kGpioRails)
        if (r.id == id) return r.pad;
    return 0;
}

// ---- C_VRM_VOLTAGE_ITEM ------------------------------------------------------------

C_VRM_VOLTAGE_ITEM::C_VRM_VOLTAGE_ITEM(const ITEM_INFO& info_, const BoardVoltageRow& row)
    : C_NVRAM_ITEM(info_, OCMR_SETTINGS_BINDING, row.size, row.offset),
      rail(row.rail),
      read_reg(row.rail->vid),
      default_index(info_.Value),
      id(info_.Id) {
    ModeValue1 = ReadVrm(rail->mode1);
    ModeValue2 = ReadVrm(rail->mode2);
    Trace("trak90+ _smb_mod_cmd1  : 0x%x, _smb_mod_cmd2  : 0x%x\n", uint32_t(rail->mode1), uint32_t(rail->mode2));
    Trace("trak91+ ModeValue1  : 0x%x, ModeValue2  : 0x%x, dID  : 0x%x\n", uint32_t(ModeValue1), uint32_t(ModeValue2),
          id);
    GetIgdState(&IGD_OR_OGD);
    uint16_t vendor = 0;
    GetIgdVendorId(&vendor);
    if (id == kGraphicsVoltageId && vendor != kIntelVendorId) {
        info.Flags |= ITEM_FLAG_INTERNAL;
        return;
    }
    if (ModeValue1 & VRM_MODE1_VID) {
        info.Min = kVidMin;
        info.Count = kVidCount;
        info.Value = 0;
        read_reg = rail->vid;
    } else {
        info.Min = kOffsetMin;
        info.Count = kOffsetCount;
        info.Value = VRM_OFFSET_ZERO_INDEX;
        read_reg = rail->offsets[0];
    }
    info.Step = kVoltageStep;
    default_index = info.Value;
}

void C_VRM_VOLTAGE_ITEM::GetItem(ITEM_STATUS* status) {
    uint8_t c = ReadVrm(read_reg);
    Trace("trakD0+ dCurrentIndex  : 0x%x, dID  : 0x%x, ModeValue1  : 0x%x\n", uint32_t(c), id, uint32_t(ModeValue1));
    int32_t index;
    if (ModeValue1 & VRM_MODE1_VID) {
        index = default_index + c - VRM_VID_CODE_BASE;
        if (ModeValue2 & VRM_MODE2_OFFSET_ADD) index += ReadVrm(rail->offsets[0]);
    } else if (c < 0x80) {
        index = c + VRM_OFFSET_ZERO_INDEX;
    } else if (c > 0x80) {
        index = c - (VRM_OFFSET_ZERO_INDEX + 2);
    } else {
        index = VRM_OFFSET_ZERO_INDEX;
    }
    Trace(rail->out_trace, uint32_t(index));
    status->value = index;
    status->Status = ITEM_STATUS_OK;
}

void C_VRM_VOLTAGE_ITEM::SetItem(ITEM_STATUS* status) {
    int32_t v = status->value;
    Trace("trakC0+ dCurrentIndex  : 0x%x\n", uint32_t(v));
    if (!(status->operation & ITEM_OP_APPLY)) {
        status->Status = ITEM_STATUS_OK;
        return;
    }
    if (ModeValue1 & VRM_MODE1_VID) {
        SetVrmBits(rail->mode1, VRM_MODE1_VID_WRITE);
        ClearVrmBits(rail->mode2, VRM_MODE2_OFFSET_ADD);
        int32_t code = Wrap(uint32_t(VRM_VID_CODE_BASE) + uint32_t(v) - uint32_t(default_index));
        if (code > VRM_VID_CODE_MAX) {
            // Past the last VID code the excess goes into the offset registers.
            WriteOffsets(*rail, uint8_t(code - VRM_VID_CODE_MAX));
            SetVrmBits(rail->mode2, VRM_MODE2_OFFSET_ADD);
            code = VRM_VID_CODE_MAX;
        }
        WriteVrm(rail->vid, uint8_t(code));
        Trace(rail->vid_trace, uint32_t(code));
    } else {
        uint8_t code =
            v < VRM_OFFSET_ZERO_INDEX ? uint8_t(VRM_OFFSET_NEGATIVE + v) : uint8_t(v - VRM_OFFSET_ZERO_INDEX);
        ClearVrmBits(rail->mode1, VRM_MODE1_VID_WRITE);
        SetVrmBits(rail->mode2, VRM_MODE2_OFFSET_ADD);
        WriteOffsets(*rail, code);
        Trace(rail->offset_trace, uint32_t(code));
    }
    status->Status = ITEM_STATUS_OK;
}

// ---- C_MISC_VOLTAGE ----------------------------------------------------------------

C_MISC_VOLTAGE::C_MISC_VOLTAGE(const ITEM_INFO& info_, const BoardVoltageRow& row)
    : C_NVRAM_ITEM(info_, OCMR_SETTINGS_BINDING, row.size, row.offset),
      bus_address(MISC_VOLTAGE_BUS_ADDRESS),
      reg(row.reg),
      default_index(info_.Value) {}

void C_MISC_VOLTAGE::GetItem(ITEM_STATUS* status) {
    Trace("C_MISC_VOLTAGE::GetItem Start...\n");
    uint8_t r = SmbusReadByte(uint8_t(bus_address >> 1), reg);
    if (r & MISC_VOLTAGE_NEGATIVE)
        status->value = default_index - (r & 0x7F);
    else
        status->value = default_index + r;
    status->Status = ITEM_STATUS_OK;
    Trace("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x%x\n", uint32_t(status->value));
}

void C_MISC_VOLTAGE::SetItem(ITEM_STATUS* status) {
    int32_t v = status->value;
    Trace("C_MISC_VOLTAGE::SetItem Start...\n");
    if (status->operation & ITEM_OP_STORE) WriteRaw(StoredIndex(v));
    if (status->operation & ITEM_OP_APPLY) {
        uint32_t code = v >= default_index ? uint32_t(v) - uint32_t(default_index)
                                           : (uint32_t(default_index) - uint32_t(v)) | MISC_VOLTAGE_NEGATIVE;
        if (code <= 0xFF) SmbusWriteByte(uint8_t(bus_address >> 1), reg, uint8_t(code));
        Trace("C_MISC_VOLTAGE::SetItem nVolIndex = %x\n", code);
    }
    status->Status = ITEM_STATUS_OK;
}

// ---- C_GPIO_VOLTAGE_ITEM -----------------------------------------------------------

C_GPIO_VOLTAGE_ITEM::C_GPIO_VOLTAGE_ITEM(const ITEM_INFO& info_, const BoardVoltageRow& row)
    : C_NVRAM_ITEM(info_, OCMR_SETTINGS_BINDING, row.size, row.offset) {}

void C_GPIO_VOLTAGE_ITEM::GetItem(ITEM_STATUS* status) {
    status->value = PchGpioGetMode(GpioVoltagePad(info.Id)) == PCH_GPIO_MODE_OUTPUT_HIGH ? 1 : 0;
    status->Status = ITEM_STATUS_OK;
}

void C_GPIO_VOLTAGE_ITEM::SetItem(ITEM_STATUS* status) {
    int32_t v = status->value;
    if (status->operation & ITEM_OP_STORE) WriteRaw(StoredIndex(v));
    if (status->operation & ITEM_OP_APPLY) {
        uint32_t pad = GpioVoltagePad(info.Id);
        if (v & 1)
            PchGpioSetOutput(pad, 1);
        else
            PchGpioSetInput(pad);
    }
    status->Status = ITEM_STATUS_OK;
}

// ---- the items' variables ----

C_VRM_VOLTAGE_ITEM* VrmCoreVoltage;
C_MISC_VOLTAGE* MemoryControllerVoltage;
C_MISC_VOLTAGE* CpuInputVoltage;
C_GPIO_VOLTAGE_ITEM* Cpu18SmallRail;
C_MISC_VOLTAGE* PllTerminationVoltage;
C_GPIO_VOLTAGE_ITEM* PchCoreVoltage;
C_GPIO_VOLTAGE_ITEM* Pch105PrimaryVoltage;
C_GPIO_VOLTAGE_ITEM* Pch18PrimaryVoltage;
C_VRM_VOLTAGE_ITEM* VrmGraphicsVoltage;
