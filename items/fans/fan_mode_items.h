// How each fan header is driven (PWM or DC): the mode items over the
// firmware's fan settings and the low-speed switch items over the Super I/O.
#pragma once

#include <stdint.h>

#include "plugin/item.h"

// The mode the firmware runs the header in, 1 or 2: "VexaWispSetupData" at
// controlOffset chooses (0 automatic, 1, 2), automatic follows the detected
// mode in "VexaFanSetupFeatures" at headerNumber (1 stays 1, anything else
// gives 2). A control value above 2 is taken as automatic.
uint8_t GetFanModeFromNVRAM(uint8_t headerNumber, uint32_t controlOffset);

// "CPU fan PWM-DC", "SYS fan PWM-DC", "AUX3 fan PWM-DC": the header's mode
// under the global lock; the CPU fan reports it less one. Not writable.
class C_FAN_AUTO_DETECT_ITEM : public C_ITEM {
public:
    explicit C_FAN_AUTO_DETECT_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;
};

// The low-speed control switch of the CPU and chassis headers. GetItem: the
// level of the header's detect pin (1 PWM, 0 DC), without the lock. SetItem:
// Buffer byte 0 enable, byte 1 mode; enable 1 sets the header's switch bit,
// enable 0 clears it and sets the mode pins for DC (mode 0) or PWM (mode 1).
class C_FAN_EQ_MODE_ITEM : public C_ITEM {
public:
    explicit C_FAN_EQ_MODE_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;

private:
    // The last enable and mode bytes received.
    uint8_t enable;
    uint8_t mode;
};
