#pragma once

#include "core/message_bus.h"

namespace quorrel {

// An object's place on the bus: every handler subscribed for it (under its
// address) and every piece of code it scheduled. Held as the object's last
// member, it goes first when the object goes: the handlers are forgotten and
// the code cancelled before any other member is torn down, so no destructor
// has to remember to, and no handler runs on a half-destroyed object.
class Subscriptions {
public:
    Subscriptions(MessageBus& bus, const void* owner) : bus_(bus), owner_(owner) {}
    ~Subscriptions();
    Subscriptions(const Subscriptions&) = delete;
    Subscriptions& operator=(const Subscriptions&) = delete;

    // Forgets the handlers and cancels the code now, ahead of the owner's
    // own end; once is enough, and the destructor then finds nothing left.
    void end();

    // Subscribes `f` for the owner.
    template <class F>
    HandlerRef on(Topic topic, F&& f) {
        return bus_.subscribe(std::move(topic), owner_, std::forward<F>(f));
    }

private:
    MessageBus& bus_;
    const void* owner_;
};

}  // namespace quorrel
