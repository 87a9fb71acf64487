// The backups an update takes: each a new file in BOARD.backups (or at
// --backup), never written over, and listed with its digest in the folder's
// manifest so that `backups` can tell a copy that changed or went missing.
#include <cstdio>
#include <ctime>

#include "tools/common/board_state.h"
#include "tools/common/sha256.h"
#include "tools/zuvoflash/interrupt.h"
#include "tools/zuvoflash/zuvoflash.h"

namespace zuvoflash {

namespace {

// The manifest stays in the board's own folder even when --backup sends the copy elsewhere.
std::string ManifestFile(const std::string& board_file) { return BackupsFolder(board_file) + "/manifest.json"; }

// The manifest's entries; an empty list when there is none. false when one
// is there but cannot be read.
bool ReadManifest(const std::string& board_file, nlohmann::json* entries, std::string* error) {
    *entries = nlohmann::json::array();
    std::string path = ManifestFile(board_file);
    if (!tools::FileExists(path)) return true;
    std::vector<uint8_t> bytes;
    if (!tools::ReadWholeFile(path, &bytes, error)) return false;
    // The last argument turns exceptions off, so broken JSON comes back as a discarded value. The
    // type and key tests must precede doc["backups"], since indexing an array by name throws and
    // indexing an object adds a missing key.
    nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("backups") || !doc["backups"].is_array()) {
        *error = path + " is not a backup manifest";
        return false;
    }
    *entries = doc["backups"];
    return true;
}

// Accepts both separators; a path without one is returned whole.
std::string FileName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Beside the file the board path resolves to: a link to the board shares them.
std::string BackupsFolder(const std::string& board_file) { return tools::ResolvePath(board_file) + ".backups"; }

// UTC in a fixed width and without colons, which Windows does not allow in file names. It resolves
// to one second, so backups taken within the same second share a stamp.
std::string TimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm = {};
#if defined(_WIN32)
    gmtime_s(&tm, &now);
#else
    gmtime_r(&now, &tm);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &tm);
    return text;
}

// Returns the reason for refusing the path, or an empty string when it may be used. An empty
// capsule skips the capsule test.
std::string RefuseBackupPath(const Session& s, const std::string& path, const std::string& capsule,
                             bool refuse_existing) {
    static const char* const kWhat[] = {"the board file", "the board's lock file", "the board's update journal",
                                        "the backup manifest"};
    std::vector<std::string> state = s.StateFiles();
    std::string absolute = tools::AbsolutePath(path);
    for (size_t i = 0; i < state.size(); ++i)
        if (tools::SameFile(path, state[i]) || absolute == tools::AbsolutePath(state[i]))
            return path + " is " + kWhat[i < 4 ? i : 0] + "; a backup goes to a file of its own";
    if (!capsule.empty() && (tools::SameFile(path, capsule) || absolute == tools::AbsolutePath(capsule)))
        return path + " is the capsule being installed; a backup goes to a file of its own";
    if (refuse_existing && tools::FileExists(path))
        return path + " exists; a backup never replaces a file (name a new one)";
    return "";
}

