// Cost of leaving a level on the bus: every agent forgets its handlers when
// it goes. Owners subscribe the way agents do (a dozen messages each, one of
// them shared by all), then all are forgotten in creation order. The cost
// per owner must not grow with the level: the figure printed is the cost per
// owner at each size as a ratio to the smallest size, measured in this run.

#include <cstdio>
#include <string>
#include <vector>

#include "core/message_bus.h"
#include "stopwatch.h"

using namespace quorrel;

namespace {

constexpr int TOPICS_PER_OWNER = 12;

struct Costs {
    double subscribe_cpu_ms = 0.0;
    double forget_cpu_ms = 0.0;
    double forget_wall_ms = 0.0;
};

Costs measure(int owners) {
    MessageBus bus;
    std::vector<int> owner_ids(static_cast<std::size_t>(owners));
    std::vector<std::string> topics;
    for (int t = 0; t < TOPICS_PER_OWNER; ++t) topics.push_back("message" + std::to_string(t));
    int calls = 0;
    bench::Stopwatch watch;
    for (int& owner : owner_ids) {
        for (const auto& topic : topics) bus.subscribe(topic, &owner, [&calls] { ++calls; });
    }
    Costs costs;
    costs.subscribe_cpu_ms = watch.lap().cpu_ms;
    watch.restart();
    int removed = 0;
    for (int& owner : owner_ids) removed += bus.forget(&owner);
    const bench::Lap forget = watch.lap();
    costs.forget_cpu_ms = forget.cpu_ms;
    costs.forget_wall_ms = forget.wall_ms;
    if (removed != owners * TOPICS_PER_OWNER) std::fprintf(stderr, "forget removed %d\n", removed);
    return costs;
}

}  // namespace

int main() {
    const int sizes[] = {500, 2000, 8000};
    Costs reference;
    std::printf("%8s %16s %16s %16s %10s\n", "owners", "subscribe us/own", "forget us/owner",
                "forget wall ms", "vs 500");
    for (int n : sizes) {
        const Costs c = measure(n);
        const double per_owner = c.forget_cpu_ms * 1000.0 / n;
        if (n == sizes[0]) reference = c;
        const double ratio = per_owner / (reference.forget_cpu_ms * 1000.0 / sizes[0]);
        std::printf("%8d %16.3f %16.3f %16.2f %9.2fx\n", n, c.subscribe_cpu_ms * 1000.0 / n, per_owner,
                    c.forget_wall_ms, ratio);
    }
    std::printf("goal: forget per owner at 8000 within 1.5x of its value at 500 (CPU time)\n");
    return 0;
}
