/*
 * Delivers named messages to subscribed handlers at once, from a queue or after a delay.
 * Subscriptions sit in lists, one for each name, one for each name, address key and receiver, and
 * a wildcard list; post calls the first two kinds in subscription order and then the wildcard. The
 * caller drives time: update sets the clock, fires the delayed entries that are due and then
 * drains blocks and queued messages. Handlers may subscribe, unsubscribe, post or cancel while
 * being called, so lists are copied on write and batches are moved out of their containers before
 * they run.
 */
#include "core/message_bus.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quorrel {

// Puts back the key this scope displaced, so nested scopes must end in the reverse order of their
// making.
MessageBus::Scope::~Scope() { bus_.scope_key_ = std::move(previous_); }

const Params& MessageBus::empty_params() {
    static const Params empty;
    return empty;
}

// ---- Subscriptions ---------------------------------------------------------

namespace {

// The address a message carries under `key`, as addressed_to reads it.
std::string_view address_in(const Params& params, std::string_view key, std::string& scratch) {
    // The view returned points into params or into scratch, so it holds only until either changes.
    // A missing key gives an empty view, which post takes as not addressed.
    const Value* v = params.get(key);
    if (!v) return {};
    if (const auto* text = std::get_if<std::string>(v)) return *text;
    scratch = value_text(*v);
    return scratch;
}

}  // namespace

// An id is the list's place in lists_. Owner records and scopes keep ids, so a list that empties
// must keep its place.
MessageBus::ListId MessageBus::new_list() {
    lists_.emplace_back();
    return static_cast<ListId>(lists_.size() - 1);
}

// Finds the list a topic stands for, making what is missing only when `create` is set; otherwise
// nothing is returned and nothing changes. In by_receiver, WILDCARD means "no list yet", which is
// free to use because a nameless topic has already returned above.
std::optional<MessageBus::ListId> MessageBus::list_id(const Topic& topic, bool create) {
    if (!topic.name) return WILDCARD;
    if (!topic.address) {
        if (auto it = named_.find(*topic.name); it != named_.end()) return it->second;
        if (!create) return std::nullopt;
        const ListId id = new_list();
        named_.emplace(*topic.name, id);
        return id;
    }
    auto by_name = addressed_.find(*topic.name);
    if (by_name == addressed_.end()) {
        if (!create) return std::nullopt;
        by_name = addressed_.emplace(*topic.name, std::vector<AddressedLists>{}).first;
    }
    auto& keys = by_name->second;
    auto key = std::find_if(keys.begin(), keys.end(),
                            [&](const AddressedLists& k) { return k.key == topic.address->key; });
    if (key == keys.end()) {
        if (!create) return std::nullopt;
        keys.push_back({topic.address->key, {}});
        key = keys.end() - 1;
    }
    const std::uint32_t* known = receivers_.find(topic.address->to);
    if (!known && !create) return std::nullopt;
    // Receivers are numbered in the order first subscribed to, across all names and keys. If
    // receiver 5 is the first under a key, by_receiver grows to six entries, 0 to 4 holding
    // WILDCARD. A number can therefore lie past the end of another key's by_receiver, which post
    // checks for.
    const std::uint32_t receiver = known ? *known : static_cast<std::uint32_t>(receivers_.size());
    if (!known) receivers_.insert(topic.address->to, receiver);
    auto& lists = key->by_receiver;
    if (receiver < lists.size() && lists[receiver] != WILDCARD) return lists[receiver];
    if (!create) return std::nullopt;
    if (receiver >= lists.size()) lists.resize(receiver + 1, WILDCARD);
    const ListId id = new_list();
    lists[receiver] = id;
    return id;
}

// Appends only: subscribe hands out rising sequence numbers, so the slots stay sorted by seq, as
// the binary search in slot_index and the merge in deliver_merged require.
void MessageBus::push(List& list, Slot slot) {
    if (!list.holds_any()) {
        list.one = std::move(slot);
        return;
    }
    writable(list).slots.push_back(std::move(slot));
}

// Every change to shared slots goes through here, so that a snapshot never changes under a
// delivery. A copy keeps empty slots too, so an index found before the call still fits after it.
MessageBus::SlotVec& MessageBus::writable(List& list) {
    if (!list.many) {
        list.many = std::make_shared<SlotVec>();
        list.many->slots.reserve(4);
        // A call in place may be running on it, and a later change to the
        // shared slots could drop it.
        keep_for_calls(list.one.handler);
        if (list.one.handler) list.many->slots.push_back(std::move(list.one));
        list.one = {};
    } else if (list.many.use_count() > 1) {
        // A delivery in progress holds this vector as its snapshot.
        list.many = std::make_shared<SlotVec>(*list.many);
    }
    return *list.many;
}

