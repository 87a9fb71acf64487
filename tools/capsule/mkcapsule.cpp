// mkcapsule: firmware images of this board and sealed capsules around them.
//
//   mkcapsule image OUT.bin [image options]      a 16 MiB flash image
//   mkcapsule capsule IMAGE.bin OUT.cap [--no-seal]
//                                                a capsule around an image file
//   mkcapsule build OUT.cap [image options] [--image-out FILE]
//                                                both in one step
//   mkcapsule verify CAPSULE.cap                 header and seal check
//   mkcapsule diff A B                           which regions of two flash
//                                                images (or capsules) differ
//
// Image options:
//   --version N            every region's content version (default 1)
//   --region NAME=N        one region's content version (repeatable)
//   --seed N               content seed of the whole image
//   --board-data N         seed of the board-specific data (BSA_ record,
//                          records A and B of the FV_BACKUP block)
//   --me MAJ.MIN.HF.BUILD  ME firmware version in the manifest
//   --no-sicf --no-bsa     leave out the SICF record / the BSA_ record
//   --model TEXT --vendor TEXT --board-code TEXT
//                          identity record of the image
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/capsule_service.h"
#include "firmware/image_builder.h"
#include "tools/capsule/tool_support.h"
#include "sim/le_bytes.h"

namespace {

using sim::Get32;

namespace img = sim::image;

int Usage() {
    std::fprintf(stderr,
                 "usage: mkcapsule image OUT.bin [image options]\n"
                 "       mkcapsule capsule IMAGE.bin OUT.cap [--no-seal]\n"
                 "       mkcapsule build OUT.cap [image options] [--image-out FILE]\n"
                 "       mkcapsule verify CAPSULE.cap\n"
                 "       mkcapsule diff A B   (flash images or capsules)\n"
                 "image options: --version N, --region NAME=N, --seed N, --board-data N,\n"
                 "               --me MAJ.MIN.HF.BUILD, --no-sicf, --no-bsa,\n"
                 "               --model TEXT, --vendor TEXT, --board-code TEXT\n");
    return 2;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "mkcapsule: %s\n", message.c_str());
    return 1;
}

struct Options {
    img::ImageRecipe recipe;
    std::vector<std::string> positional;
    bool seal = true;
    std::string image_out;
};

// Parses everything after the command; false with a message on a bad option.
bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
    tools::ArgWalker args(argc, argv, 0);
    auto value = [&](std::string* v) { return args.Value(v, error); };
    while (args.Next()) {
        std::string a = args.Current();
        std::string v;
        uint32_t n = 0;
        if (a == "--version" || a == "--seed" || a == "--board-data") {
            if (!args.Number(&n, error)) return false;
            if (a == "--version") o->recipe.version.fill(n);
            if (a == "--seed") o->recipe.seed = n;
            if (a == "--board-data") {
                o->recipe.bsa_seed = n;
                o->recipe.records_seed = n;
            }
        } else if (a == "--region") {
            if (!value(&v)) return false;
            size_t eq = v.find('=');
            int row = eq == std::string::npos ? -1 : img::FindLayout(v.substr(0, eq));
            if (row < 0 || !tools::ParseNumber(v.substr(eq + 1), &n)) {
                *error = "--region wants NAME=N with a region of the flash map, got " + v;
                return false;
            }
            o->recipe.version[size_t(row)] = n;
        } else if (a == "--me") {
            if (!value(&v)) return false;
            unsigned maj, min, hf, build;
            char extra;
            if (std::sscanf(v.c_str(), "%u.%u.%u.%u%c", &maj, &min, &hf, &build, &extra) != 4 ||
                maj > 0xFFFF || min > 0xFFFF || hf > 0xFFFF || build > 0xFFFF) {
                *error = "--me wants MAJOR.MINOR.HOTFIX.BUILD, got " + v;
                return false;
            }
            o->recipe.me.major = uint16_t(maj);
            o->recipe.me.minor = uint16_t(min);
            o->recipe.me.hotfix = uint16_t(hf);
            o->recipe.me.build = uint16_t(build);
        } else if (a == "--model" || a == "--vendor" || a == "--board-code") {
            if (!value(&v)) return false;
            std::string& field = a == "--model"    ? o->recipe.identity.model
                                 : a == "--vendor" ? o->recipe.identity.vendor
                                                   : o->recipe.identity.board_code;
            field = v;
        } else if (a == "--no-sicf") {
            o->recipe.sicf = false;
        } else if (a == "--no-bsa") {
            o->recipe.bsa = false;
        } else if (a == "--no-seal") {
            o->seal = false;
        } else if (a == "--image-out") {
            if (!value(&o->image_out)) return false;
        } else if (a.size() > 1 && a[0] == '-') {
            *error = "unknown option " + a;
            return false;
        } else {
            o->positional.push_back(a);
        }
    }
    return true;
}

