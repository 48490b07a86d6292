/*
 * Checks how the level list is read from a property list, ordered and worded for the menu, and how
 * saved progress opens locked levels. Most tests write a list into a temporary data folder, load
 * it with load_hub_list() and compare the entries or their spoken text. The same XML is also
 * converted to the binary form, since both must give equal results. Lists that cannot be used must
 * give an empty result and not an error.
 */
#include "assets/hub_list.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace quorrel {
namespace {

// A level list as the game's tools write it, with the awkward rows the
// reader must cope with. Keys of the top level are not used.
const char* XML_LIST = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>level1</key>
	<dict>
		<key>fileName</key><string>quorRel_1</string>
		<key>positionInMenu</key><integer>1</integer>
		<key>altName</key><string>The Cellar</string>
		<key>title</key><string>Where it all begins</string>
		<key>unlocked</key><true/>
	</dict>
	<key>level2</key>
	<dict>
		<key>fileName</key><string>  quorRel_2 </string>
		<key>positionInMenu</key><integer>2</integer>
		<key>unlocked</key><false/>
	</dict>
	<key>level4</key>
	<dict>
		<key>fileName</key><string>quorRel_4</string>
		<key>positionInMenu</key><string>4</string>
		<key>altName</key><string></string>
	</dict>
	<key>level3b</key>
	<dict>
		<key>fileName</key><string>quorRel_3b</string>
		<key>positionInMenu</key><integer>3</integer>
		<key>altName</key><string>Second Stair</string>
	</dict>
	<key>level3a</key>
	<dict>
		<key>fileName</key><string>quorRel_3a</string>
		<key>positionInMenu</key><real>3.9</real>
		<key>altName</key><string>First Stair</string>
	</dict>
	<key>bonus</key>
	<dict>
		<key>fileName</key><string>quorRel_bonus</string>
		<key>positionInMenu</key><string>soon</string>
		<key>altName</key><integer>7</integer>
	</dict>
	<key>noFile</key>
	<dict>
		<key>positionInMenu</key><integer>5</integer>
	</dict>
	<key>blankFile</key>
	<dict>
		<key>fileName</key><string>   </string>
		<key>positionInMenu</key><integer>6</integer>
	</dict>
	<key>numberFile</key>
	<dict>
		<key>fileName</key><integer>8</integer>
	</dict>
	<key>version</key><string>3</string>
	<key>extras</key><array><string>quorRel_99</string></array>
</dict>
</plist>
)";

// A data folder of its own for each instance, removed when the instance goes out of scope.
class TempData {
public:
    TempData() {
        // The process id keeps test programs running at the same time apart, and the counter
        // separates folders within one program, where a test may hold two at once.
        root_ = fs::temp_directory_path() /
                ("quorrel_hub_list_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        fs::create_directories(root_ / "Exports");
    }
    ~TempData() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string root() const { return root_.string(); }
    // The default name matches the one load_hub_list() looks for when it is given no app. Binary
    // mode keeps the bytes of a binary list unaltered.
    void write_list(const std::string& bytes, const std::string& app = "The Quorrel") const {
        std::ofstream(root_ / "Exports" / (app + "_hubList.plist"), std::ios::binary) << bytes;
    }

private:
    static inline int counter_ = 0;
    fs::path root_;
};

std::string to_binary(const std::string& xml) {
    plist_t doc = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &doc);
    EXPECT_NE(doc, nullptr);
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(doc, &bin, &length);
    // The length is passed because a binary list can contain zero bytes. The text is copied before
    // the library's buffer and the document are freed.
    std::string out(bin, length);
    plist_to_bin_free(bin);
    plist_free(doc);
    return out;
}

std::vector<std::string> spoken_rows(const std::vector<LevelEntry>& entries) {
    std::vector<std::string> out;
    for (const LevelEntry& e : entries) out.push_back(e.spoken());
    return out;
}

TEST(HubList, ReadsRowsInMenuOrder) {
    TempData data;
    data.write_list(XML_LIST);
    auto entries = load_hub_list(data.root());
    // Six rows survive. Entries without a file name, with a blank or numeric one, or that are not
    // dictionaries are dropped. The position "soon" counts as 0, the text "4" as 4 and the real
    // 3.9 as 3, so the two stairs tie and First Stair comes first although the file lists it
    // second. A missing alternative name falls back to the file name, but an empty one is kept, as
    // level 4 shows.
    EXPECT_EQ(spoken_rows(entries),
              (std::vector<std::string>{
                  "Level 0: quorRel_bonus; locked",  // a name that is not text: the file name
                  "Play Level 1: The Cellar",
                  "Level 2: quorRel_2; locked",
                  "Level 3: First Stair; locked",
                  "Level 3: Second Stair; locked",
                  "Level 4: ; locked",
              }));
}

TEST(HubList, EntryFields) {
    TempData data;
    data.write_list(XML_LIST);
    auto entries = load_hub_list(data.root());
    // The size is asserted first because the lines below index into the list.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[1], (LevelEntry{"quorRel_1", "The Cellar", "Where it all begins", 1, true}));
    // The spaces around the file name are trimmed, the missing alternative name takes the trimmed
    // file name, and the missing title stays empty.
    EXPECT_EQ(entries[2], (LevelEntry{"quorRel_2", "quorRel_2", "", 2, false}));
    EXPECT_EQ(entries[0].file_name, "quorRel_bonus");
    EXPECT_EQ(entries[0].position, 0);
}

