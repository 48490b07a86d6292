#include "audio/underrun_watch.h"

namespace quorrel {

double UnderrunWatch::adjusted_lag(double steady, double device) const {
    return (steady - *first_steady_) * (1.0 - rules_.drift_tolerance) - device;
}

bool UnderrunWatch::sample(double steady_seconds, std::optional<double> device_seconds) {
    if (!device_seconds || gave_up_) return false;
    const double device = *device_seconds;
    if (!first_steady_) {
        first_steady_ = steady_seconds;
    } else if (steady_seconds <= last_steady_) {
        return false;  // not a later reading: nothing to compare
    }
    // A clock that went back started over (the device was reset): the lag
    // it shows now says nothing of sound lost.
    const bool start_over = device < last_device_;
    const bool settling = steady_seconds - *first_steady_ < rules_.settle_seconds;
    last_steady_ = steady_seconds;
    last_device_ = device;
    const double lag = adjusted_lag(steady_seconds, device);
    if (settling || start_over || lag < floor_) {
        floor_ = lag;
        return false;
    }
    if (lag - floor_ <= 2.0 * rules_.period_seconds) return false;

    // The lag stays where it rose to: the same loss is counted once.
    floor_ = lag;
    const bool going_on = underrun_began_ && steady_seconds - last_loss_ <= rules_.same_underrun_seconds &&
                          steady_seconds - *underrun_began_ < rules_.counts_again_seconds;
    last_loss_ = steady_seconds;
    if (going_on) return false;
    underrun_began_ = steady_seconds;
    ++underruns_;
    recent_.push_back(steady_seconds);
    while (recent_.front() < steady_seconds - rules_.window_seconds) recent_.pop_front();
    if (static_cast<int>(recent_.size()) < rules_.underruns_to_give_up) return false;
    gave_up_ = true;
    return true;
}

}  // namespace quorrel
