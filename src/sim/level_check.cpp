/*
 * Looks for mistakes in a folder's level maps, playlists and level list without running the game,
 * and collects each as one line of text. check_levels works out the folder's layout and level
 * names, runs check_level on each wanted level, then compares the level list with the maps.
 * check_level loads one map into a LevelCheck, gathers its names, lets read_bank add the declared
 * sounds, and only then runs the LEVEL_RULES in turn. The rules look things up in that shared
 * LevelCheck and talk to each other through nothing else. A mistake does not stop the run: a level
 * that cannot be loaded is reported and the next one is checked.
 */
#include "sim/level_check.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "assets/data_layer.h"
#include "assets/hub_list.h"
#include "assets/level_map.h"
#include "assets/playlist.h"
#include "assets/trigger_parser.h"
#include "audio/file_duration.h"
#include "autopilot/autopilot.h"
#include "autopilot/planner.h"
#include "core/messages.h"
#include "core/params.h"
#include "entities/game_agent.h"
#include "entities/player.h"
#include "sim/level_vocabulary.h"
#include "sim/trigger_loops.h"
#include "util/data_names.h"
#include "util/errors.h"
#include "world/level.h"
#include "world/level_corrections.h"

namespace fs = std::filesystem;

namespace quorrel {

namespace {

constexpr std::string_view PLAYLIST_SUFFIX = ".S3DPlayListModel#0.sexp";

// Where a folder keeps its maps, playlists and level list: the maker's
// content/ layout or the game data layout the data build makes of it.
struct Layout {
    std::string root;
    bool content = false;

    // A folder counts as the maker's layout when it has maps/ and no Exports/. One that has both,
    // or neither, is read as game data.
    static Layout of(const std::string& root) {
        const bool content =
            exists((fs::path(root) / "maps").string()) && !exists((fs::path(root) / "Exports").string());
        return Layout{root, content};
    }
    std::string map(const std::string& level) const {
        return content ? (fs::path(root) / "maps" / (level + ".json")).string() : level_path(root, level);
    }
    std::string playlist(const std::string& stem) const {
        const std::string file = stem + std::string(PLAYLIST_SUFFIX);
        return (content ? fs::path(root) / "playlists" / file
                        : fs::path(root) / "meta" / "S3DPlayListModel" / file)
            .string();
    }
    std::string hub_list() const {
        return content ? (fs::path(root) / (std::string(APP_NAME) + "_hubList.plist")).string()
                       : hub_list_path(root);
    }
    // Puts "*" in the place of the level name, so the map path itself becomes the search pattern,
    // and takes each file's stem as the level name: cave.json gives cave.
    std::vector<std::string> levels() const {
        std::vector<std::string> out;
        for (const std::string& path : glob((fs::path(map("*")).string())))
            out.push_back(fs::path(path).stem().string());
        return out;
    }
};

// Empty pieces are dropped, so "a&&b&" gives a and b, and an empty text gives an empty list.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, sep))
        if (!piece.empty()) out.push_back(piece);
    return out;
}

// A suggestion compares the word with every candidate: thousands of
// misspelt names among thousands of agents took most of a minute. Each
// level, and the level list, has this much work for its suggestions; past
// it a problem is reported without one.
constexpr std::size_t SUGGESTION_CELLS = 20'000'000;
// While one of these lives, did_you_mean draws on its cells through the thread's current_ pointer,
// so the budget need not be passed through every rule. The constructor remembers the budget that
// was current and the destructor puts it back, so one can be nested in another. Copying is barred
// because current_ points into the object itself.
class SuggestionBudget {
public:
    SuggestionBudget() : outer_(current_) { current_ = &cells_; }
    ~SuggestionBudget() { current_ = outer_; }
    SuggestionBudget(const SuggestionBudget&) = delete;
    SuggestionBudget& operator=(const SuggestionBudget&) = delete;
    static std::size_t* current() { return current_; }

private:
    std::size_t cells_ = SUGGESTION_CELLS;
    std::size_t* outer_;
    static thread_local std::size_t* current_;
};
thread_local std::size_t* SuggestionBudget::current_ = nullptr;

// Whether a name of the sorted list begins with `prefix`: the first such
// name sorts right at it. A search through every name for every value of a
// map of thousands grew with the square of its size.
bool any_begins_with(const std::vector<std::string>& sorted, std::string_view prefix) {
    // The list must be sorted, or the search lands anywhere. For the prefix step_ in {dog,
    // step_s1, step_s2} it lands on step_s1, which matches; for cat it lands on dog, which does
    // not. An empty prefix matches as soon as the list has a name.
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), prefix);
    return at != sorted.end() && at->starts_with(prefix);
}

// The banks among declared names: the PREFIX of every PREFIX_s1_..., sorted.
std::vector<std::string> footstep_banks(const std::vector<std::string>& names) {
    // grass_s1_left_a gives grass. The last _s1_ in the name is the cut, so a bank whose own name
    // holds _s1_ keeps it. The set merges the many takes of one bank and leaves the banks sorted.
    std::set<std::string> banks;
    for (const std::string& n : names)
        if (auto cut = n.rfind("_s1_"); cut != std::string::npos) banks.insert(n.substr(0, cut));
    return {banks.begin(), banks.end()};
}

// Gives an empty text when there is nothing to suggest, so callers append the result without
// asking. Property, parameter and message names go unquoted, the maker's own names in quotes.
std::string did_you_mean(std::string_view word, std::span<const std::string> candidates, bool quoted = true) {
    const std::string best = nearest(word, candidates, SuggestionBudget::current());
    if (best.empty()) return "";
    return quoted ? "; did you mean '" + best + "'?" : "; did you mean " + best + "?";
}

