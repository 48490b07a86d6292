#pragma once

#include <string>

#include "assets/data_layer.h"

namespace quorrel {

// libplist walks, frees and compares its trees recursively and asserts on
// dictionary keys it did not expect, so a property list from a stranger is
// looked over before libplist sees it. Fails with a DataError naming
// `source` when containers nest more than MAX_NESTING deep, when a binary
// list's dictionary key is not text or is UTF-16 holding a NUL, when a binary list's
// objects are out of bounds, or when its references fan out past any real
// file's size. Bytes that are neither form are left to libplist.
void check_plist(const Bytes& bytes, const std::string& source);

}  // namespace quorrel
