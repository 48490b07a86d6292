#pragma once

#include <cstddef>

namespace quorrel {

// Asks the processor for the memory a fixed distance ahead of a cursor that
// walks forward through the heap, so that fetching what comes next from
// memory overlaps with the work on what is here, where each step would
// otherwise wait for its own lines in turn. A level's objects and the blocks
// they own were allocated one after another as it was built; tearing them
// down in address order with a window ahead keeps a large level, whose heap
// no cache holds, from paying a trip to memory for every block it frees.
// A hint only: nothing is read, and where the cursor jumps the window starts
// again from there.
class PrefetchWindow {
public:
    static constexpr std::size_t LINE = 64;

    explicit PrefetchWindow(std::size_t bytes) : bytes_(bytes) {}

    // The cursor is at `at`: asks for whatever of [at, at + bytes) it has not
    // asked for yet.
    void at(const void* at) {
        const char* from = static_cast<const char*>(at);
        const char* until = from + bytes_;
        if (ahead_ > from && ahead_ < until) from = ahead_;
        for (const char* line = from; line < until; line += LINE) prefetch(line);
        ahead_ = until;
    }

private:
    static void prefetch(const char* line) {
#if defined(__GNUC__)
        __builtin_prefetch(line, 1);  // for writing: freeing writes the blocks
#else
        (void)line;
#endif
    }

    std::size_t bytes_;
    const char* ahead_ = nullptr;
};

}  // namespace quorrel
