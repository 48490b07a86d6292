#include "sim/trigger_loops.h"

#include <algorithm>
#include <map>
#include <optional>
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

// The strongly connected parts of the live nodes, over the edges a live node
// sends to a live node. `of` gives each live node its part and NONE to the
// others; `split` divides the parts some nodes left, without walking the
// rest of the graph again.
class Components {
public:
    Components(const Graph& g, const std::vector<bool>& live, bool immediate_only, std::size_t& walked)
        : g_(g), live_(live), immediate_only_(immediate_only), of(g.size(), NONE), walked_(walked) {
        std::vector<std::size_t> nodes;
        for (std::size_t n = 0; n < g.size(); ++n)
            if (live[n]) {
                of[n] = 0;
                nodes.push_back(n);
            }
        split(nodes);
    }

    // Sent by a live node, whether or not its receiver can go on from there.
    bool sent(const Edge& e) const { return live_[e.from] && !(immediate_only_ && e.delayed); }
    bool usable(const Edge& e) const { return sent(e) && live_[e.to]; }
    // An edge of the usable ones that stays inside one part.
    bool inside(const Edge& e) const { return usable(e) && of[e.from] == of[e.to]; }

    // Gives new parts to `nodes` (every live node of the parts they are in):
    // a part only ever divides, so edges leaving an old part are not
    // followed. Tarjan's, with stacks of its own: a hostile map may hold a
    // chain of agents far deeper than the call stack.
    void split(const std::vector<std::size_t>& nodes) {
        if (index_.size() != g_.size()) {
            index_.assign(g_.size(), NONE);
            low_.assign(g_.size(), 0);
            on_stack_.assign(g_.size(), false);
        }
        for (std::size_t n : nodes) index_[n] = NONE;
        std::size_t counter = 0;
        std::vector<std::size_t> stack;
        std::vector<std::pair<std::size_t, std::size_t>> calls;  // node, next out edge
        for (std::size_t root : nodes) {
            if (index_[root] != NONE || !live_[root]) continue;
            calls.push_back({root, 0});
            index_[root] = low_[root] = counter++;
            stack.push_back(root);
            on_stack_[root] = true;
            while (!calls.empty()) {
                auto& [v, next] = calls.back();
                if (next < g_.out(v).size()) {
                    const Edge& e = g_.edges()[g_.out(v)[next++]];
                    ++walked_;
                    if (!usable(e) || of[e.to] != of[v]) continue;
                    if (index_[e.to] == NONE) {
                        index_[e.to] = low_[e.to] = counter++;
                        stack.push_back(e.to);
                        on_stack_[e.to] = true;
                        calls.push_back({e.to, 0});
                    } else if (on_stack_[e.to]) {
                        low_[v] = std::min(low_[v], index_[e.to]);
                    }
                    continue;
                }
                const std::size_t done = v;
                calls.pop_back();
                if (!calls.empty()) low_[calls.back().first] = std::min(low_[calls.back().first], low_[done]);
                if (low_[done] != index_[done]) continue;
                const std::size_t part = count++;
                for (std::size_t w = NONE; w != done;) {
                    w = stack.back();
                    stack.pop_back();
                    on_stack_[w] = false;
                    fresh_.push_back({w, part});
                }
            }
        }
        // Set only now: the walk above compares old parts.
        for (const auto& [n, part] : fresh_) of[n] = part;
        fresh_.clear();
    }

    const Graph& g_;
    const std::vector<bool>& live_;
    bool immediate_only_;
    std::vector<std::size_t> of;  // part of each node; NONE for the dead
    std::size_t count = 0;        // parts numbered so far, old ones included

private:
    std::size_t& walked_;
    std::vector<std::size_t> index_, low_;
    std::vector<bool> on_stack_;
    std::vector<std::pair<std::size_t, std::size_t>> fresh_;
};

// Activating an active agent does nothing, so an activation goes round
// again only if the same loop also deactivates that agent, and the other
// way round: the undoing node is the agent's other one of the pair.
bool toggles(std::size_t n, std::size_t hub) { return n != hub && n % kinds != on_load; }
std::size_t undo_of(std::size_t n) {
    const std::size_t kind = n % kinds;
    return Graph::node(n / kinds, kind == on_activate ? on_deactivate : on_activate);
}

