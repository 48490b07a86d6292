/*
 * Takes the game from one version to the next: asks the release feed, works out which files
 * differ, downloads them into a staging folder and starts the script that installs them. check
 * finds a Release, build_plan turns it into a Plan, download fills the staging folder from that
 * Plan, and apply hands the folder over. If the zip's index cannot be read remotely, the Plan has
 * no fetch list and download takes the whole zip. settle_handoff deals with a hand-off that an
 * earlier run left open.
 */
#include "update/updater.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <span>
#include <sstream>
#include <system_error>

#include "update/disk_errors.h"
#include "update/handoff.h"
#include "update/handoff_journal.h"
#include "update/http.h"
#include "update/member_paths.h"
#include "update/remote_zip.h"
#include "update/version.h"
#include "util/errors.h"
#include "util/paths.h"

namespace fs = std::filesystem;

namespace quorrel {

namespace {

// No zip that the index reader accepts (zip64 is refused) is larger; a
// download that goes on past this, with no size from the feed, is not a release.
constexpr std::uint64_t MAX_ARCHIVE = 0x100000000ull;

// Clauses without a capital or a final stop, like the other UpdateError reasons thrown here, so
// that they can stand inside a longer sentence.
const std::string DAMAGED = "the download was damaged on the way. Try again";
const std::string STOPPED = "the download stopped before it finished. Check your connection and try again";
const std::string TOO_SLOW = "the download was too slow to finish. Check your connection and try again later";

// An empty function means that the work cannot be cancelled; calling it would throw
// std::bad_function_call.
bool asked_to_stop(const Updater::Cancelled& cancelled) { return cancelled && cancelled(); }

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) throw_last_error("could not write " + path.string());
}

// A file that cannot be opened reads as empty text, which apply treats as a missing manifest or
// signature.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each member the release holds for this game folder, compared with what is installed.
struct Comparison {
    // Holds the unchanged paths too: stale_files is given this set, and an unchanged file left out
    // of it would look like a leftover.
    std::set<std::string> wanted;
    std::vector<FetchItem> differing;
    int unchanged = 0;
};

const std::string UNLISTED = "the download did not match its signed list of files: ";

// Sorts the members into changed and unchanged by their CRC-32. With a manifest it also holds the
// archive to the signed list both ways: a member that is unlisted or of another size fails, and so
// does a listed path the archive lacks. The SHA-256 sums are left to verify_payload, once the
// files are on disk.
Comparison compare(const ZipArchive& archive, const fs::path& install_dir, const UpdateLog& log,
                   const Updater::Cancelled& cancelled, const std::optional<ReleaseManifest>& manifest) {
    std::vector<std::string> names;
    for (const auto& [name, entry] : archive.entries()) names.push_back(name);
    // Paths are taken below the folder that the names share: with the prefix "Game/",
    // "Game/data/a.txt" becomes "data/a.txt".
    const std::string prefix = common_prefix(names);
    Comparison c;
    for (const Entry& entry : archive.files()) {
        if (asked_to_stop(cancelled)) throw UpdateError("cancelled");
        const std::string path = entry.name.substr(prefix.size());
        if (path.empty() || path.back() == '/') continue;
        if (!may_write(path)) {
            log.write("skipping " + path + ": not a file an update may write");
            continue;
        }
        // A signed release holds exactly the files its list names, at their sizes.
        if (manifest) {
            const auto listed = manifest->files.find(path);
            if (listed == manifest->files.end() || listed->second.size != entry.size)
                throw UpdateError(UNLISTED + path);
        }
        c.wanted.insert(path);
        if (installed_crc(install_dir, path) == entry.crc)
            ++c.unchanged;
        else
            c.differing.push_back({path, entry});
    }
    // A listed path that may_write refused is not in wanted either, so such a list fails here and
    // is not installed with a file short.
    if (manifest)
        for (const auto& [path, file] : manifest->files)
            if (!c.wanted.count(path)) throw UpdateError(UNLISTED + path);
    return c;
}

// Extracts one member into the payload through a ".part" file, so that a
// payload never holds half a file under its real name.
void extract(const ZipArchive& archive, const FetchItem& item, const fs::path& payload,
             const ZipArchive::Progress& progress, const Updater::Cancelled& cancelled) {
    if (!may_write(item.path)) throw UpdateError(DAMAGED);
    const fs::path target = under(payload, item.path);
    fs::create_directories(target.parent_path());
    fs::path part = target;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out) throw_last_error("could not create " + part.string());
        archive.read_into(item.entry, out, progress, cancelled);
        out.close();
        if (!out) throw_last_error("could not write " + part.string());
    }
    // The block above has closed the stream, since Windows would refuse to rename a file that is
    // still open.
    fs::rename(part, target);
    // Only the execute bits travel: anything else a zip records (set-user-ID,
    // say) has no business on a downloaded file.
    const auto exec = static_cast<fs::perms>(item.entry.unix_mode & 0111);
    if (exec != fs::perms::none) fs::permissions(target, exec, fs::perm_options::add);
}

}  // namespace

