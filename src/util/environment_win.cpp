#include <stdlib.h>

#include "util/environment.h"

namespace quorrel {

// The C runtime's copy, which getenv reads; it also passes the change on to
// Windows' own environment block for child processes.
void set_environment(const std::string& name, const std::string& value) {
    _putenv_s(name.c_str(), value.c_str());
}

}  // namespace quorrel
