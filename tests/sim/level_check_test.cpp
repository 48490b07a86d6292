// The level checker and the simulator's warnings over a table of broken
// levels: each row is one mistake a level maker makes, with the exact lines
// the checker prints for it and the warning a simulated run gives.

#include "sim/level_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/play_level.h"
#include "sim/sim_fixture.h"
#include "sim/sim_report.h"
#include "support/temp_dir.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using simtest::Map;
using testing_support::put;
using testing_support::TempDir;

// Builds a two-level content folder and the game data folder copied from it, both out of one Demo
// value, and runs the checker and the simulator on them. A test changes fields of a Demo, a Levels
// writes the result to a temporary folder, and then check_levels reads the content folder or
// play_level plays demo from the data folder. One table of mistakes serves both: its checker lines
// are compared whole and in order, its warnings are looked up among those of the run. The expected
// lines carry object ids, so they hold only while Levels adds the objects in its present order.
const std::vector<std::string> STEPS = {"foot_stone_s1_L_a", "foot_stone_s1_R_a", "foot_stone_s3_L_a",
                                        "foot_stone_s3_R_a", "foot_stone_shuffle"};

// Two levels, "demo" and "next": in demo a lamp that wakes the door, the
// door loading next; in next a door that ends the game. Each field is a
// place a mistake can be made.
struct Demo {
    // The table changes these lists by position: room[0] is taken to be footstepsPrefix. Add a new
    // default property at the end, or the rows that index the list will change another property
    // than the one they name.
    Map::Props room = {{"footstepsPrefix", "foot_stone"}};
    std::string lamp_type = "Collectible";
    // Positions matter here too: rows rewrite lamp[2] as the loopSound and lamp[4] as the
    // nextCollectible, and one row erases lamp[2] to make a beacon without a loop.
    Map::Props lamp = {{"active", "true"},
                       {"collideRadius", "20"},
                       {"loopSound", "hum"},
                       {"collectSound", "chime"},
                       {"nextCollectible", "door"}};
    // The door has no "active" property, so it sleeps until the lamp's nextCollectible wakes it.
    // That is why any row that breaks this link, or the lamp's type, expects a second line saying
    // that nothing wakes the door. door[3] is the load of the next level, which one row misspells.
    Map::Props door = {{"collideRadius", "20"},
                       {"loopSound", "hum"},
                       {"collectSound", "chime"},
                       {"OnSoundEnd", "LoadLevelWithName:name=next"}};
    // The door stands on the same line x = 0 as the player (y -200) and the lamp (y -150), further
    // up. The floors of several rows are placed against these numbers.
    Point door_at{0, -60};
    // An include gives the playlist's file name without its ".sexp"; the checker's line for a
    // wrong one gives the bare name, as '_stpes'.
    std::string includes = "(playlist (name _steps.S3DPlayListModel#0))";
    // Emptying it leaves the playlist that opens the file unclosed, which the checker reports
    // where it was opened, at 1:1.
    std::string demo_close = ")";  // the playlist's last parenthesis
    // Each pair is a level name and its positionInMenu. Rows change hub[1] to give two levels one
    // position or to list a level that has no map.
    std::vector<std::pair<std::string, int>> hub = {{"demo", 1}, {"next", 2}};
    // Tiled's typed form for some properties: name to JSON value.
    std::vector<std::pair<std::string, nlohmann::json>> typed;
    // More agents of demo, after the others (ids from 6 on): type, name, properties.
    struct Agent {
        std::string type;
        std::string name;
        Map::Props props;
    };
    // These take the ids straight after the room, player, lamp, door and wind, which hold 1 to 5.
    // A row with two extra agents therefore expects ids 6 and 7.
    std::vector<Agent> extra;
    // Floors of demo, after the agents: name, rectangle, properties.
    struct Floor {
        std::string name;
        Rect rect;
        Map::Props props;
    };
    // Floors are numbered after the extra agents, so the first floor has id 6 only in a row that
    // adds no agents.
    std::vector<Floor> floors;
    // A last change to demo's map as the editor would write it.
    std::function<void(nlohmann::json&)> edit;
};

// Returns a reference into `doc`, so what the caller writes lands in the map that will be saved.
// It looks in the first layer alone and takes the first object of that name; a name that is not
// there throws, which fails the test at once instead of leaving the mistake unmade.
nlohmann::json& object_named(nlohmann::json& doc, const std::string& name) {
    for (auto& o : doc["layers"][0]["objects"])
        if (o["name"] == name) return o;
    throw std::out_of_range(name);
}

// The path and extension here must agree with where the Levels constructor writes its wav files,
// or the data folder would have declared sounds without files and the clean-level test would fail.
std::string sound_decl(const std::string& name) {
    return "  (sound (bundle (path quorrel_sounds/effects) (name " + name + ") (extension wav)))\n";
}

// Each name serves as key, altName and fileName at once, so changing a name in the list changes
// all three together. Names go into the XML as they are, without escaping, so they must hold no
// markup characters.
std::string hub_text(const std::vector<std::pair<std::string, int>>& levels) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (const auto& [name, position] : levels)
        text += "<key>" + name + "</key><dict><key>altName</key><string>" + name +
                "</string><key>fileName</key><string>" + name +
                "</string><key>positionInMenu</key><integer>" + std::to_string(position) +
                "</integer><key>title</key><string>t</string></dict>";
    return text + "</dict></plist>\n";
}

