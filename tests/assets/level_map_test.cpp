/*
 * Checks how a map file becomes a LevelData: which layers and objects count, how positions are
 * converted, and how properties, triggers and templates are read. Tests load either a fixture map
 * or a small JSON map written to a TempDir, mostly built from ROOM_LAYER and map_with_layers. The
 * first Room found sets the frame: its centre becomes the origin and y is flipped, so level x is
 * map x minus centre x and level y is centre y minus map y. Failures are compared as text through
 * message_of, and that text starts with the level's name.
 */
#include "assets/level_map.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "util/errors.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

// Ends in a slash so that a file name can be appended directly. The fixture folder comes from the
// build as a macro.
const std::string MAPS = std::string(QUORREL_FIXTURES) + "/maps/";

// Owns one folder and deletes it with its contents when it goes out of scope, so paths returned by
// write() are good only while the object lives.
class TempDir {
public:
    TempDir() {
        // The process id keeps test programs running side by side apart, and the counter keeps
        // apart the instances within one process.
        path_ = fs::temp_directory_path() /
                ("quorrel_level_map_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempDir() {
        // Removal reports into ec instead of throwing, since an exception leaving a destructor
        // would end the program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Replaces a file that already has this name and returns its full path. It does not create
    // folders: a name below templates/ needs that folder made first.
    std::string write(const std::string& name, const std::string& bytes) const {
        fs::path p = path_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// A map with the given layers, the way the tests below need them.
std::string map_with_layers(const std::string& layers) {
    // The text is pasted in unchecked. Callers put the commas between layers themselves, and can
    // pass broken layers on purpose.
    return R"({"type":"map","layers":[)" + layers + "]}";
}

// Supplies the Room without which loading fails. Its centre is (100 + 400/2, 50 + 300/2) = (300,
// 200), so an object at map point (300, 100) lands at (0, 100) in the level.
const std::string ROOM_LAYER =
    R"({"type":"objectgroup","name":"L","objects":[{"type":"Room","x":100,"y":50,"width":400,"height":300}]})";

// Gives the text of a DataError, or a fixed text when nothing is thrown, so that a missing failure
// shows up as a readable mismatch. Other exception types pass through to the test framework.
std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const DataError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(LevelMap, FixtureFrameAndPositions) {
    // Without a second argument the level is named after the file, less its extension.
    LevelData level = load_level(MAPS + "level_property_list.json");
    EXPECT_EQ(level.name, "level_property_list");
    // The room is centred on the origin, so its lower corner is minus half its size: -400/2 and
    // -300/2.
    EXPECT_EQ(level.rect, (Rect{-200, -150, 400, 300}));
    EXPECT_EQ(level.mid_room_on_tiled, (Point{300, 200}));
    ASSERT_TRUE(level.room);
    EXPECT_EQ(level.room->name, "room");
    EXPECT_EQ(level.room->position(), (Point{0, 0}));
    EXPECT_FALSE(level.room->rect);

    // The map's y grows downwards: an object above the centre stands in front.
    const LevelObject* beacon = level.by_name("beacon1");
    ASSERT_NE(beacon, nullptr);
    // From map point (300, 100): x is 300 - 300 = 0 and y is 200 - 100 = 100. The map's own
    // numbers stay available as tiled_x and tiled_y.
    EXPECT_EQ(beacon->position(), (Point{0, 100}));
    EXPECT_EQ(beacon->tiled_x, 300);
    EXPECT_EQ(beacon->tiled_y, 100);
    ASSERT_TRUE(level.player);
    EXPECT_EQ(level.player->name, "start");  // the first Player, not the second
    EXPECT_EQ(level.player->position(), (Point{0, -100}));

    // A boxed object stands at the centre of its box.
    const LevelObject* grunt = level.by_name("grunt");
    ASSERT_NE(grunt, nullptr);
    EXPECT_EQ(grunt->position(), (Point{-150, -70}));
    EXPECT_EQ(grunt->width, 20);
    // Having a box does not give an object a rect: the grunt and the room have none, while the
    // carpet, a floor, does.
    EXPECT_FALSE(grunt->rect);

    const LevelObject* route = level.by_name("route");
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->polyline, (std::vector<Point>{{0, 0}, {50, 100}, {100, 0}}));

    const LevelObject* lamp = level.by_name("lamp");
    ASSERT_NE(lamp, nullptr);
    // The value is above 2147483647, the largest signed 32-bit number, so gid needs a wider type
    // to hold it unchanged.
    EXPECT_EQ(lamp->gid, 2147483653LL);
    EXPECT_FALSE(beacon->gid);
}

TEST(LevelMap, SurfaceRectangleIsHalfOpen) {
    LevelData level = load_level(MAPS + "level_property_list.json");
    const LevelObject* carpet = level.by_name("carpet");
    ASSERT_NE(carpet, nullptr);
    ASSERT_TRUE(carpet->rect);
    // A rect starts at its lowest level y. The flip turns the box's bottom edge on the map into
    // that lower edge, so the floor spans y from -50 to 0 and its centre lies at -25.
    EXPECT_EQ(*carpet->rect, (Rect{0, -50, 100, 50}));
    EXPECT_EQ(carpet->position(), (Point{50, -25}));

    struct Row {
        Point p;
        bool inside;
    };
    // The left and lower edges belong to the floor, the right and upper ones do not. Two floors
    // that share an edge therefore do not both claim a point on it.
    for (const Row& r : {Row{{0, -50}, true}, Row{{99.999, -0.001}, true}, Row{{100, -25}, false},
                         Row{{50, 0}, false}, Row{{-0.001, -25}, false}, Row{{50, -50.001}, false}}) {
        EXPECT_EQ(carpet->contains(r.p), r.inside) << r.p.x << "," << r.p.y;
    }
    // The walls follow the same rule.
    EXPECT_TRUE(level.contains(-200, -150));
    // x = 200 is the right wall and y = 150 the upper one, both just outside, while the opposite
    // corner tested above is inside.
    EXPECT_FALSE(level.contains(200, 0));
    EXPECT_FALSE(level.contains(0, 150));
    EXPECT_FALSE(level.by_name("beacon1")->contains(0, 100));  // no rectangle, nothing inside
}

TEST(LevelMap, LayersAndObjectsKeptInOrder) {
    LevelData level = load_level(MAPS + "level_property_list.json");
    // ToolBar stencils, comments, untyped objects, the second room and the
    // players are not level objects; a tile layer holds none.
    std::vector<std::string> names;
    for (const LevelObject& o : level.objects) names.push_back(o.name);
    EXPECT_EQ(names, (std::vector<std::string>{"carpet", "beacon1", "route", "grunt", "lamp"}));
    EXPECT_EQ(level.skipped_layers, (std::vector<std::string>{"ToolBar"}));
    EXPECT_EQ(level.by_name("stencil"), nullptr);

    // Matches come back in the order of level.objects, not in the order the types are listed here:
    // the carpet is first although Collectible is asked for first.
    auto floors_and_agents = level.of_type({"Collectible", "Surface", "Monster"});
    ASSERT_EQ(floors_and_agents.size(), 3u);
    EXPECT_EQ(floors_and_agents[0]->name, "carpet");
    EXPECT_EQ(floors_and_agents[1]->name, "beacon1");
    EXPECT_EQ(floors_and_agents[2]->name, "grunt");
    EXPECT_TRUE(level.of_type({"Sound"}).empty());
}

TEST(LevelMap, TypedPropertiesReadAsText) {
    LevelData level = load_level(MAPS + "level_property_list.json");
    // Numbers and booleans are stored as text, so code that applies properties has one kind of
    // value to parse.
    EXPECT_EQ(level.room->properties.at("inactivityTime"), "30");
    EXPECT_EQ(level.room->properties.at("tripBPM"), "187.5");
    EXPECT_EQ(level.by_name("carpet")->properties.at("multipleOnEnter"), "true");
    EXPECT_EQ(level.by_name("grunt")->properties.at("speed"), "2.5");
    EXPECT_EQ(level.player->properties.at("pixelsPerStep"), "20");

    const LevelObject* beacon = level.by_name("beacon1");
    // settable() leaves out the keys that hold triggers and keeps the rest. Absence is tested with
    // count because at() would throw on a missing key.
    auto settable = beacon->settable();
    EXPECT_EQ(settable.count("OnCollide"), 0u);
    EXPECT_EQ(settable.count("OnSoundEnd"), 0u);
    EXPECT_EQ(settable.at("collideRadius"), "40");
    // Spelled like a trigger but not one: handed to the setters.
    EXPECT_EQ(settable.at("onCollide"), "NotATrigger");
}

TEST(LevelMap, TriggersParsedByObjectType) {
    LevelData level = load_level(MAPS + "level_property_list.json");
    const auto& room = level.room->triggers;
    ASSERT_EQ(room.size(), 2u);
    // The notification name is the action's name behind a fixed prefix; the parameters are split
    // off into their own map.
    EXPECT_EQ(room[0].notification_name, "TAV_MESSAGE_PlaySound");
    EXPECT_EQ(room[1].notification_name, "TAV_MESSAGE_ChangeInactivityTime");
    EXPECT_EQ(room[1].parameters.at("value"), "20");

    const auto& beacon = level.by_name("beacon1")->triggers;
    ASSERT_EQ(beacon.size(), 2u);
    EXPECT_EQ(beacon[0].trigger_type, "OnCollide");
    EXPECT_EQ(beacon[0].after_delay, 1.5);
    EXPECT_EQ(beacon[1].trigger_type, "OnSoundEnd");
    // The property's text is also kept as written, without the prefix that notification_name gets.
    EXPECT_EQ(beacon[1].raw, "PlaySound:soundName=well_done");

    const auto& grunt = level.by_name("grunt")->triggers;
    ASSERT_EQ(grunt.size(), 2u);
    EXPECT_FALSE(grunt[0].malformed);
    // A trigger that cannot be split is kept and flagged, not dropped, so the list still has two
    // entries. Its whole text, parameters included, then serves as the name behind the prefix.
    EXPECT_TRUE(grunt[1].malformed);
    EXPECT_EQ(grunt[1].notification_name, "TAV_MESSAGE_Broken:a=1:b=2");

    ASSERT_EQ(level.player->triggers.size(), 1u);
    EXPECT_EQ(level.player->triggers[0].trigger_type, "OnTrip");
    EXPECT_EQ(level.by_name("carpet")->triggers.at(0).count, 1);
}

TEST(LevelMap, BothPropertyFormsReadAlike) {
    // Both loads are given the same name, since the names taken from the two files would differ
    // and the comparison at the end covers the name as well.
    LevelData list_form = load_level(MAPS + "level_property_list.json", "quorRel_1");
    LevelData object_form = load_level(MAPS + "level_property_object.json", "quorRel_1");
    // The older form's file carries no editor ids; everything else is alike.
    EXPECT_TRUE(list_form.room->id.has_value());
    for (LevelData* level : {&list_form, &object_form}) {
        level->room->id.reset();
        level->player->id.reset();
        for (LevelObject& o : level->objects) o.id.reset();
    }
    EXPECT_EQ(list_form, object_form);
}

TEST(LevelMap, ToolBarAndOtherLayersContributeNothing) {
    TempDir dir;
    // Both layers hold a Room that must not be used: one sits in a layer named ToolBar, the other
    // in a layer of the wrong type.
    const std::string toolbar_room =
        R"({"type":"objectgroup","name":"ToolBar","objects":[{"type":"Room","width":10,"height":10},)"
        R"({"type":"Player","x":1,"y":1}]})";
    const std::string tile_layer_room =
        R"({"type":"tilelayer","name":"T","objects":[{"type":"Room","width":10,"height":10}]})";
    std::string path = dir.write("toolbar_only.json", map_with_layers(toolbar_room + "," + tile_layer_room));
    EXPECT_EQ(message_of([&] { load_level(path); }),
              "toolbar_only: no Room object; cannot establish level frame");

    path = dir.write("late_room.json", map_with_layers(toolbar_room + "," + ROOM_LAYER));
    LevelData level = load_level(path);
    // Had the stencil's 10 by 10 room been taken, the rect would be (-5, -5, 10, 10). The search
    // has to go on past both skipped layers to the third.
    EXPECT_EQ(level.rect, (Rect{-200, -150, 400, 300}));
    EXPECT_FALSE(level.player);  // the stencil's player does not count
}

TEST(LevelMap, GroupLayersReadDepthFirstWithTheirOffsets) {
    TempDir dir;
    // Room at (100, 50) 400 by 300: its centre is (300, 200) on the map.
    const std::string layers =
        ROOM_LAYER +
        R"(,{"type":"group","name":"G","offsetx":10,"offsety":20,"layers":[)"
        R"({"type":"objectgroup","name":"inner","offsetx":1,"offsety":2,"objects":[{"type":"Sound","name":"deep","x":300,"y":100}]},)"
        R"({"type":"group","name":"ToolBar","layers":[{"type":"objectgroup","name":"s","objects":[{"type":"Sound","name":"stencil"}]}]},)"
        R"({"type":"group","name":"G2","layers":[{"type":"objectgroup","name":"x","objects":[{"type":"Monster","name":"grunt","x":300,"y":200}]}]}]},)"
        R"({"type":"objectgroup","name":"after","objects":[{"type":"Sound","name":"top","x":300,"y":200}]})";
    // Offsets add up through the nesting. "deep" is at (300 + 10 + 1, 100 + 20 + 2) = (311, 122)
    // on the map, hence (11, 78) in the level. "grunt" gets just the outer group's offset, as G2
    // has none of its own, and "top" comes after the group and is not moved.
    LevelData level = load_level(dir.write("m.json", map_with_layers(layers)));
    std::vector<std::string> names;
    for (const LevelObject& o : level.objects) names.push_back(o.name);
    EXPECT_EQ(names, (std::vector<std::string>{"deep", "grunt", "top"}));
    EXPECT_EQ(level.by_name("deep")->position(), (Point{11, 78}));
    EXPECT_EQ(level.by_name("deep")->tiled_x, 311);
    EXPECT_EQ(level.by_name("grunt")->position(), (Point{10, -20}));
    // Skipping a group skips everything below it, and the group's name is listed once; its inner
    // layer "s" is not reported.
    EXPECT_EQ(level.skipped_layers, (std::vector<std::string>{"ToolBar"}));

    // A room inside a moved group sets the frame where it is drawn.
    const std::string moved_room =
        R"({"type":"group","name":"G","offsetx":-100,"offsety":-50,"layers":[)" + ROOM_LAYER + "]}";
    level = load_level(dir.write("moved.json", map_with_layers(moved_room)));
    // The group's offset moves the room's corner from (100, 50) to (0, 0), so its centre is half
    // its size: (200, 150).
    EXPECT_EQ(level.mid_room_on_tiled, (Point{200, 150}));
}

// One Monster template saved both ways the editor saves templates.
const char* const XML_TEMPLATE = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- a comment -->
<template>
 <object name="dog" type="Monster" width="20" height="10">
  <properties>
   <property name="chaseSound" value="dog_chase"/>
   <property name="speed" type="float" value="3"/>
   <property name="OnCollide" value="ShutDownLevel|LoadLevelWithName:name=m&amp;x"/>
   <property name="note">two
lines</property>
  </properties>
 </object>
</template>
)";
// Must stay equal in content to XML_TEMPLATE, because one set of expectations covers both. The XML
// writes the ampersand as an entity and the line break as element text; here they are a plain &
// and an escaped \n.
const char* const JSON_TEMPLATE =
    R"({"type":"template","object":{"name":"dog","type":"Monster","width":20,"height":10,
  "properties":[{"name":"chaseSound","type":"string","value":"dog_chase"},{"name":"speed","type":"float","value":3},
  {"name":"OnCollide","type":"string","value":"ShutDownLevel|LoadLevelWithName:name=m&x"},
  {"name":"note","type":"string","value":"two\nlines"}]}})";

