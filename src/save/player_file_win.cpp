// The player's files on Windows: FlushFileBuffers forces a file to the disk,
// and MoveFileExW with write-through returns only once the replacement itself
// is on the disk (Windows cannot flush a folder as POSIX systems can).
#include "save/player_file.h"

#include <windows.h>

#include <system_error>

namespace quorrel {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            std::string(what) + " " + path.string());
}

// Closes on every way out, so a stopped write never leaks a handle.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    void close() {
        if (valid()) CloseHandle(release());
    }
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE handle_;
};

void write_all(HANDLE file, const char* data, std::size_t size, const fs::path& path) {
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) fail("cannot write", path);
        data += written;
        size -= written;
    }
}

}  // namespace

FileRead read_player_file(const fs::path& path, std::size_t max_bytes) {
    // Others may read or replace the file meanwhile (an editor, a backup tool).
    Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        const bool absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {absent ? FileState::missing : FileState::unreadable, {}};
    }
    // A pipe or a device would never end; only a plain file on a disk is read.
    LARGE_INTEGER size{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size) ||
        static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
        return {FileState::unreadable, {}};
    }
    FileRead result{FileState::read, {}};
    char buffer[16384];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return {FileState::unreadable, {}};
        if (n == 0) break;
        result.bytes.append(buffer, n);
        if (result.bytes.size() > max_bytes) return {FileState::unreadable, {}};
    }
    return result;
}

void write_durably(const fs::path& path, const std::string& bytes, const WriteHook& hook, WriteStep half,
                   WriteStep done) {
    Handle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) fail("cannot create", path);
    try {
        const std::size_t first = bytes.size() / 2;
        write_all(file.get(), bytes.data(), first, path);
        pass_step(hook, half);
        write_all(file.get(), bytes.data() + first, bytes.size() - first, path);
        if (!FlushFileBuffers(file.get())) fail("cannot sync", path);
        if (!CloseHandle(file.release())) fail("cannot close", path);
    } catch (const std::system_error&) {
        // A full disk should not also be left holding half a file (which
        // Windows deletes only once it is closed).
        file.close();
        std::error_code ignored;
        fs::remove(path, ignored);
        throw;
    }
    pass_step(hook, done);
}

void replace_durably(const fs::path& from, const fs::path& to, const WriteHook& hook) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        fail("cannot replace", to);
    }
    pass_step(hook, WriteStep::replaced);
    pass_step(hook, WriteStep::folder_synced);
}

}  // namespace quorrel
