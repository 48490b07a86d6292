// The sample game in content/ read by the game's own readers: what the maps,
// playlists and level list hold must be what the game needs to load them,
// play their sounds and move from one level to the next.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assets/data_layer.h"
#include "assets/hub_list.h"
#include "assets/level_map.h"
#include "assets/playlist.h"
#include "core/messages.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

// Reads the source tree by a path fixed at build time, so the result does not depend on the folder
// the tests are started from.
const fs::path CONTENT = fs::path(QUORREL_SOURCE_DIR) / "content";
// A playlist's file name is its stem plus this suffix. The stem must also be the name written
// inside the file, which declared() checks.
const std::string PLAYLIST_SUFFIX = ".S3DPlayListModel#0.sexp";

// Lines the game itself adds to a level from quorrel_sounds/prompts; its
// playlist leaves them out on purpose.
const std::map<std::string, std::set<std::string>> ADDED_BY_GAME = {
    {"quorRel_3", {"prompt_d_lvl3_a", "prompt_d_lvl3_b", "prompt_d_lvl3_d 2"}}};

// Parses the file again on each call. Code that only needs the names goes through levels(), which
// keeps its result.
std::vector<LevelEntry> level_list() {
    return parse_hub_list(read_bytes((CONTENT / "The Quorrel_hubList.plist").string()));
}

// The levels in the level list's order, so that a level a maker adds is
// checked like the others.
const std::vector<std::string>& levels() {
    // Filled on the first call and kept for the whole run, so the returned reference stays valid
    // and an index means the same level everywhere. The door test relies on this when it takes
    // levels()[i + 1] as the level after i.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& e : level_list()) out.push_back(e.file_name);
        return out;
    }();
    return names;
}

LevelData load(const std::string& level) {
    return load_level((CONTENT / "maps" / (level + ".json")).string(), level);
}

// Empty fields are kept: "a&&b" gives "a", "", "b", and an empty text gives one empty string.
// Callers that want names must skip the empty ones, while the reader of lines.tsv needs them to
// count its columns.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    while (true) {
        auto end = text.find(sep, start);
        // On the last field end is npos, so the length is far too large and substr cuts it at the
        // end of the text.
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

// The pointer leads into the object's own map, so it may be used only while that object lives.
// Null means the property is absent, which differs from present but empty.
const std::string* prop(const LevelObject& o, const std::string& key) {
    auto it = o.properties.find(key);
    return it == o.properties.end() ? nullptr : &it->second;
}

// Every sound name the level's bank would hold: its playlist and, once each,
// every playlist it includes.
std::set<std::string> declared(const std::string& level) {
    // An explicit stack walks the includes. A stem enters seen before its file is read, so two
    // playlists that include each other end the walk instead of looping, and one reached by two
    // ways is read once.
    std::set<std::string> names, seen;
    std::vector<std::string> todo = {level};
    while (!todo.empty()) {
        std::string stem = todo.back();
        todo.pop_back();
        if (!seen.insert(stem).second) continue;
        fs::path file = CONTENT / "playlists" / (stem + PLAYLIST_SUFFIX);
        if (!fs::is_regular_file(file)) {
            // Records the failure without leaving the function, so the names from the other
            // playlists are still gathered and one missing file does not hide later faults.
            ADD_FAILURE() << level << " includes " << stem << ", which has no playlist file";
            continue;
        }
        PlayList list = parse_playlist(read_text(file.string()), file.filename().string());
        EXPECT_EQ(list.name, stem) << file;
        for (const auto& decl : list.sounds) {
            EXPECT_FALSE(decl.name.empty()) << file;
            names.insert(decl.name);
        }
        for (const auto& inc : list.includes) todo.push_back(include_stem(inc));
    }
    return names;
}

struct NamedSound {
    std::string where;
    std::string name;
    bool stem = false;  // a name ending in "_a" that stands for any take of its stem
};

