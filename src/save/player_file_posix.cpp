// The player's files on Linux and macOS: plain descriptors, fsync, and a
// rename made durable by syncing the folder that holds it.
#include "save/player_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace quorrel {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path) {
    throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path.string());
}

// Closes on every way out, so a stopped write never leaks a descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

void write_all(int fd, const char* data, std::size_t size, const fs::path& path) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", path);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// fsync on macOS only reaches the drive's cache; F_FULLFSYNC reaches the platter.
int sync_descriptor(int fd) {
#ifdef F_FULLFSYNC
    if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
    return ::fsync(fd);
}

void sync_folder(const fs::path& folder) {
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) fail("cannot open folder", dir);
    if (sync_descriptor(fd.get()) != 0) fail("cannot sync folder", dir);
}

}  // namespace

FileRead read_player_file(const fs::path& path, std::size_t max_bytes) {
    // Without O_NONBLOCK, opening a pipe waits for a writer that never comes.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        const bool absent = errno == ENOENT || errno == ENOTDIR;
        return {absent ? FileState::missing : FileState::unreadable, {}};
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {FileState::unreadable, {}};
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return {FileState::unreadable, {}};
    FileRead result{FileState::read, {}};
    result.bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return {FileState::unreadable, {}};  // a failing disk
        }
        result.bytes.append(buffer, static_cast<std::size_t>(n));
        // The file may grow while it is read.
        if (result.bytes.size() > max_bytes) return {FileState::unreadable, {}};
    }
    return result;
}

void write_durably(const fs::path& path, const std::string& bytes, const WriteHook& hook, WriteStep half,
                   WriteStep done) {
    // The temporary file and the backup are the game's own: whatever is at
    // their names goes first, so a pipe left there cannot block the write and
    // a link cannot carry it to some other file.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot replace", path);
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) fail("cannot create", path);
    try {
        const std::size_t first = bytes.size() / 2;
        write_all(fd.get(), bytes.data(), first, path);
        pass_step(hook, half);
        write_all(fd.get(), bytes.data() + first, bytes.size() - first, path);
        if (sync_descriptor(fd.get()) != 0) fail("cannot sync", path);
        if (::close(fd.release()) != 0) fail("cannot close", path);
    } catch (const std::system_error&) {
        // A full disk should not also be left holding half a file.
        std::error_code ignored;
        fs::remove(path, ignored);
        throw;
    }
    pass_step(hook, done);
}

void replace_durably(const fs::path& from, const fs::path& to, const WriteHook& hook) {
    if (std::rename(from.c_str(), to.c_str()) != 0) fail("cannot replace", to);
    pass_step(hook, WriteStep::replaced);
    sync_folder(to.parent_path());
    pass_step(hook, WriteStep::folder_synced);
}

}  // namespace quorrel
