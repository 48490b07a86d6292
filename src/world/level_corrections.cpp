/*
 * Repairs a level's loaded data by name and declares the prompt sounds it lacks. apply() looks the
 * name up in two separate tables: one gives a function that edits the data in place, the other a
 * list of sounds to hand to the bank. A level may be in one table or both: quorRel_5 is only
 * edited, quorRel_9 only gets a sound. The tables are static locals, so references and iterators
 * into them stay valid between calls.
 */
#include "world/level_corrections.h"

#include <functional>

#include "assets/trigger_parser.h"
#include "sound/sound_bank.h"

namespace quorrel::corrections {

namespace {

// The statement is parsed here and goes to the end of the list, behind the triggers the object
// already has.
void add_statement(LevelObject& obj, std::string_view type, std::string_view statement) {
    obj.triggers.push_back(parse_trigger_statement(type, statement));
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not matched again. The searched text must not be empty: find would succeed at each step and the
// loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The prompts begin 20 s after the opening narration ends, not at once.
void level_3(LevelData& d) {
    // This overwrites the whole list. The names are joined by '&', and the " 2" belongs to the
    // third name, which ensure_table() spells the same way.
    if (d.room) d.room->properties["inactivitySounds"] = "prompt_d_lvl3_a&prompt_d_lvl3_b&prompt_d_lvl3_d 2";
    if (LevelObject* line = d.by_name("LVL3_1A"))
        add_statement(*line, "OnSoundEnd", "ChangeInactivityTime:value=20");
}

// Shutting the door on the creature silences the lines of the strips behind it.
void level_5(LevelData& d) {
    if (LevelObject* sensor = d.by_name("note1")) {
        add_statement(*sensor, "OnCollide", std::string(STOP_SOUND) + ":soundName=LVL5b");
        add_statement(*sensor, "OnCollide", std::string(STOP_SOUND) + ":soundName=LVL5c");
    }
}

// The trip line is written as a message that nothing answers; play it instead.
void level_6(LevelData& d) {
    if (!d.player) return;
    for (Trigger& t : d.player->triggers) {
        if (t.trigger_type == "OnTrip" && t.notification_name == "TAV_MESSAGE_prompt_d_lvl5_i") {
            // Assigning over the trigger keeps its place among the player's triggers, where
            // removing and appending would move it to the end.
            t = parse_trigger_statement("OnTrip", "PlaySound:soundName=prompt_d_lvl5_i");
        }
    }
}

// The prompt list names a take that was recorded under another name.
void level_7(LevelData& d) {
    if (!d.room) return;
    std::string list;
    if (auto it = d.room->properties.find("inactivitySounds"); it != d.room->properties.end())
        list = it->second;
    replace_all(list, "prompt_d_lvl7_e_alt", "prompt_d_lvl7_e");
    d.room->properties["inactivitySounds"] = list;
}

// Note 2's reactions are stored under a key the format does not fire.
void level_13(LevelData& d) {
    LevelObject* note = d.by_name("note2");
    if (!note) return;
    auto it = note->properties.find("OnCollect");
    if (it == note->properties.end()) return;
    // This view points into the note's property text. It stays valid through the loop because
    // add_statement() touches the triggers and not the properties.
    std::string_view rest = it->second;
    while (true) {
        std::size_t bar = rest.find('|');
        // With no bar left, bar is npos and substr takes the whole remainder, so the last
        // statement is added before the loop ends. "A | B" gives "A" and "B"; the empty middle of
        // "A||B" is skipped.
        std::string_view statement = trim(rest.substr(0, bar));
        if (!statement.empty()) add_statement(*note, "OnCollide", statement);
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
}

const std::map<std::string, std::function<void(LevelData&)>, std::less<>>& changes() {
    static const std::map<std::string, std::function<void(LevelData&)>, std::less<>> table{
        {"quorRel_3", level_3}, {"quorRel_5", level_5},   {"quorRel_6", level_6},
        {"quorRel_7", level_7}, {"quorRel_13", level_13},
    };
    return table;
}

const std::map<std::string, std::vector<std::string>, std::less<>>& ensure_table() {
    static const std::map<std::string, std::vector<std::string>, std::less<>> table{
        {"quorRel_3", {"prompt_d_lvl3_a", "prompt_d_lvl3_b", "prompt_d_lvl3_d 2"}},
        {"quorRel_6", {"prompt_d_lvl6_c"}},
        {"quorRel_7", {"prompt_d_lvl7_e"}},
        {"quorRel_9", {"prompt_d_lvl8_e"}},
    };
    return table;
}

}  // namespace

std::vector<std::string> apply(LevelData& data, SoundBank& bank) {
    if (auto it = changes().find(data.name); it != changes().end()) it->second(data);
    std::vector<std::string> declared;
    for (const std::string& name : ensured_names(data.name)) {
        std::string rel = std::string(PROMPTS_FOLDER) + "/" + name + ".m4a";
        if (bank.ensure(name, rel, false)) declared.push_back(name);
    }
    return declared;
}

const std::vector<std::string>& ensured_names(std::string_view level) {
    // A shared empty list lets a level without an entry be answered by reference too.
    static const std::vector<std::string> none;
    auto it = ensure_table().find(level);
    return it == ensure_table().end() ? none : it->second;
}

std::optional<double> footstep_gain(std::string_view level) {
    if (level == "quorRel_13") return 1.0;
    return std::nullopt;
}

const std::map<std::string, double>& footstep_gain_by_prefix() {
    static const std::map<std::string, double> gains{{"foot_hotwater", 1.0}};
    return gains;
}

}  // namespace quorrel::corrections
