#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace quorrel {

// The quorrel-pack program, kept in the library so that its checks and
// messages can be tested in process. Exit codes: 0 done, 1 the work failed,
// 2 bad arguments.
int run_pack_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Pairs of files under `source` whose relative paths differ only in letter
// case. The game looks files up without regard to case, so only one of each
// pair could ever be read from a pack.
std::vector<std::pair<std::string, std::string>> case_clashes(const std::filesystem::path& source);

}  // namespace quorrel