std::string in_quotes(std::string_view s) { return "'" + std::string(s) + "'"; }

// An object as the maker finds it in the editor: type, name and id.
std::string describe(const LevelObject& o) {
    std::string text = o.type + " " + in_quotes(o.name);
    if (o.id) text += " (id " + std::to_string(*o.id) + ")";
    return text;
}

// Three words a, b, c become "a, b and c", two become "a and b", and a single word stands alone.
// With ", " as last_sep the list is a plain one.
std::string joined(const std::vector<std::string>& words, std::string_view last_sep = " and ") {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += i + 1 == words.size() ? last_sep : ", ";
        out += words[i];
    }
    return out;
}

// One level under check, with everything the rules look things up in.
struct LevelCheck {
    const Layout& layout;
    std::string level;
    std::string file;  // the map, as the maker names it
    LevelData data;
    // These point into `data` above, so they hold only while it stays in place. check_level moves
    // the map in first and fills this list afterwards.
    std::vector<const LevelObject*> all;  // room, player, then the others in map order
    std::set<std::string> sounds;
    std::vector<std::string> sound_names;  // sorted, for suggestions
    bool bank_complete = true;             // false when a playlist could not be read
    const std::vector<std::string>& levels;
    std::map<std::string, std::string> agents;  // name to type
    std::vector<std::string> agent_names;
    std::vector<std::string> path_names;
    std::vector<std::string>& problems;
    std::set<std::string, std::less<>> paths;       // the Path names, for lookups
    std::optional<std::vector<std::string>> banks;  // footstep_banks of the sounds, once asked for

    // Builds a line such as "cave.json: Collectible 'bell' (id 7): loopSound: missing". A null
    // object makes it a problem of the whole level, and an empty property one of the whole object.
    void report(const LevelObject* o, std::string_view property, const std::string& text) {
        std::string line = file + ": ";
        if (o) line += describe(*o) + ": ";
        if (!property.empty()) line += std::string(property) + ": ";
        problems.push_back(line + text);
    }

    bool is_agent(std::string_view type) const {
        return type == "Sound" || type == "Collectible" || type == "Monster";
    }

    // ---- Value checks, by the kind of value ----

    void need_sound(const LevelObject* o, std::string_view property, const std::string& name) {
        // With a playlist unread, an unknown name proves nothing: the sound may be declared in the
        // part that failed. The broken playlist is reported instead of every name that depends on
        // it.
        if (!bank_complete || sounds.count(name)) return;
        report(o, property,
               "sound " + in_quotes(name) + " is not declared by the playlists of " + level +
                   did_you_mean(name, sound_names));
    }
    // Takes a name longer than two characters, as check_value makes sure. The stem of chime_a is
    // chime, without the underscore, and a sound that begins with it is enough, as is the exact
    // name.
    void need_take(const LevelObject* o, std::string_view property, const std::string& name) {
        // A name ending in _a stands for any take of its stem.
        const std::string stem = name.substr(0, name.size() - 2);
        if (!bank_complete || sounds.count(name) || any_begins_with(sound_names, stem)) return;
        report(o, property,
               "no sound of the playlists of " + level + " begins with " + in_quotes(stem) +
                   did_you_mean(name, sound_names));
    }
    // A step plays a take of its speed and foot, or else any of the floor's
    // steps (<prefix>_s...), so only a prefix with none at all is silent.
    void need_footsteps(const LevelObject* o, std::string_view property, const std::string& prefix) {
        if (!bank_complete) return;
        // The prefix wood looks for wood_s, so wood_s2_left_a is enough even when no wood_s1_ take
        // exists.
        const std::string want = prefix + "_s";
        if (any_begins_with(sound_names, want)) return;
        // Worked out at the first silent prefix and kept for the later ones. That holds because
        // read_bank has finished with sound_names before the first rule runs.
        if (!banks) banks = footstep_banks(sound_names);
        report(o, property,
               "no sound of the playlists of " + level + " begins with " + in_quotes(want) +
                   ", so these steps are silent" + did_you_mean(prefix, *banks));
    }
    void need_agent(const LevelObject* o, std::string_view property, const std::string& name) {
        if (agents.count(name)) return;
        report(o, property, "no agent is called " + in_quotes(name) + did_you_mean(name, agent_names));
    }
    void need_path(const LevelObject* o, std::string_view property, const std::string& name) {
        if (paths.count(name)) return;
        report(o, property, "no Path is called " + in_quotes(name) + did_you_mean(name, path_names));
    }
    void need_level(const LevelObject* o, std::string_view property, const std::string& name) {
        if (std::find(levels.begin(), levels.end(), name) != levels.end()) return;
        report(o, property, "there is no level " + in_quotes(name) + did_you_mean(name, levels));
    }

    // An empty sound, footstep prefix or agent passes as "none given", and the lists lose their
    // empty pieces in split. A path or a level is looked up even when empty, and so reported. Text
    // and flags are taken as they are.
    void check_value(const LevelObject* o, std::string_view property, ValueKind kind,
                     const std::string& value) {
        switch (kind) {
            case ValueKind::number:
                if (!parse_decimal(value))
                    report(o, property, in_quotes(value) + " is not a number, so the game reads it as 0");
                break;
            case ValueKind::sound:
                if (!value.empty()) need_sound(o, property, value);
                break;
            case ValueKind::sound_sequence:
                for (const std::string& n : split(value, '&')) need_sound(o, property, n);
                break;
            case ValueKind::sound_choice:
            case ValueKind::sound_list:
                // A sound agent's list also tries an entry that names no
                // sound as the start of several, as the game does, so it
                // may name a bank of takes; a choice takes only NAME_a so.
                for (const std::string& n : split(value, '&')) {
                    // The length test keeps the stem from being empty: for a bare "_a" it would
                    // be, and an empty prefix matches any sound.
                    if (n.size() > 2 && n.ends_with("_a"))
                        need_take(o, property, n);
                    else if (kind == ValueKind::sound_list && any_begins_with(sound_names, n))
                        continue;
                    else
                        need_sound(o, property, n);
                }
                break;
            case ValueKind::footstep_prefix:
                if (!value.empty()) need_footsteps(o, property, value);
                break;
            case ValueKind::agent:
                if (!value.empty()) need_agent(o, property, value);
                break;
            case ValueKind::path:
                need_path(o, property, value);
                break;
            case ValueKind::level:
                need_level(o, property, value);
                break;
            case ValueKind::text:
            case ValueKind::flag:
                break;
        }
    }
};

