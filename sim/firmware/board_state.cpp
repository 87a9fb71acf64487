// A whole simulated board in one file: profile, clock and every model's state.
#include "firmware/board_state.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "devices/climate.h"
#include "devices/pch_gpio.h"
#include "devices/pci_ecam.h"
#include "devices/processor.h"
#include "devices/sensor_window.h"
#include "devices/superio_chip.h"
#include "firmware/acpi.h"
#include "firmware/board_firmware.h"
#include "firmware/default_firmware.h"
#include "firmware/flash.h"
#include "firmware/image_builder.h"
#include "firmware/mailbox.h"
#include "firmware/model_registry.h"
#include "firmware/nvram.h"
#include "firmware/variable_store.h"
#include "sim/le_bytes.h"
#include "sim/state_io.h"

namespace sim {

namespace {

// The regulator's rail mode bits: set, the rail takes a VID; clear, an offset.
constexpr uint8_t kRegulatorRailMode[] = {0x1D, 0x39};
// Bit 6 of both rail mode registers. ApplyBoardProfile changes this bit alone and writes the
// others back as it read them: 0x45 becomes 0x05 for offset mode, and 0x05 becomes 0x45 for VID
// mode.
constexpr uint8_t kRegulatorVidMode = 0x40;

constexpr uint8_t kOnePmic = 0x01;
constexpr uint8_t kShippedPmics = 0x03;

// The profile as the board keeps it.
struct ProfileModel {
    // Wrapped in a type of its own because the board finds its models by type
    // (board.Find<ProfileModel>).
    BoardProfile profile;
};

// ---- the sections ----

// Each model's part of the file. save: false when the board lacks the model
// (no section). load: false when the section is malformed.
struct Section {
    // Four characters and the literal's terminator. Only the four go into the file and are
    // compared, so shorter names are padded with a space, as in "CPU ".
    char tag[5];
    bool firmware;  // kept when the hardware changes (StateScope::kFirmware)
    // A false return makes SaveBoardState throw the part away and leave it out of the section
    // count.
    bool (*save)(Board& board, StateWriter& out, uint64_t wall_ms);
    bool (*load)(Board& board, StateReader& in, uint64_t wall_ms);
};

// A model's own section, found on the board by its Find function.
template <class Model, Model* (*Find)(Board&)>
bool SaveModel(Board& board, StateWriter& out, uint64_t) {
    Model* model = Find(board);
    if (!model) return false;
    model->SaveState(out);
    return true;
}

template <class Model, Model* (*Find)(Board&)>
bool LoadModel(Board& board, StateReader& in, uint64_t) {
    Model* model = Find(board);
    // A section for a model this board lacks counts as loaded without being read. That is harmless
    // to the sections after it, since each one gets its own reader over its own bytes.
    return !model || model->LoadState(in);
}

// The fields carry no names or numbers in the file, so their order and widths here must match
// ReadProfile exactly.
void WriteProfile(const BoardProfile& p, StateWriter& out) {
    out.Text(p.processor);
    out.U8(p.pmic_mask);
    out.Bool(p.regulator_offset);
    out.U8(uint8_t(p.smbus_fault));
    out.Bool(p.mailbox_busy);
}

// Reads every field first and judges afterwards: Fail() marks the reader, and Done() at the end
// turns the mark into the result. *p is written even when the result is false, so a caller must
// not use it then.
bool ReadProfile(StateReader& in, BoardProfile* p) {
    p->processor = in.Text();
    p->pmic_mask = in.U8();
    p->regulator_offset = in.Bool();
    uint8_t fault = in.U8();
    p->mailbox_busy = in.Bool();
    // The byte comes from a file, so a value above the last fault kind is refused before a caller
    // can take the enum for a valid one.
    if (fault > uint8_t(SmbusFault::BusError)) in.Fail();
    p->smbus_fault = SmbusFault(fault);
    // Parsed only to test the names; the configuration is thrown away. ApplyBoardProfile parses
    // the same text again without looking at the result, so bad names have to be stopped here.
    ProcessorConfig unused;
    if (!ParseProcessorVariants(p->processor, &unused)) in.Fail();
    return in.Done();
}

// Writes a default profile for a board that carries none, because Parse refuses a file whose first
// section is not the profile.
bool SaveProfile(Board& board, StateWriter& out, uint64_t) {
    const BoardProfile* p = FindBoardProfile(board);
    WriteProfile(p ? *p : BoardProfile(), out);
    return true;
}

// The profile section is read first, on its own (LoadBoardState).
bool LoadProfile(Board&, StateReader&, uint64_t) { return true; }

// wall_ms is stored beside the virtual clock so that LoadClock can work out how long the board lay
// idle.
bool SaveClock(Board& board, StateWriter& out, uint64_t wall_ms) {
    out.U32(board.now_ms);
    out.U32(board.tick_per_read);
    out.U64(wall_ms);
    return true;
}

// Resumes the virtual clock and adds the idle time. Saved with now_ms 5000 at wall time 1000000
// and loaded at 1060000, the board wakes with idle 60000 and now_ms 65000.
bool LoadClock(Board& board, StateReader& in, uint64_t wall_ms) {
    uint32_t now = in.U32();
    uint32_t tick = in.U32();
    uint64_t saved_wall = in.U64();
    // Nothing on the board is touched until the whole section has been read.
    if (!in.Done()) return false;
    // A wall clock that was set back since the save gives no idle time; the plain unsigned
    // difference would wrap to a huge number.
    uint64_t idle = wall_ms > saved_wall ? wall_ms - saved_wall : 0;
    // The cap of 3600000 ms also keeps the narrowing to 32 bits below free of loss.
    if (idle > kLongestIdleMs) idle = kLongestIdleMs;
    board.now_ms = now + uint32_t(idle);
    board.tick_per_read = tick;
    return true;
}

// Writes the MSR count, then index and value pairs, then the CMOS bytes as one block without a
// length of its own; its size is fixed by the array in Board.
bool SaveCore(Board& board, StateWriter& out, uint64_t) {
    out.U32(uint32_t(board.msrs.size()));
    for (const auto& msr : board.msrs) {
        out.U32(msr.first);
        out.U64(msr.second);
    }
    out.Raw(board.cmos, sizeof board.cmos);
    return true;
}

bool LoadCore(Board& board, StateReader& in, uint64_t) {
    // Everything is collected in locals and moved to the board only after Done(), so a malformed
    // section leaves the MSRs and the CMOS as they were.
    std::map<uint32_t, uint64_t> msrs;
    uint32_t count = in.U32();
    // Bounds the loop against an absurd count. Fail() makes failed() true, so the loop below does
    // not start, and it also stops as soon as the data runs out.
    if (count > 0x10000) in.Fail();
    for (uint32_t i = 0; i < count && !in.failed(); ++i) {
        // The index is read in its own statement because the pair's order matters: inside one
        // assignment, the language before C++17 does not say which of the two reads comes first.
        uint32_t index = in.U32();
        msrs[index] = in.U64();
    }
    uint8_t cmos[sizeof board.cmos];
    in.Raw(cmos, sizeof cmos);
    if (!in.Done()) return false;
    // Replaces the whole map, so an MSR that the file does not list is gone after the load.
    board.msrs = std::move(msrs);
    std::memcpy(board.cmos, cmos, sizeof cmos);
    return true;
}

// The row order is the order in which SaveBoardState writes the sections. The profile has to stay
// in row 0, since Parse compares a file's first section with that row. The flag marks what a
// kFirmware load restores, and every tag must differ from the others within its four characters.
const Section kSections[] = {
    {"PROF", true, SaveProfile, LoadProfile},
    {"CLCK", true, SaveClock, LoadClock},
    {"FLSH", true, SaveModel<FlashModel, FindFlash>, LoadModel<FlashModel, FindFlash>},
    {"VARS", true, SaveModel<VariableStore, FindVariableStore>, LoadModel<VariableStore, FindVariableStore>},
    {"CORE", false, SaveCore, LoadCore},
    {"ACPI", false, SaveModel<AcpiModel, FindAcpi>, LoadModel<AcpiModel, FindAcpi>},
    {"CPU ", false, SaveModel<Processor, FindProcessor>, LoadModel<Processor, FindProcessor>},
    {"PCI ", false, SaveModel<PciEcam, FindPciEcam>, LoadModel<PciEcam, FindPciEcam>},
    {"SIO ", false, SaveModel<SuperIoChip, FindSuperIo>, LoadModel<SuperIoChip, FindSuperIo>},
    {"PADS", false, SaveModel<PchGpio, FindPchGpio>, LoadModel<PchGpio, FindPchGpio>},
    {"SMB ", false, SaveModel<SmbusHost, FindSmbus>, LoadModel<SmbusHost, FindSmbus>},
    {"SENS", false, SaveModel<SensorWindow, FindSensorWindow>, LoadModel<SensorWindow, FindSensorWindow>},
    {"CLIM", false, SaveModel<Climate, FindClimate>, LoadModel<Climate, FindClimate>},
};

// The tag in the file has no terminator, so exactly four bytes are compared, padding included.
// Null for an unknown tag.
const Section* FindSection(const uint8_t* tag) {
    for (const Section& s : kSections)
        if (std::memcmp(s.tag, tag, 4) == 0) return &s;
    return nullptr;
}

// Makes a tag fit for an error message, also when it comes from a damaged file: bytes outside
// printable ASCII turn into '?', and the padding is cut, so "CPU " reads as "CPU".
std::string TagText(const uint8_t* tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) text += tag[i] >= 0x20 && tag[i] < 0x7F ? char(tag[i]) : '?';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A section as it lies in the file.
struct SectionView {
    // The view owns nothing. data points into the buffer given to Parse, which must outlive the
    // view.
    const Section* section;
    const uint8_t* data;
    uint32_t size;
};

// Checks the header, the length, the checksum and the section framing.
bool Parse(const uint8_t* data, size_t size, std::vector<SectionView>* sections, std::string* error) {
    // Records the reason if the caller wants one and returns false, so that each check below is a
    // single return statement.
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Only as many magic bytes are compared as the file has. A three-byte file "SIM" therefore
    // passes this test and is reported as truncated further down, not as a foreign file.
    size_t magic = size < sizeof kBoardStateMagic ? size : sizeof kBoardStateMagic;
    // Has to come before the comparison, which would accept zero bytes as a match.
    if (size == 0) return fail("empty: not a board state file");
    if (std::memcmp(data, kBoardStateMagic, magic) != 0) return fail("not a board state file (no SIMBOARD header)");
    if (size < kBoardStateHeaderSize)
        return fail("truncated: " + std::to_string(size) + " bytes, less than the " +
                    std::to_string(kBoardStateHeaderSize) + "-byte header");
    // The version is tested before any other header field is used, because another version could
    // lay those fields out differently.
    uint32_t version = Get32(data + 8);
    if (version != kBoardStateVersion)
        return fail("format version " + std::to_string(version) + (version > kBoardStateVersion ? " (newer)" : "") +
                    "; this build reads version " + std::to_string(kBoardStateVersion));
    uint32_t count = Get32(data + 12);
    uint64_t payload = uint64_t(Get32(data + 16)) | uint64_t(Get32(data + 20)) << 32;
    // Cannot wrap: sizes below the 32-byte header have been turned away above.
    uint64_t have = size - kBoardStateHeaderSize;
    if (have < payload)
        return fail("truncated: " + std::to_string(size) + " of " + std::to_string(payload + kBoardStateHeaderSize) +
                    " bytes");
    if (have > payload)
        return fail("corrupt: " + std::to_string(have - payload) + " bytes after the end the header gives");
    const uint8_t* p = data + kBoardStateHeaderSize;
    // Covers only the bytes after the header. By now payload equals the bytes really there, so the
    // cast to size_t loses nothing.
    uint32_t crc = Crc32(p, size_t(payload));
    if (crc != Get32(data + 24)) return fail("corrupt: the checksum does not match the content");
    uint64_t pos = 0;
    for (uint32_t k = 0; k < count; ++k) {
        // pos never passes payload, so the remainder is tested by subtraction and no sum can
        // overflow. With payload 100 and pos 60, 40 bytes remain; the tag and length take 8, and a
        // length above 32 is refused.
        if (payload - pos < 8) return fail("corrupt: section " + std::to_string(k) + " is cut short");
        const uint8_t* tag = p + pos;
        uint32_t length = Get32(p + pos + 4);
        if (payload - pos - 8 < length) return fail("corrupt: section " + TagText(tag) + " is cut short");
        const Section* s = FindSection(tag);
        if (!s) return fail("corrupt: unknown section '" + TagText(tag) + "'");
        // Loading a section twice would let the second overwrite the first. The check also keeps
        // the list no longer than the section table.
        for (const SectionView& seen : *sections)
            if (seen.section == s) return fail("corrupt: section " + TagText(tag) + " twice");
        sections->push_back({s, p + pos + 8, length});
        pos += 8 + uint64_t(length);
    }
    // The checksum does not cover the header's section count, but the walk does test it: a count
    // too low leaves bytes over here, and one too high runs out of bytes in the loop.
    if (pos != payload) return fail("corrupt: bytes after the last section");
    // LoadBoardState and ReadBoardStateSummary take front() as the profile without asking again.
    if (sections->empty() || sections->front().section != &kSections[0])
        return fail("corrupt: the profile section is missing");
    return true;
}

struct VariantRow {
    const char* name;
    void (*apply)(BoardProfile*);
};
// Names that change something other than the processor. Two rows setting the same field do not
// conflict; the later name in the text wins, so "one-pmic,no-pmic" ends with mask 0.
const VariantRow kVariantRows[] = {
    {"one-pmic", [](BoardProfile* p) { p->pmic_mask = kOnePmic; }},
    {"no-pmic", [](BoardProfile* p) { p->pmic_mask = 0; }},
    {"regulator-offset", [](BoardProfile* p) { p->regulator_offset = true; }},
};

}  // namespace

// Shown in the error messages only; parsing does not consult it. A new row in kVariantRows has to
// be added to this text by hand.
const char kBoardVariantNames[] =
    "default, no-igd, no-ecores, turbo-off, limited-bins, unlimited-bins, no-ring-oc, fixed-turbo-limits, one-pmic, "
    "no-pmic, regulator-offset";
const char kBoardFaultNames[] = "smbus none|semaphore-held|no-completion|bus-error, mailbox none|busy, clear";

// Builds the result in a copy and stores it only when every name is known, so a failure leaves
// *profile alone. Processor, PMICs and regulator start from the shipped board, not from the old
// profile, while the faults are carried over. "no-igd,,one-pmic" gives processor "no-igd" and mask
// 0x01; the empty name is skipped.
bool ParseBoardVariants(const std::string& text, BoardProfile* profile, std::string* error) {
    BoardProfile out = *profile;
    out.processor.clear();
    out.pmic_mask = kShippedPmics;
    out.regulator_offset = false;
    std::stringstream in(text);
    std::string name;
    bool any = false;
    while (std::getline(in, name, ',')) {
        if (name.empty()) continue;
        any = true;
        // Counts as a name but changes nothing, since the copy already starts as the shipped
        // board. "default,one-pmic" therefore means the same as "one-pmic".
        if (name == "default") continue;
        const VariantRow* row = nullptr;
        for (const VariantRow& r : kVariantRows)
            if (name == r.name) row = &r;
        if (row) {
            row->apply(&out);
            continue;
        }
        // A name without a row is taken for a processor variant and tested by itself, which lets
        // the message point to the one word that is wrong.
        ProcessorConfig unused;
        if (!ParseProcessorVariants(name, &unused)) {
            if (error) *error = "no board variant '" + name + "'; the variants are " + kBoardVariantNames;
            return false;
        }
        if (out.processor.find(name) == std::string::npos) out.processor += (out.processor.empty() ? "" : ",") + name;
    }
    // Reached with an empty text or commas alone. Choosing the shipped board takes the word
    // "default".
    if (!any) {
        if (error) *error = "wants a variant: " + std::string(kBoardVariantNames);
        return false;
    }
    *profile = out;
    return true;
}

// Changes only the fault of the part named, so faults on the two parts can be set one after the
// other and both hold. Every failing path returns before the profile is written.
bool ParseBoardFault(const std::vector<std::string>& words, BoardProfile* profile, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why + "; the faults are " + kBoardFaultNames;
        return false;
    };
    if (words.size() == 1 && words[0] == "clear") {
        profile->smbus_fault = SmbusFault::None;
        profile->mailbox_busy = false;
        return true;
    }
    if (words.size() != 2) return fail("wants a part and a fault, as 'smbus bus-error', or 'clear'");
    if (words[0] == "smbus") {
        // Parsed into a local, so an unknown kind cannot disturb the fault already chosen.
        SmbusFault fault;
        std::string why;
        if (!ParseSmbusFaultName(words[1], &fault, &why)) return fail(why);
        profile->smbus_fault = fault;
        return true;
    }
    if (words[0] == "mailbox") {
        if (words[1] != "busy" && words[1] != "none") return fail("no mailbox fault '" + words[1] + "'");
        profile->mailbox_busy = words[1] == "busy";
        return true;
    }
    return fail("no part '" + words[0] + "' with faults");
}

