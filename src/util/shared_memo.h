#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace quorrel {

// Values worked out once per key and handed to every caller after, on any
// thread. The work runs outside the lock, so a slow key holds up no other;
// two threads asking for a new key at once may both work it out, and the
// first value kept is the one every caller gets. Work that throws keeps
// nothing, so the next caller meets the same error.
template <class Key, class Value, class Compare = std::less<>>
class SharedMemo {
public:
    template <class K, class Work>
    Value get(const K& key, Work&& work) {
        {
            std::lock_guard guard(lock_);
            if (auto it = values_.find(key); it != values_.end()) return it->second;
        }
        Value made = std::forward<Work>(work)();
        std::lock_guard guard(lock_);
        return values_.emplace(Key(key), std::move(made)).first->second;
    }

    void clear() {
        std::lock_guard guard(lock_);
        values_.clear();
    }

private:
    std::mutex lock_;
    std::map<Key, Value, Compare> values_;
};

}  // namespace quorrel
