// zuvoflash: the reference flash utility of this board. It loads the
// firmware-update module, shows its descriptor, runs the platform pre-checks,
// backs up the installed firmware and validates and installs a capsule, in
// the calling order the module relies on: caller identity, then the version
// and pre-checks, then the validation pass, then the update.
//
// The board is the simulated one; its flash lives in a file (--board) so
// that a backup, an update and a second backup tell one story across runs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flashmod/module_state.h"
#include "tools/capsule/tool_support.h"
#include "tools/zuvoflash/link.h"

#if defined(_WIN32)
#include <io.h>
// The Windows C runtime spells these two with a leading underscore; the aliases let the Progress
// constructor use the POSIX names on both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace zuvoflash {
namespace {

namespace fm = flashmod;

// 16 MiB, the size of a whole flash image. Factory demands exactly this size of an image file, and
// Backup writes exactly this much.
constexpr uint32_t kFlashSize = 0x1000000;
// 0x1000 bytes (4 KiB) more than the flash image. LoadCapsule only prints a note when a file has
// another size; it does not reject it.
constexpr uint32_t kCapsuleSize = 0x1001000;
// The module finds the image at the 16-bit offset stored in the capsule
// header and reads 16 MiB from there, so the buffer it gets holds that much
// whatever the file says.
constexpr uint32_t kCapsuleBuffer = 0x10000 + kFlashSize;

// kExitModule covers a non-zero status from the module and an interface version mismatch;
// kExitSetup covers files, binding the module and the simulated board. Scripts can tell the two
// apart, so keep the numbers stable.
enum Exit { kExitOk = 0, kExitModule = 1, kExitUsage = 2, kExitSetup = 3 };

// Prints to stderr and hands back kExitUsage, so that callers can write "return Usage()". A --help
// request ends here too and therefore also exits with 2.
int Usage() {
    std::fprintf(stderr,
                 "usage: zuvoflash [options] COMMAND [ARG]\n"
                 "commands:\n"
                 "  info             the module's descriptor\n"
                 "  precheck         platform pre-checks 1 to 3\n"
                 "  backup FILE      save the installed firmware (ME region not readable: 0xFF)\n"
                 "  check CAPSULE    validate a capsule against the board\n"
                 "  update CAPSULE   validate, then install a capsule\n"
                 "  factory [IMAGE]  put the factory image (or a 16 MiB image file) into the\n"
                 "                   board's flash, as a flash programmer would\n"
                 "options:\n"
                 "  --board FILE     the simulated board's flash (default: zuvoflash-board.bin\n"
                 "                   beside the program); created from the factory image\n"
                 "  --module DLL     the module to load (Windows build)\n"
                 "  --caller ID      identity written to ZUVO_caller_id (default 0x0100)\n"
                 "  --flags HEX      update flags word; or any of --partial --whole-fv-backup\n"
                 "                   --clear-nvram --replace-us-main --skip-board-check\n"
                 "                   --skip-fv-precheck --runtime-flash --set-ftm\n"
                 "  --no-precheck    update: skip the pre-checks before the validation pass\n"
                 "board variants and faults (simulated board):\n"
                 "  --no-asfh --no-anvm --no-capsule-service\n"
                 "  --fault erase-error:BLOCK | write-error:BLOCK | never-verify:BLOCK |\n"
                 "          power-cut:REQUESTS   (repeatable)\n");
    return kExitUsage;
}

// Looks the status up by linear search and appends the hex value in both cases, so a code that is
// not in the table still prints as "status 0x...". The hex text takes 10 characters and a
// terminator, which fits the 16-byte buffer.
std::string StatusName(uint32_t status) {
    struct Name {
        uint32_t code;
        const char* name;
    };
    static const Name names[] = {
        {fm::STATUS_OK, "success"},
        {fm::ERR_BOARD_CODE, "ERR_BOARD_CODE"},
        {fm::ERR_MODEL, "ERR_MODEL"},
        {fm::ERR_VENDOR, "ERR_VENDOR"},
        {fm::ERR_BOOTEFI_BYTE, "ERR_BOOTEFI_BYTE"},
        {fm::ERR_PARTIAL_PRECHECK, "ERR_PARTIAL_PRECHECK"},
        {fm::ERR_NO_IDENTITY, "ERR_NO_IDENTITY"},
        {fm::ERR_DRIVER, "ERR_DRIVER"},
        {fm::ERR_BUFFER_SIZE, "ERR_BUFFER_SIZE"},
        {fm::ERR_CALLER, "ERR_CALLER"},
        {fm::ERR_CAPSULE_FORMAT, "ERR_CAPSULE_FORMAT"},
        {fm::ERR_SECURE_LOAD, "ERR_SECURE_LOAD"},
        {fm::ERR_SECURITY, "ERR_SECURITY"},
        {fm::ERR_FLASH_FAILED, "ERR_FLASH_FAILED"},
        {fm::ERR_PRECHECK_KIND, "unknown pre-check kind"},
    };
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", status);
    for (const Name& n : names)
        if (n.code == status) return std::string(n.name) + " (" + hex + ")";
    return std::string("status ") + hex;
}

// A fixed-width text export, never read past its width.
std::string Text(const char* field, size_t width) {
    // Stops at the first NUL or at the width, whichever comes first. A 4-byte field filled with
    // "1.05" has no terminator and still gives all four characters.
    size_t n = 0;
    while (n < width && field[n]) ++n;
    return std::string(field, n);
}

// Filled by ParseArgs and only read afterwards. Utility keeps a reference to it, so it has to
// outlive the Utility object.
struct Options {
    std::string board_file;
    std::string module_path;
    uint32_t caller = 0x0100;
    uint32_t flags = 0;
    bool precheck = true;
    uint32_t firmware_flags = 0;
    std::vector<std::pair<uint32_t, uint32_t>> faults;
    std::string command;
    std::vector<std::string> args;
};

// One row ties a long option to its bit of the update flags word. ParseArgs walks the table, so a
// new flag needs a row here and a line in Usage, but no new parsing code.
struct FlagOption {
    const char* option;
    uint32_t bit;
};
const FlagOption kFlagOptions[] = {
    {"--partial", fm::UPD_PARTIAL},
    {"--whole-fv-backup", fm::UPD_WHOLE_FV_BACKUP},
    {"--clear-nvram", fm::UPD_CLEAR_NVRAM},
    {"--replace-us-main", fm::UPD_REPLACE_US_MAIN},
    {"--skip-board-check", fm::UPD_SKIP_BOARD_CHECK},
    {"--skip-fv-precheck", fm::UPD_SKIP_FV_PRECHECK},
    {"--runtime-flash", fm::UPD_RUNTIME_FLASH},
    {"--set-ftm", fm::UPD_SET_FTM_FLAG},
};

// Splits KIND:NUMBER at the first colon and appends the pair to o->faults. The faults are only
// collected here; Utility::Open passes them to the simulator. On failure *error is set and o stays
// unchanged.
bool ParseFault(const std::string& text, Options* o, std::string* error) {
    struct Kind {
        const char* name;
        uint32_t kind;
    };
    static const Kind kinds[] = {{"erase-error", SIM_FAULT_ERASE_ERROR},
                                 {"write-error", SIM_FAULT_WRITE_ERROR},
                                 {"never-verify", SIM_FAULT_NEVER_VERIFY},
                                 {"power-cut", SIM_FAULT_POWER_CUT}};
    size_t colon = text.find(':');
    uint32_t value = 0;
    // The npos test has to come first: npos + 1 wraps to 0, so without it a text with no colon,
    // such as "5", would be parsed whole as the number.
    if (colon != std::string::npos && tools::ParseNumber(text.substr(colon + 1), &value)) {
        for (const Kind& k : kinds) {
            // Compares the part before the colon with the complete name, so an abbreviation such
            // as "write:3" does not match "write-error".
            if (text.compare(0, colon, k.name) == 0) {
                o->faults.push_back({k.kind, value});
                return true;
            }
        }
    }
    *error = "--fault wants erase-error:BLOCK, write-error:BLOCK, never-verify:BLOCK or power-cut:N, got " + text;
    return false;
}

// Returns false with *error set for a bad command line, and false with *error left empty for
// --help; main relies on that difference to decide whether to print a message before the usage
// text.
bool ParseArgs(int argc, char** argv, Options* o, std::string* error) {
    // The defaults go in before the loop, so that --board and --module simply overwrite them.
    o->board_file = DefaultBoardPath(argv[0]);
    o->module_path = DefaultModulePath();
    tools::ArgWalker args(argc, argv, 1);
    auto value = [&](std::string* v) { return args.Value(v, error); };
    while (args.Next()) {
        std::string a = args.Current();
        std::string v;
        bool matched = false;
        for (const FlagOption& f : kFlagOptions) {
            if (a == f.option) {
                o->flags |= f.bit;
                matched = true;
            }
        }
        if (matched) continue;
        if (a == "--board") {
            if (!value(&o->board_file)) return false;
        } else if (a == "--module") {
            if (!value(&o->module_path)) return false;
        } else if (a == "--caller" || a == "--flags") {
            // --caller replaces the identity, while --flags is ORed into the word. Named flag
            // options and --flags therefore add up in any order, and --flags cannot clear a bit
            // that another option has set.
            uint32_t n;
            if (!args.Number(&n, error)) return false;
            if (a == "--caller") o->caller = n;
            else o->flags |= n;
        } else if (a == "--no-precheck") {
            o->precheck = false;
        } else if (a == "--no-asfh") {
            o->firmware_flags |= SIM_FW_NO_ASFH;
        } else if (a == "--no-anvm") {
            o->firmware_flags |= SIM_FW_NO_ANVM;
        } else if (a == "--no-capsule-service") {
            o->firmware_flags |= SIM_FW_NO_CAPSULE_SERVICE;
        } else if (a == "--fault") {
            if (!value(&v) || !ParseFault(v, o, error)) return false;
        } else if (a == "-h" || a == "--help") {
            return false;
        } else if (a.size() > 1 && a[0] == '-') {
            *error = "unknown option " + a;
            return false;
        } else if (o->command.empty()) {
            // The first word that is not an option is the command and later ones are its
            // arguments. Options may stand before, between or after them, as in "update FILE
            // --partial". A lone "-" counts as a word, because the option test above wants more
            // than one character.
            o->command = a;
        } else {
            o->args.push_back(a);
        }
    }
    // Tested after the loop because the bit can arrive through --flags at any position. The same
    // flags word goes to both the validation and the update call, so a validate-only bit must not
    // get in from outside.
    if (o->flags & fm::UPD_VALIDATE_ONLY) {
        *error = "the flags word must not hold 0x80000000: use the check command for a validation pass";
        return false;
    }
    return true;
}

// ---- progress ----

class Progress {
public:
    // Keeps a reference to the ModuleApi, not a copy. Utility constructs this object before
    // BindModule fills the structure in, and Show must see the pointers that are bound later.
    explicit Progress(const ModuleApi& api) : api_(api), tty_(isatty(fileno(stderr)) != 0) {}
    // Resetting shown_ to -1 makes the first Show print the 0% line, since no real step is
    // negative. The record count restarts as well, so records from before the update are not
    // counted. With a total of 0 nothing is drawn, but records still count.
    void Start(uint32_t total) {
        total_ = total;
        shown_ = -1;
        records_ = 0;
        Show(nullptr);
    }
    void Record(const FLASH_PROGRESS& r) {
        ++records_;
        Show(&r);
    }
    // The terminal line is redrawn with a carriage return and never ended, so a newline is needed
    // before other output. Clearing total_ turns later Show calls into no-ops; the record count
    // stays readable for Update's summary.
    void Finish() {
        if (total_ && tty_) std::fputc('\n', stderr);
        total_ = 0;
    }
    uint64_t records() const { return records_; }

private:
    void Show(const FLASH_PROGRESS* r) {
        if (!total_) return;
        // block_count is read as the number of blocks still to do. Should it exceed the total,
        // done is held at 0, because the unsigned subtraction would wrap to a huge number.
        uint32_t left = *api_.block_count;
        uint32_t done = left > total_ ? 0 : total_ - left;
        // Widened to 64 bits so that done * 100 cannot overflow. With 4096 blocks in total and
        // 2560 left, done is 1536 and percent is 37, which fills 37 * 40 / 100 = 14 of the 40 bar
        // places.
        int percent = int(uint64_t(done) * 100 / total_);
        // On a terminal the bar follows every percent; in a log every tenth.
        int step = tty_ ? percent : percent / 10 * 10;
        if (step == shown_) return;
        shown_ = step;
        const int width = 40;
        int filled = percent * width / 100;
        std::string bar(size_t(filled), '#');
        bar.append(size_t(width - filled), '.');
        const char* what = "";
        // The call from Start has no record, so its line shows an empty command name and offset 0.
        // A command code outside the list also leaves the name empty.
        if (r) {
            switch (r->command) {
            case 0x20: what = "enable"; break;
            case 0x21: what = "read"; break;
            case 0x22: what = "erase"; break;
            case 0x23: what = "write"; break;
            case 0x24: what = "disable"; break;
            }
        }
        char line[160];
        std::snprintf(line, sizeof line, "[%s] %3d%%  %u/%u blocks  %-7s 0x%06X", bar.c_str(), percent, done,
                      total_, what, r ? r->offset : 0u);
        std::fprintf(stderr, tty_ ? "\r%s" : "%s\n", line);
        std::fflush(stderr);
    }

