/*
 * Maps object type names to functions that construct the matching agent, using one template to
 * produce the factory for each class.
 */
#include "world/agent_classes.h"

#include "entities/collectible.h"
#include "entities/game_agent.h"
#include "entities/monster.h"
#include "entities/sound_agent.h"

namespace quorrel {

namespace {

template <class T>
AgentFactory factory() {
    return [](MessageBus& bus, const std::string& name, Point position, SoundBank* bank, Level* level) {
        return std::unique_ptr<GameAgent>(std::make_unique<T>(bus, name, position, bank, level));
    };
}

}  // namespace

const AgentClasses& default_agent_classes() {
    // Built on the first call and shared afterwards, so the returned reference stays valid until
    // static objects are destroyed.
    static const AgentClasses classes{
        {"Sound", factory<SoundAgent>()},
        {"Collectible", factory<Collectible>()},
        {"Monster", factory<Monster>()},
    };
    return classes;
}

}  // namespace quorrel
