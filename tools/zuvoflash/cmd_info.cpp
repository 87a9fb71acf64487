// info: the module's descriptor and what the board holds.
#include <cstdio>

#include "tools/zuvoflash/zuvoflash.h"

namespace zuvoflash {

int CmdInfo(Session& s, const std::string&) {
    const ModuleApi& m = s.module();
    std::printf("module:            %s\n", ModuleDescription(s.options().module_path).c_str());
    std::printf("interface version: %u\n", m.check_bios_sw_version());
    std::printf("board model:       %s (%s)\n", Text(m.mb, 32).c_str(), Text(m.model_string, 32).c_str());
    std::printf("vendor:            %s\n", Text(m.customer, 8).c_str());
    std::printf("module's firmware: %s.%s of %s (the version the module was built for)\n",
                Text(m.major_version, 4).c_str(), Text(m.minor_version, 4).c_str(), Text(m.date, 12).c_str());
    std::printf("flash size:        0x%08X bytes\n", *m.flash_size);
    std::printf("hardware compat.:  %u\n", *m.hardware_compatible_version);
    std::printf("system flags:      0x%X   PM base: 0x%X   S5 package: %u\n", *m.systemflag, *m.pmbase, *m.a_s5_pkg);
    std::printf("logo: %u   product: %u   boot-block version: %u\n", *m.logo, unsigned(*m.product),
                *m.boot_block_version);
    std::printf("caller id:         0x%04X   block count: %u\n", *m.caller_id, *m.block_count);
    std::printf("board:             FTMActiveFlag %s\n", s.FtmFlag().c_str());
    std::vector<uint8_t> installed;
    if (s.ReadInstalled(&installed, nullptr) == kExitOk) {
        tools::Identity id = tools::ReadIdentity(installed.data());
        std::printf("installed:         %s\n", tools::IdentityText(id).c_str());
        std::printf("firmware version:  %s\n", id.version.empty() ? "(none recorded)" : id.version.c_str());
    } else {
        std::printf("installed:         no identity record (a damaged or interrupted firmware image)\n");
        s.ExplainNoIdentity();
    }
    return kExitOk;
}

}  // namespace zuvoflash
