#pragma once

// Whether the C library's allocator parks small freed blocks in its fast
// bins: frees a few thousand small blocks and looks at what it reports.

#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorrel::testing_support {

inline bool fast_bins_visible() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

inline bool fast_bins_in_use() {
#if defined(__GLIBC__)
    std::vector<void*> blocks(2000);
    for (void*& b : blocks) b = std::malloc(48);
    for (void* b : blocks) std::free(b);
    return mallinfo2().fsmblks > 0;
#else
    return false;
#endif
}

}  // namespace quorrel::testing_support
