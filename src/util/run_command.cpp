/*
 * Starts a child process with its standard output tied to a pipe, gathers what arrives until the
 * output ends or a deadline passes, then collects the child's exit status. Both ways out of the
 * read loop go through the same closing and waiting steps, so the pipe is released and the child
 * reaped. On Windows the body compiles to nothing.
 */
#include "util/run_command.h"

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace quorrel {

std::optional<CommandResult> run_command(const std::vector<std::string>& argv, double time_limit_seconds) {
    if (argv.empty()) return std::nullopt;
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    // Other commands started meanwhile must not inherit this pipe.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 loses the close-on-exec flag, so the child keeps its standard output
    // while both original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a usable path.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this write end stayed open, read could not report the end of output.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return std::nullopt;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(time_limit_seconds));
    std::string output;
    bool timed_out = false;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Whole milliseconds are counted, so 0.9 ms left becomes 0 and ends the wait.
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        // Going round again recomputes the time left, so signals do not extend the limit.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {  // time is up, or the pipe cannot be watched: give up on the command
            timed_out = true;
            break;
        }
        char buf[4096];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of output
        output.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // The kill must precede waitpid, which would otherwise block until the command ended by
    // itself.
    if (timed_out) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out || !WIFEXITED(status)) return std::nullopt;
    return CommandResult{WEXITSTATUS(status), std::move(output)};
}

}  // namespace quorrel

#endif
