/*
 * Drives message buses through immediate posts, queued messages, code blocks, delayed entries,
 * addressed subscriptions and scopes, and checks what is delivered, in which order and how often.
 * Most tests subscribe handlers that write into one shared Log, run a few steps and compare the
 * whole log, so a line too many fails just as a missing one does. A post delivers before it
 * returns, queued work waits for drain or update, and delayed entries wait for an update that
 * reaches their due time. Two tables hold the scenarios for delivery order and for the drain
 * limit, each run on a fresh bus. Many handlers capture locals of their test by reference, so
 * messages must be sent while those locals still exist.
 */
#include "core/message_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Everything a scenario delivers lands here as "label:message" (handlers)
// or as a plain word (code blocks and markers written by the script).
struct Log {
    std::vector<std::string> lines;
    void add(std::string s) { lines.push_back(std::move(s)); }
};

// Only the address is used, as the default owner of recorded handlers. Forgetting this owner
// therefore removes every handler that was recorded without an owner of its own.
const int kOwner = 0;

// A handler that writes "label:name" and then runs `then`, if given.
HandlerRef record(MessageBus& bus, Log& log, Topic topic, std::string label,
                  std::function<void()> then = nullptr, const void* owner = &kOwner) {
    return bus.subscribe(
        std::move(topic), owner,
        [&log, label = std::move(label), then = std::move(then)](std::string_view name, const Params&) {
            // The line is written before `then` runs, so whatever `then` delivers or throws comes
            // after this handler's own entry in the log.
            log.add(label + ":" + std::string(name));
            if (then) then();
        });
}

std::function<void()> note(Log& log, std::string word) {
    // The word is moved into the block, which may run long after the caller's string is gone. The
    // log is held by reference and has to outlive the block.
    return [&log, word = std::move(word)] { log.add(word); };
}

// ---- Delivery order --------------------------------------------------------

struct Scenario {
    const char* name;
    std::function<void(MessageBus&, Log&)> script;
    // The complete log, in order. Scripts may add a "|" to show on which side of a call something
    // happened.
    std::vector<std::string> expected;
};

// GoogleTest finds this by argument type and prints the scenario's name instead of the raw bytes
// of the struct.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class DeliveryOrder : public ::testing::TestWithParam<Scenario> {};

TEST_P(DeliveryOrder, DeliversInTheStatedOrder) {
    MessageBus bus;
    Log log;
    GetParam().script(bus, log);
    EXPECT_EQ(log.lines, GetParam().expected);
}