// ---- Rules: each looks at one kind of mistake ----

void object_types_are_known(LevelCheck& c) {
    // The two rules after this one pass over an object of unknown type, so the wrong type is
    // reported once here and its properties do not add a line each.
    std::vector<std::string> types;
    for (const auto& t : object_types()) types.emplace_back(t.type);
    for (const LevelObject* o : c.all)
        if (!find_object_type(o->type))
            c.report(o, "",
                     "the game has no object type " + in_quotes(o->type) + " and ignores this object" +
                         did_you_mean(o->type, types));
}

void properties_are_read(LevelCheck& c) {
    for (const LevelObject* o : c.all) {
        const ObjectTypeInfo* type = find_object_type(o->type);
        if (!type) continue;
        // The type's own keys are gathered for the suggestions. A key is accepted as a property or
        // as a trigger; one that is neither gets the trigger wording and trigger suggestions when
        // it begins with On, otherwise the property ones.
        std::vector<std::string> keys;
        for (const auto& p : type->properties) keys.emplace_back(p.key);
        const std::vector<std::string>& triggers = trigger_names(o->type);
        for (const auto& [key, value] : o->properties) {
            if (find_property(*type, key) ||
                std::find(triggers.begin(), triggers.end(), key) != triggers.end())
                continue;
            if (key.starts_with("On")) {
                c.report(o, key,
                         "not a trigger of a " + o->type + ", so it never fires" +
                             did_you_mean(key, triggers, false));
            } else {
                c.report(o, key, "no " + o->type + " reads this property" + did_you_mean(key, keys, false));
            }
        }
    }
}

void property_values_hold(LevelCheck& c) {
    for (const LevelObject* o : c.all) {
        const ObjectTypeInfo* type = find_object_type(o->type);
        if (!type) continue;
        // A key the type does not read has no kind to check against, and properties_are_read has
        // named it already.
        for (const auto& [key, value] : o->properties)
            if (const PropertyInfo* p = find_property(*type, key)) c.check_value(o, key, p->kind, value);
    }
}

void triggers_send_what_the_game_answers(LevelCheck& c) {
    std::vector<std::string> names;
    for (const auto& m : script_messages()) names.emplace_back(m.name);
    for (const LevelObject* o : c.all) {
        for (const Trigger& t : o->triggers) {
            const std::string where = t.trigger_type;
            // A statement that could not be read has no message worth looking up, so it gets this
            // one line and its parameters are left alone.
            if (t.malformed) {
                c.report(o, where, in_quotes(t.raw) + " is not a statement (Message:key=value;key=value)");
                continue;
            }
            // Not meant for scripts, but answered: every agent's OnLoad fires
            // again. Whether that feeds itself is the loop rule's business.
            if (t.notification_name == msg::TAV_MESSAGE_LevelInited) continue;
            const MessageInfo* m = find_script_message(t.notification_name);
            if (!m) {
                c.report(o, where,
                         "no part of the game answers " + t.notification_name +
                             did_you_mean(t.notification_name, names, false));
                continue;
            }
            std::vector<std::string> keys;
            for (const ParameterInfo& p : m->parameters) keys.emplace_back(p.key);
            // Two passes over the parameters: this one finds those sent that the message does not
            // read, the next goes through those it does read and checks that they are there and
            // hold.
            for (const auto& [key, value] : t.parameters)
                if (std::find(keys.begin(), keys.end(), key) == keys.end())
                    c.report(
                        o, where,
                        std::string(m->name) + " reads no parameter " + key + did_you_mean(key, keys, false));
            for (const ParameterInfo& p : m->parameters) {
                auto it = t.parameters.find(std::string(p.key));
                // An empty value counts as missing: a required parameter is reported, an optional
                // one is passed over. So check_value gets no empty value from a trigger, though it
                // may get one from a property.
                if (it == t.parameters.end() || it->second.empty()) {
                    if (p.required) c.report(o, where, std::string(m->name) + " needs " + std::string(p.key));
                    continue;
                }
                c.check_value(o, where, p.kind, it->second);
            }
        }
    }
}

void objects_stand_in_the_room(LevelCheck& c) {
    auto where = [](const Point& p) {
        std::ostringstream s;
        s << "(" << p.x << ", " << p.y << ")";
        return s.str();
    };
    for (const LevelObject* o : c.all) {
        if (o == &*c.data.room) continue;
        // A Path is tested point by point and gets a line for each one outside. Other objects are
        // judged by the single point position() gives, so a floor is not tested for edges that
        // reach beyond the room.
        if (o->type == "Path") {
            for (const Point& p : o->polyline)
                if (!c.data.contains(p)) c.report(o, "", "path point " + where(p) + " lies outside the room");
        } else if (!c.data.contains(o->position())) {
            c.report(o, "",
                     "stands at " + where(o->position()) + ", outside the room, where the player cannot go");
        }
    }
}

