// info: the module's descriptor and what the board holds: its identity as
// the module judges it, the update signature, an unfinished update.
#include <cstdio>

#include "flashmod/module_state.h"
#include "sim/le_bytes.h"
#include "tools/common/board_layout.h"
#include "tools/zuvoflash/zuvoflash.h"

namespace zuvoflash {

namespace {

namespace fm = flashmod;

// The module's verdict on the installed identity, in words.
std::string IdentityResult(uint32_t status, const tools::Identity& id) {
    // The status is the module's verdict, while the values quoted come from the record in id. The
    // two are read separately, so the caller must pass a pair that belongs to the same flash.
    switch (status) {
    case fm::STATUS_OK: return "this board's firmware";
    case fm::ERR_NO_IDENTITY: return "no identity record (a damaged or interrupted firmware image)";
    case fm::ERR_BOARD_CODE:
        return "the board code differs: " + id.board_code + " (this board: " + tools::kBoardCode + ")";
    case fm::ERR_MODEL: return "the model differs: " + id.model + " (this board: " + tools::kBoardModel + ")";
    case fm::ERR_VENDOR: return "the vendor differs: " + id.vendor + " (this board: " + tools::kBoardVendor + ")";
    case fm::ERR_BOOTEFI_BYTE:
        return "the identity record's flag byte 11 is " + std::to_string(id.byte11) + " (0 or 1 expected)";
    }
    // A status without a case above ends here and is shown by its name.
    return "refused: " + StatusName(status);
}

}  // namespace

// Prints the findings as text and puts most of them in the JSON document as well. A refused
// identity or an interrupted update is a finding and not a failure of the command, so the result
// is kExitOk either way. The unnamed parameter is the path, which this command does not use.
int CmdInfo(Session& s, const std::string&) {
    const ModuleApi& m = s.module();
    nlohmann::json& doc = s.doc();
    std::printf("module:            %s\n", ModuleDescription(s.options().module_path).c_str());
    std::printf("interface version: %u\n", m.check_bios_sw_version());
    std::printf("board model:       %s (%s)\n", Text(m.mb, 32).c_str(), Text(m.model_string, 32).c_str());
    std::printf("vendor:            %s\n", Text(m.customer, 8).c_str());
    std::printf("module's firmware: %s.%s of %s (the version the module was built for)\n",
                Text(m.major_version, 4).c_str(), Text(m.minor_version, 4).c_str(), Text(m.date, 12).c_str());
    // The module's variables are reached through pointers, so these lines show their values at
    // this moment, before get_bios_image is called below.
    std::printf("flash size:        0x%08X bytes\n", *m.flash_size);
    std::printf("hardware compat.:  %u\n", *m.hardware_compatible_version);
    std::printf("system flags:      0x%X   PM base: 0x%X   S5 package: %u\n", *m.systemflag, *m.pmbase, *m.a_s5_pkg);
    // The cast gives product the type that %u expects; printf cannot convert an argument by
    // itself.
    std::printf("logo: %u   product: %u   boot-block version: %u\n", *m.logo, unsigned(*m.product),
                *m.boot_block_version);
    std::printf("caller id:         0x%04X   block count: %u\n", *m.caller_id, *m.block_count);
    std::printf("board:             FTMActiveFlag %s\n", s.FtmFlag().c_str());
    doc["module"] = {{"description", ModuleDescription(s.options().module_path)},
                     {"interface_version", m.check_bios_sw_version()},
                     {"board_model", Text(m.mb, 32)},
                     {"model_string", Text(m.model_string, 32)},
                     {"vendor", Text(m.customer, 8)},
                     {"firmware", Text(m.major_version, 4) + "." + Text(m.minor_version, 4)},
                     {"date", Text(m.date, 12)},
                     {"flash_size", *m.flash_size},
                     {"caller_id", *m.caller_id}};
    doc["ftm_active_flag"] = s.FtmFlag();

    // The module's judgement of the installed firmware, and the record itself
    // as a programmer reads it.
    std::vector<uint8_t> installed(tools::kFlashSize, 0xFF), flash;
    // The size is passed by address and starts as the length of the buffer made above.
    uint32_t size = tools::kFlashSize;
    s.ClearMessage();
    // Only the status of this read is used, as the identity verdict; the bytes shown below come
    // from the separate ReadFlash.
    uint32_t status = m.get_bios_image(installed.data(), &size);
    // This read does not go through get_bios_image, so the identity record can be shown even when
    // the module refuses the image.
    s.ReadFlash(&flash);
    tools::Identity id = tools::ReadIdentity(flash.data());
    std::printf("installed:         %s\n", tools::IdentityText(id).c_str());
    std::printf("identity check:    %s\n", IdentityResult(status, id).c_str());
    std::printf("firmware version:  %s\n", id.version.empty() ? "(none recorded)" : id.version.c_str());
    const tools::Region& us = tools::kRegions[sim::image::kFvUsMain];
    // The signature is a 32-bit little-endian value at a fixed offset inside FV_US_MAIN. An update
    // writes it last, so a missing one marks an update that was cut before its end.
    bool signed_us = sim::Get32(&flash[us.offset + sim::image::kFvSignatureOffset]) == sim::image::kFvSignature;
    std::printf("update signature:  %s\n",
                signed_us ? "complete (FV_US_MAIN carries its signature)"
                          : "interrupted (FV_US_MAIN has no valid signature: the firmware will not start from "
                            "this image)");
    doc["installed"] = IdentityJson(id);
    doc["identity_check"] = {{"status", StatusJson(status)}, {"result", IdentityResult(status, id)}};
    doc["update_signature"] = signed_us ? "complete" : "interrupted";
    Journal j;
    std::string error;
    // False has two meanings, told apart by the error text: empty means there is no journal,
    // anything else means it could not be read. The JSON holds null in both cases.
    if (ReadJournal(s.board_file(), &j, &error)) {
        SayUnfinished(s, j);
        doc["journal"] = JournalJson(j);
    } else {
        std::printf("update journal:    %s\n", error.empty() ? "none (no unfinished update)" : error.c_str());
        doc["journal"] = nullptr;
    }
    // Uses the status kept from get_bios_image; the explanation comes last so that it does not
    // split the list of findings.
    if (status == fm::ERR_NO_IDENTITY) s.ExplainNoIdentity();
    return kExitOk;
}

}  // namespace zuvoflash
