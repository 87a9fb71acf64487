// Files as the tools use them: whole-file reads, writes that replace a file
// only once the new content is complete (a temporary file of this process,
// renamed into place), the check that a file can be written before any work
// starts, and an exclusive lock beside a file. Every error text names the
// file and the reason, as strerror gives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, std::string* error);

// Writes bytes to a temporary file beside path, flushes it to the disk, then
// renames it over path. A file replaced keeps its permission bits.
bool WriteFileReplacing(const std::string& path, const uint8_t* bytes, size_t size, std::string* error);
inline bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    return WriteFileReplacing(path, bytes.data(), bytes.size(), error);
}

// Whether path could be written by WriteFileReplacing: its folder takes a new
// file and path itself is not a folder. Nothing is left behind.
bool CheckCanWrite(const std::string& path, std::string* error);

// A temporary name beside path that no other process uses.
std::string TemporaryName(const std::string& path);
// Renames from over to (replacing to); false with errno-style text.
bool RenameReplacing(const std::string& from, const std::string& to, std::string* error);
bool FileExists(const std::string& path);

// Writes bytes to a new file at path; never replaces a file that is there
// (the content goes to a temporary file first and is linked into place only
// when path is free), so that a copy once taken is never overwritten.
bool WriteFileNew(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);
// Creates a folder (true when it is there already).
bool MakeFolder(const std::string& path, std::string* error);
// Whether two paths name one existing file (links and other spellings too).
bool SameFile(const std::string& a, const std::string& b);
// The path made absolute, its folder resolved ("." and ".." and links), so
// that two spellings of a file that does not exist yet compare equal.
std::string AbsolutePath(const std::string& path);
// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

// A lock on the file path + ".lock", held until the object goes. Lock()
// tries for wait_ms milliseconds (at least once).
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    enum Result { kLocked, kBusy, kError };
    // shared: several holders at once (readers); never with an exclusive one.
    Result Lock(const std::string& path, unsigned wait_ms, std::string* error, bool shared = false);

private:
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace tools
