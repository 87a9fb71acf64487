#include "tools/common/files.h"

#include <cerrno>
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

std::string TemporaryName(const std::string& path) {
    return path + ".tmp" + std::to_string(static_cast<long>(getpid()));
}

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
    if (ok && stat(path.c_str(), &old) == 0 && fchmod(fileno(f), old.st_mode & 07777) != 0) {
        ok = false;
        *error = "cannot set the mode of " + temp + ": " + Reason();
    }
    if (ok && (std::fflush(f) != 0 || fsync(fileno(f)) != 0)) {
        ok = false;
        *error = "cannot write " + path + ": " + Reason();
    }
#endif
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        *error = "cannot write " + path + ": " + Reason();
    }
    if (ok) ok = RenameReplacing(temp, path, error);
    if (!ok) std::remove(temp.c_str());
    return ok;
}

bool CheckCanWrite(const std::string& path, std::string* error) {
#if !defined(_WIN32)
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

FileLock::~FileLock() {
#if defined(_WIN32)
    if (handle_) CloseHandle(handle_);
#else
    if (fd_ >= 0) close(fd_);
#endif
}

FileLock::Result FileLock::Lock(const std::string& path, unsigned wait_ms, std::string* error, bool shared) {
    const std::string lock = path + ".lock";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
#if defined(_WIN32)
        // No sharing: a second opener gets a sharing violation until we close.
        (void)shared;
        HANDLE h = CreateFileA(lock.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            handle_ = h;
            return kLocked;
        }
        DWORD code = GetLastError();
        if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) {
            *error = "cannot create the lock file " + lock + ": " + WindowsReason(code);
            return kError;
        }
#else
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
