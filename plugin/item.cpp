#include "plugin/item.h"

// ---- C_ITEM ----------------------------------------------------------------

C_ITEM::C_ITEM(const ITEM_INFO& info) : info(info) {}

void C_ITEM::GetInfo(ITEM_INFO* out) { *out = info; }

void C_ITEM::GetItem(ITEM_STATUS* status) { status->Status = ITEM_STATUS_UNSUPPORTED; }

void C_ITEM::SetItem(ITEM_STATUS* status) { status->Status = ITEM_STATUS_UNSUPPORTED; }

// ---- C_CONST_ITEM ----------------------------------------------------------

C_CONST_ITEM::C_CONST_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}

void C_CONST_ITEM::GetItem(ITEM_STATUS* status) {
    status->Status = ITEM_STATUS_OK;
    status->value = info.Value;
}

// ---- C_CACHED_ITEM ---------------------------------------------------------

C_CACHED_ITEM::C_CACHED_ITEM(const ITEM_INFO& info) : C_ITEM(info), cache(-1) {}

void C_CACHED_ITEM::GetItem(ITEM_STATUS* status) {
    if (cache == -1) {
        // The raw value lands in the host's record first.
        ReadRaw(&status->value);
        cache = status->value;
    }
    status->value = cache;
    status->Status = ITEM_STATUS_OK;
    if (cache == info.Value) status->Status |= ITEM_STATUS_DEFAULT;
}

void C_CACHED_ITEM::SetItem(ITEM_STATUS* status) {
    if (status->operation & ITEM_OP_STORE) {
        // An index past the range would store another setting (or none).
        if (!IndexInRange(status->value)) {
            status->Status = ITEM_STATUS_FAILED;
            return;
        }
        // The cache keeps what the store holds: the old value when the store
        // did not take the new one, the stored field when it did.
        if (WriteRaw(status->value) != 0) {
            status->Status = ITEM_STATUS_FAILED;
            return;
        }
        cache = FieldValue(status->value);
    }
    status->Status = ITEM_STATUS_OK;
}

void C_CACHED_ITEM::ReadRaw(int32_t* out) { *out = -1; }

uint32_t C_CACHED_ITEM::WriteRaw(int32_t) { return 0; }

int32_t C_CACHED_ITEM::FieldValue(int32_t value) { return value; }
