// The editor project made from the game's lists: classes at the game's own
// defaults, the folder's names as enums, templates the map reader reads,
// and the extension that runs the checker.

#include "sim/tiled_project.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

#include "assets/tiled_template.h"
#include "sim/level_vocabulary.h"
#include "support/temp_dir.h"
#include "util/convert.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::slurp;
using testing_support::TempDir;

// One complete project written from a fixed set of names. Each test makes its own, so nothing
// carries over. dir is declared first and is therefore destroyed last, after the data read from
// it.
struct Project {
    TempDir dir{"quorrel-tiled"};
    std::vector<std::string> files;
    json project;

    Project() {
        FolderNames names;
        names.sounds = {"door_hum", "foot_stone_s1_L_a", "hum"};
        names.footstep_banks = {"foot_stone"};
        names.levels = {"one", "two"};
        // The checker's path holds a space and double quotes on purpose; the extension test looks
        // at how they are written into the script.
        files = write_tiled_project(dir.path().string(), names, "/opt/q \"sim\"/quorrel-sim");
        project = json::parse(slurp(dir.path() / "quorrel.tiled-project"));
    }
    // Finds a property type by name and returns a reference into project, valid as long as this
    // object lives. A missing name throws, which fails the test with that name instead of handing
    // back an empty value.
    const json& type(const std::string& name) const {
        for (const json& t : project["propertyTypes"])
            if (t["name"] == name) return t;
        throw std::out_of_range(name);
    }
    const json& member(const std::string& type_name, const std::string& key) const {
        for (const json& m : type(type_name)["members"])
            if (m["name"] == key) return m;
        throw std::out_of_range(type_name + "." + key);
    }
};

TEST(TiledProject, EveryObjectTypeIsAClassWhoseMembersStartAtTheGamesDefaults) {
    const Project p;
    for (const ObjectTypeInfo& t : object_types()) {
        SCOPED_TRACE(std::string(t.type));
        const json& c = p.type(std::string(t.type));
        EXPECT_EQ(c["type"], "class");
        EXPECT_EQ(c["useAs"], json::array({"object"}));
        // Equal counts, together with the lookup of every key below, rule out members that the
        // game's list does not have.
        ASSERT_EQ(c["members"].size(), t.properties.size());
        for (const PropertyInfo& prop : t.properties) {
            const json& m = p.member(std::string(t.type), std::string(prop.key));
            // Flags become JSON booleans and numbers with a default become floats. Everything else
            // is a string, including a number without a default, since a float member could not be
            // left empty.
            if (prop.kind == ValueKind::flag) {
                EXPECT_EQ(m["value"], parse_flag(prop.initial)) << prop.key;
            } else if (prop.kind == ValueKind::number && !prop.initial.empty()) {
                EXPECT_EQ(m["type"], "float") << prop.key;
                // parse_decimal's result is dereferenced unchecked, so every numeric default in
                // the list has to be a readable number.
                EXPECT_EQ(m["value"].get<double>(), *parse_decimal(prop.initial)) << prop.key;
            } else {
                EXPECT_EQ(m["type"], "string") << prop.key;
                EXPECT_EQ(m["value"], std::string(prop.initial)) << prop.key;
            }
        }
    }
    struct Row {
        const char* type;
        const char* key;
        json value;
    };
    // The loop above takes its expectations from object_types() and would follow any change made
    // there. These rows fix some values outright. tripBPM appears twice because its default
    // depends on the type: 280 for a Room, 350 for a Surface.
    for (const Row& r : {Row{"Monster", "chaseSpeed", 15.0}, Row{"Collectible", "collideRadius", 20.0},
                         Row{"Room", "tripBPM", 280.0}, Row{"Surface", "tripBPM", 350.0},
                         Row{"Player", "pixelsPerStep", 5.0}, Row{"Sound", "active", false},
                         Row{"Room", "hitWallSound", "hitwall"}, Row{"Sound", "shootRange", ""}})
        EXPECT_EQ(p.member(r.type, r.key)["value"], r.value) << r.type << "." << r.key;
}

