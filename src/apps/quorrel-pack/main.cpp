// quorrel-pack: writes, lists and reads the game's encrypted data packs.
#include <iostream>
#include <string>
#include <vector>

#include "sim/pack_tool.h"

int main(int argc, char** argv) {
    return quorrel::run_pack_tool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
