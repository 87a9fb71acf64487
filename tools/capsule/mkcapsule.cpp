// mkcapsule: firmware images of this board and sealed capsules around them.
//
//   mkcapsule image OUT.bin [image options]      a 16 MiB flash image
//   mkcapsule capsule IMAGE.bin OUT.cap [--no-seal]
//                                                a capsule around an image file
//   mkcapsule build OUT.cap [image options] [--image-out FILE]
//                                                both in one step
//   mkcapsule verify CAPSULE.cap                 header, seal and identity
//   mkcapsule diff A B                           which regions of two flash
//                                                images (or capsules) differ
//   mkcapsule recovery IMAGE BACKUP OUT.bin      a new image with the board's
//                                                own records of a backup, for
//                                                a flash programmer
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/capsule_service.h"
#include "firmware/image_builder.h"
#include "sim/le_bytes.h"
#include "tools/common/board_layout.h"
#include "tools/common/cli.h"
#include "tools/common/files.h"
#include "tools/common/image_records.h"

namespace {

using sim::Get32;

namespace img = sim::image;

// The identity record spells the firmware version "38.NN".
constexpr uint32_t kMaxImageVersion = 99;

// Returns the exit status 1, so a command can end with "return Fail(...)". The message goes to
// stderr; results go to stdout.
int Fail(const std::string& message) {
    std::fprintf(stderr, "mkcapsule: %s\n", message.c_str());
    return 1;
}

// One object takes the options of all commands, and a command reads just the fields it needs.
// files holds the positional arguments in the order of the command's own list; an empty image_out
// means that no separate image is written.
struct Options {
    img::ImageRecipe recipe;
    std::vector<std::string> files;
    bool seal = true;
    std::string image_out;
    bool force = false;
};

// Shared by CmdCapsule and CmdBuild. The image must be a whole flash image: CmdCapsule checks the
// size and CmdBuild builds it. On failure the text is in error and nothing is printed, so the
// caller reports it through Fail.
bool WriteCapsule(const std::vector<uint8_t>& image, const std::string& path, bool seal, std::string* error) {
    img::CapsuleSpec cs;
    cs.seal = seal;
    std::vector<uint8_t> cap = img::MakeCapsule(image, cs);
    if (!tools::WriteFileReplacing(path, cap, error)) return false;
    std::printf("%s: capsule of %zu bytes (%s)\n", path.c_str(), cap.size(), seal ? "sealed" : "not sealed");
    return true;
}

int CmdImage(const Options& o) {
    std::string error;
    std::vector<uint8_t> image = img::BuildImage(o.recipe);
    if (!tools::WriteFileReplacing(o.files[0], image, &error)) return Fail(error);
    std::printf("%s: flash image of %zu bytes\n", o.files[0].c_str(), image.size());
    return 0;
}

int CmdCapsule(const Options& o) {
    std::string error;
    std::vector<uint8_t> image;
    if (!tools::ReadWholeFile(o.files[0], &image, &error)) return Fail(error);
    // Exactly 16 MiB is wanted. A capsule given by mistake is 0x1001000 bytes long and is refused
    // here, so it is not wrapped a second time.
    if (image.size() != img::kImageSize)
        return Fail(o.files[0] + " holds " + std::to_string(image.size()) + " bytes; a flash image of this board has " +
                    std::to_string(img::kImageSize));
    return WriteCapsule(image, o.files[1], o.seal, &error) ? 0 : Fail(error);
}

// The image file is written before the capsule, so when it fails no capsule is made; when the
// capsule fails, the image file stays. Both are made from the same buffer, so they belong
// together.
int CmdBuild(const Options& o) {
    std::string error;
    std::vector<uint8_t> image = img::BuildImage(o.recipe);
    if (!o.image_out.empty()) {
        if (!tools::WriteFileReplacing(o.image_out, image, &error)) return Fail(error);
        std::printf("%s: flash image of %zu bytes\n", o.image_out.c_str(), image.size());
    }
    return WriteCapsule(image, o.files[0], o.seal, &error) ? 0 : Fail(error);
}

// Each check relies on those before it: the length makes the header fields readable, the GUID and
// sizes make it a whole capsule, and only then are the seal and the identity looked at. The first
// failure ends the command with status 1.
int CmdVerify(const Options& o) {
    std::string error;
    std::vector<uint8_t> cap;
    const std::string& path = o.files[0];
    if (!tools::ReadWholeFile(path, &cap, &error)) return Fail(error);
    if (cap.size() < img::kCapsuleHeaderSize) return Fail(path + " is shorter than a capsule header");
    if (std::memcmp(cap.data(), img::kCapsuleGuid, 16) != 0) return Fail(path + ": not a capsule of this board (GUID)");
    if (Get32(&cap[16]) != img::kCapsuleHeaderSize) return Fail(path + ": header size is not 0x1000");
    if (Get32(&cap[24]) != img::kCapsuleSize || cap.size() != img::kCapsuleSize)
        return Fail(path + ": capsule size is not 0x1001000");
    switch (sim::CheckCapsuleSeal(cap.data(), cap.size())) {
    case sim::capsule::kOk: break;
    case sim::capsule::kVerifyNoSeal: return Fail(path + ": not sealed");
    default: return Fail(path + ": the seal does not match the content (changed after sealing?)");
    }
    tools::Identity id = tools::ReadIdentity(cap.data() + img::kCapsuleHeaderSize);
    std::printf("%s: firmware %s\n", path.c_str(), tools::IdentityText(id).c_str());
    std::vector<std::string> differences = tools::IdentityDifferences(id);
    // A matching seal is not enough: it speaks for the content being unchanged, not for the board
    // it is meant for. The firmware line is already printed, and a capsule of another board still
    // ends with status 1.
    if (!differences.empty()) {
        std::string what;
        for (const std::string& d : differences) what += (what.empty() ? "" : ", ") + d;
        return Fail(path + ": seal matches, but the capsule is for another board: " + what);
    }
    std::printf("%s: capsule of this board, seal matches\n", path.c_str());
    return 0;
}

// The flash image inside a file: a 16 MiB image as it is, or a capsule's.
bool LoadImage(const std::string& path, std::vector<uint8_t>* image, std::string* error) {
    if (!tools::ReadWholeFile(path, image, error)) return false;
    // Both size and GUID must fit before the header is cut off: 0x1001000 minus 0x1000 bytes
    // leaves 0x1000000, the 16 MiB the check below wants. A file of capsule size with another GUID
    // keeps its length and is refused there. The seal is not looked at, so unsealed capsules load
    // too.
    if (image->size() == img::kCapsuleSize && std::memcmp(image->data(), img::kCapsuleGuid, 16) == 0) {
        image->erase(image->begin(), image->begin() + img::kCapsuleHeaderSize);
    }
    if (image->size() != img::kImageSize) {
        *error = path + " is neither a 16 MiB flash image nor a capsule of this board";
        return false;
    }
    return true;
}

int CmdDiff(const Options& o) {
    std::string error;
    std::vector<uint8_t> a, b;
    if (!LoadImage(o.files[0], &a, &error) || !LoadImage(o.files[1], &b, &error)) return Fail(error);
    uint32_t differing_regions = 0;
    for (const img::LayoutRow& row : img::kLayout) {
        // Rounds up, so a short last block counts. With 4 KiB blocks a region of 0x1800 bytes has
        // (0x1800 + 0xFFF) / 0x1000 = 2 blocks, and the loop compares 0x1000 bytes and then the
        // remaining 0x800.
        uint32_t blocks = 0, total = (row.size + img::kBlockSize - 1) / img::kBlockSize;
        for (uint32_t off = 0; off < row.size; off += img::kBlockSize) {
            uint32_t n = row.size - off < img::kBlockSize ? row.size - off : img::kBlockSize;
            if (std::memcmp(&a[row.offset + off], &b[row.offset + off], n) != 0) ++blocks;
        }
        if (blocks) ++differing_regions;
        std::printf("  %-28s 0x%06X  %s", row.name, row.offset, blocks ? "differs" : "same");
        if (blocks) std::printf(" (%u of %u blocks)", blocks, total);
        std::printf("\n");
    }
    std::printf("%u of %u regions differ\n", differing_regions, img::kRegionCount);
    return 0;
}

// A new image with the board's own records of a backup merged in as an
// update merges them: what a flash programmer puts on a board whose update
// was cut after those records were erased. (A capsule changed after sealing
// is refused by the firmware, so the result is an image, not a capsule.)
int CmdRecovery(const Options& o) {
    std::string error;
    std::vector<uint8_t> image, backup;
    if (!LoadImage(o.files[0], &image, &error) || !LoadImage(o.files[1], &backup, &error)) return Fail(error);
    tools::Identity backup_id = tools::ReadIdentity(backup.data()), image_id = tools::ReadIdentity(image.data());
    // --force does not lift this refusal, unlike a missing record in the new image, which counts
    // as a mismatch of boards below.
    if (!backup_id.found) return Fail(o.files[1] + " holds no identity record: not a backup of an intact board");
    // The board's own records belong to one board: the new image must be of
    // the board the backup was taken of.
    std::string other;
    // other stays empty when board code, model and vendor all agree. The firmware version is left
    // out of the comparison, because the new image may well carry another one than the backup.
    if (!image_id.found)
        other = o.files[0] + " holds no identity record";
    else if (image_id.board_code != backup_id.board_code || image_id.model != backup_id.model ||
             image_id.vendor != backup_id.vendor)
        other = o.files[0] + " is firmware of " + tools::IdentityText(image_id) + ", " + o.files[1] + " a backup of " +
                tools::IdentityText(backup_id);
    if (!other.empty()) {
        if (!o.force) return Fail("the inputs are of two boards: " + other + "; refused (--force merges them anyway)");
        std::printf("note: the inputs are of two boards (%s); --force merges them\n", other.c_str());
    }
    tools::UpdateScope scope;
    // The merge works on image in memory, which is then written to the third file name. A false
    // result is no failure: the image is still written, and just the mention of the FV_BACKUP
    // records drops out of the message.
    bool records = tools::MergeBoardRecords(image.data(), backup.data(), scope);
    if (!tools::WriteFileReplacing(o.files[2], image, &error)) return Fail(error);
    std::printf("%s: %s with the BSA_ data%s of %s (a flash image for a programmer: zuvoflash factory %s)\n",
                o.files[2].c_str(), o.files[0].c_str(), records ? " and the FV_BACKUP records" : "", o.files[1].c_str(),
                o.files[2].c_str());
    return 0;
}

// One row per command drives the parser: the number of names in files is the number of required
// positionals, and entry i is stored in Options::files[i]. A command that reads files[2] therefore
// needs three names here.
struct Command {
    const char* name;
    const char* help;
    std::vector<const char*> files;  // positional file arguments
    bool image_options;
    int (*run)(const Options& o);
};

// The options keep o and write through it only when the command line is parsed, so it must live
// until then. An option that is not given leaves the recipe's default.
void AddImageOptions(CLI::App* sub, Options* o) {
    const char* g = "Image options";
    // CLI11 runs option callbacks in the order the options were added, so this fill comes before
    // --region whatever the order typed: --version 5 --region ME=7 gives ME 7 and the others 5.
    // With --region added first, the fill would overwrite it.
    sub->add_option_function<std::string>(
           "--version,--image-version",
           [o](const std::string& t) {
               uint32_t n = 0;
               tools::ParseNumber(t, &n);
               o->recipe.version.fill(n);
           },
           "every region's content version, 0 to 99 (default 1); the identity record carries it as firmware "
           "38.NN")
        ->check(CLI::Validator(
            [](std::string& t) -> std::string {
                // A CLI11 validator accepts by returning an empty string; any other text is the
                // error shown.
                uint32_t n;
                if (!tools::ParseNumber(t, &n)) return "'" + t + "' is not " + tools::Expected(tools::Base::kC);
                if (n > kMaxImageVersion)
                    return t +
                           " is out of range: the identity record holds the firmware version as 38.00 to 38.99, "
                           "so N is 0 to 99";
                return "";
            },
            ""))
        ->type_name("N")
        ->group(g);
    tools::AddNumber(sub, "--seed", &o->recipe.seed, "content seed of the whole image")->group(g);
    sub->add_option_function<std::string>(
           "--board-data",
           [o](const std::string& t) {
               tools::ParseNumber(t, &o->recipe.bsa_seed);
               // One number seeds both the BSA_ data and the records, and it is copied only after
               // ParseNumber has stored it.
               o->recipe.records_seed = o->recipe.bsa_seed;
           },
           "seed of the board's own data (BSA_ record, records A and B of the FV_BACKUP block)")
        ->check(tools::NumberValidator(tools::Base::kC))
        ->type_name("N")
        ->group(g);
    // The callback is empty because each() below does the work, once per NAME=N.
    sub->add_option_function<std::vector<std::string>>(
           "--region", [](const std::vector<std::string>&) {}, "one region's content version (repeatable)")
        ->type_name("NAME=N")
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                size_t eq = v.find('=');
                uint32_t n;
                if (eq == std::string::npos || img::FindLayout(v.substr(0, eq)) < 0)
                    return "wants NAME=N with NAME one of " + std::string(tools::RegionNames()) + ", got " + v;
                if (!tools::ParseNumber(v.substr(eq + 1), &n))
                    return v + ": " + v.substr(eq + 1) + " is not " + tools::Expected(tools::Base::kC);
                return "";
            },
            ""))
        ->each([o](const std::string& v) {
            size_t eq = v.find('=');
            uint32_t n = 0;
            tools::ParseNumber(v.substr(eq + 1), &n);
            // each() runs as a validator after check(), so '=' is present and FindLayout is not
            // negative; otherwise the cast to size_t would give an index far outside the table.
            o->recipe.version[size_t(img::FindLayout(v.substr(0, eq)))] = n;
        })
        ->group(g);
    sub->add_option_function<std::string>(
           "--me",
           [o](const std::string& v) {
               unsigned maj, min, hf, build;
               // The four variables have no start values; the check below has already matched the
               // same text, so all four are set.
               std::sscanf(v.c_str(), "%u.%u.%u.%u", &maj, &min, &hf, &build);
               o->recipe.me.major = uint16_t(maj);
               o->recipe.me.minor = uint16_t(min);
               o->recipe.me.hotfix = uint16_t(hf);
               o->recipe.me.build = uint16_t(build);
           },
           "ME firmware version in the manifest")
        ->type_name("MAJ.MIN.HF.BUILD")
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                unsigned maj, min, hf, build;
                char extra;
                if (std::sscanf(v.c_str(), "%u.%u.%u.%u%c", &maj, &min, &hf, &build, &extra) != 4 || maj > 0xFFFF ||
                    min > 0xFFFF || hf > 0xFFFF || build > 0xFFFF)
                    return "wants MAJOR.MINOR.HOTFIX.BUILD (each 0..65535), got " + v;
                return "";
            },
            ""))
        ->group(g);
    sub->add_flag_callback(
           "--no-sicf", [o] { o->recipe.sicf = false; }, "leave out the SICF record")
        ->group(g);
    sub->add_flag_callback(
           "--no-bsa", [o] { o->recipe.bsa = false; }, "leave out the BSA_ record")
        ->group(g);
    sub->add_option("--model", o->recipe.identity.model, "board model of the identity record")->group(g);
    sub->add_option("--vendor", o->recipe.identity.vendor, "vendor of the identity record")->group(g);
    sub->add_option("--board-code", o->recipe.identity.board_code, "board code of the identity record")->group(g);
}

}  // namespace

