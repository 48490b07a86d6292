/*
 * Passes the command-line arguments to the game inside quorrel::run, whose result becomes the exit
 * code.
 */
#include <string>
#include <vector>

#include "shell/main.h"
#include "speech/reporter.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return quorrel::run(
        [&](quorrel::Reporter& rep) -> std::optional<int> { return quorrel::run_game(rep, args); });
}
