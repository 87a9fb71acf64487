// zuvoflash: the reference flash utility of this board. It loads the
// firmware-update module, shows its descriptor, runs the platform pre-checks,
// backs up the installed firmware and validates and installs a capsule, in
// the calling order the module relies on: caller identity, then the version
// and pre-checks, then the image read, then the validation pass, then the
// update.
//
// The board is the simulated one, kept whole in its board state file
// (--board, shared with tunerctl: tools/common/board_state.h), so that a
// backup, an update and a second backup tell one story across runs. The
// board file is locked for the whole command and replaced only by a
// complete new file.
//
// Each command is a row of kCommands (main.cpp) and a file of its own
// (cmd_*.cpp); Session (session.cpp) holds what they share.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/common/board_state.h"
#include "tools/common/files.h"
#include "tools/common/image_records.h"
#include "tools/zuvoflash/link.h"
#include "tools/zuvoflash/progress.h"

namespace zuvoflash {

// Exit statuses; 0 to 3 as they always were, the rest added later.
enum Exit {
    kExitOk = 0,
    kExitModule = 1,       // the module refused or failed
    kExitUsage = 2,        // the command line is wrong
    kExitSetup = 3,        // files, the module or the simulated board
    kExitNothingToDo = 4,  // the board already holds this image
    kExitOtherBoard = 5,   // the capsule is for another board (code, model, vendor)
    kExitInterrupted = 6,  // an interrupt came; the update ran to its end
    kExitStopped = 7,      // stopped by an interrupt (the board may hold an interrupted update)
    kExitBusy = 8,         // another command holds the board
    kExitDeclined = 9,     // not confirmed at the prompt
    kExitOlder = 10,       // the capsule holds older firmware than the board (--allow-older)
};

// The exit statuses for --help and the README.
extern const char kExitHelp[];

struct Options {
    std::string board_file;
    std::string module_path;
    uint32_t caller = 0x0100;
    uint32_t flags = 0;
    bool precheck = true;
    bool force = false;
    bool yes = false;
    bool backup = true;
    bool allow_older = false;
    bool json = false;
    std::string backup_file;  // empty: a new file in BOARD.backups
    double lock_wait = 5;     // seconds
    uint32_t firmware_flags = 0;
    std::vector<std::pair<uint32_t, uint32_t>> faults;
};

// "ERR_MODEL (0x80000002)", "success (0x00000000)".
std::string StatusName(uint32_t status);
// {"code": "0x80000002", "name": "ERR_MODEL"} for --json.
nlohmann::json StatusJson(uint32_t status);
// A fixed-width text export, never read past its width.
std::string Text(const char* field, size_t width);
// An identity record as --json shows it.
nlohmann::json IdentityJson(const tools::Identity& id);
// "38.02" as a number to compare (major * 100 + minor); -1 when not a version.
int VersionNumber(const std::string& version);

class Session {
public:
    explicit Session(const Options& o);

    // Checks the outputs, locks the board, binds the module and the board and
    // loads the board's files (creating them from the factory image when the
    // board file is missing). writes_board: the command replaces the board;
    // own_image: it puts an image of its own on it (factory).
    int Open(bool writes_board, bool own_image, const std::vector<std::string>& outputs);

    const Options& options() const { return o_; }
    ModuleApi& module() { return module_; }
    SimApi& sim() { return sim_; }
    Progress& progress() { return progress_; }
    std::vector<uint8_t>& capsule() { return capsule_; }
    // The document --json prints when the command ends.
    nlohmann::json& doc() { return doc_; }

    // Empties the module's message before a call, so that what Message()
    // says afterwards is what the call stored ("" when it stored nothing).
    void ClearMessage();
    std::string Message() const;
    // "<what>: <status>" and, when the call stored a message, "module says".
    void Report(const char* what, uint32_t status);
    // The module's interface version is the one this utility speaks.
    bool VersionOk();

    // The board file: the whole simulated board.
    const std::string& board_file() const { return o_.board_file; }
    // Every file that holds a part of the board or of its state: none of
    // them may be named as a backup.
    std::vector<std::string> StateFiles() const;
    // The board's files into the simulator (a new board gets the factory
    // image) and back; each the one place that reads or writes them.
    int LoadBoard(bool own_image);
    int SaveBoard();
    // Puts an image (the factory image when null) on the simulated flash.
    int LoadFactory(const std::vector<uint8_t>* image);
    // The whole simulated flash as a programmer reads it (ME region too).
    bool ReadFlash(std::vector<uint8_t>* flash);

