/*
 * Builds the level makers' reference as one Markdown string. level_reference walks the lists of
 * object types, statement limits and messages in their own order, adds the fixed Tiled chapter,
 * and calls folder_sections only when it is given a content folder. folder_sections prints the
 * playlists by name prefix, then turns the rows of sound_rules.tsv into Kinds and prints which
 * loudness a recording itself must have. All parts write to the same stream in turn, each starting
 * with a blank line and ending its last line, so that headings and tables stay apart.
 */
#include "sim/level_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "assets/data_layer.h"
#include "assets/trigger_parser.h"
#include "core/messages.h"
#include "sim/level_check.h"
#include "sim/level_vocabulary.h"
#include "util/convert.h"

namespace quorrel {

namespace {

// The lists' texts are phrases; the reference prints them as sentences.
std::string sentence(std::string_view text) {
    std::string s(text);
    // Only a plain a to z is raised: a text that starts with a backquote, a digit or an accented
    // letter stays as it is.
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    // The full stop is added unconditionally, so the texts in the lists must not end with one. An
    // empty text would give a lone full stop.
    return s + ".";
}

// Cuts the common prefix off a message name for its heading. A name without the prefix is returned
// whole, so it still gets a usable heading.
std::string short_name(std::string_view message) {
    return std::string(message.starts_with(msg::SCRIPT_PREFIX) ? message.substr(msg::SCRIPT_PREFIX.size())
                                                               : message);
}

// Printed exactly as it stands, backquotes and line ends included. The line break right after the
// opening parenthesis gives the blank line before the heading. The text may hold quotes, but a
// closing parenthesis directly followed by a double quote would end the string early.
constexpr const char* TILED_RULES = R"(
## Drawing levels in Tiled

`quorrel-sim --tiled-project DIR --data CONTENT` writes a project for Tiled: open
`DIR/quorrel.tiled-project`. It gives every object type above as a class whose members
start at the game's defaults (Tiled leaves a value at its default out of the file, and
the game then takes its own), lists of the folder's sounds, footstep banks and levels to
choose from, a template of each type in `DIR/templates/`, and an extension that checks a
map each time it is saved as `maps/LEVEL.json` in a content folder and lists the problems
in Tiled's Issues view (activating one selects its object). Tiled 1.8, which has no
classes for objects, reads the same types from `DIR/objecttypes.json`.

- Save or export maps as JSON (`tiled --export-map json LEVEL.tmx maps/LEVEL.json`).
  Property values may be text or Tiled's own kinds; a class-typed property gives each
  of its members as a property of its own, and a property set on the object directly
  wins over a member of the same name.
- Layers: objects in object layers count, also inside group layers, at the place they
  are drawn (every layer's and group's offset added). Tile and image layers are ignored,
  and so is a layer or group named `ToolBar`, the stencils to copy.
- Templates: an object placed from a template takes everything it does not set itself
  from it (its own properties first). Templates are found relative to the map, as Tiled
  writes them; keep them beside the maps (`maps/`) or in `templates/` next to `maps/`,
  where the data build copies them so that the same path leads to them in the game data.
- The Room, Surfaces and ActionSurfaces are rectangles square to the map: a rotated one
  is walked on as its unrotated box, an ellipse as its whole box, and a polygon never;
  the checker names each. A Surface needs a `z` above the Room's (1 or more), or the
  Room is walked on instead. Other objects may be turned: they stand at the centre of
  their box as turned, about its top-left corner, as Tiled turns them.
- Agents and the Player are best drawn as points (their box's centre is where they
  stand). A Path must be drawn with the polyline tool: a Path of any other shape has no
  points, and a monster sent along it stands still.
- Names: agents are addressed by name, so each needs its own; the checker names a
  trigger that addresses an agent, a Path or a level that does not exist, and every
  beacon a player cannot reach without crossing a deadly floor or a deadly creature's
  reach, as the automatic player plans its routes.
)";

// A kind of sound the rules know: the rows of one name together.
struct Kind {
    std::string name;
    std::vector<std::string> files;
    // The usual distance in level units, not metres; placed_offset divides it by 64.
    double distance = 0.0;
    // How the loudness is measured, copied to the table as the rules file words it.
    std::string measure;
    // low and high bound the loudness as heard, in LUFS, before any offset is taken off.
    double low = 0.0;
    double high = 0.0;
};

