#include "sim/sim_bank.h"

#include "assets/data_layer.h"
#include "audio/file_duration.h"

namespace quorrel {

SimBank::SimBank(SimClock& clock, std::string data_root, Rng* rng)
    : FakeBank(clock, data_root, rng, FileProbe{isfile, file_duration}), loader_(std::move(data_root)) {}

SimBank::SimBank(SimClock& clock, std::string data_root, const std::string& level, Rng* rng)
    : SimBank(clock, std::move(data_root), rng) {
    load_playlist(level);
}

std::size_t SimBank::load_playlist(const std::string& stem) {
    return loader_.load(stem, [this](SoundSpec spec) { declare_sound(std::move(spec), false); });
}

}  // namespace quorrel
