#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    // Sets a value, keeping the key's node (and a text value's storage) when
    // the key is there already.
    template <class V>
    void put(std::string_view key, V&& value) {
        if (auto it = find(key); it != end())
            it->second = std::forward<V>(value);
        else
            emplace(key, std::forward<V>(value));
    }
};

// The record of a message a sender posts over and over with the same keys,
// kept between posts so each post refills it instead of building a map. A
// post made while the kept record is still being delivered (a handler that
// sets the same sender off again) gets a record of its own, so no receiver
// sees its message change under it.
class ReusedParams {
public:
    class Lease {
    public:
        explicit Lease(ReusedParams& owner)
            : owner_(owner.lent_ ? nullptr : &owner), params_(owner_ ? owner.kept_ : own_) {
            if (owner_) owner_->lent_ = true;
        }
        ~Lease() {
            if (owner_) owner_->lent_ = false;
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Params& operator*() { return params_; }
        Params* operator->() { return &params_; }

    private:
        ReusedParams* owner_;
        Params own_;
        Params& params_;
    };

    Lease lend() { return Lease(*this); }

private:
    Params kept_;
    bool lent_ = false;
};

}  // namespace quorrel