// Names come out in a fixed order: processor, PMICs, regulator. "one-pmic,no-igd" is therefore
// shown as "no-igd,one-pmic".
std::string BoardVariantText(const BoardProfile& p) {
    std::string text = p.processor;
    auto add = [&text](const std::string& name) { text += (text.empty() ? "" : ",") + name; };
    if (p.pmic_mask == kOnePmic) {
        add("one-pmic");
    } else if (p.pmic_mask == 0) {
        add("no-pmic");
    } else if (p.pmic_mask != kShippedPmics) {
        // ReadProfile accepts any mask byte, so masks without a variant name can turn up. 0x02
        // prints as "pmics-0x02", ten characters and a terminator, well inside the 16 bytes.
        char mask[16];
        std::snprintf(mask, sizeof mask, "pmics-0x%02X", p.pmic_mask);
        add(mask);
    }
    if (p.regulator_offset) add("regulator-offset");
    return text.empty() ? "default" : text;
}

std::string BoardFaultText(const BoardProfile& p) {
    std::string text;
    if (p.smbus_fault != SmbusFault::None) text = std::string("smbus ") + SmbusFaultName(p.smbus_fault);
    if (p.mailbox_busy) text += (text.empty() ? "" : ", ") + std::string("mailbox busy");
    return text.empty() ? "none" : text;
}

