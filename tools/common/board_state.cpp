/*
 * Finds, locks, loads and saves the file that keeps the simulated board. Open comes first: it
 * resolves the path and takes the lock, and the other BoardFile methods work on the resolved path
 * it stored. Load passes the file's bytes to the backend and Save writes what the backend returns,
 * both handing it the current wall time. Messages name the board by the path the user gave.
 */
#include "tools/common/board_state.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <direct.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef BSP_DEFAULT_BOARD_FILE
#define BSP_DEFAULT_BOARD_FILE "board.state"
#endif

namespace tools {

namespace {

#if !defined(_WIN32)
std::string NameOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
#endif

// A folder that is already there counts as success. Only the last level is made; its parent must
// exist.
bool MakeFolder(const std::string& folder) {
#if defined(_WIN32)
    return _mkdir(folder.c_str()) == 0 || errno == EEXIST;
#else
    return mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
#endif
}

}  // namespace

std::string DefaultBoardFile() { return BSP_DEFAULT_BOARD_FILE; }

uint64_t WallMilliseconds() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string ResolvePath(const std::string& path) {
#if defined(_WIN32)
    char full[_MAX_PATH];
    return _fullpath(full, path.c_str(), sizeof full) ? std::string(full) : path;
#else
    std::string current = path;
    // A link to a file not made yet: follow the links by hand.
    for (int depth = 0; depth < 40; ++depth) {
        char buffer[PATH_MAX];
        if (realpath(current.c_str(), buffer)) return buffer;
        // readlink writes no terminator, hence the spare byte.
        ssize_t n = readlink(current.c_str(), buffer, sizeof buffer - 1);
        if (n <= 0) break;
        buffer[n] = 0;
        std::string target = buffer;
        // A relative target counts from the folder of the link, not from the working directory.
        current = target[0] == '/' ? target : FolderOf(current) + "/" + target;
    }
    char folder[PATH_MAX];
    if (realpath(FolderOf(current).c_str(), folder)) return std::string(folder) + "/" + NameOf(current);
    return current;
#endif
}

BoardFile::Result BoardFile::Open(const std::string& path, Access access, unsigned wait_ms, std::string* error) {
    path_ = path;
    // Made before the path is resolved, because realpath can only resolve a folder that exists.
    if (path == DefaultBoardFile()) MakeFolder(FolderOf(path));
    resolved_ = ResolvePath(path);
    std::string why;
    switch (lock_.Lock(resolved_, wait_ms, &why, access == kRead)) {
    case FileLock::kLocked: return kOk;
    case FileLock::kBusy:
        *error = "the board " + path_ + " is in use by another command (waited " + std::to_string(wait_ms / 1000) +
                 " s for " + resolved_ + ".lock); try again when it has finished";
        return kBusy;
    case FileLock::kError: break;
    }
#if !defined(_WIN32)
    // A reader of a board in a folder that takes no new file: nobody can
    // replace the board there, so it needs no lock.
    if (access == kRead && Exists() && ::access(FolderOf(resolved_).c_str(), W_OK) != 0) return kOk;
#endif
    *error = why;
    return kError;
}

uint64_t BoardFile::AgeMs() const {
#if defined(_WIN32)
    struct _stat64 st;
    if (_stat64(resolved_.c_str(), &st) != 0) return 0;
#else
    struct stat st;
    if (stat(resolved_.c_str(), &st) != 0) return 0;
#endif
    uint64_t written = uint64_t(st.st_mtime) * 1000;
    uint64_t now = WallMilliseconds();
    // A file time ahead of the clock gives 0 instead of wrapping round to a huge unsigned age.
    return now > written ? now - written : 0;
}

bool BoardFile::Read(std::vector<uint8_t>* bytes, std::string* error) {
    if (ReadWholeFile(resolved_, bytes, error)) return true;
    return false;
}

bool BoardFile::Load(const BoardBackend& backend, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!Read(&bytes, error)) return false;
    std::string why;
    if (backend.load(bytes.data(), bytes.size(), WallMilliseconds(), &why)) return true;
    *error = "the board file " + path_ + " cannot be used: " + why +
             " (keep it for a look, or start a new board with 'tunerctl board reset' or another --board FILE)";
    return false;
}

bool BoardFile::Save(const BoardBackend& backend, std::string* error) {
    std::vector<uint8_t> bytes = backend.save(WallMilliseconds());
    std::string why;
    // The message asks Exists() after the failed write, so a first save that fails says that no
    // file was made.
    if (WriteFileReplacing(resolved_, bytes, &why)) return true;
    *error = "cannot save the board: " + why + "; " +
             (Exists() ? "the board file " + path_ + " keeps its earlier state" : "no board file was made");
    return false;
}

}  // namespace tools
