#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quorrel {

// The player's own files (settings, progress, bindings) are small JSON
// objects rewritten whole on every change. These helpers read them without
// ever failing loudly and write them so that a stop at any moment leaves
// either the old or the new file on disk, never a mix.

enum class FileState {
    missing,     // nothing at the path (or a parent is not a folder)
    unreadable,  // something is there but cannot be read (a folder, no permission)
    read,
};

struct FileRead {
    FileState state = FileState::missing;
    std::string bytes;
};

// No player file written by the game or by hand comes near this; anything
// larger is not read, so a stray huge file cannot stall the start.
inline constexpr std::size_t MAX_PLAYER_FILE_BYTES = 4u << 20;

// Reads a regular file of at most `max_bytes`. Anything else at the path (a
// folder, a pipe that would block the start, a device such as /dev/zero
// that never ends, or a file over the limit) is unreadable and left alone.
FileRead read_player_file(const std::filesystem::path& path, std::size_t max_bytes = MAX_PLAYER_FILE_BYTES);

// The object in `bytes`, or nothing when they are not UTF-8 JSON whose top
// level is an object.
std::optional<nlohmann::json> parse_json_object(const std::string& bytes);

// Two-space indentation, keys sorted, everything beyond ASCII escaped so the
// file survives any editor's idea of an encoding.
std::string player_json_text(const nlohmann::json& value);

// Points at which a write can be stopped from outside, in the order they are
// reached. Tests stop a write at each of them to prove a crash there is safe.
enum class WriteStep {
    folder_created,       // the file's folder exists
    current_read,         // the file as it is on disk has been read
    temp_half_written,    // half of the new content is in the temporary file
    temp_written,         // the temporary file is complete and on the disk
    backup_half_written,  // half of the previous file is in the backup
    backup_written,       // the backup is complete and on the disk
    replaced,             // the temporary file has taken the file's place
    folder_synced,        // the replacement itself is on the disk
};

// Called when each step is done; returning false stops the write right there,
// as if the process had been killed. A hook may also throw to stand for a
// failing disk.
using WriteHook = std::function<bool(WriteStep)>;

// Thrown when a hook stops a write.
struct WriteStopped : std::exception {
    const char* what() const noexcept override { return "write stopped"; }
};

void pass_step(const WriteHook& hook, WriteStep step);

// Writes `bytes` to `path` (created or truncated) and forces them to the disk
// before returning. Reports `half` once half the bytes are written and `done`
// at the end. Throws std::system_error on failure.
void write_durably(const std::filesystem::path& path, const std::string& bytes, const WriteHook& hook,
                   WriteStep half, WriteStep done);

// Moves `from` over `to` in one atomic rename and forces the rename to the disk.
void replace_durably(const std::filesystem::path& from, const std::filesystem::path& to,
                     const WriteHook& hook);

// Whether a file as read from the disk is one its reader could use.
using UsableCheck = std::function<bool(const FileRead&)>;
// The check for most player files: a JSON object.
bool holds_json_object(const FileRead& read);
// Something is at the path and `usable` turns it down.
bool damaged_file(const FileRead& read, const UsableCheck& usable);

// The whole safe write of a file without a backup: folder, `<path>.tmp`,
// rename. Given `usable`, a file there that fails it is moved aside
// (keep_aside) rather than replaced: the player may want what was in it.
// Throws on failure.
void write_atomically(const std::filesystem::path& path, const std::string& bytes, const WriteHook& hook = {},
                      const UsableCheck& usable = {});

// A player's file the game could not use is theirs to mend, so it is never
// simply replaced: it is kept as `<path>.damaged`, or `<path>.damaged-2` and
// on when that is taken, so an earlier one is not overwritten either. A file
// keeps its place too until the caller replaces it (a folder is moved).
// Returns where it went; nothing when there was nothing at `path`. Throws
// std::filesystem::filesystem_error when it cannot be kept.
std::optional<std::filesystem::path> keep_aside(const std::filesystem::path& path);

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix);

}  // namespace quorrel
