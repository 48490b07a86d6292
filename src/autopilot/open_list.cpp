#include "autopilot/open_list.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>

namespace quorrel {

namespace {

const std::greater<OpenEntry> later;
// The far entries' heap needs only their buckets in order, which their f give.
bool lower_f(const OpenEntry& a, const OpenEntry& b) { return a.f > b.f; }

// The bucket of an f: how many 1/64 it holds. On an open floor the frontier's
// f lie within a cell's cost of each other, so buckets much finer than a cell
// keep the run and the heap short. Multiplying by a power of two is exact, so
// an entry's bucket never disagrees with the comparison.
constexpr double SCALE = 64.0;
// Rounded down by hand: the same as std::floor for every f a search files
// (well inside an int64), without a call into the maths library.
std::int64_t bucket_of(double f) {
    const double x = f * SCALE;
    const auto k = static_cast<std::int64_t>(x);
    return static_cast<double>(k) > x ? k - 1 : k;
}

constexpr std::int64_t NONE = std::numeric_limits<std::int64_t>::min();

}  // namespace

void OpenList::clear(bool finite) {
    heap_.clear();
    run_.clear();
    if (filed_ > 0) {
        for (std::size_t w = 0; w < filled_.size(); ++w) {
            for (std::uint64_t bits = filled_[w]; bits != 0; bits &= bits - 1)
                ring_[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))].clear();
            filled_[w] = 0;
        }
        far_.clear();
    }
    filed_ = 0;
    current_ = NONE;
    far_min_ = std::numeric_limits<std::int64_t>::max();
    finite_ = finite;
}

void OpenList::push(const OpenEntry& e) {
    if (finite_) {
        const std::int64_t k = bucket_of(e.f);
        // The first entry of a search sets where the buckets start.
        if (current_ == NONE) current_ = k;
        if (k > current_) {
            file(e, k);
            return;
        }
    }
    heap_.push_back(e);
    std::push_heap(heap_.begin(), heap_.end(), later);
}

void OpenList::file(const OpenEntry& e, std::int64_t k) {
    ++filed_;
    if (k - current_ < RING) {
        const auto slot = static_cast<std::size_t>(k & (RING - 1));
        ring_[slot].push_back(e);
        filled_[slot / 64] |= std::uint64_t{1} << (slot % 64);
    } else {
        far_.push_back(e);
        std::push_heap(far_.begin(), far_.end(), lower_f);
        far_min_ = std::min(far_min_, k);
    }
}

OpenEntry OpenList::pop() {
    if (heap_.empty() && run_.empty()) refill();
    if (!run_.empty() && (heap_.empty() || later(heap_.front(), run_.back()))) {
        const OpenEntry top = run_.back();
        run_.pop_back();
        return top;
    }
    std::pop_heap(heap_.begin(), heap_.end(), later);
    const OpenEntry top = heap_.back();
    heap_.pop_back();
    return top;
}

// The distance from the lowest bucket to the next filled ring slot after it,
// or RING when the ring is empty.
std::int64_t OpenList::next_filled() const {
    const auto from = static_cast<std::size_t>((current_ + 1) & (RING - 1));
    for (std::size_t n = 0; n <= filled_.size(); ++n) {
        const std::size_t w = (from / 64 + n) % filled_.size();
        std::uint64_t bits = filled_[w];
        if (n == 0) bits &= ~std::uint64_t{0} << (from % 64);
        if (n == filled_.size()) bits &= ~(~std::uint64_t{0} << (from % 64));
        if (bits == 0) continue;
        const std::size_t slot = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        return 1 + static_cast<std::int64_t>((slot - from) & (RING - 1));
    }
    return RING;
}

// Moves to the next bucket that holds anything and sorts it into the run.
void OpenList::refill() {
    while (run_.empty()) {
        const std::int64_t step = next_filled();
        if (step == RING) {
            // Nothing in the ring: it starts again just below the lowest far
            // bucket, which the spill files into it.
            current_ = far_min_ - 1;
            spill_far();
            continue;
        }
        current_ += step;
        const auto slot = static_cast<std::size_t>(current_ & (RING - 1));
        filled_[slot / 64] &= ~(std::uint64_t{1} << (slot % 64));
        filed_ -= ring_[slot].size();
        run_.swap(ring_[slot]);
        if (run_.size() > 1) std::sort(run_.begin(), run_.end(), later);
        // The ring now reaches further, perhaps as far as some far entries:
        // all of them lie above the new lowest bucket.
        if (!far_.empty() && far_min_ - current_ < RING) spill_far();
    }
}

// Files into the ring the far entries it now reaches, lowest first, leaving
// the others where they are.
void OpenList::spill_far() {
    while (!far_.empty()) {
        const std::int64_t k = bucket_of(far_.front().f);
        if (k - current_ >= RING) {
            far_min_ = k;
            return;
        }
        std::pop_heap(far_.begin(), far_.end(), lower_f);
        --filed_;
        file(far_.back(), k);
        far_.pop_back();
    }
    far_min_ = std::numeric_limits<std::int64_t>::max();
}

}  // namespace quorrel