// The message alone decides, whatever event sends it, so the same test serves doors, monsters and
// floors.
bool ends_level(const LevelObject& o) {
    return std::any_of(o.triggers.begin(), o.triggers.end(), [](const Trigger& t) {
        return t.notification_name == "TAV_MESSAGE_LoadLevelWithName" ||
               t.notification_name == "TAV_MESSAGE_PresentAdiosVC";
    });
}

void doors_can_be_reached(LevelCheck& c) {
    // Every waker is gathered before the first door is judged, since the object that wakes a door
    // may come after it in the map. Both ways count alike: being some object's nextCollectible,
    // and being named by an ActivateAgentWithName.
    std::set<std::string> woken;
    for (const LevelObject* o : c.all) {
        if (!find_object_type(o->type)) continue;  // the game ignores it
        if (auto it = o->properties.find("nextCollectible"); it != o->properties.end())
            woken.insert(it->second);
        for (const Trigger& t : o->triggers)
            if (t.notification_name == "TAV_MESSAGE_ActivateAgentWithName")
                if (auto it = t.parameters.find("name"); it != t.parameters.end()) woken.insert(it->second);
    }
    bool can_end = false;
    for (const LevelObject* o : c.all) {
        if (!ends_level(*o)) continue;
        // Set before the door is tested for being woken, so a level whose one door sleeps for good
        // gets the line about that door and not a second one saying that nothing ends the level.
        can_end = true;
        // Other types that end the level, such as a monster or a floor, count as an ending but are
        // not asked whether something wakes them.
        if (o->type != "Collectible") continue;
        auto active = o->properties.find("active");
        if ((active != o->properties.end() && parse_flag(active->second)) || woken.count(o->name)) continue;
        c.report(o, "",
                 "nothing wakes this door (it is not active, and no nextCollectible or ActivateAgentWithName "
                 "names it), so it can never be reached");
    }
    if (!can_end)
        c.report(nullptr, "", "nothing loads a level or ends the game, so the level cannot be finished");
    if (!c.data.player) c.report(nullptr, "", "no Player object, so the level has nobody to play it");
}

// A loop of a thousand agents is named by its first few.
constexpr std::size_t LOOP_AGENTS_NAMED = 5;

void triggers_do_not_feed_themselves(LevelCheck& c) {
    // find_trigger_loops answers with indices into this very list, and the messages below turn
    // them back into objects through it, so it must not be reordered or filtered in between.
    std::vector<const LevelObject*> agents;
    for (const LevelObject& o : c.data.objects)
        if (c.is_agent(o.type)) agents.push_back(&o);
    // The limits the game sets for a level of this size.
    const BusLimits limits = BusLimits::for_level(bus_parts(c.data));
    const auto loops = find_trigger_loops(agents);
    // No value means the search gave up, which is different from an empty list, where it finished
    // and found no loop. The first must be told to the maker, or silence would pass for a clean
    // result.
    if (!loops) {
        c.report(
            nullptr, "",
            "the agents' triggers are linked in too tangled a way for the loop rule to follow within its "
            "budget, so triggers that set each other off without end are not looked for");
        return;
    }
    for (const TriggerLoop& loop : *loops) {
        std::vector<std::string> who;
        // A loop of 8 agents names five and then adds "3 more agents"; one of exactly five names
        // them all and adds nothing.
        for (std::size_t i = 0; i < loop.agents.size() && i < LOOP_AGENTS_NAMED; ++i)
            who.push_back(describe(*agents[loop.agents[i]]));
        if (loop.agents.size() > LOOP_AGENTS_NAMED)
            who.push_back(std::to_string(loop.agents.size() - LOOP_AGENTS_NAMED) + " more agents");
        const bool alone = loop.agents.size() == 1;
        // The wording turns on two things: one agent or several, and whether the loop is
        // immediate. An immediate loop runs into the limit on deliveries in a step, the other kind
        // into the limit on delayed calls held, so each quotes its own number.
        std::string text = joined(who) + (alone ? " sets itself" : " set each other") +
                           (loop.immediate ? " off without end" : " off in ever growing numbers") +
                           " through " + (alone ? "its " : "their ") + joined(loop.triggers, " and ") + " (" +
                           joined(loop.messages, ", ") + ")" +
                           (loop.immediate ? "; the game cuts the chain short after " +
                                                 std::to_string(limits.drain) + " deliveries a step"
                                           : "; the game drops the delayed calls past the " +
                                                 std::to_string(limits.delayed) + " this level may hold");
        c.report(nullptr, "", text);
    }
}

// The game lays every floor square to the map and reads it as its box.
void floors_are_upright_rectangles(LevelCheck& c) {
    for (const LevelObject* o : c.all) {
        if (o->type != "Room" && o->type != "Surface" && o->type != "ActionSurface") continue;
        if (o->shape != "rectangle") {
            // These shapes still have a box to walk on, so the maker learns that the floor is
            // larger than drawn; for the rest, such as a polyline, that it is no floor at all.
            const bool has_box = o->shape == "ellipse" || o->shape == "tile" || o->shape == "text";
            c.report(o, "",
                     "is drawn as " + std::string(o->shape == "ellipse" ? "an " : "a ") + o->shape +
                         ", but the game walks only rectangles, so " +
                         (has_box ? "it is walked on as its whole box" : "it is never walked on") +
                         ": draw it with the rectangle tool");
        }
        // A test of its own, not an else: a floor that is both an ellipse and rotated gets both
        // lines, and the maker can put both right in one go.
        if (o->rotation != 0.0)
            c.report(o, "",
                     "is rotated by " + number_text(o->rotation) +
                         " degrees, but the game lays every floor square to the map, so the player walks on "
                         "its unrotated box: set its rotation to 0");
    }
}