// Finds a live slot by its subscription number. The front is tried first, which makes removal in
// subscription order quick; otherwise a binary search runs over all slots. An emptied slot keeps
// its seq to keep the order searchable, so the handler must be checked as well.
std::optional<std::size_t> MessageBus::slot_index(const List& list, std::uint64_t seq) {
    if (list.many) {
        const SlotVec& v = *list.many;
        if (v.front < v.slots.size() && v.slots[v.front].seq == seq && v.slots[v.front].handler)
            return v.front;
    }
    auto it = std::lower_bound(list.begin(), list.end(), seq,
                               [](const Slot& slot, std::uint64_t s) { return slot.seq < s; });
    if (it == list.end() || it->seq != seq || !it->handler) return std::nullopt;
    return static_cast<std::size_t>(it - list.begin());
}

void MessageBus::empty_slot(List& list, std::size_t index) {
    // Read before the slot is cleared, as the handler may be gone afterwards.
    const void* owner = list.begin()[index].handler->owner();
    clear_slot(list, index);
    owner_lost_one(owner);
}

void MessageBus::clear_slot(List& list, std::size_t index) {
    if (!list.many) {
        keep_for_calls(list.one.handler);
        list.one = {};
        return;
    }
    SlotVec& v = writable(list);
    v.slots[index].handler.reset();
    if (index == v.front) {
        while (v.front < v.slots.size() && !v.slots[v.front].handler) ++v.front;
    }
    // Compacting once half the slots are empty keeps removals linear overall.
    if (++v.empty * 2 > v.slots.size()) {
        // With four slots, the third removal is the first to get here (3 * 2 > 4), and one slot is
        // left. This moves slots, so indexes taken earlier no longer hold.
        std::erase_if(v.slots, [](const Slot& slot) { return !slot.handler; });
        v.empty = 0;
        v.front = 0;
    }
}

// Keeps the count of an owner's live slots and drops its entry at zero. Records of slots already
// removed are left behind and swept out now and then: with one live slot, when there are more than
// ten records. Stale ones do no harm, since a seq is not given out twice and the lookup fails.
void MessageBus::owner_lost_one(const void* owner) {
    auto it = owners_.find(owner);
    if (it == owners_.end()) return;
    Owned& owned = it->second;
    if (--owned.live == 0) {
        owners_.erase(it);
        return;
    }
    if (owned.records.size() > 2 * owned.live + 8) {
        std::erase_if(owned.records,
                      [&](const OwnerRecord& r) { return !slot_index(lists_[r.list], r.seq); });
    }
}

bool MessageBus::remove_first(List& list, const HandlerRef& handler) {
    // A null handler would compare equal to an emptied slot, which has no owner to read.
    if (!handler) return false;
    auto it =
        std::find_if(list.begin(), list.end(), [&](const Slot& slot) { return slot.handler == handler; });
    if (it == list.end()) return false;
    empty_slot(list, static_cast<std::size_t>(it - list.begin()));
    return true;
}

// The handler must not be null, since its owner is read here. Subscribing the same handler twice
// makes two slots, and unsubscribe then takes away the older one only.
HandlerRef MessageBus::subscribe(Topic topic, HandlerRef handler) {
    const std::uint64_t seq = next_subscription_++;
    const ListId id = *list_id(topic, true);
    push(lists_[id], {seq, handler});
    Owned& owned = owners_[handler->owner()];
    owned.records.push_back({id, seq});
    ++owned.live;
    if (scope_key_) scopes_[*scope_key_].emplace_back(id, handler);
    return handler;
}

void MessageBus::unsubscribe(const Topic& topic, const HandlerRef& handler) {
    if (auto id = list_id(topic, false)) remove_first(lists_[*id], handler);
}

template <class Pred>
int MessageBus::remove_matching(List& list, Pred pred) {
    auto matches = [&](const Slot& slot) { return slot.handler && pred(slot.handler); };
    // Asked before writable, which would otherwise copy the slots of lists that hold no match
    // whenever a delivery has them as its snapshot.
    if (std::none_of(list.begin(), list.end(), matches)) return 0;
    if (!list.many) {
        empty_slot(list, 0);
        return 1;
    }
    SlotVec& v = writable(list);
    int removed = 0;
    for (const Slot& slot : v.slots) {
        if (!matches(slot)) continue;
        owner_lost_one(slot.handler->owner());
        ++removed;
    }
    // Slots emptied earlier go too, so the empty count and the front can both start again from
    // zero, while `removed` counts only the live ones.
    std::erase_if(v.slots, [&](const Slot& slot) { return !slot.handler || pred(slot.handler); });
    v.empty = 0;
    v.front = 0;
    return removed;
}

