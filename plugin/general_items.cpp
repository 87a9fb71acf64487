/*
 * Builds group 0x00 from a table whose items answer reads with constants fixed at construction.
 */
#include "plugin/general_items.h"

#include "plugin/chains.h"

C_GENERAL_ITEM::C_GENERAL_ITEM(const ITEM_INFO& info, int32_t constant) : C_ITEM(info), constant(constant) {}

// Writes fall to C_ITEM's SetItem, which answers ITEM_STATUS_UNSUPPORTED.
void C_GENERAL_ITEM::GetItem(ITEM_STATUS* status) {
    status->value = constant;
    status->Status = ITEM_STATUS_OK;
}

// Null until the chain's steps run; the host callbacks go through these variables on every call.
C_CONST_ITEM* GeneralGroupHeader;
C_GENERAL_ITEM* GeneralItemFlag;
C_GENERAL_ITEM* GeneralCapability;
C_GENERAL_ITEM* GeneralControl;
C_GENERAL_ITEM* GeneralNewCpu;
C_CONST_ITEM* GeneralItem0C;

namespace {}  // namespace

// The trailing number becomes constant, not the descriptor's Value: "Item flag" reads 64 while its
// Value stays 0. GeneralItem0C takes no such number and reads Value, here 0.
constexpr ItemStep kChainGeneral[] = {
    PLUGIN_GROUP_HEADER(GeneralGroupHeader, 0x00, 0),
    PLUGIN_ITEM(GeneralItemFlag, C_GENERAL_ITEM, ItemDesc(0x00060001).Name("Item flag").Flags(ITEM_FLAG_FIXED), 64),
    PLUGIN_ITEM(GeneralCapability, C_GENERAL_ITEM, ItemDesc(0x00060008).Name("Item capability").Flags(ITEM_FLAG_FIXED),
                0),
    PLUGIN_ITEM(GeneralControl, C_GENERAL_ITEM, ItemDesc(0x00060009).Name("Item control").Flags(ITEM_FLAG_FIXED), 0),
    PLUGIN_ITEM(GeneralNewCpu, C_GENERAL_ITEM,
                ItemDesc(0x00070005).Name("New CPU Installed").Flags(ITEM_FLAG_FIXED).Step(1).Count(2), 0),
    PLUGIN_ITEM(GeneralItem0C, C_CONST_ITEM, ItemDesc(0x0006000C).Flags(ITEM_FLAG_FIXED)),
    PLUGIN_CHAIN_END,
};
