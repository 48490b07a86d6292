/*
 * Holds the words a level may use as tables: object types with their properties, messages with
 * their parameters, and the keys that limit a statement. Each table is built on the first call
 * that asks for it and never changed afterwards, so the find functions can hand out pointers into
 * it. Lookups compare exact spelling, letter case included, and return null for an unknown word.
 * For a misspelt word, nearest picks the closest candidate by edit distance, within a limit that
 * grows with the word's length and an optional budget of work shared between calls.
 */
#include "sim/level_vocabulary.h"

#include <algorithm>

#include "core/messages.h"

namespace quorrel {

namespace {

using K = ValueKind;

// The Room and the Surfaces read the same keys; only the Room's tempo limit
// starts lower, and a Surface without a bank walks on the Room's.
std::vector<PropertyInfo> floor_properties(std::string_view trip_bpm) {
    // Each entry gives key, kind, meaning and default. The default is text, as property values in
    // a map are. Where it is left out, as for tripSound, the reference prints a dash.
    return {
        {"footstepsPrefix", K::footstep_prefix,
         "footstep bank of this floor: its steps are named `PREFIX_s1_L_a` (walking, left foot, first take) "
         "and "
         "`PREFIX_s3_R_b` (running, right foot, second take), and its shuffle `PREFIX_shuffle`"},
        {"tripBPM", K::number, "steps a minute above which the player trips (0: never)", trip_bpm},
        {"runBPM", K::number, "steps a minute from which the player runs", "180"},
        {"tripSound", K::sound, "played when the player trips here"},
        {"shuffleSound", K::sound, "played when the player stops walking here"},
        {"z", K::number, "stacking order: the highest floor under the player is the one walked on", "0"},
        {"multipleOnEnter", K::flag, "OnEnter fires on every entry, not only the first", "false"},
        {"surfaceId", K::number, "the floor's number"},
    };
}

// Puts the properties common to Sound, Collectible and Monster before the type's own, which is
// also the order in the reference. find_property returns the first match, so a key in own must not
// repeat a common one: the later entry would never be found.
std::vector<PropertyInfo> agent_properties(std::vector<PropertyInfo> own) {
    std::vector<PropertyInfo> all = {
        {"active", K::flag, "awake from the start: plays its sounds and can be collided with", "false"},
        {"collideRadius", K::number, "distance within which the player touches it (OnCollide)", "20"},
        {"speed", K::number, "level units a second when it moves", "10"},
        {"gain", K::number, "loudness of its sounds", "1"},
        {"soundList", K::sound_list, "the sounds it plays, one after another"},
        {"spatialized", K::flag, "its sounds come from its position", "false"},
        {"shootRange", K::number,
         "angle in degrees within which facing it fires OnEnteringShootRange (default: any angle)"},
    };
    all.insert(all.end(), own.begin(), own.end());
    return all;
}

std::vector<ObjectTypeInfo> make_object_types() {
    // The Room's list is built apart because it takes the floor properties plus three that
    // Surfaces lack. Its tripBPM default is 280, against 350 for Surface and ActionSurface.
    std::vector<PropertyInfo> room = floor_properties("280");
    room.push_back({"hitWallSound", K::sound, "played when the player walks into a wall", "hitwall"});
    room.push_back(
        {"inactivityTime", K::number, "seconds of standing still before a prompt plays (default: never)"});
    room.push_back(
        {"inactivitySounds", K::sound_sequence, "the prompts, played in turn while the player stands still"});
    // The order here is the order of the reference's sections. A new type needs its whole property
    // list here, since the reference and the lookups see nothing else.
    return {
        {"Room", "the level's walls and the floor wherever no Surface lies; exactly one", room},
        {"Player",
         "where the player starts; exactly one",
         {
             {"startAngle", K::number, "the bearing at the start in degrees, 90 facing the top of the map",
              "0"},
             {"pixelsPerStep", K::number, "level units a step covers", "5"},
         }},
        {"Surface", "a floor rectangle with its own footsteps and tempo limits", floor_properties("350")},
        {"ActionSurface", "a floor rectangle, read like a Surface", floor_properties("350")},
        {"Sound", "narration, an atmosphere or, without soundList, an invisible sensor",
         agent_properties({
             {"looping", K::flag, "the sound list plays forever", "false"},
             {"skippable", K::flag, "a line heard to its end once can be skipped", "false"},
             {"onXrail", K::flag, "follows the player's x", "false"},
             {"onYrail", K::flag, "follows the player's y", "false"},
         })},
        {"Collectible", "a beacon the player walks to; reaching it plays its collect sound",
         agent_properties({
             {"introSound", K::sound, "played once when it wakes"},
             {"loopSound", K::sound, "the beacon sound, looping while it is active"},
             {"collectSound", K::sound, "played when the player reaches it; OnSoundEnd fires when it ends"},
             {"nextCollectible", K::agent, "the agent woken when the collect sound ends"},
         })},
        {"Monster", "a creature that patrols, hunts and attacks",
         agent_properties({
             {"defaultSound", K::sound, "heard while it goes about its beat"},
             {"awareSound", K::sound, "heard when it is alerted"},
             {"chaseSound", K::sound, "heard while it chases"},
             {"notThereSound", K::sound, "heard when it finds nobody where it went"},
             {"attackSound", K::sound, "heard when it attacks"},
             {"walkingPauseSound", K::sound, "heard when it pauses on its path"},
             {"walkingSpeed", K::number, "level units a second on its path", "10"},
             {"chaseSpeed", K::number, "level units a second when it chases", "15"},
             {"distractedTime", K::number, "seconds it searches before it gives up", "10"},
             {"chasingRadius", K::number, "distance within which it keeps chasing the player", "200"},
         })},
        {"Path", "a polyline a monster can be sent along (FollowPathWithName)", {}},
        {"Comment", "a note for the level makers; the game ignores it", {}},
    };
}

// Lists each message as name, parameters and effect. The key "name" means an agent in one message,
// a Path or a level in another; the parameter's kind tells which, so a key can only be understood
// together with its message.
std::vector<MessageInfo> make_script_messages() {
    // The third value says whether the parameter must be given. This entry serves the messages
    // that simply address an agent; AlertEnemyWithName spells out its own so that its text can
    // speak of a monster.
    const ParameterInfo name_agent{"name", K::agent, true, "the agent addressed"};
    // Shared by the three alert messages. AlertEnemiesWithinRadius takes this one but neither
    // chaseTime nor snarl.
    const ParameterInfo to{"to", K::text, false,
                           "what to go for: player (default), position (the sender's) or agent (the sender)"};
    const ParameterInfo chase_time{"chaseTime", K::number, false, "seconds the chase lasts"};
    const ParameterInfo snarl{"snarl", K::flag, false, "it snarls as it sets off"};
    return {
        {std::string_view(msg::TAV_MESSAGE_ActivateAgentWithName), {name_agent}, "wakes the named agent"},
        {msg::TAV_MESSAGE_DeactivateAgentWithName,
         {name_agent},
         "puts the named agent to sleep: its sound stops and OnDeactivate fires"},
        {msg::TAV_MESSAGE_ChangeSoundListOnAgentWithName,
         {name_agent, {"soundList", K::sound_list, true, "the new sound list"}},
         "replaces the named agent's sound list"},
        {msg::TAV_MESSAGE_PlaySpatialSoundOnAgentWithName,
         {{"agentName", K::agent, true, "the agent that plays it"},
          {"soundName", K::sound, true, "the sound"}},
         "the agent plays the sound at its own position"},
        {msg::TAV_MESSAGE_MoveObjectToPositionWithName,
         {name_agent},
         "moves the named agent to the sender's position"},
        {msg::TAV_MESSAGE_FollowPathWithName,
         {{"name", K::path, true, "the Path to walk"}},
         "the agent that sends it starts walking the path"},
        {msg::TAV_MESSAGE_StopFollowingPath, {}, "the agent that sends it stops walking its path"},
        {msg::TAV_MESSAGE_AlertAllEnemies, {to, chase_time, snarl}, "alerts every monster"},
        {msg::TAV_MESSAGE_AlertEnemyWithName,
         {{"name", K::agent, true, "the monster alerted"}, to, chase_time, snarl},
         "alerts the named monster"},
        {msg::TAV_MESSAGE_AlertEnemiesWithinRadius,
         {{"radius", K::number, true, "level units around the player"}, to},
         "alerts the monsters nearer to the player than the radius"},
        {msg::TAV_MESSAGE_ApplyBpmConstraint,
         {{"value", K::number, true, "the tempo limit in steps a minute"}},
         "limits the player's tempo"},
        {msg::TAV_MESSAGE_ApplyProximityRadiusToPlayer,
         {{"value", K::number, true, "level units; 0 switches it off"}},
         "from now on every step alerts the monsters within this radius"},
        {msg::TAV_MESSAGE_MovePlayerToPosition, {}, "places the player at the sender's position"},
        {msg::TAV_MESSAGE_PlaySound,
         {{"soundName", K::sound_choice, true,
           "the sound; several joined by & for a random choice, a name ending in _a for a random take of it"},
          {"gain", K::number, false, "loudness"},
          {"loop", K::flag, false, "plays forever"}},
         "plays a sound from nowhere in particular"},
        {msg::TAV_MESSAGE_PlaySpatialSound,
         {{"soundName", K::sound, true, "the sound"}},
         "plays a sound at the sender's position"},
        {msg::TAV_MESSAGE_EnableWalk, {}, "the feet work"},
        {msg::TAV_MESSAGE_DisableWalk, {}, "the feet do nothing"},
        {msg::TAV_MESSAGE_EnableRotation, {}, "turning works"},
        {msg::TAV_MESSAGE_DisableRotation, {}, "turning does nothing"},
        {msg::TAV_MESSAGE_EnableJump, {}, "jumping allowed"},
        {msg::TAV_MESSAGE_DisableJump, {}, "jumping not allowed"},
        {msg::TAV_MESSAGE_EnableHands, {}, "hand actions allowed"},
        {msg::TAV_MESSAGE_DisableHands, {}, "hand actions not allowed"},
        {msg::TAV_MESSAGE_EnableSwim, {}, "swimming allowed"},
        {msg::TAV_MESSAGE_DisableSwim, {}, "swimming not allowed"},
        {msg::TAV_MESSAGE_SetControlSettingsToDefault,
         {},
         "walking, turning and hands on; jump and swim off"},
        {msg::TAV_MESSAGE_ChangeInactivityTime,
         {{"value", K::number, true, "seconds"}},
         "sets how long the player may stand still before a prompt, and starts counting again"},
        {msg::TAV_MESSAGE_ChangeInactivitySoundList,
         {{"soundList", K::sound_sequence, true, "the prompts"}},
         "replaces the inactivity prompts and starts them from the first"},
        {msg::TAV_MESSAGE_LoadLevelWithName,
         {{"name", K::level, true, "the level's file name"}},
         "ends the level: another level's name is a win, this level's name a death"},
        {msg::TAV_MESSAGE_PresentAdiosVC, {}, "ends the level and the game"},
        {msg::TAV_MESSAGE_ShutDownLevel,
         {},
         "every agent but the sender sleeps, the prompts stop, walking, turning and hands are switched off"},
        {msg::TAV_MESSAGE_PortStopSound,
         {{"soundName", K::sound, true, "the sound"}},
         "stops the sound if it plays"},
    };
}

}  // namespace

const std::vector<ObjectTypeInfo>& object_types() {
    // A local static is built once, at the first call, even if several threads arrive together.
    // Building it on demand also lets code that runs before main use the list.
    static const std::vector<ObjectTypeInfo> types = make_object_types();
    return types;
}

// Returns a pointer into the static list, so it stays valid while the program runs and must not be
// freed. The caller has to test for null before using it.
const ObjectTypeInfo* find_object_type(std::string_view type) {
    for (const auto& t : object_types())
        if (t.type == type) return &t;
    return nullptr;
}

// The pointer leads into type.properties and lives only as long as that type does. For a type from
// object_types that is the whole run; for a copy it ends with the copy.
const PropertyInfo* find_property(const ObjectTypeInfo& type, std::string_view key) {
    for (const auto& p : type.properties)
        if (p.key == key) return &p;
    return nullptr;
}

const std::vector<MessageInfo>& script_messages() {
    static const std::vector<MessageInfo> messages = make_script_messages();
    return messages;
}

// The name is compared whole, any prefix included. The short form that the reference prints as a
// heading is a different string and has to be completed before it is looked up here.
const MessageInfo* find_script_message(std::string_view name) {
    for (const auto& m : script_messages())
        if (m.name == name) return &m;
    return nullptr;
}

// These keys may stand in a statement of any message and are therefore not repeated in the
// messages' own lists. To decide whether a key is known, look both here and in the parameters of
// the message.
const std::vector<ParameterInfo>& statement_limits() {
    static const std::vector<ParameterInfo> limits = {
        {"count", K::number, false, "fires at most this many times"},
        {"afterCount", K::number, false, "fires from this matching event on"},
        {"afterDelay", K::number, false, "seconds of game time before the message is delivered"},
    };
    return limits;
}

std::string_view kind_text(ValueKind kind) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added. The texts end up in Markdown table cells and must stay free of
    // vertical bars.
    switch (kind) {
        case K::text:
            return "text";
        case K::number:
            return "number";
        case K::flag:
            return "flag (yes, true or 1)";
        case K::sound:
            return "sound name";
        case K::sound_list:
            return "sound names joined by &, each a sound or the start of the names of several";
        case K::sound_choice:
            return "sound names joined by &, one chosen (NAME_a: any take of NAME)";
        case K::sound_sequence:
            return "sound names joined by &";
        case K::footstep_prefix:
            return "footstep bank prefix";
        case K::agent:
            return "agent name";
        case K::path:
            return "Path name";
        case K::level:
            return "level name";
    }
    // Reached only by a value that matches no case; without it the function would end without
    // returning anything.
    return "text";
}

