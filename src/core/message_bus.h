#pragma once

// The broadcast bus every piece of level logic talks through.
//
// A sender posts a message by name with a Params record; every handler
// subscribed to that name (then every handler subscribed to all messages)
// receives it and decides for itself whether the message concerns it.
// Besides immediate delivery the bus holds three kinds of pending work, all
// released on game time by `update`:
//   - queued messages (`enqueue`): delivered at the next `drain`, never inline;
//   - delayed entries (`post_after` for a message, `call_after` for code):
//     released once `now` reaches their due time;
//   - code blocks (`dispatch_async`): run at the next `drain`, ahead of the
//     queued messages still waiting.
//
// Delivery order, which level scripts depend on:
//   - `post` snapshots the named list, calls it in subscription order, then
//     snapshots the all-messages list and calls that. A handler added during a
//     delivery misses it; one removed during it still gets it. A post made
//     inside a handler is delivered completely before the outer one goes on.
//   - `drain` repeats passes: all waiting code blocks (blocks they add run in
//     the same pass), then one batch made of every message queued so far.
//     Messages queued while a batch is delivered form the next batch.
//     The delivery limit is tested before each pass and before each list of
//     code blocks; a batch, once started, always runs to its end.
//   - `update` fires the due delayed entries in (due, seq) order, then drains.
//     Entries scheduled while firing wait for the next update, even if due.
//
// Nothing is caught: an exception from a handler or block propagates to the
// caller of post/drain/update, and the rest of the batch taken out is lost.
// Single-threaded; handlers may re-enter every operation.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/params.h"
#include "util/name_index.h"

namespace quorrel {

// A subscribed operation with an identity and an owner. The bus keeps
// handlers by shared pointer; the pointer is the identity, so the handler
// that `subscribe` returned is the one `unsubscribe` finds again.
class Handler {
public:
    using Fn = std::function<void(std::string_view name, const Params& params)>;

    Handler() = default;  // a place in a HandlerBlock not yet made
    Handler(const void* owner, Fn fn) : owner_(owner), fn_(std::move(fn)) {}

    // The object whose operation this is (or that a one-off closure was made
    // for); `forget` compares it by address.
    const void* owner() const { return owner_; }
    void operator()(std::string_view name, const Params& params) const { fn_(name, params); }

private:
    const void* owner_ = nullptr;
    Fn fn_;
};

using HandlerRef = std::shared_ptr<const Handler>;

// Wraps any callable taking (name, params), (params) or nothing.
template <class F>
Handler::Fn handler_fn(F&& f) {
    if constexpr (std::is_invocable_v<F&, std::string_view, const Params&>) {
        return Handler::Fn(std::forward<F>(f));
    } else if constexpr (std::is_invocable_v<F&, const Params&>) {
        return [g = std::forward<F>(f)](std::string_view, const Params& p) mutable { g(p); };
    } else {
        static_assert(std::is_invocable_v<F&>, "a handler takes (name, params), (params) or nothing");
        return [g = std::forward<F>(f)](std::string_view, const Params&) mutable { g(); };
    }
}

template <class F>
HandlerRef make_handler(const void* owner, F&& f) {
    return std::make_shared<const Handler>(owner, handler_fn(std::forward<F>(f)));
}

// Handlers that one owner makes together, in one block: an agent that
// subscribes ten operations as it is made costs one allocation instead of
// ten, its handlers lie side by side, and a level of thousands of agents
// frees one block of them per agent where it freed ten. Each handler keeps
// the block alive; once it is full, further handlers get blocks of their own.
class HandlerBlock {
public:
    HandlerBlock(const void* owner, std::size_t capacity)
        : owner_(owner), capacity_(capacity), block_(std::make_shared<Handler[]>(capacity)) {}

    template <class F>
    HandlerRef make(F&& f) {
        if (used_ == capacity_) return make_handler(owner_, std::forward<F>(f));
        Handler& h = block_[used_++];
        h = Handler(owner_, handler_fn(std::forward<F>(f)));
        return HandlerRef(block_, &h);
    }

private:
    const void* owner_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    std::shared_ptr<Handler[]> block_;
};

// Cancellation key of a delayed entry: the scheduling object, what kind of
// delay it is, and an index when one object schedules several of a kind,
// e.g. {host, "trigger", 3} or {agent, "create"}.
struct Token {
    const void* owner = nullptr;
    std::string kind;
    std::optional<std::int64_t> index;

