// Packs a folder with the fuzz build's own key, for the pack target's corpus.
#include <cstdio>
#include <exception>

#include "assets/pack.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pack_seed SRC OUT\n");
        return 2;
    }
    try {
        quorrel::write_pack(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pack_seed: %s\n", e.what());
        return 1;
    }
    return 0;
}