TEST(TiledProject, NamesOfTheFolderAreEnumsOfTheMembersThatNameThem) {
    const Project p;
    // "" (none, or the game's own) comes first, then the folder's names.
    struct Row {
        const char* type;
        json names;
    };
    for (const Row& r : {Row{"QuorrelSound", {"door_hum", "foot_stone_s1_L_a", "hum"}},
                         Row{"QuorrelFootstepBank", {"foot_stone"}}, Row{"QuorrelLevel", {"one", "two"}}}) {
        const json& values = p.type(r.type)["values"];
        // An enum may go on past the folder's names, as defaults the folder lacks are added. The
        // check also makes sure that the range compared below lies inside the array: for "one" and
        // "two" it reads entries 1 and 2.
        ASSERT_GT(values.size(), r.names.size()) << r.type;
        EXPECT_EQ(values[0], "") << r.type;
        EXPECT_EQ(json(values.begin() + 1, values.begin() + 1 + r.names.size()), r.names) << r.type;
    }
    // A member refers to its enum by name, so these strings must match the property types looked
    // up above.
    EXPECT_EQ(p.member("Collectible", "loopSound")["propertyType"], "QuorrelSound");
    EXPECT_EQ(p.member("Room", "footstepsPrefix")["propertyType"], "QuorrelFootstepBank");
    // A list of sounds joined by & is no single enum value.
    EXPECT_FALSE(p.member("Sound", "soundList").contains("propertyType"));
    // Tiled 1.8's object types carry the same members; it reads their enum
    // only under the lower-case key.
    const json old = json::parse(slurp(p.dir.path() / "objecttypes.json"));
    ASSERT_EQ(old.size(), object_types().size());
    EXPECT_EQ(old[0]["name"], "Room");
    const json& old_room = old[0]["properties"];
    ASSERT_EQ(old_room.size(), p.type("Room")["members"].size());
    // Members are compared by position, so both files must list them in the same order.
    for (std::size_t i = 0; i < old_room.size(); ++i) {
        const json& m = p.type("Room")["members"][i];
        SCOPED_TRACE(m["name"].get<std::string>());
        EXPECT_EQ(old_room[i]["name"], m["name"]);
        EXPECT_EQ(old_room[i]["value"], m["value"]);
        // The key in the newer spelling must not appear here, and a member without an enum must
        // have neither spelling.
        EXPECT_FALSE(old_room[i].contains("propertyType"));
        if (m.contains("propertyType"))
            EXPECT_EQ(old_room[i]["propertytype"], m["propertyType"]);
        else
            EXPECT_FALSE(old_room[i].contains("propertytype"));
    }
}

// The editor shows a value its enum lacks as the enum's first, so a member
// left to the game would read as some sound of the folder.
TEST(TiledProject, EveryEnumMemberStartsAtOneOfItsEnumsValues) {
    const Project p;
    for (const json& t : p.project["propertyTypes"]) {
        // Enum types have no members to look at, so only classes are checked.
        if (t["type"] != "class") continue;
        for (const json& m : t["members"]) {
            if (!m.contains("propertyType")) continue;
            const json& values = p.type(m["propertyType"])["values"];
            EXPECT_NE(std::find(values.begin(), values.end(), m["value"]), values.end())
                << t["name"] << "." << m["name"] << " starts at " << m["value"];
        }
    }
    // A default the folder does not declare is still offered.
    const json& sounds = p.type("QuorrelSound")["values"];
    EXPECT_EQ(p.member("Room", "hitWallSound")["value"], "hitwall");
    // "hitwall" is not among the folder names given to Project, so it comes from the defaults. It
    // must be listed once, however many members start at it.
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "hitwall"), 1);
}

TEST(TiledProject, TemplatesAreReadByTheMapReaderAsTheirType) {
    const Project p;
    for (const ObjectTypeInfo& t : object_types()) {
        SCOPED_TRACE(std::string(t.type));
        const fs::path file = p.dir.path() / "templates" / (std::string(t.type) + ".tx");
        // Reads each template with the map reader's own function, so a template counts as good
        // only if the game's side understands it.
        const json o = read_template_object(slurp(file), file.string());
        EXPECT_EQ(o["type"], std::string(t.type));
        // A template with a name would give that same name to every object placed from it.
        EXPECT_FALSE(o.contains("name"));
    }
    const json surface = read_template_object(slurp(p.dir.path() / "templates" / "Surface.tx"), "Surface.tx");
    EXPECT_EQ(surface["properties"][0]["name"], "z");
    // The value is the string "1", not a number, after being read back.
    EXPECT_EQ(surface["properties"][0]["value"], "1");
    EXPECT_TRUE(
        read_template_object(slurp(p.dir.path() / "templates" / "Path.tx"), "Path.tx").contains("polyline"));
}

TEST(TiledProject, TheExtensionRunsTheCheckerNamedAsAScriptString) {
    const Project p;
    const std::string js = slurp(p.dir.path() / "extensions" / "quorrel-check.js");
    // The quotes in the path must arrive escaped; unescaped, the first one would end the script's
    // string early.
    EXPECT_NE(js.find(R"(var QUORREL_CHECKER = "/opt/q \"sim\"/quorrel-sim";)"), std::string::npos);
    EXPECT_NE(js.find("tiled.assetSaved.connect"), std::string::npos);
    // The extension builds the same arguments the tool accepts: --check, a level, then --data and
    // a folder.
    EXPECT_NE(js.find(R"(["--check", place[2], "--data", place[1]], false))"), std::string::npos);
    // The returned list names files relative to the project folder, with forward slashes.
    EXPECT_NE(std::find(p.files.begin(), p.files.end(), "extensions/quorrel-check.js"), p.files.end());
}

}  // namespace
}  // namespace quorrel
