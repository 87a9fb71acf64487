// What the commands share: the board files and their lock, the module and
// the simulated board, messages, the capsule buffer.
#include <cstdio>
#include <cstring>

#include "flashmod/module_state.h"
#include "tools/common/board_layout.h"
#include "tools/zuvoflash/interrupt.h"
#include "tools/zuvoflash/zuvoflash.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zuvoflash {

namespace fm = flashmod;

namespace {

// The module finds the image at the 16-bit offset stored in the capsule
// header and reads 16 MiB from there, so the buffer it gets holds that much
// whatever the file says.
constexpr uint32_t kCapsuleBuffer = 0x10000 + tools::kFlashSize;

void SIM_CDECL ProgressHook(uint64_t, const FLASH_PROGRESS* record, void* context) {
    static_cast<Progress*>(context)->Record(*record);
}

}  // namespace

const char kExitHelp[] =
    "exit status: 0 success, 1 the module refused or failed, 2 usage, 3 set-up (files, module, board),\n"
    "  4 nothing to do (the board holds this image already), 5 the capsule is for another board,\n"
    "  6 interrupted, the update ran to its end, 7 stopped by an interrupt, 8 the board is in use by\n"
    "  another command, 9 not confirmed, 10 the capsule holds older firmware than the board\n"
    "  (--allow-older installs it)";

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

nlohmann::json StatusJson(uint32_t status) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", status);
    std::string name = StatusName(status);
    size_t paren = name.find(" (");
    return {{"code", hex}, {"name", paren == std::string::npos ? name : name.substr(0, paren)}};
}

nlohmann::json IdentityJson(const tools::Identity& id) {
    if (!id.found) return nullptr;
    return {{"model", id.model},     {"vendor", id.vendor}, {"board_code", id.board_code},
            {"version", id.version}, {"date", id.date},     {"this_board", tools::IdentityDifferences(id).empty()}};
}

int VersionNumber(const std::string& version) {
    unsigned major = 0, minor = 0;
    char extra;
    if (std::sscanf(version.c_str(), "%u.%u%c", &major, &minor, &extra) != 2 || minor > 99) return -1;
    return int(major * 100 + minor);
}

std::string Text(const char* field, size_t width) {
    size_t n = 0;
    while (n < width && field[n]) ++n;
    return std::string(field, n);
}

Session::Session(const Options& o) : o_(o) {}

int Session::Open(bool writes_board, bool own_image, const std::vector<std::string>& outputs) {
    std::string error;
    // A link to the board stands for the file it names.
    std::string board_target = tools::ResolvePath(o_.board_file);
    bool board_exists = tools::FileExists(board_target);
    // Every output can be written, before anything is read or flashed.
    std::vector<std::string> check = outputs;
    if (writes_board || !board_exists) check.push_back(board_target);
    for (const std::string& path : check) {
        if (!tools::CheckCanWrite(path, &error)) {
            std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
            return kExitSetup;
        }
    }
    // The lock is on the file the path resolves to; a command that only
    // reads an existing board shares it with other readers.
    bool reads = !writes_board && board_exists;
    switch (board_.Open(o_.board_file, reads ? tools::BoardFile::kRead : tools::BoardFile::kWrite,
                        unsigned(o_.lock_wait * 1000), &error)) {
    case tools::BoardFile::kOk: break;
    case tools::BoardFile::kBusy: std::fprintf(stderr, "zuvoflash: %s\n", error.c_str()); return kExitBusy;
    case tools::BoardFile::kError: std::fprintf(stderr, "zuvoflash: %s\n", error.c_str()); return kExitSetup;
    }
    if (!BindModule(o_.module_path, &module_, &error) || !BindSimulator(&sim_, &error)) {
        std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
        return kExitSetup;
    }
    sim_.reset();
    if (!sim_.install(o_.firmware_flags) || (sim_.table_service && !sim_.table_service(1))) {
        std::fprintf(stderr, "zuvoflash: the simulated board refused the firmware set-up\n");
        return kExitSetup;
    }
    if (int rc = LoadBoard(own_image)) return rc;
    for (const auto& fault : o_.faults) sim_.fault(fault.first, fault.second);
    progress_.Bind(module_.block_count, &sim_);
    sim_.on_progress(ProgressHook, &progress_);
    // Step 1 of the calling order: who is calling.
    *module_.caller_id = o_.caller;
    return kExitOk;
}

std::vector<std::string> Session::StateFiles() const {
    std::string board = tools::ResolvePath(o_.board_file);
    return {board, board + ".lock", JournalFile(o_.board_file), BackupsFolder(o_.board_file) + "/manifest.json"};
}

