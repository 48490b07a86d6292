#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorrel {

// Small values (pointers, numbers) by name, in one flat array that holds
// each name beside its hash and value. In a level of thousands of agents a
// lookup then reads one slot, where a node-based map walks a bucket, a node
// and the node's neighbour, each somewhere else on the heap. A slot is half
// a cache line, a short name (as agents' names are) inside it, so that the
// index of a level of thousands is half the size it would be with a whole
// line each and more of it stays in the caches between lookups; a longer
// name is kept apart and read from there. The first value added under a
// name keeps it; nothing is ever removed.
template <class V>
class NameIndex {
    static_assert(std::is_trivially_copyable_v<V> && sizeof(V) <= 8,
                  "a NameIndex holds small values: pointers and numbers");

public:
    // The longest name kept inside its slot.
    static constexpr std::size_t SHORT_NAME = 15;

    // Adds `value` under `name` unless that name is taken; returns whether
    // it was added.
    bool insert(std::string_view name, V value) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        const std::uint64_t h = hash_of(name);
        for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
            Slot& s = slots_[i];
            if (s.hash == 0) {
                s.hash = h;
                s.value = value;
                keep_name(s, name);
                ++count_;
                return true;
            }
            if (s.hash == h && holds(s, name)) return false;
        }
    }

    // The value added under `name`, or null.
    const V* find(std::string_view name) const {
        if (count_ == 0) return nullptr;
        const std::uint64_t h = hash_of(name);
        for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
            const Slot& s = slots_[i];
            if (s.hash == 0) return nullptr;
            if (s.hash == h && holds(s, name)) return &s.value;
        }
    }

    std::size_t size() const { return count_; }

private:
    struct alignas(32) Slot {
        std::uint64_t hash = 0;  // 0: empty
        V value{};
        // A short name's bytes, its length in the last; a long name's place
        // in `long_names_` in the first four, LONG in the last.
        char text[SHORT_NAME + 1] = {};
    };
    static constexpr unsigned char LONG = 0xFF;

    void keep_name(Slot& s, std::string_view name) {
        if (name.size() <= SHORT_NAME) {
            std::memcpy(s.text, name.data(), name.size());
            s.text[SHORT_NAME] = static_cast<char>(name.size());
            return;
        }
        const auto at = static_cast<std::uint32_t>(long_names_.size());
        long_names_.emplace_back(name);
        std::memcpy(s.text, &at, sizeof at);
        s.text[SHORT_NAME] = static_cast<char>(LONG);
    }

    bool holds(const Slot& s, std::string_view name) const {
        const auto length = static_cast<unsigned char>(s.text[SHORT_NAME]);
        if (length != LONG) return name.size() == length && std::memcmp(s.text, name.data(), length) == 0;
        std::uint32_t at = 0;
        std::memcpy(&at, s.text, sizeof at);
        return long_names_[at] == name;
    }

    // The top bit set keeps every stored hash apart from an empty slot's 0.
    static std::uint64_t hash_of(std::string_view name) {
        return std::uint64_t{std::hash<std::string_view>{}(name)} | (std::uint64_t{1} << 63);
    }
    std::size_t mask() const { return slots_.size() - 1; }

    void grow() {
        std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old) {
            if (s.hash == 0) continue;
            std::size_t i = s.hash & mask();
            while (slots_[i].hash != 0) i = (i + 1) & mask();
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;  // a power of two in size, at most half full
    std::vector<std::string> long_names_;
    std::size_t count_ = 0;
};

}  // namespace quorrel
