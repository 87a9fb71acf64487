// update CAPSULE: validate, then install a capsule. Only after the utility's
// own checks, the validation pass and the confirmation does anything change:
// a new backup of the board, the update journal, the flash sequence, the
// board file. Interrupts are handled so that the board is never cut silently,
// and a cut or failed sequence leaves the journal for `recover`.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flashmod/module_state.h"
#include "sim/le_bytes.h"
#include "tools/common/board_layout.h"
#include "tools/common/sha256.h"
#include "tools/zuvoflash/interrupt.h"
#include "tools/zuvoflash/zuvoflash.h"

namespace zuvoflash {

namespace fm = flashmod;

// Installs a capsule so that a cut sequence can be completed later. CmdUpdate checks the capsule,
// hands over to Unfinished when a journal exists, compares it with the board, validates and asks.
// Backup, journal, flash sequence and board save then follow in that order. The journal must be
// written before the first flash request, because recovery works from it; it is removed after a
// good end or when the flash proves unchanged. During the sequence a progress callback counts
// interrupts: the first is noted, the second cuts the flash. ScopeOf turns the update flags into
// the scope that the block comparison and the progress display share.
tools::UpdateScope ScopeOf(uint32_t flags) {
    tools::UpdateScope scope;
    scope.partial = (flags & fm::UPD_PARTIAL) != 0;
    scope.whole_fv_backup = (flags & fm::UPD_WHOLE_FV_BACKUP) != 0;
    scope.clear_nvram = (flags & fm::UPD_CLEAR_NVRAM) != 0;
    scope.replace_us_main = (flags & fm::UPD_REPLACE_US_MAIN) != 0;
    return scope;
}

namespace {

// One byte other than 0xFF is enough for false; a size of 0 gives true.
bool AllErased(const uint8_t* p, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

// What became of each region between two reads of the flash.
std::vector<std::string> ChangedRegions(const std::vector<uint8_t>& before, const std::vector<uint8_t>& now) {
    std::vector<std::string> out;
    for (const tools::Region& r : tools::kRegions) {
        // Rounds up, so a region one byte longer than a block counts as 2 blocks.
        uint32_t blocks = 0, total = (r.size + tools::kBlockSize - 1) / tools::kBlockSize;
        // A block counts once however many of its bytes differ, and one that was rewritten with
        // the same content does not count at all.
        for (uint32_t at = 0; at < r.size; at += tools::kBlockSize)
            if (std::memcmp(&before[r.offset + at], &now[r.offset + at], tools::kBlockSize) != 0) ++blocks;
        if (!blocks) continue;
        std::string line = std::string(r.name) + ": ";
        // Reached only for a region with at least one changed block. It is judged by what the
        // whole region holds now, so "erased" means that no data is left in it, even if some
        // blocks were 0xFF before.
        if (AllErased(&now[r.offset], r.size))
            line += "erased";
        else
            line += "rewritten in " + std::to_string(blocks) + " of " + std::to_string(total) + " blocks";
        out.push_back(line);
    }
    return out;
}

// What the board holds after a sequence that did not end well, and what to
// do. False when the flash is as it was before the sequence.
bool ExplainBoard(Session& s, const std::vector<uint8_t>& before, const std::string& backup) {
    std::vector<uint8_t> now;
    // An unreadable flash counts as changed. The callers remove the journal on false, and without
    // a read nothing proves that the board is intact.
    if (!s.ReadFlash(&now)) return true;
    std::vector<std::string> changed = ChangedRegions(before, now);
    s.doc()["changed_regions"] = changed;
    // No difference in any region is the one case that returns false, and the callers then drop
    // the journal because there is nothing to recover.
    if (changed.empty()) {
        std::printf("nothing was written to the flash: the board holds its firmware as before\n");
        return false;
    }
    const tools::Region& us = tools::kRegions[sim::image::kFvUsMain];
    bool signed_us = sim::Get32(&now[us.offset + sim::image::kFvSignatureOffset]) == sim::image::kFvSignature;
    tools::Identity id = tools::ReadIdentity(now.data());
    std::printf("the board now holds an interrupted update; what changed:\n");
    for (const std::string& c : changed) std::printf("  - %s\n", c.c_str());
    // The identity record and the signature are tested separately, so the notes on both can appear
    // for the same board.
    if (!id.found)
        std::printf("  its identity record is gone: the module refuses every update and backup (ERR_NO_IDENTITY)\n");
    if (!signed_us)
        std::printf(
            "  FV_US_MAIN has no valid signature (it is written last): at the next start the firmware falls back\n"
            "  to its boot block's recovery\n");
    else
        std::printf("  the firmware would start from a partly written image\n");
    std::printf(
        "do not switch the board off or restart it before it is repaired.\n"
        "  the board's firmware before the update: %s\n"
        "  repair it now with: zuvoflash --board %s recover\n"
        "  (it completes the update with the board's own BSA_ data and FV_BACKUP records from that backup;\n"
        "  running the same update again does the same)\n",
        backup.empty() ? "not saved (--no-backup)" : backup.c_str(), s.board_file().c_str());
    return true;
}

// The unfinished update recorded beside the board: completed when this is
// its capsule, else the update is refused until it is.
int Unfinished(Session& s, const Journal& j, const std::string& path) {
    SayUnfinished(s, j);
    s.doc()["journal"] = JournalJson(j);
    std::vector<uint8_t> bytes;
    std::string error;
    // The capsule is known by its SHA-256 and not by its name, so a renamed or moved copy is
    // accepted. A file that cannot be read is treated like a wrong one: the || ends before the
    // hash is taken.
    if (!tools::ReadWholeFile(path, &bytes, &error) ||
        tools::Sha256Hex(bytes.data(), bytes.size()) != j.capsule_sha256) {
        std::fprintf(stderr,
                     "zuvoflash: %s is not the capsule of the unfinished update; complete that one first "
                     "(zuvoflash --board %s recover), then install this one. Nothing was written\n",
                     path.c_str(), s.board_file().c_str());
        return kExitSetup;
    }
    // The flags of the first attempt win over those given now, so that the completed update covers
    // the same parts as the one that was cut.
    if (s.options().flags != j.flags)
        std::printf("note: completed with the flags the update started with (0x%08X)\n", j.flags);
    std::printf("completing that update from its backup instead of taking a new one\n");
    if (!Confirm(s, "Complete the update of " + path + " on the board " + s.board_file() + "?")) return kExitDeclined;
    s.doc()["outcome"] = "recovered";
    return CompleteUpdate(s, j, path);
}

// Test hook: ZUVOFLASH_TEST_REQUEST_LOG=FILE lists the flash requests of
// the command, one a line: number (from 1, as --fault power-cut counts them),
// command, offset. The cut points of the tests are found in it.
void WriteRequestLog(Session& s) {
    const char* path = std::getenv("ZUVOFLASH_TEST_REQUEST_LOG");
    // Nothing is logged unless the variable is set and the simulator offers its request list.
    if (!path || !s.sim().requests) return;
    // The first call, with no buffer, asks only for the number of requests; the second fills the
    // buffer.
    uint32_t n = s.sim().requests(nullptr, 0);
    // Each request takes four words, of which the command and the offset are used here. The four
    // extra words keep the buffer from being empty when there were no requests.
    std::vector<uint32_t> log(size_t(n) * 4 + 4);
    n = s.sim().requests(log.data(), n);
    std::FILE* f = std::fopen(path, "wb");  // the same lines on every system
    if (!f) return;
    // The index starts at 0 and the printed number at 1: i = 2 reads log[8] and log[9] and prints
    // request 3.
    for (uint32_t i = 0; i < n; ++i) std::fprintf(f, "%u 0x%02X 0x%06X\n", i + 1, log[4 * i], log[4 * i + 1]);
    std::fclose(f);
}

}  // namespace

// Each return before EnterCritical leaves the flash as it was, except the one through Unfinished,
// which may complete an earlier update. After EnterCritical, each way out must call LeaveCritical
// first.
int CmdUpdate(Session& s, const std::string& path) {
    const Options& o = s.options();
    ModuleApi& m = s.module();
    nlohmann::json& doc = s.doc();
    if (int rc = PrepareCapsule(s, path)) return rc;
    // Needs the capsule that PrepareCapsule has just loaded. The version in it serves the
    // comparison below and goes into the journal.
    const tools::Identity capsule_id = tools::ReadIdentity(s.CapsuleImage());
    {
        Journal j;
        std::string error;
        if (ReadJournal(s.board_file(), &j, &error)) return Unfinished(s, j, path);
        // A journal that exists but cannot be read may still describe a cut update, so no new one
        // is started over it.
        if (!error.empty()) {
            std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
            return kExitSetup;
        }
    }
    // The return code is not needed: with standalone false, RunPrechecks returns kExitOk whatever
    // the module answers.
    if (o.precheck) RunPrechecks(s, false);
    InterruptTestPhase("checks");

    // What the board holds: the same image is not installed twice, an older
    // one only when asked for, and a copy of it keeps the board's own records
    // should the update be cut.
    std::vector<uint8_t> installed;
    bool have_installed = true;
    if (int rc = s.ReadInstalled(&installed, "reading the installed firmware")) {
        // A failed read ends the update unless the board check is to be skipped. In that case
        // have_installed turns off the version check, the block comparison and the backup
        // together.
        if (!(o.flags & fm::UPD_SKIP_BOARD_CHECK)) return rc;
        std::printf("note: the installed firmware cannot be read; no backup, no comparison\n");
        have_installed = false;
    }
    tools::UpdateScope scope = ScopeOf(o.flags);
    tools::Identity installed_id;
    if (have_installed) {
        installed_id = tools::ReadIdentity(installed.data());
        doc["installed"] = IdentityJson(installed_id);
        std::printf("installed:         %s\n", tools::IdentityText(installed_id).c_str());
        int have = VersionNumber(installed_id.version), want = VersionNumber(capsule_id.version);
        // A negative number means that the version gives nothing to compare, and the check is then
        // passed over. With have 12 and want 11 the capsule is older; with 12 and 12 it goes on to
        // the block comparison.
        if (have >= 0 && want >= 0 && want < have) {
            if (!o.allow_older) {
                std::fprintf(stderr,
                             "zuvoflash: %s holds firmware %s, older than the board's %s; refused (--allow-older "
                             "installs it)\n",
                             path.c_str(), capsule_id.version.c_str(), installed_id.version.c_str());
                doc["outcome"] = "older refused";
                return kExitOlder;
            }
            std::printf("note: installing the older firmware %s over %s (--allow-older)\n", capsule_id.version.c_str(),
                        installed_id.version.c_str());
        }
        // Counted with the scope of this update, so differences in parts that these flags leave
        // alone do not make an update necessary.
        uint32_t differing = tools::BlocksToWrite(s.CapsuleImage(), installed.data(), scope);
        doc["blocks_differing"] = differing;
        if (differing == 0 && !o.force) {
            std::printf(
                "nothing to do: the board already holds this image in every part an update writes "
                "(--force installs it anyway)\n");
            doc["outcome"] = "nothing to do";
            return kExitNothingToDo;
        }
        std::printf("blocks that differ from the board: %u\n", differing);
    }

    uint32_t total = 0;
    // Validation also gives the block total that the progress display is started with further
    // down.
    if (int rc = RunValidation(s, path, &total)) return rc;
    if (!Confirm(s, "Install " + path + " on the board " + s.board_file() + "?")) {
        doc["outcome"] = "declined";
        return kExitDeclined;
    }

    // From here on the utility writes: the backup, the journal, the flash.
    // An interrupt before the first flash request stops with nothing written.
    EnterCritical();
    SetCriticalMessage(kFirstInBackup);
    Journal journal;
    if (o.backup && have_installed) {
        InterruptTestPhase("backup");
        // A failed backup stops the update while nothing has been written to the flash or the
        // journal. On success the path of the backup is in the journal record.
        if (int rc = TakeBackup(s, installed, &journal.backup)) {
            LeaveCritical();
            return rc;
        }
        journal.backup = tools::AbsolutePath(journal.backup);
        // The hash is taken from the image in memory, the same bytes that were handed to
        // TakeBackup, and not from the saved file.
        journal.backup_sha256 = tools::Sha256Hex(installed.data(), installed.size());
        std::printf("backup of the installed flash: %s\n", journal.backup.c_str());
        doc["backup"] = journal.backup;
    }
    // No journal has been written at this point, so stopping needs no clean-up; a finished backup
    // is kept.
    if (Interrupts()) {
        LeaveCritical();
        std::printf("stopped by an interrupt while the backup was saved: %s; nothing was written to the board\n",
                    journal.backup.empty() ? "no backup" : ("the backup " + journal.backup + " is complete").c_str());
        doc["outcome"] = "stopped";
        return kExitStopped;
    }
    {
        std::vector<uint8_t> bytes;
        std::string error;
        tools::ReadWholeFile(path, &bytes, &error);
        // Absolute, so that recover finds them from any folder.
        journal.capsule = tools::AbsolutePath(path);
        // Unfinished compares this hash with the file it is given, which is how a later run
        // recognises the capsule.
        journal.capsule_sha256 = tools::Sha256Hex(bytes.data(), bytes.size());
        journal.capsule_version = capsule_id.version;
        // Comes from a default Identity when the installed firmware could not be read.
        journal.installed_version = installed_id.version;
        journal.flags = o.flags;
        journal.started = TimeStamp();
        InterruptTestPhase("journal");
        // Without a journal a cut sequence could not be completed later, so a failed write ends
        // the update before the flash is touched.
        if (!WriteJournal(s.board_file(), journal, &error)) {
            LeaveCritical();
            std::fprintf(stderr, "zuvoflash: cannot record the update: %s; nothing was written to the board\n",
                         error.c_str());
            return kExitSetup;
        }
        if (Interrupts()) {
            // The journal is on disk already and must go again; otherwise the next update would be
            // sent to Unfinished for a flash that was never changed.
            ClearJournal(s.board_file(), &error);
            LeaveCritical();
            std::printf("stopped by an interrupt before the first flash request: nothing was written to the board%s\n",
                        journal.backup.empty() ? "" : (" (the backup " + journal.backup + " is kept)").c_str());
            doc["outcome"] = "stopped";
            return kExitStopped;
        }
    }
    std::vector<uint8_t> before;
    // ExplainBoard compares against this copy. The image in installed would not do: it may be
    // missing, and the module reads the ME region as 0xFF, which would look like a change.
    s.ReadFlash(&before);

    SetCriticalMessage(kFirstInSequence);
    // The counters keep running, so this sequence's own requests are the difference between this
    // copy and the one taken at its end.
    SimFlashCounters start = s.Counters();
    std::printf("updating the firmware\n");
    Progress& progress = s.progress();
    std::string first_at, cut_at;
    uint32_t cut_after = 0;
    bool cut = false;
    // Called for progress records while the module is still at work, and therefore the place where
    // an interrupt can act in the middle of the sequence. The lambda writes to the locals above by
    // reference.
    progress.on_record = [&] {
        // The test hook comes before the count is read, so an interrupt it raises is seen at this
        // same record.
        InterruptTestHook(progress.records());
        int n = Interrupts();
        // With a count of 1 the place is noted and the update goes on, since stopping would leave
        // a half-written flash. At 2 the cut follows. If the count goes from 0 to 2 between two
        // records, both places are set at the same one.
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
    progress.Start(total, scope);
    s.ClearMessage();
    // The whole flash sequence runs inside this call. After a cut it still returns, with whatever
    // status the module makes of a flash that no longer answers.
    uint32_t status = m.update_bios_firmware(s.capsule().data(), s.Callback(), o.flags);
    progress.Finish();
    // The callback refers to locals of this function, so it is removed before they go out of
    // scope.
    progress.on_record = nullptr;
    const std::string end_at = progress.Where();
    WriteRequestLog(s);
    InterruptTestPhase("after-sequence");
    // An interrupt after the last progress record: the sequence had ended.
    bool after_sequence = Interrupts() > 0 && first_at.empty() && !cut;
    SimFlashCounters end = s.Counters();
    SetCriticalMessage(kFirstInSave);
    // Taken just before the save, so that a higher count afterwards shows an interrupt that came
    // during it: 0 before and 1 after sets during_save, 1 before and 1 after does not.
    int interrupts_before_save = Interrupts();
    InterruptTestPhase("save");
    // The board is saved after a cut or a failure too, so that the file shows the state that
    // recover has to repair.
    int saved = s.SaveBoard();
    bool during_save = Interrupts() > interrupts_before_save && !after_sequence && first_at.empty();
    // The status alone is not enough: the file must be saved, no cut made and the flash still
    // answering. Only then is the journal removed here.
    bool ended_well = saved == kExitOk && !cut && status == 0 && !progress.stopped();
    std::string error;
    // A journal that cannot be removed does not turn a good update into a failure; recover would
    // only write the same image once more.
    if (ended_well && !ClearJournal(s.board_file(), &error))
        std::printf("note: the update ended, but %s (recover would write the same image again)\n", error.c_str());
    SetStopMessage(ended_well ? kStopUpdated : kStopBoardSaved);
    LeaveCritical();
    InterruptTestPhase("done");

    // Entry 2 counts erases and entry 3 writes. With 3 erases before the sequence and 10 after it,
    // 7 are reported.
    uint32_t erases = end.by_command[2] - start.by_command[2], writes = end.by_command[3] - start.by_command[3];
    std::printf("flash requests: %u erase, %u write; %llu progress records\n", erases, writes,
                static_cast<unsigned long long>(progress.records()));
    doc["flash_requests"] = {{"erase", erases}, {"write", writes}};
    doc["update"] = StatusJson(status);
    // A failed save is handled before a cut or a module error, because the file then still holds
    // the old board whatever the sequence did. The journal stays.
    if (saved) {
        std::printf(
            "the board file %s was left as it was before this update; the journal stays, so "
            "'zuvoflash --board %s recover' completes the update once the file can be written\n",
            s.board_file().c_str(), s.board_file().c_str());
        doc["outcome"] = "not saved";
        return saved;
    }
    // Tested before the module's status, since an error status after a cut is a result of the cut
    // and would otherwise be reported as a failed update.
    if (cut) {
        std::printf(
            "stopped by a second interrupt at %s: the flash requests stopped there, as at a power cut "
            "after %u flash requests\n",
            cut_at.c_str(), cut_after);
        std::printf("module status after the cut: %s\n", StatusName(status).c_str());
        // The journal is dropped only when the cut came before anything changed in the flash;
        // otherwise it stays for recover.
        if (!ExplainBoard(s, before, journal.backup)) ClearJournal(s.board_file(), &error);
        doc["outcome"] = "stopped";
        return kExitStopped;
    }
    s.Report("update", status);
    if (o.flags & fm::UPD_SET_FTM_FLAG) std::printf("FTMActiveFlag: %s\n", s.FtmFlag().c_str());
    // Status 0 without a single write is a valid result, and the note explains why the flash still
    // holds the old firmware.
    if (writes == 0 && status == 0)
        std::printf(
            "note: the module wrote nothing itself; for this caller the firmware applies the "
            "verified capsule at the next start\n");
    // A flash that stopped answering counts as a failure even if the module returned status 0.
    if (progress.stopped() || status != 0) {
        if (progress.stopped())
            std::printf(
                "the flash stopped answering at %s, after %u flash requests: the power may have gone, or the "
                "flash part failed\n",
                end_at.c_str(), progress.FlashRequests());
        else if (status == fm::ERR_FLASH_FAILED)
            std::printf("the flash refused a request at %s (an erase or a write that did not take)\n", end_at.c_str());
        if (!ExplainBoard(s, before, journal.backup)) ClearJournal(s.board_file(), &error);
        doc["outcome"] = progress.stopped() ? "power cut" : "failed";
        return kExitModule;
    }
    doc["outcome"] = "updated";
    // At most one of the three cases below applies: after_sequence needs an empty first_at, and
    // during_save needs both of the others to be unset. All three end in kExitInterrupted although
    // the outcome is "updated", so a script can tell that an interrupt came.
    if (!first_at.empty()) {
        std::printf("an interrupt came at %s; the update ran to its end and the board holds the new firmware\n",
                    first_at.c_str());
        return kExitInterrupted;
    }
    if (after_sequence) {
        std::printf(
            "an interrupt came after the flash sequence had ended; the board was saved and holds the new "
            "firmware\n");
        return kExitInterrupted;
    }
    if (during_save) {
        std::printf(
            "an interrupt came while the board was saved; the save was completed first and the board "
            "holds the new firmware\n");
        return kExitInterrupted;
    }
    return kExitOk;
}

}  // namespace zuvoflash
