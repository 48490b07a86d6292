/*
 * Reports that no console was attached and leaves the streams alone.
 */
#include "speech/parent_console.h"

namespace quorrel {

bool use_parent_console() { return false; }

}  // namespace quorrel
