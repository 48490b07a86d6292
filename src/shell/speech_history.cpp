/*
 * Keeps a capped queue with a reading place that add() moves to the newest sentence and previous()
 * walks back.
 */
#include "shell/speech_history.h"

namespace quorrel {

void SpeechHistory::add(const std::string& sentence) {
    if (sentence.empty()) return;
    sentences_.push_back(sentence);
    if (sentences_.size() > CAPACITY) sentences_.pop_front();
    // Set after the trim, so the index fits the shortened queue.
    place_ = sentences_.size() - 1;
}

std::optional<std::string> SpeechHistory::current() const {
    if (sentences_.empty()) return std::nullopt;
    return sentences_[place_];
}

std::optional<std::string> SpeechHistory::previous() {
    if (sentences_.empty()) return std::nullopt;
    if (place_ > 0) --place_;
    return sentences_[place_];
}

}  // namespace quorrel
