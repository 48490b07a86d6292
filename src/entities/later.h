#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace quorrel {

// Code an object hands to the bus for a later drain cannot be withdrawn, and
// a level may be thrown away with such code still waiting. Wrapping it here
// makes it a no-op once the object that handed it over is gone.
class Later {
public:
    std::function<void()> guard(std::function<void()> fn) const {
        return [alive = std::weak_ptr<const char>(alive_), fn = std::move(fn)] {
            if (!alive.expired()) fn();
        };
    }

private:
    std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
};

}  // namespace quorrel