int Session::LoadBoard(bool own_image) {
    std::string error;
    // Checked again under the lock: another command may have created it.
    if (board_.Exists()) {
        if (!board_.Load(Backend(), &error)) {
            std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
            return kExitSetup;
        }
    } else if (!own_image) {
        // A new board: the factory image, kept from now on.
        if (int rc = LoadFactory(nullptr)) return rc;
        if (int rc = SaveBoard()) return rc;
        std::printf("board: %s holds the factory image (new board)\n", o_.board_file.c_str());
    }
    return kExitOk;
}

bool Session::ReadFlash(std::vector<uint8_t>* flash) {
    flash->assign(tools::kFlashSize, 0xFF);
    return sim_.flash_read(0, flash->data(), tools::kFlashSize) != 0;
}

int Session::LoadFactory(const std::vector<uint8_t>* image) {
    std::vector<uint8_t> built;
    if (!image) {
        built.resize(tools::kFlashSize);
        if (!sim_.image_build(built.data(), tools::kFlashSize, 1, 1)) {
            std::fprintf(stderr, "zuvoflash: could not build the factory image\n");
            return kExitSetup;
        }
        image = &built;
    }
    if (!sim_.flash_load(image->data(), tools::kFlashSize)) {
        std::fprintf(stderr, "zuvoflash: the simulated flash refused the image\n");
        return kExitSetup;
    }
    return kExitOk;
}

tools::BoardBackend Session::Backend() {
    SimApi* sim = &sim_;
    return {[sim](uint64_t wall_ms) {
                std::vector<uint8_t> bytes(sim->save_state(nullptr, 0, wall_ms));
                sim->save_state(bytes.data(), uint32_t(bytes.size()), wall_ms);
                return bytes;
            },
            [sim](const uint8_t* data, size_t size, uint64_t wall_ms, std::string* error) {
                char why[512] = {};
                if (sim->load_state(data, uint32_t(size), wall_ms, why, sizeof why)) return true;
                *error = why;
                return false;
            }};
}

int Session::SaveBoard() {
    // The whole board goes to a new file beside the board file, renamed into
    // place once complete; the lock keeps other commands out meanwhile.
    EnterCritical();
    std::string error;
    bool ok = board_.Save(Backend(), &error);
    LeaveCritical();
    if (!ok) {
        std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
        return kExitSetup;
    }
    return kExitOk;
}

void Session::ClearMessage() { std::memset(module_.message, 0, fm::kMessageSize); }

std::string Session::Message() const { return Text(module_.message, fm::kMessageSize); }

namespace {

// The module stores the failure text of a step before the step runs and
// leaves it there when the call ends another way; such a text says nothing
// about the call's outcome. Rows: a text and the status it describes.
struct MessageOwner {
    const char* text;
    uint32_t status;
};
const MessageOwner kPresets[] = {
    {fm::MSG_DRIVER_SHELL_ERROR, fm::ERR_DRIVER},   {fm::MSG_INTEGRITY_FAILED, fm::ERR_SECURITY},
    {fm::MSG_FILE_FORMAT, fm::ERR_CAPSULE_FORMAT},  {fm::MSG_SECURE_LOAD_FAILED, fm::ERR_SECURE_LOAD},
    {fm::MSG_SECURITY_FAILED, fm::ERR_SECURITY},    {fm::MSG_BIOS_SIZE, fm::ERR_BUFFER_SIZE},
    {fm::MSG_IMAGE_OUTDATED, fm::ERR_FLASH_FAILED}, {fm::MSG_UPDATE_COMPLETED, fm::STATUS_OK},
    {fm::MSG_VALIDATION_COMPLETED, fm::STATUS_OK},  {fm::MSG_IMAGE_READ, fm::STATUS_OK},
};

}  // namespace

void Session::Report(const char* what, uint32_t status) {
    std::printf("%s: %s\n", what, StatusName(status).c_str());
    std::string message = Message();
    for (const MessageOwner& p : kPresets)
        if (message == p.text && status != p.status) message.clear();
    if (!message.empty()) std::printf("module says: \"%s\"\n", message.c_str());
}

bool Session::VersionOk() {
    uint32_t v = module_.check_bios_sw_version();
    if (v != fm::kInterfaceVersion) {
        std::fprintf(stderr, "zuvoflash: the module speaks interface version %u, this utility %u\n", v,
                     fm::kInterfaceVersion);
        return false;
    }
    return true;
}

void Session::ExplainNoIdentity() {
    std::printf(
        "the board's firmware has no identity record: the flash holds a damaged or interrupted firmware\n"
        "image, which the module can neither update nor back up. Repair it from outside with a flash\n"
        "programmer (on the simulated board: zuvoflash factory IMAGE), from a backup taken before the\n"
        "damage or a recovery image (mkcapsule recovery NEW.bin BACKUP.bin OUT.bin) that keeps the\n"
        "board's own records.\n");
}

