/*
 * Sets a process environment variable through POSIX setenv, replacing any existing value.
 */
#include <stdlib.h>

#include "util/environment.h"

namespace quorrel {

void set_environment(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace quorrel