// Reads the tab-separated rules and gathers the rows of one name into one Kind, in order of first
// appearance. Lines that are not complete "kind" rows are passed over without a message, so a
// mistyped row is simply absent from the table.
std::vector<Kind> read_kinds(const std::string& text) {
    std::vector<Kind> kinds;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Everything from the first # on is a comment. Without a # find gives npos, and substr
        // then keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::vector<std::string> cols;
        std::istringstream fields(line);
        // Blank fields are dropped, so columns may be lined up with several tabs in a row. The
        // price is that an empty column cannot be written: the row would count fewer than ten
        // fields and be skipped. A lone carriage return at the line's end is dropped the same way.
        for (std::string c; std::getline(fields, c, '\t');)
            if (c.find_first_not_of(" \r") != std::string::npos) cols.push_back(c);
        if (cols.size() != 10 || cols[0] != "kind") continue;
        // After the word "kind", the fields used are 1 name, 2 file, 3 distance, 4 measure, 5 low
        // and 6 high. The last three must be present for the count of ten but are not read here.
        const auto distance = parse_decimal(cols[3]), low = parse_decimal(cols[5]),
                   high = parse_decimal(cols[6]);
        if (!distance || !low || !high) continue;
        auto same =
            std::find_if(kinds.begin(), kinds.end(), [&](const Kind& k) { return k.name == cols[1]; });
        // The first row of a name sets distance, measure and window. Later rows of that name add
        // only their file, even if their numbers differ.
        if (same == kinds.end()) {
            kinds.push_back({cols[1], {}, *distance, cols[4], *low, *high});
            // push_back may move the vector's storage, which makes the old iterator invalid, so it
            // is taken anew before the file is added.
            same = kinds.end() - 1;
        }
        same->files.push_back(cols[2]);
    }
    return kinds;
}

// What being heard adds to a file's own loudness, as the rules reckon it: a
// flat one-channel sound plays at half level in both ears; a placed one at
// the distance law's gain at the kind's usual distance, in both ears.
constexpr double UNITS_PER_AL = 64.0;
// In metres: at this distance or nearer a placed sound has full gain.
constexpr double REFERENCE = 0.5;
// Halving the level takes off 6.02 dB, and the sum of two equal ears gives back 3.01 dB, which
// leaves about -3.01 dB.
double flat_mono_offset() { return 20.0 * std::log10(0.5) + 10.0 * std::log10(2.0); }
double placed_offset(double distance) {
    // Taking at least REFERENCE keeps the gain from rising above 1 and avoids dividing by zero at
    // distance 0. At 128 units, which is 2 metres, the gain is 0.5 / 2 = 0.25, or -12.04 dB; with
    // 3.01 dB for two ears the offset is about -9.03 dB. At 32 units or less it is +3.01 dB.
    return 20.0 * std::log10(REFERENCE / std::max(distance / UNITS_PER_AL, REFERENCE)) +
           10.0 * std::log10(2.0);
}

std::string range(double low, double high) {
    char text[64];
    // One decimal is enough for a loudness window. snprintf cuts a text that does not fit instead
    // of writing past the buffer.
    std::snprintf(text, sizeof text, "%.1f to %.1f", low, high);
    return text;
}

// Writes one table row for each playlist whose name starts with the prefix. The caller has to
// print the table's head first. A playlist that declares no sounds still gets a row, with an empty
// second cell.
void list_banks(std::ostringstream& out, const FolderNames& names, std::string_view prefix) {
    for (const auto& [stem, declared] : names.playlists) {
        if (!stem.starts_with(prefix)) continue;
        out << "| `" << stem << "` |";
        for (std::size_t k = 0; k < declared.size(); ++k)
            out << (k ? ", " : " ") << "`" << declared[k] << "`";
        out << " |\n";
    }
}

void folder_sections(std::ostringstream& out, const std::string& content) {
    const FolderNames names = folder_names(content);
    out << "\n## Footstep banks\n\n"
           "A floor's `footstepsPrefix` names one of these banks (`foot_racetrack` when the Room has\n"
           "none); a level's playlist includes the bank's playlist, e.g.\n"
           "`(playlist (name _footsteps_stone.S3DPlayListModel#0))`.\n\n"
           "| Playlist | Sounds |\n|---|---|\n";
    list_banks(out, names, "_footsteps_");
    out << "\n## Creature voices\n\n"
           "A Monster's `defaultSound`, `awareSound`, `chaseSound`, `notThereSound`, `attackSound`\n"
           "and `walkingPauseSound` name sounds of a voice its level's playlist includes.\n\n"
           "| Playlist | Sounds |\n|---|---|\n";
    list_banks(out, names, "_monster_");
    const std::string rules = (std::filesystem::path(content) / "sound_rules.tsv").string();
    // A content folder may lack the rules file. The loudness section comes last, so returning here
    // leaves the two playlist tables complete.
    if (!isfile(rules)) return;
    out << "\n## Loudness of recordings\n\n"
           "The data build measures every sound against `sound_rules.tsv` as the player hears it:\n"
           "its own loudness (ITU-R BS.1770, in LUFS: integrated over a long sound, the loudest\n"
           "400 ms of a short one), plus 20 log10 of the gain its playlist gives it, plus where it is\n"
           "heard from. A flat (not spatialized) one-channel file is heard "
        << number_text(std::round(flat_mono_offset() * 100.0) / 100.0)
        << " dB from its own loudness (half level in each of two ears), a two-channel one at its own;\n"
           "a placed one at the distance law's gain at the kind's usual distance (64 units a metre,\n"
           "full level within half a metre) in both ears. So a recording at gain 1 must itself\n"
           "measure within these windows:\n\n"
           "| Kind | Files | Heard at (LUFS) | Measured | Usual distance | Offset flat mono / placed (dB) | "
           "Own loudness flat mono | Own loudness placed |\n"
           "|---|---|---|---|---|---|---|---|\n";
    for (const Kind& k : read_kinds(read_text(rules, Utf8Errors::replace))) {
        // The flat offset is the same for every kind; the placed one depends on the kind's usual
        // distance.
        const double flat = flat_mono_offset(), placed = placed_offset(k.distance);
        char offsets[64];
        // The plus flag prints the sign for gains too, as in "-3.0 / +3.0" for a kind heard at 32
        // units.
        std::snprintf(offsets, sizeof offsets, "%+.1f / %+.1f", flat, placed);
        out << "| " << k.name << " |";
        for (std::size_t i = 0; i < k.files.size(); ++i) out << (i ? ", " : " ") << "`" << k.files[i] << "`";
        // Heard loudness is own loudness plus offset, so the offset is subtracted from both ends
        // of the window. A window of -30 to -24 with the flat offset of -3.01 asks for a recording
        // of -27.0 to -21.0.
        out << " | " << range(k.low, k.high) << " | " << k.measure << " | " << number_text(k.distance)
            << " units | " << offsets << " | " << range(k.low - flat, k.high - flat) << " | "
            << range(k.low - placed, k.high - placed) << " |\n";
    }
}

}  // namespace