// The scripts capture nothing and get their bus and log as arguments, so one table can serve
// separate tests without sharing state.
const std::vector<Scenario> kScenarios = {
    {"NamedBeforeWildcardInSubscriptionOrder",
     [](MessageBus& bus, Log& log) {
         // The wildcard handler is subscribed first and still heard last, which shows that the
         // kind of subscription comes before its age. X listens to another name and must stay
         // silent.
         record(bus, log, std::nullopt, "W");
         record(bus, log, "m", "A");
         record(bus, log, "other", "X");
         record(bus, log, "m", "B");
         bus.post("m");
     },
     {"A:m", "B:m", "W:m"}},
    {"NestedPostIsDeliveredDepthFirst",
     [](MessageBus& bus, Log& log) {
         // The post inside A finishes completely, wildcard handler included, before B gets the
         // outer message.
         record(bus, log, "outer", "A", [&bus] { bus.post("inner"); });
         record(bus, log, "outer", "B");
         record(bus, log, "inner", "C");
         record(bus, log, std::nullopt, "W");
         bus.post("outer");
     },
     {"A:outer", "C:inner", "W:inner", "B:outer", "W:outer"}},
    {"HandlerAddedDuringDeliveryMissesThatMessage",
     [](MessageBus& bus, Log& log) {
         // The lambda keeps its own copy of this flag, which is why it is mutable. D is added by
         // the first call only: it misses the first post and hears the second.
         bool added = false;
         record(bus, log, "m", "A", [&bus, &log, added]() mutable {
             if (!std::exchange(added, true)) record(bus, log, "m", "D");
         });
         record(bus, log, "m", "B");
         bus.post("m");
         bus.post("m");
     },
     {"A:m", "B:m", "A:m", "B:m", "D:m"}},
    {"HandlerRemovedDuringDeliveryStillGetsIt",
     [](MessageBus& bus, Log& log) {
         // A captures this reference before it is filled in, and it is set before the first post.
         // It is a local of the script, so both posts must stay inside the script.
         HandlerRef b;
         record(bus, log, "m", "A", [&bus, &b] { bus.unsubscribe("m", b); });
         b = record(bus, log, "m", "B");
         bus.post("m");
         bus.post("m");
     },
     {"A:m", "B:m", "A:m"}},
    // The wildcard list is only snapshotted once the named handlers are done,
    // so the wildcard handler dropped by A misses the message.
    {"ScopeDroppedDuringDeliveryStillDeliversToTheNamedSnapshot",
     [](MessageBus& bus, Log& log) {
         record(bus, log, "m", "A", [&bus] { bus.drop_scope("level"); });
         {
             // B and W are recorded under "level" until this block closes. A was subscribed before
             // it, so A survives the drop and is the only one left for the second post.
             auto s = bus.scope("level");
             record(bus, log, "m", "B");
             record(bus, log, std::nullopt, "W");
         }
         bus.post("m");
         bus.post("m");
     },
     {"A:m", "B:m", "A:m"}},
    {"WildcardAddedByNamedHandlerHearsTheSameMessage",
     [](MessageBus& bus, Log& log) {
         // The wildcard list is read after the named handlers have run, so W gets the very message
         // during which it was added.
         bool added = false;
         record(bus, log, "m", "A", [&bus, &log, added]() mutable {
             if (!std::exchange(added, true)) record(bus, log, std::nullopt, "W");
         });
         bus.post("m");
     },
     {"A:m", "W:m"}},
    {"DrainRunsWaitingBlocksBeforeWaitingMessages",
     [](MessageBus& bus, Log& log) {
         // Blocks and messages are queued alternately, to show that drain goes by kind first and
         // by age only within a kind.
         record(bus, log, std::nullopt, "H");
         bus.enqueue("m1");
         bus.dispatch_async(note(log, "b1"));
         bus.enqueue("m2");
         bus.dispatch_async(note(log, "b2"));
         bus.drain();
     },
     {"b1", "b2", "H:m1", "H:m2"}},
    {"MessageQueuedByHandlerGoesInTheNextBatch",
     [](MessageBus& bus, Log& log) {
         record(bus, log, "m1", "A", [&bus] { bus.enqueue("m3"); });
         record(bus, log, "m2", "B");
         record(bus, log, "m3", "C");
         bus.enqueue("m1");
         bus.enqueue("m2");
         // The count covers all batches of the drain: m1 and m2 in the first, m3 in the second.
         EXPECT_EQ(bus.drain(), 3);
     },
     {"A:m1", "B:m2", "C:m3"}},
    {"BlockFromHandlerRunsAfterTheBatchAndBeforeItsMessages",
     [](MessageBus& bus, Log& log) {
         // Both items are queued in the middle of a batch. B still gets m2 first, then the block
         // runs, although m3 was queued before it.
         record(bus, log, "m1", "A", [&bus, &log] {
             bus.enqueue("m3");
             bus.dispatch_async(note(log, "block"));
         });
         record(bus, log, "m2", "B");
         record(bus, log, "m3", "C");
         bus.enqueue("m1");
         bus.enqueue("m2");
         bus.drain();
     },
     {"A:m1", "B:m2", "block", "C:m3"}},
    {"BlocksAddedByBlocksRunInTheSamePass",
     [](MessageBus& bus, Log& log) {
         record(bus, log, "m", "A");
         bus.enqueue("m");
         // The pass keeps taking blocks until none are left, so b2 runs before the message that
         // was waiting from the start.
         bus.dispatch_async([&bus, &log] {
             log.add("b1");
             bus.dispatch_async(note(log, "b2"));
         });
         bus.drain();
     },
     {"b1", "b2", "A:m"}},
    {"UpdateFiresDueEntriesByDueThenSequenceThenDrains",
     [](MessageBus& bus, Log& log) {
         // The entries at 0.2 fire before the one at 0.5 although that was scheduled first, and
         // the two at 0.2 fire in scheduling order. The entry at 0.9 stays behind. Queued work
         // comes after all fired entries, again with its block first.
         record(bus, log, std::nullopt, "H");
         bus.enqueue("queued");
         bus.dispatch_async(note(log, "block"));
         bus.post_after(0.5, "late");
         bus.call_after(0.2, &kOwner, note(log, "code"));
         bus.post_after(0.2, "early");
         bus.post_after(0.9, "notyet");
         bus.update(0.5);
     },
     {"code", "H:early", "H:late", "block", "H:queued"}},
    {"ZeroDelayFromAFiringEntryWaitsForTheNextUpdate",
     [](MessageBus& bus, Log& log) {
         // The new entry is due at once, but the running update has already settled what it fires.
         // A second update at the same time is enough to deliver it, so an entry that reschedules
         // itself with no delay cannot hold an update forever.
         record(bus, log, "a", "A", [&bus] { bus.post_after(0.0, "z"); });
         record(bus, log, "z", "Z");
         bus.post_after(1.0, "a");
         bus.update(1.0);
         log.add("|");
         bus.update(1.0);
     },
     {"A:a", "|", "Z:z"}},
    {"MessagesQueuedByFiredEntriesAreDrainedInTheSameUpdate",
     [](MessageBus& bus, Log& log) {
         record(bus, log, "a", "A", [&bus, &log] {
             bus.enqueue("q");
             bus.dispatch_async(note(log, "block"));
         });
         record(bus, log, "q", "Q");
         bus.post_after(0.1, "a");
         // The 2 stands for the block and "q". The delayed delivery of "a" is not part of the
         // count.
         EXPECT_EQ(bus.update(0.1), 2);
         log.add("|");
     },
     {"A:a", "block", "Q:q", "|"}},
    {"FiringEntryCancelsALaterEntryDueInTheSameUpdate",
     [](MessageBus& bus, Log& log) {
         // All three entries are due in one update, yet the cancel made by the first still stops
         // the second. A newly built token matches because tokens are compared by content.
         record(bus, log, "first", "A", [&bus] { bus.cancel(Token{&kOwner, "later"}); });
         record(bus, log, "second", "B");
         record(bus, log, "third", "C");
         bus.post_after(0.1, "first");
         bus.post_after(0.2, "second", {}, Token{&kOwner, "later"});
         bus.post_after(0.2, "third");
         bus.update(1.0);
     },
     {"A:first", "C:third"}},
    {"ZeroAndNegativeDelaysWaitForTheNextUpdate",
     [](MessageBus& bus, Log& log) {
         record(bus, log, std::nullopt, "H");
         // Neither entry is delivered inside post_after. The negative delay counts as none, so it
         // does not overtake the entry scheduled before it.
         bus.post_after(0.0, "zero");
         bus.post_after(-3.0, "negative");
         log.add("scheduled");
         // The clock has not moved at all, and that is enough for entries due now.
         bus.update(bus.now());
     },
     {"scheduled", "H:zero", "H:negative"}},
    {"EqualDueTimesFireInSchedulingOrderAcrossKinds",
     [](MessageBus& bus, Log& log) {
         record(bus, log, std::nullopt, "H");
         // Code and messages share one sequence. With separate sequences the two kinds could not
         // come out interleaved as they were scheduled.
         bus.call_after(1.0, &kOwner, note(log, "c0"));
         bus.post_after(1.0, "m1");
         bus.call_after(1.0, &kOwner, note(log, "c2"));
         bus.post_after(1.0, "m3");
         bus.update(2.0);
     },
     {"c0", "H:m1", "c2", "H:m3"}},
    {"PostInsideAQueuedDeliveryIsNested",
     [](MessageBus& bus, Log& log) {
         // A post from a queued delivery behaves like one from an immediate delivery: N runs
         // before B gets its turn.
         record(bus, log, "q", "A", [&bus] { bus.post("now"); });
         record(bus, log, "q", "B");
         record(bus, log, "now", "N");
         bus.enqueue("q");
         bus.drain();
     },
     {"A:q", "N:now", "B:q"}},
};

// The scenario's name becomes the end of the test's name, so it must be unique in its table and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Bus, DeliveryOrder, ::testing::ValuesIn(kScenarios),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- The delivery limit ----------------------------------------------------

struct LimitCase {
    const char* name;
    int limit;
    std::function<void(MessageBus&, Log&)> setup;
    // What drain returns. It may exceed the limit, because a batch of messages that has begun is
    // not cut short.
    int delivered;
    // Work that drain leaves behind, blocks and messages together.
    int left_pending;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class DrainLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DrainLimit, StopsWhereTheRuleSays) {
    MessageBus bus;
    Log log;
    GetParam().setup(bus, log);
    EXPECT_EQ(bus.drain(GetParam().limit), GetParam().delivered);
    EXPECT_EQ(bus.pending(), GetParam().left_pending);
}

