#include <windows.h>

#include <filesystem>

#include "util/shared_library.h"

namespace quorrel {

namespace {

std::string system_message(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

}  // namespace

LoadedLibrary load_library(const std::string& path) {
    LoadedLibrary loaded;
    const std::filesystem::path file = std::filesystem::u8path(path);
    // A library given by its path finds the libraries it needs beside it,
    // not in the current folder; a bare name is searched for as usual.
    const DWORD flags = file.has_parent_path() ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
    loaded.handle = reinterpret_cast<void*>(LoadLibraryExW(file.c_str(), nullptr, flags));
    if (!loaded.handle) loaded.error = system_message(GetLastError());
    return loaded;
}

void* library_symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

}  // namespace quorrel