const BoardProfile* FindBoardProfile(Board& board) {
    ProfileModel* m = board.Find<ProfileModel>();
    return m ? &m->profile : nullptr;
}

void ApplyBoardProfile(Board& board, const BoardProfile& profile) {
    // What changes the hardware is set up only when it changes, so that a
    // new fault leaves the processor's and regulator's registers as they are.
    const BoardProfile* current = FindBoardProfile(board);
    Processor* processor = FindProcessor(board);
    // The texts are compared as they stand, so the same variants in another order also install the
    // processor anew. A board without a profile gets it installed in any case, because nothing
    // tells which variants it was built with.
    if (!processor || !current || current->processor != profile.processor) {
        ProcessorConfig cpu;
        ParseProcessorVariants(profile.processor, &cpu);
        processor = InstallProcessor(board, cpu);
    }
    // Outside the condition above, so that a change of fault alone still reaches the processor
    // already there.
    processor->stuck_busy = profile.mailbox_busy;
    if (SmbusHost* smbus = FindSmbus(board)) {
        smbus->SetPmics(profile.pmic_mask);
        smbus->fault = profile.smbus_fault;
        // On a board without a profile the mode bit is written either way, since its present state
        // is not known from a profile.
        bool mode_changes = !current || current->regulator_offset != profile.regulator_offset;
        if (mode_changes && smbus->Device(kSmbusVrmAddress)) {
            for (uint8_t reg : kRegulatorRailMode) {
                uint8_t v = smbus->Reg(kSmbusVrmAddress, reg);
                smbus->SetReg(kSmbusVrmAddress, reg,
                              uint8_t(profile.regulator_offset ? v & ~kRegulatorVidMode : v | kRegulatorVidMode));
            }
        }
    }
    InstallClimate(board);
    VariableStore* store = FindVariableStore(board);
    FlashModel* flash = FindFlash(board);
    // Needs both models. On a board that lacks one of them the store is left as it is.
    if (store && flash) KeepStoreInNvram(*store, *flash);
    // Stored last on purpose: the comparisons above need the previous profile, which current
    // points to.
    ConfigureModel<ProfileModel>(
        board, [](ProfileModel*) {}, ProfileModel{profile});
}

