#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorrel {

// A release's signed list of files: published beside the archive as
// "{archive}.manifest" (JSON) with its Ed25519 signature in
// "{archive}.manifest.sig" (hexadecimal). The feed and the archive come from
// the release host, which may be taken over; only what this list says, under
// a key built into the game, is installed.
inline constexpr std::string_view MANIFEST_SUFFIX = ".manifest";
inline constexpr std::string_view SIGNATURE_SUFFIX = ".manifest.sig";
// Where a download keeps them, so that the hand-off can check again.
inline constexpr std::string_view STAGED_MANIFEST = "manifest.json";
inline constexpr std::string_view STAGED_SIGNATURE = "manifest.sig";

struct ManifestFile {
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
};

struct ReleaseManifest {
    std::string version;                        // the release's version: the only one trusted
    std::string expires;                        // YYYY-MM-DD (UTC), the last day it may be installed
    std::map<std::string, ManifestFile> files;  // by path in the game folder, "/" separated
};

// The public key this build checks releases with (64 hexadecimal digits),
// empty when it was built without one: it then installs what the host sends,
// as TLS and the archive's CRC-32s alone vouch for, and says so in its log.
std::string release_public_key();

// The manifest's text for these files, as signed.
std::string manifest_text(const ReleaseManifest& manifest);

// The signature of `text` under a secret key (128 hexadecimal digits, as
// release_keygen writes it), in hexadecimal. Throws std::runtime_error for a
// key that is not one.
std::string sign_manifest(std::string_view text, std::string_view secret_key_hex);

// A new key pair as (secret, public), both in hexadecimal.
std::pair<std::string, std::string> release_keygen();

// Reads a manifest whose signature under `public_key_hex` holds and whose
// expiry date is not before `today` (YYYY-MM-DD). Throws UpdateError with
// the reason as a clause for the player about `subject` ("the newest
// release", "the downloaded update").
ReleaseManifest verify_manifest(std::string_view text, std::string_view signature_hex,
                                std::string_view public_key_hex, std::string_view today,
                                const std::string& subject);

// Today's date in UTC, YYYY-MM-DD, and the date `days` later.
std::string utc_today();
std::string utc_date_after(int days);

// Checks that a payload holds exactly files the manifest lists, each of its
// size and SHA-256. Throws UpdateError "the download did not match its
// signed list of files: {path}".
void verify_payload(const std::filesystem::path& payload, const ReleaseManifest& manifest);

}  // namespace quorrel
