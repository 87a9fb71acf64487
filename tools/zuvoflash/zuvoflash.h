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
    std::string backup_file;  // empty: beside the board file
    double lock_wait = 5;     // seconds
    uint32_t firmware_flags = 0;
    std::vector<std::pair<uint32_t, uint32_t>> faults;

    // Where update saves the installed flash before it flashes.
    std::string BackupPath() const { return backup_file.empty() ? board_file + ".backup.bin" : backup_file; }
};

// "ERR_MODEL (0x80000002)", "success (0x00000000)".
std::string StatusName(uint32_t status);
// A fixed-width text export, never read past its width.
std::string Text(const char* field, size_t width);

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
    int SaveBoard();
    // Puts an image (the factory image when null) on the simulated flash.
    int LoadFactory(const std::vector<uint8_t>* image, const std::string& source);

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

private:
    tools::BoardBackend Backend();

    Options o_;
    ModuleApi module_ = {};
    SimApi sim_ = {};
    Progress progress_;
    std::vector<uint8_t> capsule_;
    tools::BoardFile board_;
};

// The commands, one file each. arg is the command's argument ("" when none).
int CmdInfo(Session& s, const std::string& arg);
int CmdPrecheck(Session& s, const std::string& arg);
int CmdBackup(Session& s, const std::string& arg);
int CmdCheck(Session& s, const std::string& arg);
int CmdUpdate(Session& s, const std::string& arg);
int CmdFactory(Session& s, const std::string& arg);

// The pre-checks 1 to 3; standalone: the precheck command (failures count).
int RunPrechecks(Session& s, bool standalone);
// Reads a capsule and checks whose image it holds (check and update).
int PrepareCapsule(Session& s, const std::string& path);
// The validation pass; *total receives the block count.
int RunValidation(Session& s, const std::string& path, uint32_t* total);
// On a terminal, asks "question [y/N]"; true without a terminal or with --yes.
bool Confirm(const Session& s, const std::string& question);

}  // namespace zuvoflash