void Session::ExplainPartialPrecheck() {
    // The module's check before a partial update: these installed volumes
    // must each carry a valid signature.
    static constexpr sim::image::RegionIndex kChecked[] = {sim::image::kNvram, sim::image::kFvUsMain,
                                                           sim::image::kFvMain, sim::image::kFvBb};
    std::vector<uint8_t> flash;
    std::string failed;
    if (ReadFlash(&flash)) {
        for (sim::image::RegionIndex r : kChecked) {
            const tools::Region& region = tools::kRegions[r];
            uint32_t at = region.offset + sim::image::kFvSignatureOffset;
            uint32_t sig = uint32_t(flash[at]) | uint32_t(flash[at + 1]) << 8 | uint32_t(flash[at + 2]) << 16 |
                           uint32_t(flash[at + 3]) << 24;
            if (sig != sim::image::kFvSignature) failed += (failed.empty() ? "" : ", ") + std::string(region.name);
        }
    }
    std::printf(
        "the check before a partial update failed: %s of the installed firmware %s no valid volume signature\n"
        "(a partial update keeps those volumes and needs them whole). --skip-fv-precheck skips this check;\n"
        "a full update (without --partial) does not make it.\n",
        failed.empty() ? "a volume" : failed.c_str(), failed.find(',') == std::string::npos ? "has" : "have");
}

int Session::ReadInstalled(std::vector<uint8_t>* image, const char* what) {
    // The module leaves the buffer's first 5 MiB (the ME region) as given.
    image->assign(tools::kFlashSize, 0xFF);
    uint32_t size = tools::kFlashSize;
    ClearMessage();
    uint32_t s = module_.get_bios_image(image->data(), &size);
    if (s == 0) return kExitOk;
    if (what) Report(what, s);
    if (s == fm::ERR_NO_IDENTITY) ExplainNoIdentity();
    return kExitModule;
}

int Session::LoadCapsule(const std::string& path, tools::Identity* identity) {
    std::string error;
    std::vector<uint8_t> file;
    if (!tools::ReadWholeFile(path, &file, &error)) {
        std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
        return kExitSetup;
    }
    if (file.size() < tools::kCapsuleHeaderSize) {
        std::fprintf(stderr, "zuvoflash: %s holds %zu bytes, %s; a capsule of this board has %u bytes\n", path.c_str(),
                     file.size(), file.empty() ? "it is empty" : "less than a capsule header", tools::kCapsuleSize);
        return kExitSetup;
    }
    if (file.size() != tools::kCapsuleSize) {
        if (!o_.force) {
            std::fprintf(stderr,
                         "zuvoflash: %s holds %zu bytes; a capsule of this board has %u (cut short or not a "
                         "capsule; --force passes it to the module anyway)\n",
                         path.c_str(), file.size(), tools::kCapsuleSize);
            return kExitSetup;
        }
        std::printf("note: %s holds %zu bytes; a capsule of this board has %u\n", path.c_str(), file.size(),
                    tools::kCapsuleSize);
    }
    capsule_.assign(file.size() > kCapsuleBuffer ? file.size() : kCapsuleBuffer, 0);
    std::memcpy(capsule_.data(), file.data(), file.size());
    *identity = tools::ReadIdentity(CapsuleImage());
    return kExitOk;
}

const uint8_t* Session::CapsuleImage() const {
    // Where the module will look: the 16-bit offset at +28 of the header.
    uint32_t offset = uint32_t(capsule_[28]) | uint32_t(capsule_[29]) << 8;
    return capsule_.data() + offset;
}

std::string Session::FtmFlag() {
    static const uint8_t guid[16] = {0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C,
                                     0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2};
    uint8_t value = 0;
    uint32_t size = sim_.variable_get(u"FTMActiveFlag", guid, &value, 1, nullptr);
    return size ? std::to_string(value) : std::string("not set");
}

SimFlashCounters Session::Counters() {
    SimFlashCounters c = {};
    c.size = sizeof c;
    sim_.counters(&c);
    return c;
}

uintptr_t Session::Callback() const {
    // What a utility on real hardware gives: the address of its progress routine.
    return reinterpret_cast<uintptr_t>(&ProgressHook);
}

namespace {

// Whether a person answers: stdin and stdout are a terminal. In the Windows
// builds only a console counts; the C library's isatty() also says yes for
// NUL and other character devices, where nobody can answer.
bool OnTerminal() {
#if defined(_WIN32)
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
#else
    return isatty(0) && isatty(1);
#endif
}

}  // namespace

bool Confirm(const Session& s, const std::string& question) {
    if (s.options().yes || !OnTerminal()) return true;
    std::printf("%s [y/N] ", question.c_str());
    std::fflush(stdout);
    char answer[16] = {};
    if (!std::fgets(answer, sizeof answer, stdin)) return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

}  // namespace zuvoflash
