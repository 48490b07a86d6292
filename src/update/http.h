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

// The host answered too slowly: nothing for the stall time, or not done
// within the request's whole limit.
struct TimedOut : NetworkError {
    using NetworkError::NetworkError;
};

// The request was stopped because its caller asked it to.
struct TransferCancelled : std::runtime_error {
    TransferCancelled() : std::runtime_error("cancelled") {}
};

// The slowest a download may be before it counts as stuck: a request for N
// bytes may take its stall time plus N / MIN_RATE seconds in all, so that a
// host that trickles a few bytes a second cannot hold an update for ever,
// while a slow line still gets through.
inline constexpr double MIN_RATE = 16384.0;  // bytes a second
double time_limit_for(std::uint64_t bytes, long stall_seconds);

struct HttpRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string user_agent;
    // How long connecting may last, and then how long the transfer may go
    // without a byte arriving.
    long timeout_seconds = 30;
    // The whole request, redirects included, in seconds; 0 for no limit.
    double total_seconds = 0;
    // Inclusive byte range, sent as a Range header.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
    // Asked many times a second while the transfer runs, and about once a
    // second while it waits: true stops it with TransferCancelled.
    std::function<bool()> cancelled;
    // Told the body bytes received so far, as they arrive.
    std::function<void(std::uint64_t)> received;
};

struct HttpResponse {
    long status = 0;
    std::string content_range;                    // the Content-Range header, when sent
    std::optional<std::uint64_t> content_length;  // the Content-Length header, when sent
};

// Called with the status and each piece of the body as it arrives; answering
// false stops the transfer at once (the answer so far is then returned).
using BodySink = std::function<bool(const HttpResponse&, std::span<const std::uint8_t>)>;

// GETs over one connection kept open between them (curl's handle and its
// connection cache), so that the many range requests of one update do not
// each pay for a new TCP and TLS connection. Used by one thread at a time.
class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // One GET over HTTPS with the certificate verified, following redirects.
    // Plain HTTP is allowed only to this machine's loopback address. A
    // redirect never leaves HTTPS once on it. Throws HttpError for an error
    // status, NetworkError for no answer (a time-out included) and
    // TransferCancelled when the request's `cancelled` said so.
    HttpResponse get(const HttpRequest& request, const BodySink& sink);

private:
    void* curl_;
};

// One GET on a session of its own.
HttpResponse http_get(const HttpRequest& request, const BodySink& sink);

// An address the updater may fetch from: HTTPS anywhere, or HTTP to the loopback address.
bool fetchable_url(const std::string& url);

}  // namespace quorrel
