#pragma once

#include <string>

namespace quorrel {

// Sets a variable in this process's environment, which libraries loaded
// later (OpenAL Soft, SDL) and child processes read.
void set_environment(const std::string& name, const std::string& value);

}  // namespace quorrel