// The maker's content folder and the game data folder built from it.
class Levels {
public:
    // Everything is written here, once: changing the Demo afterwards has no effect on the files.
    // The content folder is finished first because the data folder is copied from it, mistakes
    // included, so the checker and the simulator work on the same level.
    explicit Levels(const Demo& d) {
        // The map's origin is its middle, so this room runs from -200 to 200 across and from -300
        // to 300 along.
        Map demo(400, 600, d.room);
        demo.player({0, -200}, {{"startAngle", "90"}});
        // The order of these calls gives the ids that the expected lines quote: lamp 3, door 4,
        // wind 5. Adding an object before them would shift the ids in nearly every row.
        demo.agent(d.lamp_type, "lamp", {0, -150}, d.lamp);
        demo.agent("Collectible", "door", d.door_at, d.door);
        demo.agent("Sound", "wind", {100, 100},
                   {{"soundList", "wind"}, {"looping", "true"}, {"active", "true"}});
        // Extra agents share ten spots at x = -100, with y from 0 to 180 in steps of 20: agent 0
        // stands at y 0, agent 13 at y 60. However many a test adds, they all stay inside the
        // room, so none brings a line about standing outside it.
        for (std::size_t i = 0; i < d.extra.size(); ++i)
            demo.agent(d.extra[i].type, d.extra[i].name, {-100, 20.0 * static_cast<double>(i % 10)},
                       d.extra[i].props);
        for (const auto& f : d.floors) demo.surface(f.name, f.rect, f.props);
        nlohmann::json doc = nlohmann::json::parse(demo.json());
        // The edit comes before the typed values are set, and the loop below still reads the first
        // layer's "objects". An edit that regroups the layers has to keep an object layer in first
        // place.
        if (d.edit) d.edit(doc);
        for (auto& o : doc["layers"][0]["objects"])
            for (auto& p : o["properties"])
                for (const auto& [name, value] : d.typed)
                    if (p["name"] == name) {
                        // Each property of this name changes, in whichever object it stands:
                        // "active" covers both the lamp and the wind.
                        p["value"] = value;
                        // Anything that is neither a boolean nor an integer is labelled "float",
                        // so `typed` should hold only booleans and numbers.
                        p["type"] = value.is_boolean() ? "bool" : value.is_number_integer() ? "int" : "float";
                    }
        // No field of Demo reaches this level apart from its entry in the level list, so its own
        // map and playlist stay correct in every row. Its door is active from the start and needs
        // no lamp to wake it.
        Map next(400, 600, {{"footstepsPrefix", "foot_stone"}});
        next.player({0, -200}, {{"startAngle", "90"}});
        next.agent("Collectible", "door", {0, -150},
                   {{"active", "true"},
                    {"collideRadius", "20"},
                    {"loopSound", "hum"},
                    {"collectSound", "chime"},
                    {"OnSoundEnd", "PresentAdiosVC"}});

        // The opening parenthesis must stay the first character of the file, since the row with
        // the missing last parenthesis expects its position as 1:1.
        std::string demo_list = "(playlist\n  (name demo)\n";
        for (const char* n : {"hum", "chime", "wind"}) demo_list += sound_decl(n);
        demo_list += "  " + d.includes + "\n" + d.demo_close + "\n";
        // The three closing parentheses end the include's name, the include and this playlist. The
        // level declares no wind because no agent of its map plays it.
        std::string next_list = "(playlist (name next)\n" + sound_decl("hum") + sound_decl("chime") +
                                "  (playlist (name _steps.S3DPlayListModel#0)))\n";
        // Both levels include this list, so the footstep sounds are declared in one place. The
        // checker looks for names beginning with the room's prefix and "_s", as
        // "foot_stone_s1_L_a" does for the prefix "foot_stone".
        std::string steps = "(playlist (name _steps)\n";
        for (const auto& n : STEPS) steps += sound_decl(n);
        steps += ")\n";

        const fs::path c = content();
        put(c / "maps" / "demo.json", doc.dump());
        put(c / "maps" / "next.json", next.json());
        put(c / "playlists" / "demo.S3DPlayListModel#0.sexp", demo_list);
        put(c / "playlists" / "next.S3DPlayListModel#0.sexp", next_list);
        put(c / "playlists" / "_steps.S3DPlayListModel#0.sexp", steps);
        put(c / "The Quorrel_hubList.plist", hub_text(d.hub));

        // The data build: the same files in the game's layout, with sounds.
        const fs::path g = data();
        for (const char* level : {"demo", "next"}) {
            fs::create_directories(g / "Exports" / "The Quorrel");
            fs::copy_file(c / "maps" / (std::string(level) + ".json"),
                          g / "Exports" / "The Quorrel" / (std::string(level) + ".json"));
        }
        // The copy on the next line creates the last folder of its target but not the parents, so
        // "meta" has to exist first.
        fs::create_directories(g / "meta");
        fs::copy(c / "playlists", g / "meta" / "S3DPlayListModel");
        fs::copy_file(c / "The Quorrel_hubList.plist", g / "Exports" / "The Quorrel_hubList.plist");
        // Every declared sound gets a file, because in a built folder the checker also reports
        // declarations whose file is missing.
        for (const auto& n : STEPS) simtest::write_wav(g / "quorrel_sounds" / "effects" / (n + ".wav"), 0.3);
        for (const char* n : {"hum", "chime", "wind"})
            simtest::write_wav(g / "quorrel_sounds" / "effects" / (std::string(n) + ".wav"), 0.5);
    }

    fs::path content() const { return dir_.path() / "content"; }
    fs::path data() const { return dir_.path() / "gamedata"; }

private:
    // Initialised before the constructor's body runs, which is why that body can already call
    // content() and data().
    TempDir dir_{"quorrel-check"};
};

