/*
 * Carries messages to console and speech, and turns a failure that ends the run into text, a log
 * entry and an exit code. The free run builds one Reporter and passes it to main; what main says
 * is printed first, then given to order_, which decides what may cut what. A failure escaping main
 * is caught in Reporter::run, described with its causes, shown, logged, then spoken. The wait for
 * speech comes last, while the backend is still open.
 */
#include "speech/reporter.h"

#include <cxxabi.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

#include "speech/crash_log.h"
#include "util/paths.h"

namespace quorrel {

namespace {

std::string type_name(const std::type_info& type) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : type.name();
    // __cxa_demangle allocates with malloc, so the text is copied into name before the buffer is
    // freed; free accepts null.
    std::free(readable);
    // A failure thrown with its cause attached is named as what was thrown.
    const std::string nested = "std::_Nested_exception<";
    // Strips the wrapper and its closing bracket: "std::_Nested_exception<std::runtime_error>"
    // becomes "std::runtime_error".
    if (name.rfind(nested, 0) == 0 && name.back() == '>')
        name = name.substr(nested.size(), name.size() - nested.size() - 1);
    return name;
}

// Appends one failure, then recurses into its nested cause. Depths 0 to 16 are described, so a
// chain is cut after 17 failures.
void describe_into(const std::exception_ptr& failure, std::string& text, int depth) {
    if (depth > 0) text += "\ncaused by ";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        text += type_name(typeid(e)) + ": " + e.what();
        if (depth < 16) {
            try {
                std::rethrow_if_nested(e);
            } catch (...) {
                describe_into(std::current_exception(), text, depth + 1);
            }
        }
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        text += type ? "unknown failure of type " + type_name(*type) : std::string("unknown failure");
    }
}

std::string failure_message(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown failure";
    }
}

}  // namespace

Reporter::Reporter(bool speak_all)
    : sp_(create(std::nullopt, [this](const std::string& line) { show(line); })),
      order_(*sp_),
      console_(Console::of_process()),
      speak_all_(speak_all) {}

// A null speech becomes NullSpeech, so sp_ can be dereferenced everywhere. order_ refers to *sp_,
// so sp_ must stay declared before it.
Reporter::Reporter(std::unique_ptr<SpeechBackend> speech, Console console, bool speak_all)
    : sp_(speech ? std::move(speech) : std::make_unique<NullSpeech>()),
      order_(*sp_),
      console_(console),
      speak_all_(speak_all) {}

// An exception leaving a destructor would end the program, so a failing close is dropped.
Reporter::~Reporter() {
    try {
        sp_->close();
    } catch (...) {
    }
}

void Reporter::show(const std::string& text) { console_.print(text); }

void Reporter::tell(const std::string& text, bool interrupt, Weight weight) {
    if (muted_) return;
    show(text);
    if (speak_all_) order_.say(text, interrupt, weight);
}

void Reporter::say(const std::string& text, bool interrupt) {
    if (!hushed_) tell(text, interrupt, Weight::passing);
}

// Passes interrupt as true: it cuts a passing sentence, but order_ puts it behind a must-hear one.
void Reporter::say(const std::string& text, Weight weight) {
    if (!hushed_) tell(text, true, weight);
}

void Reporter::hold(const std::string& message) {
    if (!console_.in || !console_.out) return;
    say(message, Weight::must_hear);
    console_.wait_for_line();
}

int Reporter::run(const std::function<std::optional<int>(Reporter&)>& main,
                  const std::filesystem::path& log_dir) {
    int code = 0;
    try {
        code = main(*this).value_or(0);
    } catch (...) {
        code = 1;
        const std::exception_ptr failure = std::current_exception();
        const std::string text = describe_failure(failure);
        show();
        show(text);
        const std::filesystem::path log = append_crash_log(log_dir, text);
        // Whatever quieted the run, its end is told.
        hushed_ = false;
        say("This stopped with an error: " + failure_message(failure), Weight::must_hear);
        // With a console the details were already printed by show; without one, the player is told
        // where to find them.
        if (!log.empty() && !console_.out)
            say("The details were written to " + log.string(), Weight::must_hear);
    }
    // A nonzero code holds even after end_without_hold; hold itself returns at once unless both
    // console streams exist.
    if (hold_at_end_ || code != 0) hold();
    // The process ends right after this, and the daemon would drop what a
    // closed connection still had to say.
    finish_speaking(LAST_WORDS_LIMIT);
    return code;
}

int run(const std::function<std::optional<int>(Reporter&)>& main, bool speak_all) {
#ifdef SIGPIPE
    // A console that went away (a closed pipe) must cost only the lines
    // printed to it, not the run.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    Reporter rep(speak_all);
    std::filesystem::path log_dir;
    try {
        log_dir = writable_root();
    } catch (...) {
        // Without a writable root the crash log is lost, nothing else.
    }
    return rep.run(main, log_dir);
}

std::string ascii_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // One "?" per character: a well-formed UTF-8 sequence is taken
        // whole, a stray byte alone.
        std::size_t length = 1;
        if (lead >= 0xC0 && lead < 0xE0)
            length = 2;
        else if (lead >= 0xE0 && lead < 0xF0)
            length = 3;
        else if (lead >= 0xF0 && lead < 0xF8)
            length = 4;
        // The length is checked before the following bytes are read. A cut-off E2 82 at the end
        // gives two "?", a whole C3 A9 gives one.
        if (length > 1 && i + length <= text.size()) {
            for (std::size_t k = 1; k < length; ++k) {
                if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                    length = 1;
                    break;
                }
            }
        } else {
            length = 1;
        }
        out += '?';
        i += length;
    }
    return out;
}

// A string_view must not be built from a null pointer this way, so null is answered here.
std::string ascii_safe(const char* text) { return text ? ascii_safe(std::string_view(text)) : std::string(); }

std::string describe_failure(const std::exception_ptr& failure) {
    std::string text;
    // Rethrowing a null exception_ptr is undefined, so null gives an empty text.
    if (failure) describe_into(failure, text, 0);
    return text;
}

}  // namespace quorrel
