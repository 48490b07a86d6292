#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorrel {

// Small values (pointers, numbers) by name, in one flat array that holds
// each name beside its hash and value. In a level of thousands of agents a
// lookup then reads one slot (a short name sits inside it), where a
// node-based map walks a bucket, a node and the node's neighbour, each
// somewhere else on the heap. The first value added under a name keeps it;
// nothing is ever removed.
template <class V>
class NameIndex {
public:
    // Adds `value` under `name` unless that name is taken; returns whether
    // it was added.
    bool insert(std::string_view name, V value) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        const std::uint64_t h = hash_of(name);
        for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
            Slot& s = slots_[i];
            if (s.hash == 0) {
                s = {h, std::string(name), std::move(value)};
                ++count_;
                return true;
            }
            if (s.hash == h && s.name == name) return false;
        }
    }

    // The value added under `name`, or null.
    const V* find(std::string_view name) const {
        if (count_ == 0) return nullptr;
        const std::uint64_t h = hash_of(name);
        for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
            const Slot& s = slots_[i];
            if (s.hash == 0) return nullptr;
            if (s.hash == h && s.name == name) return &s.value;
        }
    }

    std::size_t size() const { return count_; }

private:
    // A cache line each, so that a lookup that hits at once reads one.
    struct alignas(64) Slot {
        std::uint64_t hash = 0;  // 0: empty
        std::string name;
        V value{};
    };

    // The top bit set keeps every stored hash apart from an empty slot's 0.
    static std::uint64_t hash_of(std::string_view name) {
        return std::uint64_t{std::hash<std::string_view>{}(name)} | (std::uint64_t{1} << 63);
    }
    std::size_t mask() const { return slots_.size() - 1; }

    void grow() {
        std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
        old.swap(slots_);
        for (Slot& s : old) {
            if (s.hash == 0) continue;
            std::size_t i = s.hash & mask();
            while (slots_[i].hash != 0) i = (i + 1) & mask();
            slots_[i] = std::move(s);
        }
    }

    std::vector<Slot> slots_;  // a power of two in size, at most half full
    std::size_t count_ = 0;
};

}  // namespace quorrel
