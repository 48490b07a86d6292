/*
 * Speaks the self-updater's dialogues and turns the player's answers into calls on the update
 * service and the updater. A release found by a check goes through offer_update and
 * download_update, while a package already downloaded enters at ask_restart; both routes meet in
 * install_update, which hands over and sets app.restarting. The true it returns travels back up
 * that chain to the caller, which must then quit. The two waiting loops poll the service and pump
 * the app on each turn, so keys and a closed window are still noticed. app.update_started and
 * app.update_offered keep the start-up check and the quiet offer to once a run.
 */
#include "shell/update_prompts.h"

#include <cctype>
#include <chrono>
#include <thread>

#include "input/input_source.h"
#include "save/settings.h"
#include "shell/app.h"
#include "shell/frame_clock.h"
#include "shell/menu_driver.h"
#include "shell/menus.h"
#include "speech/reporter.h"
#include "update/disk_errors.h"
#include "update/update_service.h"
#include "update/updater.h"
#include "update/version.h"
#include "util/errors.h"

namespace fs = std::filesystem;

namespace quorrel {

namespace {

const std::string NOT_NOW = "Not now. It will be offered again the next time you start the game.";

bool window_closed(const App& app) { return app.src && app.src->quit_requested(); }

// The second value completes a sentence after a colon, so a reason needs no capital and no full
// stop. With no may_update set the answer is a refusal.
std::pair<bool, std::string> allowed(const App& app) {
    if (app.may_update) return app.may_update();
    return {false, "this copy was built without the updater"};
}

// app.updates must be set before this or current_version is called.
const Updater& updater(const App& app) { return app.updates->updater(); }

std::string current_version(const App& app) { return version::text(updater(app).setup().version); }

// Only the "down" phase counts, so letting go of a key that was pressed in a menu does not answer
// the loop that follows.
bool pressed(const std::vector<InputTriple>& events, std::initializer_list<const char*> actions) {
    for (const InputTriple& e : events) {
        if (e.phase != "down") continue;
        for (const char* a : actions)
            if (e.action == a) return true;
    }
    return false;
}

// Where a UTF-8 text's `count`th character begins (its size when shorter).
std::size_t character_offset(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the offset never
        // falls inside one. In "é!" (C3 A9 21) a count of 1 gives offset 2.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (seen++ == count) return at;
    }
    return text.size();
}

}  // namespace

// White space is only remembered when met and written as one space before the next visible
// character, so none is left at either end: "\n Fixed\n\n  maps " becomes "Fixed maps".
std::string spoken_changes(const std::string& changes) {
    std::string flat;
    bool space = false;
    for (char c : changes) {
        // The cast matters because isspace is undefined for negative values, which bytes of UTF-8
        // text can be where char is signed.
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = true;
            continue;
        }
        if (space && !flat.empty()) flat += ' ';
        space = false;
        flat += c;
    }
    const std::size_t cut = character_offset(flat, CHANGES_LIMIT);
    if (cut == flat.size()) return flat;
    std::string kept = flat.substr(0, cut);
    // Everything from the last space on goes, so a word that the cut split is not read out in
    // part. Text without a space in its first CHANGES_LIMIT characters keeps them all.
    const auto last_space = kept.rfind(' ');
    if (last_space != std::string::npos) kept.erase(last_space);
    return kept + "...";
}

