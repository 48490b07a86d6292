#include "util/path_form.h"

namespace quorrel {

// Names are case-sensitive and have no aliases but links here.
std::filesystem::path comparable_form(const std::filesystem::path& path, std::error_code& ec) {
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::filesystem::path() : resolved;
}

}  // namespace quorrel