    const ModuleApi& api_;
    bool tty_;
    uint32_t total_ = 0;
    int shown_ = -1;
    uint64_t records_ = 0;
};

// The context is the Progress object that Open registered with sim_.on_progress; the cast is only
// valid as long as that registration passes a Progress pointer.
void SIM_CDECL ProgressHook(uint64_t, const FLASH_PROGRESS* record, void* context) {
    static_cast<Progress*>(context)->Record(*record);
}

// The callback value handed to the module: what a utility on real hardware
// gives, the address of its progress routine.
uintptr_t CallbackValue() { return reinterpret_cast<uintptr_t>(&ProgressHook); }

// ---- the commands ----

class Utility {
public:
    Utility(const Options& o) : o_(o), progress_(module_) {}

    int Open() {
        std::string error;
        if (!BindModule(o_.module_path, &module_, &error) || !BindSimulator(&sim_, &error)) {
            std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
            return kExitSetup;
        }
        // The simulator is put in its initial state before the firmware is installed and the flash
        // loaded. table_service may be absent from the binding, hence the null test before its
        // call.
        sim_.reset();
        if (!sim_.install(o_.firmware_flags) || (sim_.table_service && !sim_.table_service(1))) {
            std::fprintf(stderr, "zuvoflash: the simulated board refused the firmware set-up\n");
            return kExitSetup;
        }
        std::FILE* f = std::fopen(o_.board_file.c_str(), "rb");
        if (f) std::fclose(f);
        // The factory command skips the existing file, because it replaces the contents anyway.
        // This also lets it repair a board file of the wrong size, which would make the other
        // commands stop here.
        if (f && o_.command != "factory") {
            if (!sim_.flash_load_file(o_.board_file.c_str())) {
                std::fprintf(stderr, "zuvoflash: %s is not a 16 MiB flash image; remove it or run 'factory'\n",
                             o_.board_file.c_str());
                return kExitSetup;
            }
            // The firmware variables of the board, when an earlier run kept them.
            std::string vars = VariablesFile();
            if (std::FILE* v = std::fopen(vars.c_str(), "rb")) {
                std::fclose(v);
                if (!sim_.variables_load_file(vars.c_str())) {
                    std::fprintf(stderr, "zuvoflash: %s is not a variable store; remove it\n", vars.c_str());
                    return kExitSetup;
                }
            }
        } else {
            // This fills the simulated flash only in memory. The board file is written by Save,
            // which the factory and update commands call; info, precheck, backup and check leave
            // no new file behind.
            if (int rc = Factory()) return rc;
        }
        for (const auto& fault : o_.faults) sim_.fault(fault.first, fault.second);
        // From here on the simulator holds the address of progress_, so this Utility must stay
        // where it is, neither copied nor moved, while the module runs.
        sim_.on_progress(ProgressHook, &progress_);
        // Step 1 of the calling order: who is calling.
        *module_.caller_id = o_.caller;
        return kExitOk;
    }