void floors_lie_above_the_room(LevelCheck& c) {
    // A Room without a z, or with one that is no number, counts as 0. Fractions are cut off on
    // both sides before comparing, so a floor at 2.9 over a Room at 2 is level with it and is
    // reported, while one at 3 is not.
    double room_z = 0.0;
    if (c.data.room)
        if (auto it = c.data.room->properties.find("z"); it != c.data.room->properties.end())
            room_z = std::trunc(parse_decimal(it->second).value_or(0.0));
    for (const LevelObject* o : c.data.of_type({"Surface", "ActionSurface"})) {
        auto it = o->properties.find("z");
        // A missing z is told apart from one that is too low, so that the advice can name a value
        // that works: over a Room at 0 it says 1 or more.
        if (it == o->properties.end() || it->second.empty()) {
            if (room_z < 0.0) continue;  // 0 is above such a Room
            c.report(o, "z",
                     "missing, so the floor lies level with the Room (z " + number_text(room_z) +
                         ") and is never walked on: give it a z of " + number_text(room_z + 1) + " or more");
            continue;
        }
        const double z = std::trunc(parse_decimal(it->second).value_or(0.0));
        if (z <= room_z)
            c.report(o, "z",
                     number_text(z) + " is not above the Room's z " + number_text(room_z) +
                         ", so the floor is never walked on");
    }
}

void paths_are_polylines(LevelCheck& c) {
    for (const LevelObject* o : c.data.of_type({"Path"})) {
        if (o->shape == "polyline") continue;
        c.report(o, "",
                 "is drawn as " + std::string(o->shape == "ellipse" ? "an " : "a ") + o->shape +
                     ", not a polyline, so a monster sent along it stands still: draw it with the polyline "
                     "tool");
    }
}

void beacons_can_be_heard(LevelCheck& c) {
    for (const LevelObject* o : c.data.of_type({"Collectible"})) {
        auto it = o->properties.find("loopSound");
        // An empty loopSound is as silent as a missing one. Whether a name that is given is
        // declared is left to the value checks.
        if (it != o->properties.end() && !it->second.empty()) continue;
        c.report(o, "loopSound", "missing, so no player can hear where this beacon is");
    }
}

// A floor without a bank of its own walks on the Room's, and a Room without
// one on the game's default bank, which a level's playlists must declare.
void default_footsteps_are_declared(LevelCheck& c) {
    if (!c.data.room) return;
    auto it = c.data.room->properties.find("footstepsPrefix");
    // Only a missing or empty prefix is this rule's business. check_value passes over the empty
    // one, so the same silence is not reported twice.
    if (it != c.data.room->properties.end() && !it->second.empty()) return;
    const std::string prefix = Player::DEFAULT_FOOTSTEPS_PREFIX;
    if (!c.bank_complete || any_begins_with(c.sound_names, prefix + "_s")) return;
    c.report(&*c.data.room, "footstepsPrefix",
             "missing, so every floor without its own walks on the game's default bank " + in_quotes(prefix) +
                 ", and no sound of the playlists of " + c.level + " begins with " +
                 in_quotes(prefix + "_s") + ", so those steps are silent");
}

// ---- Reachability: the route the automatic player would plan ----

bool sends_death(const Trigger& t, const std::string& level) {
    // Shutting the level down is a death, and so is loading the level being played, which starts
    // it over. Loading a different level is a way out, not a death.
    if (t.notification_name == msg::TAV_MESSAGE_ShutDownLevel) return true;
    if (t.notification_name != msg::TAV_MESSAGE_LoadLevelWithName) return false;
    auto it = t.parameters.find("name");
    return it != t.parameters.end() && it->second == level;
}

// A flag that is not there counts as off.
bool flag_property(const LevelObject& o, const char* key) {
    auto it = o.properties.find(key);
    return it != o.properties.end() && parse_flag(it->second);
}

// Something that ends the level when the player comes to it, as the planner
// sees it: a floor that kills on entry is covered by strips whose reach
// takes in all of it, a deadly agent is its collide radius and a margin.
struct Blocker {
    // The object is borrowed from the LevelCheck, so a Blocker must not outlive it. There is at
    // least one hazard in the list: cover gives no fewer than one strip and an agent has exactly
    // one, which beacons_can_be_reached counts on when it reads hazards[0].
    const LevelObject* object;
    std::string what;  // "the deadly floor ..." or "the reach of ..."
    std::vector<Hazard> hazards;
};

// Strips no further apart than a planning cell, so no cell of the floor is
// left between them; at most this many, a huge floor getting wider strips.
constexpr std::size_t MAX_FLOOR_STRIPS = 256;

// A floor two and a half cells high gives ceil(2.5) = 3 strips, each 5/6 of a cell high, with
// their centre lines at 1/2, 3/2 and 5/2 of that height. Each reaches half a strip up and down, so
// neighbours meet without a gap, and the added 1e-6 keeps rounding from opening one.
std::vector<Hazard> cover(const Rect& r) {
    const std::size_t strips = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::ceil(r.height / RoutePlanner::CELL)), 1, MAX_FLOOR_STRIPS);
    const double gap = r.height / static_cast<double>(strips);
    std::vector<Hazard> out;
    for (std::size_t k = 0; k < strips; ++k) {
        const double y = r.y + gap * (static_cast<double>(k) + 0.5);
        // Reaching the corners of the strip's band, and no further than needed.
        out.push_back({{r.x, y}, {r.x + r.width, y}, gap / 2.0 + 1e-6});
    }
    return out;
}

