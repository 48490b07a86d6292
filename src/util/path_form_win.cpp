#include <windows.h>

#include <string>

#include "util/path_form.h"

namespace quorrel {

namespace fs = std::filesystem;

namespace {

// GetLongPathNameW expands the 8.3 aliases of a path that exists; the part
// of `path` that does not exist yet is kept as it was written.
std::wstring long_names(const fs::path& path) {
    fs::path existing = path;
    fs::path rest;
    while (!existing.empty()) {
        const DWORD size = GetLongPathNameW(existing.c_str(), nullptr, 0);
        if (size > 0) {
            std::wstring buffer(size, L'\0');
            const DWORD n = GetLongPathNameW(existing.c_str(), buffer.data(), size);
            if (n > 0 && n < size) {
                buffer.resize(n);
                return (rest.empty() ? fs::path(buffer) : fs::path(buffer) / rest).wstring();
            }
        }
        if (existing == existing.parent_path()) break;
        rest = rest.empty() ? existing.filename() : existing.filename() / rest;
        existing = existing.parent_path();
    }
    return path.wstring();
}

}  // namespace

fs::path comparable_form(const fs::path& path, std::error_code& ec) {
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) return {};
    std::wstring text = long_names(resolved);
    // The file system's own idea of letter case is Unicode simple upper
    // casing; lowering every letter the same way makes "Temp" meet "TEMP".
    if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return fs::path(text);
}

}  // namespace quorrel
