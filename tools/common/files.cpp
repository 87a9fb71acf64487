/*
 * Reads whole files and writes them so that the target name gets its new content in one step. Both
 * writers fill the file that TemporaryName names, close it, then move it into place:
 * WriteFileReplacing through RenameReplacing, WriteFileNew by a step that refuses an existing
 * target. CheckCanWrite tries the same temporary name in advance, and FileLock keeps cooperating
 * processes apart through a separate lock file. Error texts take their reason from errno or, for
 * Windows calls, from GetLastError.
 */
#include "tools/common/files.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#include <process.h>
#define getpid _getpid
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tools {

namespace {

std::string Reason() { return std::strerror(errno); }

#if defined(_WIN32)
std::string WindowsReason(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND: return "No such file or directory";
    case ERROR_PATH_NOT_FOUND: return "No such file or directory";
    case ERROR_ACCESS_DENIED: return "Permission denied";
    case ERROR_SHARING_VIOLATION: return "the file is in use";
    }
    return "Windows error " + std::to_string(code);
}
#endif

}  // namespace

// Reads until fread returns 0, which means end of file or an error; ferror tells them apart. After
// a read error *out holds the part read so far, while a failed open leaves it untouched.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path + ": " + Reason();
        return false;
    }
    out->clear();
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    bool ok = !std::ferror(f);
    if (!ok) *error = "cannot read " + path + ": " + Reason();
    std::fclose(f);
    return ok;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Process 812 writing fw.bin gets fw.bin.tmp812. The name depends on just the path and the
// process, so two writes to one path must not overlap within a process. Staying in the same folder
// keeps the later rename or link on one filesystem, which both need.
std::string TemporaryName(const std::string& path) {
    return path + ".tmp" + std::to_string(static_cast<long>(getpid()));
}

// Tests whether the file opens for reading, so one that exists but cannot be read gives false.
// WriteFileNew uses the answer just for an early refusal; its last step decides.
bool FileExists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

bool RenameReplacing(const std::string& from, const std::string& to, std::string* error) {
#if defined(_WIN32)
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    *error = "cannot replace " + to + ": " + WindowsReason(GetLastError());
    return false;
#else
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    *error = "cannot replace " + to + ": " + Reason();
    return false;
#endif
}

bool WriteFileReplacing(const std::string& path, const uint8_t* bytes, size_t size, std::string* error) {
    std::string temp = TemporaryName(path);
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        *error = "cannot create " + path + ": " + Reason();
        return false;
    }
    bool ok = std::fwrite(bytes, 1, size, f) == size;
    if (!ok) *error = "cannot write " + path + ": " + Reason();
#if !defined(_WIN32)
    // The new file takes the old one's permissions and reaches the disk
    // before it replaces the old one.
    struct stat old;
    // stat fails when there is no old file, and the new one then keeps its default mode. The mask
    // drops the file-type bits from st_mode.
    if (ok && stat(path.c_str(), &old) == 0 && fchmod(fileno(f), old.st_mode & 07777) != 0) {
        ok = false;
        *error = "cannot set the mode of " + temp + ": " + Reason();
    }
    // fflush goes first because fsync covers just what has left the stdio buffer.
    if (ok && (std::fflush(f) != 0 || fsync(fileno(f)) != 0)) {
        ok = false;
        *error = "cannot write " + path + ": " + Reason();
    }
#endif
    // fclose is the first operand so that the file is closed even after a failure; testing ok
    // second keeps the earlier error text. Closing may still write buffered bytes, so it has to
    // precede the rename.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        *error = "cannot write " + path + ": " + Reason();
    }
    if (ok) ok = RenameReplacing(temp, path, error);
    if (!ok) std::remove(temp.c_str());
    return ok;
}

bool WriteFileNew(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    if (FileExists(path)) {
        *error = path + " exists; it is left as it is";
        return false;
    }
    std::string temp = TemporaryName(path);
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        *error = "cannot create " + path + ": " + Reason();
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (!ok) *error = "cannot write " + path + ": " + Reason();
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        *error = "cannot write " + path + ": " + Reason();
    }
    if (ok) {
#if defined(_WIN32)
        // Without MOVEFILE_REPLACE_EXISTING a file in the way makes it fail.
        ok = MoveFileExA(temp.c_str(), path.c_str(), 0) != 0;
        if (!ok) *error = "cannot create " + path + ": " + WindowsReason(GetLastError());
#else
        // link() fails when path exists: a file there is never replaced.
        ok = link(temp.c_str(), path.c_str()) == 0;
        if (!ok) *error = "cannot create " + path + ": " + Reason();
#endif
    }
    // After link() the content has two names and this drops the temporary one; after a successful
    // move there is nothing left to remove. On failure it clears the unfinished file.
    std::remove(temp.c_str());
    return ok;
}