    int Run() {
        const std::string& c = o_.command;
        // Three commands take exactly one argument and the others none, except that factory
        // accepts zero or one. A wrong count or an unknown command is noticed here, after Open has
        // already set up the board.
        size_t want = (c == "backup" || c == "check" || c == "update") ? 1 : 0;
        if (o_.args.size() != want && !(c == "factory" && o_.args.size() == 1)) return Usage();
        if (c == "info") return Info();
        if (c == "precheck") return Precheck(true);
        if (c == "backup") return Backup(o_.args[0]);
        if (c == "check") return Check(o_.args[0], nullptr);
        if (c == "update") return Update(o_.args[0]);
        // Open has already put the requested image on the flash through Factory, so all that is
        // left is to write it out.
        if (c == "factory") return Save();
        return Usage();
    }

private:
    int Factory() {
        // Allocated at full size because image_build writes into it. ReadWholeFile may leave it
        // with another size, so the file branch checks the size before flash_load is told to take
        // kFlashSize bytes.
        std::vector<uint8_t> image(kFlashSize);
        std::string source = "the factory image";
        if (o_.command == "factory" && !o_.args.empty()) {
            std::string error;
            source = o_.args[0];
            if (!tools::ReadWholeFile(source, &image, &error)) {
                std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
                return kExitSetup;
            }
            if (image.size() != kFlashSize) {
                std::fprintf(stderr, "zuvoflash: %s is not a 16 MiB flash image\n", source.c_str());
                return kExitSetup;
            }
        } else if (!sim_.image_build(image.data(), kFlashSize, 1, 1)) {
            std::fprintf(stderr, "zuvoflash: could not build the factory image\n");
            return kExitSetup;
        }
        if (!sim_.flash_load(image.data(), kFlashSize)) {
            std::fprintf(stderr, "zuvoflash: the simulated flash refused the image\n");
            return kExitSetup;
        }
        std::printf("board: %s holds %s\n", o_.board_file.c_str(), source.c_str());
        return kExitOk;
    }