// Two kinds of deadly thing become hazards for the planner. A floor counts when stepping on or
// entering it shuts the level down or restarts it; a Monster or Sound counts when its OnCollide
// shuts the level down. Floors without a box, or with an empty one, are left out, as there is
// nothing to cover.
std::vector<Blocker> blockers(const LevelCheck& c) {
    std::vector<Blocker> out;
    for (const LevelObject* o : c.data.of_type({"Surface", "ActionSurface"})) {
        if (!o->rect || o->rect->width <= 0.0 || o->rect->height <= 0.0) continue;
        const bool deadly = std::any_of(o->triggers.begin(), o->triggers.end(), [&](const Trigger& t) {
            return (t.trigger_type == "OnEnter" || t.trigger_type == "OnStep") && sends_death(t, c.level);
        });
        if (deadly) out.push_back({o, "the deadly floor " + describe(*o), cover(*o->rect)});
    }
    for (const LevelObject* o : c.data.of_type({"Monster", "Sound"})) {
        const bool deadly = std::any_of(o->triggers.begin(), o->triggers.end(), [&](const Trigger& t) {
            return t.trigger_type == "OnCollide" && t.notification_name == msg::TAV_MESSAGE_ShutDownLevel;
        });
        // A sleeping monster still bites; a sleeping sensor does not.
        if (!deadly || (o->type != "Monster" && !flag_property(*o, "active"))) continue;
        // The default stands only when the property is absent. A radius given in the map replaces
        // it, and the autopilot's own margin is added on top, so the check keeps as far from the
        // agent as the autopilot means to.
        double radius = GameAgent::DEFAULT_COLLIDE_RADIUS;
        if (auto it = o->properties.find("collideRadius"); it != o->properties.end())
            radius = decimal_or(it->second, 0.0);
        out.push_back({o,
                       "the reach of " + describe(*o),
                       {{o->position(), o->position(), radius + Autopilot::HAZARD_MARGIN}}});
    }
    return out;
}

// A plan tests cells against hazards; a hostile map of thousands of beacons
// and creatures in a huge room would take hours. Each level has this many
// such tests for its routes; a beacon past them is named as not checked.
constexpr double ROUTE_TESTS = 1e9;

// Charges each plan its worst cost before it runs, so the total stays under the limit whatever the
// routes turn out to be. At 3e8 a plan, the 1e9 tests allow three plans and leave 1e8, and the
// fourth is refused.
struct RouteBudget {
    double left = ROUTE_TESTS;
    double per_plan;  // the most a plan can cost: every cell against every hazard
    bool spend() {
        if (left < per_plan) return false;
        left -= per_plan;
        return true;
    }
};

// Needs a Player in the map, which beacons_can_be_reached makes sure of. An empty route is how the
// planner says there is no way, so the hazards passed in decide the answer: the same goal is tried
// with all of them and then with one left out.
bool reachable(const LevelCheck& c, const Point& goal, const std::vector<const Blocker*>& in_the_way) {
    PlanRequest r;
    r.area = c.data.rect;
    r.start = c.data.player->position();
    r.goal = goal;
    for (const Blocker* b : in_the_way)
        r.hazards.insert(r.hazards.end(), b->hazards.begin(), b->hazards.end());
    return !RoutePlanner::plan(r).empty();
}

void beacons_can_be_reached(LevelCheck& c) {
    if (!c.data.player) return;
    const std::vector<Blocker> all = blockers(c);
    // With nothing deadly on the map there is nothing to steer around, so no route is planned.
    if (all.empty()) return;
    std::vector<const Blocker*> every;
    std::size_t hazards = 0;
    for (const Blocker& b : all) {
        every.push_back(&b);
        hazards += b.hazards.size();
    }
    // The cells the room would hold, up to the planner's own maximum, and one more so the figure
    // is not zero. A room of 1000 cells with 9 hazards costs 1001 * 10 = 10010 tests a plan, which
    // leaves room for about 99,900 plans.
    const double cells = std::min(RoutePlanner::MAX_CELLS, c.data.rect.width * c.data.rect.height /
                                                               (RoutePlanner::CELL * RoutePlanner::CELL)) +
                         1.0;
    RouteBudget budget{ROUTE_TESTS, cells * static_cast<double>(hazards + 1)};
    std::size_t unchecked = 0;
    for (const LevelObject* beacon : c.data.of_type({"Collectible"})) {
        if (!c.data.contains(beacon->position())) continue;  // named as outside the room already
        // A plan costs the same throughout and the budget does not grow, so after the first
        // refusal the remaining beacons are refused too. They are counted for one closing line
        // instead of being passed over in silence.
        if (!budget.spend()) {
            ++unchecked;
            continue;
        }
        if (reachable(c, beacon->position(), every)) continue;
        // Name what is in the way: what the beacon stands in, else each
        // thing whose removal alone opens a way.
        std::vector<std::string> named;
        for (const Blocker& b : all) {
            // A floor is tested by its shape. An agent also counts when the beacon is nearer than
            // its hazard radius, margin included, because its own outline may be much smaller than
            // its deadly reach.
            const bool on_it = b.object->contains(beacon->position()) ||
                               (b.object->type != "Surface" && b.object->type != "ActionSurface" &&
                                distance(b.object->position(), beacon->position()) < b.hazards[0].radius);
            if (on_it) named.push_back("it stands in " + b.what);
        }
        if (named.empty()) {
            // Plans again with one blocker left out at a time. If two floors lie across the same
            // corridor, taking away either still leaves the other, so neither is named here and
            // the line below speaks of them together.
            for (const Blocker& b : all) {
                if (!budget.spend()) break;
                std::vector<const Blocker*> others;
                for (const Blocker& o : all)
                    if (&o != &b) others.push_back(&o);
                if (reachable(c, beacon->position(), others)) named.push_back("the way is shut by " + b.what);
            }
        }
        if (named.empty()) named.push_back("the deadly floors and creatures together shut every way");
        c.report(
            beacon, "",
            "cannot be reached from the Player's start without dying on the way, as the automatic player "
            "plans its routes: " +
                joined(named, "; "));
    }
    if (unchecked > 0)
        c.report(nullptr, "",
                 std::to_string(unchecked) +
                     " beacon(s) not checked for a way to them: the level has more beacons and deadly things "
                     "than the checker plans routes for");
}

