#include "util/bulk_free.h"

#include <cstddef>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorrel {

namespace {

std::mutex depth_lock;
int depth = 0;

#if defined(__GLIBC__)
// glibc's own limit for fast-bin blocks, restored when the last BulkFree goes.
constexpr int FAST_BIN_LIMIT = static_cast<int>(64 * sizeof(std::size_t) / 4);

void set_fast_bin_limit(int bytes) { mallopt(M_MXFAST, bytes); }
#else
constexpr int FAST_BIN_LIMIT = 0;
void set_fast_bin_limit(int) {}
#endif

}  // namespace

BulkFree::BulkFree() {
    std::lock_guard guard(depth_lock);
    if (depth++ == 0) set_fast_bin_limit(0);
}

BulkFree::~BulkFree() {
    std::lock_guard guard(depth_lock);
    if (--depth == 0) set_fast_bin_limit(FAST_BIN_LIMIT);
}

}  // namespace quorrel
