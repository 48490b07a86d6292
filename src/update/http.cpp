/*
 * Fetches addresses with libcurl, passing the body to the caller's sink piece by piece and turning
 * the ways a transfer can end into a return value or a typed exception. HttpSession::get runs one
 * curl transfer per redirect hop; curl calls on_progress, on_header and on_body, which record what
 * they see in a Transfer on get's stack and stop curl through their return value. Once curl is
 * done, get reads that record before curl's own result code, which cannot tell a cancel from a
 * stall. The curl handle outlives each get, so its open connection can serve the next one.
 */
#include "update/http.h"

#include "update/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

namespace quorrel {

namespace {

using update_text::lower;
using update_text::small_number;
using update_text::trim;

// A chain of redirects this long is a loop, not a download host.
constexpr int MAX_REDIRECTS = 10;

// curl's global set-up has to come before the first handle; sessions made at the same moment on
// several threads wait here for the one call.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
    std::string scheme, host;
};

// Parses with curl's own URL code, so the address is checked as the transfer will read it. Text
// without a scheme ("example.com/x") does not parse and gives none. Both parts come back in lower
// case, which the plain comparisons in fetchable_url and loopback_host count on.
std::optional<UrlParts> split_url(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    UrlParts parts;
    for (auto [what, into] :
         {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
        char* text = nullptr;
        if (curl_url_get(u.get(), what, &text, 0) != CURLUE_OK) return std::nullopt;
        *into = lower(text);
        curl_free(text);
    }
    return parts;
}

bool loopback_host(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// What one hop's callbacks share with get. curl holds its address, so it must stay put until
// curl_easy_perform returns; a new one per hop also restarts the stall clock.
struct Transfer {
    CURL* curl = nullptr;
    const BodySink* sink = nullptr;
    const HttpRequest* request = nullptr;
    HttpResponse response;
    bool stopped = false;
    bool cancelled = false;
    bool stalled = false;
    std::uint64_t body_bytes = 0;
    // Starting at -1 makes the first progress call, with 0 bytes, count as a change and start the
    // clock.
    curl_off_t last_seen = -1;  // downloaded bytes at the last sign of life
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
    // A sink's exception cannot cross curl's C frames; it is carried over them.
    std::exception_ptr failure;
};

// curl calls this many times a second while bytes flow and about once a
// second while none do, so a cancel or a stall is seen within a second
// wherever the transfer is.
int on_progress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    const auto clock = std::chrono::steady_clock::now();
    if (now != t->last_seen) {
        t->last_seen = now;
        t->last_progress = clock;
    } else if (clock - t->last_progress > std::chrono::seconds(t->request->timeout_seconds)) {
        t->stalled = true;
        return 1;
    }
    try {
        if (t->request->cancelled && t->request->cancelled()) {
            t->cancelled = true;
            return 1;
        }
    } catch (...) {
        t->failure = std::current_exception();
        return 1;
    }
    return 0;
}

long response_code(CURL* curl) {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// Called once per header line. Any return value other than the full size makes curl abort, so
// lines of no interest are still reported as taken.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        t->response = HttpResponse{};  // a new answer (after a 100 Continue, say) starts afresh
        return size * count;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) return size * count;
    const std::string name = lower(trim(line.substr(0, colon)));
    const std::string value = trim(line.substr(colon + 1));
    if (name == "content-range") {
        t->response.content_range = value;
    } else if (name == "content-length") {
        // stoull throws on text it cannot read, and an exception must not leave this callback, so
        // a value small_number turns down leaves the length empty.
        if (small_number(value)) t->response.content_length = std::stoull(value);
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // on_header does not keep the status, so it is fetched here for the sink to see.
    t->response.status = response_code(t->curl);
    const size_t n = size * count;
    if (t->response.status >= 300 && t->response.status < 400) return n;  // a redirect's page is not the file
    try {
        if ((*t->sink)(t->response, std::span(reinterpret_cast<const std::uint8_t*>(data), n))) {
            t->body_bytes += n;
            if (t->request->received) t->request->received(t->body_bytes);
            return n;
        }
    } catch (...) {
        t->failure = std::current_exception();
    }
    // Reached when the sink answers false and when something throws. get looks at `failure` first,
    // so `stopped` leads to a normal return only in the first case.
    t->stopped = true;
    return 0;
}

}  // namespace

HttpError::HttpError(long code, const std::string& url)
    : std::runtime_error("HTTP error " + std::to_string(code) + " from " + url), status(code) {}

bool fetchable_url(const std::string& url) {
    const auto parts = split_url(url);
    if (!parts) return false;
    if (parts->scheme == "https") return true;
    return parts->scheme == "http" && loopback_host(parts->host);
}

// For 16,384,000 bytes and a stall time of 30 s: 30 + 16,384,000 / 16,384 = 1030 s.
double time_limit_for(std::uint64_t bytes, long stall_seconds) {
    return static_cast<double>(stall_seconds) + static_cast<double>(bytes) / MIN_RATE;
}

HttpSession::HttpSession() : curl_(nullptr) {
    global_init();
    curl_ = curl_easy_init();
    if (!curl_) throw NetworkError("could not start a transfer");
}

HttpSession::~HttpSession() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

HttpResponse http_get(const HttpRequest& request, const BodySink& sink) {
    HttpSession session;
    return session.get(request, sink);
}

HttpResponse HttpSession::get(const HttpRequest& request, const BodySink& sink) {
    CURL* c = static_cast<CURL*>(curl_);
    std::string url = request.url;
    using clock = std::chrono::steady_clock;
    // Set once, before the first hop, so that redirects use up the same allowance. With
    // total_seconds 0 it is never looked at.
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                             std::chrono::duration<double>(request.total_seconds));
    // Redirects are followed here rather than by curl so that every address
    // on the way passes the same check as the first one.
    for (int hop = 0; hop <= MAX_REDIRECTS; ++hop) {
        if (!fetchable_url(url)) throw NetworkError("refused to fetch " + url + ": only HTTPS is allowed");
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
        for (const std::string& h : request.headers) {
            curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
            if (!grown) throw NetworkError("could not start a transfer");
            // Appending to a list returns the same head, so the old pointer is let go first; reset
            // alone would free the list it had just been given. When appending fails the old list
            // is untouched and `headers` still frees it.
            headers.release();
            headers.reset(grown);
        }
        Transfer t;
        t.curl = c;
        t.sink = &sink;
        t.request = &request;
        char error[CURL_ERROR_SIZE] = {};
        // A reset forgets the last request's options but keeps its open connection.
        curl_easy_reset(c);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps curl from using signals for its time-outs, which does not go well with threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        // A status of 400 or above ends the transfer with CURLE_HTTP_RETURNED_ERROR, so an error
        // page is not handed to the sink as if it were the file.
        curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.timeout_seconds);
        if (request.total_seconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            // curl takes a time-out of 0 as no limit at all, so a used-up allowance must end here.
            // With 20 s in all and 5 s spent on a redirect, the next hop gets 15000 ms.
            if (left.count() <= 0) throw TimedOut("the request took too long");
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        }
        // curl leaves progress calls off by default; without this neither a cancel nor a stall
        // would be noticed.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
        if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
        // curl keeps a pointer to this list rather than a copy, so `headers` has to live until the
        // transfer is over.
        if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        std::string range;
        if (request.range) {
            range = std::to_string(request.range->first) + "-" + std::to_string(request.range->second);
            curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
        }
        // A proxy from the environment has no business between us and this machine.
        if (loopback_host(split_url(url)->host)) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");

