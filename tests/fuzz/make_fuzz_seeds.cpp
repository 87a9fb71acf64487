// Writes the checked-in seeds of the fuzz targets: seeds/<name>/<case>, each
// laid out as its target reads its input. The firmware pieces (identity
// record, BSA_ record, record blocks, ME manifest, capsule header) are cut
// from images the simulator's image builder makes, so the seeds start the
// fuzzer from what a real board holds.
//
//   make_fuzz_seeds DIR     (DIR is tests/fuzz/seeds)
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "firmware/image_builder.h"
#include "flashmod/module_state.h"
#include "plugin_fuzz.h"

namespace img = sim::image;
using Bytes = std::vector<uint8_t>;

namespace {

std::string g_root;

struct Seed {
    Bytes b;
    Seed& u8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Seed& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Seed& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    Seed& bytes(const Bytes& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    Seed& text(const char* s) {
        b.insert(b.end(), s, s + strlen(s));
        return *this;
    }
};

bool write(const std::string& target, const std::string& name, const Seed& s) {
    const std::string dir = g_root + "/" + target;
    mkdir(g_root.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    fwrite(s.b.data(), 1, s.b.size(), f);
    fclose(f);
    return true;
}

Bytes slice(const Bytes& v, size_t at, size_t n) { return Bytes(v.begin() + long(at), v.begin() + long(at + n)); }

// The used part of a record block: up to and including its end tag.
Bytes used_block(const Bytes& image) {
    const uint8_t* block = &image[img::kRecordBlockOffset];
    size_t end = img::kRecordBlockHeaderSize;
    for (const img::Record& r : img::ParseRecords(block)) end += 8 + ((r.data.size() + 3) & ~size_t(3));
    return slice(image, img::kRecordBlockOffset, end + 4 <= img::kRecordBlockSize ? end + 4 : end);
}

Bytes block_of(const std::vector<img::Record>& records) {
    Bytes block(img::kRecordBlockSize);
    img::WriteRecordBlock(block.data(), img::Tag("RBK1"), records);
    size_t end = block.size();
    while (end > 0 && block[end - 1] == 0xFF) --end;
    return slice(block, 0, end + 4 <= block.size() ? end + 4 : end);
}

// --- acpi_tables: variant, RSDP place, [claimed entries], buffer size, signature, patches
bool acpi_tables() {
    auto head = [](uint8_t variant, uint32_t buffer, const char* sig) {
        Seed s;
        s.u8(variant).u16(0x2500);
        if (variant & 4) s.u16(399);
        s.u16(buffer).text(sig);
        return s;
    };
    // Patch targets: 0 BIOS area at the RSDP, 1 RSDT, 2 FADT, 3 DSDT, 4 FACS.
    auto patch = [](Seed& s, uint8_t target, uint16_t offset, const Bytes& bytes) {
        s.u8(target).u16(offset).u8(uint8_t(bytes.size())).bytes(bytes);
    };
    bool ok = write("acpi_tables", "default", head(0, 4096, "APIC"));
    ok &= write("acpi_tables", "fadt_unsigned", head(1, 4096, "FACP"));
    ok &= write("acpi_tables", "fillers_300", head(2, 64, "HPET"));
    ok &= write("acpi_tables", "claimed_entries", head(4, 36, "APIC"));
    ok &= write("acpi_tables", "table_service", head(8, 200, "FACP"));
    Seed s = head(0, 4096, "DSDT");
    patch(s, 3, 4, {0xF0, 0xFF, 0xFF, 0xFF});  // a DSDT length past its memory
    ok &= write("acpi_tables", "dsdt_length_huge", s);
    s = head(0, 4096, "DSDT");
    patch(s, 3, 4, {41, 0, 0, 0});  // a DSDT that ends inside the value of a RAMB at its end
    patch(s, 3, 36, {0x08, 'R', 'A', 'M', 'B', 0x0C, 0x00, 0x00, 0xF0, 0x7F});
    ok &= write("acpi_tables", "ramb_cut_by_length", s);
    s = head(0, 4096, "APIC");
    patch(s, 1, 4, {8, 0, 0, 0});  // an RSDT shorter than its header
    patch(s, 0, 0x10, {0x00, 0xF0, 0xFF, 0xFF});
    ok &= write("acpi_tables", "rsdt_short_rsdp_wild", s);
    return ok;
}

// --- identity: flags, volume mask, distance from the end, bytes
bool identity() {
    using flashmod::UPD_PARTIAL;
    using flashmod::UPD_SKIP_BOARD_CHECK;
    auto piece = [](const img::IdentitySpec& id, size_t tail) {
        img::ImageRecipe recipe;
        recipe.identity = id;
        const Bytes image = img::BuildImage(recipe);
        return slice(image, id.guid_offset, id.record_gap + tail);
    };
    const img::IdentitySpec id;
    // The GUID sits on an 8-byte boundary: every piece is a multiple of 8 long.
    const Bytes whole = piece(id, 168);
    bool ok = write("identity", "installed", Seed().u32(0).u8(0x1F).u16(0).bytes(whole));
    ok &= write("identity", "partial_volume_missing", Seed().u32(UPD_PARTIAL).u8(0x1D).u16(3).bytes(whole));
    ok &= write("identity", "partial_wrapper_missing", Seed().u32(UPD_PARTIAL).u8(0x0F).u16(0).bytes(whole));
    // The record starts 104 bytes before the end of the flash.
    ok &= write("identity", "record_cut_by_end", Seed().u32(0).u8(0x1F).u16(0).bytes(piece(id, 104)));
    img::IdentitySpec other = id;
    other.board_code = "Q7311";
    ok &= write("identity", "board_code_other", Seed().u32(0).u8(0x1F).u16(9).bytes(piece(other, 160)));
    ok &=
        write("identity", "board_code_skipped", Seed().u32(UPD_SKIP_BOARD_CHECK).u8(0).u16(0).bytes(piece(other, 160)));
    other = id;
    other.model = "KV-ORBIT-Z900-M-STUDIO-LANX";
    ok &= write("identity", "model_prefix", Seed().u32(0).u8(0x1F).u16(0).bytes(piece(other, 160)));
    other = id;
    other.byte11 = 2;
    ok &= write("identity", "byte11", Seed().u32(0).u8(0x1F).u16(0).bytes(piece(other, 160)));
    return ok;
}

// --- records: installed BSA_, image BSA_ (each offset, length, bytes), installed block, image block
bool records() {
    const uint32_t us = uint32_t(img::kLayout[img::kFvUsMain].offset);
    auto bsa = [us](const Bytes& image) {
        const int64_t at = img::FindBsa(image.data());
        uint32_t length;
        memcpy(&length, &image[size_t(at) + 4], 4);
        Seed s;
        s.u32(uint32_t(at) - us).u16(8 + length).bytes(slice(image, size_t(at), 8 + length));
        return s.b;
    };
    auto block = [](const Bytes& b) { return Seed().u16(uint32_t(b.size())).bytes(b).b; };

    img::ImageRecipe installed_spec;
    installed_spec.records_seed = 7;
    installed_spec.bsa_seed = 7;
    const Bytes installed = img::BuildImage(installed_spec);
    img::ImageRecipe next;
    for (uint32_t& v : next.version) v = 2;
    const Bytes image = img::BuildImage(next);

    bool ok = write("records", "carried_over",
                    Seed()
                        .bytes(bsa(installed))
                        .bytes(bsa(image))
                        .bytes(block(used_block(installed)))
                        .bytes(block(used_block(image))));
    img::ImageRecipe nosicf = next;
    nosicf.sicf = false;
    ok &= write("records", "image_without_sicf",
                Seed()
                    .bytes(bsa(installed))
                    .bytes(bsa(image))
                    .bytes(block(used_block(installed)))
                    .bytes(block(used_block(img::BuildImage(nosicf)))));
    img::ImageRecipe shorter = next;
    shorter.bsa_length = 0x40;
    ok &= write("records", "bsa_lengths_differ",
                Seed()
                    .bytes(bsa(installed))
                    .bytes(bsa(img::BuildImage(shorter)))
                    .bytes(block(used_block(installed)))
                    .bytes(block(used_block(image))));

    const std::vector<img::Record> mine = img::DefaultRecords(next);
    std::vector<img::Record> overrun = mine;
    for (img::Record& r : overrun)
        if (r.tag == img::kTagSicf) r.length_field = 0x7FFFFFF0;
    ok &= write("records", "image_sicf_overruns",
                Seed()
                    .bytes(bsa(installed))
                    .bytes(bsa(image))
                    .bytes(block(used_block(installed)))
                    .bytes(block(block_of(overrun))));
    std::vector<img::Record> theirs = img::DefaultRecords(installed_spec);
    theirs[0].length_field = 0x3FF9;  // runs past the block
    ok &= write(
        "records", "installed_record_overruns",
        Seed().bytes(bsa(installed)).bytes(bsa(image)).bytes(block(block_of(theirs))).bytes(block(used_block(image))));
    // The installed records leave no room for the image's SICF record.
    img::Record big;
    big.tag = img::Tag("MACA");
    big.data.assign(img::kRecordBlockSize - 8 - 8 - 4 - 16, 0x81);
    ok &= write(
        "records", "merged_block_too_big",
        Seed().bytes(bsa(installed)).bytes(bsa(image)).bytes(block(block_of({big}))).bytes(block(used_block(image))));
    return ok;
}

// --- capsule: flags, caller, header patches (offset, length, bytes)
bool capsule() {
    using namespace flashmod;
    auto patch = [](Seed s, uint16_t offset, const Bytes& bytes) {
        return s.u16(offset).u8(uint8_t(bytes.size())).bytes(bytes);
    };
    bool ok = write("capsule", "validate_flashing_caller", Seed().u32(UPD_VALIDATE_ONLY).u16(0x0150));
    ok &= write("capsule", "update_caller_200", Seed().u32(0).u16(0x0200));
    ok &= write("capsule", "validate_caller_300", Seed().u32(UPD_VALIDATE_ONLY).u16(0x0300));
    ok &= write("capsule", "runtime_flash", Seed().u32(UPD_VALIDATE_ONLY | UPD_RUNTIME_FLASH).u16(0x0101));
    ok &= write("capsule", "wrong_guid", patch(Seed().u32(0).u16(0x0150), 3, {0x00}));
    ok &= write("capsule", "header_size", patch(Seed().u32(0).u16(0x0150), 16, {0x00, 0x20, 0, 0}));
    ok &= write("capsule", "image_size", patch(Seed().u32(0).u16(0x0150), 24, {0x00, 0x10, 0x00, 0x02}));
    ok &= write("capsule", "image_offset_past_header", patch(Seed().u32(0).u16(0x0200), 28, {0x01, 0x10}));
    ok &= write("capsule", "image_offset_inside", patch(Seed().u32(UPD_VALIDATE_ONLY).u16(0x0200), 28, {0x00, 0x08}));
    return ok;
}

// --- me_manifest: placement, bytes
bool me_manifest() {
    auto manifest = [](uint16_t major, uint16_t minor, uint16_t hotfix, uint16_t build) {
        img::ImageRecipe recipe;
        recipe.me.major = major;
        recipe.me.minor = minor;
        recipe.me.hotfix = hotfix;
        recipe.me.build = build;
        return slice(img::BuildImage(recipe), recipe.me.offset, 48);
    };
    bool ok = write("me_manifest", "current", Seed().u32(0x3000).bytes(manifest(16, 1, 32, 2473)));
    ok &= write("me_manifest", "old", Seed().u32(0x3000).bytes(manifest(16, 1, 32, 2400)));
    ok &= write("me_manifest", "other_major", Seed().u32(0x100).bytes(manifest(15, 0, 0, 1)));
    // Tags too close to the end of the searched 128 KiB, and past it.
    ok &= write("me_manifest", "tag_at_edge", Seed().u32(0x20000 - 15).bytes(manifest(16, 1, 0, 0)));
    ok &= write("me_manifest", "tag_fits_edge", Seed().u32(0x20000 - 16).bytes(manifest(16, 1, 0, 0)));
    ok &= write("me_manifest", "tag_past_search", Seed().u32(0x20010).bytes(manifest(16, 1, 0, 0)));
    return ok;
}

// --- variable_answers: variant, name units, size, set size, command, error, result, size, attributes, data
bool variable_answers() {
    auto seed = [](uint8_t variant, uint16_t units, uint32_t asked, uint32_t set, uint8_t command, uint8_t error,
                   uint32_t result, uint32_t size, const Bytes& data) {
        return Seed()
            .u8(variant)
            .u16(units)
            .u32(asked)
            .u32(set)
            .u8(command)
            .u8(error)
            .u32(result)
            .u32(size)
            .u32(7)
            .bytes(data);
    };
    const Bytes four = {1, 2, 3, 4};
    bool ok = write("variable_answers", "success", seed(0, 13, 4, 1, 0, 0, 0, 4, four));
    ok &= write("variable_answers", "own_buffers", seed(1, 13, 4, 1, 0, 0, 0, 4, four));
    ok &= write("variable_answers", "no_data_pointer", seed(2, 13, 4, 1, 0, 0, 0, 4, four));
    ok &= write("variable_answers", "buffer_too_small", seed(0, 13, 4, 1, 0x85, 0x85, 1, 0x100, {}));
    ok &= write("variable_answers", "not_handled", seed(0, 13, 4, 1, 0xEF, 0, 0, 4, four));
    ok &=
        write("variable_answers", "size_past_buffer", seed(0, 5, 0x2FFFF, 0x2FFFF, 0, 0, 0, 0xFFFFFFFF, Bytes(64, 7)));
    ok &= write("variable_answers", "long_name", seed(0, 300, 4, 1, 0, 0, 0, 2, four));
    ok &= write("variable_answers", "error_unknown", seed(0, 0, 0, 0, 0x11, 0x99, 0xFFFFFFFF, 0, {}));
    return ok;
}

// --- trace_format: the format
bool trace_format() {
    bool ok = write("trace_format", "conversions", Seed().text("%08X %x %d %u %c %s %% %5u|%03d"));
    ok &= write("trace_format", "percent_at_end", Seed().text("value %"));
    ok &= write("trace_format", "line_ends", Seed().text("one\r\ntwo\nthree\r"));
    ok &= write("trace_format", "unknown_conversion", Seed().text("%q%0%-5d%l%08"));
    std::string longer;
    for (int i = 0; i < 20; ++i) longer += "%08X\n";
    ok &= write("trace_format", "cut_line", Seed().text(longer.c_str()));
    ok &= write("trace_format", "wide", Seed().text("%0200d|%130s|%99x"));
    // Widths in the billions: the padding must stop with the full line.
    ok &= write("trace_format", "huge_width", Seed().text("%4000000000d|%0999999999X"));
    return ok;
}

// --- host_records and hardware_answers: host calls (plugin_fuzz.h)
// The registration index of an item on the default board.
uint8_t reg_of(uint32_t id) {
    static std::vector<ITEM_INFO> infos = fuzz::LoadOn(sim::DefaultFirmwareConfig()).infos;
    for (size_t i = 0; i < infos.size(); ++i)
        if (infos[i].Id == id) return uint8_t(i);
    fprintf(stderr, "item %08X not registered\n", id);
    exit(1);
}
uint32_t registrations() { return uint32_t(fuzz::LoadOn(sim::DefaultFirmwareConfig()).infos.size()); }
ITEM_INFO info_at(uint32_t i) { return fuzz::LoadOn(sim::DefaultFirmwareConfig()).infos[i]; }

enum { kInfo = 0, kRead = 1, kWrite = 2 };
Seed& call(Seed& s, uint8_t reg, int kind, uint32_t value, uint32_t op = 3, const Bytes& contents = {},
           bool odd = false) {
    const bool null = contents.empty() && !odd;
    uint8_t flags = uint8_t(kind) | (null ? 4 : 0) | (op > 3 ? 8 : (op & 3) << 4) | (odd ? 0x40 : 0);
    s.u8(reg).u8(flags).u32(value);
    if (op > 3) s.u32(op);
    s.u16(null ? 0 : uint16_t(contents.size() < 88 ? 88 : contents.size()));
    s.u8(uint32_t(contents.size()));
    return s.bytes(contents);
}
Bytes words(std::initializer_list<uint32_t> w) {
    Bytes b;
    for (uint32_t v : w)
        for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
    return b;
}

bool host_records() {
    bool ok = true;
    // Every registration read, and written with the index one past its range
    // (refused where there is a range), in bundles of 16.
    const uint32_t n = registrations();
    for (uint32_t first = 0; first < n; first += 16) {
        Seed r, w;
        r.u8(0);
        w.u8(0);
        for (uint32_t i = first; i < first + 16 && i < n; ++i) {
            call(r, uint8_t(i), kRead, 0, 0);
            call(w, uint8_t(i), kWrite, uint32_t(info_at(i).Count), 3);
        }
        ok &= write("host_records", "read_" + std::to_string(first), r);
        ok &= write("host_records", "past_range_" + std::to_string(first), w);
    }
    // Values at the ends of int32 into the ratio and frequency items.
    Seed big;
    big.u8(0);
    for (uint32_t id : {0x03010060u, 0x030600FDu, 0x03060F0Au})
        for (uint32_t v : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) call(big, reg_of(id), kWrite, v, 3);
    ok &= write("host_records", "int32_ends", big);
    // Internal voltages: a target index past the range, an offset index far
    // past it, a write list at an odd address, a list without its end word.
    Seed iv;
    iv.u8(0);
    call(iv, reg_of(0x030D0012), kWrite, 0, 3, words({1, 3749, 0xFFFFFFFF}));
    call(iv, reg_of(0x030D0012), kWrite, 0, 3, words({1, 3750, 0xFFFFFFFF}));
    call(iv, reg_of(0x030D0022), kWrite, 0, 3, words({0, 1999, 0xFFFFFFFF}));
    call(iv, reg_of(0x030D0026), kWrite, 0, 3, words({0, 0x80000000u, 2, 1, 0xFFFFFFFF}), true);
    call(iv, reg_of(0x030D0028), kWrite, 0, 3, words({0, 5, 1, 5, 2, 1}));
    call(iv, reg_of(0x030D0012), kRead, 0, 0, Bytes(88, 0));
    ok &= write("host_records", "internal_voltage_lists", iv);
    // The PMIC module select: another device's address, then PMIC writes.
    Seed pmic;
    pmic.u8(0);
    call(pmic, reg_of(0x030E001A), kWrite, 0xD8, 3);
    call(pmic, reg_of(0x030E0016), kWrite, 3, 3);
    call(pmic, reg_of(0x030E001A), kWrite, 0xC8, 3);
    call(pmic, reg_of(0x030E0025), kWrite, 1, 3);
    call(pmic, reg_of(0x030E0019), kRead, 0, 0, Bytes(4, 0));
    ok &= write("host_records", "pmic_select_other_device", pmic);
    // Buffers of the fan items: source lists and pairs, too short, odd.
    Seed fans;
    fans.u8(0x30);
    call(fans, reg_of(0x040D002B), kWrite, 0, 3, words({0, 0x04060022, 0xFFFFFFFF}));
    call(fans, reg_of(0x040D002B), kWrite, 99, 3, words({99, 1, 2}), true);
    call(fans, reg_of(0x040D002B), kRead, 0xFFFFFFFF, 0, Bytes(4, 0));
    call(fans, reg_of(0x04060022), kWrite, 0, 3, words({0, 500, 1, 0x80000000u, 0xFFFFFFFF}));
    call(fans, reg_of(0x040D001D), kWrite, 0, 3, Bytes{1});
    call(fans, reg_of(0x040D007D), kWrite, 0, 3, Bytes{1, 7});
    ok &= write("host_records", "fan_buffers", fans);
    // Undefined operation bits and a cached field given 0x100.
    Seed ops;
    ops.u8(0x0F);
    call(ops, reg_of(0x0B070060), kWrite, 0x100, 3);
    call(ops, reg_of(0x0B070060), kRead, 0, 0);
    call(ops, reg_of(0x10080003), kWrite, 1, 0xFFFFFFFC);
    call(ops, reg_of(0x13060040), kWrite, 1, 0x80000003u);
    ok &= write("host_records", "operations_and_wide_values", ops);
    return ok;
}

// Changes of the hardware_answers target: a kind byte and its bytes.
bool hardware_answers() {
    bool ok = true;
    auto reads_and_writes = [](Seed& s, std::initializer_list<uint32_t> ids) {
        for (uint32_t id : ids) {
            s.u8(0x80);
            call(s, reg_of(id), kRead, 0, 0,
                 catalogue::BufferOf(id) != catalogue::BufferKind::None ? Bytes(88, 0) : Bytes());
            s.u8(0x80);
            call(s, reg_of(id), kWrite, 1, 3);
        }
    };
    const auto smbus_items = {0x0302001Bu, 0x03020027u, 0x030E0016u, 0x030E0025u, 0x0E080020u, 0x0E080026u};
    const auto mailbox_items = {0x030600FDu, 0x03060F0Au, 0x03010060u};
    Seed plain;
    plain.u8(0).u8(0xFF);
    reads_and_writes(plain, {0x06030012u, 0x0302001Bu, 0x030600FDu, 0x04070010u, 0x11060007u, 0x0B070060u});
    ok &= write("hardware_answers", "default", plain);
    for (uint8_t fault = 1; fault < 4; ++fault) {
        Seed s;
        s.u8(0).u8(3).u8(fault).u8(0xFF);
        reads_and_writes(s, smbus_items);
        ok &= write("hardware_answers", "smbus_fault_" + std::to_string(fault), s);
    }
    // The V/F read of the ring answered with a completion code, then the
    // mailbox stuck busy, then drifting.
    Seed mb;
    mb.u8(0).u8(0xFF);
    mb.u8(1).u8(2).u8(1).u8(1).u8(0x07).u8(0);  // completion 7 on command 0x10
    reads_and_writes(mb, mailbox_items);
    mb.u8(1).u8(1).u8(1).u8(0);  // stuck busy
    reads_and_writes(mb, mailbox_items);
    mb.u8(1).u8(8).u8(1).u32(1).u32(0x100).u8(2);  // drifting in both halves
    reads_and_writes(mb, mailbox_items);
    ok &= write("hardware_answers", "mailbox_faults", mb);
    // AP data and fan settings of 0xFF bytes (variable by index in the
    // store), before the load.
    Seed ap;
    ap.u8(0);
    for (uint8_t v = 0; v < 12; ++v) ap.u8(11).u8(v).u16(0).u8(15).bytes(Bytes(15, 0xFF)).u8(0);
    ap.u8(0xFF);
    reads_and_writes(ap, {0x03060015u, 0x04070010u, 0x04070070u});
    ok &= write("hardware_answers", "variables_all_ones", ap);
    // The firmware holds the global lock for good; the mailbox handler gone.
    Seed lock;
    lock.u8(0).u8(0xFF).u8(13).u8(0xFF);
    reads_and_writes(lock, {0x06030012u, 0x040D002Bu, 0x0E080020u, 0x13060040u});
    lock.u8(12).u8(1);
    reads_and_writes(lock, {0x0B070060u, 0x13060040u});
    ok &= write("hardware_answers", "lock_held_mailbox_gone", lock);
    return ok;
}

// --- update_export: flags, caller, the capsule service's answers, flash
// faults, patches over the capsule
bool update_export() {
    auto seed = [](uint32_t flags, uint8_t caller, uint8_t probe, uint16_t refused, uint8_t verify,
                   std::vector<std::pair<uint8_t, uint16_t>> faults, const Bytes& patches = {}) {
        Seed s;
        s.u32(flags).u8(caller).u8(probe).u16(refused).u8(verify);
        faults.resize(4, {0, 0});
        for (const auto& f : faults) s.u8(f.first).u16(f.second);
        return s.bytes(patches);
    };
    bool ok = write("update_export", "full_update", seed(0, 1, 1, 0xFFFF, 0, {}));
    ok &= write("update_export", "validation_caller", seed(0, 2, 1, 0xFFFF, 0, {}));
    ok &= write("update_export", "refused_caller", seed(0, 6, 1, 0xFFFF, 0, {}));
    ok &= write("update_export", "no_capsule_service", seed(0, 1, 0, 0xFFFF, 0, {}));
    ok &= write("update_export", "chunk_refused", seed(0, 1, 1, 100, 0, {}));
    ok &= write("update_export", "verify_refused", seed(0, 1, 1, 0xFFFF, 0xF6, {}));
    ok &= write("update_export", "flash_faults", seed(0, 1, 1, 0xFFFF, 0, {{1, 0x502}, {2, 0x734}, {3, 0x595}}));
    ok &= write("update_export", "power_cut", seed(0, 1, 1, 0xFFFF, 0, {{4, 150}}));
    ok &= write(
        "update_export", "partial_replace_us_main",
        seed(flashmod::UPD_PARTIAL | flashmod::UPD_REPLACE_US_MAIN | flashmod::UPD_CLEAR_NVRAM, 1, 1, 0xFFFF, 0, {}));
    // Found by fuzzing: the power cut before the validation pass's ClearNV
    // request, with a caller whose update runs no flash sequence; and before
    // the enable request of a partial update that has nothing to write.
    ok &= write("update_export", "clear_nv_cut_in_validation",
                seed(flashmod::UPD_CLEAR_NVRAM, 2, 1, 0xFFFF, 0, {{4, 0}}));
    ok &= write("update_export", "partial_cut_before_enable",
                seed(flashmod::UPD_PARTIAL | flashmod::UPD_WHOLE_FV_BACKUP | flashmod::UPD_SET_FTM_FLAG, 0, 1, 0xFFFF,
                     0, {{4, 0}}));
    // ... and an image offset of 0 in the header (the image then starts at
    // the capsule's first byte).
    Seed offset;
    offset.u32(28).u8(2).u8(0).u8(0);
    ok &=
        write("update_export", "image_offset_zero", seed(flashmod::UPD_WHOLE_FV_BACKUP, 0, 1, 0xFFFF, 0, {}, offset.b));
    Seed header;
    header.u32(16).u32(0x0FFF).u8(4).u32(0xFFFFFFFF);  // header size field, image size field
    ok &= write("update_export", "header_patched", seed(0, 1, 1, 0xFFFF, 0, {}, header.b));
    Seed records;
    records.u32(0x1000 + 0x564000 + 0x20)
        .u8(8)
        .u32(0x46434953)
        .u32(0x7FFFFFF0);  // a SICF record running past its block
    ok &= write("update_export", "record_block_patched", seed(0, 1, 1, 0xFFFF, 0, {}, records.b));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s SEED_DIR\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    const bool ok = acpi_tables() && identity() && records() && capsule() && me_manifest() && variable_answers() &&
                    trace_format() && host_records() && hardware_answers() && update_export();
    return ok ? 0 : 1;
}
