#pragma once

#include <string>

namespace quorrel {

// A shared library (a .so, .dylib or .dll) loaded by path or by a bare name
// the system's loader searches for. It stays loaded for the process's life:
// libraries such as OpenAL Soft keep threads and exit handlers that must not
// outlive their code.
struct LoadedLibrary {
    void* handle = nullptr;  // null when loading failed
    std::string error;       // the system's reason, when it failed
};

LoadedLibrary load_library(const std::string& path);

// The address of an exported symbol, or null when the library has none.
void* library_symbol(void* handle, const char* name);

}  // namespace quorrel
