/*
 * Measures how far each looping beacon stands out from the rest of a playthrough's sound. Three
 * further renderers are built from the heard run's request, each letting one part be heard: the
 * beacons, the player's own steps and collect sounds, or all the others. Keys given to the heard
 * run arrive through on_input, and each is passed on once the three have caught up with its time.
 * After each step the three slices join the blocks of the beacons now open, and a full block is
 * turned into margins. finish must come last: it catches up with the heard run, closes what is
 * open and hands the margins over for printing or JSON.
 */
#include "sim/beacon_mix.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <ostream>

#include <nlohmann/json.hpp>

#include "audio/al_sound.h"
#include "audio/audio_engine.h"
#include "entities/collectible.h"
#include "world/level.h"

namespace quorrel {

namespace {

// Third-octave bands from 50 Hz to 25 kHz, as the sound rules measure them.
constexpr int LOWEST_BAND = -13;
// Band b is centred on 1000 * 2^(b/3) Hz: -13 gives about 49.6 Hz and 14 about 25.4 kHz, 28 bands
// in all.
constexpr int HIGHEST_BAND = 14;
// A floor that keeps log10 away from zero; a silent band reads -200 dB.
constexpr double SILENT_ENERGY = 1e-20;

// Each band's energy (dB) of interleaved stereo, both ears together.
std::vector<double> band_levels(const std::vector<float>& stereo, std::vector<double>& window) {
    const std::size_t n = stereo.size() / 2;
    std::vector<double> energy(HIGHEST_BAND - LOWEST_BAND + 1, 0.0);
    if (n == 0) return std::vector<double>(energy.size(), 10.0 * std::log10(SILENT_ENERGY));
    window.resize(n);
    std::vector<fftw_complex> spectrum(n / 2 + 1);
    // The plan is tied to these two buffers, so neither may be resized until it is destroyed. It
    // is run once for each ear, after that ear's samples are copied in. The caller lends `window`
    // so that its storage is reused from call to call.
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), window.data(), spectrum.data(), FFTW_ESTIMATE);
    const double rate = PlaythroughRenderer::SAMPLE_RATE;
    for (int ear = 0; ear < 2; ++ear) {
        for (std::size_t i = 0; i < n; ++i) window[i] = stereo[2 * i + static_cast<std::size_t>(ear)];
        fftw_execute(plan);
        for (std::size_t k = 0; k < spectrum.size(); ++k) {
            const double f = double(k) * rate / double(n);
            for (int b = LOWEST_BAND; b <= HIGHEST_BAND; ++b) {
                const double centre = 1000.0 * std::pow(2.0, b / 3.0);
                // A band reaches a sixth of an octave to each side of its centre, about 891 to
                // 1122 Hz for the one at 1000 Hz. The upper edge is left out, so neighbouring
                // bands do not share a frequency.
                if (f >= centre / std::pow(2.0, 1.0 / 6.0) && f < centre * std::pow(2.0, 1.0 / 6.0)) {
                    energy[static_cast<std::size_t>(b - LOWEST_BAND)] +=
                        spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
                    break;
                }
            }
        }
    }
    fftw_destroy_plan(plan);
    // The sums are not scaled by the number of samples, so levels compare only between blocks of
    // equal length.
    for (double& e : energy) e = 10.0 * std::log10(std::max(e, SILENT_ENERGY));
    return energy;
}

// The beacon's margin over `rest` in the beacon's strongest band.
double margin_over(const std::vector<double>& beacon_bands, const std::vector<float>& rest,
                   std::vector<double>& window) {
    // The rest is read in the beacon's band, not in its own loudest one: a beacon peaking at 20 dB
    // where the rest has 8 dB has a margin of 12, however loud the rest is elsewhere.
    const std::vector<double> r = band_levels(rest, window);
    const auto k = static_cast<std::size_t>(std::max_element(beacon_bands.begin(), beacon_bands.end()) -
                                            beacon_bands.begin());
    return beacon_bands[k] - r[k];
}

// Adds samples, so the parts are mixed before their levels are taken. The result is as long as
// `a`.
std::vector<float> sum(std::vector<float> a, const std::vector<float>& b) {
    for (std::size_t s = 0; s < a.size() && s < b.size(); ++s) a[s] += b[s];
    return a;
}

// Footstep banks, trips and shuffles live in a "footsteps" folder (the
// sound rules' footstep kinds); what the player's feet make is theirs.
bool a_footstep(const std::string& path) {
    // Compares whole parts of the path, so a folder named "old_footsteps" does not count.
    for (const auto& part : std::filesystem::path(path))
        if (part == "footsteps") return true;
    return false;
}

}  // namespace

// With no blocks measured nothing fell short, so the share is 1. Margins of 8, 3 and 12 against a
// least of 6 give 2/3.
double BeaconMargin::share_clear(double least) const {
    if (while_target.empty()) return 1.0;
    const auto clear =
        std::count_if(while_target.begin(), while_target.end(), [&](double m) { return m >= least; });
    return double(clear) / double(while_target.size());
}

