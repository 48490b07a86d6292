/*
 * Turns the text of a playlist, written as nested bracketed forms, into a PlayList of sounds and
 * included playlist names. The text is first cut into tokens that remember their byte offsets,
 * then built into a tree of Forms, and then the first top-level playlist form is read child by
 * child. Syntax errors get their line and column from the offsets, and parse_playlist, the
 * outermost step, adds the source name to errors on the way out. Includes are recorded by name
 * only; nothing here opens them.
 */
#include "assets/playlist.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "util/convert.h"
#include "util/data_names.h"
#include "util/errors.h"
#include "util/nesting.h"

namespace quorrel {

namespace {

constexpr std::string_view INCLUDE_SUFFIX = ".S3DPlayListModel#0";

// The cast matters: std::isspace is undefined for negative values, which a plain char can hold for
// non-ASCII bytes.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A bare atom needs no space after it: a(b gives the three tokens a, ( and b.
bool ends_bare_atom(char c) { return is_space(c) || c == '(' || c == ')' || c == '"' || c == ';'; }

using ValueMap = std::map<std::string, std::string>;

// The (key value) children of a form whose key and value are both atoms;
// a later key replaces an earlier one, anything else is left out.
ValueMap single_values(const Form& form) {
    // Item 0 is the form's own head, so the scan starts at 1. In (bundle (name a) (path b c)) only
    // name is kept, since the path child has three items.
    ValueMap out;
    for (std::size_t i = 1; i < form.items.size(); ++i) {
        const Form& child = form.items[i];
        if (!child.is_list || child.items.size() != 2) continue;
        if (!child.items[0].is_atom() || !child.items[1].is_atom()) continue;
        out[child.items[0].atom] = child.items[1].atom;
    }
    return out;
}

// A missing key and any text other than true, yes or 1, in whatever letter case, both count as
// false.
bool flag_value(const ValueMap& values, const char* key) {
    auto it = values.find(key);
    if (it == values.end()) return false;
    std::string t = it->second;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    return t == "true" || t == "yes" || t == "1";
}

// No gain key gives nullopt, while a gain that is present but unusable throws. The finite test has
// to come before the range test, because NaN compares false with both bounds and would slip
// through.
std::optional<double> gain_value(const ValueMap& values) {
    auto it = values.find("gain");
    if (it == values.end()) return std::nullopt;
    std::optional<double> g = parse_decimal(it->second);
    // An infinite gain is no gain a sound can play at.
    if (!g || !std::isfinite(*g)) throw DataError("could not convert string to float: '" + it->second + "'");
    // A negative gain means nothing to the mixer, and a huge one would be
    // played into the player's headphones at full scale.
    if (*g < 0.0 || *g > MAX_GAIN)
        throw DataError("the gain " + it->second + " is outside 0 to " + number_text(MAX_GAIN));
    return g;
}

std::string value_or(const ValueMap& values, const char* key, std::string fallback) {
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
}

// Appends one declaration for each bundle child, while the flags and gain come from the enclosing
// sound form and are shared. So (sound (preload yes) (bundle (name a)) (bundle (name b))) adds a
// and b, both preloaded and both with the extension m4a. A sound without a bundle adds nothing,
// and its gain is then never checked.
void add_sound(PlayList& list, const Form& sound, const std::string& source) {
    ValueMap flags = single_values(sound);
    for (std::size_t i = 1; i < sound.items.size(); ++i) {
        const Form& bundle = sound.items[i];
        if (!bundle.is_list || bundle.items.empty() || !bundle.items[0].is_atom("bundle")) continue;
        ValueMap file = single_values(bundle);
        SoundDecl d;
        d.name = value_or(file, "name", "");
        d.path = value_or(file, "path", "");
        d.extension = value_or(file, "extension", "m4a");
        d.spatialized = flag_value(flags, "spatialized");
        d.preload = flag_value(flags, "preload");
        d.unload_on_stop = flag_value(flags, "unloadonstop");
        d.gain = gain_value(flags);
        d.source_playlist = source;
        // The path is joined to the game data root: it may not climb out.
        const std::string where = d.path.empty() ? d.name + "." + d.extension : d.bundle_path();
        if (!d.name.empty() && !stays_inside(where))
            throw DataError("the sound '" + d.name + "' lies outside the game data ('" + where + "')");
        list.sounds.push_back(std::move(d));
    }
}

}  // namespace

namespace {

// Tokens with the byte offset each one starts at.
std::vector<std::pair<SexpToken, std::size_t>> tokenize_at(std::string_view text) {
    // For (a "b c") the offsets are 0 for the opening bracket, 1 for a, 3 for the quoted text (its
    // opening quote) and 8 for the closing bracket.
    std::vector<std::pair<SexpToken, std::size_t>> tokens;
    std::size_t i = 0, n = text.size();
    while (i < n) {
        char c = text[i];
        if (c == '(' || c == ')') {
            tokens.push_back(
                {{c == '(' ? SexpToken::Kind::open : SexpToken::Kind::close, std::string(1, c)}, i});
            ++i;
        } else if (c == '"') {
            // There are no escapes: the text runs to the very next quote, and may hold brackets,
            // semicolons and line breaks.
            std::size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) {
                ++i;  // a quote without a partner stands for nothing
                continue;
            }
            tokens.push_back({{SexpToken::Kind::quoted, std::string(text.substr(i + 1, close - i - 1))}, i});
            i = close + 1;
        } else if (c == ';') {
            std::size_t eol = text.find('\n', i);
            // Stops on the newline itself, which the next round skips as a space.
            i = eol == std::string_view::npos ? n : eol;
        } else if (is_space(c)) {
            ++i;
        } else {
            // The branches above have taken every character that ends an atom, so the loop below
            // moves at least one byte and the scan cannot stall.
            std::size_t start = i;
            while (i < n && !ends_bare_atom(text[i])) ++i;
            tokens.push_back({{SexpToken::Kind::bare, std::string(text.substr(start, i - start))}, start});
        }
    }
    return tokens;
}

SexpSyntaxError syntax_error(std::string_view text, std::size_t offset, const char* what) {
    std::size_t line = 1, line_start = 0;
    for (std::size_t k = 0; k < offset && k < text.size(); ++k)
        if (text[k] == '\n') {
            ++line;
            line_start = k + 1;
        }
    return SexpSyntaxError(what, line, offset - line_start + 1);
}

}  // namespace

