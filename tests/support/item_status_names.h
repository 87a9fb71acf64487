// The statuses an item may leave in the host's record (plugin/item_types.h);
// anything else is a record the item did not fill as the host contract says.
#pragma once

#include "plugin/item_types.h"

inline bool KnownItemStatus(int32_t s) {
    switch (s) {
    case ITEM_STATUS_FAILED:
    case ITEM_STATUS_OK:
    case ITEM_STATUS_UNSUPPORTED:
    case ITEM_STATUS_OK | ITEM_STATUS_DEFAULT:
    case ITEM_STATUS_BUFFER_TOO_SMALL:
    case ITEM_STATUS_INVALID: return true;
    default: return false;
    }
}
