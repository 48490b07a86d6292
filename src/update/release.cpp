/*
 * Turns GitHub's release feed into a Release, and rewords HTTP and network failures as sentences
 * for the player. fetch_release gets the text through fetch_small and gives it to read_release,
 * which picks one zip for the platform and then finds the manifest and signature named after it.
 * Only their addresses are filled in: no signature is checked here, and the Release's manifest
 * stays empty.
 */
#include "update/release.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <span>

#include "update/http.h"
#include "update/remote_zip.h"
#include "update/text.h"
#include "util/errors.h"

namespace quorrel {

namespace {

using update_text::lower;
using update_text::trim;

bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// A text field, or empty when it is missing or not text.
std::string text_of(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string field_name(const nlohmann::json& asset) { return text_of(asset, "name"); }

}  // namespace

// Line ends are made plain "\n" first, since a blank line in CRLF text is "\r\n\r\n" and would not
// be found: "a\r\nb\r\n\r\nc" gives "a\nb". A lone "\r" is kept.
std::string Release::changes() const {
    std::string text;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i] == '\r' && i + 1 < notes.size() && notes[i + 1] == '\n') continue;
        text += notes[i];
    }
    const auto blank = text.find("\n\n");
    return trim(blank == std::string::npos ? text : text.substr(0, blank));
}

std::string Release::describe() const {
    return "Release<" + tag + ", " + (asset_name.empty() ? std::string("no zip") : asset_name) + ">";
}

Release read_release(const std::string& document, const AssetNames& names) {
    // With exceptions turned off, a parse failure comes back as a discarded value, tested next.
    const nlohmann::json feed = nlohmann::json::parse(document, nullptr, false);
    if (feed.is_discarded() || !feed.is_object())
        throw UpdateError("GitHub sent something we could not read");
    Release release;
    // A missing tag or body is no error here; the field is left empty.
    release.tag = text_of(feed, "tag_name");
    release.notes = trim(text_of(feed, "body"));

    // Points into `feed`, which must stay alive and unchanged while these are used.
    std::vector<const nlohmann::json*> zips;
    if (const auto assets = feed.find("assets"); assets != feed.end() && assets->is_array())
        for (const nlohmann::json& asset : *assets)
            if (asset.is_object() && ends_with(lower(field_name(asset)), ".zip")) zips.push_back(&asset);
    // Three tries, each only when the last found nothing, and ignoring letter case: the exact
    // name, then the first zip in feed order with the prefix, then a zip that is the only one. Two
    // zips that match neither name leave the release without an archive.
    const nlohmann::json* chosen = nullptr;
    for (const auto* asset : zips)
        if (!chosen && lower(field_name(*asset)) == lower(names.exact)) chosen = asset;
    for (const auto* asset : zips)
        if (!chosen && lower(field_name(*asset)).rfind(lower(names.prefix), 0) == 0) chosen = asset;
    if (!chosen && zips.size() == 1) chosen = zips.front();
    if (chosen) {
        release.asset_name = field_name(*chosen);
        release.asset_url = text_of(*chosen, "browser_download_url");
        // A size that is missing, negative or not a whole number leaves asset_size at 0.
        if (const auto size = chosen->find("size"); size != chosen->end() && size->is_number_unsigned())
            release.asset_size = size->get<std::uint64_t>();
        // A second pass, because the names looked for depend on the zip chosen. Here letter case
        // must match.
        if (const auto assets = feed.find("assets"); assets != feed.end() && assets->is_array())
            for (const nlohmann::json& asset : *assets) {
                if (!asset.is_object()) continue;
                const std::string name = field_name(asset);
                if (name == release.asset_name + std::string(MANIFEST_SUFFIX))
                    release.manifest_url = text_of(asset, "browser_download_url");
                if (name == release.asset_name + std::string(SIGNATURE_SUFFIX))
                    release.signature_url = text_of(asset, "browser_download_url");
            }
    }
    return release;
}

std::string fetch_small(const std::string& url, const std::vector<std::string>& headers) {
    HttpRequest request;
    request.url = url;
    request.headers = headers;
    request.user_agent = std::string(USER_AGENT);
    request.timeout_seconds = FEED_TIMEOUT_SECONDS;
    // A few kilobytes: the whole request has the same limit.
    request.total_seconds = FEED_TIMEOUT_SECONDS;
    std::string body;
    bool too_big = false;
    try {
        http_get(request, [&](const HttpResponse&, std::span<const std::uint8_t> data) {
            // Tested before appending, so `body` never grows past the limit. The assignment sets
            // the flag and its negation answers false, which stops the transfer.
            if (body.size() + data.size() > MAX_FEED_BYTES) return !(too_big = true);
            body.append(reinterpret_cast<const char*>(data.data()), data.size());
            return true;
        });
    } catch (const HttpError& e) {
        if (e.status == 404) throw UpdateError("there are no releases to update to yet");
        // GitHub answers with either status when its rate limit is reached.
        if (e.status == 403 || e.status == 429)
            throw UpdateError("GitHub is asking us to wait before checking again. Try later");
        throw UpdateError("GitHub answered with error " + std::to_string(e.status));
    } catch (const NetworkError&) {
        throw UpdateError("could not reach GitHub. Check your internet connection");
    }
    // A transfer stopped by the sink returns normally, so without this test a document cut short
    // would pass for a whole one.
    if (too_big) throw UpdateError("GitHub sent something we could not read");
    return body;
}

Release fetch_release(const std::string& url, const AssetNames& names) {
    return read_release(fetch_small(url, {"Accept: application/vnd.github+json"}), names);
}

}  // namespace quorrel
