/*
 * Converts between text and simple values, ignoring white space around what it reads. A malformed
 * number gives an empty optional or the caller's fallback, while an unrecognised flag is simply
 * false.
 */
#include "util/convert.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quorrel {

namespace {

// Returns a view into the caller's text; the parsers copy it before use.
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
    // strtod needs the terminating zero that the copy provides. It must stop exactly at the end,
    // so "12abc" is refused, not read as 12.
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
    // Whole numbers print without a fraction or exponent, 3.0 as "3"; the limit keeps the cast
    // well within range.
    if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 1e15) {
        return std::to_string(static_cast<long long>(n));
    }
    char buf[32];
    // Gives the shortest text that reads back as the same double, so 0.1 stays "0.1".
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, r.ptr);
}

}  // namespace quorrel