    Token() = default;
    Token(const void* owner_, std::string kind_, std::optional<std::int64_t> index_ = std::nullopt)
        : owner(owner_), kind(std::move(kind_)), index(index_) {}

    friend bool operator==(const Token&, const Token&) = default;
};

// One pending delayed delivery. `post_after` and `call_after` hand back a
// shared read-only view the caller may keep (to read `due` or `cancelled`).
struct DelayedEntry {
    double due = 0.0;
    std::uint64_t seq = 0;
    std::optional<std::string> name;  // absent for a code entry
    Params params;                    // copy taken at scheduling time
    std::optional<Token> token;
    bool cancelled = false;
    std::function<void()> fn;     // present only for a code entry
    const void* owner = nullptr;  // whose code it is, for cancel_owner
    bool fired = false;

    bool is_code() const { return !name.has_value(); }
};

using DelayedRef = std::shared_ptr<const DelayedEntry>;

// Which of a name's messages an addressed subscription receives: those whose
// parameter `key` holds exactly `to` (as addressed_to tells; an empty
// address is never matched).
struct Address {
    std::string key;
    std::string to;
};

// What a subscription listens to: one message name, or every message when
// made from std::nullopt; or, made with `addressed`, one name's messages
// addressed to one receiver, which the bus finds by the address instead of
// asking every receiver of the name.
struct Topic {
    std::optional<std::string> name;
    std::optional<Address> address;

    Topic(std::nullopt_t) {}
    Topic(const char* n) : name(n) {}
    Topic(std::string_view n) : name(std::string(n)) {}
    Topic(std::string n) : name(std::move(n)) {}
    Topic(std::optional<std::string> n) : name(std::move(n)) {}

    static Topic addressed(std::string_view name, std::string_view key, std::string to) {
        Topic t{std::string(name)};
        t.address = Address{std::string(key), std::move(to)};
        return t;
    }
};

struct TraceRecord {
    double time = 0.0;
    std::string name;
    Params params;
};

// How much the bus holds before it takes the level's triggers for a chain
// that feeds itself. A level's own start puts a few entries on the bus for
// each of its objects and trigger statements (a sound agent's delayed
// start, each agent's OnLoad...), so a level of any size sets limits that
// grow with it: a chain that feeds itself grows without end and still meets
// them, while a large level runs whole.
struct BusLimits {
    std::size_t queued = 100'000;   // messages waiting for a drain
    std::size_t delayed = 100'000;  // delayed entries
    int drain = 10'000;             // deliveries a drain makes before it stops

    // Entries a level may put up for each of its objects and statements.
    static constexpr std::size_t PER_PART = 4;
    // The limits for a level of `parts` objects and trigger statements:
    // the defaults, or PER_PART entries for each part when that is more.
    static BusLimits for_level(std::size_t parts);
    friend bool operator==(const BusLimits&, const BusLimits&) = default;
};

class MessageBus {
public:
    static constexpr int DEFAULT_DRAIN_LIMIT = BusLimits{}.drain;

    MessageBus() = default;
    MessageBus(const MessageBus&) = delete;
    MessageBus& operator=(const MessageBus&) = delete;

    // ---- Subscriptions ----------------------------------------------------

    // Appends the handler to the list for the topic's name, or to the
    // all-messages list when the topic is std::nullopt. Records it under the open scope.
    // An addressed handler keeps its place among the name's other handlers:
    // a message reaches it in the same order as if it were unaddressed.
    // The same handler may be subscribed several times; it is then called
    // once per occurrence.
    HandlerRef subscribe(Topic topic, HandlerRef handler);

    // Shorthand: makes a handler for `owner` from `f` and subscribes it.
    template <class F>
    HandlerRef subscribe(Topic topic, const void* owner, F&& f) {
        return subscribe(std::move(topic), make_handler(owner, std::forward<F>(f)));
    }

    // Removes the first occurrence of the handler from the topic's list.
    void unsubscribe(const Topic& topic, const HandlerRef& handler);
    // Removes every occurrence of the handler from every list.
    void unsubscribe_all(const HandlerRef& handler);
    // Removes every handler owned by `owner`; returns how many went.
    int forget(const void* owner);