struct Rule {
    std::string_view name;
    void (*run)(LevelCheck&);
};

// One small function a mistake; a new kind of mistake is one more row.
constexpr Rule LEVEL_RULES[] = {
    {"object types are known", object_types_are_known},
    {"properties are read", properties_are_read},
    {"property values hold", property_values_hold},
    {"triggers send what the game answers", triggers_send_what_the_game_answers},
    {"objects stand in the room", objects_stand_in_the_room},
    {"doors can be reached", doors_can_be_reached},
    {"triggers do not feed themselves", triggers_do_not_feed_themselves},
    {"floors are upright rectangles", floors_are_upright_rectangles},
    {"floors lie above the room", floors_lie_above_the_room},
    {"paths are polylines", paths_are_polylines},
    {"beacons can be heard", beacons_can_be_heard},
    {"default footsteps are declared", default_footsteps_are_declared},
    {"beacons can be reached", beacons_can_be_reached},
};

// ---- Playlists: the level's bank, read as the game reads it ----

void read_bank(LevelCheck& c) {
    // Follows the includes breadth first from the level's own playlist. `seen` reads each stem
    // once, so two playlists that include each other come to an end, and a shared one is not
    // reported twice.
    std::set<std::string> seen;
    // (stem, the playlist that includes it); the level's own has none.
    std::vector<std::pair<std::string, std::string>> queue = {{c.level, ""}};
    while (!queue.empty()) {
        auto [stem, from] = queue.front();
        queue.erase(queue.begin());
        if (!seen.insert(stem).second) continue;
        const std::string path = c.layout.playlist(stem);
        if (!isfile(path)) {
            c.bank_complete = false;
            // The level's own playlist is nobody's include, so its absence is a problem of the
            // map. A missing include is a problem of the playlist that asks for it, with the stems
            // on disk as suggestions.
            if (from.empty()) {
                c.problems.push_back(c.file + ": the level has no playlist " + path +
                                     ", so it has no sounds");
            } else {
                std::vector<std::string> stems;
                for (const std::string& p : glob(c.layout.playlist("*")))
                    stems.push_back(include_stem(fs::path(p).stem().string()));
                c.problems.push_back(from + ": includes " + in_quotes(stem) + ", which does not exist" +
                                     did_you_mean(stem, stems));
            }
            continue;
        }
        PlayList list;
        try {
            // Bytes that are not valid UTF-8 are replaced, so one bad character does not keep the
            // rest of the playlist from being checked. A syntax error is caught apart from other
            // data errors because it can name its line and column.
            list = parse_playlist(read_text(path, Utf8Errors::replace), fs::path(path).filename().string());
        } catch (const SexpSyntaxError& e) {
            c.bank_complete = false;
            c.problems.push_back(path + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " +
                                 e.problem);
            continue;
        } catch (const DataError& e) {
            c.bank_complete = false;
            c.problems.push_back(path + ": " + e.what());
            continue;
        }
        for (const SoundDecl& d : list.sounds) {
            if (d.name.empty()) {
                c.problems.push_back(path + ": a sound without a name");
                continue;
            }
            // Only the game data layout is checked for the sound files themselves; in the maker's
            // layout a declaration is enough.
            if (!c.layout.content) {
                const std::string sound_file = (fs::path(c.layout.root) / d.bundle_path()).string();
                if (!isfile(sound_file)) {
                    c.problems.push_back(path + ": " + in_quotes(d.name) + " is declared, but its file " +
                                         d.bundle_path() + " is missing");
                    // Left out of the bank, so a value that uses this name is reported as well. A
                    // file that is there but cannot be played, or holds nothing, gets its line
                    // below and still counts as declared.
                    continue;
                }
                // The game decodes a level's every sound as it loads it and
                // refuses the level when one will not decode.
                const SoundCheck sound = check_sound(sound_file);
                if (!sound.playable())
                    c.problems.push_back(path + ": the game cannot play " + in_quotes(d.name) +
                                         ", so it refuses " + c.level + " (" + sound.problem + ")");
                else if (sound.seconds <= 0.0)
                    c.problems.push_back(path + ": " + in_quotes(d.name) + " is declared, but its file " +
                                         d.bundle_path() + " holds no sound at all");
            }
            c.sounds.insert(d.name);
        }
        // Queued only when the playlist could be read, and with its path, so that a missing
        // include can be blamed on it.
        for (const std::string& inc : list.includes) queue.push_back({include_stem(inc), path});
    }
    // Lines the game itself adds to a few levels.
    for (const std::string& n : corrections::ensured_names(c.level)) c.sounds.insert(n);
    // Copied from the set last of all, which gives the sorted order any_begins_with needs and
    // takes in the names the game adds itself.
    c.sound_names.assign(c.sounds.begin(), c.sounds.end());
}