void MessageBus::unsubscribe_all(const HandlerRef& handler) {
    auto same = [&](const HandlerRef& h) { return h == handler; };
    for (List& list : lists_) remove_matching(list, same);
}

int MessageBus::forget(const void* owner) {
    auto it = owners_.find(owner);
    if (it == owners_.end()) return 0;
    // Every live slot of the owner goes, so its entry goes whole, without
    // being looked up again for each slot.
    const std::vector<OwnerRecord> records = std::move(it->second.records);
    owners_.erase(it);
    int removed = 0;
    for (const OwnerRecord& r : records) {
        // Stale records find no slot and are not counted. clear_slot is used rather than
        // empty_slot because the owner's entry is already gone.
        if (auto index = slot_index(lists_[r.list], r.seq)) {
            clear_slot(lists_[r.list], *index);
            ++removed;
        }
    }
    return removed;
}

MessageBus::Scope MessageBus::scope(std::string key) {
    // The key is in force as soon as this returns and for as long as the Scope lives; a caller
    // that discards the result ends the scope at once.
    return Scope(*this, std::exchange(scope_key_, std::optional<std::string>(std::move(key))));
}

int MessageBus::drop_scope(const std::string& key) {
    auto it = scopes_.find(key);
    if (it == scopes_.end()) return 0;
    auto record = std::move(it->second);
    scopes_.erase(it);
    int removed = 0;
    for (const auto& [id, handler] : record) {
        if (remove_first(lists_[id], handler)) ++removed;
    }
    return removed;
}

// ---- Delivery --------------------------------------------------------------

MessageBus::CallInPlace::~CallInPlace() {
    // Calls nest when a handler posts. Only the outermost may let handlers go, since an inner call
    // ending says nothing of the outer ones still running.
    if (--bus_.calls_in_place_ > 0) return;
    // Let go outside the list: a handler's captures may end subscriptions.
    std::vector<HandlerRef> done;
    done.swap(bus_.kept_for_calls_);
}

void MessageBus::deliver(const List& list, std::string_view name, const Params& params) {
    if (!list.many) {
        // A list of one handler (an agent's addressed list, mostly) is called
        // in place: a snapshot would take a reference, and the count it
        // changes sits on a line of its own, one more trip to memory for a
        // message to one agent of thousands. Should the handler leave its
        // list meanwhile, the bus keeps it until the call is over.
        const Handler* handler = list.one.handler.get();
        if (!handler) return;
        CallInPlace call(*this);
        (*handler)(name, params);
        return;
    }
    // The copy is the snapshot: changes made meanwhile copy the shared slots.
    const List snapshot = list;
    // A handler removed during this loop still gets this message, and one added during it does
    // not.
    for (const Slot& slot : snapshot)
        if (slot.handler) (*slot.handler)(name, params);
}

// Several lists' snapshots as one: every slot in subscription order.
void MessageBus::deliver_merged(const std::vector<List>& snapshots, std::string_view name,
                                const Params& params) {
    // One cursor for each list; each round calls the lowest seq among them. Lists with seqs 2, 9
    // and 5 are called as 2, 5, 9. The cursors point into the snapshots, which must not change
    // meanwhile.
    std::vector<const Slot*> next;
    next.reserve(snapshots.size());
    for (const List& list : snapshots) next.push_back(list.begin());
    for (;;) {
        std::size_t pick = snapshots.size();
        for (std::size_t i = 0; i < snapshots.size(); ++i) {
            if (next[i] == snapshots[i].end()) continue;
            if (pick == snapshots.size() || next[i]->seq < next[pick]->seq) pick = i;
        }
        if (pick == snapshots.size()) return;
        const Slot& slot = *next[pick]++;
        if (slot.handler) (*slot.handler)(name, params);
    }
}

