#pragma once

#include <string>
#include <string_view>

#include "core/trigger_host.h"
#include "util/geometry.h"

namespace quorrel {

// One floor rectangle: its footstep bank, its tempo limits and its enter,
// step and exit triggers. Where surfaces overlap the higher z is the floor.
class Surface : public TriggerHost {
public:
    static constexpr double DEFAULT_TRIP_BPM = 350.0;
    static constexpr double DEFAULT_RUN_BPM = 180.0;

    // The host position is the centre of the rectangle, fixed here.
    Surface(MessageBus& bus, Rect rect, int surface_id, std::string name = {});

    template <class Properties>
    void apply_properties(const Properties& properties) {
        for (const auto& [key, value] : properties) apply_property(key, value);
    }
    // Trigger keys ("On...") and keys a floor does not know are ignored.
    void apply_property(std::string_view key, const std::string& value);

    bool contains(double x, double y) const { return rect.contains({x, y}); }

    // OnEnter and OnExit fire once in the life of the level unless
    // multiple_on_enter is set; the others fire every time.
    void trigger_on_enter();
    void trigger_on_step() { trigger("OnStep"); }
    void trigger_on_exit();
    void trigger_on_exit_jumping() { trigger("OnExitJumping"); }
    void trigger_on_exit_not_jumping() { trigger("OnExitNotJumping"); }

    Rect rect;
    int surface_id;
    int z = 0;
    bool player_is_on_surface = false;
    bool multiple_on_enter = false;
    bool entered = false;
    bool exited = false;
    std::string footsteps_prefix;
    double trip_bpm = DEFAULT_TRIP_BPM;
    double run_bpm = DEFAULT_RUN_BPM;
    std::string trip_sound;
    std::string shuffle_sound;
};

}  // namespace quorrel
