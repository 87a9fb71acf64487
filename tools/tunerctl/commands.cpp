// The subcommands. Add one as a function and a row of kCommands.
#include <cstdio>
#include <cstring>

#include "refhost.h"
#include "tunerctl.h"

namespace {

// Prints "usage: tunerctl NAME SYNOPSIS" for the command and returns 2.
int UsageOf(const char* name) {
    for (unsigned i = 0; i < kCommandCount; ++i)
        if (std::strcmp(kCommands[i].name, name) == 0)
            std::fprintf(stderr, "usage: tunerctl %s %s\n", name, kCommands[i].synopsis);
    return 2;
}

int List(int argc, char**) {
    if (argc != 0) return UsageOf("list");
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

int Info(int argc, char** argv) {
    uint32_t id;
    if (argc != 1 || !ParseId(argv[0], &id)) return UsageOf("info");
    int32_t i = FindItemOrComplain(id);
    if (i < 0) return 1;
    ITEM_INFO info{};
    RefHostInfo(uint32_t(i), &info);
    std::printf("Id       %08X\nName     %s\nFlags    %08X\nValue    %d\nMin      %d (0x%08X)\n"
                "Step     %d\nCount    %d\nLow      %d\nHigh     %d\n",
                info.Id, info.Name ? info.Name : "-", info.Flags, info.Value, info.Min, uint32_t(info.Min),
                info.Step, info.Count, info.Low, info.High);
    for (int32_t k = 0; info.Options && k < info.Count; ++k)
        std::printf("Option   %d %s\n", k, info.Options[k] ? info.Options[k] : "-");
    return 0;
}

int Get(int argc, char** argv) {
    uint32_t id;
    if (argc != 1 || !ParseId(argv[0], &id)) return UsageOf("get");
    int32_t i = FindItemOrComplain(id);
    if (i < 0) return 1;
    ITEM_STATUS status{};
    RefHostRead(uint32_t(i), &status);
    std::printf("%08X  %s  value %d (0x%08X)\n", id, StatusText(status.Status).c_str(), status.value,
                uint32_t(status.value));
    return status.Status == ITEM_STATUS_OK || status.Status == (ITEM_STATUS_OK | ITEM_STATUS_DEFAULT) ? 0 : 1;
}

int Set(int argc, char** argv) {
    uint32_t id;
    int32_t value;
    if (argc < 2 || argc > 3 || !ParseId(argv[0], &id) || !ParseNumber(argv[1], &value)) return UsageOf("set");
    uint32_t operation = ITEM_OP_STORE | ITEM_OP_APPLY;
    if (argc == 3) {
        if (std::strcmp(argv[2], "store") == 0) operation = ITEM_OP_STORE;
        else if (std::strcmp(argv[2], "apply") == 0) operation = ITEM_OP_APPLY;
        else if (std::strcmp(argv[2], "both") != 0) return UsageOf("set");
    }
    int32_t i = FindItemOrComplain(id);
    if (i < 0) return 1;
    ITEM_STATUS status{};
    status.value = value;
    status.operation = operation;
    RefHostWrite(uint32_t(i), &status);
    std::printf("%08X  %s\n", id, StatusText(status.Status).c_str());
    return status.Status == ITEM_STATUS_OK ? 0 : 1;
}

}  // namespace

const Command kCommands[] = {
    {"list", "", "list the registered items: Id, flags, name, values", List},
    {"info", "ID", "print an item's whole descriptor", Info},
    {"get", "ID", "read an item", Get},
    {"set", "ID VALUE [store|apply|both]", "write an item (default: both)", Set},
};
const unsigned kCommandCount = sizeof kCommands / sizeof kCommands[0];
