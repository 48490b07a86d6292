#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "update/release.h"

namespace quorrel {

struct App;
class Reporter;
class Updater;

// The least time between two spoken download percentages, and how much of
// a release's change text an offer reads out.
inline constexpr double PROGRESS_EVERY = 3.0;
inline constexpr std::size_t CHANGES_LIMIT = 600;

// The spoken dialogues of the self-updater. Each answer that is a bool is
// true when the game should quit now so that an update can go in (the
// hand-off has started and `restarting` is set). The work itself runs on the
// update service's worker; these only poll it, once a frame.

// Before anything else at start: finishes an interrupted hand-off, or tells
// the player in one sentence what an earlier one left them. True when the
// game must quit at once so that a hand-off can finish (it starts the game
// again when it is done).
bool settle_interrupted_update(Reporter& rep, const Updater& updater);

// Once a run, when the main menu first opens: offers an update downloaded
// earlier, else starts a quiet check when the player allows checking at start.
bool start_update_check(App& app);
// While the main menu is open: the release a quiet check found, once.
std::optional<Release> poll_quiet_check(App& app);
bool offer_update(App& app, const Release& release);
// The main menu's "Check for updates".
bool check_now(App& app);
bool download_update(App& app, const Release& release);
bool ask_restart(App& app, const std::filesystem::path& staging, const std::vector<std::string>& remove,
                 const std::string& message);
bool install_update(App& app, const std::filesystem::path& staging, const std::vector<std::string>& remove);
// After the sting: says once that the game was updated, and remembers this
// build's version.
void announce_update_done(App& app);

// A release's change text as an offer reads it: white space made single
// spaces, cut at a word to CHANGES_LIMIT characters with "..." after.
std::string spoken_changes(const std::string& changes);

}  // namespace quorrel
