/*
 * Lets a zip on a web server be read piece by piece without downloading all of it. RemoteZip hands
 * ZipArchive a reader that turns each start and length into one HTTP range request. The archive's
 * size has to be known before that, so a size of 0 is first replaced by asking the server.
 */
#include "update/remote_zip.h"

#include <algorithm>
#include <cctype>

#include "update/http.h"
#include "update/text.h"

namespace quorrel {

namespace {

HttpRequest range_request(const std::string& url, std::uint64_t first, std::uint64_t last) {
    HttpRequest request;
    request.url = url;
    request.user_agent = std::string(USER_AGENT);
    request.timeout_seconds = REMOTE_TIMEOUT_SECONDS;
    request.range = {first, last};
    return request;
}

std::uint64_t size_or_ask(const std::string& url, std::uint64_t size) {
    return size != 0 ? size : content_length(url);
}

}  // namespace

std::vector<std::uint8_t> get_range(const std::string& url, std::uint64_t start, std::uint64_t length) {
    std::vector<std::uint8_t> bytes;
    // Without this, the last byte asked for would lie before the first, or wrap around when start
    // is 0.
    if (length == 0) return bytes;
    bool whole_file = false;
    bool too_long = false;
    std::uint64_t received = 0;
    HttpResponse response;
    try {
        // Both ends are inclusive: start 100 and length 50 ask for bytes 100 to 149.
        response = http_get(range_request(url, start, start + length - 1),
                            [&](const HttpResponse& r, std::span<const std::uint8_t> data) {
                                // A server that ignores the range is stopped at
                                // once, not allowed to send the whole archive.
                                if (r.status != 206) return !(whole_file = true);
                                // Counted before storing, so bytes never grows past length.
                                received += data.size();
                                if (received > length) return !(too_long = true);
                                bytes.insert(bytes.end(), data.begin(), data.end());
                                return true;
                            });
    } catch (const HttpError& e) {
        if (e.status == 416) throw RemoteZipError("asked for bytes the file does not have");
        throw;
    }
    // The status is tested as well because the sink does not run for an answer without a body.
    if (whole_file || response.status != 206)
        throw RemoteZipError("the server sent the whole file instead of a range");
    // After an early stop the count covers only what had arrived, so the announced length is used
    // for the message.
    if (too_long && response.content_length) received = *response.content_length;
    if (received != length)
        throw RemoteZipError("the server sent " + std::to_string(received) + " bytes, not " +
                             std::to_string(length));
    return bytes;
}

// Asks for the first byte only and takes the total after the slash: "bytes 0-0/12345" gives 12345.
std::uint64_t content_length(const std::string& url) {
    const HttpResponse response = http_get(
        range_request(url, 0, 0), [](const HttpResponse&, std::span<const std::uint8_t>) { return false; });
    const auto slash = response.content_range.rfind('/');
    if (response.status == 206 && slash != std::string::npos) {
        const std::string total = response.content_range.substr(slash + 1);
        if (update_text::small_number(total)) return std::stoull(total);
    }
    throw RemoteZipError("the server did not say how big the file is");
}

// The reader holds its own copy of url, since the base class is built before url_. With size 0 the
// constructor goes to the network and can throw.
RemoteZip::RemoteZip(const std::string& url, std::uint64_t size)
    : ZipArchive([url](std::uint64_t start, std::uint64_t length) { return get_range(url, start, length); },
                 size_or_ask(url, size), PIECE),
      url_(url) {}

}  // namespace quorrel
