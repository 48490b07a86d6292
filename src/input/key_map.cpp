/*
 * Gives the shared binding table its keyboard side: the default keys, the version and the file
 * name, with loading left to BindingMap. The rest turns stored key names into words that can be
 * spoken, without altering what is stored.
 */
#include "input/key_map.h"

#include <algorithm>
#include <array>
#include <utility>

#include "util/paths.h"

namespace quorrel {

namespace fs = std::filesystem;

KeyMap::KeyMap() : BindingMap(DEFAULT_BINDINGS, BINDINGS_VERSION, FILE_NAME) {}

// The given table is the current one, while DEFAULT_BINDINGS stays what reset() goes back to.
KeyMap::KeyMap(const Bindings& bindings)
    : BindingMap(DEFAULT_BINDINGS, bindings, BINDINGS_VERSION, FILE_NAME) {}

// default_path() is called only when no path is given, so loading from an explicit path does not
// create the config folder.
KeyMap KeyMap::load(const std::optional<fs::path>& path, bool write_default) {
    KeyMap map;
    map.load_file(path ? *path : default_path(), write_default);
    return map;
}

fs::path KeyMap::default_path() { return config_dir() / FILE_NAME; }

namespace {

// Every printable ASCII symbol a key name can hold, whatever the keyboard
// layout or a hand-edited binding file gives.
constexpr std::array<std::pair<char, std::string_view>, 32> SYMBOL_WORDS = {{
    {'!', "exclamation mark"},
    {'"', "quote"},
    {'#', "hash"},
    {'$', "dollar"},
    {'%', "percent"},
    {'&', "ampersand"},
    {'\'', "apostrophe"},
    {'(', "left parenthesis"},
    {')', "right parenthesis"},
    {'*', "star"},
    {'+', "plus"},
    {',', "comma"},
    {'-', "minus"},
    {'.', "period"},
    {'/', "slash"},
    {':', "colon"},
    {';', "semicolon"},
    {'<', "less than"},
    {'=', "equals"},
    {'>', "greater than"},
    {'?', "question mark"},
    {'@', "at"},
    {'[', "left bracket"},
    {'\\', "backslash"},
    {']', "right bracket"},
    {'^', "caret"},
    {'_', "underscore"},
    {'`', "backtick"},
    {'{', "left brace"},
    {'|', "vertical bar"},
    {'}', "right brace"},
    {'~', "tilde"},
}};

}  // namespace

// Copies the name across, replacing each symbol by its word with a space on either side. "keypad
// -" already has a space before the symbol, so no second one is added: it grows to "keypad minus "
// and the trailing space is trimmed at the end. "+-" gives "plus minus".
std::string spoken_key(std::string_view key) {
    std::string out;
    for (const char c : key) {
        const auto word = std::find_if(SYMBOL_WORDS.begin(), SYMBOL_WORDS.end(),
                                       [c](const auto& entry) { return entry.first == c; });
        // Letters, digits, spaces and bytes outside ASCII are not in the table and pass through as
        // they are.
        if (word == SYMBOL_WORDS.end()) {
            out += c;
            continue;
        }
        // A word of its own, even inside a name: "keypad+" is "keypad plus".
        if (!out.empty() && out.back() != ' ') out += ' ';
        out += word->second;
        out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Uses the stored names, not the friendlier ones of the instruction lines: the default confirm
// keys read "return or keypad enter".
std::string KeyMap::describe(ActionRef action) const {
    return join_or(keys_for(action), spoken_key, "unbound");
}

}  // namespace quorrel
