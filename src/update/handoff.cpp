/*
 * Prepares a staged update for the script that finishes it once the game has exited. First back_up
 * copies aside the installed files the update will touch; write_handoff then lists and hashes both
 * payload and backup. back_up has to run first, since a payload file with no copy in backup/ goes
 * into the plan as one the update adds, to be deleted on the way back.
 */
#include "update/handoff.h"

#include <fstream>
#include <set>

#include "update/disk_errors.h"
#include "update/file_digest.h"
#include "update/handoff_journal.h"
#include "update/handoff_script.h"
#include "update/member_paths.h"
#include "update/staging.h"
#include "util/paths.h"

namespace fs = std::filesystem;

namespace quorrel {

namespace {

// UTF-8 whatever the platform's narrow encoding, since the script is written as UTF-8.
std::string native_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

void back_up_one(const fs::path& install_dir, const fs::path& backup, const std::string& path) {
    const fs::path installed = under(install_dir, path);
    std::error_code ec;
    if (!fs::is_regular_file(installed, ec)) return;
    const fs::path saved = under(backup, path);
    fs::create_directories(saved.parent_path());
    fs::copy_file(installed, saved, fs::copy_options::overwrite_existing);
    fs::last_write_time(saved, fs::last_write_time(installed));
}

std::string digest(const fs::path& file) {
    const auto hash = sha256_file(file);
    if (!hash) throw fs::filesystem_error("could not read", file, std::make_error_code(std::errc::io_error));
    return *hash;
}

// An unreadable copy throws rather than giving nullopt, which would say that no old file existed.
std::optional<std::string> backup_digest(const fs::path& staging, const std::string& path) {
    const fs::path saved = under(staging / "backup", path);
    std::error_code ec;
    if (!fs::is_regular_file(saved, ec)) return std::nullopt;
    return digest(saved);
}

}  // namespace

std::string handoff_script_name() { return WINDOWS ? "apply.ps1" : "apply.sh"; }

fs::path back_up(const fs::path& staging, const fs::path& install_dir,
                 const std::vector<std::string>& remove) {
    const fs::path backup = staging / "backup";
    // A copy left from an earlier run would be hashed as an old file to restore.
    fs::remove_all(backup);
    fs::create_directories(backup);
    for (const std::string& path : payload_files(staging / "payload")) back_up_one(install_dir, backup, path);
    for (const std::string& path : remove) back_up_one(install_dir, backup, path);
    return backup;
}

fs::path write_handoff(const fs::path& staging, const std::vector<std::string>& remove,
                       const HandoffTarget& target) {
    HandoffParams p;
    p.pid = target.pid;
    p.install_dir = native_text(target.install_dir);
    p.payload_dir = native_text(staging / "payload");
    p.backup_dir = native_text(staging / "backup");
    p.staging_dir = native_text(staging);
    p.journal = native_text(staging / JOURNAL_FILE);
    p.restart = native_text(target.restart);
    p.restart_args = target.restart_args;
    p.log_file = native_text(target.log_file);
    p.new_tag = target.new_tag;
    p.old_tag = target.old_tag;
    p.attempts = target.attempts;
    std::set<std::string> added_dirs;
    for (const std::string& path : payload_files(staging / "payload")) {
        HandoffFile file{path, digest(under(staging / "payload", path)), backup_digest(staging, path)};
        if (path == target.program)
            p.program = std::move(file);
        else
            p.files.push_back(std::move(file));
        std::error_code ec;
        // For data/maps/a.txt this tests data/maps, then data, and stops at the empty parent.
        for (fs::path dir = fs::path(path).parent_path(); !dir.empty(); dir = dir.parent_path())
            if (!fs::is_directory(under(target.install_dir, dir.generic_string()), ec))
                added_dirs.insert(dir.generic_string());
    }
    for (const std::string& path : remove) p.remove.push_back({path, "", backup_digest(staging, path)});
    // Deepest first, so that each folder is empty when its turn comes.
    p.added_dirs.assign(added_dirs.rbegin(), added_dirs.rend());

    std::error_code ignored;
    // The script looks for a back line anywhere in the journal; an old one would turn a fresh
    // hand-off straight to restoring.
    fs::remove(staging / JOURNAL_FILE, ignored);

    const fs::path script = staging / handoff_script_name();
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    // Windows PowerShell takes a script without the mark to be in the system's code page, which
    // garbles non-ASCII names.
    if (WINDOWS)
        out << "\xEF\xBB\xBF" << powershell_handoff(p);
    else
        out << sh_handoff(p);
    // Closing flushes, so a full disk may show up in the stream only now.
    out.close();
    if (!out) throw_last_error("could not write " + script.string());
    return script;
}

}  // namespace quorrel
