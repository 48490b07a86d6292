/*
 * Computes SHA-256 through libsodium, over a file read in blocks or over whatever is written to a
 * stream. Both routes end in the same finishing step, which uses up the hash state, so a stream's
 * digest is taken once, after the last write.
 */
#include "update/file_digest.h"

#include <sodium.h>

#include <fstream>
#include <vector>

namespace quorrel {

namespace {

std::string finish(crypto_hash_sha256_state& state) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    // Two digits per byte and a closing zero: 2 * 32 + 1 = 65.
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex);
}

}  // namespace

struct Sha256Stream::Buffer : std::streambuf {
    Buffer() { crypto_hash_sha256_init(&state); }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(s),
                                  static_cast<unsigned long long>(n));
        return n;
    }
    // No put area is ever set, so single characters arrive here; eof carries none and only reports
    // success.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char one = traits_type::to_char_type(c);
        xsputn(&one, 1);
        return c;
    }
    crypto_hash_sha256_state state;
};

// The base is built before buffer_ exists, so it starts with null; rdbuf then attaches the buffer
// and clears the bad state null caused.
Sha256Stream::Sha256Stream() : std::ostream(nullptr), buffer_(std::make_unique<Buffer>()) {
    rdbuf(buffer_.get());
}

Sha256Stream::~Sha256Stream() = default;

std::string Sha256Stream::hex() { return finish(buffer_->state); }

std::optional<std::string> sha256_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<char> block(1 << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto n = in.gcount();
        // The last, short read sets failbit yet still delivers bytes: 1.5 MiB gives 1048576, then
        // 524288.
        if (n > 0)
            crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(block.data()),
                                      static_cast<unsigned long long>(n));
    }
    if (in.bad()) return std::nullopt;
    return finish(state);
}

}  // namespace quorrel
