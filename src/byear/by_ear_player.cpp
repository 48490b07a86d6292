#include "byear/by_ear_player.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

namespace quorrel {

namespace {

// Second-order sections as the audio cookbook gives them, at Q 1/sqrt(2).
void design(double hz, bool high, double& b0, double& b1, double& b2, double& a1, double& a2) {
    const double w = 2 * std::numbers::pi * hz / Ears::SAMPLE_RATE;
    const double alpha = std::sin(w) / std::numbers::sqrt2;  // 1 / (2 Q)
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    const double k = high ? (1 + c) / 2 : (1 - c) / 2;
    b0 = k / a0;
    b1 = (high ? -2 * k : 2 * k) / a0;
    b2 = k / a0;
    a1 = -2 * c / a0;
    a2 = (1 - alpha) / a0;
}

double db(double energy) { return 10 * std::log10(std::max(energy, 1e-30)); }

// A half-octave band-pass (0 dB at its centre).
void band_pass(double hz, double& b0, double& b1, double& b2, double& a1, double& a2) {
    constexpr double Q = 2.87;
    const double w = 2 * std::numbers::pi * hz / Ears::SAMPLE_RATE;
    const double alpha = std::sin(w) / (2 * Q);
    const double a0 = 1 + alpha;
    b0 = alpha / a0;
    b1 = 0;
    b2 = -alpha / a0;
    a1 = -2 * std::cos(w) / a0;
    a2 = (1 - alpha) / a0;
}

}  // namespace

double ByEarPlayer::Biquad::run(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

ByEarPlayer::ByEarPlayer(Ears& ears, std::uint64_t seed, double hurried_gap)
    : ears_(ears), rng_(seed * 7919), hurried_gap_(hurried_gap) {
    for (int ear = 0; ear < 2; ++ear) {
        Biquad& h = high_[ear];
        design(BAND_LOW_HZ, true, h.b0, h.b1, h.b2, h.a1, h.a2);
        Biquad& l = low_[ear];
        design(BAND_HIGH_HZ, false, l.b0, l.b1, l.b2, l.a1, l.a2);
        for (std::size_t b = 0; b < BANDS_HZ.size(); ++b) {
            Biquad& f = band_[ear][b];
            band_pass(BANDS_HZ[b], f.b0, f.b1, f.b2, f.a1, f.a2);
        }
    }
}

bool ByEarPlayer::run(double limit) {
    const double until = ears_.now() + limit;
    while (!ears_.over() && ears_.now() < until - 1e-9) {
        tick();
        hear(ears_.listen(TICK));
    }
    return ears_.over();
}

namespace {

bool has_lag(std::size_t band) { return ByEarPlayer::BANDS_HZ[band] <= ByEarPlayer::ITD_TOP_HZ; }

}  // namespace

void ByEarPlayer::hear(const std::vector<float>& samples) {
    Slice s;
    constexpr std::size_t HELD = 2 * MAX_LAG;
    std::array<std::vector<double>, BANDS_HZ.size()> heard[2];
    for (int ear = 0; ear < 2; ++ear)
        for (std::size_t b = 0; b < BANDS_HZ.size(); ++b) {
            if (!has_lag(b)) continue;
            std::vector<double>& h = heard[ear][b];
            h.reserve(HELD + samples.size() / 2);
            h = tail_[ear][b];
            h.resize(HELD, 0.0);
        }
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        const double l = low_[0].run(high_[0].run(samples[i]));
        const double r = low_[1].run(high_[1].run(samples[i + 1]));
        s.left += l * l;
        s.right += r * r;
        s.diff += (l - r) * (l - r);
        s.sum += (l + r) * (l + r);
        for (std::size_t b = 0; b < BANDS_HZ.size(); ++b) {
            const double bl = band_[0][b].run(samples[i]), br = band_[1][b].run(samples[i + 1]);
            s.band_left[b] += bl * bl;
            s.band_right[b] += br * br;
            s.band_diff[b] += (bl - br) * (bl - br);
            s.band_sum[b] += (bl + br) * (bl + br);
            if (has_lag(b)) {
                heard[0][b].push_back(bl);
                heard[1][b].push_back(br);
            }
        }
    }
    s.frames = samples.size() / 2;
    // The window runs MAX_LAG samples behind the stretch, so that every lag
    // either way finds samples heard.
    for (std::size_t b = 0; b < BANDS_HZ.size(); ++b) {
        if (!has_lag(b)) continue;
        const std::vector<double>& l = heard[0][b];
        const std::vector<double>& r = heard[1][b];
        for (int d = -MAX_LAG; d <= MAX_LAG; ++d) {
            double c = 0.0;
            for (std::size_t j = MAX_LAG; j + MAX_LAG < l.size(); ++j) c += l[j - d] * r[j];
            s.band_xcorr[b][d + MAX_LAG] = c;
        }
        for (int ear = 0; ear < 2; ++ear)
            tail_[ear][b].assign(heard[ear][b].end() - HELD, heard[ear][b].end());
    }
    s.own_step = ears_.now() - TICK < own_step_until_;
    heard_.push_back(s);
    const auto keep = static_cast<std::size_t>(std::lround((ONSET_BACK + WINDOW) / TICK));
    while (heard_.size() > keep) heard_.pop_front();
    listen_for_onsets();
    listen_for_approach();
}

void ByEarPlayer::listen_for_approach() {
    const Slice& s = heard_.back();
    if (!s.own_step) {
        for (std::size_t b = 0; b < BANDS_HZ.size(); ++b) {
            span_[b] += s.band_left[b] + s.band_right[b];
            span_diff_[b] += s.band_diff[b];
        }
        span_frames_ += s.frames;
    }
    if (++span_slices_ < static_cast<std::size_t>(std::lround(APPROACH_SPAN / TICK))) return;
    Bands level{};
    for (std::size_t b = 0; b < BANDS_HZ.size(); ++b) {
        // What sounds inside the head, or not at all, is coming from nowhere.
        const bool in_room = db(span_diff_[b]) - db(span_[b]) >= INSIDE_DB;
        level[b] = span_frames_ && in_room ? db(span_[b] / (2.0 * double(span_frames_))) : -300.0;
    }
    spans_.push_back(level);
    while (spans_.size() > static_cast<std::size_t>(APPROACH_SPANS) + 1) spans_.pop_front();
    span_ = span_diff_ = {};
    span_frames_ = span_slices_ = 0;
    if (spans_.size() <= static_cast<std::size_t>(APPROACH_SPANS)) return;
    // A steady rise, not a strike: the least-squares trend over the
    // stretches, so that a chime's or a growl's swell does not count; and
    // more than the target rose meanwhile, since walking towards it raises
    // everything near the way, and the mix coming back raises all alike.
    if (!target_band_) return;
    const double n = double(spans_.size()), mid = (n - 1) / 2;
    Bands rise{};
    for (std::size_t b = 0; b < BANDS_HZ.size(); ++b) {
        double num = 0.0, den = 0.0;
        bool heard = true;
        for (std::size_t i = 0; i < spans_.size(); ++i) {
            heard = heard && spans_[i][b] > SILENCE_DB;
            num += (double(i) - mid) * spans_[i][b];
            den += (double(i) - mid) * (double(i) - mid);
        }
        // A band silent at times has no trend to speak of: nothing is coming there.
        rise[b] = heard ? num / den * (n - 1) : -300.0;
    }
    for (std::size_t b = 0; b < BANDS_HZ.size(); ++b)
        if (b != *target_band_ && rise[b] >= APPROACH_DB && rise[b] - rise[*target_band_] >= APPROACH_DB)
            hurry_until_ = ears_.now() + HURRY_HOLD;
}

bool ByEarPlayer::hurried() const { return ears_.now() < hurry_until_; }

void ByEarPlayer::listen_for_onsets() {
    const auto steer = static_cast<std::size_t>(std::lround(STEER_WINDOW / TICK));
    const auto back = static_cast<std::size_t>(std::lround(ONSET_BACK / TICK));
    if (heard_.size() < back + steer || heard_.back().own_step) return;
    const Slice now = over_last(steer);
    Slice before;
    for (std::size_t i = heard_.size() - back - steer; i < heard_.size() - back; ++i)
        for (std::size_t b = 0; b < BANDS_HZ.size(); ++b)
            before.band_sum[b] += heard_[i].band_left[b] + heard_[i].band_right[b];
    // Of the bands that rose, the loudest: the new sound's strongest.
    std::optional<std::size_t> rose;
    double loudest = 0.0;
    for (std::size_t b = 0; b < BANDS_HZ.size(); ++b) {
        const double energy = now.band_left[b] + now.band_right[b];
        const double rise = db(energy) - db(before.band_sum[b]);
        // Inside the head both ears hear the same: that rise is no place to go.
        const bool in_room = db(now.band_diff[b]) - db(now.band_sum[b]) >= INSIDE_DB;
        if (in_room && rise > ONSET_DB && energy > loudest &&
            db(energy / (2.0 * double(now.frames))) > SILENCE_DB) {
            loudest = energy;
            rose = b;
        }
    }
    // A weaker band rising (a faint layer of the same sound, a far one)
    // does not take over from a stronger one: only a new sound in the room,
    // after a collect sound or a line, starts the choice afresh.
    if (rose && (!target_band_ || loudest > now.band_left[*target_band_] + now.band_right[*target_band_])) {
        if (target_band_ != rose) side_.reset();
        target_band_ = rose;
    }
}

ByEarPlayer::Slice ByEarPlayer::over_last(std::size_t slices, bool without_own_steps) const {
    Slice w;
    for (std::size_t i = heard_.size() > slices ? heard_.size() - slices : 0; i < heard_.size(); ++i) {
        const Slice& s = heard_[i];
        if (without_own_steps && s.own_step) continue;
        w.left += s.left;
        w.right += s.right;
        w.diff += s.diff;
        w.sum += s.sum;
        w.frames += s.frames;
        for (std::size_t b = 0; b < BANDS_HZ.size(); ++b) {
            w.band_left[b] += s.band_left[b];
            w.band_right[b] += s.band_right[b];
            w.band_diff[b] += s.band_diff[b];
            w.band_sum[b] += s.band_sum[b];
            for (std::size_t d = 0; d < s.band_xcorr[b].size(); ++d) w.band_xcorr[b][d] += s.band_xcorr[b][d];
        }
    }
    return w;
}

namespace {

double level_of(const ByEarPlayer::Slice& w) {
    return w.frames ? db((w.left + w.right) / (2.0 * double(w.frames))) : -300.0;
}

}  // namespace

void ByEarPlayer::tick() {
    const Slice w = over_last(static_cast<std::size_t>(std::lround(WINDOW / TICK)));
    const Slice latest = over_last(steer_slices(), true);
    const double level = level_of(w);
    // Before any band is the target's: both ears in the whole band, unless
    // the latest stretch is a gap (between a chime's strikes).
    double left = latest.left, right = latest.right;
    if (level_of(latest) < level - GAP_DB) left = right = 0.0;
    double balance = 0.0;
    if (target_band_ && heard_.size() >= 2 * steer_slices()) {
        // The target's band as it strikes: what rose there over the moment
        // before, so that what sounds steadily in that band (a growl, an
        // atmosphere) cancels out and only the new sound steers; between
        // strikes the course holds.
        const std::size_t b = *target_band_;
        double before_left = 0.0, before_right = 0.0;
        std::array<double, 2 * MAX_LAG + 1> rose_xcorr = latest.band_xcorr[b];
        for (std::size_t i = heard_.size() - 2 * steer_slices(); i < heard_.size() - steer_slices(); ++i) {
            before_left += heard_[i].band_left[b];
            before_right += heard_[i].band_right[b];
            for (std::size_t d = 0; d < rose_xcorr.size(); ++d) rose_xcorr[d] -= heard_[i].band_xcorr[b][d];
        }
        left = std::max(0.0, latest.band_left[b] - before_left);
        right = std::max(0.0, latest.band_right[b] - before_right);
        if (db(left + right) - db(before_left + before_right) < STRIKE_DB) left = right = 0.0;
        if (left + right > 0.0) {
            // What rose, as it reached the two ears: correlations add as the
            // sounds do, so the moment before cancels what went on sounding.
            balance = placed(left, right, lag_balance(b, rose_xcorr));
            last_strike_ = ears_.now();
            last_strike_side_ = left > right ? 1 : -1;
        } else if (ears_.now() - last_strike_ >= STEADY_AFTER) {
            // A hum that seldom strikes is heard where it stands all the same:
            // the band as it sounds, without its own footsteps. But only on
            // the side its last strike came from: what else sounds steadily
            // in the band (a growl) must not pull the other way.
            const Slice held = over_last(static_cast<std::size_t>(std::lround(WINDOW / TICK)), true);
            const double steady =
                placed(held.band_left[b], held.band_right[b], lag_balance(b, held.band_xcorr[b]));
            if ((held.band_left[b] > held.band_right[b] ? 1 : -1) == last_strike_side_) balance = steady;
        }
    } else {
        balance = placed(left, right, std::nullopt);
    }
    if (balance != 0.0 && (mode_ == Mode::walk || mode_ == Mode::seek)) balance = from_the_target(balance);
    const bool nothing = level < SILENCE_DB || db(w.diff) - db(w.sum) < INSIDE_DB;
    moments_.push_back({ears_.now(), balance, level, mode_});

    if (nothing) {
        // A line, a collect sound or silence: no way to go. After it, what
        // sounds may be anywhere, so which side is ahead is asked again.
        mode_ = Mode::wait;
        ahead_known_ = false;
        target_band_.reset();
        side_.reset();
        balanced_ = 0;
        step_levels_.clear();
        return;
    }
    switch (mode_) {
        case Mode::wait:
        case Mode::seek:
            mode_ = Mode::seek;
            if (std::abs(balance) > TURN_AT) {
                turn_towards(balance);
                balanced_ = 0;
            } else if (++balanced_ >= 2) {
                balanced_ = 0;
                if (ahead_known_) {
                    mode_ = Mode::walk;
                } else {
                    mode_ = Mode::probe;
                    probe_turns_ = PROBE_TURNS;
                    probe_wait_ = static_cast<int>(std::lround(WINDOW / TICK));
                }
            }
            break;
        case Mode::probe:
            // Turned left, a sound ahead moves to the right ear; one behind to the left.
            if (probe_turns_ > 0) {
                --probe_turns_;
                turn(TURN_STEP);
            } else if (--probe_wait_ <= 0) {
                if (balance < -PROBE_AT || ++unclear_probes_ >= 2) {
                    ahead_known_ = true;
                    unclear_probes_ = 0;
                    mode_ = Mode::walk;
                } else {
                    if (balance > PROBE_AT) unclear_probes_ = 0;
                    mode_ = Mode::seek;
                }
            }
            break;
        case Mode::walk:
            walk(balance);
            break;
    }
    if (mode_ == Mode::walk) {
        step_if_due();
        // Quieter step after step with the sound balanced: it was behind.
        if (step_levels_.size() > static_cast<std::size_t>(RECEDE_STEPS) &&
            step_levels_.back() - step_levels_.front() < -RECEDE_DB) {
            ahead_known_ = false;
            mode_ = Mode::seek;
            step_levels_.clear();
        }
    }
}

std::optional<double> ByEarPlayer::lag_balance(std::size_t band,
                                               const std::array<double, 2 * MAX_LAG + 1>& xcorr) const {
    if (!has_lag(band)) return std::nullopt;
    const int within = std::min(MAX_LAG, static_cast<int>(Ears::SAMPLE_RATE / BANDS_HZ[band] / 2));
    int best = 0;
    for (int d = -within; d <= within; ++d)
        if (xcorr[d + MAX_LAG] > xcorr[best + MAX_LAG]) best = d;
    // Agreeing at no lag better than the ears disagree: no one sound to place.
    if (xcorr[best + MAX_LAG] <= 0.0 || std::abs(best) == within) return std::nullopt;
    return std::clamp(best / ITD_SCALE, -1.0, 1.0);
}

double ByEarPlayer::placed(double left, double right, std::optional<double> lag) {
    const double total = left + right;
    if (total <= 0) return 0.0;
    const double balance = (left - right) / total;
    // Near the middle the levels hardly differ: which ear it reached first says more.
    return std::abs(balance) < ITD_WITHIN && lag ? *lag : balance;
}

double ByEarPlayer::from_the_target(double balance) {
    // Where the target was heard last, turned with the head: a strike far
    // from it while the target keeps sounding is another sound in the
    // target's band (a monster barking), and does not steer. Heard alone for
    // long enough, it is where the target now is after all.
    const double now = ears_.now();
    if (side_ && std::abs(balance - *side_) > SIDE_JUMP && now - side_at_ < SIDE_TRUST) return 0.0;
    side_ = side_ ? (1 - SIDE_WEIGHT) * *side_ + SIDE_WEIGHT * balance : balance;
    side_at_ = now;
    return balance;
}

void ByEarPlayer::turn_towards(double balance) {
    const double by = TURN_STEP * std::min(1.0, std::abs(balance) / FULL_TURN_AT);
    turn(balance > 0 ? by : -by);
}

void ByEarPlayer::turn(double radians) {
    ears_.turn(radians);
    // Turned left, what was heard moves towards the right ear.
    if (side_) *side_ -= SIDE_PER_RADIAN * radians;
}

void ByEarPlayer::walk(double balance) {
    if (std::abs(balance) > STOP_AT) {
        mode_ = Mode::seek;
        step_levels_.clear();
        return;
    }
    if (std::abs(balance) > TURN_AT) turn_towards(balance);
}

void ByEarPlayer::step_if_due() {
    const double now = ears_.now();
    if (now < next_step_) return;
    const double level = moments_.empty() ? 0.0 : moments_.back().level_db;
    if (ears_.foot(foot_)) {
        ++steps_;
        own_step_until_ = now + OWN_STEP;
        foot_ = std::string_view(foot_) == "L" ? "R" : "L";
        step_levels_.push_back(level);
        while (step_levels_.size() > static_cast<std::size_t>(RECEDE_STEPS) + 1) step_levels_.pop_front();
    }
    // As the autopilot steps: hurried, a little slower at random, never
    // faster; but never so fast that its own footsteps leave no stretch to
    // steer by between them.
    next_step_ =
        now + (hurried() ? std::max(hurried_gap_, OWN_STEP + STEER_WINDOW) * (1.0 + 0.15 * uniform01(rng_))
                         : STEP_GAP * (0.85 + 0.3 * uniform01(rng_)));
}

}  // namespace quorrel