// The image is saved before the manifest is touched. Failing to make the folder or write the image
// returns kExitSetup, while trouble with the manifest only prints a note, because the backup
// already exists by then.
int TakeBackup(Session& s, const std::vector<uint8_t>& image, std::string* path) {
    const std::string& board = s.board_file();
    // ReadIdentity gets the pointer without a size, so image must be long enough to hold the
    // identity.
    tools::Identity id = tools::ReadIdentity(image.data());
    std::string version = id.version.empty() ? "unknown" : id.version;
    std::string stamp = TimeStamp(), error;
    if (!s.options().backup_file.empty()) {
        *path = s.options().backup_file;
    } else {
        if (!tools::MakeFolder(BackupsFolder(board), &error)) {
            std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
            return kExitSetup;
        }
        // Two backups within a second get a number; none replaces another.
        std::string base = BackupsFolder(board) + "/" + version + "-" + stamp;
        *path = base + ".bin";
        // If base.bin is taken it tries base-2.bin, then base-3.bin, and stops at base-999.bin at
        // the latest.
        for (int n = 2; tools::FileExists(*path) && n < 1000; ++n) *path = base + "-" + std::to_string(n) + ".bin";
    }
    if (!tools::WriteFileNew(*path, image, &error)) {
        std::fprintf(stderr, "zuvoflash: cannot save the backup: %s\n", error.c_str());
        return kExitSetup;
    }
    nlohmann::json entries;
    if (!ReadManifest(board, &entries, &error)) {
        // The backup itself is written; an unreadable list is kept aside.
        std::string aside = ManifestFile(board) + ".unreadable-" + stamp;
        std::string ignored;
        // The old list has to leave this name first, because the new manifest is written to the
        // same path below.
        tools::RenameReplacing(ManifestFile(board), aside, &ignored);
        std::printf("note: %s; kept as %s, a new manifest begins\n", error.c_str(), aside.c_str());
        entries = nlohmann::json::array();
    }
    // A copy in the board's folder is listed by its bare name, so the entry still resolves after
    // the board and its folder move together. A --backup file is listed by its absolute path.
    bool inside = s.options().backup_file.empty();
    // The digest comes from the image in memory, not from the file read back, so it records what
    // the copy was meant to hold.
    entries.push_back({{"file", inside ? FileName(*path) : tools::AbsolutePath(*path)},
                       {"version", version},
                       {"identity", tools::IdentityText(id)},
                       {"time", stamp},
                       {"size", image.size()},
                       {"sha256", tools::Sha256Hex(image.data(), image.size())}});
    // The document is built anew from the old entries plus this one; other top-level keys of an
    // earlier manifest are not carried over.
    std::string text = nlohmann::json({{"board", board}, {"backups", entries}}).dump(2) + "\n";
    // The folder is made here again because a --backup run skipped the branch that makes it.
    if (!tools::MakeFolder(BackupsFolder(board), &error) ||
        !tools::WriteFileReplacing(ManifestFile(board), reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                   &error))
        std::printf("note: the backup is saved, but the manifest could not be updated: %s\n", error.c_str());
    return kExitOk;
}

// Only reads: unlike TakeBackup it stops at an unreadable manifest instead of setting it aside. A
// board without a manifest prints "none" and succeeds.
int CmdBackups(Session& s, const std::string&) {
    nlohmann::json entries;
    std::string error;
    if (!ReadManifest(s.board_file(), &entries, &error)) {
        std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
        return kExitSetup;
    }
    nlohmann::json out = nlohmann::json::array();
    std::printf("backups of %s (%s):\n", s.board_file().c_str(), BackupsFolder(s.board_file()).c_str());
    if (entries.empty()) std::printf("  none\n");
    int bad = 0;
    // e is a copy, so the path and state added below reach the report but not the entries.
    for (nlohmann::json e : entries) {
        std::string file = e.value("file", "");
        // Undoes the naming that TakeBackup chose: no separator means a file in the board's
        // folder, anything else is used as it stands.
        std::string path =
            file.find_first_of("/\\") == std::string::npos ? BackupsFolder(s.board_file()) + "/" + file : file;
        std::vector<uint8_t> bytes;
        std::string state;
        if (!tools::FileExists(path))
            state = "missing";
        else if (!tools::ReadWholeFile(path, &bytes, &error))
            state = "unreadable";
        else
            state = tools::Sha256Hex(bytes.data(), bytes.size()) == e.value("sha256", "") ? "intact" : "changed";
        // One missing, unreadable or changed copy is enough for kExitModule, but the loop still
        // reports the rest.
        if (state != "intact") ++bad;
        std::printf("  %-40s %s  %s  %s\n", file.c_str(), e.value("version", "?").c_str(), e.value("time", "?").c_str(),
                    state.c_str());
        e["path"] = path;
        e["state"] = state;
        out.push_back(e);
    }
    // Set before the exit status is chosen, so the document lists the damaged copies too.
    s.doc()["backups"] = out;
    return bad ? kExitModule : kExitOk;
}

}  // namespace zuvoflash