// Every sound a level's objects and triggers ask for by name.
std::vector<NamedSound> sounds_named(const LevelData& data) {
    // Each entry carries a description of where the name was found, because the caller's failure
    // message has nothing else to point to the object at fault.
    std::vector<NamedSound> out;
    auto add_list = [&](const std::string& where, const std::string& list) {
        for (const auto& n : split(list, '&'))
            if (!n.empty()) out.push_back({where, n});
    };
    // The room must be present, as it is dereferenced here unchecked. The pointers lead into data,
    // which must outlive them. The player is not among the objects searched.
    std::vector<const LevelObject*> all = {&*data.room};
    for (const auto& o : data.objects) all.push_back(&o);
    for (const LevelObject* o : all) {
        std::string where = data.name + " " + o->type + " " + o->name;
        // These two properties hold several names joined by '&', as in "x&y", so each part is
        // checked by itself.
        for (const char* key : {"soundList", "inactivitySounds"})
            if (auto v = prop(*o, key)) add_list(where + " " + key, *v);
        // These hold a single name, taken whole: an '&' in one would be looked up as part of the
        // name. An empty value asks for no sound.
        for (const char* key :
             {"introSound", "loopSound", "collectSound", "defaultSound", "awareSound", "chaseSound",
              "notThereSound", "attackSound", "tripSound", "shuffleSound", "hitWallSound"})
            if (auto v = prop(*o, key); v && !v->empty()) out.push_back({where + " " + key, *v});
        for (const auto& t : o->triggers) {
            auto name = t.parameters.find("soundName");
            if (name == t.parameters.end()) continue;
            // Only a PlaySound trigger may name a stem: "creak_a" then stands for any name
            // beginning with "creak". The size test keeps a bare "_a" out, since its stem would be
            // empty and every name begins with an empty text.
            for (const auto& n : split(name->second, '&'))
                if (!n.empty())
                    out.push_back({where + " " + t.raw, n,
                                   t.notification_name == msg::TAV_MESSAGE_PlaySound && n.size() > 2 &&
                                       n.ends_with("_a")});
        }
    }
    return out;
}

TEST(SampleGame, EveryLevelLoadsWithItsRoomPlayerAndObjectsInside) {
    for (const auto& level : levels()) {
        SCOPED_TRACE(level);
        const LevelData data = load(level);
        // Asserted rather than expected because the lines below dereference both. A failure here
        // ends the test, so the levels after this one go unchecked.
        ASSERT_TRUE(data.room.has_value());
        ASSERT_TRUE(data.player.has_value());
        EXPECT_TRUE(data.contains(data.player->position()));
        // The list must be exactly this one name, so a further layer that the reader passes over
        // fails the test instead of vanishing from the level.
        EXPECT_EQ(data.skipped_layers, std::vector<std::string>{"ToolBar"});
        for (const auto& o : data.objects) {
            // A path is judged by its points, each of which must lie inside the level, and it
            // needs two of them to have a stretch to follow. Other objects are judged by their one
            // position.
            if (o.type == "Path") {
                EXPECT_GE(o.polyline.size(), 2u) << o.name;
                for (const auto& p : o.polyline) EXPECT_TRUE(data.contains(p)) << o.name;
            } else {
                EXPECT_TRUE(data.contains(o.position())) << o.type << " " << o.name;
            }
        }
    }
}

TEST(SampleGame, EveryTriggerIsWellFormedAndNamesAMessageTheGameAnswers) {
    for (const auto& level : levels()) {
        const LevelData data = load(level);
        // The player's triggers are checked here too, along with those of the room and the
        // objects.
        std::vector<const LevelObject*> all = {&*data.room, &*data.player};
        for (const auto& o : data.objects) all.push_back(&o);
        for (const LevelObject* o : all)
            for (const auto& t : o->triggers) {
                SCOPED_TRACE(level + " " + o->name + " " + t.trigger_type + " " + t.raw);
                EXPECT_FALSE(t.malformed);
                EXPECT_NE(std::find(msg::SCRIPT.begin(), msg::SCRIPT.end(), t.notification_name),
                          msg::SCRIPT.end());
                // A name nobody has is silently ignored by the game, so a typo here
                // would leave the level stuck without a word.
                auto name = t.parameters.find("name");
                // Following needs a name, and the object it finds must be a Path: a name that
                // belongs to some other type fails as well.
                if (t.notification_name == msg::TAV_MESSAGE_FollowPathWithName) {
                    ASSERT_NE(name, t.parameters.end());
                    const LevelObject* path = data.by_name(name->second);
                    EXPECT_TRUE(path && path->type == "Path");
                } else if (name != t.parameters.end() &&
                           t.notification_name != msg::TAV_MESSAGE_LoadLevelWithName) {
                    // For LoadLevelWithName the parameter is a level and not an object of this
                    // map, so it is left out here. The door test compares it with the level list.
                    EXPECT_NE(data.by_name(name->second), nullptr) << name->second;
                }
            }
    }
}

