// The overclocking mailbox: the request protocol on MSR 0x150, the packing of
// its records and the millivolt conversions.
#include "platform/oc_mailbox.h"

#include "platform/delay.h"
#include "platform/hw.h"

namespace {

uint32_t Low(uint64_t v) { return uint32_t(v); }
uint32_t High(uint64_t v) { return uint32_t(v >> 32); }

// One request; data_out null for a write.
uint32_t OcRequest(uint32_t type, uint32_t iface, uint32_t data, uint32_t* data_out, uint32_t* completion) {
    // A nonzero return from here on leaves both *completion and *data_out unwritten, so callers
    // must test the status before they look at the completion code.
    if (type != OC_MAILBOX_TYPE_MSR) return OC_MAILBOX_TYPE_NOT_SERVED;
    if (WaitOcMailboxIdle() != 0) return OC_MAILBOX_TIMEOUT;
    // The interface word with the run/busy bit goes in the upper half and the data in the lower,
    // in one write, so the data is already in place when the bit starts the request.
    WriteMsr(MSR_OC_MAILBOX, uint64_t(iface | OC_IFACE_RUN_BUSY) << 32 | data);
    // A mailbox still busy here is not told apart: the response is read anyway.
    WaitOcMailboxIdle();
    // A response read that never happened keeps all ones: busy, with a
    // completion code that is not 0.
    uint64_t first = ~0ull, check = ~0ull;
    ReadMsr(MSR_OC_MAILBOX, &first);
    DelayMs(OC_MAILBOX_CHECK_MS);
    ReadMsr(MSR_OC_MAILBOX, &check);
    if (High(first) != High(check) && Low(first) != Low(check)) return OC_MAILBOX_INCONSISTENT;
    *completion = OC_IFACE_COMMAND(High(first));
    if (data_out) *data_out = Low(first);
    return 0;
}

// Little-endian: data in bytes 0-3, the interface word in bytes 4-7. RecordRequest puts the two
// halves together again in the same order.
void StoreImage(uint8_t image[8], uint32_t data, uint32_t iface) {
    for (int i = 0; i < 4; ++i) {
        image[i] = uint8_t(data >> (8 * i));
        image[4 + i] = uint8_t(iface >> (8 * i));
    }
}

// Sends the request that BuildOcRequest packs for record; a read's *data =
// the answer.
uint32_t RecordRequest(const void* record, uint8_t command, uint32_t* data, uint32_t* completion) {
    uint8_t image[8];
    BuildOcRequest(record, image, command);
    // Each byte is widened to uint32_t before its shift; as a plain int, a byte of 0x80 or more
    // shifted by 24 would reach the sign bit.
    uint32_t low = uint32_t(image[0]) | uint32_t(image[1]) << 8 | uint32_t(image[2]) << 16 | uint32_t(image[3]) << 24;
    uint32_t high = uint32_t(image[4]) | uint32_t(image[5]) << 8 | uint32_t(image[6]) << 16 | uint32_t(image[7]) << 24;
    // A null data selects a write. For a read, *data first carries the packed low half, because
    // ReadOcMailbox sends what it finds there and overwrites it with the answer only on success.
    if (!data) return WriteOcMailbox(OC_MAILBOX_TYPE_MSR, high, low, completion);
    *data = low;
    return ReadOcMailbox(OC_MAILBOX_TYPE_MSR, high, data, completion);
}

}  // namespace

uint32_t WaitOcMailboxIdle() {
    for (uint32_t attempt = 0; attempt < OC_MAILBOX_IDLE_POLLS; ++attempt) {
        // An unanswered poll reads as busy: the wait runs out rather than
        // taking a mailbox that never answered for an idle one.
        uint64_t v = OC_MAILBOX_RUN_BUSY;
        ReadMsr(MSR_OC_MAILBOX, &v);
        // The delay comes before the test, so even a mailbox that is idle at the first poll costs
        // one poll interval.
        DelayMs(OC_MAILBOX_POLL_MS);
        if (!(v & OC_MAILBOX_RUN_BUSY)) return 0;
    }
    return OC_MAILBOX_TIMEOUT;
}

