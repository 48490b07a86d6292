#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel {

// What a level map may say: the object types the game builds, the
// properties each one reads, and the messages a trigger statement may send
// with the parameters each one reads. The level checker judges maps by it
// and the level makers' reference is printed from it; tests hold it to
// what the game's own classes accept.

// How a value is read, which is also what the checker can check in it.
enum class ValueKind {
    text,
    number,
    flag,
    sound,            // one declared sound name
    sound_list,       // names joined by "&", each a sound or the start of several (a sound agent's list)
    sound_choice,     // names joined by "&", one played; NAME_a for any take of NAME
    sound_sequence,   // sound names joined by "&", played in turn, each exactly as declared
    footstep_prefix,  // the start of a footstep bank's names
    agent,            // an agent's name in the same level
    path,             // a Path object's name in the same level
    level,            // a level's file name
};

struct PropertyInfo {
    std::string_view key;
    ValueKind kind;
    std::string_view meaning;
    // What the game takes when the map leaves the property out, as the
    // map would write it; empty for nothing (no sound, never, none). An
    // editor that leaves out values at their default must show this one.
    std::string_view initial = {};
};

struct ObjectTypeInfo {
    std::string_view type;
    std::string_view meaning;
    std::vector<PropertyInfo> properties;  // triggers not included
};

struct ParameterInfo {
    std::string_view key;
    ValueKind kind;
    bool required;
    std::string_view meaning;
};

struct MessageInfo {
    std::string_view name;  // the full message name
    std::vector<ParameterInfo> parameters;
    std::string_view effect;
};

// Every type a map object may have that the game reads, in reference order.
const std::vector<ObjectTypeInfo>& object_types();
const ObjectTypeInfo* find_object_type(std::string_view type);
const PropertyInfo* find_property(const ObjectTypeInfo& type, std::string_view key);

// Every message a trigger may send that some part of the game answers.
const std::vector<MessageInfo>& script_messages();
const MessageInfo* find_script_message(std::string_view name);

// The reserved statement keys that limit or delay a trigger.
const std::vector<ParameterInfo>& statement_limits();

std::string_view kind_text(ValueKind kind);

// The candidate nearest to `word` by edit distance, when it is near enough
// to be a likely misspelling; empty otherwise. With `cells_left`, the work
// is bounded: each comparison takes what it computed from it, and once it
// is spent the best found so far is the answer.
std::string nearest(std::string_view word, std::span<const std::string> candidates,
                    std::size_t* cells_left = nullptr);

}  // namespace quorrel
