// The DRAM PMIC items: module choice, field access and the presence report.
#include "items/tuning/pmic.h"

#include "platform/smbus.h"

namespace {

constexpr uint8_t kMirrorOffsets[] = {0, 2, 3};  // current capability: 0x1C, 0x1E, 0x1F

uint8_t ModuleAddress(uint8_t module) { return uint8_t((PMIC_SMBUS_ADDRESS + module) & 0x7F); }

bool Present(uint8_t address) { return SmbusReadByte(address, PMIC_PRESENCE) != 0; }

// The host's choice of module: 0-3, or every module present.
uint8_t Selection() {
    if (!PmicSelect) return PMIC_ALL_MODULES;
    ITEM_STATUS s = {};
    PmicSelect->GetItem(&s);
    return uint8_t(s.value);
}

// The module a read goes to: the chosen one, else the first present; when
// none answers, the address after the last one tried.
uint8_t ReadAddress() {
    uint8_t choice = Selection();
    if (choice != PMIC_ALL_MODULES) return ModuleAddress(choice);
    uint8_t module = 0;
    while (module < PMIC_MODULES && !Present(ModuleAddress(module))) ++module;
    return ModuleAddress(module);
}

}  // namespace

// ---- C_PMIC_ITEM -------------------------------------------------------------------

C_PMIC_ITEM::C_PMIC_ITEM(const ITEM_INFO& info_, const PmicRow& row_, C_ITEM* step_selector)
    : C_ITEM(info_), row(&row_), PmicRegister(row_.reg) {
    int32_t step = row->step;
    if (step == 0) {
        int32_t selector = 0;
        if (step_selector) {
            ITEM_STATUS s = {};
            step_selector->GetItem(&s);
            selector = s.value;
        }
        step = selector == PMIC_STEP_SELECT_10MV ? 10 : 5;
    }
    info.Min = row->min;
    info.Step = step;
    info.Count = row->count;
}

void C_PMIC_ITEM::GetItem(ITEM_STATUS* status) {
    uint8_t r = 0;
    if (SmbusRead(ReadAddress(), PmicRegister, &r) != 0) {
        // No module answered, or the controller failed: there is no field.
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    uint8_t field = uint8_t((r >> row->shift) & row->mask);
    status->value = field >= row->bias ? field - row->bias : 0;
    status->Status = ITEM_STATUS_OK;
}

void C_PMIC_ITEM::SetItem(ITEM_STATUS* status) {
    // An index past the range would wrap into another field value.
    if (status->value < 0 || status->value >= info.Count) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    uint8_t field = uint8_t((uint32_t(status->value) + row->bias) & row->mask);
    uint8_t keep = uint8_t(~(row->mask << row->shift));
    uint8_t choice = Selection();
    bool written = false;
    for (uint8_t module = 0; module < PMIC_MODULES; ++module) {
        uint8_t address;
        if (choice == PMIC_ALL_MODULES) {
            address = ModuleAddress(module);
            if (!Present(address)) continue;
        } else {
            if (module > 0) break;
            address = ModuleAddress(choice);
        }
        uint8_t registers = row->mirrored ? sizeof kMirrorOffsets : 1;
        for (uint8_t k = 0; k < registers; ++k) {
            uint8_t reg = uint8_t(PmicRegister + kMirrorOffsets[k]);
            uint8_t r = 0;
            // A register that could not be read is not rewritten, and a
            // transfer that failed ends the write.
            if (SmbusRead(address, reg, &r) != 0 ||
                SmbusWriteByte(address, reg, uint8_t((r & keep) | field << row->shift)) != 0) {
                status->Status = ITEM_STATUS_FAILED;
                return;
            }
        }
        written = true;
    }
    // A write that reached no module did not happen.
    status->Status = written ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}

// ---- C_PMIC_SELECT_ITEM ------------------------------------------------------------

C_PMIC_SELECT_ITEM::C_PMIC_SELECT_ITEM(const ITEM_INFO& info_) : C_ITEM(info_), SelectedPmic(PMIC_ALL_MODULES) {}

void C_PMIC_SELECT_ITEM::GetItem(ITEM_STATUS* status) {
    if (info.Id == kPmicExistDesc.info().Id) {
        // Four presence bytes, only into a buffer that holds them.
        if (!status->Buffer || status->BufferSize < PMIC_PRESENCE_BYTES) {
            status->Status = ITEM_STATUS_BUFFER_TOO_SMALL;
            return;
        }
        uint8_t* out = static_cast<uint8_t*>(status->Buffer);
        for (uint8_t module = 0; module < PMIC_MODULES; ++module) out[module] = Present(ModuleAddress(module)) ? 1 : 0;
        status->BufferSize = PMIC_PRESENCE_BYTES;  // the bytes filled
    }
    status->value = SelectedPmic;
    status->Status = ITEM_STATUS_OK;
}

void C_PMIC_SELECT_ITEM::SetItem(ITEM_STATUS* status) {
    // "pmic select" addresses the modules: only a module or all of them,
    // never another device on the bus.
    if (info.Id == kPmicSelectDesc.info().Id &&
        !(uint32_t(status->value) < PMIC_MODULES || uint32_t(status->value) == PMIC_ALL_MODULES)) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    SelectedPmic = uint8_t(status->value);
    status->Status = ITEM_STATUS_OK;
}

// ---- the items' variables ----

C_PMIC_ITEM* PmicSpdHubVldo;
C_PMIC_ITEM* PmicSpdHubVddio;
C_PMIC_ITEM* PmicDramVdd;
C_PMIC_ITEM* PmicDramVddq;
C_PMIC_ITEM* PmicDramVpp;
C_PMIC_ITEM* PmicVddFrequency;
C_PMIC_ITEM* PmicVddqFrequency;
C_PMIC_ITEM* PmicVppFrequency;
C_PMIC_ITEM* PmicCurrentCapability;
C_PMIC_SELECT_ITEM* PmicExist;
C_PMIC_SELECT_ITEM* PmicSelect;
