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
        cache = status->value;
        WriteRaw(status->value);
    }
    status->Status = ITEM_STATUS_OK;
}

void C_CACHED_ITEM::ReadRaw(int32_t* out) { *out = -1; }

void C_CACHED_ITEM::WriteRaw(int32_t) {}
