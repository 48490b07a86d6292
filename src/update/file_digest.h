#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace quorrel {

// The SHA-256 of a file's bytes as 64 lower-case hexadecimal digits, read in
// blocks; none when the file is missing or cannot be read. The hand-off
// scripts compute the same text (sha256sum, .NET's SHA256) to check every
// file they copy.
std::optional<std::string> sha256_file(const std::filesystem::path& path);

// An output stream that keeps only the SHA-256 of what is written to it, so
// that a member of an archive is hashed as it is extracted.
class Sha256Stream : public std::ostream {
public:
    Sha256Stream();
    ~Sha256Stream() override;
    // The digest in the same text as sha256_file; the stream is done then.
    std::string hex();

private:
    struct Buffer;
    std::unique_ptr<Buffer> buffer_;
};

}  // namespace quorrel