// Puts into words what settle_handoff reports. Only resumed and busy, where a hand-off is under
// way, break out of the switch to share the pause and the true answer; the other kinds return
// false and the game goes on.
bool settle_interrupted_update(Reporter& rep, const Updater& updater) {
    using Kind = SettledHandoff::Kind;
    const SettledHandoff settled = updater.settle_handoff();
    switch (settled.kind) {
        case Kind::nothing:
            return false;
        case Kind::restored:
            rep.say("The update to version " + version::text(settled.new_tag) +
                        " could not be put in, so you still have version " + version::text(settled.old_tag) +
                        ".",
                    Weight::must_hear);
            return false;
        case Kind::stuck:
            rep.say(disk_full(settled.why)
                        ? "The last update could neither finish nor be undone because the disk is full. Free "
                          "some space, then start the game again."
                        : "The last update could neither finish nor be undone. Start the game again to try "
                          "once more.",
                    Weight::must_hear);
            return false;
        case Kind::resumed:
            rep.say(
                "The last update was interrupted. It is being finished now, and the game will start "
                "again in a moment.",
                Weight::must_hear);
            break;
        case Kind::busy:
            rep.say("The update is still being put in. The game will start again in a moment.",
                    Weight::must_hear);
            break;
    }
    // The sentence is heard before the game goes.
    if (!rep.muted()) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return true;
}

bool start_update_check(App& app) {
    if (app.update_started) return false;
    // Set before the tests below, so a copy that may not update is not tried again in the same run
    // either.
    app.update_started = true;
    if (!app.updates || !allowed(app).first) return false;
    PendingUpdate waiting;
    try {
        updater(app).clean_up_staging();
        waiting = updater(app).pending_update();
    } catch (const std::exception&) {
        waiting = {};  // a folder that cannot be read holds nothing to offer
    }
    // A finished download comes before the setting: it is offered even when checks at start are
    // turned off, and no new check is begun here.
    if (waiting.folder) {
        return ask_restart(
            app, *waiting.folder, waiting.remove,
            "Version " + version::text(waiting.tag) +
                " is downloaded and ready. Updating closes the game, puts it in place and starts "
                "it again. Your progress is kept.");
    }
    if (app.settings && app.settings->check_updates()) app.updates->check();
    return false;
}

// Returns nothing while the check is still running. A check that failed or found no release is
// dropped without a word, since the player did not ask for it.
std::optional<Release> poll_quiet_check(App& app) {
    if (!app.updates || app.update_offered || !app.updates->busy()) return std::nullopt;
    std::optional<UpdateResult> result = app.updates->poll();
    if (!result || result->kind != "checked" || !result->release) return std::nullopt;
    return result->release;
}

bool offer_update(App& app, const Release& release) {
    // check_now comes through here too, so a release offered on request also ends the quiet offers
    // of this run.
    app.update_offered = true;
    const auto [can, reason] = allowed(app);
    std::string message =
        "Version " + version::text(release.tag) + " is available. You have " + current_version(app) + ".";
    const std::string changes = spoken_changes(release.changes());
    if (!changes.empty()) message += " What is new: " + changes;
    if (!can) {
        app.say(message + " It cannot update itself here: " + reason + ".", Weight::must_hear);
        return false;
    }
    Menu menu = update_offer_menu(message);
    const std::string action = run_menu(app, menu).action;
    if (action == "yes") return download_update(app, release);
    if (action != "quit") app.say(NOT_NOW, Weight::must_hear);
    return false;
}