uint32_t WriteOcMailbox(uint32_t type, uint32_t iface, uint32_t data, uint32_t* completion) {
    return OcRequest(type, iface, data, nullptr, completion);
}

// *data is input as well as output: set it before the call, since its value goes out with the
// request. It stays unchanged when the status is not 0.
uint32_t ReadOcMailbox(uint32_t type, uint32_t iface, uint32_t* data, uint32_t* completion) {
    return OcRequest(type, iface, *data, data, completion);
}

// The command alone decides which type record is cast to, so the two must match. The VF commands
// take a VfItem, the capabilities read an OcCapabilities and the FIVR write a FivrConfig; the FIVR
// read does not look at record. An unknown command leaves the image all zeros.
void BuildOcRequest(const void* record, uint8_t image[8], uint8_t command) {
    for (int i = 0; i < 8; ++i) image[i] = 0;
    uint32_t data = 0, iface = 0;
    switch (command) {
    case OC_CMD_READ_CAPABILITIES: {
        const OcCapabilities* caps = static_cast<const OcCapabilities*>(record);
        iface = OC_IFACE_WORD(command, caps->Domain, 0);
        break;
    }
    case OC_CMD_READ_VF: {
        const VfItem* vf = static_cast<const VfItem*>(record);
        iface = OC_IFACE_WORD(command, vf->Domain, vf->SubIndex);
        break;
    }
    case OC_CMD_WRITE_VF: {
        const VfItem* vf = static_cast<const VfItem*>(record);
        uint16_t target = 0;
        int16_t offset = 0;
        ConvertTargetVoltage(vf->VfSettings.VoltageTarget, &target, OC_MV_TO_COUNTS);
        ConvertOffsetVoltage(vf->VfSettings.VoltageOffset, &offset, OC_MV_TO_COUNTS);
        // The offset passes through uint16_t and its mask, so that the sign bits of a negative
        // value cannot spill out of its field.
        data = (vf->VfSettings.MaxOcRatio & OC_VF_MAX_RATIO_MASK) |
               (uint32_t(target) & OC_VF_TARGET_MASK) << OC_VF_TARGET_SHIFT |
               uint32_t(vf->VfSettings.VoltageTargetMode & 1) << OC_VF_MODE_SHIFT |
               (uint32_t(uint16_t(offset)) & OC_VF_OFFSET_MASK) << OC_VF_OFFSET_SHIFT;
        iface = OC_IFACE_WORD(command, vf->Domain, vf->SubIndex);
        break;
    }
    case OC_CMD_READ_FIVR: iface = OC_IFACE_WORD(command, 0, 0); break;
    case OC_CMD_WRITE_FIVR: {
        const FivrConfig* fivr = static_cast<const FivrConfig*>(record);
        // Only bit 0 of each flag is sent; the remaining data bits go out as 0.
        data = uint32_t(fivr->Flag2 & 1) << OC_FIVR_FLAG2_SHIFT | uint32_t(fivr->Flag3 & 1) << OC_FIVR_FLAG3_SHIFT;
        iface = OC_IFACE_WORD(command, 0, 0);
        break;
    }
    default: return;
    }
    StoreImage(image, data, iface);
}

// Converts between millivolts and counts of 1/1024 V, rounded to nearest by adding half the
// divisor. 1200 mV gives (1228800 + 500) / 1000 = 1229 counts, and 1229 counts give 1229512 / 1024
// = 1200 mV again. With an unknown direction a nonzero value leaves *out untouched.
void ConvertTargetVoltage(uint16_t value, uint16_t* out, uint8_t direction) {
    if (value == 0) {
        *out = 0;
        return;
    }
    if (direction == OC_MV_TO_COUNTS) {
        uint32_t mv = value > 4095 ? 4095 : value;
        *out = uint16_t((mv * 1024 + 500) / 1000);
    } else if (direction == OC_COUNTS_TO_MV) {
        *out = uint16_t((uint32_t(value) * 1000 + 512) / 1024);
    }
}

