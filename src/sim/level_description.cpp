/*
 * Turns a loaded level into plain text: the room, the player's start, floors, agents and paths,
 * with distances in metres and steps. describe_level makes one pass per section over the level's
 * objects and appends to a single stream. A Teller carries the level and the step length through
 * the sections and words the distances, directions and triggers. The player's pixelsPerStep has to
 * be put into the Teller before anything is written, because the step counts depend on it. Waking
 * links are gathered ahead of the agents section, since a waker may come later in the list than
 * the agent it wakes.
 */
#include "sim/level_description.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "core/messages.h"
#include "sim/level_vocabulary.h"
#include "util/convert.h"

namespace quorrel {

namespace {

// The audio engine's scale: what a distance sounds like.
constexpr double UNITS_PER_METRE = 64.0;
constexpr double DEFAULT_PIXELS_PER_STEP = 5.0;

// Rounds to the given number of decimals. A small negative such as -0.04 prints as "-0.0", so the
// sign is cut off and the text reads "0.0".
std::string fixed(double v, int decimals = 1) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    std::string s = text;
    if (s == "-0.0" || s == "-0") s = s.substr(1);
    return s;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The id is optional and is left out when the object has none.
std::string who(const LevelObject& o) {
    std::string text = o.type + " " + quoted(o.name);
    if (o.id) text += " (id " + std::to_string(*o.id) + ")";
    return text;
}

// A property that is present but empty counts as absent, so both give the fallback.
std::string property(const LevelObject& o, const char* key, const std::string& fallback = "") {
    auto it = o.properties.find(key);
    return it == o.properties.end() || it->second.empty() ? fallback : it->second;
}

// Keeps a reference to the level, so it must not outlive it.
struct Teller {
    const LevelData& level;
    // Units per step. Zero or less leaves the step count out of distances, which also avoids
    // dividing by zero.
    double step = DEFAULT_PIXELS_PER_STEP;

    // With the default step, 320 units read "5.0 m (64 steps)".
    std::string metres(double units) const {
        std::string text = fixed(units / UNITS_PER_METRE) + " m";
        if (step > 0.0) text += " (" + fixed(units / step, 0) + " steps)";
        return text;
    }
    // Where `to` lies seen from `from` (named `what`): how far, and how far
    // ahead or behind and left or right, the top of the map ahead.
    std::string way(const Point& from, const Point& to, const std::string& what) const {
        // y grows ahead and x grows to the right. From (0, 0) to (64, -128) the distance is about
        // 143 units, giving "2.2 m (29 steps) from ..., 2.0 m behind and 1.0 m to the right".
        const double dx = to.x - from.x, dy = to.y - from.y;
        const double d = std::hypot(dx, dy);
        if (d < 0.5) return "at the same place as " + what;
        std::string text = metres(d) + " from " + what;
        // An offset under half a unit on one axis is dropped, so a point straight ahead gets no
        // left or right part.
        if (std::fabs(dy) >= 0.5)
            text += ", " + fixed(std::fabs(dy) / UNITS_PER_METRE) + " m " + (dy > 0 ? "ahead" : "behind");
        // The joining word depends on whether the ahead or behind part was written, by the same
        // half-unit test.
        if (std::fabs(dx) >= 0.5)
            text += std::string(std::fabs(dy) >= 0.5 ? " and " : ", ") +
                    fixed(std::fabs(dx) / UNITS_PER_METRE) + " m to the " + (dx > 0 ? "right" : "left");
        return text;
    }
    // Where in the room a point lies, by its walls.
    std::string in_room(const Point& p) const {
        // The rect's x and y are its left and bottom edges, so the subtraction works wherever the
        // room lies relative to the origin.
        const Rect& r = level.rect;
        const double from_left = p.x - r.x, from_back = p.y - r.y;
        return fixed(from_left / UNITS_PER_METRE) + " m from the left wall and " +
               fixed(from_back / UNITS_PER_METRE) + " m from the bottom wall";
    }

