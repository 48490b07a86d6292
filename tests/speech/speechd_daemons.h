/*
 * Gives tests a speech daemon to connect to, either a scripted one running on a thread of this
 * process or the installed program running as a child. Both build a temporary folder in their
 * constructor, put their socket in it, and take everything down again in their destructor, so a
 * client should be destroyed before the daemon it talks to. The scripted daemon is listening once
 * constructed, whereas the real one needs wait_until_listening first. Socket paths come from the
 * temporary folder and must fit the short path field of a Unix socket address.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Speech daemons for tests and benchmarks, each in a private folder of its
// own: a fake that stops answering, and a real Speech Dispatcher.
namespace quorrel::speechd_daemons {

inline std::filesystem::path private_folder(const std::string& prefix) {
    // mkdtemp overwrites the six X characters in place with the name it picked, so the pattern has
    // to be a writable string, and that same string is then the finished path. The folder is open
    // to its owner alone, and whoever asked for it must remove it.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A daemon on a Unix socket that accepts connections and then wedges.
// Answering the greeting lets a client connect before it hangs on its first
// sentence, as Speech Dispatcher does without a sound card.
class FakeSpeechd {
public:
    enum class Mode { never_answers, hangs_on_speech };

    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns; the system queues it until serve() accepts it.
    explicit FakeSpeechd(Mode mode) : mode_(mode), folder_(private_folder("quorrel-fake-speechd")) {
        socket_path_ = folder_ / "speechd.sock";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socket_path_.string();
        // The comparison leaves room for the closing zero byte: with the 108 bytes Linux gives
        // sun_path, the longest accepted path has 107 characters.
        if (listener_ < 0 || path.size() >= sizeof address.sun_path) throw std::runtime_error("fake daemon socket");
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0) {
            throw std::runtime_error("fake daemon cannot listen on " + path);
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeSpeechd() {
        // The thread must be joined before the descriptors are closed, because serve() uses
        // clients_ and listener_ without a lock. It sees the flag within about one poll timeout of
        // 20ms.
        stopping_ = true;
        thread_.join();
        for (int fd : clients_) ::close(fd);
        ::close(listener_);
        // The overload taking an error code reports failure without throwing, which matters inside
        // a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    FakeSpeechd(const FakeSpeechd&) = delete;
    FakeSpeechd& operator=(const FakeSpeechd&) = delete;

    const std::filesystem::path& socket_path() const { return socket_path_; }
    int speeches_received() const { return speeches_; }

private:
    // A single thread serves all clients. pending holds the unfinished input of the clients in the
    // order of clients_, so pending[k], clients_[k] and fds[k + 1] belong together; entry 0 of fds
    // is the listener.
    void serve() {
        std::vector<std::string> pending;
        while (!stopping_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
            // The short timeout brings the loop back to check stopping_ even when no client sends
            // anything.
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int client = ::accept(listener_, nullptr, nullptr);
                if (client >= 0) {
                    clients_.push_back(client);
                    pending.emplace_back();
                }
            }
            // A client accepted just above is not in fds yet, so it is first read on the next
            // round.
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0) continue;
                std::string& text = pending[i - 1];
                text.append(buffer, static_cast<std::size_t>(n));
                // One read may hold several lines or part of one. After "speak\r\nHel" arrives,
                // "speak" is answered and "Hel" stays until the rest of its line comes.
                for (std::size_t end; (end = text.find("\r\n")) != std::string::npos;) {
                    answer(fds[i].fd, text.substr(0, end));
                    text.erase(0, end + 2);
                }
            }
        }
    }
    // Until the first speak command, each line gets a plain success reply. That command is counted
    // but left unanswered, and from then on all clients meet silence, not just the one that sent
    // it. In never_answers mode nothing is counted either.
    void answer(int fd, const std::string& line) {
        if (mode_ == Mode::never_answers || wedged_) return;
        if (line == "speak" || line == "SPEAK") {
            ++speeches_;
            wedged_ = true;
            return;
        }
        const std::string reply = "200 OK\r\n";
        (void)!::write(fd, reply.data(), reply.size());
    }

    Mode mode_;
    std::filesystem::path folder_;
    std::filesystem::path socket_path_;
    int listener_ = -1;
    // Descriptors stay here until the destructor, even after a client hangs up, which keeps the
    // positions in step with pending.
    std::vector<int> clients_;
    std::thread thread_;
    // Set by the destructor's thread and read by the serving thread, hence atomic; speeches_
    // crosses threads the other way.
    std::atomic<bool> stopping_{false};
    std::atomic<int> speeches_{0};
    // Used by the serving thread alone, so it needs no atomic.
    bool wedged_ = false;
};

// A real Speech Dispatcher started for this process alone: its own
// configuration (espeak-ng speaking into ALSA's null device, which plays at
// the pace of a sound card), a private socket, HOME and runtime folder.
class PrivateSpeechd {
public:
    static constexpr const char* PROGRAM = "/usr/bin/speech-dispatcher";
    // Lets a test skip itself on a machine without the daemon, where the constructor would throw.
    static bool installed() { return ::access(PROGRAM, X_OK) == 0; }

    // Writes the configuration and then starts the daemon, returning without waiting for its
    // socket to appear.
    PrivateSpeechd() : folder_(private_folder("quorrel-speechd")) {
        namespace fs = std::filesystem;
        // The folders must exist before the configuration files are written and before the child
        // opens its console log in one of them.
        for (const char* sub : {"conf/modules", "home", "run", "log"}) fs::create_directories(folder_ / sub);
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, well before the daemon reads it.
        std::ofstream(folder_ / "conf" / "speechd.conf")
            << "LogLevel 1\n"
            << "LogDir \"" << (folder_ / "log").string() << "\"\n"
            << "AudioOutputMethod \"alsa\"\n"
            << "AudioALSADevice \"null\"\n"
            << "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
            << "DefaultModule espeak-ng\n";
        std::ofstream(folder_ / "conf" / "modules" / "espeak-ng.conf") << "EspeakMbrola 0\nEspeakIndexing 1\n";
        socket_path_ = folder_ / "speechd.sock";

        // Running in single mode keeps the daemon in the process that was spawned, so pid_ stays
        // the one to signal and wait for. A timeout of 0 stops it from quitting while no client is
        // connected.
        const std::vector<std::string> args{PROGRAM,
                                            "--run-single",
                                            "--timeout",
                                            "0",
                                            "--config-dir",
                                            (folder_ / "conf").string(),
                                            "--socket-path",
                                            socket_path_.string(),
                                            "--pid-file",
                                            (folder_ / "speechd.pid").string(),
                                            "--log-dir",
                                            (folder_ / "log").string()};
        // This list replaces the whole environment, so nothing set in the user's session reaches
        // the daemon.
        const std::vector<std::string> env{"HOME=" + (folder_ / "home").string(),
                                           "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
                                           "XDG_CONFIG_HOME=" + (folder_ / "home" / ".config").string(),
                                           "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        std::vector<char*> argv, envp;
        // The pointer arrays borrow the text of args and env, which must stay unchanged until
        // posix_spawn returns.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (folder_ / "log" / "console.txt").string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // File actions run in the order they were added. Standard output already points at the log
        // here, so errors follow it there; the other way round they would go to the test's own
        // output.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        // Its own process group, so stopping it also stops its speech module.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Zero makes the child's own pid the group id, which is what lets the destructor signal
        // the group as a negative pid.
        posix_spawnattr_setpgroup(&attributes, 0);
        const int rc = ::posix_spawn(&pid_, PROGRAM, &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (rc != 0) throw std::runtime_error("cannot start speech-dispatcher");
    }
    ~PrivateSpeechd() {
        const pid_t group = pid_;  // the daemon leads a group of its own
        if (group > 0) {
            ::kill(-group, SIGTERM);
            bool exited = false;
            // Allows up to 300 waits of 10ms, about three seconds, for a clean exit. waitpid gives
            // 0 while the daemon runs and its pid once it has been collected, after which it must
            // not be waited for again.
            for (int i = 0; i < 300 && !exited; ++i) {
                exited = ::waitpid(group, nullptr, WNOHANG) == group;
                if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // Whatever of the group is left, the speech module included.
            ::kill(-group, SIGKILL);
            // SIGKILL cannot be ignored, so this blocking wait ends soon and leaves no zombie.
            if (!exited) ::waitpid(group, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PrivateSpeechd(const PrivateSpeechd&) = delete;
    PrivateSpeechd& operator=(const PrivateSpeechd&) = delete;

    const std::filesystem::path& socket_path() const { return socket_path_; }
    const std::filesystem::path& folder() const { return folder_; }

    // The daemon makes its socket a moment after it starts; a client that
    // comes earlier is refused. Once connected, clients wait for it to be ready.
    bool wait_until_listening(std::chrono::seconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socket_path_.string();
        // The copy stops one byte short of the field, so the last byte keeps the zero from the
        // initialisation.
        std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path - 1));
        while (std::chrono::steady_clock::now() < deadline) {
            // A socket whose connect failed is not reliable for another attempt, so each probe
            // uses a new one. It is closed at once and sends nothing.
            const int probe = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const bool listening = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(probe);
            if (listening) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    std::filesystem::path folder_;
    std::filesystem::path socket_path_;
    pid_t pid_ = 0;
};

}  // namespace quorrel::speechd_daemons
