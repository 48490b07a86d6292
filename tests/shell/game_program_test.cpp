// The game program as a player meets it: the real `quorrel`, copied out of
// the build the way it ships (beside its data pack and HRTF set, writing its
// files beside itself), started on a private X server, played with real key
// presses, heard through OpenAL Soft's wave writer and read through what it
// prints.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/stat.h>

#include "core/messages.h"
#include "entities/player.h"
#include "input/xvfb_display.h"
#include "sim/sim.h"
#include "sim/sim_script.h"
#include "speech/speechd_daemons.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "util/paths.h"
#include "world/level.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using speechd_daemons::FakeSpeechd;
using testing_support::ChildProcess;
using testing_support::find_program;
using testing_support::slurp;
using testing_support::TempDir;
using testing_support::XvfbDisplay;
using Clock = std::chrono::steady_clock;

// What the wave writer heard: the power of both ears together, frame by
// frame (a step on one side may be faint in the other ear).
struct Heard {
    int rate = 0;
    std::vector<float> power;

    double rms(double from, double to) const {
        const auto a = static_cast<std::size_t>(std::max(0.0, from) * rate);
        const auto e = std::min(power.size(), static_cast<std::size_t>(std::max(0.0, to) * rate));
        if (e <= a) return 0.0;
        double sum = 0.0;
        for (std::size_t i = a; i < e; ++i) sum += power[i];
        return std::sqrt(sum / double(e - a));
    }
    double seconds() const { return rate ? double(power.size()) / rate : 0.0; }
};

std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// The writer's 16-bit or float samples; a data size it could not finish
// writing reads to the end of the file.
Heard read_heard(const fs::path& path) {
    const std::string b = slurp(path);
    Heard h;
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return h;
    int channels = 0, bits = 0, format = 0;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        std::size_t size = le(b, at + 4, 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            format = static_cast<int>(le(b, body, 2));
            channels = static_cast<int>(le(b, body + 2, 2));
            h.rate = static_cast<int>(le(b, body + 4, 4));
            bits = static_cast<int>(le(b, body + 14, 2));
            if (format == 0xFFFE) format = static_cast<int>(le(b, body + 24, 2));
        } else if (id == "data") {
            if (size == 0 || body + size > b.size()) size = b.size() - body;
            const std::size_t width = static_cast<std::size_t>(bits / 8);
            const std::size_t frame = static_cast<std::size_t>(channels) * width;
            for (std::size_t f = body; frame && f + frame <= body + size; f += frame) {
                float sum = 0.0f;
                for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) {
                    float v = 0.0f;
                    if (format == 3 && bits == 32) {
                        std::memcpy(&v, b.data() + f + c * width, 4);
                    } else if (format == 1 && bits == 16) {
                        v = static_cast<float>(static_cast<std::int16_t>(le(b, f + c * width, 2))) / 32768.0f;
                    }
                    sum += v * v;
                }
                h.power.push_back(sum);
            }
            break;
        }
        at = body + size + (size & 1);
    }
    return h;
}

class GameProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        game_binary = fs::path(QUORREL_BINARY_DIR) / "quorrel";
        pack = game_bundle().parent_path() / "gamedata.pak";
        hrtf = hrtf_dir() / "brask_ircam_1050.mhr";
        if (!fs::is_regular_file(game_binary)) GTEST_SKIP() << "the game is not built: " << game_binary;
        if (!fs::is_regular_file(pack) || !fs::is_regular_file(hrtf))
            GTEST_SKIP() << "no sample game: scripts/make_gamedata.sh builds " << pack << " and " << hrtf;
        if (!find_program("xdotool"))
            GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
        display = std::make_unique<XvfbDisplay>();
        if (!display->ok()) GTEST_SKIP() << display->error();

        // The shipped layout: the program with its pack and HRTF beside it.
        folder = dir.path() / "The Quorrel";
        fs::create_directories(folder / "hrtf");
        fs::copy_file(game_binary, folder / "quorrel");
        fs::copy_file(pack, folder / "gamedata.pak");
        fs::copy_file(hrtf, folder / "hrtf" / hrtf.filename());
        // The engine points OpenAL Soft at its own configuration; the wave
        // writer's file comes from the user's, which is read as well.
        fs::create_directories(dir.path() / "xdg" / "speech-dispatcher");
        std::ofstream(dir.path() / "xdg" / "alsoft.conf")
            << "[wave]\nfile = " << heard_file().string() << "\n";
        // No screen reader here, and none started for the game: speech goes
        // nowhere and the printed lines are what the player would hear.
        std::ofstream(dir.path() / "xdg" / "speech-dispatcher" / "speechd.conf") << "DisableAutoSpawn\n";
        fs::create_directories(dir.path() / "home");
        fs::create_directories(dir.path() / "tmp");
    }

    fs::path heard_file() const { return dir.path() / "heard.wav"; }

    std::map<std::string, std::string> environment(const std::string& drivers) const {
        return {
            {"DISPLAY", display->display()},
            {"ALSOFT_DRIVERS", drivers},
            {"XDG_CONFIG_HOME", (dir.path() / "xdg").string()},
            {"HOME", (dir.path() / "home").string()},
            {"TMPDIR", (dir.path() / "tmp").string()},
            {"QL_SILENT", ""},
            // The quiet update check at the main menu stays on this machine:
            // nothing listens there, and a failed quiet check says nothing.
            {"QL_UPDATE_API", "http://127.0.0.1:1/feed.json"},
        };
    }

    // A key pressed on the game's window; the last may close it under
    // xdotool's hands.
    void press(const std::string& key, bool closes_window = false) const {
        ChildProcess x({*find_program("xdotool"), "search", "--sync", "--name", "^The Quorrel$",
                        "windowfocus", "--sync", "%1", "key", "--delay", "40", key},
                       {{"DISPLAY", display->display()}});
        const auto code = x.wait_for_exit(20.0);
        if (!closes_window) {
            ASSERT_EQ(code, 0) << "xdotool " << key;
        }
    }

    TempDir dir{"quorrel-program"};
    fs::path game_binary, pack, hrtf, folder;
    std::unique_ptr<XvfbDisplay> display;
};

TEST_F(GameProgramTest, PlayedAtTheKeysAsAPlayerWould) {
    ChildProcess game({(folder / "quorrel").string()}, environment("wave"),
                      (dir.path() / "stderr.txt").string());
    auto said = [&](const std::string& text, double seconds = 20.0) {
        const auto line = game.wait_for_line(text, seconds);
        EXPECT_TRUE(line) << "never said \"" << text << "\"; it printed:\n"
                          << game.all_output() << slurp(dir.path() / "stderr.txt");
        return line.has_value();
    };
    ASSERT_TRUE(said("The Quorrel - Linux port"));
    ASSERT_TRUE(said("output device :"));
    ASSERT_TRUE(said("Developped by Corvane, published by Tessaly"));
    press("Escape");  // cuts the sting short
    ASSERT_TRUE(said("The Quorrel. Continue."));
    press("Down");
    ASSERT_TRUE(said("Select Level"));
    press("Up");
    ASSERT_TRUE(said("Continue"));
    press("Return");
    ASSERT_TRUE(said("--- quorRel_1:"));

    // The opening narration holds the feet; as it ends the game says which
    // keys walk. That moment, in game time, is when the simulator sees
    // walking allowed, which puts game time on the wave file's clock.
    Sim timing("quorRel_1", 1, game_bundle().string());
    ASSERT_TRUE(timing.run_until([&] { return !timing.sent(msg::TAV_MESSAGE_EnableWalk).empty(); }, 120.0));
    ASSERT_TRUE(said("A and D", 60.0));
    const auto walk_allowed = Clock::now();
    for (int i = 0; i < 8; ++i) {
        press(i % 2 ? "d" : "a");
        std::this_thread::sleep_for(std::chrono::milliseconds(560));
    }

    press("Escape");
    ASSERT_TRUE(said("Paused. Continue game."));
    for (int i = 0; i < 3; ++i) press("Down");
    ASSERT_TRUE(said("Quit game"));
    press("Return");
    ASSERT_TRUE(said("The Quorrel. Continue."));
    press("Up");
    ASSERT_TRUE(said("Quit"));
    press("Return", true);
    ASSERT_TRUE(said("Goodbye."));
    // The wave file ends as the game closes its audio, right after this.
    const double walk_to_goodbye = std::chrono::duration<double>(Clock::now() - walk_allowed).count();
    EXPECT_EQ(game.wait_for_exit(20.0), 0) << game.all_output();

    // The feet moved the player: the game's own record of the play, replayed.
    const fs::path record = folder / "last-play.txt";
    const auto commands = parse_script(slurp(record), record.string());
    ASSERT_EQ(commands.size(), 8u) << slurp(record);
    Sim sim("quorRel_1", 1, game_bundle().string());
    const Point start = sim.player().position();
    const int steps = play_script(sim, commands, commands.back().time + 1.0);
    EXPECT_GE(steps, 6) << slurp(record);
    EXPECT_GT(std::hypot(sim.player().position().x - start.x, sim.player().position().y - start.y), 25.0);

    // And they were heard: each step, at the game time the game took it,
    // stands out over what sounded just before it. The file's clock is
    // known to a tenth of a second or so (it runs from the audio's opening
    // to its closing, a moment after "Goodbye."), so the steps are looked
    // for that far around where they should be, never as far as the next.
    const Heard heard = read_heard(heard_file());
    ASSERT_GT(heard.rate, 0) << "no wave file at " << heard_file();
    const double game_start = heard.seconds() - walk_to_goodbye - timing.now();
    ASSERT_GT(game_start, 0.0) << heard.seconds() << " s heard";
    int loud = 0;
    double shift = 0.0;
    for (int ms = -250; ms <= 250; ms += 10) {
        int n = 0;
        for (const ScriptCommand& c : commands) {
            const double t = game_start + c.time + ms / 1000.0;
            n += heard.rms(t - 0.02, t + 0.1) > 1.5 * heard.rms(t - 0.15, t - 0.05);
        }
        if (n > loud) {
            loud = n;
            shift = ms / 1000.0;
        }
    }
    EXPECT_GE(loud, 6) << "of " << commands.size() << " steps heard (best " << shift << " s from the clock)";
}

