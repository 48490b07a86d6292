#include "sim/trigger_loops.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/messages.h"

namespace quorrel {

namespace {

// What an agent does that can set its own triggers off. Each agent has one
// node a kind; one more node stands for the LevelInited broadcast, so that
// n agents sending it to n listeners make 2n edges, not n².
enum Kind : std::size_t { on_load, on_activate, on_deactivate, kinds };
constexpr std::string_view KIND_TRIGGERS[kinds] = {"OnLoad", "OnActivate", "OnDeactivate"};

struct Edge {
    std::size_t from = 0;
    std::size_t to = 0;
    bool delayed = false;
    std::string message;  // short name; empty for the broadcast's deliveries
};

class Graph {
public:
    explicit Graph(std::span<const LevelObject* const> agents) : agents_(agents.size()) {
        out_.resize(hub() + 1);
        in_.resize(hub() + 1);
        std::multimap<std::string_view, std::size_t> by_name;
        for (std::size_t i = 0; i < agents.size(); ++i) by_name.emplace(agents[i]->name, i);
        for (std::size_t i = 0; i < agents_; ++i) add(hub(), node(i, on_load), false, "");
        for (std::size_t i = 0; i < agents.size(); ++i) {
            const LevelObject& o = *agents[i];
            for (const Trigger& t : o.triggers) {
                const auto kind =
                    std::find(std::begin(KIND_TRIGGERS), std::end(KIND_TRIGGERS), t.trigger_type);
                // A collectible's activation plays its intro; its OnActivate never fires.
                if (kind == std::end(KIND_TRIGGERS) || t.malformed || t.count) continue;
                const std::size_t k = static_cast<std::size_t>(kind - std::begin(KIND_TRIGGERS));
                if (k == on_activate && o.type == "Collectible") continue;
                const std::size_t from = node(i, k);
                const bool delayed = t.after_delay > 0.0;
                const std::string message = t.notification_name.substr(
                    t.notification_name.starts_with(msg::SCRIPT_PREFIX) ? msg::SCRIPT_PREFIX.size() : 0);
                if (t.notification_name == msg::TAV_MESSAGE_LevelInited) {
                    add(from, hub(), delayed, message);
                    continue;
                }
                std::size_t target_kind = kinds;
                if (t.notification_name == msg::TAV_MESSAGE_ActivateAgentWithName) target_kind = on_activate;
                if (t.notification_name == msg::TAV_MESSAGE_DeactivateAgentWithName)
                    target_kind = on_deactivate;
                const auto name = t.parameters.find(std::string(param::name));
                if (target_kind == kinds || name == t.parameters.end()) continue;
                const auto [first, last] = by_name.equal_range(name->second);
                for (auto it = first; it != last; ++it)
                    add(from, node(it->second, target_kind), delayed, message);
            }
        }
    }

    std::size_t size() const { return hub() + 1; }
    std::size_t hub() const { return agents_ * kinds; }
    static std::size_t node(std::size_t agent, std::size_t kind) { return agent * kinds + kind; }
    const std::vector<Edge>& edges() const { return edges_; }
    const std::vector<std::size_t>& out(std::size_t n) const { return out_[n]; }
    const std::vector<std::size_t>& in(std::size_t n) const { return in_[n]; }

private:
    void add(std::size_t from, std::size_t to, bool delayed, const std::string& message) {
        out_[from].push_back(edges_.size());
        in_[to].push_back(edges_.size());
        edges_.push_back({from, to, delayed, message});
    }

    std::size_t agents_;
    std::vector<Edge> edges_;
    std::vector<std::vector<std::size_t>> out_;  // edge indices
    std::vector<std::vector<std::size_t>> in_;
};

constexpr std::size_t NONE = static_cast<std::size_t>(-1);

// The strongly connected parts among the live nodes over the usable edges
// (Kosaraju's, with stacks of its own: a hostile map may hold a chain of
// agents far deeper than the call stack).
class Components {
public:
    Components(const Graph& g, const std::vector<bool>& live, bool immediate_only)
        : g_(g), live_(live), immediate_only_(immediate_only), of(g.size(), NONE) {
        std::vector<std::size_t> order;
        std::vector<bool> seen(g.size(), false);
        for (std::size_t start = 0; start < g.size(); ++start) {
            if (!live[start] || seen[start]) continue;
            std::vector<std::pair<std::size_t, std::size_t>> stack{{start, 0}};
            seen[start] = true;
            while (!stack.empty()) {
                auto& [v, next] = stack.back();
                if (next < g.out(v).size()) {
                    const Edge& e = g.edges()[g.out(v)[next++]];
                    if (usable(e) && !seen[e.to]) {
                        seen[e.to] = true;
                        stack.push_back({e.to, 0});
                    }
                } else {
                    order.push_back(v);
                    stack.pop_back();
                }
            }
        }
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            if (of[*it] != NONE) continue;
            const std::size_t c = count++;
            std::vector<std::size_t> stack{*it};
            of[*it] = c;
            while (!stack.empty()) {
                const std::size_t v = stack.back();
                stack.pop_back();
                for (std::size_t i : g.in(v)) {
                    const Edge& e = g.edges()[i];
                    if (usable(e) && of[e.from] == NONE) {
                        of[e.from] = c;
                        stack.push_back(e.from);
                    }
                }
            }
        }
    }

