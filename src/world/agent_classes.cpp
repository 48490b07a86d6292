#include "world/agent_classes.h"

#include "entities/game_agent.h"

namespace quorrel {

const AgentClasses& default_agent_classes() {
    // Sound agents, collectibles and monsters register here as they arrive.
    static const AgentClasses classes{};
    return classes;
}

}  // namespace quorrel
