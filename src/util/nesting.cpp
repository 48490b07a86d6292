/*
 * Measures bracket depth in one pass over the raw text, without recursion, so deeply nested input
 * costs no extra stack.
 */
#include "util/nesting.h"

namespace quorrel {

std::size_t json_nesting(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character cannot end the string
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit) return deepest;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth > 0 guard keeps a stray closer from wrapping the unsigned counter: "]]["
            // still gives 1.
            --depth;
        }
    }
    return deepest;
}

}  // namespace quorrel
