// Busy waits on the system tick count, for the hardware handshakes that the
// processor and the chipset pace in milliseconds (the overclocking mailbox,
// the SMBus host).
#pragma once

#include <stdint.h>

// Spins until more than ms milliseconds have passed since the call, re-reading
// the tick count; makes no sleep call. Measures the elapsed ticks (now - start,
// unsigned), so a wait across the tick count's 49.7-day wrap neither hangs
// nor ends early.
void DelayMs(uint32_t ms);
