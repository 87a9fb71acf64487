/*
 * Busy-waits until more than ms ticks have passed, wraparound of the counter included.
 */
#include "platform/delay.h"

#include "platform/os.h"

void DelayMs(uint32_t ms) {
    uint32_t start = OsTickCount();
    while (uint32_t(OsTickCount() - start) <= ms) {}
}
