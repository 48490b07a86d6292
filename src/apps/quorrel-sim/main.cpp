// quorrel-sim: runs a level of the game headlessly, for the people who make
// levels: scripted feet, the automatic player, a message trace, a summary.
#include <iostream>
#include <string>
#include <vector>

#include "sim/sim_tool.h"

int main(int argc, char** argv) {
    return quorrel::run_sim_tool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