TEST(LevelMap, TemplateInstancesTakeWhatTheyDoNotSet) {
    for (const auto& [file, text] : {std::pair{"dog.tx", XML_TEMPLATE}, std::pair{"dog.tj", JSON_TEMPLATE}}) {
        // A new folder for each pass, so the second template cannot be satisfied by the file left
        // from the first.
        TempDir dir;
        // The empty file "x" is written just to learn the folder's path, which TempDir does not
        // hand out otherwise.
        fs::create_directories(fs::path(dir.write("x", "")).parent_path() / "templates");
        dir.write(std::string("templates/") + file, text);
        // The first instance gives an empty type and no name, and both must come from the
        // template. The second sets its own name, one property the template has and one it lacks.
        const std::string layers =
            ROOM_LAYER +
            R"(,{"type":"objectgroup","name":"M","objects":[)"
            R"({"id":4,"template":"templates/)" +
            file +
            R"(","type":"","x":300,"y":100},)"
            R"({"id":5,"template":"templates/)" +
            file +
            R"(","name":"rex","x":290,"y":100,)"
            R"("properties":[{"name":"speed","type":"float","value":5},{"name":"gain","type":"float","value":0.5}]}]})";
        LevelData level = load_level(dir.write("m.json", map_with_layers(layers)));
        ASSERT_EQ(level.of_type({"Monster"}).size(), 2u) << file;
        const LevelObject* dog = level.by_name("dog");
        ASSERT_NE(dog, nullptr) << file;
        // The instance has no size, so the centre depends on the template's 20 by 10 box: (300 +
        // 10, 100 + 5) on the map, then (310 - 300, 200 - 105) in the level.
        EXPECT_EQ(dog->position(), (Point{10, 95})) << file;  // the template's box
        EXPECT_EQ(dog->properties.at("chaseSound"), "dog_chase") << file;
        EXPECT_EQ(dog->properties.at("speed"), "3") << file;
        EXPECT_EQ(dog->properties.at("note"), "two\nlines") << file;
        // The reference is kept as the map spells it, not as the full path that was opened.
        EXPECT_EQ(dog->template_file, std::string("templates/") + file);
        // One OnCollide property yields two triggers, split at the "|". The second also shows that
        // the ampersand was decoded before the trigger was parsed.
        ASSERT_EQ(dog->triggers.size(), 2u) << file;
        EXPECT_EQ(dog->triggers[1].parameters.at("name"), "m&x") << file;
        const LevelObject* rex = level.by_name("rex");
        ASSERT_NE(rex, nullptr) << file;
        EXPECT_EQ(rex->properties.at("speed"), "5") << file;  // the instance's own value wins
        EXPECT_EQ(rex->properties.at("gain"), "0.5") << file;
        EXPECT_EQ(rex->properties.at("chaseSound"), "dog_chase") << file;
        EXPECT_EQ(rex->id, 5) << file;
    }
}

