#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel {

// Marks a staged download as complete and says what it changes.
inline constexpr std::string_view READY_MARKER = "ready.json";

// A staged update ready to be put in.
struct PendingUpdate {
    std::optional<std::filesystem::path> folder;  // none when there is nothing ready
    std::string tag;
    std::vector<std::string> remove;
};

// Every file under a payload folder, as sorted "/"-separated relative paths.
std::vector<std::string> payload_files(const std::filesystem::path& payload);

// Writes ready.json into the staging folder (whole, then moved into place):
// the tag, the removals and the payload's files.
void write_ready(const std::filesystem::path& staging, const std::string& tag,
                 const std::vector<std::string>& remove);

// The release tag ready.json in a staging folder names, empty when it names none.
std::string staged_tag(const std::filesystem::path& staging);

// The newest complete staged update under `updates_dir` that is newer than
// `version`. A folder is complete when its ready.json reads, its payload
// holds exactly the files it lists, and every removal lies in the build's
// own folders: the hand-off deletes those, so no other path may reach it.
// One whose hand-off was interrupted is not offered: it is finished first.
PendingUpdate pending_update(const std::filesystem::path& updates_dir, const std::string& version);

// Deletes every staged folder except the one pending_update offers and any
// whose hand-off journal still needs its backup: half downloads, updates
// already put in, ones not newer than this build. The logs stay. Failures
// are ignored.
void clean_up_staging(const std::filesystem::path& updates_dir, const std::string& version);

}  // namespace quorrel
