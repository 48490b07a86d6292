#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update/release_manifest.h"

namespace quorrel {

inline constexpr long FEED_TIMEOUT_SECONDS = 20;
// A latest-release document is a few kilobytes; one far bigger is refused
// before it fills memory.
inline constexpr std::size_t MAX_FEED_BYTES = 4u << 20;

// Which of a release's files is the archive for this platform.
struct AssetNames {
    std::string exact;   // "TheQuorrel-Windows.zip"
    std::string prefix;  // "TheQuorrel-Windows-", accepted when none has the exact name
};

// A published release, as the feed describes it.
struct Release {
    std::string tag;
    std::string notes;
    std::string asset_name;  // empty when no archive was chosen
    std::string asset_url;
    std::uint64_t asset_size = 0;
    // The archive's signed list of files and its signature, as published
    // beside it ("{asset_name}.manifest", ".manifest.sig"); empty when absent.
    std::string manifest_url, signature_url;
    // Once checked against the build's key: the list, and the bytes it came
    // from, which a download keeps for the hand-off to check again.
    std::optional<ReleaseManifest> manifest;
    std::string manifest_text, signature_text;

    // The notes up to their first blank line: the change lines.
    std::string changes() const;
    // "Release<tag, archive>" for the log ("no zip" when there is none).
    std::string describe() const;
};

// Reads a feed document. Not JSON: UpdateError "GitHub sent something we could not read".
Release read_release(const std::string& document, const AssetNames& names);

// Fetches and reads the feed at `url`, every failure an UpdateError sentence.
Release fetch_release(const std::string& url, const AssetNames& names);

// Fetches a small document (a feed, a manifest) whole, within the feed's
// time limit, every failure an UpdateError sentence.
std::string fetch_small(const std::string& url, const std::vector<std::string>& headers = {});

}  // namespace quorrel
