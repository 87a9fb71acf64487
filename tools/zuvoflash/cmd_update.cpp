// update CAPSULE: validate, then install a capsule; what the board held is
// saved first, and interrupts during the flash sequence are handled so that
// the board is never cut silently.
#include <cstdio>

#include "flashmod/module_state.h"
#include "sim/le_bytes.h"
#include "tools/common/board_layout.h"
#include "tools/zuvoflash/interrupt.h"
#include "tools/zuvoflash/zuvoflash.h"

namespace zuvoflash {

namespace {

namespace fm = flashmod;

tools::UpdateScope ScopeOf(uint32_t flags) {
    tools::UpdateScope scope;
    scope.partial = (flags & fm::UPD_PARTIAL) != 0;
    scope.whole_fv_backup = (flags & fm::UPD_WHOLE_FV_BACKUP) != 0;
    scope.clear_nvram = (flags & fm::UPD_CLEAR_NVRAM) != 0;
    scope.replace_us_main = (flags & fm::UPD_REPLACE_US_MAIN) != 0;
    return scope;
}

// What the firmware finds on a board whose update was cut.
void ExplainInterrupted(Session& s) {
    std::vector<uint8_t> flash(tools::kFlashSize);
    if (!s.sim().flash_read(0, flash.data(), tools::kFlashSize)) return;
    const tools::Region* us = &tools::kRegions[sim::image::kFvUsMain];
    bool signed_us = sim::Get32(&flash[us->offset + sim::image::kFvSignatureOffset]) == sim::image::kFvSignature;
    tools::Identity id = tools::ReadIdentity(flash.data());
    std::printf("the board now holds an interrupted update:\n");
    if (!id.found)
        std::printf(
            "  - its identity record is gone: the module refuses every update and backup (ERR_NO_IDENTITY)\n"
            "    until the flash is programmed from outside (zuvoflash factory IMAGE)\n");
    if (!signed_us)
        std::printf(
            "  - FV_US_MAIN has no valid signature (it is written last), so the firmware will not start\n"
            "    from the new image: at the next start it falls back to its boot block's recovery\n");
    else
        std::printf("  - the firmware will start from a partly written image\n");
    std::printf(
        "  run the update again%s; the board's own records are in the backup taken before\n"
        "  (mkcapsule recovery NEW.bin BACKUP OUT.bin makes an image that brings them back)\n",
        id.found ? "" : " after repairing it");
}

}  // namespace

int CmdUpdate(Session& s, const std::string& path) {
    const Options& o = s.options();
    ModuleApi& m = s.module();
    if (int rc = PrepareCapsule(s, path)) return rc;
    if (o.precheck) RunPrechecks(s, false);

    // What the board holds: the same image is not installed twice, and a copy
    // of it keeps the board's own records should the update be cut.
    std::vector<uint8_t> installed;
    bool have_installed = true;
    if (int rc = s.ReadInstalled(&installed, "reading the installed firmware")) {
        if (!(o.flags & fm::UPD_SKIP_BOARD_CHECK)) return rc;
        std::printf("note: the installed firmware cannot be read; no backup, no comparison\n");
        have_installed = false;
    }
    tools::UpdateScope scope = ScopeOf(o.flags);
    if (have_installed) {
        std::printf("installed:         %s\n", tools::IdentityText(tools::ReadIdentity(installed.data())).c_str());
        uint32_t differing = tools::BlocksToWrite(s.CapsuleImage(), installed.data(), scope);
        if (differing == 0 && !o.force) {
            std::printf(
                "nothing to do: the board already holds this image in every part an update writes "
                "(--force installs it anyway)\n");
            return kExitNothingToDo;
        }
        std::printf("blocks that differ from the board: %u\n", differing);
        if (o.backup) {
            std::string error;
            EnterCritical();
            bool ok = tools::WriteFileReplacing(o.BackupPath(), installed, &error);
            LeaveCritical();
            if (!ok) {
                std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
                return kExitSetup;
            }
            std::printf("backup of the installed flash: %s\n", o.BackupPath().c_str());
        }
    }

    uint32_t total = 0;
    if (int rc = RunValidation(s, path, &total)) return rc;
    if (!Confirm(s, "Install " + path + " on the board " + s.board_file() + "?")) return kExitDeclined;

    SimFlashCounters before = s.Counters();
    std::printf("updating the firmware\n");
    Progress& progress = s.progress();
    std::string first_at, cut_at;
    uint32_t cut_after = 0;
    bool cut = false;
    progress.on_record = [&] {
        InterruptTestHook(progress.records());
        int n = Interrupts();
        if (n >= 1 && first_at.empty()) first_at = progress.Where();
        if (n >= 2 && !cut) {
            // Stop at once: from here on no request reaches the flash, as when
            // the power goes.
            cut = true;
            cut_at = progress.Where();
            cut_after = progress.FlashRequests();
            s.sim().fault(SIM_FAULT_POWER_CUT, 0);
        }
    };
    EnterCritical();
    progress.Start(total, scope);
    s.ClearMessage();
    uint32_t status = m.update_bios_firmware(s.capsule().data(), s.Callback(), o.flags);
    progress.Finish();
    progress.on_record = nullptr;
    SimFlashCounters after = s.Counters();
    int saved = s.SaveBoard();
    LeaveCritical();

    std::printf("flash requests: %u erase, %u write; %llu progress records\n",
                after.by_command[2] - before.by_command[2], after.by_command[3] - before.by_command[3],
                static_cast<unsigned long long>(progress.records()));
    if (saved) return saved;
    if (cut) {
        std::printf(
            "stopped by a second interrupt at %s: the flash requests stopped there, as at a power cut "
            "after %u flash requests\n",
            cut_at.c_str(), cut_after);
        std::printf("module status after the cut: %s\n", StatusName(status).c_str());
        ExplainInterrupted(s);
        return kExitStopped;
    }
    s.Report("update", status);
    if (o.flags & fm::UPD_SET_FTM_FLAG) std::printf("FTMActiveFlag: %s\n", s.FtmFlag().c_str());
    if (after.by_command[3] == before.by_command[3] && status == 0)
        std::printf(
            "note: the module wrote nothing itself; for this caller the firmware applies the "
            "verified capsule at the next start\n");
    if (progress.stopped()) std::printf("the flash stopped answering during the sequence (power lost?)\n");
    if (!first_at.empty()) {
        std::printf("an interrupt came at %s; the update ran to its end%s\n", first_at.c_str(),
                    status == 0 ? " and the board holds the new firmware" : "");
        return kExitInterrupted;
    }
    return status == 0 ? kExitOk : kExitModule;
}

}  // namespace zuvoflash
