#include "shell/startup.h"

#include <SDL.h>

#include <algorithm>

#include "assets/data_layer.h"
#include "assets/pack.h"
#include "audio/al_sound_bank.h"
#include "audio/audio_engine.h"
#include "game/game.h"
#include "input/instruction_lines.h"
#include "input/key_map.h"
#include "input/pad_map.h"
#include "input/sdl_input.h"
#include "save/progress.h"
#include "save/save_queue.h"
#include "save/settings.h"
#include "shell/frame_clock.h"
#include "shell/menus.h"
#include "shell/replay_log.h"
#include "shell/sound_levels.h"
#include "shell/speech_history.h"
#include "speech/reporter.h"
#include "update/update_service.h"
#include "update/updater.h"
#include "util/errors.h"
#include "util/paths.h"
#include "util/temp_folder.h"

namespace fs = std::filesystem;

namespace quorrel {

void mute_listener(AudioEngine* engine) {
    // Muted like the mute key, so that key says the truth in a silent run.
    if (engine && engine->is_open()) engine->set_muted(true);
}

namespace {

constexpr const char* VOLUME_FILE = "audio.json";

// OpenAL Soft's configuration goes where the platform puts it; when that
// folder cannot be written (a read-only per-user folder and no runtime
// folder), a private folder of this run's own takes it, so the game still
// plays. `scratch` is then that folder, for the run to remove.
fs::path alsoft_config_file(std::optional<fs::path>& scratch) {
    const fs::path wanted = config_path();
    if (scratch) return *scratch / wanted.filename();  // a second try at opening the sound card
    std::error_code ec;
    fs::create_directories(wanted.parent_path(), ec);
    if (folder_writable(wanted.parent_path())) return wanted;
    try {
        scratch = make_temp_folder("quorrel-");
        return *scratch / wanted.filename();
    } catch (const std::exception&) {
        return wanted;  // the engine's own error then says where it failed
    }
}

// The folder the HRTF data set is read from. A copy that has none of the
// folders it looks in is given the first of them, where a shipped copy keeps
// the set, so the engine's error names the folder the file belongs in.
fs::path hrtf_folder() {
    const fs::path found = hrtf_dir();
    const std::vector<fs::path> places = hrtf_places();
    std::error_code ec;
    if (fs::is_directory(found, ec) || places.empty()) return found;
    return places.front();
}

AudioEngineOptions engine_options(const fs::path& config, SaveQueue* saves, std::optional<fs::path>& scratch,
                                  bool low_latency) {
    AudioEngineOptions o;
    o.hrtf_dir = hrtf_folder().string();
    o.library_path = openal_dll().string();
    o.alsoft_config_path = alsoft_config_file(scratch).string();
    o.volume_file = (config / VOLUME_FILE).string();
    o.volume_saves = saves;
    if (low_latency) {
        o.period_size = LOW_LATENCY_PERIOD_SIZE;
        o.periods = LOW_LATENCY_PERIODS;
        o.watch_underruns = true;
    }
    return o;
}

// The player's folder, made when missing. One that cannot be made or written
// (a read-only home, say) costs the saving, not the game: the player is told
// once, and every file there reads as missing and writes nowhere.
fs::path player_folder(SaveQueue& saves) {
    const fs::path folder = writable_root() / "config";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !folder_writable(folder)) saves.report_failure({folder});
    return folder;
}

// The controller question is passed as a function, not as an answer, so it can be asked again
// later. It holds src by reference and must not be called once the source is gone.
TutorialLines tutorial_lines(const KeyMap& keymap, const PadMap& padmap, InputSource& src) {
    TutorialLines lines;
    for (auto& [sound, build] :
         instructions::pc_lines(keymap, &padmap, [&src] { return src.controller_connected(); }))
        lines.emplace(sound, build);
    return lines;
}

// The sound card at the latency the player chose. One that will not open
// with the low latency's small buffers gets the normal latency from the next
// start on: OpenAL Soft reads its buffer sizes once per run, so the second
// try here has the same ones and gets past only a passing failure. A card
// that refuses them every time then stops this run, but not the next.
std::unique_ptr<AudioEngine> open_engine(Reporter& rep, const fs::path& config, SaveQueue* saves,
                                         std::optional<fs::path>& scratch, Settings& settings) {
    if (settings.low_latency()) {
        try {
            auto engine = std::make_unique<AudioEngine>(engine_options(config, saves, scratch, true));
            engine->open();
            return engine;
        } catch (const std::exception&) {
            settings.set_low_latency(false);
            rep.say(LOW_LATENCY_REFUSED, Weight::must_hear);
        }
    }
    auto engine = std::make_unique<AudioEngine>(engine_options(config, saves, scratch, false));
    engine->open();
    return engine;
}

}  // namespace

// Members are declared in the order they are made, so they go in reverse.
struct Startup::Parts {
    // First, so it goes last: every other part may hand it a write.
    SaveQueue saves;
    fs::path config = player_folder(saves);
    std::optional<fs::path> alsoft_scratch;
    std::unique_ptr<AudioEngine> engine;
    KeyMap keymap;
    PadMap padmap;
    Settings settings{config / "settings.json"};
    GameProgress progress{config / "progress.json"};
    std::unique_ptr<InputSource> src;
    FrameClock clock{FRAME_HZ};
    Rng rng{1};
    std::unique_ptr<AlSoundBank> menu_bank;
    std::unique_ptr<Game> game;
    ReplayLog replay{writable_root() / ReplayLog::FILE_NAME};
    SpeechHistory history;
    std::unique_ptr<UpdateService> updates;
    bool down = false;
};

