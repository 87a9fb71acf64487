// The board voltage items: regulator rails in VID or offset mode, the board
// voltage controller's sign-and-magnitude steps and the GPIO-raised rails.
#include "items/tuning/board_voltage.h"

#include "platform/gpio.h"
#include "platform/hw.h"
#include "platform/smbus.h"
#include "platform/trace.h"
#include "plugin/variables.h"

namespace {

// Offset-mode descriptor: -635 mV, 5 mV steps.
constexpr int32_t kOffsetMin = ItemMin(0, -635);
constexpr int32_t kOffsetCount = 255;
constexpr int32_t kVidMin = 600;
constexpr int32_t kVidCount = 221;
constexpr int32_t kVoltageStep = 5;

// The regulator's transfers as the items count them: true when completed.
bool ReadVrm(uint8_t reg, uint8_t* value) { return VrmRead(reg, value) == 0; }
bool WriteVrm(uint8_t reg, uint8_t value) { return VrmWrite(reg, value) == 0; }
bool SetVrmBits(uint8_t reg, uint8_t bits) { return VrmUpdate(reg, 0xFF, bits) == 0; }
bool ClearVrmBits(uint8_t reg, uint8_t bits) { return VrmUpdate(reg, uint8_t(~bits), 0) == 0; }

// The host's index arithmetic is 32-bit and wraps for any value it sends.
int32_t Wrap(uint32_t value) { return int32_t(value); }
// What the settings variable keeps for index v: v + 1.
int32_t StoredIndex(int32_t v) { return Wrap(uint32_t(v) + 1); }

// An index the descriptor offers: 0 to Count - 1.
bool Offered(const ITEM_INFO& info, int32_t v) { return v >= 0 && v < info.Count; }

// Every offset register of the rail, in order; false at the first write the
// controller did not complete (the later ones untouched).
bool WriteOffsets(const VrmRailRegs& rail, uint8_t code) {
    for (uint8_t k = 0; k < rail.offset_count; ++k)
        if (!WriteVrm(rail.offsets[k], code)) return false;
    return true;
}

}  // namespace

uint32_t GpioVoltagePad(uint32_t id) {
    for (const BoardVoltageRow& r : kBoardVoltageRows)
        if (r.desc.info().Id == id) return r.pad;
    return 0;
}

// ---- C_VRM_VOLTAGE_ITEM ------------------------------------------------------------