// The lines the game only prints: its banner, device lines, screen titles and
// the level's file name; everything else it prints it also says.
bool only_printed(const std::string& line) {
    for (const char* start :
         {"The Quorrel - ", "==========", "output device :", "HRTF          :", "  [", "--- "})
        if (line.rfind(start, 0) == 0) return true;
    return line.empty();
}

// Every sentence printed reached the daemon, and none that must be heard
// was cut off; the last one had been spoken whole when the game ended.
void expect_every_sentence_heard(const std::vector<std::string>& printed, const FakeSpeechd& daemon,
                                 const std::vector<std::string>& may_be_cut) {
    const std::vector<std::string> spoken = daemon.spoken();
    bool trace = false;  // a failure's description, after an empty line
    for (const std::string& line : printed) {
        if (line.empty()) trace = true;
        if (line.rfind("This stopped with an error: ", 0) == 0) trace = false;
        if (trace || only_printed(line)) continue;
        EXPECT_NE(std::find(spoken.begin(), spoken.end(), line), spoken.end())
            << "printed, never spoken: " << line;
    }
    for (const std::string& cut : daemon.cut()) {
        EXPECT_NE(std::find(may_be_cut.begin(), may_be_cut.end(), cut), may_be_cut.end())
            << "cut off: " << cut;
    }
    EXPECT_TRUE(daemon.quiet()) << "the game ended before its last sentence had been spoken";
}

TEST_F(GameProgramTest, AStartWithoutGameDataSaysWhyAndWaitsUntilItHasBeenHeard) {
    FakeSpeechd daemon(FakeSpeechd::Mode::records, std::chrono::milliseconds(30));
    const fs::path bare = dir.path() / "Bare";
    fs::create_directories(bare);
    fs::copy_file(game_binary, bare / "quorrel");
    auto env = environment("null");
    env["SPEECHD_ADDRESS"] = "unix_socket:" + daemon.socket_path().string();
    ChildProcess game({(bare / "quorrel").string()}, env, (dir.path() / "stderr.txt").string());
    EXPECT_EQ(game.wait_for_exit(60.0), 1) << game.all_output();
    const auto error = std::find_if(game.lines.begin(), game.lines.end(), [](const std::string& line) {
        return line.rfind("This stopped with an error: ", 0) == 0;
    });
    ASSERT_NE(error, game.lines.end()) << game.all_output();
    expect_every_sentence_heard(game.lines, daemon, {});
}

