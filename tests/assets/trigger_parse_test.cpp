/*
 * Checks how an object's properties become Trigger records. The property key gives the trigger
 * type, its value is split at | into statements, and each statement is a message word, optionally
 * followed by a colon and key=value pairs separated by semicolons. The first tests hand single
 * statements to parse_trigger_statement; the later ones hand whole property maps to
 * parse_triggers, which picks the keys by object type. A statement that breaks the grammar is
 * marked and kept, while an empty one is dropped.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "assets/trigger_parser.h"

namespace quorrel {
namespace {

using Params = std::map<std::string, std::string>;

TEST(TriggerStatement, Grammar) {
    struct Row {
        const char* statement;
        const char* message;
        // What is left once count, afterCount and afterDelay are taken out. A repeated key keeps
        // its last value, so x=1;x=2 leaves 2, and a key with nothing after the = is kept with an
        // empty value.
        Params parameters;
        // An empty optional means that no usable number was given, which differs from a written 0:
        // afterCount=0 must arrive as 0.
        std::optional<long long> count;
        std::optional<long long> after_count;
        // Not optional, so a missing or unreadable delay cannot be told from a written 0.
        double after_delay;
        // Set for an empty or broken pair and for a second colon. A bad pair is left out alone:
        // A:x=1=2;y=3;count=4 still yields y and the count. After a second colon nothing is split,
        // and the whole statement becomes the message.
        bool malformed;
    };
    // Counts are read as real numbers and cut toward zero: 3.9 gives 3 and -2.7 gives -2. A value
    // too large for long long, such as 1e30, becomes the largest one. Text that is no finite
    // number counts as not given and does not mark the statement malformed.
    const Row rows[] = {
        {"FollowPathWithName:name=path1",
         "TAV_MESSAGE_FollowPathWithName",
         {{"name", "path1"}},
         {},
         {},
         0,
         false},
        {"ChangeInactivityTime:value=20",
         "TAV_MESSAGE_ChangeInactivityTime",
         {{"value", "20"}},
         {},
         {},
         0,
         false},
        {"LevelFailed", "TAV_MESSAGE_LevelFailed", {}, {}, {}, 0, false},
        {"TAV_MESSAGE_PortStopSound:soundName=LVL5b",
         "TAV_MESSAGE_PortStopSound",
         {{"soundName", "LVL5b"}},
         {},
         {},
         0,
         false},
        // Reserved keys are read, never passed on.
        {"A:count=2;afterCount=3.9;afterDelay=1.5;x=1", "TAV_MESSAGE_A", {{"x", "1"}}, 2, 3, 1.5, false},
        {"A:count=-2.7;afterCount=0", "TAV_MESSAGE_A", {}, -2, 0, 0, false},
        {"A:count=abc;afterCount=inf;afterDelay=soon", "TAV_MESSAGE_A", {}, {}, {}, 0, false},
        {"A:count=;afterDelay=", "TAV_MESSAGE_A", {}, {}, {}, 0, false},
        {"A:count=1e30", "TAV_MESSAGE_A", {}, 9223372036854775807LL, {}, 0, false},
        // Reserved keys are matched exactly; other keys and values keep their blanks.
        {"A:Count=2; x = 1 ;y=2",
         "TAV_MESSAGE_A",
         {{"Count", "2"}, {" x ", " 1 "}, {"y", "2"}},
         {},
         {},
         0,
         false},
        {"A:x=1;x=2", "TAV_MESSAGE_A", {{"x", "2"}}, {}, {}, 0, false},
        {"A:x=", "TAV_MESSAGE_A", {{"x", ""}}, {}, {}, 0, false},
        // What does not follow the grammar is marked, and the rest kept.
        {"A:x=1;", "TAV_MESSAGE_A", {{"x", "1"}}, {}, {}, 0, true},
        {"A:", "TAV_MESSAGE_A", {}, {}, {}, 0, true},
        {"A:x", "TAV_MESSAGE_A", {}, {}, {}, 0, true},
        {"A:x=1=2;y=3;count=4", "TAV_MESSAGE_A", {{"y", "3"}}, 4, {}, 0, true},
        {"A:b=1::c", "TAV_MESSAGE_A:b=1::c", {}, {}, {}, 0, true},
        {"A:x=1:count=2", "TAV_MESSAGE_A:x=1:count=2", {}, {}, {}, 0, true},
        // The message word is never changed but for the prefix.
        {"tav_message_x", "TAV_MESSAGE_tav_message_x", {}, {}, {}, 0, false},
        {"Play Sound:a=b", "TAV_MESSAGE_Play Sound", {{"a", "b"}}, {}, {}, 0, false},
    };
    for (const Row& r : rows) {
        Trigger t = parse_trigger_statement("OnCollide", r.statement);
        // All rows share the expectations below, so the statement is added to each failure message
        // to tell them apart.
        SCOPED_TRACE(r.statement);
        EXPECT_EQ(t.trigger_type, "OnCollide");
        EXPECT_EQ(t.notification_name, r.message);
        EXPECT_EQ(t.parameters, r.parameters);
        EXPECT_EQ(t.count, r.count);
        EXPECT_EQ(t.after_count, r.after_count);
        EXPECT_EQ(t.after_delay, r.after_delay);
        EXPECT_EQ(t.malformed, r.malformed);
        EXPECT_EQ(t.raw, r.statement);
    }
}

TEST(TriggerStatement, RawIsTrimmed) {
    // The outer blanks go before the statement is split; otherwise the last value would be "a"
    // with a blank and a tab behind it.
    Trigger t = parse_trigger_statement("OnEnter", "  PlaySound:soundName=a \t");
    EXPECT_EQ(t.raw, "PlaySound:soundName=a");
    EXPECT_EQ(t.parameters.at("soundName"), "a");
}

TEST(TriggerStatement, CloneIsIndependent) {
    Trigger t = parse_trigger_statement("OnEnter", "PlaySound:soundName=a");
    Trigger c = t.clone();
    c.parameters["soundName"] = "b";
    EXPECT_EQ(t.parameters.at("soundName"), "a");
}

TEST(MessageName, PrefixOnlyWhenMissing) {
    EXPECT_EQ(message_name("PlaySound"), "TAV_MESSAGE_PlaySound");
    EXPECT_EQ(message_name("TAV_MESSAGE_PlaySound"), "TAV_MESSAGE_PlaySound");
    // The prefix is looked for at the very first character and nothing is trimmed, so a leading
    // blank means that it is missing and gets added again.
    EXPECT_EQ(message_name(" TAV_MESSAGE_x"), "TAV_MESSAGE_ TAV_MESSAGE_x");
    EXPECT_EQ(message_name("TAV_ACTION_OneStep"), "TAV_MESSAGE_TAV_ACTION_OneStep");
}

// Reduces each trigger to its type and message, so one comparison covers a whole list with its
// order. Parameters and the malformed flag are lost, so tests about those look at the triggers
// themselves.
std::vector<std::string> describe(const std::vector<Trigger>& triggers) {
    std::vector<std::string> out;
    for (const Trigger& t : triggers) out.push_back(t.trigger_type + " " + t.notification_name);
    return out;
}

TEST(ParseTriggers, KeysInTheTypesOrderThenStatementsInOrder) {
    // Map order (alphabetical) differs from the firing order of the keys.
    std::map<std::string, std::string> props = {
        {"OnSoundEnd", "E"},         {"OnLoad", "D"},    {"OnCollide", "C1|C2"}, {"OnActivate", "A"},
        {"OnShoot", "NotForSounds"}, {"soundName", "x"},
    };
    // Walking the map would give OnCollide before OnLoad, but the expected list has OnLoad second.
    // OnShoot drops out because a Sound does not have that trigger, and soundName because it is an
    // ordinary property.
    EXPECT_EQ(describe(parse_triggers("Sound", props)),
              (std::vector<std::string>{"OnActivate TAV_MESSAGE_A", "OnLoad TAV_MESSAGE_D",
                                        "OnCollide TAV_MESSAGE_C1", "OnCollide TAV_MESSAGE_C2",
                                        "OnSoundEnd TAV_MESSAGE_E"}));
}

TEST(ParseTriggers, EmptyStatementsAreDropped) {
    for (const char* value : {"", "   ", "|", " || ", "\t|\n"}) {
        EXPECT_TRUE(parse_triggers("Sound", {{"OnCollide", value}}).empty()) << "[" << value << "]";
    }
    // Splitting gives "A", "", " B " and "". The two empty pieces vanish and B loses its blanks.
    EXPECT_EQ(describe(parse_triggers("Sound", {{"OnCollide", "A|| B |"}})),
              (std::vector<std::string>{"OnCollide TAV_MESSAGE_A", "OnCollide TAV_MESSAGE_B"}));
}

TEST(ParseTriggers, WhichKeysAreTriggersDependsOnTheType) {
    // One map serves all rows, so the type alone decides the outcome. onCollide and OnCollect turn
    // up in no expected list: key names are matched with their exact case, and a similar name is
    // not enough.
    std::map<std::string, std::string> props = {
        {"OnActivate", "Act"}, {"OnCollide", "Col"}, {"OnEnter", "Ent"},     {"OnTrip", "Trip"},
        {"OnShoot", "Shot"},   {"OnStart", "Start"}, {"onCollide", "lower"}, {"OnCollect", "Collect"},
    };
    struct Row {
        const char* type;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"Collectible", {"OnActivate TAV_MESSAGE_Act", "OnCollide TAV_MESSAGE_Col"}},
        {"Monster", {"OnActivate TAV_MESSAGE_Act", "OnCollide TAV_MESSAGE_Col", "OnShoot TAV_MESSAGE_Shot"}},
        {"Beatable", {"OnActivate TAV_MESSAGE_Act", "OnShoot TAV_MESSAGE_Shot"}},
        {"Position", {"OnActivate TAV_MESSAGE_Act"}},
        {"Player", {"OnTrip TAV_MESSAGE_Trip"}},
        {"PlayerListener", {"OnStart TAV_MESSAGE_Start", "OnTrip TAV_MESSAGE_Trip"}},
        {"Room", {"OnEnter TAV_MESSAGE_Ent"}},
        {"ActionSurface", {"OnEnter TAV_MESSAGE_Ent"}},
        {"Path", {}},
        {"Lamp", {"OnActivate TAV_MESSAGE_Act"}},  // unknown types have the agent triggers
    };
    for (const Row& r : rows) EXPECT_EQ(describe(parse_triggers(r.type, props)), r.expected) << r.type;
}

TEST(ParseTriggers, MalformedStatementsStayInTheList) {
    // Bad lacks an = in its pair, and Worse has a second colon. Both keep their place in the list,
    // so the good statement before them is not affected.
    auto triggers = parse_triggers("NPC", {{"OnCollide", "Good:a=1|Bad:a|Worse:a:b"}});
    ASSERT_EQ(triggers.size(), 3u);
    EXPECT_FALSE(triggers[0].malformed);
    EXPECT_TRUE(triggers[1].malformed);
    EXPECT_EQ(triggers[1].notification_name, "TAV_MESSAGE_Bad");
    EXPECT_TRUE(triggers[2].malformed);
    EXPECT_EQ(triggers[2].notification_name, "TAV_MESSAGE_Worse:a:b");
}

}  // namespace
}  // namespace quorrel
