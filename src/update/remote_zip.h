#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "update/zip_archive.h"

namespace quorrel {

class HttpSession;

// Sent as the User-Agent of every request the updater makes.
inline constexpr std::string_view USER_AGENT = "TheQuorrel-Updater";
inline constexpr long REMOTE_TIMEOUT_SECONDS = 30;
inline constexpr std::uint64_t PIECE = 4194304;

// What a request may be stopped by and tells as it goes.
struct TransferHooks {
    std::function<bool()> cancelled;              // true stops it with TransferCancelled
    std::function<void(std::uint64_t)> received;  // the body bytes so far
};

// The bytes from `start` to `start + length - 1` of the file at `url`. A
// server that ignores the range, or sends a different length, is a
// RemoteZipError, and so is a 416; other HTTP errors and network failures
// pass through as HttpError and NetworkError. No progress for 30 s, or more
// time in all than the length allows, is a NetworkError.
std::vector<std::uint8_t> get_range(HttpSession& session, const std::string& url, std::uint64_t start,
                                    std::uint64_t length, const TransferHooks& hooks = {});
std::vector<std::uint8_t> get_range(const std::string& url, std::uint64_t start, std::uint64_t length);

// The file's length, learnt from a one-byte range: a HEAD request would not
// survive the release host's redirect.
std::uint64_t content_length(HttpSession& session, const std::string& url, const TransferHooks& hooks = {});
std::uint64_t content_length(const std::string& url);

// A zip archive on a web server, read with range requests over one kept
// connection: the central directory in two requests however big the
// archive, then each member in 4 MiB pieces.
class RemoteZip : public ZipArchive {
public:
    // `size` 0 asks the server for it. `cancelled` is asked while every
    // request runs, as well as between pieces.
    explicit RemoteZip(const std::string& url, std::uint64_t size = 0, std::function<bool()> cancelled = {});

    const std::string& url() const;
    // Told the bytes of the range being fetched so far, as they arrive.
    void on_received(std::function<void(std::uint64_t)> received) const;

private:
    struct Link;
    RemoteZip(const std::shared_ptr<Link>& link, std::uint64_t size);
    std::shared_ptr<Link> link_;
};

}  // namespace quorrel
