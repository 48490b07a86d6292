#include "speech/speechd_speech.h"

#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#if defined(QUORREL_HAVE_SPEECHD) && !defined(_WIN32)
#include <dlfcn.h>
#include <libspeechd.h>
#include <poll.h>

#include "util/paths.h"
#define QUORREL_SPEECHD 1
#endif

namespace quorrel {

// The sentences handed to the daemon that it has not yet reported ended or
// cut off. Shared by the main thread, the worker and the library's thread.
struct SpeechdSpeech::Utterances {
    std::mutex mutex;
    std::set<std::size_t> out;
    std::set<std::size_t> ended_early;  // reported before spd_say returned
    bool reports = false;               // the daemon has reported something

    void handed(std::size_t message) {
        std::lock_guard lock(mutex);
        if (!ended_early.erase(message)) out.insert(message);
    }
    void reported(const SpeechEvent& e) {
        std::lock_guard lock(mutex);
        reports = true;
        if (e.kind == SpeechEvent::Kind::begin) return;
        if (!out.erase(e.message)) ended_early.insert(e.message);
    }
    // A connection that closed takes its sentences with it.
    void forget() {
        std::lock_guard lock(mutex);
        out.clear();
        ended_early.clear();
    }
    std::optional<bool> speaking() {
        std::lock_guard lock(mutex);
        if (out.empty()) return false;
        if (!reports) return std::nullopt;
        return true;
    }
};

namespace {

#ifdef QUORREL_SPEECHD

// The entry points used, typed by the library's own header.
struct SpeechdLibrary {
    decltype(&spd_open2) open2 = nullptr;
    decltype(&spd_close) close = nullptr;
    decltype(&spd_say) say = nullptr;
    decltype(&spd_cancel) cancel = nullptr;
    decltype(&spd_set_notification_on) notification_on = nullptr;
    decltype(&spd_get_client_id) client_id = nullptr;
};

// Takes the entry's type from the field it fills. A missing symbol throws, so load_library never
// stores a table with a null entry.
template <class F>
void bind(void* handle, const char* symbol, F& entry) {
    entry = reinterpret_cast<F>(::dlsym(handle, symbol));
    if (!entry) throw std::runtime_error(std::string("Speech Dispatcher's library lacks ") + symbol);
}

// Loaded once and never unloaded: the library's own threads may outlive a
// connection that was given up on.
const SpeechdLibrary& load_library(const std::string& file) {
    static std::mutex mutex;
    // Never destroyed: a worker left stuck in a call may still use it while
    // the process exits.
    static auto& loaded = *new std::map<std::string, SpeechdLibrary>;
    std::lock_guard lock(mutex);
    if (auto found = loaded.find(file); found != loaded.end()) return found->second;
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error("cannot load " + file);
    SpeechdLibrary lib;
    bind(handle, "spd_open2", lib.open2);
    bind(handle, "spd_close", lib.close);
    bind(handle, "spd_say", lib.say);
    bind(handle, "spd_cancel", lib.cancel);
    bind(handle, "spd_set_notification_on", lib.notification_on);
    bind(handle, "spd_get_client_id", lib.client_id);
    return loaded.emplace(file, lib).first->second;
}

// The library's callbacks carry no pointer of ours, only the client number
// the daemon gave the connection. Never destroyed, as the library above.
std::mutex listeners_mutex;
auto& listeners = *new std::map<std::size_t, std::function<void(const SpeechEvent&)>>;

void relay(std::size_t message, std::size_t client, SpeechEvent::Kind kind) {
    std::function<void(const SpeechEvent&)> listener;
    {
        std::lock_guard lock(listeners_mutex);
        auto found = listeners.find(client);
        if (found == listeners.end()) return;
        // Copied so that the listener runs with the mutex free: a slow one then holds up no other
        // connection, and it may itself cause a voice to be made or closed.
        listener = found->second;
    }
    listener(SpeechEvent{kind, message});
}

void on_begin(std::size_t message, std::size_t client, SPDNotificationType) {
    relay(message, client, SpeechEvent::Kind::begin);
}
void on_end(std::size_t message, std::size_t client, SPDNotificationType) {
    relay(message, client, SpeechEvent::Kind::end);
}
void on_cancel(std::size_t message, std::size_t client, SPDNotificationType) {
    relay(message, client, SpeechEvent::Kind::cancel);
}

class SpeechdVoice : public BlockingVoice {
public:
    SpeechdVoice(const SpeechdLibrary& lib, const SpeechdOptions& options,
                 std::shared_ptr<SpeechdSpeech::Utterances> utterances)
        : lib_(lib), utterances_(std::move(utterances)) {
        std::string socket = options.socket ? options.socket->string() : std::string();
        SPDConnectionAddress address{};
        address.method = SPD_METHOD_UNIX_SOCKET;
        address.unix_socket_name = socket.data();
        // Threaded, so the daemon can report where each sentence ended.
        const SPDConnectionMode mode = SPD_MODE_THREADED;
        // The library writes why it failed through this pointer, and the
        // text is ours to free.
        char* error = nullptr;
        connection_ = lib_.open2("quorrel", "main", nullptr, mode, options.socket ? &address : nullptr,
                                 options.autospawn ? 1 : 0, &error);
        if (!connection_) {
            const std::string why = error ? error : "no connection";
            std::free(error);
            throw std::runtime_error(why);
        }
        std::free(error);
        // A daemon that went away while the greeting waited leaves a
        // connection the library would read a missing reply from.
        if (!alive()) {
            lib_.close(connection_);
            throw std::runtime_error("the connection was lost");
        }
        const int client = lib_.client_id(connection_);
        if (client < 0) {
            lib_.close(connection_);
            throw std::runtime_error("Speech Dispatcher gave no client number");
        }
        client_ = static_cast<std::size_t>(client);
        {
            std::lock_guard lock(listeners_mutex);
            listeners[client_] = [u = utterances_, also = options.events](const SpeechEvent& e) {
                u->reported(e);
                if (also) also(e);
            };
        }
        connection_->callback_begin = on_begin;
        connection_->callback_end = on_end;
        connection_->callback_cancel = on_cancel;
        lib_.notification_on(connection_, SPD_BEGIN);
        lib_.notification_on(connection_, SPD_END);
        lib_.notification_on(connection_, SPD_CANCEL);
    }
    ~SpeechdVoice() override {
        lib_.close(connection_);
        {
            std::lock_guard lock(listeners_mutex);
            listeners.erase(client_);
        }
        utterances_->forget();
    }
    SpeechdVoice(const SpeechdVoice&) = delete;
    SpeechdVoice& operator=(const SpeechdVoice&) = delete;

