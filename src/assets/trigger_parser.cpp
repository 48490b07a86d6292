/*
 * Turns the text properties of a level object into Trigger records. parse_triggers walks the keys
 * that trigger_names gives for the object's type, cuts each value at '|' and passes the non-blank
 * statements to parse_trigger_statement, which separates the message from its key=value pairs. The
 * helpers work on views into the caller's text, while a Trigger keeps string copies, so the result
 * outlives the properties it came from. Bad input is flagged in the record instead of being
 * thrown.
 */
#include "assets/trigger_parser.h"

#include <climits>
#include <cmath>

#include "util/convert.h"

namespace quorrel {

namespace {

constexpr std::string_view MESSAGE_PREFIX = "TAV_MESSAGE_";

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Keeps empty pieces: "a||b" gives "a", "" and "b", and an empty text gives one empty piece. The
// result therefore has at least one element, which lets callers read pieces[0] unchecked. The
// views are valid as long as the text behind s.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> pieces;
    for (;;) {
        std::size_t at = s.find(sep);
        if (at == std::string_view::npos) {
            pieces.push_back(s);
            return pieces;
        }
        pieces.push_back(s.substr(0, at));
        s.remove_prefix(at + 1);
    }
}

// Counts are whole numbers; a huge one is as good as the largest we can hold.
std::optional<long long> whole_number(std::string_view text) {
    std::optional<double> v = parse_decimal(text);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    double t = std::trunc(*v);
    // Casting a double outside the range of long long is undefined, so the ends are cut off first;
    // 9.2e18 lies just under 2^63, about 9.223e18.
    if (t >= 9.2e18) return LLONG_MAX;
    if (t <= -9.2e18) return LLONG_MIN;
    return static_cast<long long>(t);
}

// The shared keys go first, so an object's agent triggers are listed before those particular to
// its type.
std::vector<std::string> with_agent_triggers(std::initializer_list<const char*> extra) {
    std::vector<std::string> row = AGENT_TRIGGERS;
    row.insert(row.end(), extra.begin(), extra.end());
    return row;
}

}  // namespace

// Filled once during static initialization; AGENT_TRIGGERS is defined earlier, in the header, so
// it is ready to be copied here. std::less<> lets find take a string_view without building a
// string.
const std::map<std::string, std::vector<std::string>, std::less<>> TRIGGER_NAMES = [] {
    const std::vector<std::string> floor = {"OnEnter",          "OnStep",        "OnExit",
                                            "OnExitNotJumping", "OnExitJumping", "OnButtonPressed"};
    return std::map<std::string, std::vector<std::string>, std::less<>>{
        {"Collectible", with_agent_triggers({"OnCollide", "OnSoundEnd"})},
        {"Sound", with_agent_triggers({"OnCollide", "OnSoundEnd"})},
        {"Monster", with_agent_triggers({"OnCollide", "OnShoot", "OnShootMissed"})},
        {"ForgetfulMan", with_agent_triggers({"OnCollide", "OnShoot", "OnShootMissed"})},
        {"Dilemma", with_agent_triggers({"OnCollide"})},
        {"NPC", with_agent_triggers({"OnCollide"})},
        {"Summoner", with_agent_triggers({"OnCollide"})},
        {"Beatable", with_agent_triggers({"OnShoot"})},
        {"Position", AGENT_TRIGGERS},
        {"TagPlayer", AGENT_TRIGGERS},
        {"Player", {"OnTrip", "OnShootMissed"}},
        {"PlayerListener", {"OnStart", "OnDeath", "OnWallCollision", "OnTrip", "OnRun", "OnStartToRun"}},
        {"Room", floor},
        {"Surface", floor},
        {"ActionSurface", floor},
        {"Path", {}},
    };
}();

const std::vector<std::string>& trigger_names(std::string_view object_type) {
    auto it = TRIGGER_NAMES.find(object_type);
    return it == TRIGGER_NAMES.end() ? AGENT_TRIGGERS : it->second;
}

std::string message_name(std::string_view word) {
    if (word.starts_with(MESSAGE_PREFIX)) return std::string(word);
    return std::string(MESSAGE_PREFIX) + std::string(word);
}

Trigger parse_trigger_statement(std::string_view trigger_type, std::string_view statement) {
    statement = trim(statement);
    Trigger t;
    t.trigger_type = std::string(trigger_type);
    t.raw = std::string(statement);

    std::vector<std::string_view> pieces = split(statement, ':');
    // Without a colon the whole statement is the message: "Foo" gives TAV_MESSAGE_Foo and no
    // parameters.
    if (pieces.size() == 1) {
        t.notification_name = message_name(statement);
        return t;
    }
    if (pieces.size() > 2) {
        // A stray colon: keep the whole text as the message, which no
        // receiver answers, so the statement stays visible but inert.
        t.malformed = true;
        t.notification_name = message_name(statement);
        return t;
    }

    t.notification_name = message_name(pieces[0]);
    // For "name=path1;afterDelay=2" this stores the parameter name as path1 and sets after_delay
    // to 2. When a key is repeated the last value wins.
    for (std::string_view pair : split(pieces[1], ';')) {
        std::vector<std::string_view> kv = split(pair, '=');
        // An empty pair, as after a trailing ';', or a second '=' lands here. The trigger is
        // marked, but its well-formed pairs are still read.
        if (kv.size() != 2) {
            t.malformed = true;
            continue;
        }
        std::string_view key = kv[0], value = kv[1];
        if (key == "count") {
            t.count = whole_number(value);
        } else if (key == "afterCount") {
            t.after_count = whole_number(value);
        } else if (key == "afterDelay") {
            t.after_delay = decimal_or(value, 0.0);
        } else {
            t.parameters[std::string(key)] = std::string(value);
        }
    }
    return t;
}

std::vector<Trigger> parse_triggers(std::string_view object_type,
                                    const std::map<std::string, std::string>& properties) {
    std::vector<Trigger> triggers;
    // Walking the type's key list, not the property map, fixes the order of the triggers; within
    // one key they follow the text.
    for (const std::string& key : trigger_names(object_type)) {
        auto it = properties.find(key);
        if (it == properties.end() || it->second.empty()) continue;
        for (std::string_view statement : split(it->second, '|')) {
            statement = trim(statement);
            if (statement.empty()) continue;
            triggers.push_back(parse_trigger_statement(key, statement));
        }
    }
    return triggers;
}

}  // namespace quorrel
