#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorrel {

// An answer with an HTTP error status (400 and above).
struct HttpError : std::runtime_error {
    HttpError(long status, const std::string& url);
    long status;
};

// No answer at all: the host could not be reached, the connection dropped,
// the transfer stalled past its time-out, or the address was refused.
struct NetworkError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct HttpRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string user_agent;
    // How long connecting, and then any silence in the transfer, may last.
    // A whole-transfer limit would fail every large download on a slow line.
    long timeout_seconds = 30;
    // Inclusive byte range, sent as a Range header.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
};

struct HttpResponse {
    long status = 0;
    std::string content_range;                    // the Content-Range header, when sent
    std::optional<std::uint64_t> content_length;  // the Content-Length header, when sent
};

// Called with the status and each piece of the body as it arrives; answering
// false stops the transfer at once (the answer so far is then returned).
using BodySink = std::function<bool(const HttpResponse&, std::span<const std::uint8_t>)>;

// One GET over HTTPS with the certificate verified, following redirects. Plain
// HTTP is allowed only to this machine's loopback address. A redirect never
// leaves HTTPS once on it.
// Throws HttpError for an error status and NetworkError for no answer.
HttpResponse http_get(const HttpRequest& request, const BodySink& sink);

// An address the updater may fetch from: HTTPS anywhere, or HTTP to the loopback address.
bool fetchable_url(const std::string& url);

}  // namespace quorrel
