/*
 * Loads libraries through dlopen, turning a failure into a null handle plus text.
 */
#include <dlfcn.h>

#include "util/shared_library.h"

namespace quorrel {

LoadedLibrary load_library(const std::string& path) {
    LoadedLibrary loaded;
    // RTLD_NOW makes unresolved functions fail here rather than at their first call.
    loaded.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!loaded.handle) {
        const char* why = dlerror();
        loaded.error = why ? why : "unknown error";
    }
    return loaded;
}

void* library_symbol(void* handle, const char* name) { return dlsym(handle, name); }

}  // namespace quorrel
