#include "speech/speechd_speech.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#if defined(QUORREL_HAVE_SPEECHD) && !defined(_WIN32)
#include <dlfcn.h>
#include <libspeechd.h>

#include "util/paths.h"
#define QUORREL_SPEECHD 1
#endif

namespace quorrel {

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
    SpeechdVoice(const SpeechdLibrary& lib, const SpeechdOptions& options) : lib_(lib) {
        std::string socket = options.socket ? options.socket->string() : std::string();
        SPDConnectionAddress address{};
        address.method = SPD_METHOD_UNIX_SOCKET;
        address.unix_socket_name = socket.data();
        const SPDConnectionMode mode = options.events ? SPD_MODE_THREADED : SPD_MODE_SINGLE;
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
        if (options.events) {
            const int client = lib_.client_id(connection_);
            if (client < 0) {
                lib_.close(connection_);
                throw std::runtime_error("Speech Dispatcher gave no client number");
            }
            client_ = static_cast<std::size_t>(client);
            {
                std::lock_guard lock(listeners_mutex);
                listeners[*client_] = options.events;
            }
            connection_->callback_begin = on_begin;
            connection_->callback_end = on_end;
            connection_->callback_cancel = on_cancel;
            lib_.notification_on(connection_, SPD_BEGIN);
            lib_.notification_on(connection_, SPD_END);
            lib_.notification_on(connection_, SPD_CANCEL);
        }
    }
    ~SpeechdVoice() override {
        lib_.close(connection_);
        if (client_) {
            std::lock_guard lock(listeners_mutex);
            listeners.erase(*client_);
        }
    }
    SpeechdVoice(const SpeechdVoice&) = delete;
    SpeechdVoice& operator=(const SpeechdVoice&) = delete;

    bool say(const std::string& text) override { return lib_.say(connection_, SPD_TEXT, text.c_str()) >= 0; }
    // Cancels only this client's sentences: the screen reader's own speech
    // goes on.
    bool stop() override { return lib_.cancel(connection_) == 0; }

private:
    const SpeechdLibrary& lib_;
    SPDConnection* connection_ = nullptr;
    std::optional<std::size_t> client_;
};

SpeechWorker::Connect connector(const SpeechdOptions& options) {
    const SpeechdLibrary& lib = load_library(bundled_library(options.library).string());
    return [&lib, options]() -> std::unique_ptr<BlockingVoice> {
        return std::make_unique<SpeechdVoice>(lib, options);
    };
}

#else

SpeechWorker::Connect connector(const SpeechdOptions&) {
    throw std::runtime_error("this build cannot use Speech Dispatcher");
}

#endif

}  // namespace

SpeechdSpeech::SpeechdSpeech(SpeechdOptions options, SpeechNotice notice)
    : options_(std::move(options)), notice_(std::move(notice)), worker_(connector(options_)) {}

SpeechdSpeech::~SpeechdSpeech() = default;

const std::string& SpeechdSpeech::name() const {
    static const std::string speechd = "speechd";
    return silent_ ? SpeechBackend::name() : speechd;
}

bool SpeechdSpeech::usable() {
    if (silent_) return false;
    const SpeechWorker::Health health = worker_.health(options_.connect_limit, options_.answer_limit);
    if (health != SpeechWorker::Health::failed && health != SpeechWorker::Health::unanswered) return true;
    silent_ = true;
    if (notice_) {
        notice_(health == SpeechWorker::Health::failed
                    ? "Speech Dispatcher could not be reached (" + worker_.failure() +
                          "); speech is off for this run."
                    : "Speech Dispatcher did not answer; speech is off for this run.");
    }
    return false;
}

bool SpeechdSpeech::speak(const std::string& text, bool interrupt) {
    if (!usable()) return false;
    worker_.say(text, interrupt);
    return true;
}

bool SpeechdSpeech::cancel() {
    if (!usable()) return false;
    worker_.stop();
    return true;
}

}  // namespace quorrel