TEST(LevelMap, TemplatesThatCannotBeUsedFailNamingTheObject) {
    struct Row {
        const char* what;
        std::string reference;
        std::string text;  // written as templates/t.tx when not empty
        std::string expected;
    };
    // The rows fail at successive steps: finding the file, accepting its name, parsing the XML,
    // and finding an object in it. The absolute path is refused for its form, with the same
    // message a wrong extension gets.
    const std::vector<Row> rows = {
        {"missing", "templates/none.tx", "",
         "object 'g' (id 3) is placed from the template templates/none.tx, which does not exist"},
        {"absolute", "/etc/passwd", "",
         "a template is named relative to the map and ends in .tx, .tj or .json"},
        {"not a template", "m.json.bak", "", "ends in .tx, .tj or .json"},
        {"bad xml", "templates/t.tx", "<template><object name=\"a\"></template>",
         "is closed by another element"},
        {"no object", "templates/t.tx", "<template/>", "the template holds no object"},
        {"entity", "templates/t.tx", "<template><object name=\"&bogus;\"/></template>",
         "unknown entity &bogus;"},
        {"doctype", "templates/t.tx", "<!DOCTYPE x [<!ENTITY a \"b\">]><template/>",
         "document type declarations are not read"},
    };
    for (const Row& r : rows) {
        TempDir dir;
        fs::create_directories(fs::path(dir.write("x", "")).parent_path() / "templates");
        // Rows without text write no template, so "templates/none.tx" really is absent although
        // its folder exists.
        if (!r.text.empty()) dir.write("templates/t.tx", r.text);
        const std::string layers = ROOM_LAYER +
                                   R"(,{"type":"objectgroup","name":"M","objects":[)"
                                   R"({"id":3,"name":"g","template":")" +
                                   r.reference + R"("}]})";
        const std::string message =
            message_of([&] { load_level(dir.write("m.json", map_with_layers(layers))); });
        // The prefix is the level's name, taken from m.json. An error inside a template must still
        // be reported against the map that uses it.
        EXPECT_TRUE(message.starts_with("m: ")) << r.what << ": " << message;
        EXPECT_NE(message.find(r.expected), std::string::npos) << r.what << ": " << message;
    }
    // Text in memory has no folder to find templates in.
    const std::string layers =
        ROOM_LAYER + R"(,{"type":"objectgroup","name":"M","objects":[{"template":"t.tx"}]})";
    EXPECT_NE(message_of([&] { parse_level(map_with_layers(layers), "mem"); }).find("only in memory"),
              std::string::npos);
}