bool download_update(App& app, const Release& release) {
    UpdateService& service = *app.updates;
    if (!service.install(release)) {
        app.say("An update is already being worked on. One moment.", Weight::must_hear);
        return false;
    }
    app.show("  [Downloading update]");
    app.say("Downloading version " + version::text(release.tag) + ". Press Escape to stop.",
            Weight::must_hear);
    bool stopping = false;
    double since_said = 0.0;
    // Starts at a value no percentage has, so that 0 percent can be announced.
    int last_said = -1;
    std::optional<UpdateResult> result;
    while (!result) {
        // A closed window cancels and leaves at once, without waiting for the service's result as
        // a pressed key does.
        if (window_closed(app)) {
            service.cancel();
            return false;
        }
        const std::vector<InputTriple> events = app.pump();
        // Without a clock this stays at zero and no percentage is spoken.
        since_said += app.clock ? app.clock->last_seconds() : 0.0;
        // The download is cancelled once, but the loop runs on until the service delivers its
        // result; further presses and percentages are ignored meanwhile.
        if (!stopping && pressed(events, {"cancel", "confirm", "pause"})) {
            service.cancel();
            stopping = true;
            app.say("Stopping the download.", Weight::must_hear);
        }
        result = service.poll();
        if (result || stopping) continue;
        const int percent = service.percent();
        // Both the time and a new figure are needed. If 12 is said and the download then stalls
        // for 5 seconds, 13 is said as soon as it is reached, because the wait has already passed
        // 3 seconds.
        if (since_said >= PROGRESS_EVERY && percent != last_said) {
            app.say(std::to_string(percent) + " percent");
            last_said = percent;
            since_said = 0.0;
        }
    }
    if (result->problem) {
        app.say("The update did not work: " + *result->problem + ".", Weight::must_hear);
        return false;
    }
    // A result with neither a problem nor a plan is a download that was stopped.
    if (!result->plan) {
        app.say("Download stopped.", Weight::must_hear);
        return false;
    }
    return install_update(app, result->plan->staging, result->plan->remove);
}

bool ask_restart(App& app, const fs::path& staging, const std::vector<std::string>& remove,
                 const std::string& message) {
    Menu menu = update_ready_menu(message);
    const std::string action = run_menu(app, menu).action;
    if (action == "restart") return install_update(app, staging, remove);
    if (action != "quit") app.say(NOT_NOW, Weight::must_hear);
    return false;
}

// Uses app.hand_off in place of the updater's own apply when it is set. Only an UpdateError is
// turned into speech; other exceptions pass to the caller. The restarting flag is set after the
// hand-over has succeeded, so a failure leaves the game running as before.
bool install_update(App& app, const fs::path& staging, const std::vector<std::string>& remove) {
    try {
        if (app.hand_off)
            app.hand_off(staging, remove);
        else
            updater(app).apply(staging, remove);
    } catch (const UpdateError& e) {
        app.say(std::string("The update could not start: ") + e.what() + ".", Weight::must_hear);
        return false;
    }
    app.restarting = true;
    return true;
}

bool check_now(App& app) {
    const auto [can, reason] = allowed(app);
    if (!can) {
        app.say("This copy cannot update itself: " + reason + ". It is version " + current_version(app) + ".",
                Weight::must_hear);
        return false;
    }
    UpdateService& service = *app.updates;
    // A service already at work is joined, not started again; the loop below sorts out what it was
    // working on.
    if (!service.busy()) service.check();
    app.say("Checking for updates.", Weight::must_hear);
    std::optional<UpdateResult> result;
    while (!result) {
        if (window_closed(app)) return false;
        // Cancel ends the waiting, not the check itself, which the service is left to finish.
        if (pressed(app.pump(), {"cancel"})) {
            app.say("Stopped checking.", Weight::must_hear);
            return false;
        }
        result = service.poll();
        // The work that was joined may have been of another kind. Its result is put aside and a
        // real check started, so the loop ends with an answer to the question asked.
        if (result && result->kind != "checked") {
            result.reset();
            service.check();
        }
    }
    if (result->problem) {
        app.say("Could not check for updates: " + *result->problem + ".", Weight::must_hear);
        return false;
    }
    if (!result->release) {
        app.say("You have the newest version, " + current_version(app) + ".", Weight::must_hear);
        return false;
    }
    return offer_update(app, *result->release);
}

// With no version remembered nothing is said, but this one is stored. An older build than the
// remembered one is also stored silently, so a later return to the newer build is announced again.
void announce_update_done(App& app) {
    if (!app.settings) return;
    const std::string current = version::current();
    const std::string last = app.settings->last_version();
    if (!last.empty() && version::is_newer(current, last))
        app.say("Updated to version " + version::text(current) + ".", Weight::must_hear);
    if (last != current) app.settings->set_last_version(current);
}

}  // namespace quorrel
