/*
 * Writes four fields of a V/F record to the trace, one line each, and changes nothing; the flag
 * only picks the prefix of the lines.
 */
#include "items/tuning/vf_trace.h"

#include "platform/trace.h"

void TraceVfItem(const VfItem& vf, bool current) {
    if (current) {
        // The casts give %X the 32-bit unsigned argument it expects, whatever the field's declared
        // type.
        Trace("CurrentVfItem.VfSettings.VoltageTargetMode  = 0x%X\n", uint32_t(vf.VfSettings.VoltageTargetMode));
        Trace("CurrentVfItem.VfSettings.VoltageTarget  = 0x%X\n", uint32_t(vf.VfSettings.VoltageTarget));
        Trace("CurrentVfItem.VfSettings.MaxOcRatio  = 0x%X\n", uint32_t(vf.VfSettings.MaxOcRatio));
        // Through int32_t a negative offset keeps its sign bits: -1 prints as 0xFFFFFFFF.
        Trace("CurrentVfItem.VfSettings.VoltageOffset  = 0x%X\n", uint32_t(int32_t(vf.VfSettings.VoltageOffset)));
    } else {
        Trace("VfItem.VfSettings.VoltageTargetMode  = 0x%X\n", uint32_t(vf.VfSettings.VoltageTargetMode));
        Trace("VfItem.VfSettings.VoltageTarget  = 0x%X\n", uint32_t(vf.VfSettings.VoltageTarget));
        Trace("VfItem.VfSettings.MaxOcRatio  = 0x%X\n", uint32_t(vf.VfSettings.MaxOcRatio));
        Trace("VfItem.VfSettings.VoltageOffset  = 0x%X\n", uint32_t(int32_t(vf.VfSettings.VoltageOffset)));
    }
}