// {map}, {next}, {playlist}, {steps} and {hub} stand for the content files.
std::string in_content(std::string line, const fs::path& content) {
    // The marks exist because the folder is a new one for each Levels, so its path cannot be
    // written in the table.
    const std::vector<std::pair<std::string, fs::path>> files = {
        {"{map}", content / "maps" / "demo.json"},
        {"{next}", content / "maps" / "next.json"},
        {"{playlist}", content / "playlists" / "demo.S3DPlayListModel#0.sexp"},
        {"{hub}", content / "The Quorrel_hubList.plist"}};
    // Each mark is replaced once, where it first occurs, and a line without marks comes back
    // unchanged. `line` is a copy, so the table's own text keeps its marks for the next use. For
    // example, "{map}: Room" becomes the path of demo.json followed by ": Room".
    for (const auto& [mark, path] : files)
        if (auto at = line.find(mark); at != std::string::npos) line.replace(at, mark.size(), path.string());
    return line;
}

// One row is used by two tests, each of which applies `make` to a fresh Demo, so the rows do not
// build on one another and can be moved or removed freely.
struct Mistake {
    const char* what;
    std::function<void(Demo&)> make;
    std::vector<std::string> checker;  // every line, in order
    // Left empty, it also keeps the row out of the played test altogether; it does not assert that
    // such a run is free of warnings.
    std::string warning;               // a warning of the autopilot's run of demo; empty: none wanted
};