    // Derived from the board file's name, as in "my.bin" and "my.bin.vars", so each --board file
    // has its own variables and the two must be moved or copied together.
    std::string VariablesFile() const { return o_.board_file + ".vars"; }

    // Writes flash and variables as a pair; Open loads them the same way. The variables are not
    // attempted when the flash could not be written.
    int Save() {
        if (!sim_.flash_save_file(o_.board_file.c_str()) || !sim_.variables_save_file(VariablesFile().c_str())) {
            std::fprintf(stderr, "zuvoflash: cannot write the board file %s\n", o_.board_file.c_str());
            return kExitSetup;
        }
        return kExitOk;
    }

    // The firmware variable that an update with --set-ftm sets.
    std::string FtmFlag() {
        static const uint8_t guid[16] = {0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C,
                                         0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2};
        uint8_t value = 0;
        // A returned size of 0 is taken as "not set", which keeps a missing variable apart from
        // one that holds the value 0.
        uint32_t size = sim_.variable_get(u"FTMActiveFlag", guid, &value, 1, nullptr);
        return size ? std::to_string(value) : std::string("not set");
    }

    std::string Message() const { return Text(module_.message, 128); }

    // Prints the status together with the module's message, so call it right after the module call
    // it describes, before another call can replace the message. Any non-zero status becomes
    // kExitModule.
    int Report(const char* what, uint32_t status) {
        std::printf("%s: %s\n", what, StatusName(status).c_str());
        std::printf("module says: \"%s\"\n", Message().c_str());
        return status == 0 ? kExitOk : kExitModule;
    }

