// The update journal: what an update was about to do, written beside the
// board before its first flash request and removed once it ended well, so
// that an update cut by a power loss or a crash can be completed later
// (`recover`, or the same update again) with the board's own data.
#include <cstdio>
#include <cstring>

#include "tools/common/board_layout.h"
#include "tools/common/board_state.h"
#include "tools/common/numbers.h"
#include "tools/common/sha256.h"
#include "tools/zuvoflash/interrupt.h"
#include "tools/zuvoflash/zuvoflash.h"

namespace zuvoflash {

// Beside the file the board path resolves to: a link to the board shares it.
std::string JournalFile(const std::string& board_file) { return tools::ResolvePath(board_file) + ".journal"; }

// The flags go out as fixed-width hex text, 0x100 as "0x00000100", which with its terminator fits
// the 16 bytes. ReadJournal takes the same keys back, so the two must change together.
nlohmann::json JournalJson(const Journal& j) {
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%08X", j.flags);
    return {{"capsule", j.capsule},
            {"capsule_sha256", j.capsule_sha256},
            {"capsule_version", j.capsule_version},
            {"installed_version", j.installed_version},
            {"backup", j.backup},
            {"backup_sha256", j.backup_sha256},
            {"flags", flags},
            {"started", j.started}};
}

// False has two meanings, told apart by *error: empty when there is no journal, filled when one
// exists but cannot be used. CmdRecover depends on that to choose between "nothing to recover" and
// a failure.
bool ReadJournal(const std::string& board_file, Journal* j, std::string* error) {
    std::string path = JournalFile(board_file);
    error->clear();
    if (!tools::FileExists(path)) return false;
    std::vector<uint8_t> bytes;
    if (!tools::ReadWholeFile(path, &bytes, error)) return false;
    // The last argument turns exceptions off; malformed text gives a discarded value, tested
    // below.
    nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    uint32_t flags = 0;
    // Only the capsule and the flags are required. The default "x" is not a number, so a journal
    // without flags is refused as well; the other fields fall back to empty strings.
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("capsule") ||
        !tools::ParseNumber(doc.value("flags", std::string("x")), &flags)) {
        *error = path + " is not an update journal";
        return false;
    }
    j->capsule = doc.value("capsule", "");
    j->capsule_sha256 = doc.value("capsule_sha256", "");
    j->capsule_version = doc.value("capsule_version", "");
    j->installed_version = doc.value("installed_version", "");
    j->backup = doc.value("backup", "");
    j->backup_sha256 = doc.value("backup_sha256", "");
    j->flags = flags;
    j->started = doc.value("started", "");
    return true;
}

bool WriteJournal(const std::string& board_file, const Journal& j, std::string* error) {
    std::string text = JournalJson(j).dump(2) + "\n";
    return tools::WriteFileReplacing(JournalFile(board_file), reinterpret_cast<const uint8_t*>(text.data()),
                                     text.size(), error);
}

// A journal that was never there counts as cleared: a failed remove is an error only while the
// file still exists.
bool ClearJournal(const std::string& board_file, std::string* error) {
    std::string path = JournalFile(board_file);
    if (std::remove(path.c_str()) == 0 || !tools::FileExists(path)) return true;
    *error = "cannot remove " + path;
    return false;
}

void SayUnfinished(const Session& s, const Journal& j) {
    std::printf(
        "an earlier update did not finish: %s (firmware %s over %s, started %s), journal %s\n"
        "  the board's firmware before it is in %s\n"
        "  complete it with: zuvoflash --board %s recover  (or run the same update again)\n",
        j.capsule.c_str(), j.capsule_version.c_str(), j.installed_version.c_str(), j.started.c_str(),
        JournalFile(s.board_file()).c_str(), j.backup.empty() ? "no backup (--no-backup)" : j.backup.c_str(),
        s.board_file().c_str());
}