// The table is built at the first call and shared from then on, so callers get a reference to
// constant rows.
const std::vector<Mistake>& mistakes() {
    static const std::vector<Mistake> table = {
        {"a misspelled beacon sound",
         [](Demo& d) { d.lamp[2].second = "hom"; },
         {"{map}: Collectible 'lamp' (id 3): loopSound: sound 'hom' is not declared by the playlists of "
          "demo; "
          "did you mean 'hum'?"},
         "sound 'hom' is not declared by the playlists of demo, so it was never heard"},
        {"a PlaySound of a sound nobody declared",
         [](Demo& d) {
             // Added at the end, so the positions other rows rely on hold. No declared name is
             // close to 'gong', and the expected line accordingly ends without a suggestion;
             // compare 'hom', which is answered with 'hum'.
             d.lamp.push_back({"OnCollide", "PlaySound:soundName=gong"});
         },
         {"{map}: Collectible 'lamp' (id 3): OnCollide: sound 'gong' is not declared by the playlists of "
          "demo"},
         "sound 'gong' is not declared by the playlists of demo, so it was never heard"},
        {"a misspelled footstep bank",
         [](Demo& d) { d.room[0].second = "foot_stne"; },
         {"{map}: Room 'room' (id 1): footstepsPrefix: no sound of the playlists of demo begins with "
          "'foot_stne_s', so these steps are silent; did you mean 'foot_stone'?"},
         "no sound of the playlists of demo begins with 'foot_stne_s', so nothing was heard"},
        {"a door to a level that does not exist",
         [](Demo& d) { d.door[3].second = "LoadLevelWithName:name=nxet"; },
         {"{map}: Collectible 'door' (id 4): OnSoundEnd: there is no level 'nxet'; did you mean 'next'?"},
         "the level loads 'nxet', which does not exist"},
        {"a misspelled message name",
         [](Demo& d) {
             // The map writes the short message name, while the checker and the run print it with
             // TAV_MESSAGE_ in front. The run's warning also names the sender, so the lamp must
             // really be collided with for it to appear.
             d.lamp.push_back({"OnCollide", "ActivateAgentWithNme:name=wind"});
         },
         {"{map}: Collectible 'lamp' (id 3): OnCollide: no part of the game answers "
          "TAV_MESSAGE_ActivateAgentWithNme; did you mean TAV_MESSAGE_ActivateAgentWithName?"},
         "no part of the game answers TAV_MESSAGE_ActivateAgentWithNme (sent by 'lamp')"},
        {"a misspelled parameter",
         [](Demo& d) {
             // One slip gives two lines: the misspelled parameter is read by nothing, and the
             // required soundName is then absent.
             d.lamp.push_back({"OnCollide", "PlaySound:soundNme=chime"});
         },
         {"{map}: Collectible 'lamp' (id 3): OnCollide: TAV_MESSAGE_PlaySound reads no parameter soundNme; "
          "did "
          "you mean soundName?",
          "{map}: Collectible 'lamp' (id 3): OnCollide: TAV_MESSAGE_PlaySound needs soundName"},
         ""},
        {"a door outside the room",
         [](Demo& d) {
             // The room ends at y = 300, so the door stands 20 beyond its edge.
             d.door_at = {0, 320};
         },
         {"{map}: Collectible 'door' (id 4): stands at (0, 320), outside the room, where the player cannot "
          "go"},
         ""},
        {"a misspelled next collectible",
         [](Demo& d) { d.lamp[4].second = "dor"; },
         {"{map}: Collectible 'lamp' (id 3): nextCollectible: no agent is called 'dor'; did you mean 'door'?",
          "{map}: Collectible 'door' (id 4): nothing wakes this door (it is not active, and no "
          "nextCollectible "
          "or ActivateAgentWithName names it), so it can never be reached"},
         ""},
        {"a property no type reads",
         [](Demo& d) { d.lamp[4].first = "nextCollectable"; },
         {"{map}: Collectible 'lamp' (id 3): nextCollectable: no Collectible reads this property; did you "
          "mean "
          "nextCollectible?",
          "{map}: Collectible 'door' (id 4): nothing wakes this door (it is not active, and no "
          "nextCollectible "
          "or ActivateAgentWithName names it), so it can never be reached"},
         ""},
        {"a floor property misspelled",
         [](Demo& d) {
             // The correct footstepsPrefix stays in place beside this one, so the steps still
             // sound and the unread property is the single line expected.
             d.room.push_back({"footstepPrefix", "foot_stone"});
         },
         {"{map}: Room 'room' (id 1): footstepPrefix: no Room reads this property; did you mean "
          "footstepsPrefix?"},
         ""},
        {"a trigger a type does not fire",
         [](Demo& d) {
             d.lamp.push_back({"OnColide", "EnableWalk"});
         },
         {"{map}: Collectible 'lamp' (id 3): OnColide: not a trigger of a Collectible, so it never fires; "
          "did you "
          "mean OnCollide?"},
         ""},
        {"an unknown object type",
         [](Demo& d) { d.lamp_type = "Collectable"; },
         {"{map}: Collectable 'lamp' (id 3): the game has no object type 'Collectable' and ignores this "
          "object; "
          "did you mean 'Collectible'?",
          "{map}: Collectible 'door' (id 4): nothing wakes this door (it is not active, and no "
          "nextCollectible "
          "or ActivateAgentWithName names it), so it can never be reached"},
         ""},
        {"a floor rotated in the editor",
         [](Demo& d) {
             // The rectangle is x, y, width and height. The z of 1 lifts the floor above the room,
             // so that the rotation is the only thing to report.
             d.floors = {{"mud", {-100, 0, 50, 50}, {{"z", "1"}}}};
             d.edit = [](nlohmann::json& doc) { object_named(doc, "mud")["rotation"] = 30; };
         },
         {"{map}: Surface 'mud' (id 6): is rotated by 30 degrees, but the game lays every floor square to "
          "the map, so the player walks on its unrotated box: set its rotation to 0"},
         ""},
        {"floors drawn as an ellipse and as a polygon",
         [](Demo& d) {
             d.floors = {{"pond", {-100, 0, 50, 50}, {{"z", "1"}}}, {"rug", {50, 0, 50, 50}, {{"z", "1"}}}};
             d.edit = [](nlohmann::json& doc) {
                 // The object keeps its width and height, which is why the line says the floor is
                 // walked on as its whole box.
                 object_named(doc, "pond")["ellipse"] = true;
                 auto& rug = object_named(doc, "rug");
                 // A polygon carries its shape in its points and has no size of its own. With
                 // width and height at 0 there is no box to walk on, hence "never walked on" here,
                 // unlike the ellipse.
                 rug["width"] = 0;
                 rug["height"] = 0;
                 // Each inner list of name and value pairs becomes a JSON object, and the outer
                 // list, whose elements are not such pairs, becomes an array of three points.
                 rug["polygon"] = {{{"x", 0}, {"y", 0}}, {{"x", 50}, {"y", 0}}, {{"x", 0}, {"y", 50}}};
             };
         },
         {"{map}: Surface 'pond' (id 6): is drawn as an ellipse, but the game walks only rectangles, so it "
          "is "
          "walked on as its whole box: draw it with the rectangle tool",
          "{map}: Surface 'rug' (id 7): is drawn as a polygon, but the game walks only rectangles, so it is "
          "never walked on: draw it with the rectangle tool"},
         ""},
        {"a floor without z, and one level with the room",
         [](Demo& d) {
             // The two floors end at the same height by different ways, one by leaving z out and
             // one by writing 0, and each way has its own wording. The tripBPM gives the first
             // floor a property the game reads, so nothing else is reported.
             d.floors = {{"mud", {-100, 0, 50, 50}, {{"tripBPM", "300"}}},
                         {"sand", {50, 0, 50, 50}, {{"z", "0"}}}};
         },
         {"{map}: Surface 'mud' (id 6): z: missing, so the floor lies level with the Room (z 0) and is never "
          "walked on: give it a z of 1 or more",
          "{map}: Surface 'sand' (id 7): z: 0 is not above the Room's z 0, so the floor is never walked on"},
         ""},
        {"a floor without z over a Room set lower, which is walked on",
         [](Demo& d) {
             // With the room at -1, a floor without z lies at 0 and so above it. This is the near
             // miss of the row before: the same floor, and no line expected.
             d.room.push_back({"z", "-1"});
             d.floors = {{"mud", {-100, 0, 50, 50}, {{"tripBPM", "300"}}}};
         },
         {},
         ""},
        {"a path drawn as a rectangle",
         [](Demo& d) {
             d.edit = [](nlohmann::json& doc) {
                 // Written straight into the JSON, so the id is given by hand: 6 is the first one
                 // free after the fixture's five objects. The width and height without a polyline
                 // are what make it a rectangle.
                 doc["layers"][0]["objects"].push_back({{"id", 6},
                                                        {"type", "Path"},
                                                        {"name", "beat"},
                                                        {"x", 150},
                                                        {"y", 300},
                                                        {"width", 40},
                                                        {"height", 10}});
             };
         },
         {"{map}: Path 'beat' (id 6): is drawn as a rectangle, not a polyline, so a monster sent along it "
          "stands still: draw it with the polyline tool"},
         ""},
        {"a beacon without a loop sound",
         [](Demo& d) { d.lamp.erase(d.lamp.begin() + 2); },
         {"{map}: Collectible 'lamp' (id 3): loopSound: missing, so no player can hear where this beacon is"},
         ""},
        {"a room without footsteps whose default bank is not declared",
         [](Demo& d) { d.room.clear(); },
         {"{map}: Room 'room' (id 1): footstepsPrefix: missing, so every floor without its own walks on the "
          "game's default bank 'foot_racetrack', and no sound of the playlists of demo begins with "
          "'foot_racetrack_s', so those steps are silent"},
         ""},
        {"a beacon sound cut short, which no lookup takes by its start",
         [](Demo& d) { d.lamp[2].second = "hu"; },
         {"{map}: Collectible 'lamp' (id 3): loopSound: sound 'hu' is not declared by the playlists of demo; "
          "did you mean 'hum'?"},
         "sound 'hu' is not declared by the playlists of demo, only names that begin with it such as 'hum', "
         "and nothing takes a sound here by the start of its name, so it was never heard"},
        {"a PlaySound of a name cut short, which it does not take by its start",
         [](Demo& d) {
             // 'chim' is the beginning of the declared 'chime'. Some lookups take a sound by the
             // start of its name, so the warning says outright that this one does not.
             d.lamp.push_back({"OnCollide", "PlaySound:soundName=chim"});
         },
         {"{map}: Collectible 'lamp' (id 3): OnCollide: sound 'chim' is not declared by the playlists of "
          "demo; "
          "did you mean 'chime'?"},
         "sound 'chim' is not declared by the playlists of demo, only names that begin with it such as "
         "'chime', "
         "and nothing takes a sound here by the start of its name, so it was never heard"},
        {"an inactivity prompt cut short",
         [](Demo& d) {
             d.room.push_back({"inactivitySounds", "win"});
         },
         {"{map}: Room 'room' (id 1): inactivitySounds: sound 'win' is not declared by the playlists of "
          "demo; did "
          "you mean 'wind'?"},
         ""},
        {"a door inside a deadly floor",
         [](Demo& d) {
             // The pit covers x from -30 to 30 and y from -90 to -30, with the door at (0, -60) in
             // its middle. Shutting the level down and loading demo again on entering is what
             // makes it deadly.
             d.floors = {{"pit",
                          {-30, -90, 60, 60},
                          {{"z", "1"}, {"OnEnter", "ShutDownLevel|LoadLevelWithName:name=demo"}}}};
         },
         {"{map}: Collectible 'door' (id 4): cannot be reached from the Player's start without dying on the "
          "way, as the automatic player plans its routes: it stands in the deadly floor Surface 'pit' (id "
          "6)"},
         ""},
        {"a deadly floor from wall to wall before the door",
         [](Demo& d) {
             // The chasm spans the full width from -200 to 200 at y from -120 to -100, between the
             // lamp at -150 and the door at -60. With any gap at a wall there would be a way round
             // and no line to expect.
             d.floors = {
                 {"chasm", {-200, -120, 400, 20}, {{"z", "1"}, {"OnStep", "LoadLevelWithName:name=demo"}}}};
         },
         {"{map}: Collectible 'door' (id 4): cannot be reached from the Player's start without dying on the "
          "way, as the automatic player plans its routes: the way is shut by the deadly floor Surface "
          "'chasm' "
          "(id 6)"},
         ""},
        {"a sleeping monster beside the door",
         [](Demo& d) {
             // The first extra agent is placed at (-100, 0), so the door moved here stands 10 away
             // from the dog. Changing where extra agents are placed would break this row.
             d.door_at = {-100, 10};
             // The dog has no "active" property, yet the route rule still keeps clear of it.
             d.extra = {{"Monster", "dog", {{"OnCollide", "ShutDownLevel|LoadLevelWithName:name=demo"}}}};
         },
         {"{map}: Collectible 'door' (id 4): cannot be reached from the Player's start without dying on the "
          "way, as the automatic player plans its routes: it stands in the reach of Monster 'dog' (id 6)"},
         ""},
        {"a playlist missing its last parenthesis, with no knock-on errors",
         [](Demo& d) { d.demo_close = ""; },
         {"{playlist}:1:1: unbalanced ( in sexp"},
         ""},
        {"a misspelled include",
         [](Demo& d) { d.includes = "(playlist (name _stpes.S3DPlayListModel#0))"; },
         {"{playlist}: includes '_stpes', which does not exist; did you mean '_steps'?"},
         ""},
        {"two levels at one menu position",
         [](Demo& d) { d.hub[1].second = 1; },
         {"{hub}: demo and next both have positionInMenu 1"},
         ""},
        {"a level list naming a level with no map",
         [](Demo& d) { d.hub[1].first = "nxt"; },
         {"{hub}: lists 'nxt', which has no map; did you mean 'next'?"},
         ""},
    };
    return table;
}

