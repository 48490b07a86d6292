#include <windows.h>

#include <cstdio>
#include <iostream>

#include "speech/parent_console.h"

namespace quorrel {

// Only output goes to the parent's console: its shell does not wait for a
// windowed program and keeps reading the keyboard itself, so the game never
// asks it for a line (and its window stays open after the game ends anyway).
bool use_parent_console() {
    // Output redirected to a file or a pipe already has somewhere to go.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) return false;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    FILE* ignored = nullptr;
    if (freopen_s(&ignored, "CONOUT$", "w", stdout) != 0) return false;
    freopen_s(&ignored, "CONOUT$", "w", stderr);
    std::cout.clear();
    std::cerr.clear();
    return true;
}

}  // namespace quorrel