void InstallToolBoard(Board& board, const BoardProfile& profile, bool factory_image) {
    // The order matters. ApplyBoardProfile looks up the SMBus, the variable store and the flash
    // and passes over those it does not find, so the firmware has to be installed before it.
    InstallDefaultFirmware(board);
    UpdateFirmwareOptions options;
    if (factory_image) options.image = image::BuildImage(image::ImageRecipe());
    InstallUpdateFirmware(board, options);
    ApplyBoardProfile(board, profile);
}

// Writes the header with zeros where the section count, payload size and checksum belong, appends
// the sections, and then fills those fields in, because they are known only at the end.
std::vector<uint8_t> SaveBoardState(Board& board, uint64_t wall_ms) {
    StateWriter out;
    out.Raw(reinterpret_cast<const uint8_t*>(kBoardStateMagic), sizeof kBoardStateMagic);
    out.U32(kBoardStateVersion);
    out.U32(0);  // sections, below
    out.U64(0);  // payload size
    out.U32(0);  // checksum
    // The unused last word, which brings the header to 8 + 4 + 4 + 8 + 4 + 4 = 32 bytes.
    out.U32(0);
    uint32_t count = 0;
    for (const Section& s : kSections) {
        // Each section is built in its own writer, so its length is known before its bytes go out
        // and a model that is missing leaves no trace in the file.
        StateWriter part;
        if (!s.save(board, part, wall_ms)) continue;
        out.Raw(reinterpret_cast<const uint8_t*>(s.tag), 4);
        out.Bytes(part.bytes());
        ++count;
    }
    // A reference to the writer's own buffer, so the fields are filled in place, at the offsets
    // where Parse reads them.
    std::vector<uint8_t>& bytes = out.bytes();
    uint64_t payload = bytes.size() - kBoardStateHeaderSize;
    Put32(bytes.data() + 12, count);
    Put32(bytes.data() + 16, uint32_t(payload));
    Put32(bytes.data() + 20, uint32_t(payload >> 32));
    Put32(bytes.data() + 24, Crc32(bytes.data() + kBoardStateHeaderSize, size_t(payload)));
    // bytes is a reference, and returning it plainly would copy the whole image, flash included.
    return std::move(bytes);
}

