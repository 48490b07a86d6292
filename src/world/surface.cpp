/*
 * Turns a floor's text properties into typed fields and decides when its enter and exit triggers
 * may fire. Numbers that cannot be read become 0 instead of failing.
 */
#include "world/surface.h"

#include <cmath>
#include <limits>

#include "util/convert.h"

namespace quorrel {

namespace {

// Decimal truncated towards zero; unreadable (or out of range) gives 0.
int whole_number(const std::string& value) {
    double d = decimal_or(value, 0.0);
    // The range is checked before the cast because converting a double that does not fit an int is
    // undefined. For example -2.7 gives -2, while 3000000000 gives 0.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<int>::max()) return 0;
    return static_cast<int>(std::trunc(d));
}

}  // namespace

Surface::Surface(MessageBus& bus, Rect rect_, int surface_id_, std::string name)
    : TriggerHost(bus, std::move(name), rect_.centre()), rect(rect_), surface_id(surface_id_) {}

void Surface::apply_property(std::string_view key, const std::string& value) {
    if (key == "footstepsPrefix") {
        footsteps_prefix = value;
    } else if (key == "tripBPM") {
        // An unreadable tempo sets 0; the default survives only when the key is absent.
        trip_bpm = decimal_or(value, 0.0);
    } else if (key == "runBPM") {
        run_bpm = decimal_or(value, 0.0);
    } else if (key == "tripSound") {
        trip_sound = value;
    } else if (key == "shuffleSound") {
        shuffle_sound = value;
    } else if (key == "z") {
        z = whole_number(value);
    } else if (key == "multipleOnEnter") {
        multiple_on_enter = parse_flag(value);
    } else if (key == "surfaceId") {
        surface_id = whole_number(value);
    }
}

void Surface::trigger_on_enter() {
    if (entered && !multiple_on_enter) return;
    // The flag is set before the trigger fires, so a reaction that leads back here cannot fire it
    // twice.
    entered = true;
    trigger("OnEnter");
}

void Surface::trigger_on_exit() {
    if (exited && !multiple_on_enter) return;
    exited = true;
    trigger("OnExit");
}

}  // namespace quorrel