    // The installed flash as the module reads it (ZUVO_get_bios_image);
    // reports a failure as what (null: quietly) and returns its exit status.
    int ReadInstalled(std::vector<uint8_t>* image, const char* what);
    // Reads a capsule file into the call buffer, after the checks a careful
    // utility makes: size, header, identity. 0 or the exit status.
    int LoadCapsule(const std::string& path, tools::Identity* identity);
    // The image inside the loaded capsule (16 MiB).
    const uint8_t* CapsuleImage() const;

    // What the firmware variable of --set-ftm holds.
    std::string FtmFlag();
    SimFlashCounters Counters();
    // The callback value handed to the module.
    uintptr_t Callback() const;

    // Explains ERR_NO_IDENTITY: the board holds a damaged or interrupted image.
    void ExplainNoIdentity();
    // Explains ERR_PARTIAL_PRECHECK: which installed volume lacks its
    // signature, and the option that skips the check.
    void ExplainPartialPrecheck();

private:
    tools::BoardBackend Backend();

    Options o_;
    ModuleApi module_ = {};
    SimApi sim_ = {};
    Progress progress_;
    std::vector<uint8_t> capsule_;
    tools::BoardFile board_;
    nlohmann::json doc_ = nlohmann::json::object();
};

// The scope of an update (which parts it writes) from its flags.
tools::UpdateScope ScopeOf(uint32_t flags);

// The backups of a board: new files in BOARD.backups, named by the installed
// version and the time, each listed with its digest in BOARD.backups/manifest.json.
std::string BackupsFolder(const std::string& board_file);
// Why path must not take a backup of this board ("" when it may): the board
// or one of its state files, the capsule, and with refuse_existing any file
// that exists.
std::string RefuseBackupPath(const Session& s, const std::string& path, const std::string& capsule,
                             bool refuse_existing);
// Saves image as a new backup (at --backup or in BOARD.backups); *path
// receives where it went. 0 or the exit status, with a message.
int TakeBackup(Session& s, const std::vector<uint8_t>& image, std::string* path);

// The update journal beside the board (BOARD.journal): written before the
// first flash request of an update, removed when the update has ended well.
struct Journal {
    std::string capsule;         // the capsule file as given
    std::string capsule_sha256;  // of the whole capsule file
    std::string capsule_version;
    std::string installed_version;
    std::string backup;  // "" with --no-backup
    std::string backup_sha256;
    uint32_t flags = 0;
    std::string started;  // UTC, 20261226T031500
};
std::string JournalFile(const std::string& board_file);
// False when there is none; *error is set when one is there but unreadable.
bool ReadJournal(const std::string& board_file, Journal* j, std::string* error);
bool WriteJournal(const std::string& board_file, const Journal& j, std::string* error);
bool ClearJournal(const std::string& board_file, std::string* error);
nlohmann::json JournalJson(const Journal& j);
// The lines info, check and update print when an update did not finish.
void SayUnfinished(const Session& s, const Journal& j);
// Builds the board an unfinished update meant to leave (the capsule's image
// with the backup's BSA_ data and FV_BACKUP records over the parts the
// update writes, every other part as the board holds it) and puts it on the
// board. capsule_file: the capsule to use (checked against the journal).
int CompleteUpdate(Session& s, const Journal& j, const std::string& capsule_file);
// "20261226T031500", UTC now.
std::string TimeStamp();

// The commands, one file each. arg is the command's argument ("" when none).
int CmdInfo(Session& s, const std::string& arg);
int CmdPrecheck(Session& s, const std::string& arg);
int CmdBackup(Session& s, const std::string& arg);
int CmdCheck(Session& s, const std::string& arg);
int CmdUpdate(Session& s, const std::string& arg);
int CmdFactory(Session& s, const std::string& arg);
int CmdRestore(Session& s, const std::string& arg);
int CmdRecover(Session& s, const std::string& arg);
int CmdVerify(Session& s, const std::string& arg);
int CmdBackups(Session& s, const std::string& arg);

// The pre-checks 1 to 3; standalone: the precheck command (failures count).
int RunPrechecks(Session& s, bool standalone);
// Reads a capsule and checks whose image it holds (check and update).
int PrepareCapsule(Session& s, const std::string& path);
// A 16 MiB image, or the image inside a capsule of this board, from a file.
int LoadImageFile(const std::string& path, std::vector<uint8_t>* image, bool* capsule);
// The validation pass; *total receives the block count.
int RunValidation(Session& s, const std::string& path, uint32_t* total);
// On a terminal, asks "question [y/N]"; true without a terminal or with --yes.
bool Confirm(const Session& s, const std::string& question);

}  // namespace zuvoflash
