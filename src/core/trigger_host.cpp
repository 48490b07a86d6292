/*
 * Decides which of a level object's triggers fire for an event and hands their messages to the
 * bus. Triggers and budgets sit in two lists matched by index, and the same index goes into the
 * token of a delayed message, so scheduling and cancelling agree. Firing changes only the budgets,
 * which lets reset_triggers refill them from the trigger data.
 */
#include "core/trigger_host.h"

#include <cctype>

#include "core/messages.h"

namespace quorrel {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // toupper is undefined for negative values, which a plain char above 127 can be, hence the
        // cast.
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

TriggerHost::TriggerHost(MessageBus& bus, std::string name, Point position)
    : bus_(&bus), name_(std::move(name)), position_(position) {}

void TriggerHost::add_trigger(Trigger trigger) {
    // Budget i belongs to trigger i, so both lists must grow together.
    budgets_.push_back({trigger.count, trigger.after_count});
    triggers_.push_back(std::move(trigger));
}

void TriggerHost::add_triggers(std::vector<Trigger> triggers) {
    for (Trigger& t : triggers) add_trigger(std::move(t));
}

void TriggerHost::reset_triggers() {
    for (std::size_t i = 0; i < triggers_.size(); ++i) {
        budgets_[i] = {triggers_[i].count, triggers_[i].after_count};
    }
}

Token TriggerHost::trigger_token(std::size_t index) const {
    return Token{this, std::string(TOKEN_KIND), static_cast<std::int64_t>(index)};
}

int TriggerHost::trigger(std::string_view type) {
    int fired = 0;
    for (std::size_t i = 0; i < triggers_.size(); ++i) {
        const Trigger& t = triggers_[i];
        if (!same_ignoring_case(t.trigger_type, type)) continue;

        // The budget is spent before the after count is consulted, so an
        // event the after count swallows still uses up one firing.
        if (auto& remaining = budgets_[i].remaining) {
            if (*remaining <= 0) continue;
            --*remaining;
        }
        // With count 3 and after count 2, the first event is swallowed, the second and third fire,
        // and the fourth finds no budget: two messages in all.
        if (auto& after = budgets_[i].after; after && *after > 1) {
            --*after;
            continue;
        }

        Params params;
        for (const auto& [key, value] : t.parameters) params.insert_or_assign(key, value);
        // A statement cannot choose these: they always describe the sender.
        params.insert_or_assign(std::string(param::senderName), name_);
        // Copied now, so a delayed message reports where the host was on firing, not on delivery.
        params.insert_or_assign(std::string(param::position), position_);

        if (t.after_delay > 0.0) {
            bus_->post_after(t.after_delay, t.notification_name, std::move(params), trigger_token(i));
        } else {
            bus_->enqueue(t.notification_name, std::move(params));
        }
        ++fired;
    }
    return fired;
}

int TriggerHost::cancel_pending_triggers() {
    int cancelled = 0;
    for (std::size_t i = 0; i < triggers_.size(); ++i) cancelled += bus_->cancel(trigger_token(i));
    return cancelled;
}

bool addressed_to(const Params& params, std::string_view name, std::string_view key) {
    const Value* v = params.get(key);
    if (!v) return false;
    // Every receiver runs this for every broadcast: compare text in place.
    if (const auto* text = std::get_if<std::string>(v)) return !text->empty() && *text == name;
    // Lets a number match a name by its text: the value 40 addresses an object called "40".
    const std::string text = value_text(*v);
    return !text.empty() && text == name;
}

}  // namespace quorrel
