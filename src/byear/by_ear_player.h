#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "byear/ears.h"
#include "util/random.h"

namespace quorrel {

// An automatic player that plays by ear: it hears only what reaches the two
// ears and presses only the keys a person has. It follows the sound that
// last began: the half-octave band that rose sharply, in the room and not
// inside the head, is taken for the target's (a beacon stands clear of
// everything else in its strongest band as it starts), and it turns towards
// the ear in which that band rises as the sound strikes, so that what sounds
// steadily beside it (a growl, an atmosphere) does not pull it away; near the
// middle, where the ears' levels hardly differ, by the ear the sound reaches
// first. A hum that no longer strikes is followed where it sounds, on the
// side it last struck from; a strike far from where the target was heard
// (a bark in the target's band) does not steer. It tells
// a sound ahead from one behind by turning a little and hearing which ear it
// moves to, as a person does, and walks at the autopilot's steady tempo
// while the sound stays ahead; getting quieter step after step means the
// sound is behind after all. A sound other than the target's growing
// steadily louder is something coming: it then walks at the hurried tempo
// a person learns the floors allow. What plays inside the head (narration,
// its own footsteps, a collect sound) is the same in both ears: it shows no
// way to go, so the player waits it out. It is a level maker's proof that a level
// can be played by ear, and a measure of how well its beacons stand out.
class ByEarPlayer {
public:
    static constexpr double TICK = 0.05;
    static constexpr double TURN_STEP = 6.0 * 3.14159265358979323846 / 180.0;  // 120 degrees a second
    static constexpr double STEP_GAP = 0.55;
    static constexpr double WINDOW = 0.4;  // seconds of sound a judgement of what sounds weighs
    // Steering hears only the latest stretch: a longer one lags behind the
    // turning and the head swings past the sound and back.
    static constexpr double STEER_WINDOW = 0.15;
    // The balance at which it turns at full rate; less, it turns less.
    static constexpr double FULL_TURN_AT = 0.15;
    // The latest stretch this much quieter than the longer one (a chime
    // between strikes): steering waits for the sound to come again.
    static constexpr double GAP_DB = 10.0;
    // No strike in the target's band for this long: it is a steady sound (a
    // hum), and it steers by where the band sounds rather than by what rose.
    static constexpr double STEADY_AFTER = 0.6;
    // Its own footstep sounds in both ears just after a step: a person knows
    // it for theirs, and steers by what comes after it.
    static constexpr double OWN_STEP = 0.25;
    // Half-octave bands the ears are also heard in. A beacon stands clear of
    // everything else in its strongest band as it starts, so a band that
    // rises sharply, in the room and not inside the head, is taken as the
    // target's and steered by until another rises: a monster growling
    // steadily nearby then no longer pulls the head its way.
    static constexpr std::array<double, 8> BANDS_HZ = {700, 1000, 1400, 2000, 2800, 4000, 5600, 8000};
    static constexpr double ONSET_DB = 6.0;  // over the band a second before
    static constexpr double ONSET_BACK = 1.0;
    // A strike: what rose in the band is at least this share (dB) of what
    // sounded there the moment before.
    static constexpr double STRIKE_DB = -7.0;
    static constexpr double BAND_LOW_HZ = 1000.0;
    static constexpr double BAND_HIGH_HZ = 8000.0;
    // The ears' balance: the difference of their energies in the band over
    // their sum. Turn when it is off by more than this; stop walking beyond
    // STOP_AT; a probe's turn must move it by PROBE_AT to count.
    static constexpr double TURN_AT = 0.04;
    static constexpr double STOP_AT = 0.35;
    static constexpr int PROBE_TURNS = 4;
    static constexpr double PROBE_AT = 0.03;
    // Which ear a sound reaches first: the lag (samples) at which the two
    // ears' signals in a band agree best, within MAX_LAG (a head's width).
    // Near the middle, where the ears' levels hardly differ at these
    // frequencies, it is the finer cue, as it is to a person. Heard only in
    // bands up to ITD_TOP_HZ, and within half a period of the band's centre
    // (beyond, one lag cannot be told from the next). Its balance is the lag
    // over ITD_SCALE; it is steered by while the levels' balance is under
    // ITD_WITHIN.
    static constexpr int MAX_LAG = 32;
    static constexpr double ITD_TOP_HZ = 2000.0;
    static constexpr double ITD_SCALE = 40.0;
    static constexpr double ITD_WITHIN = 0.3;
    // Quieter than this in the band (mean square, dB of full scale): silence.
    static constexpr double SILENCE_DB = -75.0;
    // Both ears this alike (the difference's energy over the sum's, dB):
    // heard inside the head, no direction to follow.
    static constexpr double INSIDE_DB = -50.0;
    // Quieter by this over these many steps: walking away from it.
    static constexpr double RECEDE_DB = 3.0;
    static constexpr int RECEDE_STEPS = 8;
    // Something coming: a band other than the target's, heard in the room,
    // whose level over APPROACH_SPANS + 1 stretches of APPROACH_SPAN seconds
    // trends up by APPROACH_DB, and by APPROACH_DB more than the target's.
    // A monster closing in sounds so; what one walks past rises with the
    // target, and a strike or a swell is no trend.
    static constexpr double APPROACH_SPAN = 0.5;
    static constexpr int APPROACH_SPANS = 8;
    static constexpr double APPROACH_DB = 6.0;
    // Where the target is heard, followed: a strike more than SIDE_JUMP of
    // balance from it is another sound; the side is trusted SIDE_TRUST
    // seconds after the target was last heard there. Turning by a radian
    // moves a sound by about SIDE_PER_RADIAN of balance.
    static constexpr double SIDE_JUMP = 0.6;
    static constexpr double SIDE_TRUST = 2.5;
    static constexpr double SIDE_WEIGHT = 0.3;
    static constexpr double SIDE_PER_RADIAN = 0.7;
    // Hurrying lasts this long after the sound last came nearer.
    static constexpr double HURRY_HOLD = 5.0;

