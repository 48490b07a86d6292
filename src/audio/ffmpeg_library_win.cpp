#include "audio/ffmpeg_library.h"

namespace quorrel {

// FFmpeg is linked in statically here: the table is the linked functions.
const FFmpeg& ffmpeg() {
    static const FFmpeg table = [] {
        FFmpeg t;
#define QUORREL_FFMPEG_LINKED(library, fn) t.fn = &::fn;
        QUORREL_FFMPEG_ENTRY_POINTS(QUORREL_FFMPEG_LINKED)
#undef QUORREL_FFMPEG_LINKED
        return t;
    }();
    return table;
}

bool ffmpeg_loaded() { return true; }

}  // namespace quorrel
