// Group 0x00: six read-only items that describe the plug-in to the host.
#pragma once

#include "plugin/item.h"

// An item that returns a fixed number given to its constructor.
class C_GENERAL_ITEM : public C_ITEM {
public:
    C_GENERAL_ITEM(const ITEM_INFO& info, int32_t constant);
    void GetItem(ITEM_STATUS* status) override;

private:
    int32_t constant;
};

extern C_CONST_ITEM* GeneralGroupHeader;   // 0x000600A0
extern C_GENERAL_ITEM* GeneralItemFlag;    // 0x00060001 "Item flag"
extern C_GENERAL_ITEM* GeneralCapability;  // 0x00060008 "Item capability"
extern C_GENERAL_ITEM* GeneralControl;     // 0x00060009 "Item control"
extern C_GENERAL_ITEM* GeneralNewCpu;      // 0x00070005 "New CPU Installed"
extern C_CONST_ITEM* GeneralItem0C;        // 0x0006000C
