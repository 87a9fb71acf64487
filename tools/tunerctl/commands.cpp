// The subcommands. Add one as a function, its arguments and a row of kCommands.
#include <cstdio>
#include <cstring>

#include "refhost.h"
#include "tools/common/cli.h"
#include "tunerctl.h"

namespace {

void DeclareNothing(CLI::App*, CommandArgs*) {}

void DeclareId(CLI::App* sub, CommandArgs* a) {
    sub->add_option_function<std::string>(
           "ID",
           [a](const std::string& text) {
               a->id_text = text;
               tools::ParseNumber(text, &a->id, tools::Base::kHex);
           },
           "item Id, hexadecimal (0x optional), as 'tunerctl list' shows it")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                uint32_t id;
                if (tools::ParseNumber(text, &id, tools::Base::kHex)) return "";
                return "wants an item Id, " + std::string(tools::Expected(tools::Base::kHex)) + ", got '" + text +
                       "' (names are not Ids; 'tunerctl list' shows both)";
            },
            ""))
        ->type_name("HEX");
}

void DeclareSet(CLI::App* sub, CommandArgs* a) {
    DeclareId(sub, a);
    sub->add_option_function<std::string>(
           "VALUE", [a](const std::string& text) { tools::ParseSigned(text, &a->value); },
           "the value (for a ranged item: the index), decimal or hexadecimal with 0x")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                int32_t v;
                return tools::ParseSigned(text, &v) ? ""
                                                    : "wants " + std::string(tools::Expected(tools::Base::kC)) +
                                                          " in 32 bits, got '" + text + "'";
            },
            ""))
        ->type_name("N");
    sub->add_option("OPERATION", a->operation, "store, apply or both (default)")
        ->check(CLI::IsMember({"store", "apply", "both"}));
}

int List(const CommandArgs&) {
    std::printf("%-8s  %-8s  %-40s  %s\n", "Id", "Flags", "Name", "Values");
    for (uint32_t i = 0; i < RefHostCount(); ++i) {
        ITEM_INFO info{};
        RefHostInfo(i, &info);
        std::printf("%08X  %08X  %-40s  %s\n", info.Id, info.Flags, info.Name ? info.Name : "-",
                    RangeText(info).c_str());
    }
    std::printf("%u items registered\n", RefHostCount());
    return 0;
}

int Info(const CommandArgs& a) {
    int32_t i = FindItemOrComplain(a.id, a.id_text);
    if (i < 0) return 1;
    ITEM_INFO info{};
    RefHostInfo(uint32_t(i), &info);
    std::printf(
        "Id       %08X\nName     %s\nFlags    %08X\nValue    %d\nMin      %d (0x%08X)\n"
        "Step     %d\nCount    %d\nLow      %d\nHigh     %d\n",
        info.Id, info.Name ? info.Name : "-", info.Flags, info.Value, info.Min, uint32_t(info.Min), info.Step,
        info.Count, info.Low, info.High);
    for (int32_t k = 0; info.Options && k < info.Count; ++k)
        std::printf("Option   %d %s\n", k, info.Options[k] ? info.Options[k] : "-");
    return 0;
}

int Get(const CommandArgs& a) {
    int32_t i = FindItemOrComplain(a.id, a.id_text);
    if (i < 0) return 1;
    ITEM_STATUS status{};
    RefHostRead(uint32_t(i), &status);
    std::printf("%08X  %s  value %d (0x%08X)\n", a.id, StatusText(status.Status).c_str(), status.value,
                uint32_t(status.value));
    return status.Status == ITEM_STATUS_OK || status.Status == (ITEM_STATUS_OK | ITEM_STATUS_DEFAULT) ? 0 : 1;
}

int Set(const CommandArgs& a) {
    uint32_t operation = ITEM_OP_STORE | ITEM_OP_APPLY;
    if (a.operation == "store")
        operation = ITEM_OP_STORE;
    else if (a.operation == "apply")
        operation = ITEM_OP_APPLY;
    int32_t i = FindItemOrComplain(a.id, a.id_text);
    if (i < 0) return 1;
    ITEM_STATUS status{};
    status.value = a.value;
    status.operation = operation;
    RefHostWrite(uint32_t(i), &status);
    std::printf("%08X  %s\n", a.id, StatusText(status.Status).c_str());
    return status.Status == ITEM_STATUS_OK ? 0 : 1;
}

}  // namespace

const Command kCommands[] = {
    {"list", "list the registered items: Id, flags, name, values", DeclareNothing, List},
    {"info", "print an item's whole descriptor: info ID", DeclareId, Info},
    {"get", "read an item: get ID", DeclareId, Get},
    {"set", "write an item: set ID VALUE [store|apply|both] (default: both)", DeclareSet, Set},
};
const unsigned kCommandCount = sizeof kCommands / sizeof kCommands[0];
