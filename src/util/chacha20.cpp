/*
 * Wraps libsodium's ChaCha20 so that the block counter may wrap past 2^32. Both crypt and
 * keystream allocate their result and leave the work to crypt_into, which XORs the data in one or
 * more runs.
 */
#include "util/chacha20.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace quorrel::chacha20 {

namespace {

// Callers check before libsodium sees the pointers, as it takes no lengths for key or nonce.
void check_lengths(ByteView key, ByteView nonce) {
    if (key.size() != KEY_BYTES || nonce.size() != NONCE_BYTES)
        throw std::invalid_argument("ChaCha20 wants a 32-byte key and a 12-byte nonce");
}

void ensure_sodium() {
    // The static makes this run once, even with several threads; a negative result then throws on
    // each call.
    static const int ready = sodium_init();
    if (ready < 0) throw std::runtime_error("libsodium could not be initialised");
}

constexpr std::uint64_t BLOCK = 64;

}  // namespace

void crypt_into(ByteView key, ByteView nonce, ByteView data, std::uint8_t* out, std::uint32_t counter) {
    check_lengths(key, nonce);
    ensure_sodium();
    // libsodium refuses (by aborting) a call whose counter would pass 2^32, so
    // the stream is cut where the counter wraps and resumed from block 0.
    std::uint64_t done = 0, total = data.size();
    std::uint64_t ic = counter;
    while (done < total) {
        // From counter 0xFFFFFFFF one block is left, so 100 bytes go as 64, then 36 from block 0.
        std::uint64_t blocks_left = (std::uint64_t{1} << 32) - ic;
        std::uint64_t room = blocks_left * BLOCK;
        std::uint64_t n = std::min(total - done, room);
        crypto_stream_chacha20_ietf_xor_ic(out + done, data.data() + done, n, nonce.data(),
                                           static_cast<std::uint32_t>(ic), key.data());
        done += n;
        ic = 0;
    }
}

std::vector<std::uint8_t> crypt(ByteView key, ByteView nonce, ByteView data, std::uint32_t counter) {
    check_lengths(key, nonce);
    std::vector<std::uint8_t> out(data.size());
    crypt_into(key, nonce, data, out.data(), counter);
    return out;
}

std::vector<std::uint8_t> keystream(ByteView key, ByteView nonce, std::size_t length, std::uint32_t counter) {
    check_lengths(key, nonce);
    // Zeros XORed with the keystream are the keystream itself, so the buffer serves as both input
    // and output.
    std::vector<std::uint8_t> out(length, 0);
    crypt_into(key, nonce, out, out.data(), counter);
    return out;
}

}  // namespace quorrel::chacha20