TEST(LevelMap, ClassPropertiesGiveTheirMembers) {
    TempDir dir;
    std::string layer =
        R"({"type":"objectgroup","name":"L","objects":[{"type":"Room","width":10,"height":10},)"
        R"({"type":"Monster","name":"m","properties":[)"
        R"({"name":"voice","type":"class","propertytype":"Voice","value":{"chaseSound":"c","inner":{"attackSound":"a","gain":0.5}}},)"
        R"({"name":"attackSound","type":"string","value":"own"}]}]})";
    LevelData level = load_level(dir.write("m.json", map_with_layers(layer)));
    // Members are lifted to the object's own level from whatever depth they sit at: "gain" comes
    // from "inner" within "voice". The class property itself leaves no key behind.
    const auto& p = level.by_name("m")->properties;
    EXPECT_EQ(p.at("chaseSound"), "c");
    EXPECT_EQ(p.at("gain"), "0.5");
    EXPECT_EQ(p.at("attackSound"), "own");  // set directly, so the member does not replace it
    EXPECT_EQ(p.count("voice"), 0u);
}

TEST(LevelMap, RotatedObjectsTurnAboutTheirCorner) {
    TempDir dir;
    // Room centre (300, 200). A 20 by 10 box at (300, 200) turned 90 degrees
    // clockwise on the map reaches left from its corner: its centre is at
    // (295, 210) on the map.
    std::string layer =
        R"({"type":"objectgroup","name":"L","objects":[)"
        R"({"type":"Room","x":100,"y":50,"width":400,"height":300},)"
        R"({"type":"Monster","name":"m","x":300,"y":200,"width":20,"height":10,"rotation":90},)"
        R"({"type":"Path","name":"p","x":300,"y":200,"rotation":90,"polyline":[{"x":0,"y":0},{"x":10,"y":0}]},)"
        R"({"type":"Surface","name":"s","x":300,"y":200,"width":20,"height":10,"rotation":45},)"
        R"({"type":"Surface","name":"e","x":300,"y":200,"width":20,"height":10,"ellipse":true},)"
        R"({"type":"Surface","name":"poly","x":300,"y":200,"polygon":[{"x":0,"y":0},{"x":5,"y":5},{"x":0,"y":5}]}]})";
    LevelData level = load_level(dir.write("m.json", map_with_layers(layer)));
    const LevelObject* m = level.by_name("m");
    // The unturned centre is (10, 5) from the corner. A clockwise quarter turn with y pointing
    // down takes (x, y) to (-y, x), giving (-5, 10), and the flip makes that (-5, -10). Compared
    // with a tolerance because the sine and cosine are not exact in floating point.
    EXPECT_NEAR(m->x, -5, 1e-9);
    EXPECT_NEAR(m->y, -10, 1e-9);
    const auto& line = level.by_name("p")->polyline;
    ASSERT_EQ(line.size(), 2u);
    EXPECT_NEAR(line[1].x, 0, 1e-9);
    EXPECT_NEAR(line[1].y, -10, 1e-9);  // ten map pixels down: behind
    const LevelObject* s = level.by_name("s");
    EXPECT_EQ(s->rotation, 45);
    // The box covers map y 200 to 210, so its lower edge is 200 - 210 = -10. The 45 degrees are
    // kept in rotation but do not change the rect.
    EXPECT_EQ(*s->rect, (Rect{0, -10, 20, 10}));  // floors keep their unturned box
    EXPECT_EQ(s->shape, "rectangle");
    EXPECT_EQ(level.by_name("e")->shape, "ellipse");
    EXPECT_EQ(level.by_name("poly")->shape, "polygon");
    EXPECT_EQ(level.by_name("p")->shape, "polyline");
}