namespace {

// The edit distance of a and b when it is at most `limit`, else limit + 1.
// Only the diagonal band within `limit` of the corner can stay within it,
// so that is all that is computed; `cells` counts what was.
std::size_t edit_distance_within(std::string_view a, std::string_view b, std::size_t limit,
                                 std::size_t& cells) {
    // Stands for "too far". Cells are capped at this value, so the exact size of a larger distance
    // is never known.
    const std::size_t over = limit + 1;
    // Each letter of difference in length costs at least one edit. With limit 2, words of 6 and 2
    // letters are refused at once and cost no cells. The larger size comes first because the sizes
    // are unsigned and would wrap below zero.
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return over;
    // One row serves for the whole table: after round i, row[j] is the distance between the first
    // i letters of a and the first j of b, within the band. It starts as the row for no letters of
    // a, where reaching j letters takes j insertions.
    std::vector<std::size_t> row(b.size() + 1, over);
    for (std::size_t j = 0; j <= std::min(b.size(), limit); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Comparing before subtracting keeps the unsigned value from wrapping. With limit 2 and i
        // = 5 the band runs from j = 3 to j = 7, or to the end of b if that is shorter.
        const std::size_t from = i > limit ? i - limit : 1;
        // The band moves right by one cell a round. Until b's end stops it, its last cell was not
        // touched in the round before and still holds the "too far" value from the start, which is
        // right for a cell outside the old band.
        const std::size_t to = std::min(b.size(), i + limit);
        // Must be read before the cell left of the band is overwritten below, because the first
        // substitution starts from the previous round's value there.
        std::size_t diagonal = from > 1 ? row[from - 1] : row[0];
        std::size_t best = over;
        if (from == 1) {
            diagonal = row[0];
            // Against no letters of b, i letters cost i deletions.
            row[0] = i <= limit ? i : over;
        } else {
            row[from - 1] = over;  // left of the band
        }
        for (std::size_t j = from; j <= to; ++j) {
            // row[j] still holds the previous round's value. It is kept because it serves twice:
            // for a deletion now, and as the diagonal of the next cell.
            const std::size_t up = row[j];
            const bool same = a[i - 1] == b[j - 1];
            // The cheapest of deleting a letter of a, inserting one of b, or replacing one, which
            // is free when the letters match.
            row[j] = std::min({up + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1), over});
            diagonal = up;
            best = std::min(best, row[j]);
        }
        cells += to + 1 - from;
        // Later rounds build on this one and cannot fall below its smallest value, so once that
        // exceeds the limit the answer is settled.
        if (best > limit) return over;
    }
    // The check of the lengths at the top guarantees that this last cell lies inside the final
    // band.
    return row[b.size()];
}

}  // namespace

