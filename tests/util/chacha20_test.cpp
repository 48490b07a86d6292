/*
 * Checks the ChaCha20 keystream and cipher against RFC 8439 vectors, then against each other for
 * block counters, lengths, in-place use and refused arguments. The cipher XORs data with the
 * keystream, so the same call encrypts and decrypts. Most tests share one counting key and vary
 * the nonce, length or starting counter.
 */
#include "util/chacha20.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Skips everything that is not a hex digit, then reads the digits in pairs: "6e 2e" gives 0x6e and
// 0x2e. An odd digit at the end is dropped.
Bytes hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes counting_key() {
    Bytes key(32);
    for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i);
    return key;
}

TEST(ChaCha20, EncryptsTheRfc8439Section242Vector) {
    // 114 bytes, so the vector covers one full block of 64 and a partial one of 50.
    const std::string text =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
        "sunscreen would be it.";
    const Bytes plain(text.begin(), text.end());
    const Bytes nonce = hex("00 00 00 00 00 00 00 4a 00 00 00 00");
    const Bytes expected =
        hex("6e 2e 35 9a 25 68 f9 80 41 ba 07 28 dd 0d 69 81"
            "e9 7e 7a ec 1d 43 60 c2 0a 27 af cc fd 9f ae 0b"
            "f9 1b 65 c5 52 47 33 ab 8f 59 3d ab cd 62 b3 57"
            "16 39 d6 24 e6 51 52 ab 8f 53 0c 35 9f 08 61 d8"
            "07 ca 0d bf 50 0d 6a 61 56 a3 8e 08 8a 22 b6 5e"
            "52 bc 51 4d 16 cc f8 06 81 8c e9 1a b7 79 37 36"
            "5a f9 0b bf 74 a3 5b e6 b4 0b 8e ed f2 78 5e 42"
            "87 4d");
    ASSERT_EQ(expected.size(), plain.size());

    EXPECT_EQ(chacha20::crypt(counting_key(), nonce, plain, 1), expected);
    // The same call decrypts; the counter defaults to 1.
    EXPECT_EQ(chacha20::crypt(counting_key(), nonce, expected), plain);
}

TEST(ChaCha20, KeystreamIsTheRfc8439BlockFunctionSerialised) {
    // Section 2.3.2: key 00..1f, nonce 000000090000004a00000000, counter 1.
    const Bytes nonce = hex("00 00 00 09 00 00 00 4a 00 00 00 00");
    // The block's 32-bit words are written low byte first: the word 0xe4e7f110 gives the leading
    // 10 f1 e7 e4.
    const Bytes expected =
        hex("10 f1 e7 e4 d1 3b 59 15 50 0f dd 1f a3 20 71 c4"
            "c7 d1 f4 c7 33 c0 68 03 04 22 aa 9a c3 d4 6c 4e"
            "d2 82 64 46 07 9f aa 09 14 c2 d7 05 d9 8b 02 a2"
            "b5 12 9c d1 de 16 4e b9 cb d0 83 e8 a2 50 3c 4e");
    EXPECT_EQ(chacha20::keystream(counting_key(), nonce, 64, 1), expected);
}

TEST(ChaCha20, KeystreamBlocksFollowTheCounter) {
    const Bytes key = counting_key();
    const Bytes nonce(12, 7);
    const Bytes two = chacha20::keystream(key, nonce, 65);
    ASSERT_EQ(two.size(), 65u);
    // 65 bytes span two blocks: counters 1 and 2.
    EXPECT_EQ(Bytes(two.begin(), two.begin() + 64), chacha20::keystream(key, nonce, 64, 1));
    // Byte 64 is the first byte of the second block, so it equals the first byte of a stream
    // started at counter 2.
    EXPECT_EQ(two[64], chacha20::keystream(key, nonce, 1, 2)[0]);
    // Cutting a longer stream gives the same bytes as asking for fewer.
    const Bytes longer = chacha20::keystream(key, nonce, 200);
    EXPECT_EQ(Bytes(longer.begin(), longer.begin() + 65), two);

    // A length of zero gives an empty result, not an error.
    EXPECT_TRUE(chacha20::keystream(key, nonce, 0).empty());
    EXPECT_TRUE(chacha20::crypt(key, nonce, Bytes{}).empty());
}

TEST(ChaCha20, CounterWrapsToZeroAfterTheLastBlock) {
    const Bytes key = counting_key();
    const Bytes nonce(12, 1);
    // 130 bytes take three blocks, with counters 0xFFFFFFFF, 0 and 1. The last 66 bytes therefore
    // equal a stream started at 0.
    const Bytes wrapped = chacha20::keystream(key, nonce, 130, 0xFFFFFFFFu);
    ASSERT_EQ(wrapped.size(), 130u);
    EXPECT_EQ(Bytes(wrapped.begin(), wrapped.begin() + 64), chacha20::keystream(key, nonce, 64, 0xFFFFFFFFu));
    EXPECT_EQ(Bytes(wrapped.begin() + 64, wrapped.end()), chacha20::keystream(key, nonce, 66, 0));
}

TEST(ChaCha20, CryptIntoWorksInPlace) {
    const Bytes key = counting_key();
    const Bytes nonce(12, 3);
    Bytes data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31);
    // Worked out first, because the next call overwrites the input.
    const Bytes expected = chacha20::crypt(key, nonce, data);
    // Input and output are the same buffer, so no byte may be overwritten before it has been read.
    chacha20::crypt_into(key, nonce, data, data.data());
    EXPECT_EQ(data, expected);
}

TEST(ChaCha20, RefusesWrongKeyOrNonceLengths) {
    struct Case {
        std::size_t key, nonce;
    };
    // Each case has one wrong length and one right one, so neither check can hide behind the
    // other. Eight bytes is the nonce length of the older ChaCha20 variant.
    for (Case c : {Case{31, 12}, Case{33, 12}, Case{0, 12}, Case{32, 11}, Case{32, 13}, Case{32, 8}}) {
        SCOPED_TRACE("key " + std::to_string(c.key) + ", nonce " + std::to_string(c.nonce));
        const Bytes key(c.key), nonce(c.nonce), data(10);
        for (int op = 0; op < 2; ++op) {
            try {
                if (op == 0)
                    chacha20::keystream(key, nonce, 10);
                else
                    chacha20::crypt(key, nonce, data);
                // Reached only when the call did not throw. An exception of another type is not
                // caught here and fails the test as well.
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "ChaCha20 wants a 32-byte key and a 12-byte nonce");
            }
        }
    }
}

}  // namespace
}  // namespace quorrel
