/*
 * Reads build versions out of free text, then orders or spells them by the numbers they hold.
 * Ordering works on the digits themselves, through digit_runs and compare_runs, while parse turns
 * the same runs into 64-bit numbers for tag and text to print. Text with too few numbers is no
 * error: it compares as not newer, and gives an empty tag or "unknown".
 */
#include "update/version.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#ifndef QUORREL_BUILD_VERSION
#define QUORREL_BUILD_VERSION ""
#endif

namespace quorrel::version {

namespace {

// A version with fewer numbers than this is unknown; numbers[KNOWN], the fourth, is the day's
// build number.
constexpr std::size_t KNOWN = 3;  // year, month, day

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The runs of digits, leading zeros dropped (an all-zero run becomes ""), so
// that numbers of any length compare exactly: a feed can hold anything, and
// a long run must neither overflow nor wrap into an older-looking value.
std::vector<std::string_view> digit_runs(std::string_view version) {
    // The views point into the caller's text, which must outlive them.
    std::vector<std::string_view> runs;
    std::size_t i = 0;
    while (i < version.size()) {
        if (!is_digit(version[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < version.size() && is_digit(version[i])) ++i;
        while (start < i && version[start] == '0') ++start;
        runs.push_back(version.substr(start, i - start));
    }
    return runs;
}

// Compares two digit runs without leading zeros as whole numbers.
int compare_runs(std::string_view a, std::string_view b) {
    // With leading zeros gone, the longer run is the larger number ("10" beats "9"); at equal
    // length, character order is numeric order.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string padded(std::uint64_t n, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*llu", width, static_cast<unsigned long long>(n));
    return buffer;
}

// Indexes without a check, so callers first make sure there are KNOWN numbers.
std::string date_of(const std::vector<std::uint64_t>& numbers) {
    return padded(numbers[0], 4) + "-" + padded(numbers[1], 2) + "-" + padded(numbers[2], 2);
}

}  // namespace

std::string current() {
    std::string_view v = QUORREL_BUILD_VERSION;
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!v.empty() && blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && blank(v.back())) v.remove_suffix(1);
    return std::string(v);
}

std::vector<std::uint64_t> parse(std::string_view version) {
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> numbers;
    for (std::string_view run : digit_runs(version)) {
        std::uint64_t n = 0;
        for (char c : run) {
            auto digit = static_cast<std::uint64_t>(c - '0');
            // Tested before multiplying, so n cannot wrap: 1844674407370955161 followed by 5 still
            // fits exactly, followed by 6 it becomes MAX.
            if (n > (MAX - digit) / 10) {
                n = MAX;
                break;
            }
            n = n * 10 + digit;
        }
        numbers.push_back(n);
    }
    return numbers;
}

bool is_newer(std::string_view remote, std::string_view local) {
    auto r = digit_runs(remote);
    auto l = digit_runs(local);
    if (r.size() < KNOWN || l.size() < KNOWN) return false;
    std::size_t length = std::max(r.size(), l.size());
    // "2026-09-26" against "2026-09-26-2" gains an empty fourth run, which loses to "2".
    r.resize(length);  // padding with "" is padding with zeros
    l.resize(length);
    for (std::size_t i = 0; i < length; ++i) {
        int c = compare_runs(r[i], l[i]);
        if (c != 0) return c > 0;
    }
    return false;
}

std::string tag(std::string_view version) {
    auto numbers = parse(version);
    if (numbers.size() < KNOWN) return "";
    std::string result = date_of(numbers);
    // Numbers past the fourth are not spelled, though is_newer does compare them.
    if (numbers.size() > KNOWN) result += "-" + std::to_string(numbers[KNOWN]);
    return result;
}

std::string text(std::string_view version) {
    auto numbers = parse(version);
    if (numbers.size() < KNOWN) return "unknown";
    std::string result = date_of(numbers);
    if (numbers.size() > KNOWN) result += " number " + std::to_string(numbers[KNOWN]);
    return result;
}

}  // namespace quorrel::version
