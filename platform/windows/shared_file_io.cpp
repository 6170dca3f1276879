#include "ports/shared_file_io.h"

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace tessaly {
namespace {

// A reader that opened the file without FILE_SHARE_DELETE (the private-profile
// functions do) blocks the move for a moment; the move is tried again for up
// to about two seconds.
constexpr int kMoveAttempts = 200;
constexpr auto kMoveRetryDelay = std::chrono::milliseconds(10);

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::optional<std::string> readWholeFile(const std::filesystem::path& path, bool& missing) {
    missing = false;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    std::string content;
    char buffer[8192];
    bool ok = true;
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            ok = false;
            break;
        }
        if (n == 0) break;
        content.append(buffer, n);
    }
    CloseHandle(file);
    if (!ok) return std::nullopt;
    return content;
}

std::FILE* createNewFile(const std::filesystem::path& path, bool& exists) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    exists = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS;
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        DeleteFileW(path.c_str());
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        _close(fd);
        DeleteFileW(path.c_str());
    }
    return stream;
}

// Windows has no files without a name.
std::FILE* createUnnamedFile(const std::filesystem::path&) {
    return nullptr;
}

bool nameUnnamedFile(std::FILE*, const std::filesystem::path&, bool& exists) {
    exists = false;
    return false;
}

// Windows cannot exchange two names: every move renames.
Moved moveFileOver(const std::filesystem::path& from, const std::filesystem::path& to, bool) {
    for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return Moved::Renamed;
        const DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return Moved::Failed;
        std::this_thread::sleep_for(kMoveRetryDelay);
    }
    return Moved::Failed;
}

bool appendToFile(const std::filesystem::path& path, std::string_view text) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Writers take turns through a lock on one byte far past any content, so
    // that no two land at the same end of the file (append-only access alone
    // does not keep them apart under Wine).
    OVERLAPPED turn{};
    turn.OffsetHigh = 0x7fffffff;
    bool ok = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
    if (ok) {
        // A text file as every Notepad reads it: UTF-8 marked at its start,
        // lines ending in CR LF.
        LARGE_INTEGER size{};
        ok = GetFileSizeEx(file, &size) != 0;
        std::string windowsText = ok && size.QuadPart == 0 ? "\xEF\xBB\xBF" : "";
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) windowsText += '\r';
            windowsText += text[i];
        }
        DWORD written = 0;
        ok = ok && SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_END) &&
             WriteFile(file, windowsText.data(), static_cast<DWORD>(windowsText.size()), &written,
                       nullptr) &&
             written == windowsText.size();
        UnlockFileEx(file, 0, 1, 0, &turn);
    }
    CloseHandle(file);
    return ok;
}

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& lockPath) {
    // Hidden, as Explorer should not offer it among the user's files.
    const HANDLE file = CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        CloseHandle(file);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    held_ = true;
}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (!held_) return;
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED whole{};
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
}

}  // namespace tessaly
