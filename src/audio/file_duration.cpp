#include "audio/file_duration.h"

#include "assets/data_layer.h"
#include "assets/sound_length.h"
#include "audio/decoder.h"
#include "util/shared_memo.h"

namespace quorrel {

namespace {

constexpr double FALLBACK_SECONDS = 1.0;

SoundCheck measure(const std::string& path) {
    try {
        const BinarySource source = open_binary(path);
        if (const auto length = header_length(source)) return SoundCheck{length->seconds(), {}};
        // Only the decoder knows whether a doubtful file plays and for how
        // long; the game decodes every sound of a level when it loads it, so
        // this costs no more than the game spends. One channel halves the
        // memory and fails on exactly what two channels fail on.
        return SoundCheck{decode(source, true).duration(), {}};
    } catch (const std::exception& e) {
        return SoundCheck{FALLBACK_SECONDS, e.what()};
    }
}

SharedMemo<std::string, SoundCheck>& cache() {
    static SharedMemo<std::string, SoundCheck> c;
    return c;
}

}  // namespace

SoundCheck check_sound(const std::string& path) {
    return cache().get(path, [&] { return measure(path); });
}

double file_duration(const std::string& path) {
    const SoundCheck check = check_sound(path);
    return check.playable() ? check.seconds : FALLBACK_SECONDS;
}

void clear_file_duration_cache() { cache().clear(); }

}  // namespace quorrel