    // Guards the calls whose arguments depend on the interface version. Info does not use it and
    // prints the version instead, so a mismatched module can still be looked at.
    bool VersionOk() {
        uint32_t v = module_.check_bios_sw_version();
        if (v != fm::kInterfaceVersion) {
            std::fprintf(stderr, "zuvoflash: the module speaks interface version %u, this utility %u\n", v,
                         fm::kInterfaceVersion);
            return false;
        }
        return true;
    }

    int Info() {
        const ModuleApi& m = module_;
        std::printf("module:            %s\n", ModuleDescription(o_.module_path).c_str());
        std::printf("interface version: %u\n", m.check_bios_sw_version());
        std::printf("board model:       %s (%s)\n", Text(m.mb, 32).c_str(), Text(m.model_string, 32).c_str());
        std::printf("vendor:            %s\n", Text(m.customer, 8).c_str());
        std::printf("firmware version:  %s.%s of %s\n", Text(m.major_version, 4).c_str(),
                    Text(m.minor_version, 4).c_str(), Text(m.date, 12).c_str());
        std::printf("flash size:        0x%08X bytes\n", *m.flash_size);
        std::printf("hardware compat.:  %u\n", *m.hardware_compatible_version);
        std::printf("system flags:      0x%X   PM base: 0x%X   S5 package: %u\n", *m.systemflag, *m.pmbase,
                    *m.a_s5_pkg);
        std::printf("logo: %u   product: %u   boot-block version: %u\n", *m.logo, unsigned(*m.product),
                    *m.boot_block_version);
        std::printf("caller id:         0x%04X   block count: %u\n", *m.caller_id, *m.block_count);
        std::printf("board:             FTMActiveFlag %s\n", FtmFlag().c_str());
        return kExitOk;
    }