    enum class Mode { wait, seek, probe, walk };
    // One decision, for the report of where it went wrong.
    struct Moment {
        double time = 0.0;
        double balance = 0.0;   // > 0: the left ear louder
        double level_db = 0.0;  // the band's level in both ears
        Mode mode = Mode::wait;
    };

    // What the ears heard over a stretch: energies in the band, of each ear,
    // of their difference and of their sum.
    struct Slice {
        double left = 0.0, right = 0.0, diff = 0.0, sum = 0.0;
        std::size_t frames = 0;
        bool own_step = false;  // heard while its own footstep sounded
        std::array<double, BANDS_HZ.size()> band_left{}, band_right{}, band_diff{}, band_sum{};
        // Per band, the ears' cross-correlation at lags -MAX_LAG..MAX_LAG
        // (positive: the right ear later, the sound on the left).
        std::array<std::array<double, 2 * MAX_LAG + 1>, BANDS_HZ.size()> band_xcorr{};
    };

    // `hurried_gap`: the time between steps when something is coming, the
    // fastest a person learns the floors allow without tripping.
    explicit ByEarPlayer(Ears& ears, std::uint64_t seed = 1, double hurried_gap = STEP_GAP);

    // Decides every TICK until the level is over or `limit` seconds of game
    // time have passed; true when the level ended within the limit.
    bool run(double limit);
    void tick();

    int steps() const { return steps_; }
    const std::vector<Moment>& moments() const { return moments_; }
    // The band it steers by: the last that rose as a new sound began.
    std::optional<std::size_t> target_band() const { return target_band_; }
    // Something other than the target came nearer lately: it walks hurried.
    bool hurried() const;

private:
    struct Biquad {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
        double run(double x);
    };

    void hear(const std::vector<float>& samples);
    void listen_for_onsets();
    void listen_for_approach();
    // The last `slices` heard, without those of its own footsteps when asked.
    Slice over_last(std::size_t slices, bool without_own_steps = false) const;
    static std::size_t steer_slices() { return static_cast<std::size_t>(std::lround(STEER_WINDOW / TICK)); }
    // The balance of where the band sounds, from the correlation of its two
    // ears, in the same measure as the levels' balance; none when the band
    // has no clear lag.
    std::optional<double> lag_balance(std::size_t band,
                                      const std::array<double, 2 * MAX_LAG + 1>& xcorr) const;
    // Where a sound is heard, from the energies in each ear and the lag: the
    // levels' balance, or the lag's near the middle.
    static double placed(double left, double right, std::optional<double> lag);
    // The balance to steer by: 0 when it is another sound's.
    double from_the_target(double balance);
    void turn_towards(double balance);
    // Turning, and where the target was heard turns with the head.
    void turn(double radians);
    void walk(double balance);
    void step_if_due();

    Ears& ears_;
    Rng rng_;
    // Band filters: high-pass then low-pass, one pair per ear; and one
    // band-pass per half-octave band and ear.
    Biquad high_[2], low_[2];
    std::array<Biquad, BANDS_HZ.size()> band_[2];
    // The last 2 MAX_LAG samples of each band and ear, for the correlation
    // across the edge of a stretch.
    std::array<std::vector<double>, BANDS_HZ.size()> tail_[2];
    std::optional<std::size_t> target_band_;
    std::deque<Slice> heard_;
    // Each band's level (both ears, without its own footsteps) over the last
    // stretches of APPROACH_SPAN, oldest first; and the energies of the one
    // being gathered.
    using Bands = std::array<double, BANDS_HZ.size()>;
    std::deque<Bands> spans_;
    Bands span_{}, span_diff_{};
    std::size_t span_frames_ = 0, span_slices_ = 0;
    double hurried_gap_;
    double hurry_until_ = -1.0;
    double last_strike_ = 0.0;
    int last_strike_side_ = 0;    // 1: the left ear, -1: the right
    std::optional<double> side_;  // the target's balance as last heard, turned with the head
    double side_at_ = 0.0;
    Mode mode_ = Mode::wait;
    bool ahead_known_ = false;
    int balanced_ = 0;
    int probe_turns_ = 0;
    int probe_wait_ = 0;
    int unclear_probes_ = 0;
    const char* foot_ = "L";
    double next_step_ = 0.0;
    double own_step_until_ = -1.0;
    int steps_ = 0;
    std::deque<double> step_levels_;
    std::vector<Moment> moments_;
};

}  // namespace quorrel
