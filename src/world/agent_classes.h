#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "util/geometry.h"

namespace quorrel {

class GameAgent;
class Level;
class MessageBus;
class SoundBank;

// Makes the live object for one map object type.
using AgentFactory = std::function<std::unique_ptr<GameAgent>(MessageBus& bus, const std::string& name,
                                                              Point position, SoundBank* bank, Level* level)>;
using AgentClasses = std::map<std::string, AgentFactory, std::less<>>;

// The map object types the game builds into agents, and the class of each.
const AgentClasses& default_agent_classes();

}  // namespace quorrel
