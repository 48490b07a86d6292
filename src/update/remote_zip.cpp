/*
 * Fetches parts of a file on a web server with HTTP range requests and presents a remote zip as a
 * ZipArchive. RemoteZip gives its base class a reader that calls get_range, so reading the index
 * or a member becomes range requests over one HttpSession. The session, URL and hooks sit in a
 * Link that the archive and its reader share. get_range returns exactly the bytes asked for or
 * throws.
 */
#include "update/remote_zip.h"

#include <algorithm>
#include <cctype>

#include "update/http.h"
#include "update/text.h"

namespace quorrel {

namespace {

HttpRequest range_request(const std::string& url, std::uint64_t first, std::uint64_t last,
                          const TransferHooks& hooks) {
    HttpRequest request;
    request.url = url;
    request.user_agent = std::string(USER_AGENT);
    request.timeout_seconds = REMOTE_TIMEOUT_SECONDS;
    // Both ends of a range count: bytes 100 to 149 are 149 - 100 + 1 = 50, and the total time
    // allowed follows from that number.
    request.total_seconds = time_limit_for(last - first + 1, REMOTE_TIMEOUT_SECONDS);
    request.range = {first, last};
    request.cancelled = hooks.cancelled;
    request.received = hooks.received;
    return request;
}

}  // namespace

// The connection and hooks every range of one archive shares; made before
// the archive reads its central directory, which already needs them.
struct RemoteZip::Link {
    Link(std::string u, std::function<bool()> cancelled) : url(std::move(u)) {
        hooks.cancelled = std::move(cancelled);
    }
    HttpSession session;
    std::string url;
    TransferHooks hooks;
};

std::vector<std::uint8_t> get_range(HttpSession& session, const std::string& url, std::uint64_t start,
                                    std::uint64_t length, const TransferHooks& hooks) {
    std::vector<std::uint8_t> bytes;
    // A length of 0 cannot be written as a range: the last byte would be start - 1, which wraps
    // round to the largest 64-bit value when start is 0.
    if (length == 0) return bytes;
    bool whole_file = false;
    bool too_long = false;
    std::uint64_t received = 0;
    HttpResponse response;
    try {
        response = session.get(range_request(url, start, start + length - 1, hooks),
                               [&](const HttpResponse& r, std::span<const std::uint8_t> data) {
                                   // A server that ignores the range is stopped at
                                   // once, not allowed to send the whole archive.
                                   if (r.status != 206) return !(whole_file = true);
                                   received += data.size();
                                   if (received > length) return !(too_long = true);
                                   bytes.insert(bytes.end(), data.begin(), data.end());
                                   return true;
                               });
    } catch (const HttpError& e) {
        if (e.status == 416) throw RemoteZipError("asked for bytes the file does not have");
        throw;
    }
    // An answer without a body may never reach the callback, so the status is tested here as well.
    if (whole_file || response.status != 206)
        throw RemoteZipError("the server sent the whole file instead of a range");
    // A body that was cut off is counted only up to the cut, so the message gives the length the
    // server announced.
    if (too_long && response.content_length) received = *response.content_length;
    if (received != length)
        throw RemoteZipError("the server sent " + std::to_string(received) + " bytes, not " +
                             std::to_string(length));
    return bytes;
}

std::vector<std::uint8_t> get_range(const std::string& url, std::uint64_t start, std::uint64_t length) {
    HttpSession session;
    return get_range(session, url, start, length);
}

std::uint64_t content_length(HttpSession& session, const std::string& url, const TransferHooks& hooks) {
    // The one byte is taken, so that the connection stays open for the next
    // request; a whole file instead is stopped at once.
    const HttpResponse response = session.get(range_request(url, 0, 0, hooks),
                                              [](const HttpResponse& r, std::span<const std::uint8_t> data) {
                                                  return r.status == 206 && data.size() <= 1;
                                              });
    // A Content-Range of "bytes 0-0/12345" gives 12345. A server that does not know the size
    // writes "*" there, which small_number refuses before stoull sees it.
    const auto slash = response.content_range.rfind('/');
    if (response.status == 206 && slash != std::string::npos) {
        const std::string total = response.content_range.substr(slash + 1);
        if (update_text::small_number(total)) return std::stoull(total);
    }
    throw RemoteZipError("the server did not say how big the file is");
}

std::uint64_t content_length(const std::string& url) {
    HttpSession session;
    return content_length(session, url);
}

RemoteZip::RemoteZip(const std::string& url, std::uint64_t size, std::function<bool()> cancelled)
    : RemoteZip(std::make_shared<Link>(url, std::move(cancelled)), size) {}

// The base class is built before link_, and its arguments may already send requests, so the reader
// captures the parameter and not the member. The server is asked for the size only when size is 0.
RemoteZip::RemoteZip(const std::shared_ptr<Link>& link, std::uint64_t size)
    : ZipArchive(
          [link](std::uint64_t start, std::uint64_t length) {
              return get_range(link->session, link->url, start, length, link->hooks);
          },
          size != 0 ? size : content_length(link->session, link->url, link->hooks), PIECE),
      link_(link) {}

const std::string& RemoteZip::url() const { return link_->url; }

// Can be const because only the shared Link changes. Each request is built from the hooks as they
// then stand, so a new function applies from the next range on.
void RemoteZip::on_received(std::function<void(std::uint64_t)> received) const {
    link_->hooks.received = std::move(received);
}

}  // namespace quorrel
