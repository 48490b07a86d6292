/*
 * Turns the variant values of a message record into the type a receiver asks for. The typed
 * readers look a key up through get and then test which alternative it holds. whole and number
 * both build on maybe_number, so they accept the same inputs.
 */
#include "core/params.h"

namespace quorrel {

std::string value_text(const Value& v) {
    if (auto s = std::get_if<std::string>(&v)) return *s;
    if (auto d = std::get_if<double>(&v)) return number_text(*d);
    if (auto b = std::get_if<bool>(&v)) return *b ? "true" : "false";
    if (auto p = std::get_if<Point>(&v)) return "(" + number_text(p->x) + ", " + number_text(p->y) + ")";
    // Left for a text map, which has no text form and reads as empty.
    return {};
}

// The pointer looks into the map itself, so it must not outlive that entry or the record.
const Value* Params::get(std::string_view key) const {
    auto it = find(key);
    return it == end() ? nullptr : &it->second;
}

std::string Params::text(std::string_view key, std::string_view fallback) const {
    const Value* v = get(key);
    return v ? value_text(*v) : std::string(fallback);
}

std::optional<int> Params::whole(std::string_view key) const {
    const std::optional<double> d = maybe_number(key);
    // Level data can say "state=1e300"; converting that to int is undefined.
    if (!d || !std::isfinite(*d) || std::fabs(*d) >= 2147483648.0) return std::nullopt;
    // 2147483647.9 passes the range test and cuts to 2147483647; -3.7 cuts to -3.
    return static_cast<int>(std::trunc(*d));
}

std::optional<double> Params::maybe_number(std::string_view key) const {
    const Value* v = get(key);
    if (!v) return std::nullopt;
    if (auto d = std::get_if<double>(v)) return *d;
    if (auto b = std::get_if<bool>(v)) return *b ? 1.0 : 0.0;
    if (auto s = std::get_if<std::string>(v)) return parse_decimal(*s);
    return std::nullopt;
}

double Params::number(std::string_view key, double fallback) const {
    // The fallback also replaces a value that is present but unreadable as a number, such as a
    // point.
    return maybe_number(key).value_or(fallback);
}

bool Params::flag(std::string_view key, bool fallback) const {
    const Value* v = get(key);
    if (!v) return fallback;
    if (auto b = std::get_if<bool>(v)) return *b;
    if (auto d = std::get_if<double>(v)) return *d != 0.0;
    if (auto s = std::get_if<std::string>(v)) return parse_flag(*s);
    return fallback;
}

std::optional<Point> Params::point(std::string_view key) const {
    const Value* v = get(key);
    if (!v) return std::nullopt;
    if (auto p = std::get_if<Point>(v)) return *p;
    return std::nullopt;
}

}  // namespace quorrel