std::string level_reference(const std::optional<std::string>& content) {
    std::ostringstream out;
    out << "# Level makers' reference\n\n"
           "Printed by `quorrel-sim --reference --data content` from the lists the game and its checker\n"
           "use and from the sample game's content folder; a test keeps this file current.\n"
           "`quorrel-sim --check` holds levels to it. A property left out takes its default.\n\n"
           "## Object types\n\n"
           "Property values are text in the map; Tiled's `int`, `float` and `bool` properties are read as\n"
           "the same text. A flag is true for yes, true or 1 in any letter case. A property no type reads,\n"
           "or a trigger a type does not fire, does nothing.\n";
    // The texts go into table cells unescaped, so a meaning or default in the lists must not
    // contain a vertical bar, which would split the cell.
    for (const ObjectTypeInfo& t : object_types()) {
        out << "\n### " << t.type << "\n\n" << sentence(t.meaning) << "\n";
        // A type without properties, such as Path, gets no empty table; only its meaning and any
        // triggers follow.
        if (!t.properties.empty()) {
            out << "\n| Property | Value | Default | Meaning |\n|---|---|---|---|\n";
            for (const PropertyInfo& p : t.properties)
                out << "| `" << p.key << "` | " << kind_text(p.kind) << " | "
                    << (p.initial.empty() ? std::string("-") : "`" + std::string(p.initial) + "`") << " | "
                    << p.meaning << " |\n";
        }
        const auto& triggers = trigger_names(t.type);
        // Comment is left out by name: the game ignores that type, so triggers listed for it would
        // mislead.
        if (!triggers.empty() && t.type != "Comment") {
            out << "\nTriggers:";
            for (std::size_t i = 0; i < triggers.size(); ++i) out << (i ? ", `" : " `") << triggers[i] << "`";
            out << ".\n";
        }
    }
    out << "\n## Trigger statements\n\n"
           "A trigger's value is one or more statements joined by `|`, each `Message:key=value;key=value`\n"
           "(`Message` alone when there are no parameters). The message may be written with or without\n"
           "its `TAV_MESSAGE_` prefix. Every message also carries `senderName` and `position`, the sending\n"
           "object's name and place, which a statement cannot set. These keys limit a statement:\n\n"
           "| Key | Value | Meaning |\n|---|---|---|\n";
    for (const ParameterInfo& p : statement_limits())
        out << "| `" << p.key << "` | " << kind_text(p.kind) << " | " << p.meaning << " |\n";
    out << "\n## Messages\n";
    for (const MessageInfo& m : script_messages()) {
        out << "\n### " << short_name(m.name) << "\n\n" << sentence(m.effect) << "\n";
        // Nothing else is printed for a message after its parameters, so skipping the rest of the
        // loop only saves an empty table.
        if (m.parameters.empty()) continue;
        out << "\n| Parameter | Value | Needed | Meaning |\n|---|---|---|---|\n";
        for (const ParameterInfo& p : m.parameters)
            out << "| `" << p.key << "` | " << kind_text(p.kind) << " | " << (p.required ? "yes" : "no")
                << " | " << p.meaning << " |\n";
    }
    out << TILED_RULES;
    // This asks whether a folder was given at all, not whether the string is empty. Without one
    // the reference ends after the Tiled chapter.
    if (content) folder_sections(out, *content);
    return out.str();
}

}  // namespace quorrel
