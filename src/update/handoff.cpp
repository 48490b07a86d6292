/*
 * Fills a staging folder with what a separate script needs to install an update: copies of the
 * files about to change, and the script itself. back_up and write_handoff both list
 * staging/payload to learn which files are replaced, so the payload must be complete before either
 * runs. They also agree on staging/backup, which one fills and the other names to the script.
 */
#include "update/handoff.h"

#include <fstream>

#include "update/handoff_script.h"
#include "update/member_paths.h"
#include "update/staging.h"
#include "util/paths.h"

namespace fs = std::filesystem;

namespace quorrel {

namespace {

// UTF-8 on every platform; string() on Windows would go through the ANSI code page and could lose
// characters.
std::string native_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

void back_up_one(const fs::path& install_dir, const fs::path& backup, const std::string& path) {
    const fs::path installed = under(install_dir, path);
    std::error_code ec;
    // A file new in this update has nothing to save. With ec, a path that cannot be examined is
    // skipped too instead of throwing.
    if (!fs::is_regular_file(installed, ec)) return;
    const fs::path saved = under(backup, path);
    fs::create_directories(saved.parent_path());
    fs::copy_file(installed, saved, fs::copy_options::overwrite_existing);
    fs::last_write_time(saved, fs::last_write_time(installed));
}

}  // namespace

std::string handoff_script_name() { return WINDOWS ? "apply.ps1" : "apply.sh"; }

fs::path back_up(const fs::path& staging, const fs::path& install_dir,
                 const std::vector<std::string>& remove) {
    const fs::path backup = staging / "backup";
    // Leftovers of an earlier attempt would otherwise pass for files of this install.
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
    p.restart = native_text(target.restart);
    p.restart_args = target.restart_args;
    p.log_file = native_text(target.log_file);
    p.files = payload_files(staging / "payload");
    p.remove = remove;

    const fs::path script = staging / handoff_script_name();
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    // Windows PowerShell reads a script without the mark in the ANSI code page, which would garble
    // paths outside ASCII.
    if (WINDOWS)
        out << "\xEF\xBB\xBF" << powershell_handoff(p);
    else
        out << sh_handoff(p);
    // Closing flushes the last bytes, so the check comes after it to catch a full disk as well.
    out.close();
    if (!out) throw std::ios_base::failure("could not write " + script.string());
    return script;
}

}  // namespace quorrel
