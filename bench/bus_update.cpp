// Cost of one 10 ms bus update under a level-sized load: about 300
// subscriptions, 50 delayed entries waiting, and a trigger cascade through
// agents. The headless simulator runs a hundred of these per game second
// and must stay thousands of times faster than real time.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/message_bus.h"
#include "core/messages.h"
#include "core/trigger_host.h"
#include "input/move_interpreter.h"

using namespace quorrel;

namespace {

constexpr int kAgents = 40;
constexpr int kCascadeDepth = 10;

Trigger trigger(std::string type, std::string_view message, std::map<std::string, std::string> params,
                double delay = 0.0) {
    Trigger t;
    t.trigger_type = std::move(type);
    t.notification_name = std::string(message);
    t.parameters = std::move(params);
    t.after_delay = delay;
    return t;
}

// A stand-in for a level agent: listens to what agents listen to, tests
// whether a message names it, and fires its triggers on activation.
struct Agent : TriggerHost {
    bool active = false;
    int heard = 0;

    Agent(MessageBus& bus, std::string name) : TriggerHost(bus, std::move(name)) {
        for (auto m : {msg::TAV_MESSAGE_ActivateAgentWithName, msg::TAV_MESSAGE_DeactivateAgentWithName,
                       msg::TAV_MESSAGE_ChangeSoundListOnAgentWithName,
                       msg::TAV_MESSAGE_MoveObjectToPositionWithName, msg::TAV_MESSAGE_LevelInited}) {
            bus.subscribe(m, this,
                          [this](std::string_view message, const Params& p) { on_message(message, p); });
        }
        bus.subscribe(msg::TAV_MESSAGE_PlayerMovedToPosition, this, [this](const Params& p) {
            if (auto at = p.point(param::position)) heard += distance(*at, position()) < 1.0 ? 1 : 0;
        });
        bus.subscribe(msg::TAV_MESSAGE_PlayerDidRotateToFixedAngle, this, [this] { ++heard; });
    }

    void on_message(std::string_view name, const Params& p) {
        if (!addressed_to(p, this->name())) return;
        if (name == msg::TAV_MESSAGE_ActivateAgentWithName) {
            active = true;
            trigger("OnActivate");
        } else if (name == msg::TAV_MESSAGE_DeactivateAgentWithName) {
            active = false;
        }
    }
};

struct Level {
    MessageBus bus;
    MoveInterpretor interpreter{bus};
    std::vector<std::unique_ptr<Agent>> agents;
    std::unique_ptr<TriggerHost> room;

    Level() {
        auto scope = bus.scope("level");
        room = std::make_unique<TriggerHost>(bus, "room");
        for (int i = 0; i < kAgents; ++i) {
            agents.push_back(std::make_unique<Agent>(bus, "agent" + std::to_string(i)));
            agents.back()->set_position(Point{double(i), double(i)});
        }
        // agent0 activates agent1 ... up to the cascade depth; the last one
        // deactivates agent0 and schedules a sound half a second later.
        for (int i = 0; i < kCascadeDepth; ++i) {
            agents[i]->add_trigger(trigger("OnActivate", msg::TAV_MESSAGE_ActivateAgentWithName,
                                           {{"name", "agent" + std::to_string(i + 1)}}));
        }
        agents[kCascadeDepth]->add_trigger(
            trigger("OnActivate", msg::TAV_MESSAGE_PlaySpatialSound, {{"soundName", "bell"}}, 0.5));
        room->add_trigger(trigger("OnStep", msg::TAV_MESSAGE_ActivateAgentWithName, {{"name", "agent0"}}));
        for (int i = 0; i < 15; ++i) {
            bus.subscribe(
                i % 3 == 0 ? msg::TAV_MESSAGE_PlaySpatialSound : msg::TAV_MESSAGE_ChangeInactivityTime,
                room.get(), [](const Params& p) { (void)p.text(param::soundName); });
        }
        // Delayed work that is waiting but not due: every update scans it.
        for (int i = 0; i < 50; ++i) {
            bus.post_after(1e6 + i, std::string(msg::TAV_INTERNAL_EnemyState),
                           Params{{"name", std::string("agent3")}, {"state", 1.0}}, Token{this, "idle", i});
        }
        bus.post(msg::TAV_MESSAGE_SetControlSettingsToDefault);
    }
};

template <class F>
double ns_per(int iterations, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) f(i);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / iterations;
}

}  // namespace

int main() {
    Level level;
    MessageBus& bus = level.bus;
    double now = 0.0;
    // 7 per agent, 15 for the room, 13 for the interpreter.
    const int subscriptions = kAgents * 7 + 15 + 13;
    std::printf("load: %d subscriptions, %d delayed entries waiting, cascade depth %d\n", subscriptions,
                bus.scheduled(), kCascadeDepth);

    const double idle = ns_per(200000, [&](int) {
        now += 0.01;
        bus.update(now);
    });
    std::printf("idle update (nothing due):                %8.0f ns\n", idle);

    // Walking briskly: a step every 25 updates (four a second). A step is the
    // interpreter's post, a stand-in player's move announcement, the floor's
    // trigger, and the update that delivers the cascade it queued.
    using clock = std::chrono::steady_clock;
    constexpr int kSeconds = 1000;
    std::string_view foot = "L";
    std::vector<double> step_ns;
    double other_total = 0.0;
    int steps = 0, others = 0;
    long deliveries = 0;
    const auto run_start = clock::now();
    for (int tick = 0; tick < kSeconds * 100; ++tick) {
        now += 0.01;
        const auto t0 = clock::now();
        const bool stepping = tick % 25 == 0;
        if (stepping) {
            bus.set_now(now);
            level.interpreter.foot_pressed(foot);
            level.interpreter.foot_released(foot, now);
            foot = foot == "L" ? "R" : "L";
            bus.post(msg::TAV_MESSAGE_PlayerMovedToPosition, PlayerStateRecord{}.to_params());
            level.room->trigger("OnStep");
        }
        deliveries += bus.update(now);
        const double ns = std::chrono::duration<double, std::nano>(clock::now() - t0).count();
        if (stepping) {
            step_ns.push_back(ns);
            ++steps;
        } else {
            other_total += ns;
            ++others;
        }
    }
    const double run_ns = std::chrono::duration<double, std::nano>(clock::now() - run_start).count();
    // Medians: the machine is shared, and a preempted update says nothing
    // about the bus.
    std::sort(step_ns.begin(), step_ns.end());
    std::printf(
        "update carrying a step and its cascade:   %8.0f ns median, %.0f ns at the 99th percentile"
        " (%ld deliveries/step)\n",
        step_ns[step_ns.size() / 2], step_ns[step_ns.size() * 99 / 100], deliveries / steps);
    std::printf("update between steps while walking:       %8.0f ns mean\n", other_total / others);
    std::printf("one walking game second (100 updates):    %8.1f us -> %.0fx real time\n",
                run_ns / kSeconds / 1000.0, 1e9 / (run_ns / kSeconds));
    std::printf("left pending: %d scheduled, %d queued\n", bus.scheduled(), bus.pending());
    return 0;
}