void MessageBus::post(std::string_view name, const Params& params) {
    // Recorded before delivery, so a message stands in the trace ahead of those its handlers post.
    if (trace_enabled) trace.push_back({now_, std::string(name), params});
    auto named = named_.find(name);
    const List* list = named == named_.end() ? nullptr : &lists_[named->second];
    auto keys = addressed_.find(name);
    if (keys == addressed_.end()) {
        if (list) deliver(*list, name, params);
    } else {
        // The name's handlers and those addressed to this message's receiver;
        // the lists are merged only when more than one takes part.
        const List* only = list && list->holds_any() ? list : nullptr;
        std::vector<List> snapshots;
        std::string scratch;
        for (const AddressedLists& key : keys->second) {
            const std::string_view to = address_in(params, key.key, scratch);
            if (to.empty()) continue;
            const std::uint32_t* receiver = receivers_.find(to);
            if (!receiver || *receiver >= key.by_receiver.size()) continue;
            const ListId id = key.by_receiver[*receiver];
            if (id == WILDCARD || !lists_[id].holds_any()) continue;
            if (!only) {
                only = &lists_[id];
                continue;
            }
            if (snapshots.empty()) snapshots.push_back(*only);
            snapshots.push_back(lists_[id]);
        }
        if (!snapshots.empty())
            deliver_merged(snapshots, name, params);
        else if (only)
            deliver(*only, name, params);
    }
    // Looked at only now, so a wildcard handler subscribed by one of the handlers above hears this
    // message too.
    deliver(lists_[WILDCARD], name, params);
}

void MessageBus::enqueue(std::string name, Params params) {
    // Only messages that set each other off in growing numbers get here; the
    // rest of the level keeps running on what is already queued.
    if (queue_.size() >= limits_.queued) {
        overloaded(name);
        return;
    }
    queue_.push_back({std::move(name), std::move(params)});
}

void MessageBus::overloaded(std::string_view name) {
    if (overload_told_) return;
    // Set before the callback, so an overload that the callback itself brings about is not
    // reported again.
    overload_told_ = true;
    if (on_overload) on_overload(name);
}

DelayedRef MessageBus::schedule(EntryPtr entry, double delay) {
    // max(0, NaN) is 0 here, so a nonsense delay cannot leave an entry that
    // never falls due and is never pruned.
    entry->due = now_ + (delay > 0.0 ? delay : 0.0);
    // Breaks ties: entries due at the same moment fire in the order they were scheduled.
    entry->seq = next_seq_++;
    // Delayed triggers that set each other off in growing numbers: the
    // entry is handed back already cancelled.
    if (delayed_.size() >= limits_.delayed) {
        entry->cancelled = true;
        overloaded(entry->name ? *entry->name : std::string_view("a delayed call"));
        return entry;
    }
    delayed_.push_back(entry);
    earliest_due_ = std::min(earliest_due_, entry->due);
    return entry;
}

DelayedRef MessageBus::post_after(double delay, std::string name, Params params, std::optional<Token> token) {
    auto entry = std::make_shared<DelayedEntry>();
    entry->name = std::move(name);
    entry->params = std::move(params);
    entry->token = std::move(token);
    return schedule(std::move(entry), delay);
}

// Blocks run in the next drain, ahead of the queued messages, and do not count against
// limits_.queued.
void MessageBus::dispatch_async(std::function<void()> fn) { blocks_.push_back(std::move(fn)); }

DelayedRef MessageBus::call_after(double delay, const void* owner, std::function<void()> fn,
                                  std::optional<Token> token) {
    auto entry = std::make_shared<DelayedEntry>();
    entry->fn = std::move(fn);
    entry->owner = owner;
    entry->token = std::move(token);
    return schedule(std::move(entry), delay);
}

BusLimits BusLimits::for_level(std::size_t parts) {
    BusLimits limits;
    // Checked by division, since the product could wrap round to a small limit. The maxima below
    // mean a level's size can raise the defaults but not lower them.
    const std::size_t scaled = parts > SIZE_MAX / PER_PART ? SIZE_MAX : parts * PER_PART;
    limits.queued = std::max(limits.queued, scaled);
    limits.delayed = std::max(limits.delayed, scaled);
    limits.drain = static_cast<int>(
        std::min<std::size_t>(std::max<std::size_t>(limits.drain, scaled), std::numeric_limits<int>::max()));
    return limits;
}

int MessageBus::drain() { return drain(limits_.drain); }

// Runs blocks first, then one batch of messages, and repeats, as either may add more of both. The
// limit is looked at between batches, and a batch once begun is finished: with a limit of 10 and
// 25 messages queued, all 25 go out and 25 is returned.
int MessageBus::drain(int limit) {
    int count = 0;
    while ((!queue_.empty() || !blocks_.empty()) && count < limit) {
        while (!blocks_.empty() && count < limit) {
            std::vector<std::function<void()>> list;
            list.swap(blocks_);
            for (auto& block : list) {
                if (block) block();
                ++count;
            }
        }
        if (!queue_.empty()) {
            std::vector<Queued> batch;
            // Handlers may enqueue during the loop, which would move the vector being walked; what
            // they add waits for the next batch.
            batch.swap(queue_);
            for (const Queued& m : batch) {
                post(m.name, m.params);
                ++count;
            }
            // Give the storage back so a steady trickle of messages does not
            // allocate a new queue on every drain.
            if (queue_.empty()) {
                batch.clear();
                batch.swap(queue_);
            }
        }
    }
    if (count >= limit && !queue_.empty()) overloaded(queue_.front().name);
    return count;
}