bool MakeFolder(const std::string& path, std::string* error) {
#if defined(_WIN32)
    if (CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
    *error = "cannot create the folder " + path + ": " + WindowsReason(GetLastError());
    return false;
#else
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
    *error = "cannot create the folder " + path + ": " + Reason();
    return false;
#endif
}

bool SameFile(const std::string& a, const std::string& b) {
#if defined(_WIN32)
    auto info = [](const std::string& p, BY_HANDLE_FILE_INFORMATION* out) {
        HANDLE h = CreateFileA(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        bool ok = GetFileInformationByHandle(h, out) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION x, y;
    if (!info(a, &x) || !info(b, &y)) return false;
    return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
#else
    struct stat x, y;
    if (stat(a.c_str(), &x) != 0 || stat(b.c_str(), &y) != 0) return false;
    // An inode number is unique just within its device, so both must match.
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
#endif
}

// Only the folder is resolved; the last component is not looked up, so it need not exist. In
// /home/kit, ./fw.bin becomes /home/kit/fw.bin. A folder that cannot be resolved is kept as
// written.
std::string AbsolutePath(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
#if defined(_WIN32)
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(folder.c_str(), MAX_PATH, full, nullptr);
    // GetFullPathNameA returns 0 on failure and the needed size when the buffer is too small; both
    // cases fall back to the folder as given.
    std::string base = n && n < MAX_PATH ? std::string(full) : folder;
    std::string out = base + (base.empty() || base.back() == '\\' ? "" : "\\") + name;
    for (char& ch : out) ch = (ch == '/') ? '\\' : char(std::tolower(static_cast<unsigned char>(ch)));
    return out;
#else
    char* real = realpath(folder.c_str(), nullptr);
    std::string base = real ? std::string(real) : folder;
    std::free(real);
    return base + (base == "/" ? "" : "/") + name;
#endif
}

bool CheckCanWrite(const std::string& path, std::string* error) {
#if !defined(_WIN32)
    // The trial file beside a folder would succeed although the later rename over that folder
    // cannot, so this case is tested first.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = "cannot write " + path + ": Is a directory";
        return false;
    }
#endif
    std::string temp = TemporaryName(path);
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        *error = "cannot create " + path + ": " + Reason();
        return false;
    }
    std::fclose(f);
    std::remove(temp.c_str());
    return true;
}

// Closing releases the lock; the .lock file itself stays on disk for the next holder.
FileLock::~FileLock() {
#if defined(_WIN32)
    if (handle_) CloseHandle(handle_);
#else
    if (fd_ >= 0) close(fd_);
#endif
}

// Tries, then sleeps 50 ms, until the deadline. With wait_ms 0 there is one try; with 120 the
// tries fall at about 0, 50, 100 and 150 ms, as the clock is read before each sleep. The open file
// is kept between tries and after kBusy, so one object serves one path.
FileLock::Result FileLock::Lock(const std::string& path, unsigned wait_ms, std::string* error, bool shared) {
    const std::string lock = path + ".lock";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
#if defined(_WIN32)
        // The file is open to everyone; its first byte is locked, shared by
        // readers or by one holder alone. Closing the handle unlocks it.
        if (!handle_) {
            HANDLE h = CreateFileA(lock.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                DWORD code = GetLastError();
                if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) {
                    *error = "cannot create the lock file " + lock + ": " + WindowsReason(code);
                    return kError;
                }
            } else {
                handle_ = h;
            }
        }
        if (handle_) {
            // A zeroed OVERLAPPED means offset 0. Windows permits a lock past the end of a file,
            // so an empty lock file will do.
            OVERLAPPED at = {};
            DWORD how = LOCKFILE_FAIL_IMMEDIATELY | (shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK);
            if (LockFileEx(handle_, how, 0, 1, 0, &at)) return kLocked;
            DWORD code = GetLastError();
            if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
                *error = "cannot lock " + lock + ": " + WindowsReason(code);
                return kError;
            }
        }
#else
        // O_CLOEXEC keeps the descriptor out of programs started later, which would otherwise hold
        // the lock on after this object closes it.
        if (fd_ < 0) fd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // A reader in a folder it cannot write takes a lock file that is there.
        if (fd_ < 0 && shared) fd_ = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            *error = "cannot create the lock file " + lock + ": " + Reason();
            return kError;
        }
        if (flock(fd_, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) return kLocked;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            *error = "cannot lock " + lock + ": " + Reason();
            return kError;
        }
#endif
        if (std::chrono::steady_clock::now() >= deadline) return kBusy;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace tools
