#include "speech/voiceover_output_mac.h"

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <optional>

#include "speech/voiceover_text.h"

namespace quorrel::voiceover {

namespace {

std::atomic<double> speaking_until{0.0};

double monotonic_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool run_script(const std::string& source) {
    @autoreleasepool {
        @try {
            NSString* text = [NSString stringWithUTF8String:source.c_str()];
            if (!text) return false;
            NSAppleScript* script = [[NSAppleScript alloc] initWithSource:text];
            if (!script) return false;
            NSDictionary* error = nil;
            if (![script compileAndReturnError:&error]) return false;
            // Error -1743 (not permitted) lands here like every other failure.
            return [script executeAndReturnError:&error] != nil;
        } @catch (NSException*) {
            return false;
        }
    }
}

using PostWithUserInfo = void (*)(id, NSString*, NSDictionary*);

bool post_announcement(const std::string& text) {
    @autoreleasepool {
        @try {
            auto post = reinterpret_cast<PostWithUserInfo>(dlsym(RTLD_DEFAULT, "NSAccessibilityPostNotificationWithUserInfo"));
            if (!post) return false;
            NSWindow* window = [NSApp keyWindow] ?: [NSApp mainWindow];
            if (!window) return false;
            NSString* announcement = [NSString stringWithUTF8String:text.c_str()];
            if (!announcement) return false;
            NSDictionary* info = @{
                NSAccessibilityAnnouncementKey : announcement,
                NSAccessibilityPriorityKey : @(ANNOUNCEMENT_PRIORITY),
            };
            post(window, NSAccessibilityAnnouncementRequestedNotification, info);
            return true;
        } @catch (NSException*) {
            return false;
        }
    }
}

}  // namespace

bool is_supported() {
    static const bool supported =
        dlopen("/System/Library/Frameworks/Foundation.framework/Foundation", RTLD_LAZY) != nullptr &&
        dlopen("/System/Library/Frameworks/AppKit.framework/AppKit", RTLD_LAZY) != nullptr;
    return supported;
}

bool speak(const std::string& text, bool interrupt) {
    if (text.empty() || !is_supported()) return false;
    if (interrupt) cancel();
    const bool spoken = run_script(voiceover_script(text)) || post_announcement(text);
    if (spoken) speaking_until = monotonic_now() + speaking_time_estimate(text);
    return spoken;
}

bool cancel() {
    if (!is_supported()) return false;
    // An empty output halts VoiceOver's queue; whether it worked is not told.
    run_script(voiceover_script(""));
    speaking_until = 0.0;
    return true;
}

bool is_speaking() { return monotonic_now() < speaking_until; }

void shutdown() { speaking_until = 0.0; }

}  // namespace quorrel::voiceover