void MessageBus::note_earliest_due() {
    // With nothing delayed this stays infinite, so update has no entries to look through.
    earliest_due_ = std::numeric_limits<double>::infinity();
    for (const EntryPtr& e : delayed_) earliest_due_ = std::min(earliest_due_, e->due);
    cancelled_since_look_ = false;
}

int MessageBus::update(double now) {
    // Set before anything fires, so delays asked for by handlers count from this update. Even a
    // delay of 0 waits for the next update, because the due entries are gathered before the first
    // one fires.
    now_ = now;
    if (!delayed_.empty() && (now >= earliest_due_ || cancelled_since_look_)) {
        std::vector<EntryPtr> due;
        for (const EntryPtr& e : delayed_) {
            if (!e->cancelled && e->due <= now) due.push_back(e);
        }
        if (!due.empty()) {
            std::sort(due.begin(), due.end(), [](const EntryPtr& a, const EntryPtr& b) {
                return a->due != b->due ? a->due < b->due : a->seq < b->seq;
            });
            std::erase_if(delayed_, [&](const EntryPtr& e) { return e->cancelled || e->due <= now; });
            // Before the firing, which may schedule and cancel more.
            note_earliest_due();

            // Entries being fired have left delayed_, so firing_ is how a cancel reaches them. It
            // is a stack because a handler may call update again, and the destructor takes the
            // batch off before `due` goes away, even when a handler throws.
            struct Firing {
                std::vector<const std::vector<EntryPtr>*>& stack;
                ~Firing() { stack.pop_back(); }
            } firing{firing_};
            firing_.push_back(&due);

            for (const EntryPtr& e : due) {
                // An earlier entry of this batch may have cancelled this one.
                if (e->cancelled) continue;
                // Marked before the call, so a cancel made from inside it does not count the entry
                // itself.
                e->fired = true;
                if (e->name) {
                    post(*e->name, e->params);
                } else if (e->fn) {
                    e->fn();
                }
            }
        } else {
            std::erase_if(delayed_, [](const EntryPtr& e) { return e->cancelled; });
            note_earliest_due();
        }
    }
    return drain();
}

// ---- Cancellation ----------------------------------------------------------

template <class Pred>
int MessageBus::mark_cancelled(Pred pred) {
    int marked = 0;
    auto visit = [&](const std::vector<EntryPtr>& entries) {
        for (const EntryPtr& e : entries) {
            if (!e->cancelled && !e->fired && pred(*e)) {
                e->cancelled = true;
                ++marked;
            }
        }
    };
    visit(delayed_);
    // Pruning takes due entries out of delayed_ before they fire, so no entry is visited in both
    // places.
    for (const auto* in_flight : firing_) visit(*in_flight);
    if (marked > 0) cancelled_since_look_ = true;  // the next update prunes them, as it always did
    return marked;
}

int MessageBus::cancel(const Token& token) {
    return mark_cancelled([&](const DelayedEntry& e) { return e.token && *e.token == token; });
}

// Reaches delayed calls only. An owner going away needs forget as well, for its subscriptions, and
// blocks given to dispatch_async carry no owner to match.
int MessageBus::cancel_owner(const void* owner) {
    return mark_cancelled([&](const DelayedEntry& e) { return e.is_code() && e.owner == owner; });
}

int MessageBus::cancel_name(std::string_view name) {
    return mark_cancelled([&](const DelayedEntry& e) { return e.name && *e.name == name; });
}

// Subscriptions, scopes and the clock stay as they are. A batch already being delivered was moved
// out beforehand and runs on.
void MessageBus::clear() {
    queue_.clear();
    blocks_.clear();
    delayed_.clear();
    note_earliest_due();
}

// Cancelled entries stay in delayed_ until an update prunes them, so the size alone would count
// too many.
int MessageBus::scheduled() const {
    return static_cast<int>(
        std::count_if(delayed_.begin(), delayed_.end(), [](const EntryPtr& e) { return !e->cancelled; }));
}

}  // namespace quorrel
