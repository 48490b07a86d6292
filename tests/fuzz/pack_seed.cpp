// Packs a folder with the fuzz build's own key and writes it in the form the
// pack target takes: the table's size, the table in the clear, the data area.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "assets/pack.h"
#include "util/chacha20.h"

// Has write_pack make a sealed pack beside OUT, reads it back and deletes it, then decrypts only
// the table. The magic and nonce are left out of the seed because pack_from_clear adds them again.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pack_seed SRC OUT\n");
        return 2;
    }
    try {
        using namespace quorrel;
        const std::filesystem::path sealed = std::string(argv[2]) + ".sealed";
        write_pack(argv[1], sealed);
        std::ifstream in(sealed, std::ios::binary);
        const Bytes pack{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Closed before the removal, since some platforms refuse to delete an open file.
        in.close();
        std::filesystem::remove(sealed);
        // Little-endian size right after the eight magic bytes: 2C 01 00 00 gives 44 + 256 = 300.
        const std::size_t table = pack[8] | pack[9] << 8 | pack[10] << 16 | pack[11] << 24;
        const Bytes key = derive_pack_key(built_in_secrets());
        // ChaCha20 XORs with a keystream, so the call that seals also opens, given the same key
        // and nonce.
        const Bytes clear = chacha20::crypt(key, derive_nonce(key, built_in_secrets().table_label),
                                            std::span(pack).subspan(Pack::HEADER_BYTES, table));
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(pack.data() + 8), 4);
        out.write(reinterpret_cast<const char*>(clear.data()), static_cast<std::streamsize>(clear.size()));
        // The files' bytes stay encrypted.
        out.write(reinterpret_cast<const char*>(pack.data() + Pack::HEADER_BYTES + table),
                  static_cast<std::streamsize>(pack.size() - Pack::HEADER_BYTES - table));
        if (!out) throw std::runtime_error("cannot write the seed");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pack_seed: %s\n", e.what());
        return 1;
    }
    return 0;
}
