/*
 * Walks one update from check to hand-over without a question and turns each step into a line of
 * text. The caller's answer on whether this copy may update decides if the updater is used at all;
 * after that check, plan, download and apply run in order, each fed by the one before. A failure
 * becomes a report line and exit code 1.
 */
#include "shell/update_self_test.h"

#include <exception>

#include "shell/self_test.h"
#include "update/updater.h"
#include "util/errors.h"
#include "util/paths.h"

namespace quorrel {

UpdateSelftest selftest_update(const Updater& updater, const std::pair<bool, std::string>& allowed) {
    UpdateSelftest out;
    auto line = [&out](const std::string& text) { out.report += text + "\n"; };
    line("version: " + updater.setup().version);
    line(std::string("can update: ") + (allowed.first ? "True" : "False") + " " + allowed.second);
    // Returns with the code still 0, so a copy that may not update passes; so does one that is
    // offered no release.
    if (!allowed.first) return out;
    try {
        const std::optional<Release> release = updater.check();
        line("offered: " + (release ? release->tag : std::string("None")));
        if (!release) return out;
        Plan plan = updater.build_plan(*release);
        const std::filesystem::path staging = updater.download(plan);
        // Written once the download has returned, so a failed download leaves a problem line here
        // instead. A plan without a fetch list counts as 0 files.
        line("fetched: " + std::to_string(plan.fetch ? plan.fetch->size() : 0) + " files, " +
             std::to_string(plan.downloaded) + " bytes, " + std::to_string(plan.unchanged) + " unchanged, " +
             std::to_string(plan.remove.size()) + " to remove");
        updater.apply(staging, plan.remove);
        line("handed over");
    } catch (const UpdateError& e) {
        // An updater error goes in with its own text; other exceptions get a general lead-in
        // before theirs.
        line(std::string("problem: ") + e.what());
        out.code = 1;
    } catch (const std::exception& e) {
        // The network and the disk have their own errors; none may end the test unreported.
        line(std::string("problem: something went wrong (") + e.what() + ")");
        out.code = 1;
    }
    return out;
}

int run_selftest_update() {
    const Updater updater(running_updater_setup());
    const UpdateSelftest result =
        selftest_update(updater, can_update(this_platform(), updater.setup().install_dir));
    write_report(UPDATE_SELFTEST_FILE, result.report);
    return result.code;
}

}  // namespace quorrel
