/*
 * Writes, signs and checks the list of files in a release: each path with its size and SHA-256,
 * with a version and an expiry date. A release is made with manifest_text and then sign_manifest,
 * whose Ed25519 signature covers the exact bytes of the text; printing the same JSON afresh with
 * other spacing would no longer match it. On the receiving side verify_manifest checks the
 * signature before it parses anything, and verify_payload holds the unpacked files against the
 * list it returned.
 */
#include "update/release_manifest.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include <ctime>
#include <stdexcept>
#include <vector>

#include "update/file_digest.h"
#include "update/member_paths.h"
#include "update/staging.h"
#include "update/text.h"
#include "util/errors.h"

// The release key is a build setting (see CMakeLists.txt), never a file in
// the tree: only its public half is built in.
#ifndef QUORREL_RELEASE_PUBLIC_KEY
#define QUORREL_RELEASE_PUBLIC_KEY ""
#endif

namespace fs = std::filesystem;

namespace quorrel {

namespace {

// sodium_init runs once, on the first call, and its result is remembered, so after a failure later
// calls throw too. The functions here that sign, verify or make keys call this first.
void ready() {
    static const int done = sodium_init();
    if (done < 0) throw std::runtime_error("libsodium could not start");
}

// Wants exactly two digits per byte. Given an end pointer, sodium_hex2bin stops at a character
// that is not a digit without failing, so the length test is what refuses "12zz" for two bytes:
// only one was read.
std::optional<std::vector<unsigned char>> from_hex(std::string_view hex, std::size_t bytes) {
    std::vector<unsigned char> out(bytes);
    std::size_t length = 0;
    const char* end = nullptr;
    if (hex.size() != 2 * bytes ||
        sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &length, &end) != 0 ||
        length != bytes)
        return std::nullopt;
    return out;
}

std::string to_hex(const unsigned char* data, std::size_t n) {
    // sodium_bin2hex also writes a closing NUL, which needs the extra place and is then dropped.
    std::string hex(2 * n + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), data, n);
    hex.pop_back();
    return hex;
}

// The fixed order and width of year, month and day let verify_manifest compare dates as text.
bool is_date(const std::string& s) {
    return s.size() == 10 && s[4] == '-' && s[7] == '-' &&
           update_text::small_number(s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2));
}

// Lower case only, because verify_payload compares digests as text.
bool is_hash(const std::string& s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

std::string release_public_key() { return update_text::trim(QUORREL_RELEASE_PUBLIC_KEY); }

std::string manifest_text(const ReleaseManifest& manifest) {
    // ordered_json keeps the keys in the order written here instead of sorting them.
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const auto& [path, file] : manifest.files)
        files.push_back({{"path", path}, {"size", file.size}, {"sha256", file.sha256}});
    const nlohmann::ordered_json document = {
        {"format", 1}, {"version", manifest.version}, {"expires", manifest.expires}, {"files", files}};
    return document.dump(2) + "\n";
}

std::string sign_manifest(std::string_view text, std::string_view secret_key_hex) {
    ready();
    const auto key = from_hex(update_text::trim(std::string(secret_key_hex)), crypto_sign_SECRETKEYBYTES);
    if (!key) throw std::runtime_error("the secret key is not an Ed25519 secret key in hexadecimal");
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                         key->data());
    return to_hex(signature, sizeof signature);
}

std::pair<std::string, std::string> release_keygen() {
    ready();
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    // The secret key comes first in the pair, the public key second. Only the raw array is wiped
    // below; the hexadecimal copy is the caller's to keep secret.
    auto out = std::pair{to_hex(sk, sizeof sk), to_hex(pk, sizeof pk)};
    sodium_memzero(sk, sizeof sk);
    return out;
}

ReleaseManifest verify_manifest(std::string_view text, std::string_view signature_hex,
                                std::string_view public_key_hex, std::string_view today,
                                const std::string& subject) {
    ready();
    const auto key = from_hex(public_key_hex, crypto_sign_PUBLICKEYBYTES);
    if (!key) throw UpdateError("this copy's release key is damaged, so no release can be trusted");
    const auto signature = from_hex(update_text::trim(std::string(signature_hex)), crypto_sign_BYTES);
    // A signature that is not hexadecimal and one that does not fit the text end in the same
    // message.
    if (!signature ||
        crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(text.data()),
                                    text.size(), key->data()) != 0)
        throw UpdateError(subject + " is not signed by the game's makers, so it was not installed");
    // Signed, so what follows was written by our own tool; it is still read with care.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    ReleaseManifest manifest;
    // Text that is not JSON, a missing field, a wrong type, a path may_write refuses and a
    // malformed digest all throw in here and become one sentence. When a path is listed twice, the
    // later entry wins.
    try {
        if (!document.is_object()) throw std::invalid_argument("not an object");
        manifest.version = document.at("version").get<std::string>();
        manifest.expires = document.at("expires").get<std::string>();
        for (const nlohmann::json& file : document.at("files")) {
            ManifestFile f{file.at("size").get<std::uint64_t>(), file.at("sha256").get<std::string>()};
            const std::string path = file.at("path").get<std::string>();
            if (!may_write(path) || !is_hash(f.sha256)) throw std::invalid_argument(path);
            manifest.files[path] = f;
        }
    } catch (const std::exception&) {
        throw UpdateError(subject + " has a signed list of files that could not be read");
    }
    // The expiry day itself still counts: a list that expires on 2031-05-01 is accepted that day
    // and refused on 2031-05-02.
    if (!is_date(manifest.expires) || manifest.expires < today)
        throw UpdateError(subject + " was signed for a time that has passed, so it was not installed");
    return manifest;
}

std::string utc_today() { return utc_date_after(0); }

std::string utc_date_after(int days) {
    // UTC has no daylight saving, so adding 86400 seconds moves the date on by exactly one day.
    const std::time_t now = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
    std::tm utc{};
#if defined(_WIN32)
    // The two functions take their arguments in opposite order.
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

// Goes through the files that are present: each must be listed with the same size and digest,
// while a listed file absent from the payload is no error here. The size is compared first, so a
// file of the wrong length is refused without being hashed.
void verify_payload(const fs::path& payload, const ReleaseManifest& manifest) {
    for (const std::string& path : payload_files(payload)) {
        const auto listed = manifest.files.find(path);
        std::error_code ec;
        const fs::path file = under(payload, path);
        if (listed == manifest.files.end() || fs::file_size(file, ec) != listed->second.size || ec ||
            sha256_file(file) != listed->second.sha256)
            throw UpdateError("the download did not match its signed list of files: " + path);
    }
}

}  // namespace quorrel