TEST(HubList, BinaryAndXmlReadAlike) {
    TempData xml, bin;
    xml.write_list(XML_LIST);
    bin.write_list(to_binary(XML_LIST));
    auto from_xml = load_hub_list(xml.root());
    // Without this, two lists that both failed to load would compare equal and pass.
    ASSERT_FALSE(from_xml.empty());
    EXPECT_EQ(load_hub_list(bin.root()), from_xml);
}

TEST(HubList, NamedAfterTheApp) {
    TempData data;
    data.write_list(XML_LIST, "Other Game");
    // The list is there but under another app's name, so the default lookup must not pick it up.
    EXPECT_TRUE(load_hub_list(data.root()).empty());
    EXPECT_EQ(load_hub_list(data.root(), "Other Game").size(), 6u);
    // Compared as paths, so that the kind of slash used in joining does not matter.
    EXPECT_EQ(fs::path(hub_list_path("/d", "The Quorrel")), fs::path("/d/Exports/The Quorrel_hubList.plist"));
}

TEST(HubList, UnreadableListsGiveNoLevels) {
    TempData missing;
    // The first folder has an Exports folder but no list in it; the second does not exist at all.
    EXPECT_TRUE(load_hub_list(missing.root()).empty());
    EXPECT_TRUE(load_hub_list(missing.root() + "/nowhere").empty());

    // The bad lists are empty, plain text, a binary header followed by junk, a binary list cut to
    // 40 bytes and unclosed XML, then two well-formed lists whose top level is not a dictionary.
    // The array is refused even though it holds a usable row. The explicit length 11 is the 8
    // header characters plus 3 bytes.
    const std::string not_lists[] = {
        "",
        "not a property list",
        std::string("bplist00\xff\xff\xff", 11),
        to_binary(XML_LIST).substr(0, 40),
        R"(<?xml version="1.0"?><plist version="1.0"><dict><key>a</key>)",
        R"(<?xml version="1.0"?><plist version="1.0"><array><dict><key>fileName</key>)"
        R"(<string>quorRel_1</string></dict></array></plist>)",
        R"(<?xml version="1.0"?><plist version="1.0"><string>quorRel_1</string></plist>)",
    };
    for (const std::string& bytes : not_lists) {
        TempData data;
        data.write_list(bytes);
        EXPECT_TRUE(load_hub_list(data.root()).empty()) << bytes;
    }
}

TEST(HubList, TextAndRealPositions) {
    const char* list = R"(<?xml version="1.0"?><plist version="1.0"><dict>
        <key>a</key><dict><key>fileName</key><string>a</string><key>positionInMenu</key><string> 12 </string></dict>
        <key>b</key><dict><key>fileName</key><string>b</string><key>positionInMenu</key><string>4.5</string></dict>
        <key>c</key><dict><key>fileName</key><string>c</string><key>positionInMenu</key><real>-2.7</real></dict>
        <key>d</key><dict><key>fileName</key><string>d</string><key>positionInMenu</key><integer>-3</integer></dict>
        <key>e</key><dict><key>fileName</key><string>e</string><key>positionInMenu</key><true/></dict>
        </dict></plist>)";
    // Both forms are tried because numbers and flags are stored differently in each.
    for (bool binary : {false, true}) {
        TempData data;
        data.write_list(binary ? to_binary(list) : std::string(list));
        std::vector<std::pair<std::string, long long>> got;
        for (const LevelEntry& e : load_hub_list(data.root())) got.emplace_back(e.file_name, e.position);
        // The text " 12 " is trimmed and read as 12, but the text "4.5" is not a whole number and
        // gives 0. A real is cut towards zero, so -2.7 becomes -2, and a flag gives 0. Negative
        // positions sort ahead of the rest.
        EXPECT_EQ(got, (std::vector<std::pair<std::string, long long>>{
                           {"d", -3}, {"c", -2}, {"b", 0}, {"e", 0}, {"a", 12}}))
            << (binary ? "binary" : "xml");
    }
}

// Stands in for the saved progress: anything with is_level_unlocked works.
struct FakeProgress {
    std::set<std::string> unlocked;
    // The level is looked up by its file name, not by the name shown in the menu.
    bool is_level_unlocked(const std::string& level) const { return unlocked.count(level) > 0; }
};

TEST(LevelEntryUnlock, ProgressOpensLockedLevels) {
    LevelEntry first{"quorRel_1", "The Cellar", "", 1, true};
    LevelEntry second{"quorRel_2", "The Stair", "", 2, false};
    FakeProgress progress{{"quorRel_2"}};
    FakeProgress fresh;

    EXPECT_FALSE(second.is_unlocked());
    EXPECT_FALSE(second.is_unlocked(nullptr));
    // The cast gives the null pointer a progress type, so this covers a caller whose progress
    // pointer happens to be null, as distinct from the bare nullptr above.
    EXPECT_FALSE(second.is_unlocked(static_cast<const FakeProgress*>(nullptr)));
    // Progress that does not know the level leaves it locked.
    EXPECT_FALSE(second.is_unlocked(&fresh));
    EXPECT_TRUE(second.is_unlocked(&progress));
    EXPECT_EQ(second.spoken(), "Level 2: The Stair; locked");
    EXPECT_EQ(second.spoken(&progress), "Play Level 2: The Stair");
    // A plain callable can take the place of a progress object; it too is asked with the file
    // name.
    EXPECT_EQ(second.spoken([](const std::string& n) { return n == "quorRel_2"; }),
              "Play Level 2: The Stair");

    // The file's flag opens a level whatever the progress says.
    EXPECT_TRUE(first.is_unlocked(&fresh));
    EXPECT_EQ(first.spoken(), "Play Level 1: The Cellar");
}

}  // namespace
}  // namespace quorrel
