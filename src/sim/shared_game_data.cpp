#include "sim/shared_game_data.h"

namespace quorrel {

LevelData SharedGameData::level(const std::string& path, const std::string& name) {
    const std::string key = path + '\n' + name;
    {
        std::lock_guard guard(lock_);
        if (auto it = levels_.find(key); it != levels_.end()) return *it->second;
    }
    auto read = std::make_shared<const LevelData>(load_level(path, name));
    std::lock_guard guard(lock_);
    return *levels_.emplace(key, std::move(read)).first->second;
}

}  // namespace quorrel
