#pragma once

// What each fuzz target does with one input: hand it to a reader the way
// the game does and accept only the reader's own errors. Shared by the
// libFuzzer programs (built by scripts/fuzz.sh) and by the regression test
// that replays the inputs they once crashed on.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/hub_list.h"
#include "assets/level_map.h"
#include "assets/pack.h"
#include "assets/playlist.h"
#include "assets/sound_length.h"
#include "assets/trigger_parser.h"
#include "audio/decoder.h"
#include "core/message_bus.h"
#include "input/key_map.h"
#include "input/pad_map.h"
#include "save/master_volume.h"
#include "save/progress.h"
#include "save/settings.h"
#include "sim/script_file.h"
#include "sound/fake_bank.h"
#include "update/release.h"
#include "update/staging.h"
#include "update/zip_archive.h"
#include "util/chacha20.h"
#include "util/errors.h"
#include "util/random.h"
#include "world/level.h"

namespace quorrel::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline void level_map(const std::uint8_t* data, std::size_t size) {
    try {
        parse_level(text_of(data, size), "fuzz");
    } catch (const DataError&) {
    }
}

// The first line is the trigger's name, the rest the statement, so that
// the corpus can steer both.
inline void trigger_statement(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = text_of(data, size);
    const std::size_t eol = text.find('\n');
    const std::string type(eol == std::string_view::npos ? std::string_view("OnLoad") : text.substr(0, eol));
    const std::string statement(eol == std::string_view::npos ? text : text.substr(eol + 1));
    parse_trigger_statement(type, statement);
    parse_triggers("Sound", {{"OnLoad", statement}, {"OnCollide", statement}});
}

inline void playlist(const std::uint8_t* data, std::size_t size) {
    try {
        parse_playlist(text_of(data, size), "fuzz.sexp");
    } catch (const DataError&) {
    }
}

inline void level_list(const std::uint8_t* data, std::size_t size) {
    try {
        parse_hub_list(Bytes(data, data + size), "fuzz.plist");
    } catch (const DataError&) {
    }
}

// The pack target's input is a pack with its table in the clear: the table's
// size (4 bytes, little-endian), the table's JSON, then the data area. The
// target encrypts the table as the writer does, so that mutations reach the
// table reader instead of dying in the cipher as noise; the files' bytes
// stay as given (they decrypt to noise, which the digests then catch).
inline Bytes pack_from_clear(const std::uint8_t* data, std::size_t size) {
    std::size_t table = 0;
    for (std::size_t i = 0; i < 4 && i < size; ++i) table |= std::size_t{data[i]} << (8 * i);
    const std::size_t start = std::min<std::size_t>(4, size);
    table = std::min(table, size - start);
    const Bytes key = derive_pack_key(built_in_secrets());
    const Bytes nonce = derive_nonce(key, built_in_secrets().table_label);
    Bytes out(Pack::MAGIC.begin(), Pack::MAGIC.end());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(table >> (8 * i)));
    out.insert(out.end(), nonce.begin(), nonce.end());
    const Bytes sealed = chacha20::crypt(key, nonce, std::span(data + start, table));
    out.insert(out.end(), sealed.begin(), sealed.end());
    out.insert(out.end(), data + start + table, data + size);
    return out;
}

// Opens the pack, asks it about every path and folder, and reads every file.
inline void pack(const std::uint8_t* data, std::size_t size) {
    try {
        const Pack p(pack_from_clear(data, size), "fuzz.pak");
        for (const std::string& name : p.names()) {
            p.has(name);
            p.is_dir(name.substr(0, name.rfind('/') == std::string::npos ? 0 : name.rfind('/')));
            try {
                p.read(name);
            } catch (const DataError&) {
            }
        }
    } catch (const DataError&) {
    }
}

// The header reader of every sound, over the bytes as a packed file.
inline void sound_header(const std::uint8_t* data, std::size_t size) {
    header_length(BinarySource{"fuzz.m4a", std::make_shared<const Bytes>(data, data + size)});
}

// The decoder reading a packed file: FFmpeg reads it through our callbacks
// over the decrypted bytes.
inline void decoder(const std::uint8_t* data, std::size_t size) {
    const BinarySource source{"fuzz.m4a", std::make_shared<const Bytes>(data, data + size)};
    try {
        probe_duration(source);
        decode(source, true);
    } catch (const DecodeError&) {
    } catch (const DataError&) {
    }
}