// Framing, checksum and profile are checked before the board changes. The model sections are
// applied one by one after that, so when one of them is refused, the profile and the sections
// before it are already in place.
bool LoadBoardState(Board& board, const uint8_t* data, size_t size, uint64_t wall_ms, std::string* error,
                    StateScope scope) {
    std::vector<SectionView> sections;
    if (!Parse(data, size, &sections, error)) return false;
    BoardProfile profile;
    StateReader prof(sections.front().data, sections.front().size);
    if (!ReadProfile(prof, &profile)) {
        if (error) *error = "corrupt: the profile section is malformed";
        return false;
    }
    // Comes before the sections because it may install the processor and rewrite regulator
    // registers; the saved state then goes on top. A kFirmware load leaves the board's own profile
    // alone.
    if (scope == StateScope::kWhole) ApplyBoardProfile(board, profile);
    for (const SectionView& v : sections) {
        if (scope == StateScope::kFirmware && !v.section->firmware) continue;
        StateReader in(v.data, v.size);
        if (!v.section->load(board, in, wall_ms)) {
            if (error)
                *error = "corrupt: section " + TagText(reinterpret_cast<const uint8_t*>(v.section->tag)) +
                         " does not fit this board";
            return false;
        }
    }
    return true;
}

bool ReadBoardStateSummary(const uint8_t* data, size_t size, BoardStateSummary* out, std::string* error) {
    std::vector<SectionView> sections;
    if (!Parse(data, size, &sections, error)) return false;
    *out = BoardStateSummary();
    out->sections = uint32_t(sections.size());
    StateReader prof(sections.front().data, sections.front().size);
    if (!ReadProfile(prof, &out->profile)) {
        if (error) *error = "corrupt: the profile section is malformed";
        return false;
    }
    // The clock section is optional to Parse. Without it the clock and the wall time stay 0, and
    // the summary still succeeds.
    for (const SectionView& v : sections) {
        if (std::memcmp(v.section->tag, "CLCK", 4) != 0) continue;
        StateReader in(v.data, v.size);
        out->clock_ms = in.U32();
        // Steps over tick_per_read, which SaveClock writes between the two values wanted here.
        in.U32();
        out->saved_wall_ms = in.U64();
    }
    return true;
}

// Clears the recorded lists and nothing else, so registers, memory and clock go on as before. Each
// model is looked up first, because a board need not have all of them.
void ForgetAccessRecords(Board& board) {
    board.log.clear();
    board.debug_lines.clear();
    board.smis.clear();
    board.post_codes.clear();
    board.port_e0.clear();
    board.callbacks.clear();
    if (SmbusHost* smbus = FindSmbus(board)) smbus->transactions.clear();
    if (Processor* processor = FindProcessor(board)) processor->requests.clear();
    if (SuperIoChip* superio = FindSuperIo(board)) {
        superio->config_writes.clear();
        superio->hwm_writes.clear();
    }
    if (AcpiModel* acpi = FindAcpi(board)) acpi->lock_seen.clear();
    if (MailboxFirmware* mailbox = FindMailbox(board)) mailbox->requests.clear();
}

}  // namespace sim
