#pragma once

#include <filesystem>
#include <system_error>

namespace quorrel {

// One spelling per folder, so that two spellings of the same folder compare
// equal component by component: links resolved and, where the file system
// ignores letter case and keeps short aliases (Windows, whose temporary
// folder may be given as C:/Users/JOHNSM~1/AppData/Local/TEMP), the long
// names in one letter case. Sets `ec` and returns an empty path when the
// path cannot be resolved.
std::filesystem::path comparable_form(const std::filesystem::path& path, std::error_code& ec);

}  // namespace quorrel