    // Closes the scope opened by `scope`, restoring the key that was current
    // before, also when the code inside throws.
    class [[nodiscard]] Scope {
    public:
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

    private:
        friend class MessageBus;
        Scope(MessageBus& bus, std::optional<std::string> previous)
            : bus_(bus), previous_(std::move(previous)) {}
        MessageBus& bus_;
        std::optional<std::string> previous_;
    };

    // Every subscribe until the returned Scope dies is recorded under `key`.
    Scope scope(std::string key);
    // Removes, in recording order, the first remaining occurrence of each
    // subscription recorded under `key` and forgets the record; returns how
    // many were removed. Subscriptions made outside the scope stay.
    int drop_scope(const std::string& key);
    const std::optional<std::string>& current_scope() const { return scope_key_; }

    // ---- Delivery ----------------------------------------------------------

    // Immediate, synchronous delivery; every handler gets `params` itself.
    void post(std::string_view name, const Params& params);
    void post(std::string_view name) { post(name, empty_params()); }

    // Queues a copy of the message for the next drain.
    void enqueue(std::string name, Params params = {});

    // Schedules a copy of the message `delay` seconds (floored at 0) after now.
    DelayedRef post_after(double delay, std::string name, Params params = {},
                          std::optional<Token> token = std::nullopt);

    // Runs `fn` at the next drain, ahead of the messages still queued.
    void dispatch_async(std::function<void()> fn);

    // Schedules `fn`, whose code belongs to `owner`, `delay` seconds after now.
    DelayedRef call_after(double delay, const void* owner, std::function<void()> fn,
                          std::optional<Token> token = std::nullopt);

    // Delivers queued messages and code blocks until none are left or the
    // limit (by default the bus's) is reached; returns how many were delivered.
    int drain();
    int drain(int limit);

    // Sets now, fires the due delayed entries, drains; returns the drain count.
    int update(double now);

    // ---- Cancellation (queued messages and code blocks are never touched) --

    // Marks every live delayed entry whose token equals `token`.
    int cancel(const Token& token);
    // Marks every live code entry whose code belongs to `owner`.
    int cancel_owner(const void* owner);
    // Marks every live message entry with that name.
    int cancel_name(std::string_view name);
    // Drops every queued message, code block and delayed entry. Subscriptions,
    // scope records, now and the sequence counter stay.
    void clear();

    // ---- Inspection --------------------------------------------------------

    // Queued messages plus code blocks.
    int pending() const { return static_cast<int>(queue_.size() + blocks_.size()); }
    // Delayed entries not cancelled.
    int scheduled() const;

    double now() const { return now_; }
    // For the clock's owner, so that input handled between updates schedules
    // from the current game time.
    void set_now(double now) { now_ = now; }

    // Triggers that set each other off without end keep every drain at its
    // limit and can grow the queue past any size. Told once per bus, with the
    // name of a message caught in it, the first time a drain stops with
    // messages still waiting or the queue (or the delayed list) is full;
    // further messages are then dropped until it has room.
    std::function<void(std::string_view message)> on_overload;
    const BusLimits& limits() const { return limits_; }
    // A level sets the limits for its size as it is built.
    void set_limits(const BusLimits& limits) { limits_ = limits; }

    // While on, every immediate delivery (queued and delayed ones included)
    // is recorded here with the game time and a copy of its parameters.
    bool trace_enabled = false;
    std::vector<TraceRecord> trace;

private:
    // One subscription in a list; its number grows with every subscribe, so a
    // list stays sorted by it. A removed subscription leaves an empty slot
    // until the list is compacted, which keeps removal by number cheap.
    struct Slot {
        std::uint64_t seq = 0;
        HandlerRef handler;
    };
    struct SlotVec {
        std::vector<Slot> slots;
        std::size_t empty = 0;
        // No live slot lies before it. Subscribers mostly go in the order
        // they came (a level's agents as the level is left), and each then
        // finds its slot here without a search.
        std::size_t front = 0;
    };
    // One list of subscriptions. Most lists a level makes are addressed to
    // one agent and hold one handler, which then sits here, in the bus's
    // table of lists, so a delivery reaches it without a further block on
    // the heap. A longer list keeps its slots in `many`, which a delivery in
    // progress shares: a change made meanwhile copies it first. A copy of a
    // List is thus a snapshot of it.
    struct List {
        Slot one;  // while `many` is null; empty when its handler is
        std::shared_ptr<SlotVec> many;