int main(int argc, char** argv) {
    static const Command kCommands[] = {
        {"image", "a 16 MiB flash image of this board", {"OUT.bin"}, true, CmdImage},
        {"capsule", "a sealed capsule around an image file", {"IMAGE.bin", "OUT.cap"}, false, CmdCapsule},
        {"build", "an image and its sealed capsule in one step", {"OUT.cap"}, true, CmdBuild},
        {"verify",
         "check a capsule's header and seal; show whose firmware it holds and its version",
         {"CAPSULE"},
         false,
         CmdVerify},
        {"diff",
         "how many 4 KiB blocks of two images (or capsules) differ, region by region",
         {"A", "B"},
         false,
         CmdDiff},
        {"recovery",
         "a new image with the board's own records (BSA_ data, FV_BACKUP records) of a backup merged in, "
         "for a flash programmer (zuvoflash factory OUT.bin)",
         {"IMAGE", "BACKUP", "OUT.bin"},
         false,
         CmdRecovery},
    };
    CLI::App app{"Makes test firmware for the simulated board: images, sealed capsules, recovery images.", "mkcapsule"};
    tools::SetUpApp(app,
                    "exit status: 0 success, 1 failed (the message says why), 2 usage\n"
                    "numbers: decimal, or hexadecimal with 0x");
    Options o;
    const Command* chosen = nullptr;
    // Sized once: the options keep references to these strings.
    size_t most = 0;
    for (const Command& c : kCommands) most = std::max(most, c.files.size());
    o.files.resize(most);
    for (const Command& c : kCommands) {
        CLI::App* sub = app.add_subcommand(c.name, c.help);
        for (size_t i = 0; i < c.files.size(); ++i) sub->add_option(c.files[i], o.files[i], "file")->required();
        if (c.image_options) AddImageOptions(sub, &o);
        if (c.run == CmdCapsule || c.run == CmdBuild)
            sub->add_flag_callback(
                "--no-seal", [&o] { o.seal = false; }, "leave the capsule unsealed");
        if (c.run == CmdBuild) sub->add_option("--image-out", o.image_out, "also write the image here");
        if (c.run == CmdRecovery) sub->add_flag("--force", o.force, "merge a backup into the image of another board");
        // c refers to a row of the static table, not to a copy in the loop, so the pointer stays
        // good after the loop. The command itself runs only after the whole line is parsed.
        sub->final_callback([&chosen, &c] { chosen = &c; });
    }
    // --version before the command is the program's own; the image version
    // goes after it. Said plainly instead of printing the program version
    // and building nothing.
    for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 && argc > 2) {
            std::fprintf(stderr,
                         "mkcapsule: --version before the command prints mkcapsule's own version; the firmware "
                         "version of an image goes after the command (mkcapsule build OUT.cap --version N, or "
                         "--image-version N)\n");
            return tools::kExitUsage;
        }
    }
    // Parse gives a negative value when the command should run; 0 or more is the exit status to
    // leave with.
    if (int rc = tools::Parse(app, argc, argv); rc >= 0) return rc;
    return chosen ? chosen->run(o) : tools::kExitUsage;
}