TEST(LevelMap, MissingLayersMeanNoRoom) {
    TempDir dir;
    // A map with no layers key counts as having no layers: the complaint is about the absent Room,
    // not about the file's form. The name passed in replaces the file's.
    std::string path = dir.write("empty.json", "{}");
    EXPECT_EQ(message_of([&] { load_level(path, "quorRel_9"); }),
              "quorRel_9: no Room object; cannot establish level frame");
}

TEST(LevelMap, BoxNumbersMayBeTextOrUnreadable) {
    TempDir dir;
    // The room's box mixes numbers with numeric text, even with spaces around it, and must read
    // the same as plain numbers. The sounds hold what cannot be used: words, null, a boolean, an
    // object, infinity and a value too large for a double.
    std::string layer = R"({"type":"objectgroup","name":"L","objects":[)"
                        R"({"type":"Room","x":"100","y":" 50 ","width":"400","height":300},)"
                        R"({"type":"Sound","name":"a","x":"far","y":null,"width":true,"height":"1e999"},)"
                        R"({"type":"Sound","name":"b","x":"inf","y":{"v":1}}]})";
    LevelData level = load_level(dir.write("m.json", map_with_layers(layer)));
    EXPECT_EQ(level.rect, (Rect{-200, -150, 400, 300}));
    for (const char* name : {"a", "b"}) {
        const LevelObject* o = level.by_name(name);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->tiled_x, 0) << name;
        EXPECT_EQ(o->tiled_y, 0) << name;
        EXPECT_EQ(o->height, 0) << name;
        // An unreadable number counts as 0, so the object stands at map point (0, 0), which is (0
        // - 300, 200 - 0) in the level. A width or height other than 0 would shift this centre.
        EXPECT_EQ(o->position(), (Point{-300, 200})) << name;
    }
}

