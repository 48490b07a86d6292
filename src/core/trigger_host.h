#pragma once

// The base of everything in a level that fires triggers read from the level
// map: the level and its surfaces, agents, the player. It keeps the trigger
// list, the firing budgets, the object's name and its current position.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_bus.h"
#include "core/params.h"
#include "core/trigger.h"
#include "util/geometry.h"

namespace quorrel {

class TriggerHost {
public:
    // The kind text of the tokens delayed trigger messages carry.
    static constexpr std::string_view TOKEN_KIND = "trigger";

    explicit TriggerHost(MessageBus& bus, std::string name = {}, Point position = {});
    virtual ~TriggerHost() = default;

    MessageBus& bus() const { return *bus_; }
    const std::string& name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    // Derived objects keep this current as they move, so a trigger reports
    // where its host is at the moment it fires.
    const Point& position() const { return position_; }
    void set_position(Point p) { position_ = p; }

    // Appends with fresh budgets taken from the trigger's count/afterCount.
    void add_trigger(Trigger trigger);
    void add_triggers(std::vector<Trigger> triggers);
    // Restores every budget as a fresh load would.
    void reset_triggers();
    const std::vector<Trigger>& triggers() const { return triggers_; }

    // Fires every trigger whose type matches `type` (in any letter case), in
    // list order, within its budgets; each one queues its message, or
    // schedules it when it has a positive afterDelay. Never delivers inline.
    // Returns how many were sent.
    int trigger(std::string_view type);

    // Withdraws every delayed message this host scheduled and has not yet
    // delivered; returns how many were withdrawn.
    int cancel_pending_triggers();

    // The cancellation token of the delayed message of trigger `index`.
    Token trigger_token(std::size_t index) const;

private:
    MessageBus* bus_;
    std::string name_;
    Point position_;
    std::vector<Trigger> triggers_;
    // Each trigger's firings left and events still to wait for, by its index.
    struct Budget {
        std::optional<long long> remaining;
        std::optional<long long> after;
    };
    std::vector<Budget> budgets_;
};

// True when `params` holds `key` with a non-empty value exactly equal to
// `name` (case-sensitive). Every receiver of a name-addressed broadcast
// applies it itself; an object without a name is never addressed.
bool addressed_to(const Params& params, std::string_view name, std::string_view key = "name");

}  // namespace quorrel
