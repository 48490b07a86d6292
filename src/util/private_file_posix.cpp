#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "util/private_file.h"

namespace quorrel {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error, const std::string& what, const fs::path& path) {
    throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

// Folders made on the way are the user's alone; ones already there are
// left as they are.
void make_private_folders(const fs::path& folder) {
    if (folder.empty()) return;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) fail(ENOTDIR, "cannot use the folder", folder);
        return;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder)
        make_private_folders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail(errno, "cannot create", folder);
}

// Opens a file of a random name beside `path` that did not exist before,
// so that no one can have prepared it.
int create_fresh(const fs::path& path, fs::path& fresh) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        fresh = path;
        fresh += "." + std::to_string(entropy()) + ".tmp";
        const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) fail(errno, "cannot create", fresh);
    }
    fail(EEXIST, "cannot create a fresh file beside", path);
}

}  // namespace

void replace_file_privately(const fs::path& path, const std::string& bytes) {
    make_private_folders(path.parent_path());
    fs::path fresh;
    const int fd = create_fresh(path, fresh);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    int error = 0;
    while (left > 0 && error == 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    // rename replaces whatever the path names, a link included, as a whole.
    if (error == 0 && std::rename(fresh.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(fresh.c_str());
        fail(error, "cannot write", path);
    }
}

}  // namespace quorrel
