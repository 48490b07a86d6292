#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <signal.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/handoff.h"

extern char** environ;

namespace fs = std::filesystem;

namespace quorrel {

std::int64_t own_process_id() { return static_cast<std::int64_t>(::getpid()); }

fs::path own_program() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

// posix_spawn rather than fork: the game has threads, and between fork and
// exec only a few calls are safe. Its own session keeps the script alive
// when the game's terminal or session goes; once the game has exited, the
// script belongs to init.
void start_handoff(const fs::path& script, const fs::path& working_dir,
                   std::optional<std::int64_t> resume_for) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    const std::string dir = working_dir.string();
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    std::string shell = "/bin/sh", path = script.string(), resume = "resume",
                waited = resume_for ? std::to_string(*resume_for) : std::string();
    std::vector<char*> argv = {shell.data(), path.data()};
    if (resume_for) argv.insert(argv.end(), {resume.data(), waited.data()});
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, shell.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (failed) throw std::runtime_error(std::strerror(failed));
}

bool script_running(std::int64_t pid, const fs::path& script) {
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    // A number the system has given to another process since is not the script.
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0'))
        if (arg == script.string()) return true;
    return false;
}

}  // namespace quorrel