TEST(LevelMap, ClassNameOfNewerEditorsReadAsType) {
    TempDir dir;
    // The room has "class" alone, while the sound has "class" beside an empty "type"; the empty
    // type must not hide the class.
    std::string layer = R"({"type":"objectgroup","name":"L","objects":[)"
                        R"({"class":"Room","x":100,"y":50,"width":400,"height":300},)"
                        R"({"class":"Sound","type":"","name":"s","x":300,"y":100}]})";
    LevelData level = load_level(dir.write("m.json", map_with_layers(layer)));
    ASSERT_EQ(level.of_type({"Sound"}).size(), 1u);
    EXPECT_EQ(level.by_name("s")->position(), (Point{0, 100}));
}

TEST(LevelMap, BrokenFilesFailNamingTheLevel) {
    TempDir dir;
    struct Row {
        const char* what;
        std::string text;
    };
    // Opens an object layer that each row has to close itself with "]}" after its broken object.
    const std::string obj = R"({"type":"objectgroup","name":"L","objects":[)";
    // The polyline rows put ROOM_LAYER first so that the level has a frame and the Path object is
    // what is wrong with it.
    const Row rows[] = {
        {"not JSON", "{\"layers\": ["},
        {"empty file", ""},
        {"top level a list", "[]"},
        {"layers not a list", R"({"layers":{"a":1}})"},
        {"layer not an object", R"({"layers":[5]})"},
        {"objects not a list", R"({"layers":[{"type":"objectgroup","objects":{"type":"Room"}}]})"},
        {"object not an object", map_with_layers(obj + R"("Room"]})")},
        {"layer name not text", R"({"layers":[{"type":"objectgroup","name":3,"objects":[]}]})"},
        {"type not text", map_with_layers(obj + R"({"type":7}]})")},
        {"name not text", map_with_layers(obj + R"({"type":"Room","name":[1]}]})")},
        {"properties a number", map_with_layers(obj + R"({"type":"Room","properties":5}]})")},
        {"property list item not an object", map_with_layers(obj + R"({"type":"Room","properties":[5]}]})")},
        {"property without a name", map_with_layers(obj + R"({"type":"Room","properties":[{"value":1}]}]})")},
        {"polyline not a list",
         map_with_layers(ROOM_LAYER + "," + obj + R"({"type":"Path","polyline":3}]})")},
        {"polyline point not an object",
         map_with_layers(ROOM_LAYER + "," + obj + R"({"type":"Path","polyline":[[1,2]]}]})")},
    };
    for (const Row& r : rows) {
        // The same file is rewritten for each row; opening it for writing empties it, so nothing
        // of the previous row remains.
        std::string path = dir.write("broken.json", r.text);
        std::string message = message_of([&] { load_level(path, "quorRel_4"); });
        // A row that loads after all gives "(no error)" and fails here, as does an error that
        // leaves out the level's name.
        EXPECT_TRUE(message.starts_with("quorRel_4: ")) << r.what << ": " << message;
    }
}