// Finishes the update without the module's flash sequence: it works out the image the update would
// have left and puts that on the board whole. All inputs are checked against the journal before
// the board is touched, so each early return leaves both board and journal as they were, and
// recover can be tried again.
int CompleteUpdate(Session& s, const Journal& j, const std::string& capsule_file) {
    const std::string capsule = capsule_file.empty() ? j.capsule : capsule_file;
    std::string error;
    std::vector<uint8_t> bytes;
    if (!tools::ReadWholeFile(capsule, &bytes, &error)) {
        std::fprintf(stderr, "zuvoflash: %s (recover CAPSULE names the capsule the update started with)\n",
                     error.c_str());
        return kExitSetup;
    }
    // The hash, not the path, identifies the capsule, so a moved copy given on the command line is
    // accepted while a changed file under the old name is not.
    if (tools::Sha256Hex(bytes.data(), bytes.size()) != j.capsule_sha256) {
        std::fprintf(stderr,
                     "zuvoflash: %s is not the capsule the unfinished update started with (%s, SHA-256 %s); "
                     "nothing was written\n",
                     capsule.c_str(), j.capsule.c_str(), j.capsule_sha256.c_str());
        return kExitSetup;
    }
    // An empty backup path marks an update run with --no-backup. The flash as it stands may be
    // half written, so it cannot stand in as the source of the board's records.
    if (j.backup.empty()) {
        std::fprintf(stderr,
                     "zuvoflash: the unfinished update ran without a backup (--no-backup): the board's own "
                     "records cannot be brought back from it. Put an image on the board from outside "
                     "(zuvoflash restore IMAGE); nothing was written\n");
        return kExitSetup;
    }
    std::vector<uint8_t> backup;
    if (!tools::ReadWholeFile(j.backup, &backup, &error)) {
        std::fprintf(stderr, "zuvoflash: the update's backup: %s; nothing was written\n", error.c_str());
        return kExitSetup;
    }
    // The size is tested first, as the merge below is handed the buffer as a full flash image.
    if (backup.size() != tools::kFlashSize || tools::Sha256Hex(backup.data(), backup.size()) != j.backup_sha256) {
        std::fprintf(stderr,
                     "zuvoflash: %s is no longer the backup the update took (its SHA-256 differs from the "
                     "journal's); nothing was written\n",
                     j.backup.c_str());
        return kExitSetup;
    }
    tools::Identity id;
    // Must come before CapsuleImage is used below, which gives the image of the capsule loaded
    // here. It also fills the identity printed at the end.
    if (int rc = s.LoadCapsule(capsule, &id)) return rc;
    std::vector<uint8_t> now;
    if (!s.ReadFlash(&now)) {
        std::fprintf(stderr, "zuvoflash: the simulated flash cannot be read\n");
        return kExitSetup;
    }
    // The capsule's image with the board's own records, as the update
    // merges them; over the parts the update writes, the rest as it is.
    tools::UpdateScope scope = ScopeOf(j.flags);
    // Records come from the backup, taken before the first flash request, and not from the current
    // flash, where they may be erased already.
    std::vector<uint8_t> merged(s.CapsuleImage(), s.CapsuleImage() + tools::kFlashSize);
    bool records = tools::MergeBoardRecords(merged.data(), backup.data(), scope);
    // Starting from the current flash keeps the regions an update does not write; the loop lays
    // only the updated parts over it.
    std::vector<uint8_t> target = now;
    for (const tools::UpdatedPart& p : tools::UpdatedParts(scope)) {
        // Without a merged record block the update leaves FV_BACKUP alone.
        if (p.region == sim::image::kFvBackup && !scope.whole_fv_backup && !records) continue;
        std::memcpy(&target[p.offset], &merged[p.offset], p.size);
    }
    // Serves the report and the JSON document only. The whole target is loaded even when the count
    // is 0, so the journal still gets removed.
    uint32_t differing = 0;
    for (uint32_t at = 0; at < tools::kFlashSize; at += tools::kBlockSize)
        if (std::memcmp(&now[at], &target[at], tools::kBlockSize) != 0) ++differing;
    std::printf(
        "completing the update of %s (flags 0x%08X) from the backup %s: %u blocks of the board differ from "
        "what the update leaves\n",
        capsule.c_str(), j.flags, j.backup.c_str(), differing);
    // Load, save and journal removal form one critical section: an interrupt between them is
    // counted rather than leaving a new board image with an old journal, or the reverse.
    EnterCritical();
    int rc = s.LoadFactory(&target);
    if (rc == kExitOk) rc = s.SaveBoard();
    // The journal goes only after the board is saved. If the load or the save fails it stays, and
    // recover can be run again.
    if (rc == kExitOk && !ClearJournal(s.board_file(), &error)) {
        std::fprintf(stderr, "zuvoflash: the board is saved, but %s\n", error.c_str());
        rc = kExitSetup;
    }
    // Set while the section is still open, so an interrupt right after LeaveCritical already finds
    // the message that is true of the saved board.
    if (rc == kExitOk) SetStopMessage(kStopBoardSaved);
    LeaveCritical();
    if (rc != kExitOk) return rc;
    std::printf("recovered: the board holds %s (firmware %s) with its own BSA_ data%s of %s\n", capsule.c_str(),
                id.version.c_str(), records ? " and FV_BACKUP records" : "", j.backup.c_str());
    s.doc()["recovered"] = {{"journal", JournalJson(j)}, {"blocks_written", differing}};
    // An interrupt counted during the critical section did not stop the work, but the exit status
    // still reports it.
    return Interrupts() ? kExitInterrupted : kExitOk;
}

int CmdRecover(Session& s, const std::string& capsule) {
    Journal j;
    std::string error;
    if (!ReadJournal(s.board_file(), &j, &error)) {
        if (!error.empty()) {
            std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
            return kExitSetup;
        }
        std::printf("no unfinished update is recorded for %s (no %s): nothing to recover\n", s.board_file().c_str(),
                    JournalFile(s.board_file()).c_str());
        return kExitNothingToDo;
    }
    // Asked before CompleteUpdate reads anything; declining leaves the journal in place for a
    // later run.
    if (!Confirm(s, "Complete the update of " + j.capsule + " on the board " + s.board_file() + "?"))
        return kExitDeclined;
    return CompleteUpdate(s, j, capsule);
}

}  // namespace zuvoflash