TEST(SampleGame, EverySoundALevelNamesIsDeclaredByItsPlaylists) {
    for (const auto& level : levels()) {
        const LevelData data = load(level);
        std::set<std::string> bank = declared(level);
        auto added = ADDED_BY_GAME.find(level);
        for (const auto& s : sounds_named(data)) {
            bool found = bank.count(s.name) > 0;
            if (s.stem) {
                // Drops the two characters of "_a", so "creak_a" is satisfied by a bank that holds
                // only "creak_b".
                std::string stem = s.name.substr(0, s.name.size() - 2);
                found =
                    std::any_of(bank.begin(), bank.end(), [&](const auto& n) { return n.starts_with(stem); });
            }
            // These names must be absent from the bank, the reverse of the usual check: once a
            // playlist declares one, its entry in ADDED_BY_GAME is out of date and this fails.
            if (added != ADDED_BY_GAME.end() && added->second.count(s.name)) {
                EXPECT_FALSE(found) << s.where << ": " << s.name << " is the game's to add";
                continue;
            }
            EXPECT_TRUE(found) << s.where << ": " << s.name;
        }
        // Every floor's footstep bank has walking and running takes for both feet.
        std::vector<const LevelObject*> floors = data.of_type({"Surface"});
        // The room is a floor as well, so it needs a footstepsPrefix and a full bank just as each
        // Surface does.
        floors.push_back(&*data.room);
        for (const LevelObject* f : floors) {
            auto prefix = prop(*f, "footstepsPrefix");
            ASSERT_NE(prefix, nullptr) << level << " " << f->name;
            // Two gaits, two feet and three takes make twelve names. A prefix "wood" needs
            // "wood_s1_L_a" through "wood_s3_R_c", and the shuffle below is the thirteenth.
            for (const char* kind : {"_s1_L_", "_s1_R_", "_s3_L_", "_s3_R_"})
                for (const char* take : {"a", "b", "c"})
                    EXPECT_TRUE(bank.count(*prefix + kind + take)) << level << " " << *prefix << kind << take;
            EXPECT_TRUE(bank.count(*prefix + "_shuffle")) << level << " " << *prefix;
        }
    }
}

// The first trigger of an object that sends this message, or null.
const Trigger* sends(const LevelObject& o, std::string_view message, const std::string& type = "") {
    // Triggers are tried in their stored order and an empty type matches any trigger type. The
    // pointer leads into the object, so the level data must stay alive while it is used.
    for (const auto& t : o.triggers)
        if (t.notification_name == message && (type.empty() || t.trigger_type == type)) return &t;
    return nullptr;
}

TEST(SampleGame, DoorsLeadFromLevelToLevelAndTheLastEndsTheGame) {
    for (std::size_t i = 0; i < levels().size(); ++i) {
        SCOPED_TRACE(levels()[i]);
        const LevelData data = load(levels()[i]);
        // Gathered over all collectibles, since one door that leads on is enough and the others
        // may do something else.
        bool next = false, end = false;
        for (const auto* c : data.of_type({"Collectible"})) {
            if (auto t = sends(*c, msg::TAV_MESSAGE_LoadLevelWithName, "OnSoundEnd")) {
                // The bound is tested first, so the last level never reads past the end of the
                // list.
                next = next || (i + 1 < levels().size() && t->parameters.at("name") == levels()[i + 1]);
                EXPECT_TRUE(sends(*c, msg::TAV_MESSAGE_ShutDownLevel, "OnCollide")) << c->name;
            }
            end = end || sends(*c, msg::TAV_MESSAGE_PresentAdiosVC, "OnSoundEnd");
        }
        // With three levels, indexes 0 and 1 must have a door to the next level and no ending, and
        // index 2 must have the ending and no such door.
        EXPECT_EQ(next, i + 1 < levels().size());
        EXPECT_EQ(end, i + 1 == levels().size());
        // A monster's touch shuts the level down and loads it again: a death.
        for (const auto* m : data.of_type({"Monster"})) {
            EXPECT_TRUE(sends(*m, msg::TAV_MESSAGE_ShutDownLevel, "OnCollide")) << m->name;
            auto again = sends(*m, msg::TAV_MESSAGE_LoadLevelWithName, "OnCollide");
            ASSERT_NE(again, nullptr) << m->name;
            // The name must be the level being played, so a monster copied from another map with
            // its old target is caught here.
            EXPECT_EQ(again->parameters.at("name"), levels()[i]);
        }
    }
}

