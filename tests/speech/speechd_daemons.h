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
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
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

// A stand-in for Speech Dispatcher on a Unix socket, speaking enough of its
// protocol for the game's client library. It records every sentence and
// every cancel, and in `records` mode "speaks" each sentence for a time
// proportional to its words, reporting begin, end and cancel as the daemon
// does. The other modes wedge: `never_answers` accepts and says nothing,
// `hangs_on_speech` answers the greeting and then hangs on the first
// sentence, as Speech Dispatcher does without a sound card.
class FakeSpeechd {
public:
    enum class Mode { records, never_answers, hangs_on_speech };
    using Clock = std::chrono::steady_clock;

    // What reached the daemon, in order.
    struct Heard {
        enum class Kind { speak, cancel };
        Kind kind;
        std::string text;  // a sentence; empty for a cancel
        bool cut = false;  // cancelled before it had been spoken whole
        Clock::time_point at;
    };

    explicit FakeSpeechd(Mode mode, std::chrono::milliseconds per_word = std::chrono::milliseconds(20),
                         std::filesystem::path socket = {})
        : mode_(mode), per_word_(per_word), folder_(private_folder("quorrel-fake-speechd")) {
        socket_path_ = socket.empty() ? folder_ / "speechd.sock" : socket;
        listen_on_socket();
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeSpeechd() {
        stopping_ = true;
        thread_.join();
        for (Client& c : clients_) ::close(c.fd);
        ::close(listener_);
        std::error_code ignored;
        std::filesystem::remove(socket_path_, ignored);
        std::filesystem::remove_all(folder_, ignored);
    }
    FakeSpeechd(const FakeSpeechd&) = delete;
    FakeSpeechd& operator=(const FakeSpeechd&) = delete;

    const std::filesystem::path& socket_path() const { return socket_path_; }
    int speeches_received() const { return speeches_; }

    // A daemon that hung on a sentence answers again and records from now on.
    void unwedge() {
        std::lock_guard lock(mutex_);
        mode_ = Mode::records;
        if (!wedged_) return;
        wedged_ = false;
        for (Client& c : clients_) {
            if (c.fd != wedged_fd_) continue;
            c.receiving = true;
            send(c, "230 OK RECEIVING DATA\r\n");
        }
    }

    std::vector<Heard> heard() const {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    // The sentences received, in order.
    std::vector<std::string> spoken() const {
        std::vector<std::string> texts;
        for (const Heard& h : heard())
            if (h.kind == Heard::Kind::speak) texts.push_back(h.text);
        return texts;
    }
    // The sentences cut off before they had been spoken whole.
    std::vector<std::string> cut() const {
        std::vector<std::string> texts;
        for (const Heard& h : heard())
            if (h.kind == Heard::Kind::speak && h.cut) texts.push_back(h.text);
        return texts;
    }
    // Waits until a sentence containing `part` has been received.
    bool wait_for(const std::string& part, std::chrono::milliseconds limit) const {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            for (const std::string& t : spoken())
                if (t.find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Whether every sentence received has been spoken to its end or cut.
    bool quiet() const {
        std::lock_guard lock(mutex_);
        for (const Client& c : clients_)
            if (!c.queue.empty()) return false;
        return true;
    }

private:
    struct Message {
        std::size_t id;
        std::size_t heard;  // its entry in heard_
        std::size_t words;
    };
    struct Client {
        int fd;
        std::size_t id;
        std::string pending;
        bool receiving = false;
        std::string text;
        bool notify = false;
        std::deque<Message> queue;  // front: being spoken
        std::optional<Clock::time_point> ends;
    };

    void listen_on_socket() {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socket_path_.string();
        if (listener_ < 0 || path.size() >= sizeof address.sun_path)
            throw std::runtime_error("fake daemon socket");
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0) {
            throw std::runtime_error("fake daemon cannot listen on " + path);
        }
    }

    void serve() {
        while (!stopping_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            {
                std::lock_guard lock(mutex_);
                for (const Client& c : clients_) fds.push_back({c.fd, POLLIN, 0});
            }
            ::poll(fds.data(), fds.size(), 5);
            std::lock_guard lock(mutex_);
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept(listener_, nullptr, nullptr);
                if (fd >= 0) clients_.push_back(Client{fd, next_client_++, {}, false, {}, false, {}, {}});
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                Client& c = clients_[i - 1];
                char buffer[4096];
                const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
                if (n <= 0) {
                    // A client that left takes its sentences with it.
                    c.queue.clear();
                    c.ends.reset();
                    continue;
                }
                c.pending.append(buffer, static_cast<std::size_t>(n));
                for (std::size_t end; (end = c.pending.find("\r\n")) != std::string::npos;) {
                    const std::string line = c.pending.substr(0, end);
                    c.pending.erase(0, end + 2);
                    answer(c, line);
                }
            }
            for (Client& c : clients_) advance(c);
        }
    }

    void send(const Client& c, const std::string& text) { (void)!::write(c.fd, text.data(), text.size()); }

    void event(Client& c, const Message& m, int code, const char* what) {
        if (!c.notify) return;
        const std::string n = std::to_string(code);
        send(c, n + "-" + std::to_string(m.id) + "\r\n" + n + "-" + std::to_string(c.id) + "\r\n" + n + " " +
                    what + "\r\n");
    }

    // Ends the sentence being spoken when its time is up and starts the next.
    void advance(Client& c) {
        const auto now = Clock::now();
        if (c.ends && now >= *c.ends) {
            event(c, c.queue.front(), 702, "END");
            c.queue.pop_front();
            c.ends.reset();
        }
        if (!c.ends && !c.queue.empty()) {
            event(c, c.queue.front(), 701, "BEGIN");
            c.ends = now + per_word_ * std::max<std::size_t>(1, c.queue.front().words);
        }
    }

    void answer(Client& c, const std::string& line) {
        if (mode_ == Mode::never_answers || wedged_) return;
        if (c.receiving) {
            if (line != ".") {
                // A line starting with a dot is sent with one more.
                c.text += (c.text.empty() ? "" : "\n") + (line.rfind("..", 0) == 0 ? line.substr(1) : line);
                return;
            }
            c.receiving = false;
            const std::size_t id = next_message_++;
            heard_.push_back(Heard{Heard::Kind::speak, c.text, false, Clock::now()});
            std::size_t words = 0;
            std::istringstream in(c.text);
            for (std::string w; in >> w;) ++words;
            c.queue.push_back(Message{id, heard_.size() - 1, words});
            c.text.clear();
            send(c, "225-" + std::to_string(id) + "\r\n225 OK MESSAGE QUEUED\r\n");
            return;
        }
        std::string upper = line;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (upper == "SPEAK") {
            ++speeches_;
            if (mode_ == Mode::hangs_on_speech) {
                wedged_ = true;
                wedged_fd_ = c.fd;
                return;
            }
            c.receiving = true;
            send(c, "230 OK RECEIVING DATA\r\n");
        } else if (upper.rfind("CANCEL", 0) == 0 || upper.rfind("STOP", 0) == 0) {
            heard_.push_back(Heard{Heard::Kind::cancel, {}, false, Clock::now()});
            for (const Message& m : c.queue) {
                heard_[m.heard].cut = true;
                event(c, m, 703, "CANCELED");
            }
            c.queue.clear();
            c.ends.reset();
            send(c, upper.rfind("CANCEL", 0) == 0 ? "210 OK CANCELED\r\n" : "210 OK STOPPED\r\n");
        } else if (upper == "HISTORY GET CLIENT_ID") {
            send(c, "245-" + std::to_string(c.id) + "\r\n245 OK CLIENT ID SENT\r\n");
        } else if (upper.rfind("SET SELF NOTIFICATION", 0) == 0) {
            c.notify = c.notify || upper.find(" ON") != std::string::npos;
            send(c, "219 OK NOTIFICATION SET\r\n");
        } else if (upper == "QUIT") {
            send(c, "231 HAPPY HACKING\r\n");
        } else {
            send(c, "200 OK\r\n");
        }
    }

    Mode mode_;
    std::chrono::milliseconds per_word_;
    std::filesystem::path folder_;
    std::filesystem::path socket_path_;
    int listener_ = -1;
    mutable std::mutex mutex_;
    std::vector<Client> clients_;
    std::vector<Heard> heard_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> speeches_{0};
    bool wedged_ = false;
    int wedged_fd_ = -1;
    std::size_t next_client_ = 1;
    std::size_t next_message_ = 1;
};

// A real Speech Dispatcher started for this process alone: its own
// configuration (espeak-ng speaking into ALSA's null device, which plays at
// the pace of a sound card), a private socket, HOME and runtime folder.
class PrivateSpeechd {
public:
    static constexpr const char* PROGRAM = "/usr/bin/speech-dispatcher";
    // Lets a test skip itself on a machine without the daemon, where the constructor would throw.
    static bool installed() { return ::access(PROGRAM, X_OK) == 0; }

    PrivateSpeechd() : folder_(private_folder("quorrel-speechd")) {
        namespace fs = std::filesystem;
        for (const char* sub : {"conf/modules", "home", "run", "log"}) fs::create_directories(folder_ / sub);
        std::ofstream(folder_ / "conf" / "speechd.conf")
            << "LogLevel 1\n"
            << "LogDir \"" << (folder_ / "log").string() << "\"\n"
            << "AudioOutputMethod \"alsa\"\n"
            << "AudioALSADevice \"null\"\n"
            << "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
            << "DefaultModule espeak-ng\n";
        std::ofstream(folder_ / "conf" / "modules" / "espeak-ng.conf")
            << "EspeakMbrola 0\nEspeakIndexing 1\n";
        socket_path_ = folder_ / "speechd.sock";
        start();
    }
    ~PrivateSpeechd() {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Starts the daemon again on the same socket, as a player's session
    // does after it went away.
    void start() {
        const std::vector<std::string> args{PROGRAM,         "--run-single",
                                            "--timeout",     "0",
                                            "--config-dir",  (folder_ / "conf").string(),
                                            "--socket-path", socket_path_.string(),
                                            "--pid-file",    (folder_ / "speechd.pid").string(),
                                            "--log-dir",     (folder_ / "log").string()};
        const std::vector<std::string> env{"HOME=" + (folder_ / "home").string(),
                                           "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
                                           "XDG_CONFIG_HOME=" + (folder_ / "home" / ".config").string(),
                                           "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        std::vector<char*> argv, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (folder_ / "log" / "console.txt").string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        // Its own process group, so stopping it also stops its speech module.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const int rc = ::posix_spawn(&pid_, PROGRAM, &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (rc != 0) throw std::runtime_error("cannot start speech-dispatcher");
    }

    // Kills the daemon and its speech module at once, as a crash would.
    void kill() { stop(SIGKILL); }

    void stop(int signal = SIGTERM) {
        const pid_t group = pid_;  // the daemon leads a group of its own
        pid_ = 0;
        if (group <= 0) return;
        ::kill(-group, signal);
        bool exited = false;
        for (int i = 0; i < 300 && !exited; ++i) {
            exited = ::waitpid(group, nullptr, WNOHANG) == group;
            if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Whatever of the group is left, the speech module included.
        ::kill(-group, SIGKILL);
        if (!exited) ::waitpid(group, nullptr, 0);
        std::error_code ignored;
        std::filesystem::remove(socket_path_, ignored);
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
        std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path - 1));
        while (std::chrono::steady_clock::now() < deadline) {
            const int probe = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const bool listening =
                ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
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