// Counts compressed bytes: members of 1000 and 500 make 1500. Without a fetch list it is the size
// of the zip, as the feed gave it. Once fetch_whole has filled the list in, the result changes
// from the zip's size to the members' sum.
std::uint64_t Plan::download_size() const {
    if (!fetch) return release.asset_size;
    std::uint64_t total = 0;
    for (const FetchItem& item : *fetch) total += item.entry.compressed_size;
    return total;
}

std::pair<bool, std::string> can_update(const Platform& platform, const fs::path& install_dir) {
    if (!platform.frozen()) return {false, "this is the source version, which updates with git"};
    if (platform.package_installed())
        return {false, "this copy was installed with the system's package manager, which updates it"};
    if (platform.name() != "windows" && platform.name() != "linux")
        return {false, "updating by itself only works on Windows and Linux"};
    if (platform.running_from_throwaway())
        return {false,
                "the game is running from inside the zip or from a temporary folder. Extract it to a folder "
                "of its "
                "own first"};
    // Tried for real, by creating a file and deleting it again; both must work. The inner block
    // closes the probe first, because Windows does not delete a file that is open.
    const fs::path probe = install_dir / ".update-probe";
    bool writable = false;
    {
        std::ofstream file(probe, std::ios::binary | std::ios::trunc);
        writable = static_cast<bool>(file);
    }
    std::error_code ec;
    const bool removed = fs::remove(probe, ec);
    if (!writable || !removed || ec)
        return {false, "the game is in a folder it cannot write to. Move it out of Program Files"};
    return {true, ""};
}

// log_ has to read setup_ and not the parameter, which has been moved from. For that, setup_ must
// be declared before log_ in the class.
Updater::Updater(UpdaterSetup setup) : setup_(std::move(setup)), log_(setup_.updates_dir) {}

std::optional<Release> Updater::check(const std::optional<std::string>& url) const {
    Release release = fetch_release(url.value_or(setup_.feed_url), setup_.asset);
    if (release.tag.empty()) throw UpdateError("the newest release has no version");
    // The feed's tag only decides whether to look further: what is offered
    // and installed is the version the signed list names.
    if (!version::is_newer(release.tag, setup_.version)) {
        log("checked: " + release.tag + " is the newest, this is " + setup_.version);
        return std::nullopt;
    }
    if (release.asset_name.empty())
        throw UpdateError("version " + version::text(release.tag) + " has no zip to download");
    // This may replace release.tag, so the versions are compared again below: a feed that
    // announces 1.4 over a signed list for 1.3 offers nothing to a 1.3 build.
    authenticate(release);
    if (!version::is_newer(release.tag, setup_.version)) {
        log("checked: the signed " + release.tag + " is the newest, this is " + setup_.version);
        return std::nullopt;
    }
    log("checked: " + release.tag + " is available, this is " + setup_.version);
    return release;
}

// Fills in the release's manifest and signature and overwrites its tag with the signed version.
// Without a key the release stays as the feed gave it. Any failure throws, so check never returns
// a release whose list did not verify under the key.
void Updater::authenticate(Release& release) const {
    if (setup_.release_key.empty()) {
        log("releases are not verified: this build was made without a release key");
        return;
    }
    if (release.manifest_url.empty() || release.signature_url.empty())
        throw UpdateError("the newest release is not signed, so it was not installed");
    // Both texts are kept just as they came: the signature covers the exact bytes, and download
    // stores them for apply to verify again.
    release.manifest_text = fetch_small(release.manifest_url);
    release.signature_text = fetch_small(release.signature_url);
    release.manifest = verify_manifest(release.manifest_text, release.signature_text, setup_.release_key,
                                       utc_today(), "the newest release");
    release.tag = release.manifest->version;
    log("checked: the signed list of " + release.tag + " holds " +
        std::to_string(release.manifest->files.size()) + " files");
}

