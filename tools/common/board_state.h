// The tools' simulated board in its state file: where it is, its lock, and
// reading and writing it as one file. What the file holds is the
// simulator's business (sim/firmware/board_state.h); the tools hand its
// bytes to the simulator and back and never look inside.
//
//   - The default file is build/board/board.state in the source tree
//     (BSP_DEFAULT_BOARD_FILE, set by the build), shared by every tool and
//     build; --board FILE names another.
//   - The path is resolved first (symbolic links followed), and the lock,
//     the read and the write all use the resolved file, so a link to the
//     board is the board.
//   - The lock is FILE.lock beside the resolved file, held for the whole
//     command: exclusive for a command that writes the board, shared for
//     one that only reads it. A reader in a folder it cannot write works
//     without creating the lock file (nobody can replace a file there).
//   - A save writes a new file beside the board and renames it over the old
//     one; the file keeps its permission bits; a save that fails leaves the
//     old board as it was and says so.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/common/files.h"

namespace tools {

// The board file a tool uses without --board.
std::string DefaultBoardFile();
// The file path names once symbolic links are followed; for a file that does
// not exist yet, its folder resolved and its name.
std::string ResolvePath(const std::string& path);
// Milliseconds since 1970 (the board measures its idle time by them).
uint64_t WallMilliseconds();

// How a tool reaches the simulator's state functions (linked in, or the
// exports of the simulated PRYM.dll).
struct BoardBackend {
    std::function<std::vector<uint8_t>(uint64_t wall_ms)> save;
    std::function<bool(const uint8_t* data, size_t size, uint64_t wall_ms, std::string* error)> load;
};

class BoardFile {
public:
    enum Access { kRead, kWrite };
    enum Result { kOk, kBusy, kError };

    // Resolves path and takes its lock (waiting up to wait_ms). The folder
    // of the default board is created when missing.
    Result Open(const std::string& path, Access access, unsigned wait_ms, std::string* error);

    const std::string& path() const { return path_; }          // as given
    const std::string& resolved() const { return resolved_; }  // the file itself
    bool Exists() const { return FileExists(resolved_); }

    // The file's bytes to the simulator; error "PATH: truncated: ..." etc.
    bool Load(const BoardBackend& backend, std::string* error);
    // The simulator's bytes to the file, atomically; error says the old
    // board was kept.
    bool Save(const BoardBackend& backend, std::string* error);
    // The bytes as they are in the file (for a summary).
    bool Read(std::vector<uint8_t>* bytes, std::string* error);
    // Milliseconds since the file was last written (0 when unknown).
    uint64_t AgeMs() const;

private:
    std::string path_, resolved_;
    FileLock lock_;
};

}  // namespace tools
