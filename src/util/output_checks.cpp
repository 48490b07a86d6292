/*
 * Turns a device name and a mono-mix answer into warning sentences. The one-argument warnings_for
 * asks the platform for the mono state and hands it to the three-argument form, which takes
 * everything it decides on as arguments. Separately, mono_mix_from_defaults interprets the exit
 * code and text of a finished command and runs nothing itself.
 */
#include "util/output_checks.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>

namespace quorrel {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trimmed(std::string_view text) {
    // The cast matters: isspace is undefined for negative values, which bytes above 127 become
    // where char is signed.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

#ifdef __APPLE__
constexpr bool RUNNING_ON_MAC = true;
#else
constexpr bool RUNNING_ON_MAC = false;
#endif

}  // namespace

#if !defined(_WIN32) && !defined(__APPLE__)
// No desktop here keeps a documented, system-wide mono-mix switch that an
// application can read, so the answer is never guessed.
MonoMix mono_mix_enabled() { return MonoMix::undetermined; }
#endif

bool device_looks_virtual(std::optional<std::string_view> device_name) {
    // Only the name needs lowering, since the hints are already lower case: "CABLE Input" matches
    // "cable input".
    const std::string name = lower(device_name.value_or(""));
    return std::any_of(SUSPECT_DEVICE_HINTS.begin(), SUSPECT_DEVICE_HINTS.end(),
                       [&](std::string_view hint) { return name.find(hint) != std::string::npos; });
}

std::vector<std::string> warnings_for(std::optional<std::string_view> device_name, MonoMix mono, bool mac) {
    std::vector<std::string> out;
    if (mono == MonoMix::on) {
        out.push_back(
            mac ? "System mono audio is switched on, which mixes both ears together. Turn it off in "
                  "System Settings, Accessibility, Audio."
                : "Windows mono audio is switched on, which mixes both ears together. Turn it off in "
                  "Settings, Accessibility, Audio.");
    }
    // An absent name becomes empty text, which contains none of the hints, so this sentence always
    // has a name to show.
    if (device_looks_virtual(device_name)) {
        out.push_back("Output is going to " + std::string(device_name.value_or("")) +
                      ", which looks like a virtual or routing device rather than headphones.");
    }
    return out;
}

std::vector<std::string> warnings_for(std::optional<std::string_view> device_name) {
    return warnings_for(device_name, mono_mix_enabled(), RUNNING_ON_MAC);
}

MonoMix mono_mix_from_defaults(int exit_code, std::string_view output) {
    if (exit_code != 0) return MonoMix::undetermined;
    const std::string_view text = trimmed(output);
    if (text.empty()) return MonoMix::undetermined;
    // all_of is true for empty text, so the empty check above has to come first; otherwise blank
    // output would read as on.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return text == "0" ? MonoMix::off : MonoMix::on;
    plist_t root = nullptr;
    // The return code is not needed: root starts null, and unless it ends up holding a boolean the
    // answer stays undetermined.
    plist_from_memory(text.data(), static_cast<uint32_t>(text.size()), &root);
    MonoMix answer = MonoMix::undetermined;
    if (root && plist_get_node_type(root) == PLIST_BOOLEAN) {
        uint8_t value = 0;
        plist_get_bool_val(root, &value);
        answer = value ? MonoMix::on : MonoMix::off;
    }
    if (root) plist_free(root);
    return answer;
}

}  // namespace quorrel
