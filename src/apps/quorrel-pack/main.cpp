// quorrel-pack: writes, lists and reads the game's encrypted data packs.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "assets/data_layer.h"
#include "assets/pack.h"

namespace {

// Turns the command line into one action: help, listing, printing one file, or packing a folder.
// Options are recognised by the first argument, and whatever does not start with a dash is taken
// as a request to pack. Exit code 2 means the command was misused and 1 means the work itself
// failed, whether reported directly or through an exception caught in main. Normal output goes to
// standard output and problems to standard error, so --cat can be piped.
const char* const USAGE =
    "Usage:\n"
    "  quorrel-pack SRC OUT          pack every file under the folder SRC into OUT\n"
    "  quorrel-pack --list PACK      print the paths stored in PACK, one a line\n"
    "  quorrel-pack --cat PACK PATH  write the bytes of PATH in PACK to standard output\n"
    "  quorrel-pack --help           show this help\n"
    "\n"
    "Paths inside a pack are relative to the packed folder, use '/' and ignore letter case.\n"
    "The pack key is a build setting: packs are read by games built with the same one.\n";

int usage_error(const std::string& problem) {
    std::cerr << "quorrel-pack: " << problem << "\n\n" << USAGE;
    return 2;
}

quorrel::Pack open_pack(const std::string& path) {
    // Nothing is mounted in this tool, so this reads the file from disk.
    return quorrel::Pack(quorrel::read_bytes(path), path);
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) return usage_error("nothing to do");
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << USAGE;
        return 0;
    }
    if (args[0] == "--list") {
        if (args.size() != 2) return usage_error("--list takes one pack");
        const quorrel::Pack pack = open_pack(args[1]);
        for (const std::string& name : pack.names()) std::cout << name << '\n';
        return 0;
    }
    if (args[0] == "--cat") {
        if (args.size() != 3) return usage_error("--cat takes a pack and a path");
        const quorrel::Pack pack = open_pack(args[1]);
        // Asking first gives a message naming both the pack and the path, instead of leaving a
        // missing file to read.
        if (!pack.has(args[2])) {
            std::cerr << "quorrel-pack: " << args[1] << " holds no file '" << args[2] << "'\n";
            return 1;
        }
        const quorrel::Bytes bytes = pack.read(args[2]);
        // An empty file has no buffer to hand to fwrite.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        // Buffered bytes may only meet a full disk or a closed pipe at the flush, so its result
        // decides the exit code.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Keeps a mistyped option from being taken for a source folder. A folder whose name starts
    // with a dash can still be given as ./-name.
    if (args[0].starts_with("-")) return usage_error("unknown option " + args[0]);
    if (args.size() != 2) return usage_error("packing takes a source folder and an output file");
    const std::size_t count = quorrel::write_pack(args[0], args[1]);
    std::cout << "Packed " << count << (count == 1 ? " file" : " files") << " into " << args[1] << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "quorrel-pack: " << e.what() << '\n';
        return 1;
    }
}