    // Words one trigger. The messages that end a level are tested before the general message
    // table, so that they read as a win or a death; the delay and count limits are then wrapped
    // around whichever wording was chosen.
    std::string statement(const Trigger& t) const {
        const std::string_view name = t.notification_name;
        // The prefix is stripped for display only; the comparisons and the lookup below use the
        // full name.
        const std::string word(name.starts_with(msg::SCRIPT_PREFIX) ? name.substr(msg::SCRIPT_PREFIX.size())
                                                                    : name);
        std::string text;
        // Returns early, so a malformed statement shows its raw text without delay or counts.
        if (t.malformed) return quoted(t.raw) + ", which is not a statement and does nothing";
        if (name == msg::TAV_MESSAGE_LoadLevelWithName) {
            auto it = t.parameters.find("name");
            const std::string next = it == t.parameters.end() ? "" : it->second;
            // Loading the level's own name is how a death is expressed; a different name means
            // moving on, hence a win.
            text = next == level.name ? "loads this level again: the player dies"
                                      : "loads " + quoted(next) + ": the level is won";
        } else if (name == msg::TAV_MESSAGE_PresentAdiosVC) {
            text = "ends the game: the level is won";
        } else if (const MessageInfo* m = find_script_message(name)) {
            text = word + " (" + std::string(m->effect) + ")";
            std::string given;
            for (const auto& [k, v] : t.parameters) given += (given.empty() ? "" : ", ") + k + " " + v;
            if (!given.empty()) text += ": " + given;
        } else {
            text = word + ", which no part of the game answers";
        }
        if (t.after_delay > 0.0) text = "after " + number_text(t.after_delay) + " s, " + text;
        if (t.count) text += " (at most " + std::to_string(*t.count) + " times)";
        if (t.after_count) text += " (from the " + std::to_string(*t.after_count) + "th time on)";
        return text;
    }
    // Groups statements by event while keeping the level's order. Triggers for events A, B, A
    // print one line for A holding the first and third statements, then one for B.
    void triggers(std::ostringstream& out, const LevelObject& o, const char* indent) const {
        std::map<std::string, std::vector<std::string>> by_event;
        // The map sorts its keys, so this list remembers the order in which events first appear.
        std::vector<std::string> order;
        for (const Trigger& t : o.triggers) {
            // Must run before the insertion below, which creates the key and would make each event
            // look already seen.
            if (!by_event.count(t.trigger_type)) order.push_back(t.trigger_type);
            by_event[t.trigger_type].push_back(statement(t));
        }
        for (const std::string& event : order) {
            out << indent << event << ": ";
            const auto& list = by_event[event];
            for (std::size_t k = 0; k < list.size(); ++k) out << (k ? "; then " : "") << list[k];
            out << ".\n";
        }
    }
};

// Decides both what the agents section lists and which wakers can be given a position.
bool is_agent(const LevelObject& o) {
    return o.type == "Sound" || o.type == "Collectible" || o.type == "Monster";
}

// Who wakes whom: the next collectible, and every ActivateAgentWithName.
std::map<std::string, std::string> wakers(const LevelData& level) {
    // Maps the woken object's name to its waker's name. emplace keeps the first entry, so with
    // several wakers the Room wins over the Player, and the Player over the objects in their
    // order.
    std::map<std::string, std::string> woken_by;
    auto note = [&](const LevelObject& o) {
        const std::string next = property(o, "nextCollectible");
        if (!next.empty()) woken_by.emplace(next, o.name);
        for (const Trigger& t : o.triggers)
            if (t.notification_name == msg::TAV_MESSAGE_ActivateAgentWithName)
                if (auto it = t.parameters.find("name"); it != t.parameters.end())
                    woken_by.emplace(it->second, o.name);
    };
    if (level.room) note(*level.room);
    if (level.player) note(*level.player);
    for (const LevelObject& o : level.objects) note(o);
    return woken_by;
}

}  // namespace

std::string describe_level(const LevelData& level) {
    Teller tell{level};
    if (level.player)
        tell.step = decimal_or(property(*level.player, "pixelsPerStep", "5"), DEFAULT_PIXELS_PER_STEP);
    std::ostringstream out;
    const Rect& r = level.rect;
    out << level.name << ": a room " << fixed(r.width / UNITS_PER_METRE) << " m wide and "
        << fixed(r.height / UNITS_PER_METRE) << " m deep (" << number_text(r.width) << " by "
        << number_text(r.height) << " units; a step is " << number_text(tell.step) << " units, "
        << fixed(tell.step / UNITS_PER_METRE, 2) << " m). The top of the map is ahead.\n";

    // Reference point for the distances below; without a Player it is the origin.
    const Point start = level.player ? level.player->position() : Point{0, 0};
    if (level.player) {
        const LevelObject& p = *level.player;
        out << "\nThe player starts " << tell.in_room(start) << ", facing "
            << number_text(decimal_or(property(p, "startAngle", "0"), 0.0))
            << " degrees (90 is ahead, 0 to the right).\n";
        tell.triggers(out, p, "  ");
    } else {
        out << "\nThere is no Player: nobody starts here. Distances below are from the room's centre.\n";
    }

    out << "\nFloors:\n";
    if (level.room) {
        const LevelObject& room = *level.room;
        out << "  The Room everywhere else: steps "
            << property(room, "footstepsPrefix", "foot_racetrack (the default)") << ", trips above "
            << property(room, "tripBPM", "280") << " steps a minute.\n";
        tell.triggers(out, room, "    ");
    }
    for (const LevelObject& o : level.objects) {
        // The Room is not in this loop's output; it is written above as the floor that applies
        // outside the surfaces.
        if (o.type != "Surface" && o.type != "ActionSurface") continue;
        out << "  " << who(o) << ": " << fixed(o.width / UNITS_PER_METRE) << " by "
            << fixed(o.height / UNITS_PER_METRE) << " m, its centre "
            << tell.way(start, o.position(), "the start") << "; z " << property(o, "z", "0") << ", steps "
            << property(o, "footstepsPrefix", "of the Room") << ", trips above "
            << property(o, "tripBPM", "350") << " steps a minute";
        if (o.rotation != 0.0) out << "; drawn rotated, walked on unrotated";
        out << ".\n";
        tell.triggers(out, o, "    ");
    }

    const auto woken_by = wakers(level);
    // Finds a waker's position by name. The pointers refer into level.objects, which stays
    // unchanged here, and the first of several agents sharing a name is kept.
    std::map<std::string, const LevelObject*> by_name;
    for (const LevelObject& o : level.objects)
        if (is_agent(o)) by_name.emplace(o.name, &o);
    out << "\nAgents:\n";
    for (const LevelObject& o : level.objects) {
        if (!is_agent(o)) continue;
        out << "  " << who(o) << ": " << tell.way(start, o.position(), "the start");
        const bool awake = parse_flag(property(o, "active", "false"));
        auto waker = woken_by.find(o.name);
        // Being active from the start takes precedence, so a waker is not mentioned for such an
        // agent.
        if (awake) {
            out << "; awake from the start";
        } else if (waker != woken_by.end()) {
            // A waker that is the Room, the Player or a floor is normally not among the agents;
            // then only its name is given, without a distance.
            auto w = by_name.find(waker->second);
            out << "; woken by " << quoted(waker->second);
            if (w != by_name.end())
                out << ", " << tell.way(w->second->position(), o.position(), quoted(waker->second));
        } else if (o.type != "Monster") {
            out << "; asleep, and nothing wakes it";
        }
        out << ".\n";
        std::vector<std::string> sounds;
        // The order of these keys is the order in the text; absent or empty ones are skipped.
        for (const char* key : {"loopSound", "collectSound", "introSound", "soundList", "defaultSound",
                                "chaseSound", "attackSound"})
            if (auto v = property(o, key); !v.empty()) sounds.push_back(std::string(key) + " " + v);
        if (!sounds.empty()) {
            out << "    Sounds: ";
            for (std::size_t k = 0; k < sounds.size(); ++k) out << (k ? ", " : "") << sounds[k];
            // The touch radius is written only for agents with a sound. The default of 20 units
            // reads "0.31 m".
            out << "; touched within "
                << fixed(decimal_or(property(o, "collideRadius", "20"), 0.0) / UNITS_PER_METRE, 2) << " m.\n";
        }
        if (auto next = property(o, "nextCollectible"); !next.empty())
            out << "    When its collect sound ends: wakes " << quoted(next) << ".\n";
        tell.triggers(out, o, "    ");
    }
    // Delays the heading until the first Path, so a level without paths gets no empty section.
    bool paths = false;
    for (const LevelObject& o : level.objects) {
        if (o.type != "Path") continue;
        if (!paths) out << "\nPaths:\n";
        paths = true;
        out << "  " << who(o) << ": ";
        if (o.polyline.empty()) {
            out << "no points (not drawn as a polyline), so nothing walks it.\n";
            continue;
        }
        double length = 0.0;
        // Adds up the segments between neighbouring points. A single point gives zero, and no
        // segment is added from the last point back to the first.
        for (std::size_t k = 1; k < o.polyline.size(); ++k)
            length += distance(o.polyline[k - 1], o.polyline[k]);
        out << o.polyline.size() << " points, " << tell.metres(length) << " long, starting "
            << tell.way(start, o.polyline.front(), "the start") << ".\n";
    }
    return out.str();
}

}  // namespace quorrel