    bool say(const std::string& text) override {
        if (!alive()) return false;
        // Of the daemon's priorities only "message" keeps a client's
        // sentences in order: a "text" one cuts off the one before it, and
        // what may cut what is decided by the game, which cancels first
        // when a sentence interrupts.
        const int message = lib_.say(connection_, SPD_MESSAGE, text.c_str());
        if (message < 0) return false;
        utterances_->handed(static_cast<std::size_t>(message));
        return true;
    }
    // Cancels only this client's sentences: the screen reader's own speech
    // goes on.
    bool stop() override { return alive() && lib_.cancel(connection_) == 0; }

private:
    // The library waits for a reply that a closed socket never gives and
    // then reads it as if it had come, so a hung-up socket is looked for
    // first.
    bool alive() const {
        pollfd fd{connection_->socket, POLLRDHUP, 0};
        return ::poll(&fd, 1, 0) == 0;
    }

    const SpeechdLibrary& lib_;
    std::shared_ptr<SpeechdSpeech::Utterances> utterances_;
    SPDConnection* connection_ = nullptr;
    std::size_t client_ = 0;
};

SpeechWorker::Connect connector(const SpeechdOptions& options,
                                const std::shared_ptr<SpeechdSpeech::Utterances>& utterances) {
    const SpeechdLibrary& lib = load_library(bundled_library(options.library).string());
#ifdef SIGPIPE
    // The library writes to the daemon's socket as it is; a daemon that
    // went away must cost only speech, not the process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return [&lib, options, utterances]() -> std::unique_ptr<BlockingVoice> {
        return std::make_unique<SpeechdVoice>(lib, options, utterances);
    };
}

#else

SpeechWorker::Connect connector(const SpeechdOptions&, const std::shared_ptr<SpeechdSpeech::Utterances>&) {
    throw std::runtime_error("this build cannot use Speech Dispatcher");
}

#endif

// The library's reasons may end in a line break; the notice is one line.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

SpeechWorker::Options worker_options(const SpeechdOptions& options) {
    SpeechWorker::Options o;
    o.retry_first = options.retry_first;
    o.retry_longest = options.retry_longest;
    o.stall = options.answer_limit;
    o.regained = SPEECH_REGAINED;
    return o;
}

}  // namespace

SpeechdSpeech::SpeechdSpeech(SpeechdOptions options, SpeechNotice notice)
    : options_(std::move(options)),
      notice_(std::move(notice)),
      utterances_(std::make_shared<Utterances>()),
      worker_(connector(options_, utterances_), worker_options(options_)) {}

SpeechdSpeech::~SpeechdSpeech() = default;

const std::string& SpeechdSpeech::name() const {
    static const std::string speechd = "speechd";
    return silent_ ? SpeechBackend::name() : speechd;
}

bool SpeechdSpeech::usable() {
    if (const std::size_t back = worker_.regained(); back != regained_) {
        // The worker says it first; this prints it, once for every return.
        regained_ = back;
        silent_ = false;
        if (notice_) notice_(SPEECH_REGAINED);
    }
    const SpeechWorker::Health health = worker_.health(options_.connect_limit, options_.answer_limit);
    if (health == SpeechWorker::Health::ready) {
        silent_ = false;
        reached_ = true;
    }
    // Once lost, trying again is not yet being back.
    const bool lost = health == SpeechWorker::Health::failed || health == SpeechWorker::Health::unanswered ||
                      (silent_ && health != SpeechWorker::Health::ready);
    if (!lost) return true;
    if (!silent_ && notice_) {
        notice_(health == SpeechWorker::Health::failed
                    ? "Speech Dispatcher could not be reached (" + one_line(worker_.failure()) +
                          "); speech comes back when it is running."
                    : "Speech Dispatcher did not answer; speech comes back when it answers.");
    }
    silent_ = true;
    return false;
}

bool SpeechdSpeech::speak(const std::string& text, bool interrupt) {
    // Kept while the daemon is away, so it is heard once it is back.
    const bool heard = usable();
    worker_.say(text, interrupt);
    return heard;
}

bool SpeechdSpeech::cancel() {
    const bool heard = usable();
    worker_.stop();
    return heard;
}

std::optional<bool> SpeechdSpeech::speaking() {
    // A daemon that never answered speaks nothing, and nobody waits for it.
    // One that went away mid-run keeps what was said meanwhile, in order,
    // for when it is back.
    if (!usable()) return reached_ && worker_.pending();
    if (worker_.pending()) return true;
    return utterances_->speaking();
}

}  // namespace quorrel