    // Pre-checks 1 to 3. Kind 1 failing stops an update only when asked for
    // directly; its BitLocker notice is shown either way.
    int Precheck(bool standalone) {
        int32_t result = 0;
        uint32_t s = module_.pre_check(1, &result);
        if (s == 0) {
            std::printf("pre-check 1 (ME version): %s\n", result ? "BitLocker notice applies" : "no notice");
            // The message is printed before kinds 2 and 3 run, since a later module call may store
            // another one.
            if (result) std::printf("  %s\n", Message().c_str());
        } else {
            std::printf("pre-check 1 (ME version): %s, \"%s\"\n", StatusName(s).c_str(), Message().c_str());
        }
        int32_t r2 = 0, r3 = 0;
        uint32_t s2 = module_.pre_check(2, &r2);
        uint32_t s3 = module_.pre_check(3, &r3);
        std::printf("pre-check 2 (platform): %d (%s)\n", r2, StatusName(s2).c_str());
        std::printf("pre-check 3 (wrapper setup byte): %d (%s)\n", r3, StatusName(s3).c_str());
        // Only the three statuses count; the values in r2 and r3 are printed but do not affect the
        // exit. When not standalone the result is kExitOk whatever the checks said, and Update
        // goes on to the validation pass.
        if (standalone) return (s | s2 | s3) == 0 ? kExitOk : kExitModule;
        return kExitOk;
    }

    int Backup(const std::string& path) {
        // The module leaves the buffer's first 5 MiB (the ME region) as given.
        std::vector<uint8_t> image(kFlashSize, 0xFF);
        // Passed by address: it gives the buffer's capacity and is what the closing line reports.
        // The file itself is the whole 16 MiB vector, and it is written only after the module
        // reported success.
        uint32_t size = kFlashSize;
        uint32_t s = module_.get_bios_image(image.data(), &size);
        int rc = Report("backup", s);
        if (rc) return rc;
        std::string error;
        if (!tools::WriteWholeFile(path, image, &error)) {
            std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
            return kExitSetup;
        }
        std::printf("%s: %u bytes (flash from 0x500000; the ME region reads as 0xFF)\n", path.c_str(), size);
        return kExitOk;
    }

