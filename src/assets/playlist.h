#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/errors.h"

namespace quorrel {

// Playlists are S-expressions: "(playlist (name quorRel_1) (sound ...))".
// This reads text it is handed; finding files and includes is the bank's job.

struct SexpToken {
    enum class Kind { open, close, quoted, bare };
    Kind kind;
    std::string text;  // a quoted atom's text without its quotes

    friend bool operator==(const SexpToken&, const SexpToken&) = default;
};

// An atom or a parenthesised list of forms.
struct Form {
    bool is_list = false;
    std::string atom;         // when not a list
    std::vector<Form> items;  // when a list

    static Form make_atom(std::string text) { return Form{false, std::move(text), {}}; }
    static Form make_list(std::vector<Form> items = {}) { return Form{true, {}, std::move(items)}; }
    bool is_atom() const { return !is_list; }
    bool is_atom(std::string_view text) const { return !is_list && atom == text; }

    friend bool operator==(const Form&, const Form&) = default;
};

// Comments (";" to the end of the line) are dropped.
std::vector<SexpToken> tokenize(std::string_view text);

// An unbalanced parenthesis, with where it stands (counted from 1; a
// column counts bytes) so that a level maker's tool can point at it.
// The message names the file when one is known; problem says only what is
// wrong, for tools that put the file, line and column before it.
struct SexpSyntaxError : DataError {
    SexpSyntaxError(const std::string& problem_, std::size_t line_, std::size_t column_,
                    const std::string& source = {})
        : DataError(source.empty() ? problem_ : "'" + source + "': " + problem_),
          problem(problem_),
          line(line_),
          column(column_) {}
    std::string problem;
    std::size_t line;
    std::size_t column;
};

// The top-level forms in order. Fails with a SexpSyntaxError on unbalanced
// parentheses ("unbalanced ) in sexp" at the stray one, "unbalanced ( in
// sexp" at the innermost one never closed), and with a DataError on lists
// nested more than MAX_NESTING deep.
std::vector<Form> parse(std::string_view text);

// One declared sound: the name it is asked for by and the file it plays.
struct SoundDecl {
    std::string name;
    std::string path;  // folder inside the game data, '/'-separated
    std::string extension = "m4a";
    bool spatialized = false;
    bool preload = false;
    bool unload_on_stop = false;
    std::optional<double> gain;
    std::string source_playlist;

    std::string bundle_path() const { return path + "/" + name + "." + extension; }
    const std::string& key() const { return name; }

    friend bool operator==(const SoundDecl&, const SoundDecl&) = default;
};

struct PlayList {
    std::string name;
    std::string repeat = "none";
    std::vector<SoundDecl> sounds;      // in the order of their bundles in the file
    std::vector<std::string> includes;  // as written, usually with the file suffix

    // Where a name is declared twice, the later declaration wins.
    std::map<std::string, SoundDecl> by_name() const;
};

// The loudest gain a sound may declare (+20 dB).
constexpr double MAX_GAIN = 10.0;

// `source` names the file in declarations and in every error. A gain that is
// not a number from 0 to MAX_GAIN, a sound whose file lies outside the game
// data, or an include that is not a plain playlist name fails the whole parse.
PlayList parse_playlist(std::string_view text, const std::string& source = "");

// "_footsteps_stone.S3DPlayListModel#0" -> "_footsteps_stone".
std::string include_stem(std::string_view include_name);

}  // namespace quorrel
