#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/trigger.h"

namespace quorrel {

// The agent types the map format knows. Only Sound, Collectible and Monster
// come alive in a level; the rest are read and kept with their triggers.
inline constexpr std::array<std::string_view, 10> AGENT_TYPES = {
    "NPC",      "Sound",    "Dilemma",   "Monster",     "Beatable",
    "Position", "Summoner", "TagPlayer", "Collectible", "ForgetfulMan"};

// The trigger keys every agent type shares, in firing-list order.
inline const std::vector<std::string> AGENT_TRIGGERS = {"OnActivate", "OnDeactivate", "OnEnteringShootRange",
                                                        "OnPathEnd", "OnLoad"};

// Which property keys of an object are triggers, by object type. A type
// missing here has the agent triggers (see trigger_names).
extern const std::map<std::string, std::vector<std::string>, std::less<>> TRIGGER_NAMES;

// The row of TRIGGER_NAMES for a type, the agent triggers when it has none.
const std::vector<std::string>& trigger_names(std::string_view object_type);

// "Foo" becomes "TAV_MESSAGE_Foo"; a word already carrying the prefix is kept
// as it is. Nothing else is touched: case and blanks are the data's.
std::string message_name(std::string_view word);

// One statement such as "FollowPathWithName:name=path1;afterDelay=2".
// Never fails: what does not follow the grammar is marked malformed and
// kept, so a level designer's typo silences one trigger, not the level.
Trigger parse_trigger_statement(std::string_view trigger_type, std::string_view statement);

// Every trigger of one object: its type's trigger keys in order, each value
// split on "|" into statements.
std::vector<Trigger> parse_triggers(std::string_view object_type,
                                    const std::map<std::string, std::string>& properties);

}  // namespace quorrel
