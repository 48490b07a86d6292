#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorrel::chacha20 {

// ChaCha20 as RFC 8439 defines it: a 32-byte key, a 12-byte nonce and a 32-bit
// block counter that wraps. The pack starts every item at counter 1.
inline constexpr std::size_t KEY_BYTES = 32;
inline constexpr std::size_t NONCE_BYTES = 12;

using ByteView = std::span<const std::uint8_t>;

// `length` keystream bytes, block i using counter + i (mod 2^32).
std::vector<std::uint8_t> keystream(ByteView key, ByteView nonce, std::size_t length,
                                    std::uint32_t counter = 1);

// The data combined with the keystream; the same call encrypts and decrypts.
std::vector<std::uint8_t> crypt(ByteView key, ByteView nonce, ByteView data, std::uint32_t counter = 1);

// As crypt, writing into `out` (data.size() bytes, which may be `data` itself),
// so a reader can decrypt a slice straight into its own buffer.
void crypt_into(ByteView key, ByteView nonce, ByteView data, std::uint8_t* out, std::uint32_t counter = 1);

}  // namespace quorrel::chacha20
