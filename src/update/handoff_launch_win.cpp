#include <windows.h>

#include <cwctype>
#include <stdexcept>
#include <string>

#include "update/handoff.h"

namespace fs = std::filesystem;

namespace quorrel {

namespace {

std::string system_message(DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    // System texts end in a full stop and a line break, so "Access is denied.\r\n" comes out as
    // "Access is denied".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

}  // namespace

std::int64_t own_process_id() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

fs::path own_program() {
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // The call returns the length without the terminator, so this cuts off the unused zeros; on
    // failure n is 0 and the path is empty.
    buffer.resize(n);
    return fs::path(buffer);
}

// Hidden, with no console and no inherited handles, in a folder other than
// the game's, so that nothing of the game is held open while it swaps files.
void start_handoff(const fs::path& script, const fs::path& working_dir,
                   std::optional<std::int64_t> resume_for) {
    std::wstring command =
        L"powershell -NoProfile -NonInteractive -ExecutionPolicy Bypass -WindowStyle Hidden -File \"" +
        script.wstring() + L"\"";
    if (resume_for) command += L" -Resume -WaitPid " + std::to_wstring(*resume_for);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    const std::wstring dir = working_dir.wstring();
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        dir.c_str(), &startup, &process))
        throw std::runtime_error(system_message(GetLastError()));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// Windows gives a process's number to a new one only after every handle to
// the old one is closed; a live PowerShell with that number is taken to be the
// script, which is the careful answer: nothing touches its files meanwhile.
bool script_running(std::int64_t pid, const fs::path&) {
    if (pid <= 0) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return false;
    DWORD code = 0;
    std::wstring image(32768, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    const bool named = QueryFullProcessImageNameW(process, 0, image.data(), &length);
    CloseHandle(process);
    image.resize(named ? length : 0);
    for (wchar_t& c : image) c = static_cast<wchar_t>(towlower(c));
    return alive && image.find(L"powershell") != std::wstring::npos;
}

}  // namespace quorrel
