#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorrel {

// The object an editor template file stands for, in the shape a map's own
// objects have in the JSON map format, so that an object placed from a
// template can be read like any other. Tiled saves templates as XML (.tx)
// unless told to use JSON (.tj or .json); both are read. Fails with a
// DataError naming the file when it is neither, or holds no object.
nlohmann::json read_template_object(std::string_view text, const std::string& file);

}  // namespace quorrel
