/*
 * Keeps parsed level maps by path and name, handing each caller its own copy.
 */
#include "sim/shared_game_data.h"

namespace quorrel {

LevelData SharedGameData::level(const std::string& path, const std::string& name) {
    return *levels_.get(path + '\n' + name,
                        [&] { return std::make_shared<const LevelData>(load_level(path, name)); });
}

}  // namespace quorrel