// Returns the closest candidate that is not the word itself, or an empty string if none is near
// enough. cells_left is a budget the caller may share between several calls; each call reduces it,
// and null means no limit. For "Monstr" two edits are allowed: "Master" needs three and is passed
// over, "Monster" needs one and is returned.
std::string nearest(std::string_view word, std::span<const std::string> candidates, std::size_t* cells_left) {
    // A third of the word may be wrong, and always two letters.
    const std::size_t allowed = std::max<std::size_t>(2, word.size() / 3);
    std::string best;
    // One more than allowed, so the first comparison accepts exactly the allowed distance.
    std::size_t best_distance = allowed + 1;
    for (const std::string& c : candidates) {
        // The budget is tested only between candidates: a comparison once begun is finished. When
        // it runs out, the best match so far is returned, so the result may depend on the order of
        // the candidates.
        if (cells_left && *cells_left == 0) break;
        std::size_t cells = 0;
        // Only a candidate nearer than the best so far matters.
        const std::size_t d = edit_distance_within(word, c, best_distance - 1, cells);
        // Taking the smaller of the two stops the unsigned counter at zero; otherwise an overrun
        // would wrap to a huge budget.
        if (cells_left) *cells_left -= std::min(*cells_left, cells);
        // Distance 0 is the word itself and no suggestion. A distance of best_distance means the
        // comparison gave up. Since only strictly nearer candidates get through, the earliest wins
        // a tie.
        if (d == 0 || d >= best_distance) continue;
        best = c;
        best_distance = d;
        if (d == 1) break;  // nothing but the word itself is nearer
    }
    return best;
}

}  // namespace quorrel
