/*
 * Carries out one command given as a list of arguments: it packs a folder, lists a pack's paths or
 * writes one packed file to a stream. run_pack_tool picks the mode from the first argument and
 * checks how many there are before it opens anything. Packing goes through pack, which refuses a
 * folder in which case_clashes finds a pair; the two reading modes go through open_pack. Helpers
 * report trouble by return code or by throwing, and run_pack_tool turns a std::exception into a
 * message and code 1.
 */
#include "sim/pack_tool.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <ostream>

#include "assets/data_layer.h"
#include "assets/pack.h"
#include "util/errors.h"

namespace fs = std::filesystem;

namespace quorrel {

namespace {

const char* const USAGE =
    "Usage:\n"
    "  quorrel-pack SRC OUT          pack every file under the folder SRC into OUT\n"
    "  quorrel-pack --list PACK      print the paths stored in PACK, one a line\n"
    "  quorrel-pack --cat PACK PATH  write the bytes of PATH in PACK to standard output\n"
    "  quorrel-pack --help           show this help\n"
    "\n"
    "Paths inside a pack are relative to the packed folder, use '/' and ignore letter case,\n"
    "so two files whose paths differ only in case cannot be packed together.\n"
    "The pack key is a build setting: packs are read by games built with the same one.\n";

int usage_error(std::ostream& err, const std::string& problem) {
    err << "quorrel-pack: " << problem << "\n\n" << USAGE;
    return 2;
}

// Reads a pack file, with an error a person can act on for anything else.
Pack open_pack(const std::string& path) {
    // With an error code, a path that cannot be examined counts as absent instead of throwing a
    // filesystem error. The folder test comes first because a folder also exists and would
    // otherwise go on to be read as a file.
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw DataError(path + " is a folder, not a data pack (to pack a folder: quorrel-pack " + path +
                        " OUT)");
    if (!fs::exists(path, ec)) throw DataError("there is no data pack " + path);
    return Pack(read_disk_file(path, Pack::MAX_BYTES), path);
}

std::string lower(std::string s) {
    // The parameter is unsigned because std::tolower is undefined for negative values other than
    // EOF, which bytes above 127 become where char is signed.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

int pack(const std::string& source, const std::string& output, std::ostream& out, std::ostream& err) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        err << "quorrel-pack: " << source << (fs::exists(source, ec) ? " is not a folder" : " does not exist")
            << "; the first argument is the folder to pack\n";
        return 1;
    }
    if (fs::is_directory(output, ec)) {
        err << "quorrel-pack: " << output << " is a folder; name the pack file to write, such as "
            << (fs::path(output) / Pack::FILE_NAME).string() << '\n';
        return 1;
    }
    // Clashes are looked for before write_pack, so a refused folder leaves an earlier output file
    // as it was. Every pair is reported before giving up, so one run shows all the renames needed.
    const auto clashes = case_clashes(source);
    for (const auto& [a, b] : clashes)
        err << "quorrel-pack: " << a << " and " << b
            << " differ only in letter case; the game finds files without regard to case, so one of them "
               "could "
               "never be read: rename or remove one\n";
    if (!clashes.empty()) return 1;
    const std::size_t count = write_pack(source, output);
    // An empty folder is only a warning: the pack is still written and the result is 0.
    if (count == 0) err << "quorrel-pack: warning: " << source << " holds no files, so the pack is empty\n";
    out << "Packed " << count << (count == 1 ? " file" : " files") << " into " << output << '\n';
    return 0;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> case_clashes(const fs::path& source) {
    std::map<std::string, std::string> seen;  // lower case to the path as found
    std::vector<std::pair<std::string, std::string>> clashes;
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(source))
        if (entry.is_regular_file())
            paths.push_back(entry.path().lexically_relative(source).generic_string());
    // Directory order is unspecified; sorting gives the same pairs in the same order on every run.
    std::sort(paths.begin(), paths.end());
    for (const std::string& p : paths) {
        // emplace keeps the first spelling, so later ones are all paired with it: A.wav, a.WAV and
        // a.wav give (A.wav, a.WAV) and (A.wav, a.wav).
        auto [it, fresh] = seen.emplace(lower(p), p);
        if (!fresh) clashes.emplace_back(it->second, p);
    }
    return clashes;
}

int run_pack_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        if (args.empty()) return usage_error(err, "nothing to do");
        if (args[0] == "--help" || args[0] == "-h") {
            out << USAGE;
            return 0;
        }
        if (args[0] == "--list") {
            if (args.size() != 2) return usage_error(err, "--list takes one pack");
            const Pack p = open_pack(args[1]);
            for (const std::string& name : p.names()) out << name << '\n';
            return 0;
        }
        if (args[0] == "--cat") {
            if (args.size() != 3) return usage_error(err, "--cat takes a pack and a path");
            const Pack p = open_pack(args[1]);
            if (!p.has(args[2])) {
                err << "quorrel-pack: " << args[1] << " holds no file '" << args[2] << "'\n";
                return 1;
            }
            const Bytes bytes = p.read(args[2]);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            // Flushing here brings out a write that failed late, such as on a full disk, while the
            // exit code can still tell of it.
            return out.flush() ? 0 : 1;
        }
        // Known options were handled above, so a leading dash here is a mistake. A folder whose
        // name starts with a dash can still be packed as ./-name.
        if (args[0].starts_with("-")) return usage_error(err, "unknown option " + args[0]);
        if (args.size() != 2) return usage_error(err, "packing takes a source folder and an output file");
        return pack(args[0], args[1], out, err);
    } catch (const std::exception& e) {
        err << "quorrel-pack: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace quorrel
