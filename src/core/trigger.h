#pragma once

#include <map>
#include <optional>
#include <string>

namespace quorrel {

// One parsed trigger statement of a level object, such as
// "FollowPathWithName:name=path1;afterDelay=2" under the key OnCollide.
// Firing budgets live in the host that fires it, not here.
struct Trigger {
    std::string trigger_type;                       // the property key it came from, e.g. "OnCollide"
    std::string notification_name;                  // normalised message name, "TAV_MESSAGE_..."
    std::map<std::string, std::string> parameters;  // reserved keys removed
    std::optional<long long> count;                 // how many times it may fire; absent: no limit
    std::optional<long long> after_count;           // the matching event on which it starts to fire
    double after_delay = 0.0;                       // seconds of game time before delivery
    std::string raw;                                // the statement as written, trimmed
    bool malformed = false;

    Trigger clone() const { return *this; }
    friend bool operator==(const Trigger&, const Trigger&) = default;
};

}  // namespace quorrel
