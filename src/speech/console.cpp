#include "speech/console.h"

#include <iostream>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "speech/parent_console.h"

namespace quorrel {

namespace {

#ifdef _WIN32
bool has_standard_output() { return _get_osfhandle(_fileno(stdout)) >= 0; }
bool input_is_terminal() { return _isatty(_fileno(stdin)) != 0; }
#else
bool has_standard_output() { return ::fcntl(STDOUT_FILENO, F_GETFD) != -1; }
bool input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

// Ctrl+C at the closing prompt ends the wait rather than the process, so the
// run still ends with its own exit code. Installed without SA_RESTART so the
// blocked read returns.
class InterruptEndsRead {
public:
    InterruptEndsRead() {
        struct sigaction quiet {};
        quiet.sa_handler = [](int) {};
        sigemptyset(&quiet.sa_mask);
        installed_ = ::sigaction(SIGINT, &quiet, &before_) == 0;
    }
    ~InterruptEndsRead() {
        if (installed_) ::sigaction(SIGINT, &before_, nullptr);
    }
    InterruptEndsRead(const InterruptEndsRead&) = delete;
    InterruptEndsRead& operator=(const InterruptEndsRead&) = delete;

private:
    struct sigaction before_ {};
    bool installed_ = false;
};
#endif

}  // namespace

Console Console::of_process() {
    use_parent_console();
    Console c;
    if (has_standard_output()) c.out = &std::cout;
    if (input_is_terminal()) c.in = &std::cin;
    return c;
}

void Console::print(const std::string& line) const {
    if (!out) return;
    try {
        *out << line << '\n';
        out->flush();
    } catch (...) {
    }
    // A failed write must not silence every later line.
    out->clear();
}

void Console::wait_for_line() const {
    if (!in) return;
#ifndef _WIN32
    InterruptEndsRead interrupt_ends_read;
#endif
    try {
        std::string ignored;
        std::getline(*in, ignored);
    } catch (...) {
    }
    in->clear();
}

}  // namespace quorrel
