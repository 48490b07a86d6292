#include "core/message_bus.h"

#include <algorithm>

namespace quorrel {

MessageBus::Scope::~Scope() { bus_.scope_key_ = std::move(previous_); }

const Params& MessageBus::empty_params() {
    static const Params empty;
    return empty;
}

// ---- Subscriptions ---------------------------------------------------------

MessageBus::HandlerList* MessageBus::find_list(std::string_view name) {
    auto it = named_.find(name);
    return it == named_.end() ? nullptr : &it->second;
}

MessageBus::HandlerList* MessageBus::list_for(const std::optional<std::string>& name, bool create) {
    if (!name) return &wildcard_;
    if (!create) return find_list(*name);
    return &named_[*name];
}

MessageBus::HandlerVec& MessageBus::writable(HandlerList& list) {
    if (!list) {
        list = std::make_shared<HandlerVec>();
    } else if (list.use_count() > 1) {
        // A delivery in progress holds this vector as its snapshot.
        list = std::make_shared<HandlerVec>(*list);
    }
    return *list;
}

bool MessageBus::remove_first(HandlerList& list, const HandlerRef& handler) {
    if (!list) return false;
    auto it = std::find(list->begin(), list->end(), handler);
    if (it == list->end()) return false;
    const auto index = it - list->begin();
    HandlerVec& v = writable(list);
    v.erase(v.begin() + index);
    return true;
}

HandlerRef MessageBus::subscribe(Topic topic, HandlerRef handler) {
    writable(*list_for(topic.name, true)).push_back(handler);
    if (scope_key_) scopes_[*scope_key_].emplace_back(std::move(topic.name), handler);
    return handler;
}

void MessageBus::unsubscribe(const Topic& topic, const HandlerRef& handler) {
    if (HandlerList* list = list_for(topic.name, false)) remove_first(*list, handler);
}

template <class Pred>
int MessageBus::remove_matching(HandlerList& list, Pred pred) {
    if (!list || std::none_of(list->begin(), list->end(), pred)) return 0;
    HandlerVec& v = writable(list);
    const auto before = v.size();
    std::erase_if(v, pred);
    return static_cast<int>(before - v.size());
}

void MessageBus::unsubscribe_all(const HandlerRef& handler) {
    auto same = [&](const HandlerRef& h) { return h == handler; };
    for (auto& [name, list] : named_) remove_matching(list, same);
    remove_matching(wildcard_, same);
}

int MessageBus::forget(const void* owner) {
    auto owned = [&](const HandlerRef& h) { return h->owner() == owner; };
    int removed = 0;
    for (auto& [name, list] : named_) removed += remove_matching(list, owned);
    removed += remove_matching(wildcard_, owned);
    return removed;
}

MessageBus::Scope MessageBus::scope(std::string key) {
    return Scope(*this, std::exchange(scope_key_, std::optional<std::string>(std::move(key))));
}

int MessageBus::drop_scope(const std::string& key) {
    auto it = scopes_.find(key);
    if (it == scopes_.end()) return 0;
    auto record = std::move(it->second);
    scopes_.erase(it);
    int removed = 0;
    for (const auto& [name, handler] : record) {
        if (HandlerList* list = list_for(name, false); list && remove_first(*list, handler)) ++removed;
    }
    return removed;
}

// ---- Delivery --------------------------------------------------------------

void MessageBus::deliver(const HandlerList& list, std::string_view name, const Params& params) {
    // Holding the vector is the snapshot: changes made meanwhile copy it.
    const HandlerList snapshot = list;
    if (!snapshot) return;
    for (const HandlerRef& h : *snapshot) (*h)(name, params);
}

void MessageBus::post(std::string_view name, const Params& params) {
    if (trace_enabled) trace.push_back({now_, std::string(name), params});
    if (const HandlerList* list = find_list(name)) deliver(*list, name, params);
    deliver(wildcard_, name, params);
}

void MessageBus::enqueue(std::string name, Params params) {
    // Only messages that set each other off in growing numbers get here; the
    // rest of the level keeps running on what is already queued.
    if (queue_.size() >= MAX_QUEUED) {
        overloaded(name);
        return;
    }
    queue_.push_back({std::move(name), std::move(params)});
}

void MessageBus::overloaded(std::string_view name) {
    if (overload_told_) return;
    overload_told_ = true;
    if (on_overload) on_overload(name);
}

DelayedRef MessageBus::schedule(EntryPtr entry, double delay) {
    // max(0, NaN) is 0 here, so a nonsense delay cannot leave an entry that
    // never falls due and is never pruned.
    entry->due = now_ + (delay > 0.0 ? delay : 0.0);
    entry->seq = next_seq_++;
    // Delayed triggers that set each other off in growing numbers: the
    // entry is handed back already cancelled.
    if (delayed_.size() >= MAX_QUEUED) {
        entry->cancelled = true;
        overloaded(entry->name ? *entry->name : std::string_view("a delayed call"));
        return entry;
    }
    delayed_.push_back(entry);
    return entry;
}

DelayedRef MessageBus::post_after(double delay, std::string name, Params params, std::optional<Token> token) {
    auto entry = std::make_shared<DelayedEntry>();
    entry->name = std::move(name);
    entry->params = std::move(params);
    entry->token = std::move(token);
    return schedule(std::move(entry), delay);
}

void MessageBus::dispatch_async(std::function<void()> fn) { blocks_.push_back(std::move(fn)); }

DelayedRef MessageBus::call_after(double delay, const void* owner, std::function<void()> fn,
                                  std::optional<Token> token) {
    auto entry = std::make_shared<DelayedEntry>();
    entry->fn = std::move(fn);
    entry->owner = owner;
    entry->token = std::move(token);
    return schedule(std::move(entry), delay);
}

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

int MessageBus::update(double now) {
    now_ = now;
    if (!delayed_.empty()) {
        std::vector<EntryPtr> due;
        for (const EntryPtr& e : delayed_) {
            if (!e->cancelled && e->due <= now) due.push_back(e);
        }
        if (!due.empty()) {
            std::sort(due.begin(), due.end(), [](const EntryPtr& a, const EntryPtr& b) {
                return a->due != b->due ? a->due < b->due : a->seq < b->seq;
            });
            std::erase_if(delayed_, [&](const EntryPtr& e) { return e->cancelled || e->due <= now; });

            struct Firing {
                std::vector<const std::vector<EntryPtr>*>& stack;
                ~Firing() { stack.pop_back(); }
            } firing{firing_};
            firing_.push_back(&due);

            for (const EntryPtr& e : due) {
                if (e->cancelled) continue;
                e->fired = true;
                if (e->name) {
                    post(*e->name, e->params);
                } else if (e->fn) {
                    e->fn();
                }
            }
        } else {
            std::erase_if(delayed_, [](const EntryPtr& e) { return e->cancelled; });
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
    for (const auto* in_flight : firing_) visit(*in_flight);
    return marked;
}

int MessageBus::cancel(const Token& token) {
    return mark_cancelled([&](const DelayedEntry& e) { return e.token && *e.token == token; });
}

int MessageBus::cancel_owner(const void* owner) {
    return mark_cancelled([&](const DelayedEntry& e) { return e.is_code() && e.owner == owner; });
}

int MessageBus::cancel_name(std::string_view name) {
    return mark_cancelled([&](const DelayedEntry& e) { return e.name && *e.name == name; });
}

void MessageBus::clear() {
    queue_.clear();
    blocks_.clear();
    delayed_.clear();
}

int MessageBus::scheduled() const {
    return static_cast<int>(
        std::count_if(delayed_.begin(), delayed_.end(), [](const EntryPtr& e) { return !e->cancelled; }));
}

}  // namespace quorrel