Startup::Startup(Reporter& rep, bool silent, const InputFactory& make_input)
    : parts_(std::make_unique<Parts>()) {
    Parts& p = *parts_;
    app_.rep = &rep;
    app_.base = mount_game_bundle();
    // Without its data the game would open its menu and fail only at the
    // first level, and then without saying where the data should be.
    if (!exists(app_.base.string())) {
        std::vector<fs::path> looked;
        std::string places;
        for (const fs::path& place : game_bundle_places()) {
            if (std::find(looked.begin(), looked.end(), place) != looked.end()) continue;
            looked.push_back(place);
            places += (places.empty() ? "" : ", ") + place.string();
        }
        throw DataError("The game data was not found. It was looked for in " + places + ".");
    }
    try {
        p.engine = open_engine(rep, p.config, &p.saves, p.alsoft_scratch, p.settings);
        apply_sound_levels(p.settings, *p.engine);
        if (silent) mute_listener(p.engine.get());
        p.keymap = KeyMap::load(p.config / KeyMap::FILE_NAME);
        p.padmap = PadMap::load(p.config / PadMap::FILE_NAME);
        // Loading wrote what it had to at once; from here on a save must not
        // hold up a frame.
        p.keymap.set_save_queue(&p.saves);
        p.padmap.set_save_queue(&p.saves);
        p.settings.set_save_queue(&p.saves);
        p.progress.set_save_queue(&p.saves);
        p.src = make_input ? make_input(p.keymap, p.padmap)
                           : std::make_unique<SdlInput>(&p.keymap, "The Quorrel", &p.padmap);

        const std::string base = app_.base.string();
        p.menu_bank = std::make_unique<AlSoundBank>(*p.engine, base, "", &p.rng);
        for (const UiFile& ui : UI_FILES)
            p.menu_bank->add_file(ui.name, (app_.base / ui.file).string(), false, ui.trim_lead,
                                  SoundKind::interface);

        GameSetup setup;
        setup.bundle = base;
        setup.progress = &p.progress;
        setup.settings = &p.settings;
        AudioEngine* engine = p.engine.get();
        Rng* rng = &p.rng;
        setup.bank_factory = [engine, base, rng](const std::string& level) -> std::unique_ptr<SoundBank> {
            auto bank = std::make_unique<AlSoundBank>(*engine, base, "", rng);
            bank->load_playlist(level);
            return bank;
        };
        setup.menu_bank = p.menu_bank.get();
        // The keys to use, said as a narration line ends: nothing may cut them.
        setup.say = [this](const std::string& text) { app_.say(text, Weight::must_hear); };
        InputSource* src = p.src.get();
        setup.rumble = [src](double strength, double seconds) { return src->rumble(strength, seconds); };
        setup.place_listener = [engine](double x, double y, double bearing,
                                        const std::vector<SoundPtr>& live) {
            engine->place_listener(x, y, bearing, live);
        };
        setup.tutorial_lines = tutorial_lines(p.keymap, p.padmap, *p.src);
        setup.rng = rng;
        p.game = std::make_unique<Game>(std::move(setup));
        // QL_UPDATE_API, when set, is already the feed of the running setup.
        p.updates = std::make_unique<UpdateService>(Updater(running_updater_setup()));
    } catch (...) {
        shut_down();
        throw;
    }
    app_.engine = p.engine.get();
    app_.keymap = &p.keymap;
    app_.padmap = &p.padmap;
    app_.settings = &p.settings;
    app_.progress = &p.progress;
    app_.src = p.src.get();
    app_.clock = &p.clock;
    app_.menu_bank = p.menu_bank.get();
    app_.game = p.game.get();
    app_.updates = p.updates.get();
    const fs::path install_dir = p.updates->updater().setup().install_dir;
    app_.may_update = [install_dir] { return can_update(this_platform(), install_dir); };
    if (this_platform().package_installed()) app_.update_note = PACKAGE_MANAGER_UPDATES;
    app_.replay = &p.replay;
    app_.rng = &p.rng;
    app_.history = &p.history;
    app_.saves = &p.saves;
    app_.log_dir = writable_root();
}

FileTrouble Startup::file_trouble() const {
    const Parts& p = *parts_;
    FileTrouble t;
    if (p.keymap.damaged()) t.damaged.push_back(std::string(KeyMap::FILE_NAME));
    if (p.padmap.damaged()) t.damaged.push_back(std::string(PadMap::FILE_NAME));
    if (p.settings.damaged()) t.damaged.push_back(p.settings.path().filename().string());
    if (damaged_file(read_player_file(p.config / VOLUME_FILE), holds_json_object))
        t.damaged.push_back(VOLUME_FILE);
    const GameProgress::LoadReport& progress = p.progress.load_report();
    t.progress_from_backup = progress.main_damaged && progress.from_backup;
    t.progress_lost = progress.main_damaged && !progress.from_backup;
    t.level_refused = progress.name_refused;
    return t;
}

Startup::~Startup() { shut_down(); }

void Startup::shut_down() {
    Parts& p = *parts_;
    if (p.down) return;
    p.down = true;
    if (p.game) {
        p.game->unload();
        p.game->stop_menu_atmos();
    }
    if (p.src) p.src->close();
    p.updates.reset();
    // Sounds hold the engine's sources: everything that plays goes first.
    p.game.reset();
    p.menu_bank.reset();
    if (p.engine) p.engine->close();
    if (p.alsoft_scratch) {
        std::error_code ignored;
        fs::remove_all(*p.alsoft_scratch, ignored);
    }
    // Quitting waits for the disk: what the player changed is saved first.
    p.saves.finish();
    SDL_Quit();
}

}  // namespace quorrel