// The ground the other tests stand on: since the unchanged fixture gives no line in either folder
// layout, the lines of a row come from its mistake.
TEST(LevelCheck, TheSampleLevelsOfTheFixtureAreClean) {
    const Levels levels{Demo{}};
    for (const fs::path& root : {levels.content(), levels.data()}) {
        const CheckResult r = check_levels(root.string());
        EXPECT_EQ(r.problems, std::vector<std::string>{}) << root;
        // Guards against an empty list of problems that came from finding no levels to check.
        EXPECT_EQ(r.levels_checked, 2u);
    }
}

TEST(LevelCheck, TiledTypedPropertiesAreReadAsTheGameReadsThem) {
    Demo d;
    // Three entries change five properties of demo: collideRadius on lamp and door, active on lamp
    // and wind, and looping on wind.
    d.typed = {{"collideRadius", 20}, {"active", true}, {"looping", true}};
    const Levels levels{d};
    EXPECT_EQ(check_levels(levels.content().string()).problems, std::vector<std::string>{});
}

TEST(LevelCheck, EachMistakeIsNamedInTheFileTheMakerEdits) {
    for (const Mistake& m : mistakes()) {
        SCOPED_TRACE(m.what);
        Demo d;
        m.make(d);
        // Must come before the expected lines are filled in, because their paths lie in the folder
        // this object makes.
        const Levels levels{d};
        std::vector<std::string> expected;
        for (const auto& line : m.checker) expected.push_back(in_content(line, levels.content()));
        EXPECT_EQ(check_levels(levels.content().string()).problems, expected);
    }
}

