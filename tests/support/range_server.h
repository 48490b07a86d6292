/*
 * Runs a Python HTTP server as a child process for tests to fetch from, and reads back what it was
 * asked for. The constructor forks the server with pipes on its standard input and output, and
 * waits for the port number as its first line. Requests come back through a log file beside the
 * served folder. The open input pipe keeps the server running, and closing it is the first step of
 * stopping.
 */
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorrel::testing_support {

// The test HTTP server (tests/support/range_server.py) serving `root` on
// 127.0.0.1 at a port the system chose. It stops when this object goes: its
// standard input closes, and it is killed by its id if it lingers.
class RangeServer {
public:
    struct Request {
        std::string mode, name, range, agent;
        std::uint64_t bytes = 0;
        int peer = 0;  // the client's port: one for every request of a kept connection
    };

    explicit RangeServer(const std::filesystem::path& root) : log_(root.parent_path() / "requests.log") {
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
        const std::string script = std::string(QUORREL_SOURCE_DIR) + "/tests/support/range_server.py";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            // If the child kept this writing end, its own standard input would never reach its end
            // when the parent closes the pipe.
            close(to_child[1]);
            close(from_child[0]);
            execlp("python3", "python3", script.c_str(), root.c_str(), log_.c_str(),
                   static_cast<char*>(nullptr));
            // Reached only when exec fails. It leaves without running the test process's exit
            // handlers in the child.
            _exit(127);
        }
        close(to_child[0]);
        // With this copy closed, a child that dies early shows up as end of file instead of a full
        // wait.
        close(from_child[1]);
        stdin_ = to_child[1];
        std::string line;
        // Python starts slowly on a busy machine.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{from_child[0], POLLIN, 0};
            // Waiting in 200ms slices lets the deadline be checked. The line may arrive in pieces,
            // such as "80" and then "81\n".
            if (poll(&p, 1, 200) <= 0) continue;
            char buffer[64];
            const ssize_t n = read(from_child[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        close(from_child[0]);
        if (line.find('\n') == std::string::npos) {
            // The destructor does not run when the constructor throws, so the child is stopped
            // here.
            stop();
            throw std::runtime_error("the test server did not start");
        }
        port_ = std::stoi(line);
    }
    ~RangeServer() { stop(); }
    RangeServer(const RangeServer&) = delete;
    RangeServer& operator=(const RangeServer&) = delete;

    std::string url(const std::string& mode, const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + mode + "/" + name;
    }

    // Every request answered so far.
    std::vector<Request> requests() const {
        std::vector<Request> out;
        std::ifstream in(log_);
        // Fields are split at whitespace in the order read below. A missing log gives an empty
        // list.
        Request r;
        while (in >> r.mode >> r.name >> r.range >> r.bytes >> r.agent >> r.peer) out.push_back(r);
        return out;
    }
    void forget_requests() const { std::filesystem::remove(log_); }

private:
    void stop() {
        if (stdin_ >= 0) close(stdin_), stdin_ = -1;
        if (pid_ <= 0) return;
        // Up to 50 waits of 100ms, about five seconds, before the kill.
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return void(pid_ = -1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::filesystem::path log_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

}  // namespace quorrel::testing_support