const std::vector<LimitCase> kLimits = {
    {"BatchAlwaysRunsToItsEnd", 3,
     [](MessageBus& bus, Log&) {
         // All five messages form one batch, so the limit of 3 is passed in the middle and has no
         // effect until the batch ends.
         for (int i = 0; i < 5; ++i) bus.enqueue("m");
     },
     5, 0},
    {"BatchClosingAPassRunsEvenAtTheLimit", 2,
     [](MessageBus& bus, Log& log) {
         // The two blocks use up the limit of 2, yet the message batch that closes the same pass
         // still runs, which makes 3.
         bus.dispatch_async(note(log, "b1"));
         bus.dispatch_async(note(log, "b2"));
         bus.enqueue("m");
     },
     3, 0},
    {"LimitIsTestedBeforeEachListOfBlocks", 2,
     [](MessageBus& bus, Log& log) {
         // Each block adds the next, so each runs as a list of one. After b2 the count is 2, the
         // limit is met before the next list begins, and b3 stays pending.
         bus.dispatch_async([&bus, &log] {
             log.add("b1");
             bus.dispatch_async([&bus, &log] {
                 log.add("b2");
                 bus.dispatch_async(note(log, "b3"));
             });
         });
     },
     2, 1},
    {"WorkLeftAtTheLimitStaysPending", 2,
     [](MessageBus& bus, Log&) {
         // Each delivery queues two more. The first batch delivers 1, which is under the limit,
         // the second delivers 2 and brings the count to 3, and the 4 messages queued by that
         // batch stay pending.
         bus.subscribe("m", &kOwner, [&bus] {
             bus.enqueue("m");
             bus.enqueue("m");
         });
         bus.enqueue("m");
     },
     3, 4},
};

