/*
 * Starts a program with a modified copy of the current environment and collects its standard
 * output through a pipe. No thread does the reading: output moves only while wait_for_line or
 * wait_for_exit runs, both of which go through read_some, so a child that prints a lot can stall
 * between those calls. Finished lines gather in one list, and a cursor remembers how far searches
 * have come. The exit status can be collected from the system once, so it is stored for later
 * calls.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace quorrel::testing_support {

// A program the test starts with an environment of its choosing, its
// standard input empty and its standard output read line by line as it
// comes; stopped (by its own id) if the test ends first.
class ChildProcess {
public:
    // argv must not be empty, and its first entry has to be a path, because posix_spawn does not
    // search PATH.
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env_changes,
                 const std::string& stderr_file = "/dev/null") {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            // Only the first equals sign separates, so "A=b=c" gives the name A and the value
            // "b=c".
            const auto eq = kv.find('=');
            if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        // A change replaces the inherited value or adds a new one. It can set a variable to empty
        // text but not remove it.
        for (const auto& [k, v] : env_changes) env[k] = v;
        std::vector<std::string> env_text;
        for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);

        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("no pipe");
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // The write end becomes the child's standard output, and the spare descriptor is closed
        // after the copy is made, not before.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> args, envp;
        // posix_spawn wants writable character pointers, so the arguments are copied. Neither the
        // copy nor env_text may change once their pointers have been taken.
        std::vector<std::string> argv_copy = argv;
        for (auto& a : argv_copy) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int spawned = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        // After the spawn the parent gives up its write end; while it held one, reading would
        // never come to the end of the output.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            pid_ = -1;
            throw std::runtime_error("could not start " + argv.at(0));
        }
        out_ = fds[0];
    }

    ~ChildProcess() {
        if (out_ >= 0) ::close(out_);
        // A child that has been collected is left alone, since the system may already have given
        // its pid to another process.
        if (pid_ > 0 && !exit_code_) {
            ::kill(pid_, SIGKILL);
            wait_for_exit(5.0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next printed line holding `text`, waiting at most `seconds`;
    // every line read on the way is kept in `lines`.
    std::optional<std::string> wait_for_line(const std::string& text, double seconds) {
        // Lines read earlier, for instance during wait_for_exit, are searched first. The cursor
        // moves past each match: with lines a, b, a, asking for "a" twice gives the first and then
        // the third, and after finding "b" the first "a" is no longer considered.
        for (std::size_t i = seen_; i < lines.size(); ++i) {
            if (lines[i].find(text) != std::string::npos) {
                seen_ = i + 1;
                return lines[i];
            }
        }
        seen_ = lines.size();
        const auto until = deadline(seconds);
        while (std::chrono::steady_clock::now() < until) {
            // False means the output has ended and no further line can come, so there is no point
            // in waiting out the deadline.
            if (!read_some(until)) break;
            for (; seen_ < lines.size(); ++seen_) {
                if (lines[seen_].find(text) != std::string::npos) return lines[seen_++];
            }
        }
        return std::nullopt;
    }

    // The exit code, waiting at most `seconds`; nothing if it is still
    // running (or was ended by a signal).
    std::optional<int> wait_for_exit(double seconds) {
        if (exit_code_) return exit_code_;
        const auto until = deadline(seconds);
        // The status is checked before the deadline, so even a limit of zero seconds notices a
        // child that has already finished.
        while (true) {
            // Keep its output flowing, so a full pipe never holds it up.
            if (!read_some(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                // A child ended by a signal has no exit code and is stored as -1, which also marks
                // it as collected.
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return exit_code_;
            }
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        }
    }

    pid_t pid() const { return pid_; }

    std::string all_output() const {
        std::string out;
        for (const auto& l : lines) out += l + "\n";
        // Text after the last line break is included, so a final line without one is not lost.
        return out + partial_;
    }

    std::vector<std::string> lines;

private:
    static std::chrono::steady_clock::time_point deadline(double seconds) {
        return std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(seconds));
    }

    // Reads what is there before `until`; false at the end of the output.
    bool read_some(std::chrono::steady_clock::time_point until) {
        if (out_ < 0) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        // A deadline already past is raised to 0, because poll takes a negative timeout to mean
        // waiting without limit.
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        // A timeout or an interrupting signal says nothing about the end of the output, so both
        // count as still open.
        if (ready <= 0) return ready == 0 || errno == EINTR;
        char buf[4096];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) {
            ::close(out_);
            // Later calls see the closed descriptor and return false at once.
            out_ = -1;
            return false;
        }
        partial_.append(buf, static_cast<std::size_t>(n));
        // A read may stop in the middle of a line: "ab\ncd" adds "ab" to the list and keeps "cd"
        // for the next read.
        for (std::size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
            lines.push_back(partial_.substr(0, nl));
            partial_.erase(0, nl + 1);
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string partial_;
    // Index of the first line that wait_for_line has not yet searched.
    std::size_t seen_ = 0;
    std::optional<int> exit_code_;
};

}  // namespace quorrel::testing_support
