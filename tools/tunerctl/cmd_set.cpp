// set and apply: writes. Every value is checked against the item's
// descriptor before the plug-in sees any of them; the writes then go in
// order, each read back, and the first one the plug-in refuses (or that ran
// into a board fault) stops the rest.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "refhost.h"
#include "tools/common/cli.h"
#include "tunerctl.h"

using item_model::Item;

namespace {

// One write that has passed its checks and waits for RunWrites. It carries its own copy of the
// buffer, while item points into the list Items() returns, so that list must outlive the command's
// writes.
struct Write {
    const Item* item = nullptr;
    std::string typed;  // the value as typed
    int32_t value = 0;  // what the plug-in is handed
    HostBuffer buffer{};
    bool has_buffer = false;
    std::string where;  // "profile.txt:3: " for a profile line
};

// Text of nothing but blanks gives an empty string. The carriage return is in the set, so profiles
// with Windows line ends read the same.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    // Cannot fail: a character that is not blank was found just above.
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Leaves *op untouched when the word is not an operation, so the caller's default survives a
// failed try.
bool ParseOperation(const std::string& word, uint32_t* op) {
    if (word == "store")
        *op = ITEM_OP_STORE;
    else if (word == "apply")
        *op = ITEM_OP_APPLY;
    else if (word == "both")
        *op = ITEM_OP_STORE | ITEM_OP_APPLY;
    else
        return false;
    return true;
}

// Expects one of the three values ParseOperation can give; whatever is not a single operation is
// named as both.
std::string OperationName(uint32_t op) {
    if (op == ITEM_OP_STORE) return "store";
    if (op == ITEM_OP_APPLY) return "apply";
    return "store+apply";
}

// One write checked: the item found, the value converted.
bool Prepare(const std::string& item_text, const std::string& value_text, const std::string& where, Write* w) {
    // Kept for RunWrites too, so that a profile line is named in its result as well as in its
    // errors.
    w->where = where;
    // The blanks around both halves are trimmed here, which is what lets a profile write "item =
    // value" with spaces.
    item_model::Lookup found = item_model::Find(Items(), Trim(item_text));
    if (!found.item) {
        std::fprintf(stderr, "tunerctl: %s%s\n", where.c_str(), found.error.c_str());
        return false;
    }
    w->item = found.item;
    w->typed = Trim(value_text);
    item_model::Parsed p = item_model::ParseValue(*w->item, w->typed);
    if (!p.ok) {
        std::fprintf(stderr, "tunerctl: %s%s %s: %s\n", where.c_str(), w->item->IdText().c_str(),
                     w->item->Qualified().c_str(), p.error.c_str());
        return false;
    }
    w->value = p.value;
    return true;
}

// Returns nullptr for an item whose writes are not staged. For a staged one the entry names the
// select item that decides which slot a write goes to.
const ItemStagedBy* StagedBy(uint32_t id) {
    for (const ItemStagedBy& s : kItemStagedBy)
        if (s.id == id) return &s;
    return nullptr;
}

// What the plug-in's answer means for this item.
std::string Meaning(const Write& w, uint32_t op, int32_t status) {
    // Only ITEM_STATUS_OK goes on past the switch; each other answer is explained by itself.
    switch (status) {
    case ITEM_STATUS_OK: break;
    case ITEM_STATUS_UNSUPPORTED: return "refused: the item does not take writes";
    case ITEM_STATUS_FAILED: return "failed: the plug-in reported the write as failed";
    default: return "failed: the plug-in answered " + item_model::StatusName(status);
    }
    // A staged item's answer depends on what its select item holds, and that is read now, after
    // the write. The select must therefore not be moved between the write and this call.
    if (const ItemStagedBy* staged = StagedBy(w.item->id())) {
        int32_t i = RefHostFind(staged->select_id);
        ITEM_STATUS select{};
        if (i >= 0) RefHostRead(uint32_t(i), &select);
        const Item* sel = nullptr;
        for (const Item& item : Items())
            if (item.id() == staged->select_id) sel = &item;
        std::string select_name = sel ? sel->Qualified() : std::to_string(staged->select_id);
        if (select.value == CORE_SELECT_ALL)
            return std::string("committed: every staged slot ") +
                   (op & ITEM_OP_APPLY ? "programmed into the processor now" : "stored for the next start");
        return "staged for slot " + std::to_string(select.value) + " until " + select_name +
               " is 'all' and the item is written once more";
    }
    if (op == ITEM_OP_STORE) return "ok: taken to be stored in the firmware settings for the next start";
    if (op == ITEM_OP_APPLY) return "ok: taken to be programmed now";
    return "ok: taken to be stored for the next start and programmed now";
}

// Runs the writes in order; stops at the first that does not succeed.
// The slot a select item holds now.
int32_t SelectedSlot(uint32_t select_id) {
    // Asks the host anew on each call, since an earlier write of the same command may have moved
    // the select. The result is 0 when the host has no such item.
    int32_t i = RefHostFind(select_id);
    ITEM_STATUS select{};
    if (i >= 0) RefHostRead(uint32_t(i), &select);
    return select.value;
}
// Asks for apply alone, without store: RunWrites moves the select only for a moment, to read the
// slots back.
void Select(uint32_t select_id, int32_t slot) {
    int32_t i = RefHostFind(select_id);
    ITEM_STATUS select{};
    select.value = slot;
    select.operation = ITEM_OP_APPLY;
    if (i >= 0) RefHostWrite(uint32_t(i), &select);
}

// Takes writes that are already checked and carries each one through the same steps: probe the
// board, write, explain the answer, read back, report. The return value is 0 or kExitRefused and
// becomes the command's exit status.
int RunWrites(std::vector<Write>& writes, uint32_t op, bool json) {
    nlohmann::json results = nlohmann::json::array();
    // The slots this command staged, by ratio item: after the commit each is
    // read back through its select item (a read with every slot selected
    // says nothing), and the select is left as the command left it.
    std::vector<std::pair<uint32_t, int32_t>> staged_slots;
    int rc = 0;
    // Counts the writes attempted, the failing one included, so the difference from the total is
    // what was never tried.
    size_t done = 0;
    for (Write& w : writes) {
        ITEM_STATUS status{};
        status.value = w.value;
        status.operation = op;
        if (w.has_buffer) {
            // Points into the Write itself, which is why the loop goes by reference: the bytes
            // must stay put while the plug-in uses them.
            status.Buffer = w.buffer.bytes;
            status.BufferSize = w.buffer.size;
        }
        // The two probes stand directly around the write, so that a change in the board's record
        // belongs to this write and not to the reads that follow.
        BoardProbe before = ProbeBoard();
        RefHostWrite(w.item->index, &status);
        std::string trouble = BoardTrouble(before, ProbeBoard());
        std::string meaning = Meaning(w, op, status.Status);
        // The plug-in may answer OK although the board recorded a fault, so both must be good.
        bool ok = status.Status == ITEM_STATUS_OK && trouble.empty();
        ++done;
        // A fan's source list reads back for the fan the write named.
        int32_t read_value = 0;
        // The first word of the list is the fan: --buffer 1,SOURCE-ID reads back with value 1.
        // Reading with 0 would show the sources of fan 0 instead.
        if (w.item->buffer == ItemBuffer::SourceList && w.has_buffer) std::memcpy(&read_value, w.buffer.bytes, 4);
        ReadResult back;
        bool read_back = status.Status == ITEM_STATUS_OK;
        const ItemStagedBy* staged = StagedBy(w.item->id());
        std::vector<std::pair<int32_t, ReadResult>> slot_reads;
        // For example, a batch selects slot 0 and writes, selects slot 1 and writes, then selects
        // all and writes again. The first two writes are remembered as slots 0 and 1; the third
        // commits them, and each slot is then selected and read in turn.
        if (staged && read_back) {
            int32_t slot = SelectedSlot(staged->select_id);
            // With one slot selected the ordinary read below shows that slot, so here it is only
            // remembered for the commit.
            if (slot != CORE_SELECT_ALL) {
                staged_slots.push_back({w.item->id(), slot});
            } else {
                read_back = false;
                for (const auto& s : staged_slots) {
                    // The list is shared by all staged items of the command, so entries of the
                    // others are passed over.
                    if (s.first != w.item->id()) continue;
                    Select(staged->select_id, s.second);
                    slot_reads.push_back({s.second, ReadItem(*w.item, 0)});
                }
                // Puts the select back to what it held on entry to this branch. Later writes of
                // the batch would otherwise go to the last slot read.
                Select(staged->select_id, CORE_SELECT_ALL);
            }
        }
        if (read_back) back = ReadItem(*w.item, read_value);
        std::string differs;
        // Compared only where the value read should be the value written: not for items with a
        // buffer, readings or staged items. A difference is reported but changes neither ok nor
        // the exit status.
        if (read_back && item_model::StatusOk(back.status.Status) && w.item->buffer == ItemBuffer::None &&
            !w.item->IsReading() && back.status.value != w.value && !StagedBy(w.item->id()))
            differs = "the item reads back " + item_model::Meaning(*w.item, back.status.value) + " (" +
                      std::to_string(back.status.value) + "), not what was written";
        if (json) {
            nlohmann::json j = item_model::DescribeJson(*w.item);
            j["typed"] = w.typed;
            j["written"] = item_model::ValueJson(*w.item, w.value);
            j["operation"] = OperationName(op);
            j["status"] = item_model::StatusName(status.Status);
            j["meaning"] = meaning;
            j["ok"] = ok;
            if (!trouble.empty()) j["board_trouble"] = trouble;
            // Only the "read" part is taken, as the item's description is already in j.
            if (read_back) j["read_back"] = ReadJson(*w.item, back)["read"];
            for (const auto& sr : slot_reads)
                j["read_back_slots"].push_back({{"slot", sr.first}, {"read", ReadJson(*w.item, sr.second)["read"]}});
            if (!differs.empty()) j["read_back_differs"] = differs;
            results.push_back(j);
        } else {
            // The qualified name matters: item_model::Meaning puts a value into words, while the
            // Meaning in this file explains the plug-in's answer.
            std::string value = item_model::Meaning(*w.item, w.value);
            // A value without a wording is shown as its number. The index is added only for items
            // that have a counted range.
            value = value.empty() ? std::to_string(w.value)
                                  : value + (w.item->info.Count > 0 ? " (index " + std::to_string(w.value) + ")" : "");
            std::printf("%s%s  %s  %s  set %s, operation %s\n", w.where.c_str(), w.item->IdText().c_str(),
                        w.item->Qualified().c_str(), item_model::StatusName(status.Status).c_str(), value.c_str(),
                        OperationName(op).c_str());
            std::printf("  %s\n", meaning.c_str());
            if (!trouble.empty()) std::printf("  board: %s: the write did not reach the hardware\n", trouble.c_str());
            if (read_back) PrintRead(*w.item, back, "read back: ");
            for (const auto& sr : slot_reads)
                PrintRead(*w.item, sr.second, ("read back, slot " + std::to_string(sr.first) + ": ").c_str());
            if (!differs.empty()) std::printf("  %s\n", differs.c_str());
        }
        // Comes after the report, so the failing write is the last one shown.
        if (!ok) {
            rc = kExitRefused;
            break;
        }
    }
    // With five writes and the third refused, done is 3 and two are reported as not made.
    if (rc && done < writes.size()) {
        if (!json) std::printf("stopped: %zu of %zu writes not made\n", writes.size() - done, writes.size());
    }
    if (json) {
        nlohmann::json doc = {{"writes", results}, {"ok", rc == 0}, {"not_written", writes.size() - done}};
        PrintJson(doc);
    }
    return rc;
}

}  // namespace

