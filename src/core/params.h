#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "util/convert.h"
#include "util/geometry.h"

namespace quorrel {

using StringMap = std::map<std::string, std::string>;

// One parameter value: text (everything a trigger statement says), a number,
// a flag, a point (positions) or a small text map (the feet view).
using Value = std::variant<std::string, double, bool, Point, StringMap>;

// Text of a value as a receiver would read it ("40" for the number 40).
std::string value_text(const Value& v);

// The parameter record of a message. Receivers read numbers and flags with
// the conversions of util/convert.h, so "40" and 40 mean the same.
class Params : public std::map<std::string, Value, std::less<>> {
public:
    using std::map<std::string, Value, std::less<>>::map;

    bool has(std::string_view key) const { return find(key) != end(); }
    const Value* get(std::string_view key) const;

    std::string text(std::string_view key, std::string_view fallback = "") const;
    double number(std::string_view key, double fallback = 0.0) const;
    std::optional<double> maybe_number(std::string_view key) const;
    // A number cut toward zero; absent when unreadable or beyond an int.
    std::optional<int> whole(std::string_view key) const;
    bool flag(std::string_view key, bool fallback = false) const;
    std::optional<Point> point(std::string_view key) const;
};

}  // namespace quorrel