    // Sent by a live node, whether or not its receiver can go on from there.
    bool sent(const Edge& e) const { return live_[e.from] && !(immediate_only_ && e.delayed); }
    bool usable(const Edge& e) const { return sent(e) && live_[e.to]; }
    // An edge of the usable ones that stays inside one part.
    bool inside(const Edge& e) const { return usable(e) && of[e.from] == of[e.to]; }

    const Graph& g_;
    const std::vector<bool>& live_;
    bool immediate_only_;
    std::vector<std::size_t> of;  // part of each node; NONE for the dead
    std::size_t count = 0;
};

// Activating an active agent does nothing, so an activation goes round
// again only if the same loop also deactivates that agent, and the other
// way round.
bool toggles_back(const Graph& g, const Components& c, std::size_t n) {
    const std::size_t kind = n % kinds;
    if (n == g.hub() || kind == on_load) return true;
    const std::size_t undo = Graph::node(n / kinds, kind == on_activate ? on_deactivate : on_activate);
    return std::any_of(g.in(undo).begin(), g.in(undo).end(), [&](std::size_t i) {
        const Edge& e = g.edges()[i];
        return c.sent(e) && c.of[e.from] == c.of[n];
    });
}

// The nodes that can go round for ever: in a part with a cycle, each
// activation undone within it. Dropping a node can split its part, so
// this repeats until nothing more drops.
std::vector<bool> endless(const Graph& g, bool immediate_only) {
    std::vector<bool> live(g.size(), true);
    for (bool changed = true; changed;) {
        changed = false;
        const Components c(g, live, immediate_only);
        std::vector<std::size_t> members(c.count, 0);
        std::vector<bool> cyclic(c.count, false);
        for (std::size_t n = 0; n < g.size(); ++n)
            if (live[n]) ++members[c.of[n]];
        for (const Edge& e : g.edges())
            if (c.inside(e))
                cyclic[c.of[e.from]] = cyclic[c.of[e.from]] || members[c.of[e.from]] > 1 || e.from == e.to;
        std::vector<bool> next(g.size(), false);
        for (std::size_t n = 0; n < g.size(); ++n)
            next[n] = live[n] && cyclic[c.of[n]] && toggles_back(g, c, n);
        changed = next != live;
        live = std::move(next);
    }
    return live;
}

}  // namespace

std::vector<TriggerLoop> find_trigger_loops(std::span<const LevelObject* const> agents) {
    const Graph g(agents);
    const std::vector<bool> immediate = endless(g, true);
    const std::vector<bool> live = endless(g, false);
    const Components c(g, live, false);

    std::vector<std::size_t> members(c.count, 0);
    std::vector<std::size_t> edges(c.count, 0);
    std::vector<bool> has_immediate(c.count, false);
    for (std::size_t n = 0; n < g.size(); ++n) {
        if (!live[n]) continue;
        ++members[c.of[n]];
        if (immediate[n]) has_immediate[c.of[n]] = true;
    }
    for (const Edge& e : g.edges())
        if (c.inside(e)) ++edges[c.of[e.from]];

    std::vector<TriggerLoop> loops(c.count);
    std::vector<std::set<std::string>> triggers(c.count), messages(c.count);
    for (std::size_t n = 0; n < g.hub(); ++n) {
        if (!live[n]) continue;
        TriggerLoop& loop = loops[c.of[n]];
        if (loop.agents.empty() || loop.agents.back() != n / kinds) loop.agents.push_back(n / kinds);
        triggers[c.of[n]].emplace(KIND_TRIGGERS[n % kinds]);
    }
    for (const Edge& e : g.edges())
        if (c.inside(e) && !e.message.empty()) messages[c.of[e.from]].insert(e.message);

    std::vector<TriggerLoop> out;
    // A single delayed call that starts itself again is a clock; more than
    // one edge a node means every round starts more calls than the last.
    for (std::size_t k = 0; k < c.count; ++k) {
        if (!has_immediate[k] && edges[k] <= members[k]) continue;
        loops[k].immediate = has_immediate[k];
        loops[k].triggers.assign(triggers[k].begin(), triggers[k].end());
        loops[k].messages.assign(messages[k].begin(), messages[k].end());
        out.push_back(std::move(loops[k]));
    }
    std::sort(out.begin(), out.end(),
              [](const TriggerLoop& a, const TriggerLoop& b) { return a.agents < b.agents; });
    return out;
}

}  // namespace quorrel