void check_level(const Layout& layout, const std::string& level, const std::vector<std::string>& levels,
                 std::vector<std::string>& problems) {
    // Lives until this level is done, so a level with thousands of misspelt names cannot use up
    // the suggestions of the next one.
    const SuggestionBudget budget;
    // A name the game would refuse (a backslash, a folder in it) is this
    // level's problem; the other levels are still checked.
    if (!is_plain_name(level)) {
        // The path is put together from the folder of a harmless name, so the refused name appears
        // in the message without being used to look up a file.
        const std::string folder = fs::path(layout.map("x")).parent_path().string();
        problems.push_back((fs::path(folder) / (level + ".json")).string() + ": " + in_quotes(level) +
                           " is not a level name the game can load (no '/', '\\' or '..' in it)");
        return;
    }
    const std::string file = layout.map(level);
    if (!isfile(file)) {
        problems.push_back(file + ": there is no level " + in_quotes(level) + did_you_mean(level, levels));
        return;
    }
    LevelData data;
    // A map that cannot be loaded leaves nothing for the rules to look at, so its one error ends
    // this level's check.
    try {
        data = load_level(file, level);
    } catch (const DataError& e) {
        problems.push_back(file + ": " + e.what());
        return;
    }
    // The values follow the order of LevelCheck's fields, so a field added there needs its place
    // here. The map is moved in before pointers to its objects are taken below.
    LevelCheck c{layout, level, file, std::move(data), {}, {}, {}, true, levels,
                 {},     {},    {},   problems,        {}, {}};
    if (c.data.room) c.all.push_back(&*c.data.room);
    if (c.data.player) c.all.push_back(&*c.data.player);
    for (const LevelObject& o : c.data.objects) {
        c.all.push_back(&o);
        // When two agents share a name the first one keeps the entry; for need_agent one is
        // enough.
        if (c.is_agent(o.type)) c.agents.emplace(o.name, o.type);
        if (o.type == "Path") {
            c.path_names.push_back(o.name);
            c.paths.insert(o.name);
        }
    }
    for (const auto& [name, type] : c.agents) c.agent_names.push_back(name);
    // Has to come before the rules: with an empty bank that still counts as complete, every sound
    // in the map would be reported as undeclared.
    read_bank(c);
    for (const Rule& rule : LEVEL_RULES) rule.run(c);
}

void check_level_list(const Layout& layout, const std::vector<std::string>& levels,
                      std::vector<std::string>& problems) {
    // The list gets a budget of its own, since the levels' budgets have ended with their checks.
    const SuggestionBudget budget;
    const std::string file = layout.hub_list();
    if (!isfile(file)) {
        problems.push_back(file + ": the level list is missing, so the game offers no levels");
        return;
    }
    std::vector<LevelEntry> entries;
    try {
        entries = parse_hub_list(read_bytes(file));
    } catch (const std::exception& e) {
        problems.push_back(file + ": " + e.what());
        return;
    }
    if (entries.empty()) problems.push_back(file + ": the level list names no levels");
    // A set for the lookups, as each entry asks for its map; the vector remains the source of the
    // suggestions.
    const std::set<std::string, std::less<>> maps(levels.begin(), levels.end());
    std::map<long long, std::string> positions;
    for (const LevelEntry& e : entries) {
        if (!maps.count(e.file_name))
            problems.push_back(file + ": lists " + in_quotes(e.file_name) + ", which has no map" +
                               did_you_mean(e.file_name, levels));
        // The first entry at a position keeps it, and each later one is reported against that
        // first. Levels a, b and c all at position 2 give "a and b" and "a and c".
        auto [it, fresh] = positions.emplace(e.position, e.file_name);
        if (!fresh)
            problems.push_back(file + ": " + it->second + " and " + e.file_name +
                               " both have positionInMenu " + std::to_string(e.position));
    }
}

}  // namespace

// Only builds the path for the layout found; whether the map exists is for the caller to find out.
std::string level_map_path(const std::string& root, const std::string& level) {
    return Layout::of(root).map(level);
}

// Gathers names from every playlist in the folder, whether or not a level includes it. Each
// playlist keeps its sounds in the order declared, repeats and all, while the folder-wide list is
// sorted and holds each name once, as footstep_banks and lookups by prefix expect.
FolderNames folder_names(const std::string& root) {
    const Layout layout = Layout::of(root);
    FolderNames names;
    names.levels = layout.levels();
    std::set<std::string> sounds;
    for (const std::string& path : glob(layout.playlist("*"))) {
        try {
            const PlayList list =
                parse_playlist(read_text(path, Utf8Errors::replace), fs::path(path).filename().string());
            // Comes after the parse, so a playlist that fails leaves no entry, while one that
            // declares no sounds still gets an empty one.
            auto& declared = names.playlists[include_stem(fs::path(path).stem().string())];
            for (const SoundDecl& d : list.sounds)
                if (!d.name.empty()) {
                    sounds.insert(d.name);
                    declared.push_back(d.name);
                }
        } catch (const std::exception&) {
            // The checker names a broken playlist; its names are left out here.
        }
    }
    names.sounds.assign(sounds.begin(), sounds.end());
    names.footstep_banks = footstep_banks(names.sounds);
    std::sort(names.levels.begin(), names.levels.end());
    return names;
}

CheckResult check_levels(const std::string& root, const std::vector<std::string>& wanted) {
    const Layout layout = Layout::of(root);
    CheckResult result;
    const std::vector<std::string> levels = layout.levels();
    if (levels.empty()) result.problems.push_back(layout.map("*") + ": no level maps here");
    // An empty `wanted` means every level in the folder. A level asked for by name is tried even
    // when the folder has no such map, and check_level then reports it; it adds to levels_checked
    // all the same, so that number is of levels tried, not of levels that passed.
    for (const std::string& level : wanted.empty() ? levels : wanted) {
        check_level(layout, level, levels, result.problems);
        ++result.levels_checked;
    }
    // Checked on every call, even when a single level was asked for, and against all maps in the
    // folder, so entries for levels outside `wanted` are not taken for missing.
    check_level_list(layout, levels, result.problems);
    return result;
}

}  // namespace quorrel