// A beacon still being measured. `first` lasts until its first block is done, while the two flags
// after it describe the block being filled and are reset with it. The blocks are interleaved
// stereo, indexed by Part.
struct BeaconMix::Open {
    std::size_t span;  // in the beacons' renderer's spans
    BeaconMargin margin;
    bool first = true;
    bool looped_whole_block = true;
    bool under_a_line = false;
    std::array<std::vector<float>, 3> block;
};

BeaconMix::BeaconMix(PlaythroughRenderer& heard, const RenderRequest& request) : heard_(heard) {
    RenderRequest unheard = request;
    unheard.out.clear();
    for (int p = 0; p < 3; ++p) {
        auto& r = parts_[static_cast<std::size_t>(p)];
        r = std::make_unique<PlaythroughRenderer>(unheard);
        // The choice is made anew before each render, because sounds come and go and a
        // collectible's sound changes when it is taken.
        r->before_render = [this, p, &r = *r] { hear_only(static_cast<Part>(p), r); };
        r->on_audio = [this, p](const std::vector<float>& slice) {
            slices_[static_cast<std::size_t>(p)] = slice;
        };
    }
    heard_.on_input = [this](const ScriptCommand& key) { give(key); };
}

// The callback holds this object's address, so it must be taken off the heard renderer, which has
// to outlive this object.
BeaconMix::~BeaconMix() { heard_.on_input = nullptr; }

void BeaconMix::hear_only(Part part, PlaythroughRenderer& r) {
    const Level* level = r.game().level();
    std::vector<const Sound*> looping, taken;
    for (const Collectible* c : looping_beacons(level)) looping.push_back(c->sound.get());
    // A collectible whose present sound is its collect sound has been taken, so that sound counts
    // as the player's own.
    if (level)
        for (const auto& a : level->agents())
            if (const auto* c = dynamic_cast<const Collectible*>(a.get());
                c && c->sound && c->sound->name() == c->collect_sound)
                taken.push_back(c->sound.get());
    const auto among = [](const std::vector<const Sound*>& set, const Sound* s) {
        return std::find(set.begin(), set.end(), s) != set.end();
    };
    for (const auto& s : r.engine().sounds()) {
        const Sound* sound = s.get();
        // The tests run in order and give each sound exactly one part, so no sound is heard in two
        // of the three renders.
        const Part of = among(looping, sound)                               ? beacons
                        : among(taken, sound) || a_footstep(s->spec().path) ? own
                                                                            : others;
        s->set_heard(of == part);
    }
}

// The three must reach the key's time before any of them gets it, or they would act on it at
// another moment than the heard run did.
void BeaconMix::give(const ScriptCommand& key) {
    catch_up(key.time);
    for (auto& r : parts_) {
        switch (key.kind) {
            case ScriptCommand::Kind::foot:
                r->foot(key.foot);
                break;
            case ScriptCommand::Kind::turn:
                r->turn(key.radians);
                break;
            case ScriptCommand::Kind::skip:
                r->skip();
                break;
        }
    }
    // Whoever gave the key goes on with the heard run's sounds.
    heard_.engine().make_current();
}

void BeaconMix::catch_up(double t) {
    // The beacons' renderer speaks for all three, as step_all moves them together. The small
    // tolerance stops a rounding error in the summed time from causing one step too many.
    PlaythroughRenderer& lead = *parts_[beacons];
    while (lead.now() < t - 1e-9 && !lead.out_of_time()) step_all();
}

void BeaconMix::step_all() {
    for (auto& r : parts_) r->step(GameClock::STEP);
    // Asking whether a line plays asks the lead's own voices.
    parts_[beacons]->engine().make_current();
    // Called once all three have stepped, so the slices belong to the same moment.
    if (on_parts) on_parts(slices_);
    measure_slice();
}

