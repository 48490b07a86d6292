#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quorrel {

// One entry of the route planner's open list: a cell reached at cost g, with
// f = g plus the cell's heuristic.
struct OpenEntry {
    double f;
    double g;
    int i;
    int j;

    // Smallest (f, g, i, j) first, so equal routes always come out the same.
    bool operator>(const OpenEntry& o) const {
        if (f != o.f) return f > o.f;
        if (g != o.g) return g > o.g;
        if (i != o.i) return i > o.i;
        return j > o.j;
    }
};

// The open list: its entries come out in exactly the order one binary heap
// over the same comparison gives them, but most are never sifted through a
// heap. Each is filed by the whole part of its f. The lowest bucket is sorted
// once when it comes up, and taken from its end; what is pushed into it (or
// below it) meanwhile goes into a small heap, and each pop takes the smaller
// of the run's end and the heap's top. Since every entry of a later bucket has
// a larger f than any of these, that is always the smallest entry of all.
//
// A search whose numbers are not all finite keeps every entry in the heap,
// where the order among them is the heap's own, as it always was.
class OpenList {
public:
    // Empties the list, keeping its memory for the next search.
    void clear(bool finite);
    bool empty() const { return heap_.empty() && run_.empty() && filed_ == 0; }
    void push(const OpenEntry& e);
    // The smallest entry, taken out. The list must not be empty.
    OpenEntry pop();

private:
    static constexpr std::int64_t RING = 1024;  // buckets filed without a search

    void refill();
    std::int64_t next_filled() const;
    void file(const OpenEntry& e, std::int64_t bucket);
    void spill_far();

    std::vector<OpenEntry> heap_;
    std::vector<OpenEntry> run_;  // the lowest bucket, sorted, smallest last
    // Bucket k, for current_ < k < current_ + RING, at k % RING: never the
    // slot of the lowest bucket, which is refilled from the ring.
    std::array<std::vector<OpenEntry>, RING> ring_;
    std::vector<OpenEntry> far_;                     // past the ring, a heap with the lowest f on top
    std::array<std::uint64_t, RING / 64> filled_{};  // which ring slots hold entries
    std::int64_t current_ = 0;                       // the run and the heap hold this bucket and any below it
    std::int64_t far_min_ = 0;                       // the lowest bucket in far_
    std::size_t filed_ = 0;                          // entries in ring_ and far_
    bool finite_ = true;
};

}  // namespace quorrel
