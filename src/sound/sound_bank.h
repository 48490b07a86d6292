#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sound/sound.h"
#include "util/random.h"

namespace quorrel {

// A level's sounds by name, exactly as game logic uses them: the catalogue
// of declarations, one shared sound per name and the random lookups live
// here once, so the game and the simulator keep the same names and draw from
// a seeded source in the same way. The audio engine's bank and the
// simulator's FakeBank only make the sounds.
//
// A lookup that finds nothing gives an empty pointer, which every caller
// treats as nothing to play.
class SoundBank {
public:
    // data_root: the game data root that ensure()'s paths are relative to.
    // Without a random source the bank makes its own, unseeded one.
    explicit SoundBank(std::string data_root, Rng* rng = nullptr);
    virtual ~SoundBank() = default;
    SoundBank(const SoundBank&) = delete;
    SoundBank& operator=(const SoundBank&) = delete;

    // The name of the first playlist loaded; empty before.
    virtual const std::string& name() const = 0;

    // Every declared name, in the order each was first declared.
    const std::vector<std::string>& declared_names() const { return order_; }
    // True when the name is non-empty and declared; never decodes.
    bool has(std::string_view name) const;
    std::size_t size() const { return order_.size(); }

    // The one shared sound of that name, made on first use.
    SoundPtr sound(const std::string& name);
    // A new sound, not shared and not among live_sounds (for a sound that
    // must overlap with itself).
    SoundPtr new_sound(const std::string& name);

    // Declares a name the playlists never declared, from a '/'-separated path
    // under the game data root. A declared name is left as it is (true); a
    // missing file declares nothing (false).
    bool ensure(const std::string& name, const std::string& rel_path, bool spatialized = true);
    // Declares or redeclares a name from a full path and drops its shared
    // sound (without stopping it). A missing file changes nothing (false).
    // Its kind is told by its folder unless given.
    bool add_file(const std::string& name, const std::string& path, bool spatialized = true,
                  bool trim_lead = false, std::optional<SoundKind> kind = std::nullopt);

    // The declaration of a name, or null.
    const SoundSpec* spec(std::string_view name) const;
    const std::string& data_root() const { return data_root_; }

    // Decoding ahead of play: the declarations marked for it, or all of them.
    std::size_t preload();
    std::size_t preload_all();

    // Every shared sound made so far, in the order each was first made.
    std::vector<SoundPtr> live_sounds() const;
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
    // Told of every lookup that found nothing to play: a name, or a prefix
    // written "<prefix>*". A tool can warn of what the game would silently
    // not play; the game stays quiet about it.
    virtual void nothing_found(std::string_view) {}
    // Told of every lookup by the start of a name, found or not: a name a
    // lookup missed is heard after all when it was also tried as a start.
    virtual void prefix_asked(std::string_view) {}
    // A new sound for a declaration; the bank decides which one is shared.
    virtual SoundPtr make(const SoundSpec& spec) = 0;
    // Whether a file can be read where the bank reads its sounds.
    virtual bool file_exists(const std::string& path) const = 0;
    // Declares or redeclares a name, keeping its place in the order. A
    // playlist's redeclaration leaves a sound already made as it was made;
    // otherwise the next lookup makes a new one. Every declaration passes
    // here, so a bank that keeps more per name can forget it.
    virtual void declare_sound(SoundSpec spec, bool drop_shared);

private:
    SoundPtr pick(const std::vector<std::string>& names);

    std::string data_root_;
    Rng own_rng_;
    Rng* rng_;
    std::map<std::string, SoundSpec, std::less<>> specs_;
    std::vector<std::string> order_;                  // first declaration order of specs_
    std::vector<const std::string*> prefix_scratch_;  // any_sound_with_prefix's matches
    std::map<std::string, SoundPtr, std::less<>> shared_;
    std::vector<std::string> shared_order_;  // order the shared sounds were made in
};

// The '&'-separated pieces of a sound list. Empty pieces are kept or dropped
// as the caller needs (agents keep them, lookups drop them).
std::vector<std::string> split_sound_list(std::string_view text, bool keep_empty);

}  // namespace quorrel
