#include "core/params.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quorrel {

namespace {

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    std::string t(trim(text));
    if (t.empty()) return std::nullopt;
    // strtod also reads hexadecimal and "nan"/"inf"; a decimal reader should
    // not, except the infinities a value may legitimately spell.
    std::string lower;
    for (char c : t) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find('x') != std::string::npos || lower.find("nan") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return std::nullopt;
    return v;
}

double decimal_or(std::string_view text, double fallback) { return parse_decimal(text).value_or(fallback); }

bool parse_flag(std::string_view text) {
    std::string t(trim(text));
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    return t == "yes" || t == "true" || t == "1";
}

std::string number_text(double n) {
    if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 1e15) {
        return std::to_string(static_cast<long long>(n));
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, r.ptr);
}

std::string value_text(const Value& v) {
    if (auto s = std::get_if<std::string>(&v)) return *s;
    if (auto d = std::get_if<double>(&v)) return number_text(*d);
    if (auto b = std::get_if<bool>(&v)) return *b ? "true" : "false";
    if (auto p = std::get_if<Point>(&v)) return "(" + number_text(p->x) + ", " + number_text(p->y) + ")";
    return {};
}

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
