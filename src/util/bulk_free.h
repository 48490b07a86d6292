#pragma once

namespace quorrel {

// While a BulkFree lives, the C library's allocator merges each freed block
// with its free neighbours at once, instead of parking small blocks in its
// fast bins to be merged in one sweep later. When thousands of objects go in
// a row (a level torn down), each block is then read once, while it is still
// in the cache, and not a second time when the sweep comes round to it cold.
// Everything else keeps the fast bins, which suit blocks that are freed and
// taken again at once. Process-wide; nests; nothing where the C library has
// no such bins.
class BulkFree {
public:
    BulkFree();
    ~BulkFree();
    BulkFree(const BulkFree&) = delete;
    BulkFree& operator=(const BulkFree&) = delete;
};

}  // namespace quorrel