void DeclareSet(CLI::App* sub, CommandArgs* a) {
    sub->add_option("WORDS", a->words,
                    "ITEM VALUE [store|apply|both], or ITEM=VALUE ... [store|apply|both]; VALUE an index, a value "
                    "in the item's unit (1.25V, 1250mV, 45x, 100MHz), an option's name, on/off")
        ->required();
    sub->add_option_function<std::string>(
           "--buffer",
           [a](const std::string& text) {
               // Records that the option was present, which the text alone could not show for an
               // empty list.
               a->buffer_given = true;
               a->buffer = text;
           },
           "for the items that take a buffer ('tunerctl info ITEM' says what): comma-separated values")
        ->type_name("LIST");
    sub->add_flag("--json", a->json, "print one JSON document");
}

void DeclareApply(CLI::App* sub, CommandArgs* a) {
    sub->add_option("WORDS", a->words, "PROFILE [store|apply|both]: a text file of 'item = value' lines ('#' comments)")
        ->required();
    sub->add_flag("--json", a->json, "print one JSON document");
}

// Tells its two forms apart by the first word: an '=' in it means a batch of ITEM=VALUE words,
// otherwise one ITEM VALUE pair. Either way the writes are first collected and nothing is written
// until all have passed.
int Set(const CommandArgs& a) {
    // A copy, because the operation word is taken off its end.
    std::vector<std::string> words = a.words;
    uint32_t op = ITEM_OP_STORE | ITEM_OP_APPLY;
    bool batch = words[0].find('=') != std::string::npos;
    // The last word is tried as an operation only when enough words remain without it. So "set
    // ITEM store" keeps "store" as the value, while "set ITEM 5 apply" gives it up as the
    // operation.
    if (words.size() > (batch ? 1u : 2u) && ParseOperation(words.back(), &op)) words.pop_back();
    std::vector<Write> writes;
    if (batch) {
        if (a.buffer_given) {
            std::fprintf(stderr, "tunerctl: --buffer goes with one write: set ITEM VALUE --buffer LIST\n");
            return tools::kExitUsage;
        }
        for (const std::string& word : words) {
            // Splits at the first '=', so any later one belongs to the value.
            size_t eq = word.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "tunerctl: '%s' is not ITEM=VALUE (the last word may be store, apply or both)\n",
                             word.c_str());
                return tools::kExitUsage;
            }
            Write w;
            // Leaving here drops the writes collected so far, so a bad word late in the batch
            // leaves the board unwritten.
            if (!Prepare(word.substr(0, eq), word.substr(eq + 1), "", &w)) return tools::kExitUsage;
            writes.push_back(w);
        }
    } else {
        if (words.size() != 2) {
            std::fprintf(stderr, "tunerctl: set wants ITEM VALUE [store|apply|both], got %zu words%s\n", words.size(),
                         words.size() == 3 ? " (the third is not store, apply or both)" : "");
            return tools::kExitUsage;
        }
        Write w;
        if (!Prepare(words[0], words[1], "", &w)) return tools::kExitUsage;
        if (a.buffer_given) {
            if (w.item->buffer == ItemBuffer::None) {
                std::fprintf(stderr,
                             "tunerctl: item %s takes no buffer; --buffer is for the items whose info shows one\n",
                             w.item->IdText().c_str());
                return tools::kExitUsage;
            }
            // An internal voltage's entries are checked against the table the
            // plug-in reports.
            ReadResult current;
            // The other buffer kinds are checked without the item's present state, so they need no
            // read.
            if (w.item->buffer == ItemBuffer::SubItemTable) current = ReadItem(*w.item, 0);
            std::string error;
            if (!FillBuffer(*w.item, a.buffer, w.item->buffer == ItemBuffer::SubItemTable ? &current.buffer : nullptr,
                            &w.buffer, &error)) {
                std::fprintf(stderr, "tunerctl: %s %s: %s\n", w.item->IdText().c_str(), w.item->Qualified().c_str(),
                             error.c_str());
                return tools::kExitUsage;
            }
            w.has_buffer = true;
        } else if (w.item->buffer != ItemBuffer::None) {
            // No list: the end word alone.
            std::string error;
            // Mode and PMIC items get no end word, so for them the buffer is handed over with size
            // 0.
            w.has_buffer = FillBuffer(*w.item, "", nullptr, &w.buffer, &error);
        }
        writes.push_back(w);
    }
    return RunWrites(writes, op, a.json);
}