INSTANTIATE_TEST_SUITE_P(Bus, DrainLimit, ::testing::ValuesIn(kLimits),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(MessageBusLimit, RunawayCycleIsCutAtTenThousandAndResumesNextDrain) {
    MessageBus bus;
    int heard = 0;
    bus.subscribe("loop", &kOwner, [&] {
        ++heard;
        bus.enqueue("loop");
    });
    bus.enqueue("loop");
    // Called without an argument, drain uses the bus's default limit. Each batch holds a single
    // message here, so the count stops at exactly 10000.
    EXPECT_EQ(bus.drain(), 10000);
    EXPECT_EQ(heard, 10000);
    EXPECT_EQ(bus.pending(), 1);
    // The message left over starts the cycle again, and update is held to the same limit as drain.
    EXPECT_EQ(bus.update(1.0), 10000);
    EXPECT_EQ(heard, 20000);
}

// ---- Subscriptions ---------------------------------------------------------

TEST(MessageBusSubscriptions, DuplicatesAreCalledPerOccurrence) {
    MessageBus bus;
    Log log;
    HandlerRef h = record(bus, log, "m", "A");
    // This form subscribes an existing handler again instead of making a new one, so one handler
    // now has two places under "m" and one among the wildcard handlers.
    bus.subscribe("m", h);
    bus.subscribe(std::nullopt, h);
    bus.post("m");
    EXPECT_EQ(log.lines.size(), 3u);

    log.lines.clear();
    // Removes one occurrence, not both, so a handler subscribed twice has to be removed twice or
    // with unsubscribe_all.
    bus.unsubscribe("m", h);
    bus.post("m");
    EXPECT_EQ(log.lines.size(), 2u) << "one named occurrence and the wildcard one remain";

    log.lines.clear();
    bus.unsubscribe_all(h);
    bus.post("m");
    // A name nobody subscribed to reaches wildcard handlers only, so this shows that the wildcard
    // occurrence went as well.
    bus.post("other");
    EXPECT_THAT(log.lines, IsEmpty());
}

TEST(MessageBusSubscriptions, UnsubscribeOfAnAbsentHandlerDoesNothing) {
    MessageBus bus;
    Log log;
    HandlerRef a = record(bus, log, "m", "A");
    // Made without a bus, so it was never subscribed. The calls below try an unknown handler under
    // a known name, a known handler under an unknown name, and a known handler among the wildcards
    // it never joined.
    HandlerRef stranger = make_handler(&kOwner, [] {});
    bus.unsubscribe("m", stranger);
    bus.unsubscribe("nobody", a);
    bus.unsubscribe(std::nullopt, a);
    bus.post("m");
    EXPECT_THAT(log.lines, ElementsAre("A:m"));
}

TEST(MessageBusSubscriptions, EqualLookingHandlersAreDistinct) {
    MessageBus bus;
    Log log;
    HandlerRef first = record(bus, log, "m", "same");
    record(bus, log, "m", "same");
    // The label, topic and owner are equal, but removal goes by the handler itself, so the second
    // one stays.
    bus.unsubscribe_all(first);
    bus.post("m");
    EXPECT_THAT(log.lines, ElementsAre("same:m"));
}

TEST(MessageBusSubscriptions, ForgetRemovesEveryHandlerOfThatOwnerOnly) {
    MessageBus bus;
    Log log;
    // Only the addresses matter. Equal values show that owners are not compared by what they hold.
    int a = 0, b = 0;
    record(bus, log, "m", "A1", nullptr, &a);
    record(bus, log, "n", "A2", nullptr, &a);
    record(bus, log, std::nullopt, "A3", nullptr, &a);
    HandlerRef twice = record(bus, log, "m", "A4", nullptr, &a);
    bus.subscribe("m", twice);
    record(bus, log, "m", "B", nullptr, &b);

    // Subscriptions are counted, not handlers: A1, A2 and A3 once each and A4 twice make 5. A
    // second call finds nothing left.
    EXPECT_EQ(bus.forget(&a), 5);
    EXPECT_EQ(bus.forget(&a), 0);
    bus.post("m");
    bus.post("n");
    EXPECT_THAT(log.lines, ElementsAre("B:m"));
}

// ---- Addressed subscriptions ---------------------------------------------

Params addressed(std::string_view key, Value to) {
    Params p;
    p.emplace(key, std::move(to));
    return p;
}

TEST(MessageBusAddressed, OnlyTheAddressedReceiverIsCalled) {
    MessageBus bus;
    Log log;
    record(bus, log, Topic::addressed("m", "name", "door"), "door");
    record(bus, log, Topic::addressed("m", "name", "gate"), "gate");
    // The address is stored as text, so the number 7.0 sent below has to become "7", not "7.0", to
    // match.
    record(bus, log, Topic::addressed("m", "agentName", "7"), "seven");
    bus.post("m", addressed("name", std::string("door")));
    bus.post("m", addressed("name", std::string("Door")));  // names are exact
    bus.post("m", addressed("name", std::string("")));
    bus.post("m");
    bus.post("other", addressed("name", std::string("gate")));  // another message
    bus.post("m", addressed("agentName", 7.0));                 // a number is matched by its text
    // One message may carry several addresses. It reaches the receiver of each, in the order they
    // subscribed and not in the order of the keys.
    Params both = addressed("name", std::string("gate"));
    both.emplace("agentName", std::string("7"));
    bus.post("m", both);
    EXPECT_THAT(log.lines, ElementsAre("door:m", "seven:m", "gate:m", "seven:m"));
}

// Addressed handlers keep their place among the name's other handlers, so a
// level sees its handlers run in the order they were subscribed.
TEST(MessageBusAddressed, DeliveryKeepsSubscriptionOrder) {
    MessageBus bus;
    Log log;
    record(bus, log, std::nullopt, "W");
    record(bus, log, Topic::addressed("m", "name", "a"), "a1");
    record(bus, log, "m", "plain1");
    record(bus, log, Topic::addressed("m", "name", "b"), "b");
    // The same text under another key is another receiver. The message carries both keys, so this
    // handler takes its turn between plain1 and a2.
    record(bus, log, Topic::addressed("m", "senderName", "a"), "sender-a");
    record(bus, log, Topic::addressed("m", "name", "a"), "a2");
    record(bus, log, "m", "plain2");
    Params p = addressed("name", std::string("a"));
    p.emplace("senderName", std::string("a"));
    bus.post("m", p);
    EXPECT_THAT(log.lines, ElementsAre("a1:m", "plain1:m", "sender-a:m", "a2:m", "plain2:m", "W:m"));
}

TEST(MessageBusAddressed, RemovedLikeAnyOtherSubscription) {
    MessageBus bus;
    Log log;
    int owner = 0;
    const auto to_door = Topic::addressed("m", "name", "door");
    HandlerRef one = record(bus, log, to_door, "one");
    HandlerRef two = record(bus, log, to_door, "two");
    // It has an owner of its own, so forgetting that owner counts 1 and leaves the handlers under
    // the default owner to the other calls. Each of the four handlers here is removed in a
    // different way.
    record(bus, log, to_door, "owned", nullptr, &owner);
    {
        auto s = bus.scope("level");
        record(bus, log, to_door, "scoped");
    }
    bus.unsubscribe(to_door, one);
    bus.unsubscribe_all(two);
    EXPECT_EQ(bus.forget(&owner), 1);
    EXPECT_EQ(bus.drop_scope("level"), 1);
    bus.post("m", addressed("name", std::string("door")));
    EXPECT_THAT(log.lines, IsEmpty());
}

TEST(MessageBusAddressed, SnapshotRulesHoldDuringDelivery) {
    MessageBus bus;
    Log log;
    const auto to_door = Topic::addressed("m", "name", "door");
    // Still empty when the first handler is subscribed. The handler captures it by reference and
    // finds it filled in by the time of the first post.
    HandlerRef later;
    bool added = false;
    record(bus, log, "m", "first", [&] {
        // At the second post this removes a handler that is already gone, which does nothing.
        if (later) bus.unsubscribe(to_door, later);                         // still called this time
        if (!std::exchange(added, true)) record(bus, log, to_door, "new");  // called next time
    });
    later = record(bus, log, to_door, "later");
    const Params p = addressed("name", std::string("door"));
    bus.post("m", p);
    bus.post("m", p);
    EXPECT_THAT(log.lines, ElementsAre("first:m", "later:m", "first:m", "new:m"));
}

// A receiver's only handler, removed by its own call while others are
// subscribed to the same receiver: the call runs to its end on what it
// captured (the bus held the last reference), and only the next message
// reaches the new handlers, in the order they came.
TEST(MessageBusAddressed, ALoneHandlerMayReplaceItselfWhileCalled) {
    MessageBus bus;
    Log log;
    const auto to_door = Topic::addressed("m", "name", "door");
    const Params p = addressed("name", std::string("door"));
    HandlerRef self;
    // Forty characters are more than strings usually keep inside the object, so the word lives in
    // separate memory. Reading it after the handler has been freed would show up in a memory
    // checker.
    self = bus.subscribe(to_door, &kOwner, [&, word = std::string(40, 'x')] {
        // The exchange empties `self`, so the test keeps no reference of its own that could hide a
        // handler freed too early.
        bus.unsubscribe(to_door, std::exchange(self, nullptr));
        record(bus, log, to_door, "new1");
        record(bus, log, to_door, "new2");
        // Must come after the removal: it reads what the handler captured once its subscription is
        // gone.
        log.add(word.substr(0, 4));
    });
    bus.post("m", p);
    bus.post("m", p);
    EXPECT_THAT(log.lines, ElementsAre("xxxx", "new1:m", "new2:m"));
}

// The same, with the new handler subscribed before the old one leaves, so
// that the lone handler is first moved among the list's shared slots and
// dropped from there; and with a lone handler forgotten with its owner
// from inside a call that another lone handler nested in it. Each call runs
// to its end on what it captured (a sanitizer build sees any use of a freed
// handler), and what left is never called again.
TEST(MessageBusAddressed, ALoneHandlerLeavingWhileCalledRunsToItsEnd) {
    MessageBus bus;
    Log log;
    const auto to_door = Topic::addressed("m", "name", "door");
    const auto to_gate = Topic::addressed("m", "name", "gate");
    // Two objects with equal values but different addresses, so forgetting one owner does not
    // touch the other.
    const int door_owner = 0, gate_owner = 0;
    HandlerRef door = bus.subscribe(to_door, &door_owner, [&, word = std::string(40, 'd')] {
        // Adding before removing makes the list hold two handlers for a moment, the opposite order
        // to the previous test.
        record(bus, log, to_door, "new");
        bus.unsubscribe(to_door, std::exchange(door, nullptr));
        log.add(word.substr(0, 4));
    });
    bus.subscribe(to_gate, &gate_owner, [&, word = std::string(40, 'g')] {
        // Runs the third handler to its end inside this call, so two handlers that are each alone
        // on their topic are being called at once.
        bus.post("inner", addressed("name", std::string("door")));
        bus.forget(&gate_owner);
        log.add(word.substr(0, 4));
    });
    bus.subscribe(Topic::addressed("inner", "name", "door"), &kOwner, [&, word = std::string(40, 'i')] {
        // It also removes "new", which was recorded under the same default owner. No later message
        // is addressed to the door under "m", so the log does not depend on that.
        bus.forget(&kOwner);  // itself, inside the call to gate's handler
        log.add(word.substr(0, 4));
    });
    bus.post("m", addressed("name", std::string("door")));
    bus.post("m", addressed("name", std::string("door")));
    bus.post("m", addressed("name", std::string("gate")));
    // The repeats find nobody: gate's handler left during the first call and the inner one during
    // the nested call, so the log ends with "gggg".
    bus.post("m", addressed("name", std::string("gate")));
    bus.post("inner", addressed("name", std::string("door")));
    EXPECT_THAT(log.lines, ElementsAre("dddd", "new:m", "iiii", "gggg"));
}

// Receivers are numbered once for the whole bus, whichever message they
// first subscribed to: a message addressed to a receiver that only other
// messages know must reach nobody.
TEST(MessageBusAddressed, ReceiversKnownToOtherMessagesHearNothing) {
    MessageBus bus;
    Log log;
    record(bus, log, Topic::addressed("x", "name", "door"), "x-door");
    record(bus, log, Topic::addressed("m", "name", "gate"), "m-gate");
    record(bus, log, Topic::addressed("x", "name", "wall"), "x-wall");
    record(bus, log, Topic::addressed("x", "senderName", "gate"), "x-from-gate");
    // The door and the wall are known to the bus through "x" only, and the hall is not known at
    // all. All three must look the same to "m".
    for (const char* to : {"door", "wall", "hall"}) bus.post("m", addressed("name", std::string(to)));
    // For "x" the gate is known as a sender but not as a name, so the key has to match as well as
    // the text.
    bus.post("x", addressed("name", std::string("gate")));
    bus.post("x", addressed("senderName", std::string("door")));
    EXPECT_THAT(log.lines, IsEmpty());
    // The same receivers are then reached through their own message and key, so the silence above
    // was not caused by lost subscriptions.
    bus.post("x", addressed("name", std::string("wall")));
    bus.post("x", addressed("senderName", std::string("gate")));
    bus.post("m", addressed("name", std::string("gate")));
    EXPECT_THAT(log.lines, ElementsAre("x-wall:x", "x-from-gate:x", "m-gate:m"));
}

// One receiver's list grows from a single handler to several and shrinks
// back, keeping subscription order at every size.
TEST(MessageBusAddressed, AReceiversListKeepsItsOrderAsItGrowsAndShrinks) {
    MessageBus bus;
    Log log;
    const auto to_gate = Topic::addressed("m", "name", "gate");
    const Params p = addressed("name", std::string("gate"));
    std::vector<HandlerRef> h;
    for (const char* label : {"g1", "g2", "g3"}) h.push_back(record(bus, log, to_gate, label));
    bus.post("m", p);
    bus.unsubscribe(to_gate, h[0]);
    bus.post("m", p);
    // The last handler goes before the middle one, which empties the list. The post after that
    // must reach nobody, and g4 and g5 then start it afresh.
    bus.unsubscribe(to_gate, h[2]);
    bus.unsubscribe(to_gate, h[1]);
    bus.post("m", p);
    record(bus, log, to_gate, "g4");
    record(bus, log, to_gate, "g5");
    bus.post("m", p);
    EXPECT_THAT(log.lines, ElementsAre("g1:m", "g2:m", "g3:m", "g2:m", "g3:m", "g4:m", "g5:m"));
}

// A handler may subscribe to names and receivers the bus has never seen
// (an agent made by a trigger): the bus's own tables grow under the delivery
// in progress, which must go on to the addressed and all-messages handlers.
TEST(MessageBusAddressed, SubscribingNewTopicsDuringDeliveryKeepsItGoing) {
    MessageBus bus;
    Log log;
    bool grown = false;
    record(bus, log, "m", "plain", [&] {
        // From the second delivery on the handler only writes its line, so the 400 subscriptions
        // are made once.
        if (std::exchange(grown, true)) return;
        for (int i = 0; i < 200; ++i) {
            record(bus, log, "new" + std::to_string(i), "n" + std::to_string(i));
            record(bus, log, Topic::addressed("m", "name", "agent" + std::to_string(i)),
                   "a" + std::to_string(i));
        }
    });
    record(bus, log, Topic::addressed("m", "name", "door"), "door");
    record(bus, log, std::nullopt, "W");
    bus.post("m", addressed("name", std::string("door")));
    // None of the 200 new receivers is called, and the handlers that were still due when the
    // tables grew are both reached.
    EXPECT_THAT(log.lines, ElementsAre("plain:m", "door:m", "W:m"));
    log.lines.clear();
    // After the growth the last name added and a receiver from among the 200 are both still found.
    bus.post("new199");
    bus.post("m", addressed("name", std::string("agent7")));
    EXPECT_THAT(log.lines, ElementsAre("n199:new199", "W:new199", "plain:m", "a7:m", "W:m"));
}

// Leaving a level forgets thousands of owners one by one; the survivors must
// keep their order through the lists' compaction, and subscriptions removed
// by other means must neither be counted again nor keep anything alive.
TEST(MessageBusSubscriptions, ForgettingManyOwnersKeepsTheRestInOrder) {
    MessageBus bus;
    Log log;
    // The elements' addresses serve as owners, so the vector must keep its size for the whole
    // test.
    std::vector<int> owners(60);
    std::vector<HandlerRef> on_n;
    for (std::size_t i = 0; i < owners.size(); ++i) {
        const std::string label = std::to_string(i);
        record(bus, log, "m", label, nullptr, &owners[i]);
        on_n.push_back(record(bus, log, "n", label, nullptr, &owners[i]));
        record(bus, log, std::nullopt, label, nullptr, &owners[i]);
    }
    // Owners 0, 3, 6... lose their "n" handler by hand first.
    for (std::size_t i = 0; i < owners.size(); i += 3) bus.unsubscribe("n", on_n[i]);

    std::vector<std::string> expected;
    for (std::size_t i = 0; i < owners.size(); ++i) {
        // Every fourth owner survives: 3, 7 and so on up to 59, which makes 15.
        if (i % 4 == 3) {
            expected.push_back(std::to_string(i) + ":m");
            continue;
        }
        // Owner 5 still has all three subscriptions. Owner 6 lost the one on "n" by hand, so it
        // counts 2.
        EXPECT_EQ(bus.forget(&owners[i]), i % 3 == 0 ? 2 : 3) << i;
    }
    // Repeats the removals made by hand, now that most of these owners are forgotten as well.
    // Nothing may change.
    for (std::size_t i = 0; i < owners.size(); i += 3) bus.unsubscribe("n", on_n[i]);
    bus.post("m");
    // Each survivor hears "m" twice, first by name and then as a wildcard handler, so the same 15
    // lines are expected again after the first 15.
    for (std::size_t i = 3; i < owners.size(); i += 4) expected.push_back(std::to_string(i) + ":m");
    EXPECT_EQ(log.lines, expected);

    // Owner 1 is forgotten and its handler was not removed by hand, so forget itself must have let
    // it go. Once the test's own list is cleared nothing may keep it alive.
    std::weak_ptr<const Handler> watched = on_n[1];
    on_n.clear();
    EXPECT_TRUE(watched.expired()) << "a forgotten handler is not kept by the bus";
}

// An owner that keeps subscribing and unsubscribing by hand still forgets
// exactly what it holds at the end.
TEST(MessageBusSubscriptions, ForgetCountsOnlyWhatIsStillSubscribed) {
    MessageBus bus;
    Log log;
    int a = 0;
    // Fifty handlers of the same owner come and go. Any trace of them left behind would show up in
    // the count below.
    for (int i = 0; i < 50; ++i) bus.unsubscribe("m", record(bus, log, "m", "gone", nullptr, &a));
    record(bus, log, "m", "kept", nullptr, &a);
    HandlerRef both = record(bus, log, "n", "both", nullptr, &a);
    bus.subscribe(std::nullopt, both);
    // Takes away both the named and the wildcard place, so "kept" is the only subscription that
    // forget can still count.
    bus.unsubscribe_all(both);
    bus.post("m");
    EXPECT_THAT(log.lines, ElementsAre("kept:m"));
    EXPECT_EQ(bus.forget(&a), 1);
    log.lines.clear();
    bus.post("m");
    bus.post("n");
    EXPECT_THAT(log.lines, IsEmpty());
}

TEST(MessageBusSubscriptions, HandlerFormsReceiveNameAndTheCallersRecord) {
    MessageBus bus;
    // The handlers store the address of the record they are given, so the test can tell the
    // caller's own record from an equal copy.
    const Params* seen_by_full = nullptr;
    const Params* seen_by_short = nullptr;
    std::string seen_name;
    bus.subscribe("m", &kOwner, [&](std::string_view name, const Params& p) {
        seen_name = std::string(name);
        seen_by_full = &p;
    });
    bus.subscribe("m", &kOwner, [&](const Params& p) { seen_by_short = &p; });
    Params mine{{"k", std::string("v")}};
    bus.post("m", mine);
    EXPECT_EQ(seen_name, "m");
    EXPECT_EQ(seen_by_full, &mine) << "post hands on the caller's record itself";
    EXPECT_EQ(seen_by_short, &mine);
}

// Handlers made from one block are separate subscriptions of one owner, each
// keeping the shared block alive for as long as anyone holds it.
TEST(MessageBusSubscriptions, HandlersFromOneBlockAreSeparateAndOutliveIt) {
    MessageBus bus;
    Log log;
    const int owner = 0;
    HandlerRef second, beyond;
    {
        // Planned for two handlers, while three are made, each in a different form. The block goes
        // out of scope before the first message is sent.
        HandlerBlock block(&owner, 2);
        bus.subscribe("m", block.make([&] { log.add("first"); }));
        second = bus.subscribe("m", block.make([&](const Params&) { log.add("second"); }));
        beyond = bus.subscribe("m", block.make([&](std::string_view name, const Params&) {
            log.add("beyond:" + std::string(name));
        }));
    }
    EXPECT_EQ(second->owner(), &owner);
    EXPECT_EQ(beyond->owner(), &owner) << "a handler past the block's size is still the owner's";
    bus.post("m");
    EXPECT_THAT(log.lines, ElementsAre("first", "second", "beyond:m"));

    bus.unsubscribe("m", second);
    log.lines.clear();
    bus.post("m");
    EXPECT_THAT(log.lines, ElementsAre("first", "beyond:m"));

    // The bus lets go of the rest; the block lives on in the handler still held.
    EXPECT_EQ(bus.forget(&owner), 2);
    log.lines.clear();
    (*second)("m", Params{});
    EXPECT_THAT(log.lines, ElementsAre("second"));
}

// ---- Scopes ----------------------------------------------------------------

TEST(MessageBusScopes, NestedScopesRecordUnderTheInnermostKey) {
    MessageBus bus;
    Log log;
    {
        auto outer = bus.scope("outer");
        record(bus, log, "m", "x");
        {
            auto inner = bus.scope("inner");
            EXPECT_EQ(bus.current_scope(), "inner");
            record(bus, log, "m", "y");
            // Wildcard subscriptions are recorded in the scope too, so dropping "inner" counts 2.
            record(bus, log, std::nullopt, "w");
        }
        EXPECT_EQ(bus.current_scope(), "outer");
        // The inner guard is gone by now, so z belongs to "outer" again and leaves together with
        // x.
        record(bus, log, "m", "z");
    }
    EXPECT_EQ(bus.current_scope(), std::nullopt);
    // Subscribed with no scope open, so no drop removes it.
    record(bus, log, "m", "free");

    EXPECT_EQ(bus.drop_scope("inner"), 2);
    bus.post("m");
    EXPECT_THAT(log.lines, ElementsAre("x:m", "z:m", "free:m"));

    log.lines.clear();
    EXPECT_EQ(bus.drop_scope("outer"), 2);
    EXPECT_EQ(bus.drop_scope("outer"), 0) << "the record is gone after the first drop";
    EXPECT_EQ(bus.drop_scope("never opened"), 0);
    bus.post("m");
    EXPECT_THAT(log.lines, ElementsAre("free:m"));
}

TEST(MessageBusScopes, ScopeClosesWhenTheCodeInsideThrows) {
    MessageBus bus;
    auto outer = bus.scope("outer");
    try {
        // Unwinding destroys this guard before the catch block runs, which makes "outer" the
        // current scope again. That guard must still be alive at the check below.
        auto inner = bus.scope("inner");
        throw std::runtime_error("level failed to build");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(bus.current_scope(), "outer");
}

TEST(MessageBusScopes, DropRemovesOnlyWhatTheScopeAdded) {
    MessageBus bus;
    Log log;
    HandlerRef h = record(bus, log, "m", "H");
    HandlerRef gone;
    {
        auto s = bus.scope("level");
        // The same handler gets a second place under "m", this one recorded in the scope. Dropping
        // the scope takes one place away and leaves the other, so the handler is heard once.
        bus.subscribe("m", h);
        gone = record(bus, log, "n", "G");
    }
    bus.unsubscribe("n", gone);  // already removed by hand: not counted
    EXPECT_EQ(bus.drop_scope("level"), 1);
    bus.post("m");
    bus.post("n");
    EXPECT_THAT(log.lines, ElementsAre("H:m"));
}

TEST(MessageBusScopes, ReopeningAKeyAddsToItsRecord) {
    MessageBus bus;
    Log log;
    for (const char* label : {"a", "b"}) {
        // The guard closes at the end of each round. Closing ends the recording but keeps the
        // record, so the second round adds to it and one drop removes both.
        auto s = bus.scope("level");
        record(bus, log, "m", label);
    }
    EXPECT_EQ(bus.drop_scope("level"), 2);
    bus.post("m");
    EXPECT_THAT(log.lines, IsEmpty());
}

// ---- Delayed entries and cancellation ---------------------------------------

TEST(MessageBusDelayed, EntriesCarryDueTimeAndASharedNeverResetSequence) {
    MessageBus bus;
    bus.set_now(10.0);
    DelayedRef a = bus.post_after(0.5, "m");
    DelayedRef b = bus.call_after(-1.0, &kOwner, [] {});
    // Comparisons with a value that is not a number are false, so a due time made from it would
    // never be reached. The entry counts as due now instead.
    DelayedRef c = bus.post_after(std::nan(""), "m");
    EXPECT_DOUBLE_EQ(a->due, 10.5);
    EXPECT_DOUBLE_EQ(b->due, 10.0);
    EXPECT_DOUBLE_EQ(c->due, 10.0) << "a delay that is not a number must not leave an entry forever";
    EXPECT_EQ(a->seq, 0u);
    EXPECT_EQ(b->seq, 1u);
    EXPECT_TRUE(b->is_code());
    EXPECT_FALSE(a->is_code());

    bus.clear();
    // The three entries above took 0, 1 and 2. Clearing removes them but does not start the
    // sequence again, so the next is 3.
    EXPECT_EQ(bus.post_after(1.0, "m")->seq, 3u);
    EXPECT_DOUBLE_EQ(bus.now(), 10.0) << "clear keeps the clock";
}

TEST(MessageBusDelayed, DueTimeIsInclusive) {
    MessageBus bus;
    int fired = 0;
    bus.subscribe("m", &kOwner, [&] { ++fired; });
    // A quarter is exact in binary, so the update at 0.25 meets the due time exactly.
    bus.post_after(0.25, "m");
    bus.update(0.24);
    EXPECT_EQ(fired, 0);
    bus.update(0.25);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(bus.scheduled(), 0);
}

TEST(MessageBusDelayed, CancelOperationsMarkOnlyTheirKind) {
    MessageBus bus;
    int a = 0, b = 0;
    Log log;
    record(bus, log, std::nullopt, "H");
    const Token t{&a, "idle"};
    bus.post_after(1.0, "m", {}, t);                   // message, token t
    bus.call_after(1.0, &a, note(log, "code-a"), t);   // code of a, token t
    bus.call_after(1.0, &a, note(log, "code-a2"));     // code of a, no token
    bus.post_after(1.0, "n", {}, Token{&a, "alert"});  // message with a's token, not code
    bus.call_after(1.0, &b, note(log, "code-b"));
    bus.post_after(1.0, "n");
    bus.enqueue("queued-n");
    EXPECT_EQ(bus.scheduled(), 6);

    EXPECT_EQ(bus.cancel(Token{&a, "idle", 0}), 0) << "an index makes a different token";
    // One token can cover both kinds: the message and the first code entry.
    EXPECT_EQ(bus.cancel(t), 2);
    EXPECT_EQ(bus.cancel(t), 0) << "already cancelled entries are not counted again";
    // Only code-a2 is left to cancel. The other code entry of this owner is already cancelled, and
    // a message carrying its token does not count as code.
    EXPECT_EQ(bus.cancel_owner(&a), 1) << "message entries are not code";
    // Goes by the message's name whatever its token is, so it finds the entry with the "alert"
    // token and the one with none.
    EXPECT_EQ(bus.cancel_name("n"), 2);
    EXPECT_EQ(bus.cancel_name("queued-n"), 0) << "the queue is never touched";
    EXPECT_EQ(bus.scheduled(), 1);
    EXPECT_EQ(bus.pending(), 1);

    bus.update(1.0);
    EXPECT_THAT(log.lines, ElementsAre("code-b", "H:queued-n"));
}

TEST(MessageBusDelayed, EntryThatAlreadyFiredCannotBeCancelled) {
    MessageBus bus;
    // Starts at a value cancel is not expected to return, so the test also fails if the second
    // entry is never delivered.
    int cancelled = -1;
    const Token t{&kOwner, "x"};
    bus.post_after(0.1, "first", {}, t);
    bus.subscribe("second", &kOwner, [&] { cancelled = bus.cancel(t); });
    bus.post_after(0.2, "second");
    bus.update(1.0);
    EXPECT_EQ(cancelled, 0);
}

TEST(MessageBusDelayed, CancelledEntriesArePrunedAtUpdate) {
    MessageBus bus;
    DelayedRef e = bus.post_after(5.0, "m", {}, Token{&kOwner, "x"});
    bus.cancel(Token{&kOwner, "x"});
    EXPECT_TRUE(e->cancelled);
    // A cancelled entry leaves the count at once, while the bus may hold on to it until the next
    // update.
    EXPECT_EQ(bus.scheduled(), 0);
    // The entry was due at 5.0, so pruning does not wait for the due time.
    bus.update(1.0);
    EXPECT_EQ(e.use_count(), 1) << "nothing but the caller keeps a pruned entry";
}

// Updates before anything falls due look at nothing; what is scheduled or
// cancelled meanwhile (also by the entries as they fire) is still seen at
// its time, and a cancelled entry still leaves room for another at once.
TEST(MessageBusDelayed, IdleUpdatesMissNothingScheduledOrCancelledMeanwhile) {
    MessageBus bus;
    Log log;
    record(bus, log, std::nullopt, "H");
    // In order: queued messages, delayed entries and the drain limit. Room for two delayed entries
    // is what makes a late pruning visible further down.
    bus.set_limits({100, 2, 100});
    bus.post_after(5.0, "late");
    bus.call_after(1.0, &kOwner, [&] {
        log.lines.push_back("at 1");
        bus.post_after(0.5, "soon");  // before the late one, from inside a firing
    });
    // Adding 0.1 repeatedly ends just under 1.0, so the last round runs a hair before the entry is
    // due and must still fire nothing.
    for (double t = 0.1; t < 1.0; t += 0.1) bus.update(t);
    EXPECT_THAT(log.lines, IsEmpty());
    bus.update(1.0);
    // The entry added while firing is due at 1.0 plus 0.5. This update comes too early for it, the
    // one at 1.5 does not.
    bus.update(1.4);
    EXPECT_THAT(log.lines, ElementsAre("at 1"));
    bus.update(1.5);
    EXPECT_THAT(log.lines, ElementsAre("at 1", "H:soon"));

    // Both places taken; a cancelled one is pruned at the next update even
    // though nothing falls due, so a new entry fits.
    bus.post_after(2.0, "other", {}, Token{&kOwner, "x"});
    EXPECT_EQ(bus.scheduled(), 2);
    bus.cancel(Token{&kOwner, "x"});
    bus.update(1.6);
    // An entry the bus has no room for comes back already cancelled, so this shows that the place
    // was free again.
    EXPECT_FALSE(bus.post_after(0.1, "fits")->cancelled);
    bus.update(1.8);
    EXPECT_THAT(log.lines, ElementsAre("at 1", "H:soon", "H:fits"));
    bus.update(5.0);
    EXPECT_THAT(log.lines, ElementsAre("at 1", "H:soon", "H:fits", "H:late"));
}

TEST(MessageBusDelayed, UpdateCountsOnlyDrainedWork) {
    MessageBus bus;
    bus.post_after(0.0, "m");
    bus.call_after(0.0, &kOwner, [] {});
    bus.enqueue("q");
    // Both delayed entries fire in this update, but only "q" came through the queue.
    EXPECT_EQ(bus.update(0.0), 1);
}

// ---- Clearing, copies, tracing, failures ------------------------------------

TEST(MessageBusClear, DropsPendingWorkButKeepsSubscribers) {
    MessageBus bus;
    Log log;
    record(bus, log, "m", "A");
    bus.enqueue("m");
    bus.dispatch_async(note(log, "block"));
    bus.post_after(1.0, "m");
    bus.clear();
    EXPECT_EQ(bus.pending(), 0);
    EXPECT_EQ(bus.scheduled(), 0);
    // Goes past the due time of the cleared entry, to show that it is gone and not merely missing
    // from the count.
    bus.update(5.0);
    EXPECT_THAT(log.lines, IsEmpty());
    bus.post("m");
    EXPECT_THAT(log.lines, ElementsAre("A:m"));
}

TEST(MessageBusCopies, QueuedAndDelayedMessagesCarryACopy) {
    MessageBus bus;
    std::vector<std::string> seen;
    bus.subscribe(std::nullopt, &kOwner, [&](const Params& p) { seen.push_back(p.text("k")); });
    Params mine{{"k", std::string("before")}};
    bus.enqueue("q", mine);
    bus.post_after(0.0, "d", mine);
    // Changed after both calls but before anything is delivered, so a bus that kept a reference
    // would hand out "after".
    mine["k"] = std::string("after");
    bus.update(0.0);
    EXPECT_THAT(seen, ElementsAre("before", "before"));
}

TEST(MessageBusTrace, RecordsEveryImmediateDeliveryWhileOn) {
    MessageBus bus;
    // Sent while tracing is off, so the first entry of the trace must be the next message.
    bus.post("before");
    bus.trace_enabled = true;
    bus.set_now(2.5);
    Params p{{"k", std::string("v")}};
    bus.post("nobody listens", p);
    // The trace has to hold its own copy, or its first entry would change along with the caller's
    // record.
    p["k"] = std::string("changed");
    bus.enqueue("queued");
    bus.update(3.0);
    ASSERT_EQ(bus.trace.size(), 2u);
    EXPECT_EQ(bus.trace[0].name, "nobody listens");
    EXPECT_DOUBLE_EQ(bus.trace[0].time, 2.5);
    EXPECT_EQ(bus.trace[0].params.text("k"), "v");
    EXPECT_EQ(bus.trace[1].name, "queued");
    // A queued message is traced when it is delivered, with the time of that update, and not when
    // it was queued.
    EXPECT_DOUBLE_EQ(bus.trace[1].time, 3.0);
}

TEST(MessageBusFailures, FailingHandlerLosesTheRestOfItsBatch) {
    MessageBus bus;
    Log log;
    record(bus, log, "bad", "A", [] { throw std::runtime_error("broken receiver"); });
    record(bus, log, "good", "B");
    bus.enqueue("bad");
    bus.enqueue("good");
    EXPECT_THROW(bus.drain(), std::runtime_error);
    // "good" was in the same batch as the failing message. It is lost, not kept for the next
    // drain.
    EXPECT_EQ(bus.pending(), 0);
    bus.drain();
    EXPECT_THAT(log.lines, ElementsAre("A:bad"));
}

TEST(MessageBusFailures, FailingDelayedEntryLosesTheRestOfTheDueEntries) {
    MessageBus bus;
    Log log;
    bus.call_after(0.1, &kOwner, [] { throw std::runtime_error("broken"); });
    bus.call_after(0.2, &kOwner, note(log, "second"));
    bus.call_after(9.0, &kOwner, note(log, "later"));
    EXPECT_THROW(bus.update(1.0), std::runtime_error);
    // The failure costs only the entries due in that update. "second" is lost, while the one at
    // 9.0 stays and fires later.
    EXPECT_EQ(bus.scheduled(), 1);
    bus.update(10.0);
    EXPECT_THAT(log.lines, ElementsAre("later"));
    // A cancel after the failure must not reach entries of the failed update.
    EXPECT_EQ(bus.cancel_owner(&kOwner), 0);
}

TEST(MessageBusLimits, GrowWithTheLevelFromTheDefaults) {
    struct Case {
        std::size_t parts;
        std::size_t held;  // queued and delayed alike
        int drain;
    };
    // The limits must stop at the largest value their type holds. With 2500 parts four for each is
    // just the default 10000, with 2501 it is 10004, but four times half of SIZE_MAX would wrap
    // round to a small number.
    const int most = std::numeric_limits<int>::max();
    for (const Case& c :
         {Case{0, 100'000, 10'000}, Case{2'500, 100'000, 10'000}, Case{2'501, 100'000, 10'004},
          Case{25'001, 100'004, 100'004}, Case{SIZE_MAX / 2, SIZE_MAX, most}}) {
        SCOPED_TRACE(c.parts);
        const BusLimits limits = BusLimits::for_level(c.parts);
        EXPECT_EQ(limits.queued, c.held);
        EXPECT_EQ(limits.delayed, c.held);
        EXPECT_EQ(limits.drain, c.drain);
    }
    // A level without parts gets exactly the limits a new BusLimits has.
    EXPECT_EQ(BusLimits::for_level(0), BusLimits{});
}

// Past its limits the bus says so once and drops what comes; within them
// nothing is lost.
TEST(MessageBusLimits, TheBusHoldsWhatItsLimitsSayAndNoMore) {
    MessageBus bus;
    std::vector<std::string> told;
    bus.on_overload = [&](std::string_view m) { told.emplace_back(m); };
    bus.set_limits({3, 2, 4});
    // Fills the queue to its limit of 3, which is still allowed. The message after these is the
    // first to be dropped, and its name is what gets reported.
    for (const char* m : {"A", "B", "C"}) bus.enqueue(m);
    EXPECT_TRUE(told.empty());
    bus.enqueue("D");
    EXPECT_EQ(bus.pending(), 3);
    EXPECT_EQ(told, std::vector<std::string>{"D"});

    const DelayedRef first = bus.post_after(1.0, "E");
    bus.post_after(1.0, "F");
    const DelayedRef third = bus.post_after(1.0, "G");
    EXPECT_FALSE(first->cancelled);
    // The caller still gets an entry to look at, already marked as cancelled, and not an empty
    // reference.
    EXPECT_TRUE(third->cancelled);
    EXPECT_EQ(bus.scheduled(), 2);
    // Going past the delayed limit adds no second report, so the single notice covers both limits.
    EXPECT_EQ(told.size(), 1u);  // once per bus

    // The drain's own limit is the bus's: a chain of five stops after four.
    MessageBus chain;
    chain.set_limits({100, 100, 4});
    int delivered = 0;
    chain.subscribe("X", &kOwner, [&] {
        // The fourth delivery still queues a fifth message, which is the one left pending when the
        // drain stops.
        if (++delivered < 5) chain.enqueue("X");
    });
    chain.enqueue("X");
    EXPECT_EQ(chain.drain(), 4);
    EXPECT_EQ(chain.pending(), 1);
}

}  // namespace
}  // namespace quorrel