// A maker who sorts the level into group layers and places the beacons from
// a template has the same level: clean, and won.
TEST(LevelCheck, GroupLayersAndTemplatesAreTheLevelAsDrawn) {
    Demo d;
    d.edit = [](nlohmann::json& doc) {
        // A copy, since the layers it comes from are replaced at the end of this edit.
        nlohmann::json objects = doc["layers"][0]["objects"];
        nlohmann::json room_layer = {
            {"type", "objectgroup"}, {"name", "base"}, {"objects", nlohmann::json::array()}};
        // The layer is shifted by 5 and the door inside it is moved back by 5 below, so the door
        // ends where it was. A reader that ignored offsetx would put it 5 to the left.
        nlohmann::json beacons = {{"type", "objectgroup"},
                                  {"name", "beacons"},
                                  {"offsetx", 5},
                                  {"objects", nlohmann::json::array()}};
        for (auto o : objects) {
            if (o["name"] == "door") {
                // Only the id, the place and the template are written, so name, type and
                // properties have to come from the template file.
                nlohmann::json placed = {{"id", o["id"]},
                                         {"template", "../beacon.tx"},
                                         {"x", o["x"].get<double>() - 5},
                                         {"y", o["y"]}};
                beacons["objects"].push_back(placed);
            } else {
                room_layer["objects"].push_back(o);
            }
        }
        // The room's layer stays first, and the beacons lie two levels down, inside a group, so
        // the layers must be searched in depth to find the door.
        doc["layers"] = {room_layer, {{"type", "group"}, {"name", "chain"}, {"layers", {beacons}}}};
    };
    const Levels levels{d};
    // Holds the same properties as Demo's door, and like it no "active", so the lamp still has to
    // wake it.
    const std::string tx = R"(<template><object name="door" type="Collectible"><properties>
<property name="collideRadius" value="20"/><property name="loopSound" value="hum"/>
<property name="collectSound" value="chime"/><property name="OnSoundEnd" value="LoadLevelWithName:name=next"/>
</properties></object></template>)";
    put(levels.content() / "beacon.tx", tx);
    // The template is named relative to the map, as "../beacon.tx". The built map lies in
    // "Exports/The Quorrel", so its copy belongs in "Exports".
    put(levels.data() / "Exports" / "beacon.tx", tx);
    EXPECT_EQ(check_levels(levels.content().string()).problems, std::vector<std::string>{});
    LevelPlay play = play_level("demo", 1, 120.0, std::nullopt, levels.data().string());
    // Winning takes a lamp that wakes the door and a door that is reached and loads the next
    // level, so a door lost with its group or template would show here.
    EXPECT_TRUE(play.won);
}

// A hostile map of hundreds of beacons among deadly creatures in a vast room
// would have the route rule plan for hours; past its budget it says how many
// beacons it left unchecked.
TEST(LevelCheck, RoutesToManyBeaconsAmongManyCreaturesHaveABudget) {
    Demo d;
    // Monsters and beacons are added in turn, so monsters get the even places (y 0, 40, 80 and so
    // on) and beacons the odd ones (y 20, 60, 100). No beacon shares a spot with a monster.
    for (int i = 0; i < 200; ++i) {
        d.extra.push_back({"Monster", "m" + std::to_string(i), {{"OnCollide", "ShutDownLevel"}}});
        d.extra.push_back(
            {"Collectible", "c" + std::to_string(i), {{"loopSound", "hum"}, {"active", "true"}}});
    }
    d.edit = [](nlohmann::json& doc) {
        auto& room = object_named(doc, "room");
        room["width"] = 100000;
        room["height"] = 100000;
    };
    const Levels levels{d};
    // Naming the level limits the check to demo.
    const CheckResult r = check_levels(levels.content().string(), {"demo"});
    ASSERT_FALSE(r.problems.empty());
    // The line begins with a count that depends on the budget, so only its ending is compared, and
    // other problems may stand beside it.
    const auto unchecked = std::find_if(r.problems.begin(), r.problems.end(), [](const std::string& p) {
        return p.ends_with(
            " beacon(s) not checked for a way to them: the level has more beacons and deadly "
            "things than the checker plans routes for");
    });
    EXPECT_NE(unchecked, r.problems.end()) << ::testing::PrintToString(r.problems);
}

