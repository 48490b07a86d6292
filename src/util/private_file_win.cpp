/*
 * Writes the bytes to a newly created file beside the target, then renames it over the target once
 * it is complete and closed. A failure after creation deletes the new file and throws.
 */
#include <windows.h>

#include <random>
#include <system_error>

#include "util/private_file.h"

namespace quorrel {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(DWORD error, const std::string& what, const fs::path& path) {
    // Win32 codes belong to the system category; the generic one would read them as errno values.
    throw std::system_error(static_cast<int>(error), std::system_category(), what + " " + path.string());
}

// CREATE_NEW refuses a name that exists, a link included, so no one can
// have prepared the file this call writes.
HANDLE create_fresh(const fs::path& path, fs::path& fresh) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Starts again from the target's name, as += appends: "a.conf" becomes "a.conf.123.tmp".
        // Staying in the same folder keeps the rename on one volume.
        fresh = path;
        fresh += "." + std::to_string(entropy()) + ".tmp";
        HANDLE file = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        const DWORD error = GetLastError();
        // Only a taken name is worth another draw.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) fail(error, "cannot create", fresh);
    }
    fail(ERROR_FILE_EXISTS, "cannot create a fresh file beside", path);
}

}  // namespace

void replace_file_privately(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (ec) throw std::system_error(ec, "cannot create " + path.parent_path().string());
    fs::path fresh;
    HANDLE file = create_fresh(path, fresh);
    DWORD error = 0;
    DWORD written = 0;
    // A short write may set no error code; the fallback keeps error nonzero, so the rename is
    // skipped.
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    // Closed before the rename, which the unshared handle would block.
    if (!CloseHandle(file) && error == 0) error = GetLastError();
    // Replacing a link renames over the link itself, not what it points at.
    if (error == 0 && !MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        error = GetLastError();
    if (error != 0) {
        DeleteFileW(fresh.c_str());
        fail(error, "cannot write", path);
    }
}

}  // namespace quorrel