    bool LoadCapsule(const std::string& path) {
        std::string error;
        std::vector<uint8_t> file;
        if (!tools::ReadWholeFile(path, &file, &error)) {
            std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
            return false;
        }
        if (file.size() != kCapsuleSize)
            std::printf("note: %s holds %zu bytes; a capsule of this board has %u\n", path.c_str(), file.size(),
                        kCapsuleSize);
        // The buffer is zeroed and at least kCapsuleBuffer long, so a short file is followed by
        // zeros. A regular 0x1001000-byte capsule sits in 0x1010000 bytes with 0xF000 zero bytes
        // behind it; a longer file gets a buffer of its own size.
        capsule_.assign(file.size() > kCapsuleBuffer ? file.size() : kCapsuleBuffer, 0);
        std::memcpy(capsule_.data(), file.data(), file.size());
        return true;
    }

    // The validation pass; *total receives the block count.
    int Check(const std::string& path, uint32_t* total) {
        if (!LoadCapsule(path)) return kExitSetup;
        if (!VersionOk()) return kExitModule;
        std::printf("validating %s (caller 0x%04X, flags 0x%08X)\n", path.c_str(), o_.caller, o_.flags);
        uint32_t s = module_.check_bios_image(capsule_.data(), CallbackValue(), o_.flags);
        int rc = Report("validation", s);
        if (rc == 0) std::printf("blocks to process: %u\n", *module_.block_count);
        if (total) *total = *module_.block_count;
        return rc;
    }

    int Update(const std::string& path) {
        // Check tests the version again, but the pre-checks come before it and are module calls
        // too, so the test is needed here as well.
        if (!VersionOk()) return kExitModule;
        if (o_.precheck) Precheck(false);
        uint32_t total = 0;
        // The total has to be taken now: during the update the module's block_count serves as the
        // number of blocks left. A failed validation returns here, before update_bios_firmware is
        // called and before anything is saved.
        if (int rc = Check(path, &total)) return rc;
        // Taken after the validation pass, so that the differences printed below cover the update
        // call alone. In by_command, index 2 counts erase requests and index 3 write requests.
        SimFlashCounters before = Counters();
        std::printf("updating the firmware\n");
        progress_.Start(total);
        uint32_t s = module_.update_bios_firmware(capsule_.data(), CallbackValue(), o_.flags);
        progress_.Finish();
        SimFlashCounters after = Counters();
        std::printf("flash requests: %u erase, %u write; %llu progress records\n",
                    after.by_command[2] - before.by_command[2], after.by_command[3] - before.by_command[3],
                    static_cast<unsigned long long>(progress_.records()));
        int rc = Report("update", s);
        if (o_.flags & fm::UPD_SET_FTM_FLAG) std::printf("FTMActiveFlag: %s\n", FtmFlag().c_str());
        if (after.by_command[3] == before.by_command[3] && s == 0)
            std::printf("note: the module wrote nothing itself; for this caller the firmware applies the "
                        "verified capsule at the next start\n");
        // Saves after a failed update too, so that a partly written flash is what the next run
        // finds. A failure to save takes precedence over the update's own exit status.
        if (int saved = Save()) return saved;
        return rc;
    }

    SimFlashCounters Counters() {
        SimFlashCounters c = {};
        // Everything else starts at zero and the structure's size is filled in before the call, so
        // the simulator is handed an initialised structure.
        c.size = sizeof c;
        sim_.counters(&c);
        return c;
    }

    const Options& o_;
    ModuleApi module_ = {};
    SimApi sim_ = {};
    Progress progress_;
    std::vector<uint8_t> capsule_;
};

}  // namespace
}  // namespace zuvoflash

int main(int argc, char** argv) {
    // Progress goes to stderr; keep the two streams in order in a log.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    zuvoflash::Options o;
    std::string error;
    // Parsing fails without a message for --help, and a missing command has none either; both then
    // show just the usage text.
    if (!zuvoflash::ParseArgs(argc, argv, &o, &error) || o.command.empty()) {
        if (!error.empty()) std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
        return zuvoflash::Usage();
    }
    // Keeps a reference to o, which is declared first and so is destroyed after it.
    zuvoflash::Utility u(o);
    if (int rc = u.Open()) return rc;
    return u.Run();
}
