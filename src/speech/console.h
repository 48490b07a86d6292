#pragma once

#include <iosfwd>
#include <string>

namespace quorrel {

// Where the program's own messages are printed and where an answer is read.
// A game started by double-clicking has neither, so either may be absent.
struct Console {
    std::ostream* out = nullptr;  // absent: nowhere to print
    std::istream* in = nullptr;   // absent: nobody at a keyboard to answer

    // The process's own standard output, when it has one, and its standard
    // input when that is a terminal.
    static Console of_process();

    // One line, flushed at once. Never fails: a closed or broken output only
    // loses the line.
    void print(const std::string& line) const;

    // Waits for one line of input; end of input or a console interrupt also
    // ends the wait.
    void wait_for_line() const;
};

}  // namespace quorrel