        const Slot* begin() const { return many ? many->slots.data() : &one; }
        const Slot* end() const { return many ? many->slots.data() + many->slots.size() : &one + 1; }
        bool holds_any() const { return many || one.handler; }
    };

    // Every list the bus keeps has a number: its place in `lists_`. Lists are
    // never removed, so an owner's or a scope's record can name its list by
    // number and reach it without looking a name up again.
    using ListId = std::uint32_t;
    static constexpr ListId WILDCARD = 0;

    // Where one owner's subscriptions sit, so that `forget` visits only those.
    // Records of subscriptions removed by other means go stale and are pruned.
    struct OwnerRecord {
        ListId list = WILDCARD;
        std::uint64_t seq = 0;
    };
    struct Owned {
        std::vector<OwnerRecord> records;
        std::size_t live = 0;
    };

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    struct Queued {
        std::string name;
        Params params;
    };

    using EntryPtr = std::shared_ptr<DelayedEntry>;

    static const Params& empty_params();
    std::optional<ListId> list_id(const Topic& topic, bool create);
    ListId new_list();
    void push(List& list, Slot slot);
    SlotVec& writable(List& list);
    static std::optional<std::size_t> slot_index(const List& list, std::uint64_t seq);
    void empty_slot(List& list, std::size_t index);
    void clear_slot(List& list, std::size_t index);
    void owner_lost_one(const void* owner);
    bool remove_first(List& list, const HandlerRef& handler);
    template <class Pred>
    int remove_matching(List& list, Pred pred);
    void deliver(const List& list, std::string_view name, const Params& params);
    static void deliver_merged(const std::vector<List>& snapshots, std::string_view name,
                               const Params& params);
    DelayedRef schedule(EntryPtr entry, double delay);
    template <class Pred>
    int mark_cancelled(Pred pred);
    void overloaded(std::string_view name);

    std::vector<List> lists_ = std::vector<List>(1);  // the all-messages list first
    std::unordered_map<std::string, ListId, NameHash, std::equal_to<>> named_;
    // Every address a subscription answers to, numbered once for the whole
    // bus: a level's agents are addressed by several messages, and one table
    // of their names serves all of them.
    NameIndex<std::uint32_t> receivers_;
    // A name's addressed lists: for each parameter key its subscriptions
    // address, each receiver's list by the receiver's number (WILDCARD where
    // a receiver has none).
    struct AddressedLists {
        std::string key;
        std::vector<ListId> by_receiver;
    };
    std::unordered_map<std::string, std::vector<AddressedLists>, NameHash, std::equal_to<>> addressed_;
    std::uint64_t next_subscription_ = 0;
    std::unordered_map<const void*, Owned> owners_;

    std::optional<std::string> scope_key_;
    std::map<std::string, std::vector<std::pair<ListId, HandlerRef>>> scopes_;

    std::vector<Queued> queue_;
    std::vector<std::function<void()>> blocks_;
    std::vector<EntryPtr> delayed_;
    // An update before the earliest due time with nothing cancelled since the
    // last look has nothing to fire or prune: most of the 10 ms steps.
    double earliest_due_ = std::numeric_limits<double>::infinity();
    bool cancelled_since_look_ = false;
    void note_earliest_due();
    // Due entries taken out by an update and still being fired, so that a
    // handler can cancel an entry that falls due in the same update.
    std::vector<const std::vector<EntryPtr>*> firing_;

    // A list's one handler is called in place, without a snapshot (see
    // `deliver`). While such calls are in progress, a one handler that
    // leaves its place is kept here, so that a call still running on it
    // runs to its end; the outermost call lets them go.
    int calls_in_place_ = 0;
    std::vector<HandlerRef> kept_for_calls_;
    struct CallInPlace {
        explicit CallInPlace(MessageBus& bus) : bus_(bus) { ++bus_.calls_in_place_; }
        ~CallInPlace();
        MessageBus& bus_;
    };
    void keep_for_calls(const HandlerRef& handler) {
        if (calls_in_place_ && handler) kept_for_calls_.push_back(handler);
    }

    std::uint64_t next_seq_ = 0;
    BusLimits limits_;
    double now_ = 0.0;
    bool overload_told_ = false;
};

}  // namespace quorrel
