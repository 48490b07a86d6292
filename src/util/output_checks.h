#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel {

// Binaural sound needs two different ears. These checks find the settings
// outside the game that silently defeat it, so the shell can warn at start-up.
// Nothing here changes a setting, and no failure leaves this file.

// Lower-case texts whose presence anywhere in a device name marks a virtual
// cable or routing device rather than headphones.
inline constexpr std::array<std::string_view, 12> SUSPECT_DEVICE_HINTS = {
    "virtual audio cable", "vb-audio",    "voicemeeter", "screaming bee", "morphvox",  "nvidia virtual",
    "cable output",        "cable input", "blackhole",   "loopback",      "aggregate", "multi-output device"};

enum class MonoMix { on, off, undetermined };

// The system's "mix both channels to mono" accessibility option, where the
// platform has a documented place to read it; undetermined everywhere else.
MonoMix mono_mix_enabled();

// Case is ignored; an absent name counts as empty.
bool device_looks_virtual(std::optional<std::string_view> device_name);

// The warnings to speak for the opened device, in order: the mono setting
// (only when known to be on), then a virtual or routing device.
std::vector<std::string> warnings_for(std::optional<std::string_view> device_name);
// The same with the mono answer given and the platform's wording chosen.
std::vector<std::string> warnings_for(std::optional<std::string_view> device_name, MonoMix mono, bool mac);

// Reads the answer of `defaults read com.apple.universalaccess monoAudioEnabled`:
// digits only mean on unless exactly "0"; otherwise a property-list boolean;
// anything else (or a failed command) is undetermined.
MonoMix mono_mix_from_defaults(int exit_code, std::string_view output);

}  // namespace quorrel
