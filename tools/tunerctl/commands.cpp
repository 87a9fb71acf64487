// The subcommands. Add one as a function, its arguments and a row of kCommands.
#include <cstdio>
#include <cstring>

#include "board_file.h"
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

// A VALUE that must be a 32-bit number, decimal or hexadecimal with 0x.
CLI::Option* AddValue(CLI::App* sub, CommandArgs* a, const char* help) {
    return sub
        ->add_option_function<std::string>(
            "VALUE", [a](const std::string& text) { tools::ParseSigned(text, &a->value); }, help)
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                int32_t v;
                return tools::ParseSigned(text, &v) ? ""
                                                    : "wants " + std::string(tools::Expected(tools::Base::kC)) +
                                                          " in 32 bits, got '" + text + "'";
            },
            ""))
        ->type_name("N");
}

void DeclareGet(CLI::App* sub, CommandArgs* a) {
    DeclareId(sub, a);
    AddValue(sub, a, "the value handed in with the read, for the items that take one (a fan's source list: the fan)");
}

void DeclareSet(CLI::App* sub, CommandArgs* a) {
    DeclareId(sub, a);
    AddValue(sub, a, "the value (for a ranged item: the index), decimal or hexadecimal with 0x")->required();
    sub->add_option("OPERATION", a->operation,
                    "store (kept in the firmware settings for the next start), apply (programmed now) or both "
                    "(default); items with one way of taking effect ignore it")
        ->check(CLI::IsMember({"store", "apply", "both"}));
    sub->add_option_function<std::string>(
           "--buffer",
           [a](const std::string& text) {
               a->buffer_given = true;
               size_t start = 0;
               while (start <= text.size()) {
                   size_t comma = text.find(',', start);
                   uint32_t v = 0;
                   tools::ParseNumber(text.substr(start, comma - start), &v);
                   a->buffer.push_back(v);
                   if (comma == std::string::npos) break;
                   start = comma + 1;
               }
           },
           "for the items that take a buffer ('tunerctl info ID' says what): comma-separated numbers")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                size_t start = 0;
                while (start <= text.size()) {
                    size_t comma = text.find(',', start);
                    std::string one = text.substr(start, comma - start);
                    uint32_t v;
                    if (!tools::ParseNumber(one, &v))
                        return "wants comma-separated numbers (decimal, or hexadecimal with 0x), got '" + one + "'";
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
                return "";
            },
            ""))
        ->type_name("LIST");
}

// The hardware monitor's readings return the reading itself, not an index:
// " = 45.0 C", " = 1250 rpm", " = 1199 mV" by the type byte of the Id.
bool IsReading(uint32_t id) { return (id >> 24) == 0x06; }
std::string ReadingText(uint32_t id, int32_t value) {
    char text[48];
    switch ((id >> 16) & 0xFF) {
    case 0x03: std::snprintf(text, sizeof text, " = %d.%d C", value / 10, (value < 0 ? -value : value) % 10); break;
    case 0x04: std::snprintf(text, sizeof text, " = %d rpm", value); break;
    case 0x02: std::snprintf(text, sizeof text, " = %d mV", value); break;
    default: return "";
    }
    return text;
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
    std::printf("Values   %s\n", RangeText(info).c_str());
    if (const BufferItem* b = FindBufferItem(info.Id)) {
        std::string help = BufferHelp(b->kind);
        for (size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += 10)
            help.replace(at, 1, "\n         ");
        std::printf("Buffer   %s\n", help.c_str());
    }
    return 0;
}

// One read through the host's read callback, printed as "ID  STATUS  value
// N (0xN) = MEANING" after the prefix, with what came back in the buffer.
int32_t ReadAndPrint(uint32_t i, uint32_t id, int32_t value_in, const char* prefix) {
    ITEM_INFO info{};
    RefHostInfo(i, &info);
    const BufferItem* b = FindBufferItem(id);
    HostBuffer buffer{};
    ITEM_STATUS status{};
    status.value = value_in;
    if (b) {
        status.Buffer = buffer.bytes;
        status.BufferSize = sizeof buffer.bytes;
    }
    RefHostRead(i, &status);
    std::printf("%s%08X  %s  value %d (0x%08X)%s\n", prefix, id, StatusText(status.Status).c_str(), status.value,
                uint32_t(status.value),
                (IsReading(id) ? ReadingText(id, status.value) : ValueText(info, status.value)).c_str());
    if (b && (status.Status & ~ITEM_STATUS_DEFAULT) == ITEM_STATUS_OK) PrintBuffer(b->kind, status, buffer);
    return status.Status;
}

bool ReadOk(int32_t status) { return status == ITEM_STATUS_OK || status == (ITEM_STATUS_OK | ITEM_STATUS_DEFAULT); }

int Get(const CommandArgs& a) {
    int32_t i = FindItemOrComplain(a.id, a.id_text);
    if (i < 0) return 1;
    return ReadOk(ReadAndPrint(uint32_t(i), a.id, a.value, "")) ? 0 : 1;
}

int Set(const CommandArgs& a) {
    uint32_t operation = ITEM_OP_STORE | ITEM_OP_APPLY;
    if (a.operation == "store")
        operation = ITEM_OP_STORE;
    else if (a.operation == "apply")
        operation = ITEM_OP_APPLY;
    int32_t i = FindItemOrComplain(a.id, a.id_text);
    if (i < 0) return 1;
    const BufferItem* b = FindBufferItem(a.id);
    if (a.buffer_given && !b) {
        std::fprintf(stderr, "tunerctl: item %08X takes no buffer; --buffer is for the items whose info shows one\n",
                     a.id);
        return tools::kExitUsage;
    }
    HostBuffer buffer{};
    ITEM_STATUS status{};
    status.value = a.value;
    status.operation = operation;
    if (b) {
        FillBuffer(b->kind, a.buffer, &buffer);
        status.Buffer = buffer.bytes;
        status.BufferSize = buffer.size;
    }
    RefHostWrite(uint32_t(i), &status);
    ITEM_INFO info{};
    RefHostInfo(uint32_t(i), &info);
    std::printf("%08X  %s  value %d%s, operation %s\n", a.id, StatusText(status.Status).c_str(), a.value,
                ValueText(info, a.value).c_str(), OperationText(operation, status.Status == ITEM_STATUS_OK).c_str());
    // The board lives for this one command: read the item back so that the
    // effect of the write can be seen.
    // A fan's source list reads back for the fan the write named.
    int32_t read_value = 0;
    if (b && b->kind == BufferKind::SourceList && !a.buffer.empty()) read_value = int32_t(a.buffer[0]);
    if (status.Status == ITEM_STATUS_OK) ReadAndPrint(uint32_t(i), a.id, read_value, "read back: ");
    return status.Status == ITEM_STATUS_OK ? 0 : 1;
}

}  // namespace

const Command kCommands[] = {
    {"list", "list the registered items: Id, flags, name, values", DeclareNothing, List},
    {"info", "print an item's whole descriptor: info ID", DeclareId, Info},
    {"get", "read an item: get ID [VALUE]", DeclareGet, Get},
    {"set", "write an item: set ID VALUE [store|apply|both] [--buffer LIST] (default: both)", DeclareSet, Set},
    {"board", "the simulated board in the board file: board show|reset|variant NAMES|fault PART KIND|image FILE",
     DeclareBoard, RunBoard},
};
const unsigned kCommandCount = sizeof kCommands / sizeof kCommands[0];