// Turns each profile line into a Write through the same Prepare as Set, so names and values follow
// the same rules in both commands.
int Apply(const CommandArgs& a) {
    uint32_t op = ITEM_OP_STORE | ITEM_OP_APPLY;
    // The condition also sets op: with two words the second must be an operation, with one the
    // default of both stays.
    if (a.words.size() > 2 || (a.words.size() == 2 && !ParseOperation(a.words[1], &op))) {
        std::fprintf(stderr, "tunerctl: apply wants PROFILE [store|apply|both]\n");
        return tools::kExitUsage;
    }
    std::ifstream in(a.words[0]);
    if (!in) {
        std::fprintf(stderr, "tunerctl: cannot read the profile %s\n", a.words[0].c_str());
        return tools::kExitUsage;
    }
    std::vector<Write> writes;
    std::string line;
    // Counts every line, blank and comment lines included, so the number in a message is the one
    // an editor shows.
    for (unsigned number = 1; std::getline(in, line); ++number) {
        size_t hash = line.find('#');
        // Everything from the first '#' goes, also after a value, so neither an item nor a value
        // can contain that character.
        if (hash != std::string::npos) line.erase(hash);
        if (Trim(line).empty()) continue;
        std::string where = a.words[0] + ":" + std::to_string(number) + ": ";
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "tunerctl: %snot an 'item = value' line\n", where.c_str());
            return tools::kExitUsage;
        }
        Write w;
        if (!Prepare(line.substr(0, eq), line.substr(eq + 1), where, &w)) return tools::kExitUsage;
        // A profile line has no place for a list, so such items are turned away rather than
        // written without one.
        if (w.item->buffer != ItemBuffer::None) {
            std::fprintf(stderr, "tunerctl: %s%s takes a buffer: set it with 'tunerctl set ITEM VALUE --buffer LIST'\n",
                         where.c_str(), w.item->Qualified().c_str());
            return tools::kExitUsage;
        }
        writes.push_back(w);
    }
    // A profile with nothing to write is reported as an error; otherwise RunWrites would have
    // nothing to do and return success.
    if (writes.empty()) {
        std::fprintf(stderr, "tunerctl: the profile %s holds no 'item = value' line\n", a.words[0].c_str());
        return tools::kExitUsage;
    }
    // The first write happens only here, once the whole profile has been read and checked.
    return RunWrites(writes, op, a.json);
}
