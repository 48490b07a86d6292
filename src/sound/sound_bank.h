#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sound/sound.h"
#include "util/random.h"

namespace quorrel {

// A level's sounds by name, exactly as game logic uses them. The audio
// engine's bank and the simulator's FakeBank implement the storage; the
// random lookups live here once, so the game and the simulator draw from a
// seeded source in the same way and make the same choices.
//
// A lookup that finds nothing gives an empty pointer, which every caller
// treats as nothing to play.
class SoundBank {
public:
    // Without a random source the bank makes its own, unseeded one.
    explicit SoundBank(Rng* rng = nullptr);
    virtual ~SoundBank() = default;
    SoundBank(const SoundBank&) = delete;
    SoundBank& operator=(const SoundBank&) = delete;

    // The name of the first playlist loaded; empty before.
    virtual const std::string& name() const = 0;

    // Every declared name, in the order each was first declared.
    virtual std::vector<std::string> declared_names() const = 0;
    // True when the name is non-empty and declared; never decodes.
    virtual bool has(std::string_view name) const = 0;
    std::size_t size() const { return declared_names().size(); }

    // The one shared sound of that name, made on first use.
    virtual SoundPtr sound(const std::string& name) = 0;
    // A new sound, not shared and not among live_sounds (for a sound that
    // must overlap with itself).
    virtual SoundPtr new_sound(const std::string& name) = 0;

    // Declares a name the playlists never declared, from a '/'-separated path
    // under the game data root. A declared name is left as it is (true); a
    // missing file declares nothing (false).
    virtual bool ensure(const std::string& name, const std::string& rel_path, bool spatialized = true) = 0;
    // Declares or redeclares a name from a full path and drops its shared
    // sound (without stopping it). A missing file changes nothing (false).
    virtual bool add_file(const std::string& name, const std::string& path, bool spatialized = true,
                          bool trim_lead = false) = 0;

    // The declaration of a name, or null.
    virtual const SoundSpec* spec(std::string_view name) const = 0;

    // Decoding ahead of play: the declarations marked for it, or all of them.
    std::size_t preload();
    std::size_t preload_all();

    // Every shared sound made so far.
    virtual std::vector<SoundPtr> live_sounds() const = 0;
    void stop_all();

    // Declared names starting with prefix: sorted by code point, or in
    // declaration order.
    std::vector<std::string> names_with_prefix(std::string_view prefix) const;
    std::vector<std::string> names_in_order(std::string_view prefix) const;

    // A random one of names_with_prefix (the "_a", "_b", "_c" takes of a footstep).
    SoundPtr any_sound_with_prefix(std::string_view prefix);
    // A random one of the declared names containing needle, sorted first.
    SoundPtr any_sound_containing(std::string_view needle);
    // One of the '&'-separated names, empty pieces dropped, chosen in the
    // order written; no second try when the chosen name is not declared.
    SoundPtr from_sound_list(std::string_view text);

    Rng& rng() { return *rng_; }

protected:
    // Told of every prefix lookup that found nothing to play, so that a
    // tool can warn of a footstep bank that does not exist; the game stays
    // quiet about it.
    virtual void nothing_with_prefix(std::string_view) {}

private:
    SoundPtr pick(const std::vector<std::string>& names);

    Rng own_rng_;
    Rng* rng_;
};

// The '&'-separated pieces of a sound list. Empty pieces are kept or dropped
// as the caller needs (agents keep them, lookups drop them).
std::vector<std::string> split_sound_list(std::string_view text, bool keep_empty);

}  // namespace quorrel