// Reads only the zip's index and compares it with the installed files. An index that cannot be
// read gives a plan without a fetch list, except after a cancel or a timeout, which throw. The
// cancelled function is stored with the archive's connection, so it must stay callable for as long
// as the plan's archive is in use, download included.
Plan Updater::build_plan(const Release& release, const Cancelled& cancelled) const {
    Plan plan;
    plan.release = release;
    std::shared_ptr<RemoteZip> archive;
    std::string why;
    // TimedOut is caught ahead of NetworkError because get_range counts a timeout as one. In the
    // other order a host that is too slow would lead to the whole zip being fetched.
    try {
        archive = std::make_shared<RemoteZip>(release.asset_url, release.asset_size, cancelled);
    } catch (const TransferCancelled&) {
        throw UpdateError("cancelled");
    } catch (const TimedOut& e) {
        // A host too slow for the index in its time would take hours over the
        // whole archive: that is not tried.
        log("reading the index timed out (" + std::string(e.what()) + ")");
        throw UpdateError(TOO_SLOW);
    } catch (const RemoteZipError& e) {
        why = e.what();
    } catch (const HttpError& e) {
        why = e.what();
    } catch (const NetworkError& e) {
        why = e.what();
    }
    if (!archive) {
        log("reading the index in pieces did not work (" + why + "): the whole zip will come down");
        return plan;
    }
    plan.archive = archive;
    Comparison c = compare(*archive, setup_.install_dir, log_, cancelled, plan.release.manifest);
    if (!c.wanted.count(setup_.game_exe))
        throw UpdateError("the download for version " + version::text(release.tag) +
                          " does not hold the game");
    plan.fetch = std::move(c.differing);
    plan.unchanged = c.unchanged;
    plan.remove = stale_files(setup_.install_dir, c.wanted);
    log("plan for " + release.tag + ": " + std::to_string(plan.fetch->size()) + " to fetch (" +
        std::to_string(plan.download_size()) + " bytes), " + std::to_string(plan.unchanged) + " unchanged, " +
        std::to_string(plan.remove.size()) + " to remove");
    return plan;
}

fs::path Updater::staging_folder(const Release& release) const {
    // The tag's own spelling of the version: digits and dashes only, whatever the feed wrote.
    const std::string name = version::tag(release.tag);
    // Without the fallback an empty name would make the path updates_dir itself, and download
    // begins by deleting the path it gets from here, with every other staged update in it.
    return setup_.updates_dir / (name.empty() ? std::string("update") : name);
}

fs::path Updater::download(Plan& plan, const Progress& progress, const Cancelled& cancelled) const {
    const fs::path staging = staging_folder(plan.release);
    // Ignores its own errors, so that the first failure is the one reported. When a handler calls
    // it, unwinding has already closed the streams of the fetch functions, so they hold nothing in
    // the folder open on Windows.
    auto discard = [&] {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    };
    try {
        fs::remove_all(staging);
        fs::create_directories(staging / "payload");
        // Set before either fetch function runs, as both find the folder through the plan.
        plan.staging = staging;
        if (plan.fetch)
            fetch_members(plan, progress, cancelled);
        else
            fetch_whole(plan, progress, cancelled);
        // Checks the files as they lie on disk and ahead of the marker, so that a payload that
        // fails is never marked ready.
        if (plan.release.manifest) {
            verify_payload(staging / "payload", *plan.release.manifest);
            write_file(staging / STAGED_MANIFEST, plan.release.manifest_text);
            write_file(staging / STAGED_SIGNATURE, plan.release.signature_text);
        }
        // Comes last because the marker makes the folder count as complete. With nothing to do
        // there is no marker, so pending_update does not offer the folder and clean_up_staging can
        // clear it.
        if (!plan.nothing_to_do()) write_ready(staging, plan.release.tag, plan.remove);
    } catch (const UpdateError&) {
        discard();
        throw;
    } catch (const TransferCancelled&) {
        discard();
        throw UpdateError("cancelled");
    } catch (const RemoteZipError& e) {
        discard();
        // A stop can also arrive as a RemoteZipError with the text "cancelled", which must not be
        // reported as damage.
        throw UpdateError(std::string(e.what()) == "cancelled" ? "cancelled" : DAMAGED);
    } catch (const HttpError&) {
        discard();
        throw UpdateError(STOPPED);
    } catch (const TimedOut&) {
        discard();
        throw UpdateError(TOO_SLOW);
    } catch (const NetworkError&) {
        discard();
        throw UpdateError(STOPPED);
    } catch (const std::system_error& e) {  // the disk: full, a name too long, a folder not ours
        discard();
        throw UpdateError(disk_cause(e.code()).value_or(STOPPED));
    } catch (...) {
        discard();
        throw;
    }
    log("downloaded " + plan.release.tag + " into " + staging.string());
    return staging;
}