void ConvertOffsetVoltage(int16_t value, int16_t* out, uint8_t direction) {
    *out = 0;
    if (value == 0) return;
    uint32_t raw = uint16_t(value);
    if (direction == OC_MV_TO_COUNTS) {
        // Sign and magnitude are split so that both signs round alike. For -50 mV, raw is 0xFFCE
        // and the magnitude 50, which makes 51 counts and so -51.
        bool negative = (raw & 0x8000) != 0;
        uint32_t magnitude = negative ? (0u - raw) & 0x7FFF : raw;
        if (magnitude > 1000) magnitude = 1000;
        int32_t counts = int32_t((magnitude * 1024 + 500) / 1000);
        *out = int16_t(negative ? -counts : counts);
    } else if (direction == OC_COUNTS_TO_MV) {
        // Counts come as an 11-bit two's complement field with the sign in bit 10, not as a
        // sign-extended int16_t. 0x7CD has bit 10 set and magnitude 0x33 = 51, which gives -50 mV.
        bool negative = (raw & 0x400) != 0;
        uint32_t magnitude = negative ? (0u - raw) & 0x3FF : raw;
        int32_t mv = int32_t((magnitude * 1000 + 512) / 1024);
        *out = int16_t(negative ? -mv : mv);
    }
}

uint32_t ReadOcCapabilities(OcCapabilities* caps, uint32_t* completion) {
    uint32_t data = 0;
    uint32_t status = RecordRequest(caps, OC_CMD_READ_CAPABILITIES, &data, completion);
    // The order of the two tests matters: the completion code is written only when the status is
    // 0. On either failure the record keeps its old values.
    if (status == 0 && *completion == 0) {
        caps->RatioLimit = uint8_t(OC_CAPS_RATIO_LIMIT(data));
        caps->RatioOverclockable = uint8_t(OC_CAPS_RATIO_OVERCLOCKABLE(data));
    }
    return status;
}

// Domain and SubIndex of the item select what is read and must be set by the caller; only
// VfSettings is filled in, with voltages in millivolts.
uint32_t ReadVfItem(VfItem* item, uint32_t* completion) {
    uint32_t data = 0;
    uint32_t status = RecordRequest(item, OC_CMD_READ_VF, &data, completion);
    if (status == 0 && *completion == 0) {
        item->VfSettings.MaxOcRatio = uint8_t(data & OC_VF_MAX_RATIO_MASK);
        item->VfSettings.VoltageTargetMode = uint8_t((data >> OC_VF_MODE_SHIFT) & 1);
        ConvertTargetVoltage(uint16_t((data >> OC_VF_TARGET_SHIFT) & OC_VF_TARGET_MASK),
                             &item->VfSettings.VoltageTarget, OC_COUNTS_TO_MV);
        // The raw field is passed without sign extension, as ConvertOffsetVoltage expects in this
        // direction.
        ConvertOffsetVoltage(int16_t((data >> OC_VF_OFFSET_SHIFT) & OC_VF_OFFSET_MASK), &item->VfSettings.VoltageOffset,
                             OC_COUNTS_TO_MV);
    }
    return status;
}

// The request packs ratio, target, mode and offset together, so to change one of them, fill the
// others first, for example with ReadVfItem.
uint32_t WriteVfItem(VfItem item, uint32_t* completion) {
    return RecordRequest(&item, OC_CMD_WRITE_VF, nullptr, completion);
}

// The request does not depend on what config holds, so it may come in unset; it is written only
// when status and completion code are both 0.
uint32_t GetFivrConfig(FivrConfig* config, uint32_t* completion) {
    uint32_t data = 0;
    uint32_t status = RecordRequest(config, OC_CMD_READ_FIVR, &data, completion);
    if (status == 0 && *completion == 0) {
        config->Flag2 = uint8_t((data >> OC_FIVR_FLAG2_SHIFT) & 1);
        config->Flag3 = uint8_t((data >> OC_FIVR_FLAG3_SHIFT) & 1);
    }
    return status;
}

// Both flags go out in one request: a caller changing one must supply the current value of the
// other, which GetFivrConfig reads.
uint32_t SetFivrConfig(FivrConfig config, uint32_t* completion) {
    return RecordRequest(&config, OC_CMD_WRITE_FIVR, nullptr, completion);
}