TEST(SampleGame, OpeningNarrationLocksTheFeetUntilItEnds) {
    for (const auto& level : levels()) {
        SCOPED_TRACE(level);
        const LevelData data = load(level);
        // If several sounds disable walking on activation, the last one found is the one checked
        // below.
        const LevelObject* opening = nullptr;
        for (const auto* s : data.of_type({"Sound"}))
            if (sends(*s, msg::TAV_MESSAGE_DisableWalk, "OnActivate")) opening = s;
        ASSERT_NE(opening, nullptr);
        // A missing property reads as an empty text and fails the comparison, where dereferencing
        // the null pointer would crash the test.
        EXPECT_EQ(prop(*opening, "active") ? *prop(*opening, "active") : "", "true");
        // Each lock set on activation needs its release at the sound's end. Without the matching
        // EnableWalk or EnableRotation the test fails.
        EXPECT_TRUE(sends(*opening, msg::TAV_MESSAGE_DisableRotation, "OnActivate"));
        EXPECT_TRUE(sends(*opening, msg::TAV_MESSAGE_EnableWalk, "OnSoundEnd"));
        EXPECT_TRUE(sends(*opening, msg::TAV_MESSAGE_EnableRotation, "OnSoundEnd"));
        EXPECT_TRUE(sends(*opening, msg::TAV_MESSAGE_ActivateAgentWithName, "OnSoundEnd"));
    }
}

TEST(SampleGame, HoldsTheNamesTheGameActsOn) {
    const LevelData one = load("quorRel_1");
    // Looks the sound up by its whole soundList, so adding a second name to that list makes the
    // search fail.
    auto opening = std::find_if(one.objects.begin(), one.objects.end(), [](const LevelObject& o) {
        auto list = prop(o, "soundList");
        return list && *list == "cutscene_friday3";
    });
    ASSERT_NE(opening, one.objects.end());
    EXPECT_EQ(*prop(*opening, "skippable"), "true");
    // Compared as one text, so the order of the two prompts counts as well as their names.
    EXPECT_EQ(*prop(*one.room, "inactivitySounds"), "prompt_d_lvl1_a&prompt_d_lvl1_b");

    const LevelData three = load("quorRel_3");
    ASSERT_NE(three.by_name("LVL3_1A"), nullptr);
    EXPECT_EQ(three.by_name("LVL3_1A")->type, "Sound");
    // The game routes these prompts in from quorrel_sounds/prompts.
    std::set<std::string> lines;
    for (const auto& row : split(read_text((CONTENT / "narration" / "lines.tsv").string()), '\n')) {
        auto cols = split(row, '\t');
        // The column count comes first, so cols[1] is read only when it exists. The empty row
        // after a final line break has one column and drops out here.
        if (cols.size() == 5 && !row.starts_with("#") && cols[1] == "quorrel_sounds/prompts")
            lines.insert(cols[0]);
    }
    for (const auto& name : ADDED_BY_GAME.at("quorRel_3")) EXPECT_TRUE(lines.count(name)) << name;

    const LevelData five = load("quorRel_5");
    ASSERT_NE(five.by_name("note1"), nullptr);
    EXPECT_TRUE(sends(*five.by_name("note1"), msg::TAV_MESSAGE_DeactivateAgentWithName, "OnCollide"));
    std::set<std::string> voices;
    for (const auto* s : five.of_type({"Sound"}))
        if (auto list = prop(*s, "soundList")) voices.insert(*list);
    // The set holds whole soundList values, so each of these names must be the only one in its
    // sound's list.
    EXPECT_TRUE(voices.count("LVL5b"));
    EXPECT_TRUE(voices.count("LVL5c"));
}

TEST(SampleGame, LevelListNamesEveryLevelInOrderWithOnlyTheFirstOpen) {
    auto entries = level_list();
    ASSERT_FALSE(entries.empty());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(fs::is_regular_file(CONTENT / "maps" / (entries[i].file_name + ".json")))
            << entries[i].file_name;
        // Positions count from 1 while the index counts from 0: the first entry must hold 1.
        EXPECT_EQ(entries[i].position, static_cast<long long>(i + 1));
        EXPECT_FALSE(entries[i].alt_name.empty());
        EXPECT_FALSE(entries[i].title.empty());
        EXPECT_EQ(entries[i].unlocked_by_default, i == 0);
    }
    EXPECT_EQ(entries[0].spoken(), "Play Level 1: The Lantern Path");
}

}  // namespace
}  // namespace quorrel
