#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "speech/speech_backend.h"
#include "speech/speech_worker.h"

namespace quorrel {

// What the daemon reports about one sentence.
struct SpeechEvent {
    enum class Kind { begin, end, cancel };
    Kind kind;
    std::size_t message;  // the daemon's number for the sentence
};

struct SpeechdOptions {
    // Loaded at run time, so the game starts where it is not installed.
    std::string library = "libspeechd.so.2";
    // A daemon listening on this socket; absent: the user's own daemon, the
    // one their screen reader speaks through, started on demand.
    std::optional<std::filesystem::path> socket;
    bool autospawn = true;
    // A daemon started on demand may take seconds to list its voices;
    // sentences said meanwhile wait for it.
    std::chrono::milliseconds connect_limit{10000};
    // Handing over a sentence takes milliseconds; a call this slow means the
    // daemon has stopped answering (as it does without a sound card).
    std::chrono::milliseconds answer_limit{5000};
    // The waits between tries to reach a daemon that went away.
    std::chrono::milliseconds retry_first{250};
    std::chrono::milliseconds retry_longest{8000};
    // When set, told when sentences begin, end or are cut off. Called on the
    // library's own thread.
    std::function<void(const SpeechEvent&)> events;
};

// Said (and printed) once speech is back after the daemon went away or
// stalled.
inline constexpr const char* SPEECH_REGAINED = "Speech was lost and is back.";

// Speech through Speech Dispatcher, the service Linux screen readers speak
// through, so players hear the game in their own voice and rate. Every call
// into the daemon runs on a worker; when the daemon cannot be reached or
// stops answering, this says so once on the console, keeps what was said
// meanwhile and tries again, ever less often, until it answers.
class SpeechdSpeech : public SpeechBackend {
public:
    // Throws when the library cannot be loaded; the daemon is reached in
    // the background.
    explicit SpeechdSpeech(SpeechdOptions options = {}, SpeechNotice notice = {});
    ~SpeechdSpeech() override;

    // "speechd", or "null" while the daemon cannot be reached.
    const std::string& name() const override;
    bool speak(const std::string& text, bool interrupt = false) override;
    bool cancel() override;
    // From the daemon's own reports of where each sentence ended; absent
    // until it has sent one (a daemon may never report).
    std::optional<bool> speaking() override;

    // False while the daemon cannot be reached or does not answer.
    bool usable();
    // For tests: waits until the worker has handed everything over.
    bool wait_idle(std::chrono::milliseconds limit) const { return worker_.wait_idle(limit); }

    struct Utterances;

private:
    SpeechdOptions options_;
    SpeechNotice notice_;
    std::shared_ptr<Utterances> utterances_;
    SpeechWorker worker_;
    bool silent_ = false;
    bool reached_ = false;  // the daemon answered at least once
    std::size_t regained_ = 0;
};

}  // namespace quorrel
