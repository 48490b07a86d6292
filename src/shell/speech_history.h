#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace quorrel {

// The sentences said lately, so a player who missed one can hear it again.
// A screen reader's speech is gone once spoken and nothing is drawn, so
// this is the only way back to a level name, a clash warning or a key
// instruction that another sentence cut short.
class SpeechHistory {
public:
    static constexpr std::size_t CAPACITY = 20;

    // Kept as the newest; the oldest goes when the history is full. Saying
    // something new also brings the reading place back to it.
    void add(const std::string& sentence);

    // The sentence at the reading place (the newest unless stepped back),
    // or nothing when nothing has been said.
    std::optional<std::string> current() const;
    // Steps the reading place one sentence back and gives it; at the oldest
    // it stays there. Nothing when nothing has been said.
    std::optional<std::string> previous();
    // True when the reading place is on the oldest kept sentence.
    bool at_oldest() const { return !sentences_.empty() && place_ == 0; }

    std::size_t size() const { return sentences_.size(); }

private:
    std::deque<std::string> sentences_;
    std::size_t place_ = 0;  // index into sentences_, oldest first
};

}  // namespace quorrel