        const CURLcode result = curl_easy_perform(c);
        t.response.status = response_code(c);
        // An exception from the sink or from the request's own functions is thrown again here, now
        // that curl's frames are gone.
        if (t.failure) std::rethrow_exception(t.failure);
        if (t.cancelled) throw TransferCancelled();
        if (t.stalled)
            throw TimedOut("nothing arrived for " + std::to_string(request.timeout_seconds) + " s from " +
                           url);
        if (result == CURLE_HTTP_RETURNED_ERROR) throw HttpError(t.response.status, url);
        // A sink that has had enough is no failure, though curl reports a write error for it.
        if (result == CURLE_WRITE_ERROR && t.stopped) return t.response;
        if (result == CURLE_OPERATION_TIMEDOUT)
            throw TimedOut(std::string(curl_easy_strerror(result)) +
                           (error[0] ? std::string(": ") + error : ""));
        if (result != CURLE_OK)
            throw NetworkError(std::string(curl_easy_strerror(result)) +
                               (error[0] ? std::string(": ") + error : ""));
        if (t.response.status >= 300 && t.response.status < 400) {
            char* next = nullptr;
            // curl gives the full address even when the Location header was relative. The text
            // belongs to the handle, so it is copied into `url` before the next reset. A 3xx
            // without a location, such as 304, is an error.
            curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
            if (!next) throw NetworkError("a redirect from " + url + " without an address");
            url = next;
            continue;
        }
        return t.response;
    }
    // Reached when the first request and ten redirects after it were all answered with a further
    // redirect.
    throw NetworkError("too many redirects from " + request.url);
}

}  // namespace quorrel
