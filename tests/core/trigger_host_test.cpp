/*
 * Checks how a host turns events into messages on a bus: which statements fire, how often, what
 * they carry and when they are delivered. Tests build records with make_trigger, give them to a
 * host, raise an event through trigger() and compare the result with what the bus holds or what
 * Delivered recorded. Messages wait on the bus until drain() or update(), so pending() and
 * scheduled() are read before that call and delivered names after it. The closing tests need no
 * host: they cover exact name matching and the keys of a player state record.
 */
#include "core/trigger_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/messages.h"

namespace quorrel {
namespace {

using ::testing::ElementsAre;

// The defaults describe a statement with no firing limit, no swallowed events and no delay. The
// malformed flag is not a parameter; a test that needs it sets it on the result.
Trigger make_trigger(std::string type, std::string message, std::map<std::string, std::string> params = {},
                     std::optional<long long> count = std::nullopt,
                     std::optional<long long> after_count = std::nullopt, double after_delay = 0.0) {
    Trigger t;
    t.trigger_type = std::move(type);
    t.notification_name = std::move(message);
    t.parameters = std::move(params);
    t.count = count;
    t.after_count = after_count;
    t.after_delay = after_delay;
    return t;
}

// Records every delivery on the bus as (name, params).
struct Delivered {
    // Holds copies of name and parameters, so tests can inspect them after delivery has ended.
    std::vector<std::pair<std::string, Params>> all;
    explicit Delivered(MessageBus& bus) {
        // With no name given the subscription takes messages of every name. The callback captures
        // this, so the recorder must stay at its address for as long as the bus delivers.
        bus.subscribe(std::nullopt, this, [this](std::string_view name, const Params& p) {
            all.emplace_back(std::string(name), p);
        });
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& [n, p] : all) out.push_back(n);
        return out;
    }
};

// ---- Budgets ---------------------------------------------------------------

struct BudgetCase {
    const char* name;
    // Unset means no limit; zero or a negative number means the statement never fires.
    std::optional<long long> count;
    // The number, counted from 1, of the first event that may fire: 3 gives 00111. Unset, or 1 and
    // below, fires from the first event.
    std::optional<long long> after_count;
    // The length also sets how many events are raised, so "000" raises three.
    std::string fires;  // one character per matching event: 1 sent, 0 silent
};

// GoogleTest finds this by argument lookup and shows the case name in failure output.
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class TriggerBudgets : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(TriggerBudgets, FireOnTheStatedEvents) {
    const BudgetCase& c = GetParam();
    MessageBus bus;
    TriggerHost host(bus, "door");
    host.add_trigger(make_trigger("OnCollide", "TAV_MESSAGE_X", {}, c.count, c.after_count));
    std::string fired;
    // trigger() returns how many statements fired. The host holds one statement, so 1 is the only
    // result counted as sent.
    for (std::size_t i = 0; i < c.fires.size(); ++i) fired += host.trigger("OnCollide") == 1 ? '1' : '0';
    EXPECT_EQ(fired, c.fires);
    // The statements have no delay and the bus is never drained, so each firing is still queued
    // here: CountTwo leaves 2.
    EXPECT_EQ(bus.pending(), static_cast<int>(std::count(fired.begin(), fired.end(), '1')));
}

// Swallowed events use up the count as well. With count 3 and after count 2, event 1 is swallowed,
// events 2 and 3 fire, and the budget is then gone: 01100. With count 1 and after count 2, the
// swallowed event takes the only firing.
INSTANTIATE_TEST_SUITE_P(Host, TriggerBudgets,
                         ::testing::Values(BudgetCase{"NoLimit", std::nullopt, std::nullopt, "11111"},
                                           BudgetCase{"CountTwo", 2, std::nullopt, "11000"},
                                           BudgetCase{"CountZeroNeverFires", 0, std::nullopt, "00000"},
                                           BudgetCase{"NegativeCountNeverFires", -1, std::nullopt, "000"},
                                           BudgetCase{"AfterCountThree", std::nullopt, 3, "00111"},
                                           BudgetCase{"AfterCountOneFiresAtOnce", std::nullopt, 1, "111"},
                                           BudgetCase{"AfterCountZeroFiresAtOnce", std::nullopt, 0, "111"},
                                           BudgetCase{"NegativeAfterCountFiresAtOnce", std::nullopt, -4,
                                                      "111"},
                                           BudgetCase{"SwallowedEventSpendsTheOnlyFiring", 1, 2, "00000"},
                                           BudgetCase{"CountThreeAfterTwo", 3, 2, "01100"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(TriggerHost, BudgetsBelongToTheHostAndResetRestoresThem) {
    MessageBus bus;
    const Trigger once = make_trigger("OnEnter", "TAV_MESSAGE_X", {}, 1, 2);
    TriggerHost a(bus, "a"), b(bus, "b");
    a.add_trigger(once);
    b.add_triggers({once});
    EXPECT_EQ(a.trigger("OnEnter"), 0);  // the after count swallows it
    EXPECT_EQ(a.trigger("OnEnter"), 0);  // budget spent
    EXPECT_EQ(b.trigger("OnEnter"), 0) << "b counts on its own";
    EXPECT_EQ(a.triggers()[0].count, 1) << "the record itself is never spent";

    TriggerHost c(bus, "c");
    c.add_trigger(make_trigger("OnEnter", "TAV_MESSAGE_X", {}, std::nullopt, 2));
    EXPECT_EQ(c.trigger("OnEnter"), 0);
    EXPECT_EQ(c.trigger("OnEnter"), 1);
    // Without the reset the next event would be the third and would fire; a 0 followed by a 1
    // shows the counting starting again.
    c.reset_triggers();
    EXPECT_EQ(c.trigger("OnEnter"), 0) << "the after count starts over";
    EXPECT_EQ(c.trigger("OnEnter"), 1);
}

// ---- What a fired trigger sends ----------------------------------------------

TEST(TriggerHost, SendsStatementParametersWithTheHostsNameAndCurrentPosition) {
    MessageBus bus;
    Delivered delivered(bus);
    TriggerHost host(bus, "bell", Point{1, 2});
    // The statement brings its own position and senderName, and the host's values must replace
    // both, while name and value pass through.
    host.add_trigger(make_trigger(
        "OnCollide", "TAV_MESSAGE_MoveObjectToPositionWithName",
        {{"name", "crate"}, {"value", "40"}, {"position", "(9, 9)"}, {"senderName", "impostor"}}));
    // Moving after the statement was added shows that the position is not fixed at that point:
    // neither (1, 2) nor (9, 9) may arrive.
    host.set_position(Point{-3.5, 7});

    EXPECT_EQ(host.trigger("OnCollide"), 1);
    EXPECT_TRUE(delivered.all.empty()) << "a trigger is never delivered inline";
    bus.drain();

    // Asserted rather than expected, because the next line indexes the first element.
    ASSERT_EQ(delivered.all.size(), 1u);
    const auto& [name, p] = delivered.all[0];
    EXPECT_EQ(name, "TAV_MESSAGE_MoveObjectToPositionWithName");
    EXPECT_EQ(p.text("name"), "crate");
    EXPECT_EQ(p.number("value"), 40.0);
    EXPECT_EQ(p.text("senderName"), "bell");
    EXPECT_EQ(p.point("position"), (Point{-3.5, 7}));
}

TEST(TriggerHost, MatchesTypesInAnyCaseAndFiresInListOrder) {
    MessageBus bus;
    Delivered delivered(bus);
    TriggerHost host(bus, "h");
    host.add_triggers({make_trigger("OnCollide", "first"), make_trigger("OnEnter", "other"),
                       make_trigger("ONCOLLIDE", "second"), make_trigger("oncollide", "third")});
    EXPECT_EQ(host.trigger("oncollide"), 3);
    // The whole type must match: one letter fewer or one more fires nothing.
    EXPECT_EQ(host.trigger("OnCollid"), 0);
    EXPECT_EQ(host.trigger("OnCollideX"), 0);
    bus.drain();
    EXPECT_THAT(delivered.names(), ElementsAre("first", "second", "third"));
}

TEST(TriggerHost, NonPositiveDelaysQueueAndPositiveDelaysSchedule) {
    MessageBus bus;
    Delivered delivered(bus);
    // The clock is set before the event because delays count from it: 10.0 plus 0.5 falls due at
    // 10.5.
    bus.set_now(10.0);
    TriggerHost host(bus, "h");
    host.add_triggers({make_trigger("OnLoad", "zero", {}, std::nullopt, std::nullopt, 0.0),
                       make_trigger("OnLoad", "negative", {}, std::nullopt, std::nullopt, -1.0),
                       make_trigger("OnLoad", "half", {}, std::nullopt, std::nullopt, 0.5)});
    // The result counts scheduled messages as well as queued ones.
    EXPECT_EQ(host.trigger("OnLoad"), 3);
    EXPECT_EQ(bus.pending(), 2);
    EXPECT_EQ(bus.scheduled(), 1);

    bus.update(10.0);
    EXPECT_THAT(delivered.names(), ElementsAre("zero", "negative"));
    bus.update(10.49);
    EXPECT_EQ(delivered.all.size(), 2u);
    // An entry is due at its exact time, not only after it. Both 0.5 and 10.5 are exact in binary,
    // so the comparison does not hang on rounding.
    bus.update(10.5);
    EXPECT_THAT(delivered.names(), ElementsAre("zero", "negative", "half"));
}

TEST(TriggerHost, DelayedMessagesAreWithdrawnByTheHostsTokens) {
    MessageBus bus;
    Delivered delivered(bus);
    TriggerHost host(bus, "h"), other(bus, "o");
    const Trigger delayed = make_trigger("OnLoad", "late", {}, std::nullopt, std::nullopt, 0.5);
    // Statements 1 and 2 are equal records, so the token must depend on the place in the list, not
    // on the content.
    host.add_triggers({make_trigger("OnLoad", "now"), delayed, delayed});
    other.add_trigger(delayed);
    host.trigger("OnLoad");
    host.trigger("OnLoad");
    other.trigger("OnLoad");

    // Five entries are scheduled: two firings of two delayed statements, plus one from the other
    // host. This takes 2, the next call 2, and 1 remains. The two queued "now" messages are not
    // withdrawn.
    EXPECT_EQ(bus.cancel(host.trigger_token(1)), 2) << "one per firing of statement 1";
    EXPECT_EQ(host.cancel_pending_triggers(), 2) << "statement 2's firings; 1 is already withdrawn";
    EXPECT_EQ(bus.scheduled(), 1) << "another host's delays are not touched";
    bus.update(1.0);
    // Due delayed entries go out before the queue is drained.
    EXPECT_THAT(delivered.names(), ElementsAre("late", "now", "now"));
}

TEST(TriggerHost, MalformedStatementsStillSendTheirMessage) {
    MessageBus bus;
    Delivered delivered(bus);
    TriggerHost host(bus, "h");
    // The name contains colons and must arrive whole.
    Trigger t = make_trigger("OnCollide", "TAV_MESSAGE_A:B:C");
    t.malformed = true;
    host.add_trigger(t);
    EXPECT_EQ(host.trigger("OnCollide"), 1);
    bus.drain();
    EXPECT_THAT(delivered.names(), ElementsAre("TAV_MESSAGE_A:B:C"));
}

// ---- addressed_to ------------------------------------------------------------

struct AddressCase {
    const char* name;
    Params params;
    std::string own_name;
    std::string key;
    bool addressed;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class AddressedTo : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressedTo, ComparesExactly) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(addressed_to(c.params, c.own_name, c.key), c.addressed);
}

// An empty value addresses nobody, even when the own name is empty too, so equality alone is not
// enough. A number is compared through its text form: 7.0 matches "7".
INSTANTIATE_TEST_SUITE_P(
    Host, AddressedTo,
    ::testing::Values(
        AddressCase{"Exact", {{"name", std::string("door")}}, "door", "name", true},
        AddressCase{"Missing", {{"other", std::string("door")}}, "door", "name", false},
        AddressCase{"EmptyValue", {{"name", std::string("")}}, "door", "name", false},
        AddressCase{"EmptyOnBothSides", {{"name", std::string("")}}, "", "name", false},
        AddressCase{"DiffersInCase", {{"name", std::string("Door")}}, "door", "name", false},
        AddressCase{"OtherKey", {{"agentName", std::string("bell")}}, "bell", "agentName", true},
        AddressCase{"OtherKeyIgnoresName", {{"name", std::string("bell")}}, "bell", "agentName", false},
        AddressCase{"NumberReadAsText", {{"name", 7.0}}, "7", "name", true}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- The catalogue -----------------------------------------------------------

TEST(PlayerStateRecord, CarriesEveryKeyReceiversRead) {
    PlayerStateRecord r;
    r.position = {3, 4};
    r.speed = "s1";
    r.last_foot = "L";
    r.orientation = 1.5;
    r.orientation_vector = {0, 1};
    r.state = PLAYER_TRIPPED;
    const Params p = r.to_params();
    EXPECT_EQ(p.point(param::position), (Point{3, 4}));
    EXPECT_EQ(p.text(param::speed), "s1");
    EXPECT_EQ(p.text(param::lastFoot), "L");
    EXPECT_EQ(p.number(param::orientation), 1.5);
    EXPECT_EQ(p.point(param::orientationVector), (Point{0, 1}));
    EXPECT_EQ(p.number(param::state), 3.0);
    EXPECT_EQ(p.text(param::stateTextValue), "tripped");
    // Together with the seven reads above, the size shows that no further key is present.
    EXPECT_EQ(p.size(), 7u);

    // Refilling a record that held another state gives the same record.
    PlayerStateRecord other;
    // Its other fields keep their defaults, so fill() has to overwrite old values rather than only
    // add keys.
    other.speed = "s3";
    Params refilled = other.to_params();
    r.fill(refilled);
    EXPECT_EQ(refilled, p);
    // A record holding a key of its own, or missing one, is refilled key by key.
    Params odd = other.to_params();
    // One key out and one in keeps the size at seven, so the size alone cannot tell this record
    // from a complete one.
    odd.erase(std::string(param::orientationVector));
    odd.emplace("aaa", 1.0);
    r.fill(odd);
    // With the foreign key gone, equality requires that orientationVector is back and "s3" has
    // been replaced.
    odd.erase("aaa");
    EXPECT_EQ(odd, p);

    EXPECT_EQ(player_state_text(PLAYER_STILL), "still");
    EXPECT_EQ(player_state_text(PLAYER_JUMPING), "jumping");
    // A state without a word of its own reads as its number.
    EXPECT_EQ(player_state_text(12), "12");
}

}  // namespace
}  // namespace quorrel