std::vector<SexpToken> tokenize(std::string_view text) {
    std::vector<SexpToken> tokens;
    for (auto& [token, offset] : tokenize_at(text)) tokens.push_back(std::move(token));
    return tokens;
}

std::vector<Form> parse(std::string_view text) {
    // An unwritten outer list that collects the top-level forms; its items are the result.
    Form top = Form::make_list();
    // Only the innermost open list grows, so pointers to the open ones stay valid.
    std::vector<Form*> open{&top};
    // Offsets of the brackets still open, kept in step with `open` but one shorter, as the outer
    // list has no bracket.
    std::vector<std::size_t> opened_at;
    for (auto& [t, offset] : tokenize_at(text)) {
        switch (t.kind) {
            case SexpToken::Kind::open:
                // Forms are compared and freed recursively: the nesting is bounded.
                if (open.size() > MAX_NESTING)
                    throw DataError("lists nest more than " + std::to_string(MAX_NESTING) + " deep in sexp");
                open.back()->items.push_back(Form::make_list());
                // The address is taken after the push, which may move the earlier siblings; those
                // are all closed, so no pointer in `open` refers to them.
                open.push_back(&open.back()->items.back());
                opened_at.push_back(offset);
                break;
            case SexpToken::Kind::close:
                // Only the outer list is left, so this bracket has nothing to close.
                if (open.size() == 1) throw syntax_error(text, offset, "unbalanced ) in sexp");
                open.pop_back();
                opened_at.pop_back();
                break;
            case SexpToken::Kind::quoted:
            case SexpToken::Kind::bare:
                // Quoted and bare text become the same kind of atom, so "true" and true read alike
                // from here on.
                open.back()->items.push_back(Form::make_atom(std::move(t.text)));
                break;
        }
    }
    // Reports the innermost unclosed bracket: for (a (b that is column 4, not column 1.
    if (open.size() > 1) throw syntax_error(text, opened_at.back(), "unbalanced ( in sexp");
    return std::move(top.items);
}