// A copy missing part of what ships beside it says at once which part is
// missing and where it was looked for, rather than opening a menu that
// cannot play (the data is read from its pack, which is no folder on disk).
TEST_F(GameProgramTest, AStartWithoutItsDataOrHrtfNamesWhatIsMissingAndWhere) {
    struct Case {
        const char* folder;
        bool pack, hrtf_folder, hrtf;
        const char* says;
        const char* place;  // a path the sentence names, under the folder
    };
    const char* no_hrtf = "The HRTF data set 'brask_ircam_1050' is not available";
    const Case cases[] = {
        {"Alone", false, true, false, "The game data was not found. It was looked for in ", "gamedata.pak"},
        {"WithHrtf", false, true, true, "The game data was not found. It was looked for in ", "gamedata.pak"},
        {"WithPack", true, true, false, no_hrtf, "hrtf/brask_ircam_1050.mhr"},
        // Named where a shipped copy keeps it, not the last place looked in.
        {"WithPackNoHrtfFolder", true, false, false, no_hrtf, "hrtf/brask_ircam_1050.mhr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        FakeSpeechd daemon(FakeSpeechd::Mode::records, std::chrono::milliseconds(30));
        const fs::path bare = dir.path() / c.folder;
        fs::create_directories(bare);
        if (c.hrtf_folder) fs::create_directories(bare / "hrtf");
        fs::copy_file(game_binary, bare / "quorrel");
        if (c.pack) fs::copy_file(pack, bare / "gamedata.pak");
        if (c.hrtf) fs::copy_file(hrtf, bare / "hrtf" / hrtf.filename());
        auto env = environment("null");
        env["SPEECHD_ADDRESS"] = "unix_socket:" + daemon.socket_path().string();
        ChildProcess game({(bare / "quorrel").string()}, env, (dir.path() / "stderr.txt").string());
        EXPECT_EQ(game.wait_for_exit(60.0), 1) << game.all_output();
        const std::string expected = std::string("This stopped with an error: ") + c.says;
        const auto error = std::find_if(game.lines.begin(), game.lines.end(), [&](const std::string& line) {
            return line.rfind(expected, 0) == 0;
        });
        ASSERT_NE(error, game.lines.end()) << game.all_output();
        EXPECT_NE(error->find((bare / c.place).string()), std::string::npos) << *error;
        EXPECT_TRUE(daemon.wait_for(expected, std::chrono::milliseconds(1000))) << "printed, never spoken";
        expect_every_sentence_heard(game.lines, daemon, {});
    }
}

TEST_F(GameProgramTest, AStartUpWarningIsHeardWholeAndTheMenuFollowsIt) {
    FakeSpeechd daemon(FakeSpeechd::Mode::records, std::chrono::milliseconds(30));
    // A copy in the temporary folder: the game warns that progress goes
    // elsewhere.
    const fs::path throwaway = dir.path() / "tmp" / "The Quorrel";
    fs::create_directories(throwaway);
    fs::copy(folder, throwaway, fs::copy_options::recursive);
    auto env = environment("null");
    env["SPEECHD_ADDRESS"] = "unix_socket:" + daemon.socket_path().string();
    ChildProcess game({(throwaway / "quorrel").string()}, env, (dir.path() / "stderr.txt").string());
    ASSERT_TRUE(game.wait_for_line("You are running the game from inside the zip file", 30.0))
        << game.all_output();
    ASSERT_TRUE(game.wait_for_line("Developped by Corvane, published by Tessaly", 30.0)) << game.all_output();
    press("Escape");  // cuts the sting short, not the sentences before it
    ASSERT_TRUE(game.wait_for_line("The Quorrel. Continue.", 30.0)) << game.all_output();
    ASSERT_TRUE(daemon.wait_for("The Quorrel. Continue.", std::chrono::milliseconds(30000)));
    press("Up");
    ASSERT_TRUE(game.wait_for_line("Quit", 30.0)) << game.all_output();
    press("Return", true);
    EXPECT_EQ(game.wait_for_exit(60.0), 0) << game.all_output();

    const std::vector<std::string> spoken = daemon.spoken();
    const auto warning = std::find_if(spoken.begin(), spoken.end(), [](const std::string& t) {
        return t.rfind("You are running the game from inside the zip file", 0) == 0;
    });
    const auto menu = std::find(spoken.begin(), spoken.end(), "The Quorrel. Continue.");
    ASSERT_NE(warning, spoken.end());
    EXPECT_LT(warning, menu) << "the menu follows the warning";
    ASSERT_FALSE(spoken.empty());
    EXPECT_EQ(spoken.back(), "Goodbye.");
    expect_every_sentence_heard(game.lines, daemon, {"The Quorrel. Continue.", "Quit"});
}

// The keys for playing by ear, pressed on the real window: each answers
// with its sentence, printed and spoken.
TEST_F(GameProgramTest, TheKeysForPlayingByEarAnswerInTheRealGame) {
    FakeSpeechd daemon(FakeSpeechd::Mode::records, std::chrono::milliseconds(30));
    auto env = environment("null");
    env["SPEECHD_ADDRESS"] = "unix_socket:" + daemon.socket_path().string();
    ChildProcess game({(folder / "quorrel").string()}, env, (dir.path() / "stderr.txt").string());
    auto heard = [&](const std::string& text) {
        const bool printed = game.wait_for_line(text, 30.0).has_value();
        EXPECT_TRUE(printed) << "never printed \"" << text << "\"; it printed:\n" << game.all_output();
        EXPECT_TRUE(daemon.wait_for(text, std::chrono::milliseconds(30000))) << "never spoken: " << text;
        return printed;
    };
    ASSERT_TRUE(game.wait_for_line("Developped by Corvane, published by Tessaly", 30.0)) << game.all_output();
    press("Escape");
    ASSERT_TRUE(heard("The Quorrel. Continue."));
    press("Escape");
    const std::string hint = "This is the main menu. To leave the game, choose Quit.";
    ASSERT_TRUE(heard(hint));
    press("Down");
    ASSERT_TRUE(heard("Select Level"));
    press("b");  // one sentence back
    ASSERT_TRUE(game.wait_for_line(hint, 30.0).has_value());
    press("h");
    ASSERT_TRUE(heard("Help. Left foot: A. Controller: Left trigger, L2."));
    press("Escape");
    ASSERT_TRUE(heard("The Quorrel. Select Level."));
    press("m");
    ASSERT_TRUE(heard("Sound off."));
    press("m");
    ASSERT_TRUE(heard("Sound on."));
    press("Up");
    press("Return");
    ASSERT_TRUE(game.wait_for_line("--- quorRel_1:", 30.0)) << game.all_output();
    press("l");
    ASSERT_TRUE(heard("Facing north, on stone."));
    press("r");
    press("Escape");
    ASSERT_TRUE(heard("Paused. Continue game."));
    for (int i = 0; i < 3; ++i) press("Down");
    ASSERT_TRUE(heard("Quit game"));
    press("Return");
    ASSERT_TRUE(heard("The Quorrel. Continue."));
    press("Up");
    ASSERT_TRUE(heard("Quit"));
    press("Return", true);
    EXPECT_EQ(game.wait_for_exit(60.0), 0) << game.all_output();
    const std::vector<std::string> spoken = daemon.spoken();
    EXPECT_EQ(std::count(spoken.begin(), spoken.end(), "Facing north, on stone."), 2)
        << "said, then repeated";
    EXPECT_EQ(std::count(spoken.begin(), spoken.end(), hint), 2) << "said, then stepped back to";
}

TEST_F(GameProgramTest, SelfTestAndAutomaticPlayPassOnSilentOutput) {
    {
        ChildProcess selftest({(folder / "quorrel").string(), "--selftest"}, environment("null"));
        EXPECT_EQ(selftest.wait_for_exit(60.0), 0) << slurp(folder / "selftest.txt") << selftest.all_output();
        const std::string report = slurp(folder / "selftest.txt");
        EXPECT_NE(report.find("level: quorRel_1, agents "), std::string::npos) << report;
        EXPECT_NE(report.find("hrtf: enabled ["), std::string::npos) << report;
        EXPECT_EQ(selftest.all_output().find("Goodbye."), std::string::npos) << "the self-test says nothing";
    }
    ChildProcess autoplay({(folder / "quorrel").string(), "--autoplay", "quorRel_1"}, environment("null"));
    EXPECT_EQ(autoplay.wait_for_exit(240.0), 0) << slurp(folder / "selftest.txt") << autoplay.all_output();
    const std::string report = slurp(folder / "selftest.txt");
    EXPECT_NE(report.find("outcome: ('win', 'quorRel_1', 'quorRel_2')\nwon: True"), std::string::npos)
        << report;
}

// Player files the game cannot use, and a per-user folder it cannot write,
// as a stranger's machine has them: the game starts at once, says in one
// sentence what it could not read or cannot save, plays on, quits cleanly,
// and leaves every such file as it was.
TEST_F(GameProgramTest, PlayerFilesItCannotUseNeitherStopTheGameNorAreLost) {
#ifndef _WIN32
    const fs::path config = folder / "config";
    const std::string edited = "{\n  \"checkUpdates\": false,\n  \"turnRateDegreesPerSecond\": 200,\n}\n";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> args;  // where the game is run from: the shipped folder, or a throwaway copy
        const char* told;
        std::function<void()> check;
    };
    const fs::path throwaway = dir.path() / "tmp" / "unzipped";
    const fs::path per_user = dir.path() / "home" / ".local" / "share" / "The Quorrel";
    const Case cases[] = {
        {"damaged, endless and blocking files",
         [&] {
             fs::create_directories(config);
             std::ofstream(config / "settings.json") << edited;
             ASSERT_EQ(::mkfifo((config / "keys.json").c_str(), 0600), 0);
             fs::create_symlink("/dev/zero", config / "controller.json");
             std::ofstream(config / "progress.json")
                 << R"({"lastLevelUnlocked": "../x", "quorRel_2_locked": true})";
         },
         {(folder / "quorrel").string()},
         "Your keys.json, controller.json and settings.json could not be read, so defaults are in use; your "
         "progress.json names no real level",
         [&] {
             EXPECT_EQ(slurp(config / "settings.json"), edited)
                 << "no change was made, so nothing was replaced";
             EXPECT_EQ(fs::symlink_status(config / "keys.json").type(), fs::file_type::fifo);
             EXPECT_TRUE(fs::is_symlink(config / "controller.json"));
         }},
        {"a per-user folder that cannot be made",
         [&] {
             fs::create_directories(throwaway);
             for (const char* f : {"quorrel", "gamedata.pak"}) fs::copy_file(folder / f, throwaway / f);
             fs::copy(folder / "hrtf", throwaway / "hrtf");
             fs::create_directories(per_user.parent_path());
             std::ofstream(per_user) << "a file where the folder would go";
         },
         {(throwaway / "quorrel").string()},
         "The game could not save your changes in ",
         [&] { EXPECT_EQ(slurp(per_user), "a file where the folder would go"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        auto env = environment("null");
        // No runtime folder either: everything the game writes has to go
        // where it finds room.
        env["XDG_RUNTIME_DIR"] = "";
        env["XDG_DATA_HOME"] = "";
        ChildProcess game(c.args, env, (dir.path() / "stderr.txt").string());
        const auto line = game.wait_for_line(c.told, 20.0);
        ASSERT_TRUE(line) << game.all_output() << slurp(dir.path() / "stderr.txt");
        press("Escape");
        ASSERT_TRUE(game.wait_for_line("The Quorrel. Continue.", 20.0)) << game.all_output();
        press("Up");
        ASSERT_TRUE(game.wait_for_line("Quit", 20.0)) << game.all_output();
        press("Return", true);
        ASSERT_TRUE(game.wait_for_line("Goodbye.", 20.0)) << game.all_output();
        EXPECT_EQ(game.wait_for_exit(20.0), 0) << game.all_output();
        c.check();
    }
#endif
}

}  // namespace
}  // namespace quorrel