void Updater::fetch_members(Plan& plan, const Progress& progress, const Cancelled& cancelled) const {
    const std::uint64_t total = plan.download_size();
    std::uint64_t count = 0;
    // The bytes of the piece under way count as they come, so that the
    // percentage moves within a piece too.
    const auto* remote = dynamic_cast<const RemoteZip*>(plan.archive.get());
    // The hook refers to locals of this function, while the archive lives on in the plan, so it is
    // taken out on every way out, exceptions included. unhook is declared after count and total
    // and is therefore destroyed before them.
    struct Unhook {
        const RemoteZip* remote;
        ~Unhook() {
            if (remote) remote->on_received({});
        }
    } unhook{progress ? remote : nullptr};
    // With 4 MiB finished and 1 MiB of the next piece received, this reports 5 MiB. min keeps the
    // figure from passing total, whatever else a range brings.
    if (unhook.remote)
        remote->on_received([&](std::uint64_t bytes) { progress(std::min(count + bytes, total), total); });
    for (const FetchItem& item : *plan.fetch) {
        if (asked_to_stop(cancelled)) throw UpdateError("cancelled");
        extract(
            *plan.archive, item, plan.staging / "payload",
            [&](std::uint64_t piece) {
                count += piece;
                plan.downloaded = count;
                if (progress) progress(count, total);
            },
            cancelled);
    }
    plan.downloaded = count;
}

// Downloads the zip into the staging folder, then extracts only the members that differ, so that
// the payload has the same form as one from fetch_members. It also fills in fetch, unchanged and
// remove, which build_plan could not know without the index.
void Updater::fetch_whole(Plan& plan, const Progress& progress, const Cancelled& cancelled) const {
    const fs::path zip = plan.staging / "release.zip";
    const std::uint64_t limit = plan.release.asset_size ? plan.release.asset_size : MAX_ARCHIVE;
    std::uint64_t done = 0, total = 0;
    bool too_big = false;
    {
        std::ofstream out(zip, std::ios::binary | std::ios::trunc);
        if (!out) throw_last_error("could not create " + zip.string());
        HttpRequest request;
        request.url = plan.release.asset_url;
        request.user_agent = std::string(USER_AGENT);
        request.timeout_seconds = FEED_TIMEOUT_SECONDS;
        request.total_seconds = time_limit_for(limit, FEED_TIMEOUT_SECONDS);
        request.cancelled = cancelled;
        http_get(request, [&](const HttpResponse& response, std::span<const std::uint8_t> data) {
            // Stays 0 when neither the server nor the feed gives a size; max then reports a total
            // equal to done, never a smaller one.
            if (total == 0) total = response.content_length.value_or(plan.release.asset_size);
            // With a limit of 1000 and 900 bytes written, a block of 200 would make 1100: it is
            // not written, and returning false ends the transfer.
            if (done + data.size() > limit) return !(too_big = true);
            out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
            if (!out) throw_last_error("could not write " + zip.string());
            done += data.size();
            if (progress) progress(done, std::max(total, done));
            return true;
        });
        out.close();
        if (!out) throw_last_error("could not write " + zip.string());
    }
    if (too_big) throw UpdateError(DAMAGED);
    if (progress) progress(done, std::max(total, done));
    plan.downloaded = done;

    std::shared_ptr<ZipArchive> archive;
    try {
        archive = std::make_shared<ZipArchive>(open_zip_file(zip, CHUNK));
    } catch (const RemoteZipError&) {
        throw UpdateError(DAMAGED);
    }
    Comparison c = compare(*archive, setup_.install_dir, log_, cancelled, plan.release.manifest);
    for (const FetchItem& item : c.differing) {
        if (asked_to_stop(cancelled)) throw UpdateError("cancelled");
        extract(*archive, item, plan.staging / "payload", {}, cancelled);
    }
    if (!c.wanted.count(setup_.game_exe)) throw UpdateError("the download does not hold the game");
    plan.fetch = std::move(c.differing);
    plan.unchanged = c.unchanged;
    plan.remove = stale_files(setup_.install_dir, c.wanted);
    // Released before the removal, since Windows does not delete a file that is still held open.
    archive.reset();
    fs::remove(zip);
}

fs::path Updater::restart_target() const {
    const fs::path own = setup_.install_dir / setup_.game_exe;
    std::error_code ec;
    return fs::is_regular_file(own, ec) ? own : own_program();
}