C_VRM_VOLTAGE_ITEM::C_VRM_VOLTAGE_ITEM(const ITEM_INFO& info_, const BoardVoltageRow& row)
    : C_NVRAM_ITEM(info_, OCMR_SETTINGS_BINDING, row.size, row.offset),
      rail(row.rail),
      read_reg(row.rail->vid),
      default_index(info_.Value),
      id(info_.Id) {
    // A failed read at load counts as 0: the rail is then taken as in offset mode.
    ModeValue1 = 0;
    ModeValue2 = 0;
    VrmRead(rail->mode1, &ModeValue1);
    VrmRead(rail->mode2, &ModeValue2);
    Trace("trak90+ _smb_mod_cmd1  : 0x%x, _smb_mod_cmd2  : 0x%x\n", uint32_t(rail->mode1), uint32_t(rail->mode2));
    Trace("trak91+ ModeValue1  : 0x%x, ModeValue2  : 0x%x, dID  : 0x%x\n", uint32_t(ModeValue1), uint32_t(ModeValue2),
          id);
    bool graphics_present = ProbeIgd();
    if (id == kBoardVoltageRows[BV_GRAPHICS_VRM].desc.info().Id && !graphics_present) {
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
    uint8_t c = 0;
    if (!ReadVrm(read_reg, &c)) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    Trace("trakD0+ dCurrentIndex  : 0x%x, dID  : 0x%x, ModeValue1  : 0x%x\n", uint32_t(c), id, uint32_t(ModeValue1));
    int32_t index;
    if (ModeValue1 & VRM_MODE1_VID) {
        index = default_index + c - VRM_VID_CODE_BASE;
        if (ModeValue2 & VRM_MODE2_OFFSET_ADD) {
            uint8_t excess = 0;
            if (!ReadVrm(rail->offsets[0], &excess)) {
                status->Status = ITEM_STATUS_FAILED;
                return;
            }
            index += excess;
        }
    } else if (c < VRM_OFFSET_SIGN) {
        index = c + VRM_OFFSET_ZERO_INDEX;
    } else if (c > VRM_OFFSET_SIGN) {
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
    // An index beyond the range would reach the rail as another voltage.
    if (!Offered(info, v)) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    if (!(status->operation & ITEM_OP_APPLY)) {
        status->Status = ITEM_STATUS_OK;
        return;
    }
    // Each step needs the one before it; the first the controller did not
    // complete ends the write.
    bool done;
    if (ModeValue1 & VRM_MODE1_VID) {
        done = SetVrmBits(rail->mode1, VRM_MODE1_VID_WRITE) && ClearVrmBits(rail->mode2, VRM_MODE2_OFFSET_ADD);
        int32_t code = Wrap(uint32_t(VRM_VID_CODE_BASE) + uint32_t(v) - uint32_t(default_index));
        if (done && code > VRM_VID_CODE_MAX) {
            // Past the last VID code the excess goes into the offset registers.
            done =
                WriteOffsets(*rail, uint8_t(code - VRM_VID_CODE_MAX)) && SetVrmBits(rail->mode2, VRM_MODE2_OFFSET_ADD);
            code = VRM_VID_CODE_MAX;
        }
        done = done && WriteVrm(rail->vid, uint8_t(code));
        if (done) Trace(rail->vid_trace, uint32_t(code));
    } else {
        uint8_t code =
            v < VRM_OFFSET_ZERO_INDEX ? uint8_t(VRM_OFFSET_NEGATIVE + v) : uint8_t(v - VRM_OFFSET_ZERO_INDEX);
        done = ClearVrmBits(rail->mode1, VRM_MODE1_VID_WRITE) && SetVrmBits(rail->mode2, VRM_MODE2_OFFSET_ADD) &&
               WriteOffsets(*rail, code);
        if (done) Trace(rail->offset_trace, uint32_t(code));
    }
    status->Status = done ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}

// ---- C_MISC_VOLTAGE ----------------------------------------------------------------

C_MISC_VOLTAGE::C_MISC_VOLTAGE(const ITEM_INFO& info_, const BoardVoltageRow& row)
    : C_NVRAM_ITEM(info_, OCMR_SETTINGS_BINDING, row.size, row.offset), reg(row.reg), default_index(info_.Value) {}

void C_MISC_VOLTAGE::GetItem(ITEM_STATUS* status) {
    Trace("C_MISC_VOLTAGE::GetItem Start...\n");
    uint8_t r = 0;
    if (SmbusRead(MISC_VOLTAGE_SMBUS_ADDRESS, reg, &r) != 0) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    if (r & MISC_VOLTAGE_NEGATIVE)
        status->value = default_index - (r & MISC_VOLTAGE_MAGNITUDE);
    else
        status->value = default_index + r;
    status->Status = ITEM_STATUS_OK;
    Trace("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x%x\n", uint32_t(status->value));
}

void C_MISC_VOLTAGE::SetItem(ITEM_STATUS* status) {
    int32_t v = status->value;
    Trace("C_MISC_VOLTAGE::SetItem Start...\n");
    if (!Offered(info, v)) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    status->Status = ITEM_STATUS_OK;
    // A store the firmware did not take is a failure (the rail may still be
    // programmed below).
    if ((status->operation & ITEM_OP_STORE) && WriteRaw(StoredIndex(v)) != 0) status->Status = ITEM_STATUS_FAILED;
    if (status->operation & ITEM_OP_APPLY) {
        uint32_t code = v >= default_index ? uint32_t(v) - uint32_t(default_index)
                                           : (uint32_t(default_index) - uint32_t(v)) | MISC_VOLTAGE_NEGATIVE;
        if (code <= 0xFF && SmbusWriteByte(MISC_VOLTAGE_SMBUS_ADDRESS, reg, uint8_t(code)) != 0)
            status->Status = ITEM_STATUS_FAILED;
        Trace("C_MISC_VOLTAGE::SetItem nVolIndex = %x\n", code);
    }
}

// ---- C_GPIO_VOLTAGE_ITEM -----------------------------------------------------------

C_GPIO_VOLTAGE_ITEM::C_GPIO_VOLTAGE_ITEM(const ITEM_INFO& info_, const BoardVoltageRow& row)
    : C_NVRAM_ITEM(info_, OCMR_SETTINGS_BINDING, row.size, row.offset) {}

void C_GPIO_VOLTAGE_ITEM::GetItem(ITEM_STATUS* status) {
    uint8_t mode = PchGpioGetMode(GpioVoltagePad(info.Id));
    if (mode == PCH_GPIO_MODE_UNKNOWN) {  // the pad's window could not be mapped
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    status->value = mode == PCH_GPIO_MODE_OUTPUT_HIGH ? 1 : 0;
    status->Status = ITEM_STATUS_OK;
}

void C_GPIO_VOLTAGE_ITEM::SetItem(ITEM_STATUS* status) {
    int32_t v = status->value;
    if (!Offered(info, v)) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    status->Status = ITEM_STATUS_OK;
    // A store the firmware did not take is a failure (the rail may still be
    // programmed below).
    if ((status->operation & ITEM_OP_STORE) && WriteRaw(StoredIndex(v)) != 0) status->Status = ITEM_STATUS_FAILED;
    if (status->operation & ITEM_OP_APPLY) {
        uint32_t pad = GpioVoltagePad(info.Id);
        uint32_t result = (v & 1) ? PchGpioSetOutput(pad, 1) : PchGpioSetInput(pad);
        if (result != 0) status->Status = ITEM_STATUS_FAILED;
    }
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