bool WriteCapsule(const std::vector<uint8_t>& image, const std::string& path, bool seal, std::string* error) {
    img::CapsuleSpec cs;
    cs.seal = seal;
    std::vector<uint8_t> cap = img::MakeCapsule(image, cs);
    if (!tools::WriteWholeFile(path, cap, error)) return false;
    std::printf("%s: capsule of %zu bytes (%s)\n", path.c_str(), cap.size(), seal ? "sealed" : "not sealed");
    return true;
}

int CmdImage(const Options& o) {
    if (o.positional.size() != 1) return Usage();
    std::string error;
    std::vector<uint8_t> image = img::BuildImage(o.recipe);
    if (!tools::WriteWholeFile(o.positional[0], image, &error)) return Fail(error);
    std::printf("%s: flash image of %zu bytes\n", o.positional[0].c_str(), image.size());
    return 0;
}

int CmdCapsule(const Options& o) {
    if (o.positional.size() != 2) return Usage();
    std::string error;
    std::vector<uint8_t> image;
    if (!tools::ReadWholeFile(o.positional[0], &image, &error)) return Fail(error);
    if (image.size() != img::kImageSize)
        return Fail(o.positional[0] + " holds " + std::to_string(image.size()) +
                    " bytes; a flash image of this board has 16777216");
    return WriteCapsule(image, o.positional[1], o.seal, &error) ? 0 : Fail(error);
}

int CmdBuild(const Options& o) {
    if (o.positional.size() != 1) return Usage();
    std::string error;
    std::vector<uint8_t> image = img::BuildImage(o.recipe);
    if (!o.image_out.empty()) {
        if (!tools::WriteWholeFile(o.image_out, image, &error)) return Fail(error);
        std::printf("%s: flash image of %zu bytes\n", o.image_out.c_str(), image.size());
    }
    return WriteCapsule(image, o.positional[0], o.seal, &error) ? 0 : Fail(error);
}

int CmdVerify(const Options& o) {
    if (o.positional.size() != 1) return Usage();
    std::string error;
    std::vector<uint8_t> cap;
    const std::string& path = o.positional[0];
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
    std::printf("%s: capsule of this board, seal matches\n", path.c_str());
    return 0;
}

// The flash image inside a file: a 16 MiB image as it is, or a capsule's.
bool LoadImage(const std::string& path, std::vector<uint8_t>* image, std::string* error) {
    if (!tools::ReadWholeFile(path, image, error)) return false;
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
    if (o.positional.size() != 2) return Usage();
    std::string error;
    std::vector<uint8_t> a, b;
    if (!LoadImage(o.positional[0], &a, &error) || !LoadImage(o.positional[1], &b, &error)) return Fail(error);
    uint32_t differing_regions = 0;
    for (const img::LayoutRow& row : img::kLayout) {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string cmd = argv[1];
    Options o;
    std::string error;
    if (!ParseOptions(argc - 2, argv + 2, &o, &error)) {
        std::fprintf(stderr, "mkcapsule: %s\n", error.c_str());
        return Usage();
    }
    if (cmd == "image") return CmdImage(o);
    if (cmd == "capsule") return CmdCapsule(o);
    if (cmd == "build") return CmdBuild(o);
    if (cmd == "verify") return CmdVerify(o);
    if (cmd == "diff") return CmdDiff(o);
    return Usage();
}
