/*
 * Turns the property list that describes the levels into sorted menu rows. load_hub_list builds
 * the path, reads the bytes through the data layer and passes them to parse_hub_list, which has
 * them checked before libplist sees them and makes a row from each dictionary in the root.
 * Optional values of the wrong kind fall back to a default; a row without a usable file name is
 * dropped. Whether a level is open is decided later, from the row's own flag first and the
 * caller's progress second.
 */
#include "assets/hub_list.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>

#include "assets/plist_check.h"
#include "util/convert.h"

namespace quorrel {

namespace {

// Freeing the root frees the whole tree, so nodes got from plist_dict_get_item are borrowed and
// must not outlive it.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// The result points into the caller's text and lives no longer than that. The casts matter because
// std::isspace is undefined for negative char values.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::optional<std::string> text_of(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* p = plist_get_string_ptr(node, &length);
    if (!p) return std::string();
    return std::string(p, length);
}

// Casting a double outside the range of long long is undefined, so the ends are cut off just
// inside it: 2.9 gives 2, -2.9 gives -2, 9.21e18 gives LLONG_MAX, and NaN or infinity gives 0.
long long clamp_whole(double v) {
    if (!std::isfinite(v)) return 0;
    double t = std::trunc(v);
    if (t >= 9.2e18) return LLONG_MAX;
    if (t <= -9.2e18) return LLONG_MIN;
    return static_cast<long long>(t);
}

// An integer, a real cut toward zero, or text holding an integer; else 0.
long long position_of(plist_t node) {
    if (!node) return 0;
    switch (plist_get_node_type(node)) {
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            // Negative integers come back in two's complement.
            return static_cast<long long>(v);
        }
        case PLIST_REAL: {
            double v = 0.0;
            plist_get_real_val(node, &v);
            return clamp_whole(v);
        }
        case PLIST_STRING: {
            // The case has already checked the type, so text_of has a value. trim returns a view
            // into a temporary, so it is copied before the statement ends.
            std::string t(trim(*text_of(node)));
            // std::from_chars takes a minus sign but no plus: "+7" has to become "7".
            if (!t.empty() && t.front() == '+') t.erase(0, 1);
            long long v = 0;
            auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            // The whole text must be a number: "12" gives 12, while "12a", "" and a value too
            // large for long long give 0.
            return ec == std::errc() && end == t.data() + t.size() && !t.empty() ? v : 0;
        }
        default:
            return 0;
    }
}

bool flag_of(plist_t node) {
    if (!node) return false;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t v = 0;
            plist_get_bool_val(node, &v);
            return v != 0;
        }
        case PLIST_STRING:
            return parse_flag(*text_of(node));
        default:
            return false;
    }
}

std::optional<LevelEntry> entry_of(plist_t dict) {
    std::optional<std::string> file = text_of(plist_dict_get_item(dict, "fileName"));
    if (!file) return std::nullopt;
    LevelEntry e;
    e.file_name = std::string(trim(*file));
    if (e.file_name.empty() || HIDDEN.count(e.file_name)) return std::nullopt;
    plist_t alt = plist_dict_get_item(dict, "altName");
    // An altName that is present but empty stays empty; only a missing one or one that is not text
    // is replaced by the file name.
    e.alt_name = alt ? text_of(alt).value_or(e.file_name) : e.file_name;
    e.title = text_of(plist_dict_get_item(dict, "title")).value_or("");
    e.position = position_of(plist_dict_get_item(dict, "positionInMenu"));
    e.unlocked_by_default = flag_of(plist_dict_get_item(dict, "unlocked"));
    return e;
}

}  // namespace

bool LevelEntry::is_unlocked(const LevelUnlockQuery& progress) const {
    if (unlocked_by_default) return true;
    // Calling an empty std::function would throw, so no progress record counts as locked.
    return progress ? progress(file_name) : false;
}

std::string LevelEntry::spoken(const LevelUnlockQuery& progress) const {
    std::string number = std::to_string(position);
    if (is_unlocked(progress)) return "Play Level " + number + ": " + alt_name;
    return "Level " + number + ": " + alt_name + "; locked";
}

std::string hub_list_path(const std::string& bundle_dir, std::string_view app_name) {
    return (std::filesystem::path(bundle_dir) / "Exports" / (std::string(app_name) + "_hubList.plist"))
        .string();
}

std::vector<LevelEntry> parse_hub_list(const Bytes& bytes, const std::string& source) {
    std::vector<LevelEntry> entries;
    // plist_from_memory takes a 32-bit length; a larger size would be cut short by the cast below.
    if (bytes.empty() || bytes.size() >= std::numeric_limits<uint32_t>::max()) return entries;
    check_plist(bytes, source);
    // The XML reader wants a terminated buffer; the length still excludes it.
    std::vector<char> buffer(bytes.begin(), bytes.end());
    buffer.push_back('\0');
    plist_t raw = nullptr;
    // The result code is not needed: a failed parse leaves raw null, which the next test catches.
    plist_from_memory(buffer.data(), static_cast<uint32_t>(bytes.size()), &raw);
    PlistPtr root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return entries;

    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root.get(), &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), it, &key, &value);
        // The key is the caller's to free, while the value still belongs to the dictionary. A null
        // value marks the end.
        std::free(key);
        if (!value) break;
        if (plist_get_node_type(value) != PLIST_DICT) continue;
        if (std::optional<LevelEntry> e = entry_of(value)) entries.push_back(std::move(*e));
    }
    std::free(it);

    // Positions 2 "b", 1 "z", 2 "a" come out as "z", "a", "b".
    std::stable_sort(entries.begin(), entries.end(), [](const LevelEntry& a, const LevelEntry& b) {
        if (a.position != b.position) return a.position < b.position;
        return a.file_name < b.file_name;
    });
    return entries;
}

std::vector<LevelEntry> load_hub_list(const std::string& bundle_dir, std::string_view app_name) {
    try {
        const std::string path = hub_list_path(bundle_dir, app_name);
        return parse_hub_list(read_bytes(path), path);
    } catch (const std::exception&) {
        // No list means no levels to offer, never a failed start.
        return {};
    }
}

}  // namespace quorrel