void BeaconMix::measure_slice() {
    PlaythroughRenderer& lead = *parts_[beacons];
    const bool line = lead.game().level() && lead.game().level()->mix().line_playing();
    const auto& spans = lead.beacons();
    const double now = lead.now();
    // A span's end keeps up with the clock while its beacon loops; one that lies behind `now` is
    // over.
    const auto looping = [&](std::size_t i) { return spans[i].end >= now - 1e-9; };
    for (std::size_t i = 0; i < spans.size(); ++i)
        if (looping(i) &&
            std::none_of(open_.begin(), open_.end(), [&](const auto& o) { return o->span == i; })) {
            auto o = std::make_unique<Open>();
            o->span = i;
            o->margin.agent = spans[i].agent;
            o->margin.sound = spans[i].sound;
            o->margin.start = spans[i].start;
            open_.push_back(std::move(o));
        }
    const auto frames =
        static_cast<std::size_t>(std::lround(BEACON_BLOCK_SECONDS * PlaythroughRenderer::SAMPLE_RATE));
    for (auto it = open_.begin(); it != open_.end();) {
        Open& o = **it;
        const bool still = looping(o.span);
        o.margin.end = spans[o.span].end;
        // A beacon that ended after its first block is closed at once, and the part of a block
        // gathered since is dropped.
        if (!still && !o.first) {
            done_.push_back(std::move(o.margin));
            it = open_.erase(it);
            continue;
        }
        // The first block is heard to its end even when the beacon was
        // reached within it: the start is what the rule is about.
        o.looped_whole_block = o.looped_whole_block && still;
        // A line heard in any slice marks the whole block.
        o.under_a_line = o.under_a_line || line;
        for (int p = 0; p < 3; ++p) o.block[p].insert(o.block[p].end(), slices_[p].begin(), slices_[p].end());
        if (o.block[beacons].size() / 2 >= frames) {
            const std::vector<double> b = band_levels(o.block[beacons], window_);
            if (o.first) o.margin.at_start = margin_over(b, sum(o.block[others], o.block[own]), window_);
            // Only the first block can fail looped_whole_block, since later ones are closed above
            // when the loop ends; it then gives at_start alone. A block under a line is counted
            // but not measured here. The others are set against `others` without the player's own
            // sounds, unlike at_start.
            if (o.looped_whole_block && o.under_a_line)
                ++o.margin.under_lines;
            else if (o.looped_whole_block)
                o.margin.while_target.push_back(margin_over(b, o.block[others], window_));
            o.first = false;
            o.looped_whole_block = true;
            o.under_a_line = false;
            for (auto& part : o.block) part.clear();
        }
        ++it;
    }
}

std::vector<BeaconMargin> BeaconMix::finish() {
    // The steps after the last key have not been rendered yet, so they are made up here before the
    // open beacons are closed.
    catch_up(heard_.now());
    heard_.on_input = nullptr;
    for (auto& o : open_) {
        // A run that ended within a beacon's first block measures what it heard.
        if (o->first && !o->block[beacons].empty())
            o->margin.at_start = margin_over(band_levels(o->block[beacons], window_),
                                             sum(o->block[others], o->block[own]), window_);
        done_.push_back(std::move(o->margin));
    }
    open_.clear();
    heard_.engine().make_current();
    // Beacons were added in the order they ended, so they are sorted back by start; equal starts
    // keep their order.
    std::stable_sort(done_.begin(), done_.end(),
                     [](const BeaconMargin& a, const BeaconMargin& b) { return a.start < b.start; });
    return std::move(done_);
}

namespace {

// To `places` decimals, as a JSON number prints it.
double rounded(double v, int places) {
    // Halves go away from zero: 6.25 to one place is 62.5, then 63, then 6.3.
    const double scale = std::pow(10.0, places);
    return std::round(v * scale) / scale;
}

}  // namespace

void print_beacon_margins(std::ostream& out, const std::vector<BeaconMargin>& margins) {
    // The stream belongs to the caller, so its format is saved here and put back after the loop.
    const auto flags = out.flags();
    const auto precision = out.precision();
    out << std::fixed;
    for (const BeaconMargin& m : margins)
        out << "  beacon " << m.agent << " from " << std::setprecision(1) << m.start << " s: " << std::showpos
            << m.at_start << std::noshowpos
            << " dB over everything else in its strongest band as it started; clear by "
            << std::setprecision(0) << BEACON_CLEAR_DB << " dB in " << 100.0 * m.share_clear() << " % of "
            << m.while_target.size() << " blocks of " << std::setprecision(1) << BEACON_BLOCK_SECONDS
            << " s while the target (beside all but your own steps and collect sounds; " << m.under_lines
            << " more under a line)\n";
    out.flags(flags);
    out.precision(precision);
}

nlohmann::json beacon_margins_json(const std::vector<BeaconMargin>& margins, bool blocks) {
    nlohmann::json out = nlohmann::json::array();
    for (const BeaconMargin& m : margins) {
        nlohmann::json b = {{"agent", m.agent},
                            {"sound", m.sound},
                            {"start", rounded(m.start, 3)},
                            {"end", rounded(m.end, 3)},
                            {"at_start_db", rounded(m.at_start, 1)},
                            {"clear_db", BEACON_CLEAR_DB},
                            {"share_clear", rounded(m.share_clear(), 3)},
                            {"blocks", m.while_target.size()},
                            {"blocks_under_lines", m.under_lines}};
        // The list follows the order in time and leaves out blocks under a line, so its length
        // equals "blocks".
        if (blocks) {
            nlohmann::json list = nlohmann::json::array();
            for (const double v : m.while_target) list.push_back(rounded(v, 1));
            b["while_target_db"] = std::move(list);
        }
        out.push_back(std::move(b));
    }
    return out;
}

}  // namespace quorrel
