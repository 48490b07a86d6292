#pragma once

// What each fuzz target does with one input: hand it to a reader the way
// the game does and accept only the reader's own errors. Shared by the
// libFuzzer programs (built by scripts/fuzz.sh) and by the regression test
// that replays the inputs they once crashed on.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/hub_list.h"
#include "assets/level_map.h"
#include "assets/pack.h"
#include "assets/playlist.h"
#include "assets/trigger_parser.h"
#include "input/key_map.h"
#include "save/settings.h"
#include "update/zip_archive.h"
#include "util/errors.h"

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

// Opens the bytes as a pack and reads every file it lists.
inline void pack(const std::uint8_t* data, std::size_t size) {
    try {
        const Pack p(Bytes(data, data + size), "fuzz.pak");
        for (const std::string& name : p.names()) {
            try {
                p.read(name);
            } catch (const DataError&) {
            }
        }
    } catch (const DataError&) {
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
    };
    return all;
}

}  // namespace quorrel::fuzz