namespace {

PlayList read_playlist(std::string_view text, const std::string& source) {
    std::vector<Form> forms = parse(text);
    // The first match wins; other top-level forms, including later playlists, are ignored.
    auto head = std::find_if(forms.begin(), forms.end(), [](const Form& f) {
        return f.is_list && !f.items.empty() && f.items[0].is_atom("playlist");
    });
    if (head == forms.end()) throw DataError("no (playlist ...) form in '" + source + "'");

    PlayList list;
    for (std::size_t i = 1; i < head->items.size(); ++i) {
        const Form& child = head->items[i];
        // Stray atoms and lists without an atom at their head are passed over, as are unknown
        // kinds below. A repeated name or repeat replaces the earlier one.
        if (!child.is_list || child.items.empty() || !child.items[0].is_atom()) continue;
        const std::string& kind = child.items[0].atom;
        if (kind == "name") {
            if (child.items.size() > 1 && child.items[1].is_atom()) list.name = child.items[1].atom;
        } else if (kind == "repeat") {
            if (child.items.size() > 1 && child.items[1].is_atom()) list.repeat = child.items[1].atom;
        } else if (kind == "sound") {
            add_sound(list, child, source);
        } else if (kind == "playlist") {
            // A playlist nested inside the playlist is an include, known by its name child;
            // without one it is skipped.
            ValueMap values = single_values(child);
            auto it = values.find("name");
            if (it == values.end()) continue;
            // An include names a playlist file beside this one, never a path.
            if (!is_plain_name(include_stem(it->second)))
                throw DataError("the included playlist '" + it->second + "' is not a playlist name");
            // Stored as written, suffix included, although the check above looked at the stem;
            // include_stem is needed again to get the bare name.
            list.includes.push_back(it->second);
        }
    }
    return list;
}

}  // namespace

PlayList parse_playlist(std::string_view text, const std::string& source) {
    try {
        return read_playlist(text, source);
    } catch (const SexpSyntaxError& e) {
        if (source.empty()) throw;
        // Rebuilt from its parts rather than prefixed, so that the line and column stay available
        // to the caller.
        throw SexpSyntaxError(e.problem, e.line, e.column, source);
    } catch (const DataError& e) {
        const std::string what = e.what();
        // The missing-form message names the playlist already.
        if (source.empty() || what.starts_with("no (playlist")) throw;
        // With a source given, the failure leaves as a plain DataError; the bare throw above
        // passes the original on untouched.
        throw DataError("'" + source + "': " + what);
    }
}

std::map<std::string, SoundDecl> PlayList::by_name() const {
    std::map<std::string, SoundDecl> out;
    // When names repeat, the last declaration wins here, while `sounds` keeps them all in file
    // order.
    for (const SoundDecl& d : sounds) out.insert_or_assign(d.name, d);
    return out;
}

std::string include_stem(std::string_view include_name) {
    // Removes the ending once and only on an exact-case match: intro.S3DPlayListModel#0 becomes
    // intro, and a name without it comes back unchanged.
    if (include_name.ends_with(INCLUDE_SUFFIX)) include_name.remove_suffix(INCLUDE_SUFFIX.size());
    return std::string(include_name);
}

}  // namespace quorrel
