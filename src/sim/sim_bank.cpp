/*
 * Fills a sound bank from a level's playlists and checks that the declared sounds can be played.
 * The constructor given a level loads that level's playlist at once; check_declared is a separate
 * call for when the declarations are in, since it looks only at sounds declared by then.
 */
#include "sim/sim_bank.h"

#include "assets/data_layer.h"
#include "audio/file_duration.h"
#include "util/errors.h"

namespace quorrel {

namespace {

FileProbe probe(const std::shared_ptr<PlaylistShelf>& shelf) {
    if (!shelf) return FileProbe{isfile, file_duration};
    // The lambda holds a share of the shelf, which therefore lives as long as the probe.
    return FileProbe{[shelf](const std::string& path) { return shelf->isfile(path); }, file_duration};
}

}  // namespace

SimBank::SimBank(SimClock& clock, std::string data_root, Rng* rng, std::shared_ptr<PlaylistShelf> shelf)
    : FakeBank(clock, data_root, rng, probe(shelf)), loader_(std::move(data_root), {}, std::move(shelf)) {}

SimBank::SimBank(SimClock& clock, std::string data_root, const std::string& level, Rng* rng,
                 std::shared_ptr<PlaylistShelf> shelf)
    : SimBank(clock, std::move(data_root), rng, std::move(shelf)) {
    load_playlist(level);
}

std::size_t SimBank::load_playlist(const std::string& stem) {
    return loader_.load(stem, [this](SoundSpec spec) { declare_sound(std::move(spec), false); });
}

void SimBank::check_declared(const std::string& level) {
    std::vector<std::string> refused;
    silent_.clear();
    for (const std::string& sound : declared_names()) {
        const std::string& path = spec(sound)->path;
        if (path.empty()) continue;
        const SoundCheck check = check_sound(path);
        // Unplayable sounds are gathered so that one error names them all. A playable file of zero
        // length is only noted as silent and does not stop the level.
        if (!check.playable())
            refused.push_back("'" + sound + "' (" + check.problem + ")");
        else if (check.seconds <= 0.0)
            silent_.push_back("'" + sound + "' (" + path + ")");
    }
    if (refused.empty()) return;
    std::string text = "level " + level + ": the game would refuse the level, as it cannot play ";
    text += refused.size() == 1 ? "the sound " : std::to_string(refused.size()) + " of its sounds: ";
    for (std::size_t k = 0; k < refused.size(); ++k) text += (k ? "; " : "") + refused[k];
    throw DataError(text);
}

}  // namespace quorrel
