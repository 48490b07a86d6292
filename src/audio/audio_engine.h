#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "audio/openal_binding.h"
#include "audio/underrun_watch.h"
#include "save/master_volume.h"
#include "sound/sound.h"
#include "sound/sound_kind.h"

namespace quorrel {

class AlSound;
class SaveQueue;

// Level units to OpenAL units: 64 level units make one OpenAL unit.
inline constexpr double DISTANCE_SCALE = 0.015625;
inline constexpr double MASTER_GAIN = 1.0;
// 0.01 as the single-precision value the distance test was tuned with.
inline constexpr double COINCIDENT_EPSILON = static_cast<double>(0.01f);
inline constexpr double COINCIDENT_OFFSET = 0.05;
inline constexpr double REFERENCE_DISTANCE = 0.5;
inline constexpr double ROLLOFF_FACTOR = 1.0;
inline constexpr double MAX_DISTANCE = 1000.0;
inline constexpr int DEFAULT_SAMPLE_RATE = 44100;
inline constexpr int PERIOD_SIZE = 512;
inline constexpr int PERIODS = 3;
// The low latency a player may choose: the mixer runs twice as often and
// the sound card holds 11.6 ms at 44.1 kHz instead of 34.8.
inline constexpr int LOW_LATENCY_PERIOD_SIZE = 256;
inline constexpr int LOW_LATENCY_PERIODS = 2;
inline constexpr const char* HRTF_SET = "brask_ircam_1050";
inline constexpr const char* MONO_POLICY = "average";
inline constexpr int MONO_SOURCES = 128;
inline constexpr int STEREO_SOURCES = 32;
// A voice stopped while it sounds has its gain set to zero first; OpenAL Soft
// ramps a gain change over its next mixing update, and the source goes back
// to the pool once that update has surely been mixed: this long in rendered
// time, or this many of the device's whole buffers of wall-clock time.
inline constexpr double STOP_FADE_SECONDS = 0.005;
inline constexpr int STOP_FADE_DEVICE_BUFFERS = 2;
// How often a watched device's clock is read: each reading takes the lock
// the mixer holds while it mixes, so not every frame.
inline constexpr double UNDERRUN_READING_SECONDS = 0.25;

// Which buffer a sound plays: one channel through the HRTF, or the file's
// own channels straight to the ears.
enum class BufferMode { spatial, plain };

// Where the engine finds and keeps its files. The shell fills these from the
// platform's paths; tests point them at temporary folders.
struct AudioEngineOptions {
    std::string hrtf_dir;                     // holds <hrtf_name>.mhr
    std::optional<std::string> library_path;  // OpenAL Soft; absent: the system's library
    std::string alsoft_config_path;           // the generated OpenAL Soft configuration
    std::string volume_file;                  // audio.json in the player's config folder
    SaveQueue* volume_saves = nullptr;        // writes the volume off the caller's thread when set
    int sample_rate = DEFAULT_SAMPLE_RATE;
    std::string hrtf_name = HRTF_SET;
    int period_size = PERIOD_SIZE;
    int periods = PERIODS;
    bool want_reverb = true;
    // Watch the device's clock for the card running dry (the low latency's
    // small buffers may be more than it sustains).
    bool watch_underruns = false;
    // Measure the library's reverb make-up at open even where its version's
    // was measured before (a test sets the two side by side).
    bool calibrate_reverb = false;
    // The steady clock the watch sets the device's against, in seconds;
    // unset, the system's.
    std::function<double()> steady_seconds;
};

// A decoded file uploaded once per (path, mode, trim).
struct CachedBuffer {
    ALuint buffer = 0;
    double duration = 0.0;
    int channels_uploaded = 0;
    int channels_decoded = 0;
};

// The one connection to the sound card: device and context with the game's
// HRTF set, the listener transform, pooled sources, cached buffers, the flat
// filter, the reverb and the master volume.
//
// OpenAL's own listener stays at the origin facing forward; every source is
// relative to it and the engine turns world positions into the head's frame.
// Sounds made by the engine must not outlive it.
class AudioEngine {
public:
    // Writes the OpenAL Soft configuration, points ALSOFT_CONF at it, loads
    // the library and reads the master volume. Opens no device.
    explicit AudioEngine(AudioEngineOptions options);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Opens the default output device (or a loopback device that renders into
    // memory) with the requested HRTF set; fails with an OpenALError when
    // there is no device or context, or the set is required and missing.
    AudioEngine& open(bool require_hrtf = true, bool loopback = false);
    // Releases sources, buffers, context and device; safe to call at any time.
    void close();
    bool is_open() const { return context_ != nullptr; }
    // OpenAL has one current context for the process: where a tool keeps
    // several engines open at once, each makes its own current before it is
    // used (the engine does so itself when it closes).
    void make_current();

    std::shared_ptr<AlSound> load(const SoundSpec& spec);

    void set_listener(double x, double y, double orientation_degrees) {
        set_listener(x, y, 0.0, orientation_degrees);
    }
    void set_listener(double x, double y, double z, double orientation_degrees);
    // Re-projects every given engine sound that holds a source and is positioned.
    void update_positions(const std::vector<SoundPtr>& sounds);
    // Moves the listener and re-projects the live sounds: what the game asks
    // of the engine each step.
    void place_listener(double x, double y, double orientation_degrees, const std::vector<SoundPtr>& live) {
        set_listener(x, y, orientation_degrees);
        update_positions(live);
    }

    double master_volume() const { return master_volume_; }
    double master_volume_db() const;
    // Sets the volume and unmutes: a player who changes the volume wants
    // to hear the change.
    double set_master_volume(double volume, bool save = true);
    double adjust_master_volume(double decibels);
    // A linear gain on every sound of one kind, heard at once on the sounds
    // already playing; 1.0 for each kind at first. Negative counts as 0.
    void set_kind_volume(SoundKind kind, double gain);
    double kind_volume(SoundKind kind) const { return kind_volumes_[static_cast<std::size_t>(kind)]; }
    // Every sound the engine made that is still held by someone.
    std::vector<std::shared_ptr<AlSound>> sounds() const;
    // All sound off (or back on) at once, the volume kept for when it returns.
    void set_muted(bool muted);
    bool muted() const { return muted_; }

    // Refits the one reverb; false without a working reverb or on an OpenAL error.
    bool set_reverb(double room_size, double dampening, double volume);
    const std::array<double, 3>& reverb_settings() const { return reverb_settings_; }
    // The loudness added to the fitted reverb: the figure measured for the
    // library's version (reverb_fit.h), or for a version not measured, what
    // a render at open measured (efx_reverb.h).
    double reverb_makeup_db() const { return reverb_makeup_db_; }

    // Interleaved stereo float frames from a loopback engine.
    std::vector<float> render(int frames);

    // Called every frame; reads a watched device's clock now and then. True
    // once: at the reading that shows the sound card not keeping up at its
    // latency (UnderrunWatch's rules). A device without a clock, or one that
    // is disconnected, never counts as not keeping up.
    bool underran_too_often();
    // Underruns seen so far; absent when the device is not watched.
    std::optional<int> underruns() const;

    const std::string& hrtf_status() const { return hrtf_status_; }
    const std::vector<std::string>& available_hrtfs() const { return available_hrtfs_; }
    const std::string& device_name() const { return device_name_; }
    bool loopback() const { return loopback_; }
    bool want_reverb() const { return want_reverb_; }
    const AudioEngineOptions& options() const { return options_; }
    OpenAL& al() { return *al_; }

    // What sounds share.
    ALuint take_source();
    void give_back_source(ALuint source);
    // Takes back a source its sound no longer needs. A voice that has been
    // heard and is still playing fades to silence first, so stopping never
    // clicks; the source returns to the pool when the fade has been mixed.
    void retire_source(ALuint source);
    // True while a source plays a voice that has already been mixed.
    bool sounding(ALuint source);
    const CachedBuffer& buffer_for(const SoundSpec& spec, BufferMode mode);
    ALuint flat_filter(double gain);
    std::optional<ALuint> reverb_slot() const { return reverb_slot_; }
    Planar head_position() const { return head_position_; }
    double head_orientation() const { return head_orientation_; }
    double distance_scale() const { return distance_scale_; }
    double reference_distance() const { return REFERENCE_DISTANCE; }
    double rolloff_factor() const { return ROLLOFF_FACTOR; }
    double max_distance() const { return MAX_DISTANCE; }
    ALint direct_channels_mode() const { return direct_channels_mode_; }
    bool direct_channels_supported() const { return direct_channels_supported_; }

    // Bumped at every open and close: a sound holding a source or buffer from
    // another generation knows it is gone.
    unsigned generation() const { return generation_; }
    // Lets a sound tell whether the engine still exists.
    std::shared_ptr<AudioEngine* const> liveness() const { return self_; }

    std::size_t sources_made() const { return all_sources_.size(); }
    std::size_t sources_free() const { return free_sources_.size(); }
    std::size_t sources_fading() const { return fading_.size(); }
    std::size_t buffers_cached() const { return buffers_.size(); }

private:
    void setup_reverb();
    void apply_listener_gain();
    void fit_reverb(double room_size, double dampening, double volume);
    double steady_now() const;
    // Seconds of sound mixed so far: rendered frames on a loopback device, the
    // wall clock on a real one.
    double mixed_seconds() const;
    // Gives back every fading source whose fade has been mixed.
    void reap_faded_sources();
    void start_underrun_watch();
    // Seconds of sound the device has played, when it can tell.
    std::optional<double> device_played_seconds();

    struct FadingSource {
        ALuint source;
        double done_at;  // in mixed_seconds()
    };

    AudioEngineOptions options_;
    std::unique_ptr<OpenAL> al_;
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    bool loopback_ = false;
    bool want_reverb_ = true;
    std::string hrtf_status_ = "not opened";
    std::vector<std::string> available_hrtfs_;
    std::string device_name_ = "(unknown)";
    std::optional<ALuint> reverb_slot_;
    std::optional<ALuint> effect_;
    std::optional<ALuint> filter_;
    std::array<double, 3> reverb_settings_;
    double reverb_makeup_db_ = 0.0;
    Planar head_position_;
    double head_orientation_ = 0.0;
    double distance_scale_ = DISTANCE_SCALE;
    double master_volume_ = DEFAULT_MASTER_VOLUME;
    bool muted_ = false;
    std::array<double, SOUND_KINDS.size()> kind_volumes_{1.0, 1.0, 1.0, 1.0};
    // Every sound made, so a kind's volume reaches those already playing;
    // the ones gone are dropped as the list grows.
    std::vector<std::weak_ptr<AlSound>> made_;
    std::size_t made_pruned_at_ = 0;
    ALint direct_channels_mode_ = AL_FALSE;
    bool direct_channels_supported_ = false;
    std::map<std::tuple<std::string, BufferMode, bool>, CachedBuffer> buffers_;
    std::vector<ALuint> free_sources_;
    std::vector<ALuint> all_sources_;
    std::vector<FadingSource> fading_;
    long long frames_rendered_ = 0;
    std::optional<UnderrunWatch> underrun_watch_;
    LPALCGETINTEGER64VSOFT device_clock_ = nullptr;
    bool reports_disconnection_ = false;
    double next_clock_reading_ = 0.0;
    unsigned generation_ = 0;
    std::shared_ptr<AudioEngine*> self_;
};

// Opens an engine for the length of a scope and closes it on the way out.
class OpenAudio {
public:
    explicit OpenAudio(AudioEngine& engine) : engine_(engine) { engine_.open(); }
    ~OpenAudio() { engine_.close(); }
    OpenAudio(const OpenAudio&) = delete;
    OpenAudio& operator=(const OpenAudio&) = delete;
    AudioEngine& engine() { return engine_; }

private:
    AudioEngine& engine_;
};

// A world point in the head's frame (+X forward, +Y left, +Z up), scaled to
// OpenAL units. The bearing is in degrees from the world's +x axis toward +y.
std::array<double, 3> normalize_to_head(const Planar& point, const Planar& head, double bearing_degrees,
                                        double scale);
// The head's frame to OpenAL's (+X right, +Y up, -Z forward).
std::array<double, 3> csl_to_openal(double x, double y, double z);

}  // namespace quorrel