// A level built from the map and run for three seconds, with every value
// of its properties declared as a sound, so that agents find what they name.
inline void level(const std::uint8_t* data, std::size_t size) {
    LevelData parsed;
    try {
        parsed = parse_level(text_of(data, size), "fuzz");
    } catch (const DataError&) {
        return;
    }
    SimClock clock;
    Rng rng(1);
    FakeBank bank(clock, "fuzz", &rng,
                  FileProbe{[](const std::string&) { return true; }, [](const std::string&) { return 0.5; }});
    auto declare_values = [&](const LevelObject& o) {
        for (const auto& [key, value] : o.properties)
            for (std::size_t from = 0; from <= value.size();) {
                const std::size_t to = std::min(value.find('&', from), value.size());
                if (to > from) {
                    SoundSpec spec;
                    spec.name = value.substr(from, to - from);
                    spec.path = "fuzz.wav";
                    spec.spatialized = true;
                    bank.declare(spec, 0.5);
                }
                from = to + 1;
            }
    };
    if (parsed.room) declare_values(*parsed.room);
    for (const LevelObject& o : parsed.objects) declare_values(o);
    MessageBus bus;
    Level level(bus, bank, nullptr, &rng);
    try {
        level.build(std::move(parsed));
        for (int step = 1; step <= 300 && !level.finished; ++step) {
            clock.now = step * 0.01;
            bus.set_now(clock.now);
            level.monitors().advance(0.01);
            if (step % 10 == 0) level.tick();
            bus.update(clock.now);
        }
    } catch (const DataError&) {
    }
}

// The replay file a play writes, as the simulator's --input reads it.
inline void replay_input(const std::uint8_t* data, std::size_t size) {
    try {
        parse_script(text_of(data, size), "fuzz.txt");
    } catch (const DataError&) {
    }
}

// The release feed's latest-release document.
inline void update_feed(const std::uint8_t* data, std::size_t size) {
    try {
        const Release r =
            read_release(std::string(text_of(data, size)), {"TheQuorrel-Linux.zip", "TheQuorrel-Linux-"});
        r.changes();
        r.describe();
    } catch (const UpdateError&) {
    }
}

// A player's file, written where the game would read it from.
inline std::filesystem::path player_file(const char* name, const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("quorrel-fuzz-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file;
}

inline void settings(const std::uint8_t* data, std::size_t size) {
    Settings s(player_file("settings.json", data, size));
    for (std::string_view key : Settings::KEYS) s.get(key);
}

inline void key_bindings(const std::uint8_t* data, std::size_t size) {
    const KeyMap keys = KeyMap::load(player_file("keys.json", data, size), false);
    for (const auto& [action, names] : DEFAULT_BINDINGS) keys.describe(action);
}

inline void controller(const std::uint8_t* data, std::size_t size) {
    const PadMap pad = PadMap::load(player_file("controller.json", data, size), false);
    for (const auto& [action, names] : DEFAULT_PAD_BINDINGS) pad.describe(action);
}

inline void audio_volume(const std::uint8_t* data, std::size_t size) {
    load_master_volume(player_file("audio.json", data, size).string());
}

// Read, then asked everything the menus ask.
inline void progress(const std::uint8_t* data, std::size_t size) {
    GameProgress p(player_file("progress.json", data, size));
    p.last_unlocked_level();
    p.get_last_playlist();
    p.first_level();
    for (const char* level : {"quorRel_1", "quorRel_2", ""}) {
        p.is_level_unlocked(level);
        p.is_level_completed(level);
    }
    p.can_skip_sound("narration");
}

// A staged update whose ready.json holds the input, with one payload file,
// as the start of the game finds it.
inline void ready(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path updates =
        std::filesystem::temp_directory_path() / ("quorrel-fuzz-" + std::to_string(::getpid()) + "-updates");
    const std::filesystem::path staged = updates / "v9.9.9";
    std::filesystem::create_directories(staged / "payload");
    std::ofstream(staged / "payload" / "quorrel") << "program";
    std::ofstream(staged / READY_MARKER, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    pending_update(updates, "1.0.0");
}

// Takes a member's bytes and keeps none: a small zip may unpack to a great deal.
struct Discard : std::streambuf {
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The bytes as a release archive on a server: its directory read from the
// tail, then every member extracted through byte ranges in small pieces,
// so that a member spans many of them.
inline void zip_directory(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    ByteRanges ranges = [&bytes](std::uint64_t start, std::uint64_t length) {
        if (start > bytes.size() || length > bytes.size() - start) throw RemoteZipError("past the end");
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(start);
        return std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(length));
    };
    try {
        const ZipArchive zip(ranges, bytes.size(), 1024);
        for (const Entry& e : zip.files()) {
            Discard sink;
            std::ostream out(&sink);
            try {
                zip.read_into(e, out);
            } catch (const RemoteZipError&) {
            }
        }
    } catch (const RemoteZipError&) {
    }
}

// Target names as the fuzz script and the regression folders know them.
inline const std::map<std::string, void (*)(const std::uint8_t*, std::size_t)>& targets() {
    static const std::map<std::string, void (*)(const std::uint8_t*, std::size_t)> all{
        {"level_map", level_map},
        {"trigger_statement", trigger_statement},
        {"playlist", playlist},
        {"level_list", level_list},
        {"pack", pack},
        {"settings", settings},
        {"key_bindings", key_bindings},
        {"zip_directory", zip_directory},
        {"sound_header", sound_header},
        {"decoder", decoder},
        {"level", level},
        {"replay_input", replay_input},
        {"update_feed", update_feed},
        {"controller", controller},
        {"audio_volume", audio_volume},
        {"progress", progress},
        {"ready", ready},
    };
    return all;
}

}  // namespace quorrel::fuzz