// The nodes that can go round for ever: in a part with a cycle, each
// activation undone from within its part. Dropping a node can split its
// part, so this repeats, each round splitting only the parts that lost
// nodes. Within a round every activation keeps a count of the live senders
// of its undoing in its part, and a drop that takes the last one drops it
// at once: a node that fails with the parts as they are fails with any
// smaller ones, so the answer is the same, and a chain of such nodes costs
// one round instead of one round a node.
// Nothing when the edges looked at pass `budget` first.
std::optional<std::vector<bool>> endless(const Graph& g, bool immediate_only, std::size_t& walked,
                                         std::size_t budget) {
    std::vector<bool> live(g.size(), true);
    Components c(g, live, immediate_only, walked);
    std::vector<std::size_t> round;
    for (std::size_t n = 0; n < g.size(); ++n) round.push_back(n);
    std::vector<std::size_t> members, support(g.size(), 0), work;
    std::vector<bool> cyclic, lost;
    while (!round.empty()) {
        if (walked > budget) return std::nullopt;
        members.assign(c.count, 0);
        cyclic.assign(c.count, false);
        for (std::size_t n : round) ++members[c.of[n]];
        for (std::size_t n : round) {
            for (std::size_t i : g.out(n)) {
                const Edge& e = g.edges()[i];
                ++walked;
                if (c.inside(e) && (members[c.of[n]] > 1 || e.from == e.to)) cyclic[c.of[n]] = true;
            }
        }
        for (std::size_t n : round) {
            if (!toggles(n, g.hub())) continue;
            support[n] = 0;
            for (std::size_t i : g.in(undo_of(n))) {
                const Edge& e = g.edges()[i];
                ++walked;
                if (c.sent(e) && c.of[e.from] == c.of[n]) ++support[n];
            }
        }
        work.clear();
        for (std::size_t n : round)
            if (!cyclic[c.of[n]] || (toggles(n, g.hub()) && support[n] == 0)) work.push_back(n);
        lost.assign(c.count, false);
        while (!work.empty()) {
            const std::size_t n = work.back();
            work.pop_back();
            if (!live[n]) continue;
            live[n] = false;
            lost[c.of[n]] = true;
            // Whatever this node undid may now go round no more.
            for (std::size_t i : g.out(n)) {
                const Edge& e = g.edges()[i];
                ++walked;
                if (!toggles(e.to, g.hub()) || (immediate_only && e.delayed)) continue;
                const std::size_t undone = undo_of(e.to);
                if (live[undone] && c.of[undone] == c.of[n] && --support[undone] == 0) work.push_back(undone);
            }
        }
        // The parts that lost nodes are split again; the others stand.
        std::vector<std::size_t> next;
        for (std::size_t n : round)
            if (live[n] && lost[c.of[n]]) next.push_back(n);
        for (std::size_t n : round)
            if (!live[n]) c.of[n] = NONE;
        c.split(next);
        round = std::move(next);
    }
    return live;
}

}  // namespace

std::size_t loop_budget(std::size_t agents) { return LOOP_BUDGET_BASE + LOOP_BUDGET_PER_AGENT * agents; }

std::optional<std::vector<TriggerLoop>> find_trigger_loops(std::span<const LevelObject* const> agents,
                                                           std::size_t* edges_walked,
                                                           std::optional<std::size_t> budget) {
    const Graph g(agents);
    std::size_t walked = 0;
    const std::size_t most = budget.value_or(loop_budget(agents.size()) + 2 * g.edges().size());
    const auto immediate_or_none = endless(g, true, walked, most);
    const auto live_or_none = immediate_or_none ? endless(g, false, walked, most) : std::nullopt;
    if (edges_walked) *edges_walked = walked;
    if (!live_or_none) return std::nullopt;
    const std::vector<bool>& immediate = *immediate_or_none;
    const std::vector<bool>& live = *live_or_none;
    const Components c(g, live, false, walked);
    if (edges_walked) *edges_walked = walked;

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
