/*
 * Finds programs on PATH and runs a private Xvfb for as long as an object lives. The constructor
 * starts the server as a child process and waits until it writes its display number into a pipe;
 * the destructor stops it and collects its exit status. A failure to start is not thrown but
 * leaves display() empty and a reason in error(), so callers test ok() before using the display.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace quorrel::testing_support {

// The program's path found on PATH, or nothing.
inline std::optional<std::string> find_program(const std::string& name) {
    const char* path = ::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    // An empty entry in PATH gives the bare name, which is then looked up in the current folder.
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

// A private X server for one test: Xvfb picks a free display itself
// (-displayfd), since other people's tests run their own servers at the same
// time, and its own key auto-repeat is off (-r). Stopped when the test ends.
class XvfbDisplay {
public:
    explicit XvfbDisplay(bool auto_repeat = false) {
        const std::optional<std::string> xvfb = find_program("Xvfb");
        if (!xvfb) {
            error_ = "Xvfb is not installed";
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            error_ = "no pipe for Xvfb";
            return;
        }
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        // The child inherits the write end under the same number and is told that number as text.
        // The read end is closed on exec, so only this process holds it.
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> argv = {*xvfb, "-displayfd", fd,  "-nolisten",
                                         "tcp", "-screen",    "0", "800x600x24"};
        if (!auto_repeat) argv.push_back("-r");
        // These pointers lead into the strings of argv, so argv must not change from here until
        // the spawn.
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            pid_ = -1;
            error_ = "Xvfb could not be started";
            return;
        }
        std::string number;
        // Reads byte by byte up to the newline, so "99\n" gives the display ":99". This side has
        // closed its write end, so if Xvfb dies the read sees the end of the pipe at once. A
        // silent server is given up after 20 seconds.
        for (;;) {
            pollfd p{fds[0], POLLIN, 0};
            const int ready = ::poll(&p, 1, 20000);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char c = 0;
            const ssize_t n = ::read(fds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        // The server may be running even so; pid_ is kept and the destructor stops it.
        if (number.empty()) {
            error_ = "Xvfb did not report its display";
            return;
        }
        display_ = ":" + number;
    }

    ~XvfbDisplay() {
        // With no child there is nothing to stop, and kill() with -1 would signal every process
        // this user may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        // Waits for the child to be gone so that no zombie stays behind; a signal only restarts
        // the wait.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // A copy would stop the same process a second time.
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool ok() const { return !display_.empty(); }
    // Why there is no display, when there is none.
    const std::string& error() const { return error_; }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

}  // namespace quorrel::testing_support
