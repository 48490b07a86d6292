/*
 * Looks after the folders in which downloaded updates wait, and decides which of them may be
 * installed. write_ready puts a JSON marker beside the finished payload; pending_update reads the
 * markers back through read_ready and picks the newest valid update, and clean_up_staging deletes
 * what is left over. A folder whose hand-off journal is unfinished is neither offered nor deleted.
 * The marker must be written last, since a folder without one counts as incomplete.
 */
#include "update/staging.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "update/disk_errors.h"
#include "update/handoff_journal.h"
#include "update/member_paths.h"
#include "update/version.h"

namespace fs = std::filesystem;

namespace quorrel {

namespace {

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// A removal the hand-off may carry out: a safe path inside the build's own folders.
bool removable(const std::string& path) { return may_write(path) && path.rfind(OWNED_DIRS, 0) == 0; }

bool needed_by_journal(const fs::path& folder) { return read_journal(folder).unfinished(); }

nlohmann::json ready_document(const fs::path& folder) {
    std::ifstream in(folder / READY_MARKER, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Parsing without exceptions gives a discarded value for a missing, empty or broken file, so
    // callers test for an object before they look up a key.
    return nlohmann::json::parse(text.str(), nullptr, false);
}

std::optional<PendingUpdate> read_ready(const fs::path& folder) {
    const fs::path marker = folder / READY_MARKER;
    std::error_code ec;
    if (!fs::is_regular_file(marker, ec) || !is_dir(folder / "payload")) return std::nullopt;
    if (needed_by_journal(folder)) return std::nullopt;
    const nlohmann::json ready = ready_document(folder);
    if (ready.is_discarded() || !ready.is_object()) return std::nullopt;
    PendingUpdate update;
    update.folder = folder;
    std::vector<std::string> files;
    // value() throws when a key holds the wrong type, such as a number for "tag", and the folder
    // then counts as not ready. An absent key gives the empty default.
    try {
        update.tag = ready.value("tag", std::string());
        update.remove = ready.value("remove", std::vector<std::string>());
        files = ready.value("files", std::vector<std::string>());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    // One path that may not be removed rejects the whole folder; it is not just dropped from the
    // list.
    if (!std::all_of(update.remove.begin(), update.remove.end(), removable)) return std::nullopt;
    // payload_files returns its paths sorted, so the marker's list is sorted too before the
    // vectors are compared: "b", "a" in the marker matches a payload of a and b.
    std::sort(files.begin(), files.end());
    if (!files.empty() && files != payload_files(folder / "payload")) return std::nullopt;
    return update;
}

}  // namespace

std::vector<std::string> payload_files(const fs::path& payload) {
    std::vector<std::string> files;
    std::error_code ec;
    // A payload folder that does not exist sets ec and gives an empty list instead of an
    // exception.
    for (auto it = fs::recursive_directory_iterator(payload, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_regular_file(type_ec))
            files.push_back(fs::relative(it->path(), payload, type_ec).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void write_ready(const fs::path& staging, const std::string& tag, const std::vector<std::string>& remove) {
    const nlohmann::json ready = {
        {"tag", tag}, {"remove", remove}, {"files", payload_files(staging / "payload")}};
    const fs::path marker = staging / READY_MARKER;
    fs::path part = marker;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << ready.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        // Buffered bytes may reach the disk only at close, so the stream is tested after it and
        // before the rename.
        out.close();
        if (!out) throw_last_error("could not write " + marker.string());
    }
    fs::rename(part, marker);
}

std::string staged_tag(const fs::path& staging) {
    const nlohmann::json ready = ready_document(staging);
    const auto tag = ready.is_object() ? ready.find("tag") : ready.end();
    return tag != ready.end() && tag->is_string() ? tag->get<std::string>() : std::string();
}

PendingUpdate pending_update(const fs::path& updates_dir, const std::string& version) {
    PendingUpdate best;
    if (!is_dir(updates_dir)) return best;
    std::vector<fs::path> folders;
    std::error_code ec;
    for (auto it = fs::directory_iterator(updates_dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (is_dir(it->path())) folders.push_back(it->path());
    // A directory lists its entries in no fixed order. Sorting, with the strict comparison below,
    // makes the first path win when two folders hold the same version.
    std::sort(folders.begin(), folders.end());
    for (const fs::path& folder : folders) {
        auto candidate = read_ready(folder);
        if (!candidate || !version::is_newer(candidate->tag, version)) continue;
        if (!best.folder || version::is_newer(candidate->tag, best.tag)) best = std::move(*candidate);
    }
    return best;
}

void clean_up_staging(const fs::path& updates_dir, const std::string& version) {
    if (!is_dir(updates_dir)) return;
    // Chosen before anything is deleted. Its path was built by the same walk over updates_dir, so
    // it compares equal to the entry below.
    const PendingUpdate keep = pending_update(updates_dir, version);
    std::error_code ec;
    for (auto it = fs::directory_iterator(updates_dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (!is_dir(it->path()) || (keep.folder && it->path() == *keep.folder)) continue;
        if (needed_by_journal(it->path())) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

}  // namespace quorrel