// Triggers that set each other off for ever, and near misses that end by
// themselves. Each row adds agents to demo; the checker prints the lines given.
TEST(LevelCheck, TriggersThatFeedThemselvesAreNamedWithTheirAgents) {
    struct Case {
        const char* what;
        // These become the extra agents of demo, so the expected ids start at 6 in the order
        // given.
        std::vector<Demo::Agent> agents;
        std::vector<std::string> checker;
    };
    // 10000 is the limit for levels as small as these; the long chain further down expects a
    // higher one, which grows with the level.
    const std::string cut = "; the game cuts the chain short after 10000 deliveries a step";
    // The brackets in a line list the messages that carry the loop. Where two agents wake each
    // other, their deactivations let it repeat but are not listed; where "blink" wakes itself, the
    // deactivation fires OnDeactivate and so is listed. For the delayed loads, each LevelInited
    // sets off both OnLoads, so one becomes two, then four, while the lone "tick" replaces itself
    // with exactly one.
    const std::vector<Case> cases{
        {"OnLoad sends LevelInited",
         {{"Sound", "echo", {{"OnLoad", "LevelInited"}}}},
         {"{map}: Sound 'echo' (id 6) sets itself off without end through its OnLoad (LevelInited)" + cut}},
        {"two agents activating each other, each going back to sleep",
         {{"Sound", "a", {{"OnActivate", "ActivateAgentWithName:name=b|DeactivateAgentWithName:name=a"}}},
          {"Monster", "b", {{"OnActivate", "ActivateAgentWithName:name=a|DeactivateAgentWithName:name=b"}}}},
         {"{map}: Sound 'a' (id 6) and Monster 'b' (id 7) set each other off without end through their "
          "OnActivate (ActivateAgentWithName)" +
          cut}},
        {"one agent that deactivates and reactivates itself",
         {{"Sound",
           "blink",
           {{"OnActivate", "DeactivateAgentWithName:name=blink"},
            {"OnDeactivate", "ActivateAgentWithName:name=blink"}}}},
         {"{map}: Sound 'blink' (id 6) sets itself off without end through its OnActivate and OnDeactivate "
          "(ActivateAgentWithName, DeactivateAgentWithName)" +
          cut}},
        {"a loop through three agents and the broadcast, beside an innocent listener",
         {{"Sound", "x", {{"OnLoad", "ActivateAgentWithName:name=y"}}},
          {"Sound", "y", {{"OnActivate", "DeactivateAgentWithName:name=y|ActivateAgentWithName:name=z"}}},
          {"Sound", "z", {{"OnActivate", "LevelInited|DeactivateAgentWithName:name=z"}}},
          {"Sound", "listener", {{"OnLoad", "PlaySound:soundName=hum"}}}},
         {"{map}: Sound 'x' (id 6), Sound 'y' (id 7) and Sound 'z' (id 8) set each other off without end "
          "through their OnActivate and OnLoad (ActivateAgentWithName, LevelInited)" +
          cut}},
        {"delayed loads that double every round",
         {{"Sound", "a", {{"OnLoad", "LevelInited:afterDelay=1"}}},
          {"Sound", "b", {{"OnLoad", "LevelInited:afterDelay=2"}}}},
         {"{map}: Sound 'a' (id 6) and Sound 'b' (id 7) set each other off in ever growing numbers through "
          "their OnLoad (LevelInited); the game drops the delayed calls past the 100000 this level may "
          "hold"}},
        // Near misses: each ends, or goes round once a round like a clock.
        {"a LevelInited sent a bounded number of times",
         {{"Sound", "echo", {{"OnLoad", "LevelInited:count=3"}}}},
         {}},
        {"two agents activating each other but never going to sleep",
         {{"Sound", "a", {{"OnActivate", "ActivateAgentWithName:name=b"}}},
          {"Sound", "b", {{"OnActivate", "ActivateAgentWithName:name=a"}}}},
         {}},
        {"an agent that reactivates itself only when something else puts it to sleep",
         {{"Sound", "a", {{"OnDeactivate", "ActivateAgentWithName:name=a"}}}},
         {}},
        {"a clock: one delayed call that starts itself again",
         {{"Sound", "tick", {{"OnLoad", "LevelInited:afterDelay=5"}}}},
         {}},
        {"a blinking agent, going to sleep and waking after a delay",
         {{"Sound",
           "blink",
           {{"OnActivate", "DeactivateAgentWithName:name=blink;afterDelay=1"},
            {"OnDeactivate", "ActivateAgentWithName:name=blink;afterDelay=1"}}}},
         {}},
        {"a collectible, whose activation fires no OnActivate",
         {{"Collectible",
           "coin",
           {{"loopSound", "hum"},
            {"OnActivate", "DeactivateAgentWithName:name=coin"},
            {"OnDeactivate", "ActivateAgentWithName:name=coin"}}}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Demo d;
        d.extra = c.agents;
        const Levels levels{d};
        std::vector<std::string> expected;
        for (const auto& line : c.checker) expected.push_back(in_content(line, levels.content()));
        EXPECT_EQ(check_levels(levels.content().string()).problems, expected);
    }
}

// A hostile map can chain agents far deeper than the call stack goes.
TEST(LevelCheck, ALongChainOfAgentsIsCheckedWithoutRecursion) {
    Demo d;
    constexpr int N = 50'000;
    // Agent i wakes the next one and then puts itself to sleep, so it can be woken again when the
    // chain comes round. The remainder closes the ring: agent 49999 wakes agent 0.
    for (int i = 0; i < N; ++i)
        d.extra.push_back({"Sound",
                           "s" + std::to_string(i),
                           {{"OnActivate", "ActivateAgentWithName:name=s" + std::to_string((i + 1) % N) +
                                               "|DeactivateAgentWithName:name=s" + std::to_string(i)}}});
    const Levels levels{d};
    const std::vector<std::string> problems = check_levels(levels.content().string(), {"demo"}).problems;
    // The whole ring is one problem, not one for each agent.
    ASSERT_EQ(problems.size(), 1u);
    // Five agents are named and the rest counted: 50,000 less 5 is 49,995.
    EXPECT_NE(problems[0].find(" and 49995 more agents set each other off without end"), std::string::npos)
        << problems[0];
    // The game's limits grow with the level: four entries for each of its
    // objects and statements, 150,006 with the demo's own.
    EXPECT_TRUE(problems[0].ends_with("; the game cuts the chain short after 600024 deliveries a step"))
        << problems[0];
}

TEST(LevelCheck, ABuiltFolderAlsoNeedsEveryDeclaredFile) {
    const Levels levels{Demo{}};
    // Removed after the build, so both playlists still declare the sound.
    fs::remove(levels.data() / "quorrel_sounds" / "effects" / "chime.wav");
    const fs::path playlist = levels.data() / "meta" / "S3DPlayListModel" / "demo.S3DPlayListModel#0.sexp";
    const fs::path next = levels.data() / "meta" / "S3DPlayListModel" / "next.S3DPlayListModel#0.sexp";
    const CheckResult r = check_levels(levels.data().string(), {"demo", "next"});
    // Stops the test here if the list is too short, before problems[0] is read.
    ASSERT_GE(r.problems.size(), 2u);
    EXPECT_EQ(r.problems[0],
              playlist.string() +
                  ": 'chime' is declared, but its file quorrel_sounds/effects/chime.wav is missing");
    // Next's playlist declares the sound as well and must be reported in its own name, exactly
    // once.
    EXPECT_EQ(std::count_if(r.problems.begin(), r.problems.end(),
                            [&](const std::string& p) { return p.starts_with(next.string() + ": 'chime'"); }),
              1);
}

TEST(LevelCheck, ALevelAskedForThatHasNoMapIsAProblem) {
    const Levels levels{Demo{}};
    const CheckResult r = check_levels(levels.content().string(), {"nxet"});
    ASSERT_FALSE(r.problems.empty());
    // The line begins with the path the map would have had, although no such file exists.
    EXPECT_EQ(r.problems[0], (levels.content() / "maps" / "nxet.json").string() +
                                 ": there is no level 'nxet'; did you mean 'next'?");
}

// Many runs at once keep none of their messages; what the run reports
// (warnings, what ended it, every sound) must not depend on them.
void expect_same_run_without_messages_kept(const Levels& levels, const RunSummary& kept) {
    // `kept` must come from a run of the same folder with the same arguments, or the two summaries
    // would differ for reasons that have nothing to do with the messages.
    LevelPlay bare = play_level("demo", 1, 120.0, std::nullopt, levels.data().string(), MessageLog::not_kept);
    // Shows that the option took effect; without this the comparison below could pass on two runs
    // that both kept everything.
    EXPECT_TRUE(bare.sim->messages().empty());
    EXPECT_TRUE(bare.sim->inputs().empty());
    // The summaries are compared as their printed lines, which covers all that a line reports.
    // Both sides are summarized with the same last argument, 0.0, so it cannot make them differ.
    EXPECT_EQ(summary_line(summarize(*bare.sim, bare.autopilot->steps(), 0.0)), summary_line(kept));
}

// The same mistakes played: every one that makes something silent or stuck
// in the game is a warning of the run, and a door to nowhere is no win.
TEST(SimWarnings, EachSilentMistakeIsAWarningOfTheRun) {
    for (const Mistake& m : mistakes()) {
        if (m.warning.empty()) continue;
        SCOPED_TRACE(m.what);
        Demo d;
        m.make(d);
        const Levels levels{d};
        LevelPlay play = play_level("demo", 1, 120.0, std::nullopt, levels.data().string());
        const RunSummary s = summarize(*play.sim, play.autopilot->steps(), 0.0);
        // The warning has to be among those of the run, not the only one, as a mistake may bring
        // others with it.
        EXPECT_NE(std::find(s.warnings.begin(), s.warnings.end(), m.warning), s.warnings.end())
            << ::testing::PrintToString(s.warnings);
        expect_same_run_without_messages_kept(levels, s);
        // Picks out the one row whose door leads to a level that does not exist. The run keeps the
        // misspelled name as its next level, but does not count as won.
        if (m.warning.starts_with("the level loads")) {
            EXPECT_EQ(s.next_level, "nxet");
            EXPECT_FALSE(s.won);
        }
    }
}

// A run that is lost says what ended it, as the map names it.
TEST(SimWarnings, ALostRunNamesWhatEndedIt) {
    Demo d;
    // The pit covers y from -170 to -130 around the lamp at -150, while the player starts outside
    // it at -200. Going for the first beacon therefore means entering it.
    d.floors = {
        {"pit", {-30, -170, 60, 40}, {{"z", "1"}, {"OnEnter", "ShutDownLevel|LoadLevelWithName:name=demo"}}}};
    const Levels levels{d};
    LevelPlay play = play_level("demo", 1, 120.0, std::nullopt, levels.data().string());
    const RunSummary s = summarize(*play.sim, play.autopilot->steps(), 0.0);
    expect_same_run_without_messages_kept(levels, s);
    EXPECT_FALSE(s.won);
    EXPECT_EQ(s.ended_by, "Surface 'pit'");
    // The floor's OnEnter sends ShutDownLevel first, but the message reported as the ending is the
    // LoadLevelWithName after it.
    EXPECT_EQ(s.ending_message, "LoadLevelWithName");
    EXPECT_EQ(outcome(s), "lost to Surface 'pit' (LoadLevelWithName)");
    const nlohmann::json line = nlohmann::json::parse(summary_line(s));
    EXPECT_EQ(line["ended_by"], "Surface 'pit'");
}

// The counterpart of the rows above: with no mistake made, the same level is won without a single
// warning, so those warnings are not noise of the fixture.
TEST(SimWarnings, ACleanRunHasNone) {
    const Levels levels{Demo{}};
    LevelPlay play = play_level("demo", 1, 120.0, std::nullopt, levels.data().string());
    const RunSummary s = summarize(*play.sim, play.autopilot->steps(), 0.0);
    EXPECT_TRUE(s.won);
    EXPECT_EQ(s.warnings, std::vector<std::string>{});
}

}  // namespace
}  // namespace quorrel