// Checks the staged files, backs up, writes the script and starts it, in that order, so that a
// payload that fails its checks is refused before back_up or the script is reached.
void Updater::apply(const fs::path& staging, const std::vector<std::string>& remove,
                    const std::vector<std::string>& restart_args) const {
    if (payload_files(staging / "payload").empty())
        throw UpdateError("the downloaded update is empty. Check for updates again");
    std::string tag = staged_tag(staging);
    if (!setup_.release_key.empty()) {
        // Checked again now: the staged files lay on disk since the download, perhaps for days.
        const std::string text = read_file(staging / STAGED_MANIFEST),
                          signature = read_file(staging / STAGED_SIGNATURE);
        if (text.empty() || signature.empty())
            throw UpdateError("the downloaded update is not signed. Check for updates again");
        // A list can run out between download and hand-off: one whose last day was yesterday is
        // refused today.
        const ReleaseManifest manifest =
            verify_manifest(text, signature, setup_.release_key, utc_today(), "the downloaded update");
        verify_payload(staging / "payload", manifest);
        // The signature does not cover ready.json, so the signed version takes the place of the
        // tag read from there.
        tag = manifest.version;
    }
    fs::path script;
    try {
        back_up(staging, setup_.install_dir, remove);
        script =
            write_handoff(staging, remove,
                          {own_process_id(), setup_.install_dir, restart_target(), restart_args, log_.path(),
                           setup_.game_exe, version::tag(tag), version::tag(setup_.version)});
    } catch (const std::system_error& e) {
        const auto cause = disk_cause(e.code());
        throw UpdateError(cause ? "the update could not be prepared, because " + *cause
                                : std::string("the update could not be prepared: ") + e.what());
    }
    // Outside the game's folder, so that the script holds nothing of it open.
    const fs::path working = setup_.updates_dir.parent_path();
    try {
        start_handoff(script, working);
    } catch (const std::exception& e) {
        throw UpdateError(std::string("the update could not be started: ") + e.what());
    }
    log("hand-off started for " + staging.string());
}

// Goes through the folders in path order and returns at the first that needs attention, so one
// call deals with one hand-off at most. It reports an undone update not yet announced as restored,
// a script still at work as busy, one it starts again as resumed, and one that can go neither way
// as stuck.
SettledHandoff Updater::settle_handoff() const {
    SettledHandoff settled;
    std::error_code ec;
    std::vector<fs::path> folders;
    for (auto it = fs::directory_iterator(setup_.updates_dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        folders.push_back(it->path());
    std::sort(folders.begin(), folders.end());
    for (const fs::path& staging : folders) {
        const HandoffJournal journal = read_journal(staging);
        settled.new_tag = journal.new_tag;
        settled.old_tag = journal.old_tag;
        if (journal.state == HandoffJournal::State::restored && !journal.told) {
            // Noted in the journal before returning, so that a later call does not announce the
            // same undone update again.
            append_journal(staging, "told");
            settled.kind = SettledHandoff::Kind::restored;
            return settled;
        }
        if (!journal.unfinished()) continue;
        const fs::path script = staging / handoff_script_name();
        try {
            // Asked before anything is started, so that a second script is not set to work beside
            // one still running.
            if (script_running(journal.script_pid, script)) {
                settled.kind = SettledHandoff::Kind::busy;
                return settled;
            }
            if (journal.state == HandoffJournal::State::stuck) {
                log("the hand-off for " + staging.string() +
                    " could neither finish nor undo: " + journal.stuck_why);
                append_journal(staging, "noticed");
                settled.kind = SettledHandoff::Kind::stuck;
                settled.why = journal.stuck_why;
                return settled;
            }
            start_handoff(script, setup_.updates_dir.parent_path(), own_process_id());
            log("finishing the interrupted hand-off for " + staging.string());
            settled.kind = SettledHandoff::Kind::resumed;
        } catch (const std::exception& e) {
            // Errors from the calls above land here along with a failed start, and are reported as
            // stuck with their own text as the reason.
            log("could not finish the interrupted hand-off for " + staging.string() + ": " + e.what());
            settled.kind = SettledHandoff::Kind::stuck;
            settled.why = e.what();
        }
        return settled;
    }
    // A fresh value, because settled still carries the tags of the last journal read.
    return {};
}

PendingUpdate Updater::pending_update() const {
    // The namespace must be written out: inside the class the plain name finds this member, which
    // takes no arguments.
    return quorrel::pending_update(setup_.updates_dir, setup_.version);
}

void Updater::clean_up_staging() const { quorrel::clean_up_staging(setup_.updates_dir, setup_.version); }

}  // namespace quorrel