TEST(LevelMap, MissingOrNonUtf8FileFailsNamingTheLevel) {
    TempDir dir;
    // Written to obtain a path in the existing folder; with ".gone" added it names a file that was
    // not created.
    std::string missing = dir.write("x.json", "") + ".gone";
    EXPECT_THROW(
        {
            try {
                load_level(missing, "quorRel_2");
            } catch (const FileNotFound& e) {
                EXPECT_TRUE(std::string(e.what()).starts_with("quorRel_2: "));
                // Thrown again so that EXPECT_THROW can check the type after the message has been
                // checked here.
                throw;
            }
        },
        FileNotFound);

    // Inserted right after the opening brace, so the JSON stays well formed. The byte E9 followed
    // by a quote is a letter in Latin-1 but a broken sequence in UTF-8, which leaves the encoding
    // as the reason to fail.
    std::string latin1 =
        dir.write("latin1.json", map_with_layers(ROOM_LAYER).insert(1, "\"n\":\"caf\xE9\","));
    EXPECT_TRUE(message_of([&] { load_level(latin1); }).starts_with("latin1: "));
}

TEST(LevelMap, PropertyValuesOfEveryKindBecomeText) {
    TempDir dir;
    std::string layer =
        R"({"type":"objectgroup","name":"L","objects":[{"type":"Room","name":"r","width":10,"height":10,"properties":{)"
        R"("s":"text","i":40,"f":0.25,"b":false,"n":null,"o":{"k":1}}}]})";
    LevelData level = load_level(dir.write("m.json", map_with_layers(layer)));
    const auto& p = level.room->properties;
    EXPECT_EQ(p.at("s"), "text");
    EXPECT_EQ(p.at("i"), "40");
    EXPECT_EQ(p.at("f"), "0.25");
    EXPECT_EQ(p.at("b"), "false");
    // A null value still leaves its key behind, with empty text, so at() finds it.
    EXPECT_EQ(p.at("n"), "");
    // A plain object value stays under its own key as compact JSON, unlike a property of type
    // "class", whose members are lifted out.
    EXPECT_EQ(p.at("o"), R"({"k":1})");
}

TEST(LevelMap, LevelPathBelowDataRoot) {
    // Compared as paths, so the kind of slash used for joining does not matter.
    EXPECT_EQ(fs::path(level_path("/data/game", "quorRel_3")),
              fs::path("/data/game/Exports/The Quorrel/quorRel_3.json"));
}

TEST(LevelMap, LookupsGiveWritableObjectsForCorrections) {
    LevelData level = load_level(MAPS + "level_property_list.json");
    LevelObject* beacon = level.by_name("beacon1");
    ASSERT_NE(beacon, nullptr);
    // The pointer leads into the level itself, not to a copy, so the change shows up in the next
    // lookup. An unknown name gives a null pointer, which callers must check before use.
    beacon->properties["soundName"] = "other";
    EXPECT_EQ(level.by_name("beacon1")->properties.at("soundName"), "other");
    EXPECT_EQ(level.by_name("nobody"), nullptr);
}

}  // namespace
}  // namespace quorrel
