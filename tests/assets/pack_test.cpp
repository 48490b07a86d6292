/*
 * Checks the pack format from both ends: write_pack turns a folder into one encrypted file, Pack
 * opens those bytes again, and auto_mount and mount_game_bundle put a pack behind the ordinary
 * read functions. The round-trip tests build a folder in a temporary directory, pack it, load the
 * file's bytes and compare names and contents with what went in. The damage tests build or alter
 * pack bytes in memory and expect a DataError or contents that are still right. The mounting tests
 * share mount state that lives outside their fixture, so the fixture unmounts after each of them.
 */
#include "assets/pack.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "assets/data_layer.h"
#include "util/chacha20.h"
#include "util/errors.h"
#include "util/temp_folder.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

// Secrets of the tests' own, so the format checks below hold whatever key a
// build ships with. The expected digests were computed independently
// (Python's hashlib.blake2b with digest_size, key and person).
const PackSecrets TEST_SECRETS{"Tests keep their own phrase, not the shipped one", "TESTPK1", "test-table"};
// Compared as text with the output of to_hex, so it must stay in lowercase: 64 digits for a
// 32-byte key.
const char* const TEST_KEY_HEX = "e81c3498d4f92ecba41260ce5b8b69ed2101e74ca30c631f74efa2526b356d5f";

// Gives two lowercase digits for each byte, so 0x0a becomes "0a" and the result is twice as long
// as the input. The buffer holds the two digits and the terminator that snprintf adds.
std::string to_hex(const Bytes& b) {
    std::string out;
    char buf[3];
    for (auto v : b) {
        std::snprintf(buf, sizeof buf, "%02x", v);
        out += buf;
    }
    return out;
}

// Copies by the string's length, so zero bytes inside a std::string survive. A plain literal is
// turned into a std::string first and would end at its first zero byte.
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string repeat(const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Owns a fresh folder and deletes it with everything inside when it goes out of scope. The
// error_code overload of remove_all reports a failed removal without throwing, which a destructor
// must not do. Pass it by reference, because a copy would delete the same folder when it is
// destroyed.
struct TempDir {
    fs::path path;
    TempDir() { path = make_temp_folder("quorrel-pack-test-"); }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Makes the missing parent folders, then creates or overwrites the file and returns its full
    // path. The stream is a temporary, so it is flushed and closed at the end of its statement and
    // the file is complete on return.
    fs::path write(const std::string& relative, const Bytes& content) const {
        fs::path p = path / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
        return p;
    }
};

// A file that cannot be opened gives an empty result, not an error, so callers that need content
// check the size or compare with known bytes.
Bytes file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
// Only the low eight bits of each number are kept.
Bytes noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// A small game-data tree: nested folders, an empty file, a name that is not ASCII.
struct SampleTree : TempDir {
    // Tests refer to entries by index, such as files[0] and files[4], so the order matters. The
    // 3000 bytes of noise also have the path that sorts last, which puts them at the end of a
    // pack's data area.
    std::vector<std::pair<std::string, Bytes>> files{
        {"Exports/The Quorrel/quorRel_1.json", bytes_of(R"({"layers":[]})")},
        {"Exports/caf\xC3\xA9.json", bytes_of("{}")},
        {"meta/S3DPlayListModel/quorRel_1.S3DPlayListModel.sexp", bytes_of("(playlist)")},
        {"quorrel_sounds/empty.m4a", {}},
        {"quorrel_sounds/footsteps/deep/step.m4a", noise(3000, 1)},
    };
    // The base class has made the folder and the list above is filled before this body runs.
    // Everything goes below src/, so the pack written beside it is not part of its own input.
    SampleTree() {
        for (const auto& [name, content] : files) write("src/" + name, content);
    }
    // The output name is fixed, so a second call on the same tree replaces the first pack. Read
    // the file's bytes before packing again with other secrets.
    fs::path pack(const PackSecrets& secrets = built_in_secrets()) const {
        fs::path out = path / "gamedata.pak";
        write_pack(path / "src", out, secrets);
        return out;
    }
};

// Pins the key and two nonces to outside results, so a change in the derivation shows up even when
// writer and reader still agree with each other. A nonce is 12 bytes, hence 24 digits. Both nonces
// turn up again in the layout test below.
TEST(PackKey, DerivesPersonalisedAndKeyedBlake2bDigests) {
    const Bytes key = derive_pack_key(TEST_SECRETS);
    EXPECT_EQ(to_hex(key), TEST_KEY_HEX);
    EXPECT_EQ(to_hex(derive_nonce(key, "test-table")), "6e302af71d4ae038d1d699a2");
    EXPECT_EQ(to_hex(derive_nonce(key, "a/\xC3\xA9.txt")), "c66a5a2fd9da4cf33e6d7c5b");

    // Only the personalisation differs here, which proves that it enters the digest. BLAKE2b has
    // room for 16 bytes of it, so 17 must be refused rather than cut short.
    PackSecrets other = TEST_SECRETS;
    other.personal = "TESTPK2";
    EXPECT_NE(derive_pack_key(other), key);
    other.personal = std::string(17, 'x');
    EXPECT_THROW(derive_pack_key(other), std::invalid_argument);
}

// Takes a pack apart by hand, without the Pack class, so an error made alike in writer and reader
// cannot hide. The layout is 8 bytes of magic, 4 of table size, 12 of table nonce, the encrypted
// table and then the data area.
TEST(PackWriter, WritesTheDocumentedLayout) {
    TempDir dir;
    dir.write("src/b.txt", bytes_of("bbb"));
    dir.write("src/a/\xC3\xA9.txt", {});
    dir.write("src/A.txt", bytes_of("AA"));
    const fs::path out = dir.path / "out.pak";
    EXPECT_EQ(write_pack(dir.path / "src", out, TEST_SECRETS), 3u);

    const Bytes pack = file_bytes(out);
    // Has to be an ASSERT, because the lines below index into the 24 header bytes and must not run
    // on a shorter file.
    ASSERT_GE(pack.size(), 24u);
    EXPECT_EQ(std::string(pack.begin(), pack.begin() + 8), "QLPACK_1");
    // The size is stored with its lowest byte first. A table of 300 bytes is stored as 2C 01 00
    // 00, which gives 44 + 1 * 256 = 300.
    const std::uint32_t t = pack[8] | pack[9] << 8 | pack[10] << 16 | pack[11] << 24;
    const Bytes table_nonce(pack.begin() + 12, pack.begin() + 24);
    EXPECT_EQ(to_hex(table_nonce), "6e302af71d4ae038d1d699a2");
    ASSERT_EQ(pack.size(), 24u + t + 5u);  // the data area is exactly the files' bytes

    const Bytes key = derive_pack_key(TEST_SECRETS);
    // ChaCha20 XORs the bytes with a key stream, so the call that encrypts also decrypts, given
    // the same key and nonce.
    const Bytes table = chacha20::crypt(key, table_nonce, Bytes(pack.begin() + 24, pack.begin() + 24 + t));
    // Compact, sorted by code point, non-ASCII escaped, offsets consecutive from 0; each entry
    // carries the unkeyed BLAKE2b digests of its bytes (32) and of its path (16), checked
    // against Python's hashlib.blake2b.
    EXPECT_EQ(std::string(table.begin(), table.end()),
              R"({"A.txt":[0,2,"22e7e5cd005cfe90fef553fe",)"
              R"({"blake2b":"93d08c78a9d2687fe44885ce64da1866db1689d7be2faa3b91fc735ebc1baf01",)"
              R"("name_blake2b":"d7ae61c026bd8afbfbed699b85bcfef0"}],)"
              R"("a/\u00e9.txt":[2,0,"c66a5a2fd9da4cf33e6d7c5b",)"
              R"({"blake2b":"0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8",)"
              R"("name_blake2b":"6de7566d5c9ea47d3ddac5ebfbdb8be4"}],)"
              R"("b.txt":[2,3,"781d07b5f9c83607d7f85f52",)"
              R"({"blake2b":"e6feffe6e507459abcb9bac4de5f2c6bc15b3627514670b16a501b9a40e7d2f0",)"
              R"("name_blake2b":"e403331e098a548af96a1a1115283fb7"}]})");

    // The table above gives "A.txt" offset 0 and size 2, the empty file offset 2 and size 0, and
    // "b.txt" offset 2 and size 3. An empty file takes no room, so "b.txt" starts right after
    // "AA". Each file is encrypted under a nonce derived from its own path.
    const Bytes data(pack.begin() + 24 + t, pack.end());
    EXPECT_EQ(chacha20::crypt(key, derive_nonce(key, "A.txt"), Bytes(data.begin(), data.begin() + 2)),
              bytes_of("AA"));
    EXPECT_EQ(chacha20::crypt(key, derive_nonce(key, "b.txt"), Bytes(data.begin() + 2, data.end())),
              bytes_of("bbb"));
}

// The output lies inside the folder being packed. Were it not skipped, the second call would count
// 2 files and nest the old pack inside the new one.
TEST(PackWriter, NeverPacksItsOwnOutputAndLeavesNoPartialFile) {
    TempDir dir;
    dir.write("a.txt", bytes_of("a"));
    const fs::path out = dir.path / "gamedata.pak";
    EXPECT_EQ(write_pack(dir.path, out), 1u);
    EXPECT_EQ(write_pack(dir.path, out), 1u);  // the first pack is now in the folder
    EXPECT_EQ(Pack(file_bytes(out)).names(), std::vector<std::string>{"a.txt"});
    EXPECT_FALSE(fs::exists(dir.path / "gamedata.pak.part"));

    // A missing source folder must be a DataError. For a missing output folder any exception will
    // do, but the writer must not create the folder itself.
    EXPECT_THROW(write_pack(dir.path / "missing", dir.path / "x.pak"), DataError);
    EXPECT_ANY_THROW(write_pack(dir.path, dir.path / "no" / "such" / "folder.pak"));
    EXPECT_FALSE(fs::exists(dir.path / "no"));
}

TEST(PackWriter, RefusesPathsNoReaderTakes) {
    // 1023 bytes in folders of names a file system takes.
    const std::string long_path = repeat(std::string(99, 'n') + "/", 10) + std::string(23, 'f');
    // An empty problem marks a path that must be packed; otherwise it is text the error message
    // has to contain.
    struct Case {
        std::string path;
        const char* problem;
    };
    // Each limit is tried from both sides. 64 folders are accepted and 65 refused; below, 1023 + 1
    // = 1024 bytes are accepted and 1023 + 2 = 1025 refused.
    std::vector<Case> cases{{repeat("d/", 64) + "f", ""}, {repeat("d/", 65) + "f", "65 folders deep"}};
#ifndef _WIN32
    // Windows' own paths end at 260 characters, far short of these.
    cases.push_back({long_path + "f", ""});
    cases.push_back({long_path + "ff", "1025 bytes long"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        TempDir dir;
        dir.write("src/" + c.path, bytes_of("x"));
        const fs::path out = dir.path / "out.pak";
        if (*c.problem == '\0') {
            write_pack(dir.path / "src", out);
            // Opening the pack again shows that the reader's limits are no tighter than the
            // writer's at the boundary.
            EXPECT_TRUE(Pack(file_bytes(out)).has(c.path));
            continue;
        }
        try {
            write_pack(dir.path / "src", out);
            ADD_FAILURE() << "packed a path no reader takes";
        } catch (const DataError& e) {
            EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
        }
        // A refusal must come without an output file, so that nobody picks up a pack that lacks a
        // file.
        EXPECT_FALSE(fs::exists(out));
    }
}

// Renaming the new pack into place would put a plain file where a link, a
// FIFO or a device stood, and the part file beside it is written through.
TEST(PackWriter, WritesOnlyOverPlainFiles) {
    // The make function puts the special file at the path it is given, before write_pack runs.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* problem;
    };
    // Windows has no FIFOs or devices at ordinary paths, and its C++ library
    // makes no symbolic links: there only the plain file below is written over.
    const std::vector<Case> cases{
#ifndef _WIN32
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is a FIFO"},
        {"a link", [](const fs::path& p) { fs::create_symlink(p.string() + ".elsewhere", p); },
         "it is a symbolic link"},
        {"a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, "symbolic link"},
#endif
    };
    // The device is reached through a link to /dev/null, since making a real device node takes
    // privileges. Its expected message therefore speaks of a link.
    for (const Case& c : cases) {
        // The final name and the ".part" name are tried in turn, because the writer must refuse a
        // special file at either one.
        for (const char* suffix : {"", ".part"}) {
            SCOPED_TRACE(std::string(c.name) + suffix);
            TempDir dir;
            dir.write("src/a.txt", bytes_of("a"));
            const fs::path out = dir.path / "out.pak";
            const fs::path there = out.string() + suffix;
            c.make(there);
            try {
                write_pack(dir.path / "src", out);
                ADD_FAILURE() << "wrote over " << c.name;
            } catch (const DataError& e) {
                EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
            }
            // symlink_status looks at the entry itself where status would follow a link, so this
            // notices a link that was swapped for a plain file.
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(there)));
            // The link in the second case points to a name that does not exist. Writing through it
            // would create that file.
            EXPECT_FALSE(fs::exists(out.string() + ".elsewhere"));
        }
    }
    // A plain file is replaced, as before.
    TempDir dir;
    dir.write("src/a.txt", bytes_of("a"));
    dir.write("out.pak", bytes_of("old"));
    EXPECT_EQ(write_pack(dir.path / "src", dir.path / "out.pak"), 1u);
}

// Packs the sample tree and reads it back through Pack, checking the count, the order of names and
// each file's bytes, the empty file and the name outside ASCII included.
TEST(Pack, RoundTripsEveryFile) {
    SampleTree tree;
    const fs::path file = tree.pack();
    const Pack pack(file_bytes(file), file.string());

    EXPECT_EQ(pack.count(), tree.files.size());
    std::vector<std::string> expected;
    for (const auto& f : tree.files) expected.push_back(f.first);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pack.names(), expected);
    for (const auto& [name, content] : tree.files) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(pack.has(name));
        EXPECT_EQ(pack.read(name), content);
    }
    EXPECT_TRUE(pack.read("quorrel_sounds/empty.m4a").empty());
}

// Files and folders are separate questions: has answers only for packed files, is_dir only for
// folders that lead to one. The empty path is the root, a trailing slash is allowed, and
// "quorrel_sounds/foot" is no folder although a folder's name starts that way.
TEST(Pack, LooksUpPathsAndFoldersWithoutRegardToCase) {
    SampleTree tree;
    const Pack pack(file_bytes(tree.pack()));
    EXPECT_TRUE(pack.has("META/s3dplaylistmodel/QUORREL_1.S3DPlayListModel.sexp"));
    EXPECT_EQ(pack.read("Meta/S3DPlayListModel/quorRel_1.S3DPlayListModel.sexp"), bytes_of("(playlist)"));
    EXPECT_FALSE(pack.has("meta"));
    EXPECT_FALSE(pack.has("meta/S3DPlayListModel/quorRel_2.S3DPlayListModel.sexp"));

    struct Case {
        const char* path;
        bool dir;
    };
    for (Case c : {Case{"", true}, Case{"meta", true}, Case{"META/", true},
                   Case{"quorrel_sounds/FOOTSTEPS/deep", true}, Case{"exports/the quorrel", true},
                   Case{"quorrel_sounds/empty.m4a", false}, Case{"quorrel_sounds/foot", false},
                   Case{"elsewhere", false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pack.is_dir(c.path), c.dir);
    }
}

// In code point order 'X' (0x58) sorts before 'x' (0x78), so "a/x.txt" is the later entry. Both
// names stay in the list, but a lookup in any letter case reaches the later one.
TEST(Pack, LaterPathDifferingOnlyInCaseWins) {
    TempDir dir;
    dir.write("src/a/X.txt", bytes_of("upper"));
    dir.write("src/a/x.txt", bytes_of("lower"));
    // Where case is ignored, the second write landed in the first file and both paths name one
    // file, so there is nothing to tell apart.
    if (fs::equivalent(dir.path / "src/a/X.txt", dir.path / "src/a/x.txt"))
        GTEST_SKIP() << "this file system does not tell letter case apart (Windows)";
    write_pack(dir.path / "src", dir.path / "p.pak");
    const Pack pack(file_bytes(dir.path / "p.pak"));
    EXPECT_EQ(pack.names(), (std::vector<std::string>{"a/X.txt", "a/x.txt"}));
    EXPECT_EQ(pack.read("A/X.TXT"), bytes_of("lower"));
}

// The second argument of Pack is a label for error messages. It lets a user see which pack was
// searched as well as which path was missing.
TEST(Pack, MissingPathIsFileNotFoundNamingPackAndPath) {
    SampleTree tree;
    const Pack pack(file_bytes(tree.pack()), "sample.pak");
    try {
        pack.read("meta/nothing.sexp");
        FAIL() << "read a missing file";
    } catch (const FileNotFound& e) {
        EXPECT_NE(std::string(e.what()).find("sample.pak"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("meta/nothing.sexp"), std::string::npos) << e.what();
    }
}

// The bytes must outlive the pack that reads them. Here memory is declared first and so is
// destroyed last; keep that order.
TEST(Pack, ReadsMemoryItDoesNotOwn) {
    SampleTree tree;
    const Bytes memory = file_bytes(tree.pack());
    const Pack pack = Pack::over(memory, "resource");
    EXPECT_EQ(pack.read("quorrel_sounds/footsteps/deep/step.m4a"), tree.files[4].second);
}

TEST(Pack, TheSampleGameTreeRoundTrips) {
    TempDir dir;
    const fs::path tree = fs::path(QUORREL_FIXTURES) / "sample_tree";
    const std::size_t count = write_pack(tree, dir.path / "sample.pak");
    const Pack pack(file_bytes(dir.path / "sample.pak"), "sample.pak");
    // Equal counts together with a successful read of each file on disk mean that the pack has
    // neither missing nor extra entries.
    ASSERT_EQ(pack.count(), count);
    std::size_t seen = 0;
    for (const auto& e : fs::recursive_directory_iterator(tree)) {
        if (!e.is_regular_file()) continue;
        // Packed paths use forward slashes, and generic_string gives those on Windows too.
        const std::string relative = e.path().lexically_relative(tree).generic_string();
        SCOPED_TRACE(relative);
        EXPECT_EQ(pack.read(relative), file_bytes(e.path()));
        ++seen;
    }
    EXPECT_EQ(seen, count);
    EXPECT_TRUE(pack.has("Exports/The Quorrel/quorRel_1.json"));
}

// ---- Damaged packs ----

// A pack with a hand-made table, encrypted as the writer would.
Bytes craft(const std::string& table, const Bytes& data, std::uint32_t claimed_size = 0, bool claim = false) {
    // The table's nonce comes from an arbitrary label. That is enough, since the header carries
    // the nonce itself. Without the claim flag the true table length is written, and with it
    // claimed_size goes into the header whatever the table's length is.
    const Bytes key = derive_pack_key(built_in_secrets());
    const Bytes nonce = derive_nonce(key, "t");
    const Bytes enc = chacha20::crypt(key, nonce, bytes_of(table));
    const std::uint32_t t = claim ? claimed_size : static_cast<std::uint32_t>(enc.size());
    Bytes out = bytes_of("QLPACK_1");
    // Lowest byte first, as the header requires: 1000 is 0x3E8 and becomes E8 03 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(t >> (8 * i)));
    out.insert(out.end(), nonce.begin(), nonce.end());
    out.insert(out.end(), enc.begin(), enc.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Changes its own copy, so the caller's bytes stay whole. An index past the end throws from at()
// instead of writing outside the buffer.
Bytes with_byte(Bytes b, std::size_t i, std::uint8_t value) {
    b.at(i) = value;
    return b;
}

// The caller must keep n within the size of b, since the iterator range is not checked.
Bytes prefix(const Bytes& b, std::size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

// The constructor alone must throw, so the damage is found before any file is read. The message
// has to start with the pack's label and contain the given problem. An exception of another type
// is not caught here and fails the test.
void expect_refused(const Bytes& bytes, const std::string& problem) {
    try {
        Pack pack(bytes, "damaged.pak");
        ADD_FAILURE() << "accepted a damaged pack";
    } catch (const DataError& e) {
        const std::string what = e.what();
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix.
        EXPECT_EQ(what.rfind("damaged.pak: ", 0), 0u) << what;
        EXPECT_NE(what.find(problem), std::string::npos) << what;
    }
}

TEST(PackDamage, RefusesBadHeadersAndTables) {
    // These are 24 valid hexadecimal digits, so a case that uses them fails for the reason it
    // names and not because of its nonce.
    const std::string nonce(24, 'a');
    struct Case {
        const char* name;
        Bytes bytes;
        const char* problem;
    };
    // Apart from the flaw it names, an entry is kept well formed: Bytes(1) or Bytes(4) supplies
    // the data its offset and size refer to. In the overflow case the offset is 2^64 - 1, and
    // adding the size 2 in 64 bits wraps to 1, which would look like a range inside the 4 bytes.
    // The digest given for 'b' is the one "A.txt" has in the layout test, so it cannot match. The
    // long path has 80,000 * 2 + 1 = 160,001 bytes.
    const std::vector<Case> cases{
        {"empty", {}, "not a game data pack"},
        {"short magic", bytes_of("QLPACK_"), "not a game data pack"},
        {"other magic", with_byte(craft("{}", {}), 7, '2'), "not a game data pack"},
        {"magic only", bytes_of("QLPACK_1"), "truncated"},
        {"header cut short", prefix(craft("{}", {}), 23), "truncated"},
        {"table past the end", craft("{}", {}, 1000, true), "runs past the end"},
        {"table size at its largest", craft("{}", {}, 0xFFFFFFFFu, true), "runs past the end"},
        {"table not JSON", craft("{\"a\":", {}), "does not decrypt to JSON"},
        {"table not an object", craft("[1,2]", {}), "not a JSON object"},
        {"entry not an array", craft(R"({"a":5})", {}), "'a' is not [offset, size, nonce]"},
        {"entry too short", craft(R"({"a":[0,1]})", Bytes(1)), "'a' is not [offset, size, nonce]"},
        {"negative offset", craft(R"({"a":[-1,1,")" + nonce + "\"]}", Bytes(1)), "is not [offset"},
        {"fractional size", craft(R"({"a":[0,0.5,")" + nonce + "\"]}", Bytes(1)), "is not [offset"},
        {"short nonce", craft(R"({"a":[0,1,"abc"]})", Bytes(1)), "24 hexadecimal digits"},
        {"nonce not hex", craft(R"({"a":[0,1,")" + std::string(24, 'g') + "\"]}", Bytes(1)), "hexadecimal"},
        {"offset past the data", craft(R"({"a":[5,1,")" + nonce + "\"]}", Bytes(4)), "outside the data area"},
        {"size past the data", craft(R"({"a":[0,5,")" + nonce + "\"]}", Bytes(4)), "outside the data area"},
        {"offset and size overflow", craft(R"({"a":[18446744073709551615,2,")" + nonce + "\"]}", Bytes(4)),
         "outside the data area"},
        {"number past a double", craft(R"({"a":[1e400,1,")" + nonce + "\"]}", Bytes(1)), "does not decrypt"},
        {"nesting in an entry", craft(R"({"a":[0,1,")" + nonce + R"(",{"x":[[]]}]})", Bytes(1)),
         "is not [offset"},
        {"five elements", craft(R"({"a":[0,1,")" + nonce + R"(",{},{}]})", Bytes(1)), "is not [offset"},
        {"digests missing", craft(R"({"a":[0,1,")" + nonce + R"(",{}]})", Bytes(1)), "'a' is damaged"},
        {"path digest of another path",
         craft(R"({"b":[0,1,")" + nonce + R"(",{"blake2b":")" + std::string(64, '0') +
                   R"(","name_blake2b":"d7ae61c026bd8afbfbed699b85bcfef0"}]})",
               Bytes(1)),
         "'b' is damaged"},
        // Every folder of a path was once kept as a string of its own: this
        // one path of 160 kB took gigabytes.
        {"path of 80,000 folders",
         craft(R"({")" + repeat("a/", 80'000) + R"(f":[0,1,")" + nonce + R"("]})", Bytes(1)),
         "is 160001 bytes long; a packed path may be at most 1024"},
        {"path too deep", craft(R"({")" + repeat("a/", 65) + R"(f":[0,1,")" + nonce + R"("]})", Bytes(1)),
         "lies 65 folders deep; a packed path may lie at most 64"},
        {"path named twice",
         craft(R"({"a":[0,1,")" + nonce + R"("],"a":[0,1,")" + nonce + R"("]})", Bytes(1)),
         "the table names 'a' twice"},
        {"path named twice, with digests",
         craft(R"({"a":[0,1,")" + nonce + R"(",{"blake2b":")" + std::string(64, '0') +
                   R"(","name_blake2b":"27c35e6e9373877f29e562464e46497e"}],"a":[0,1,")" + nonce +
                   R"(",{"blake2b":")" + std::string(64, '0') +
                   R"(","name_blake2b":"27c35e6e9373877f29e562464e46497e"}]})",
               Bytes(1)),
         "the table names 'a' twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(c.bytes, c.problem);
    }
}

// The header is intact and the sizes add up, so the wrong key shows only once the table has been
// decrypted: it comes out as noise that is not JSON.
TEST(PackDamage, RefusesAPackWrittenWithAnotherKey) {
    SampleTree tree;
    expect_refused(file_bytes(tree.pack(TEST_SECRETS)), "does not decrypt to JSON");
    // The same pack reads with the key it was written with.
    EXPECT_EQ(Pack(file_bytes(tree.pack(TEST_SECRETS)), "", TEST_SECRETS).count(), tree.files.size());
}

// Cuts inside the data area must be refused as well, although header and table are then complete.
// The last file ends where the pack ends, so losing a single byte already puts its entry outside
// the data area.
TEST(PackDamage, EveryTruncationIsRefused) {
    SampleTree tree;
    const Bytes whole = file_bytes(tree.pack());
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_THROW(Pack(Bytes(whole.begin(), whole.begin() + n), "cut.pak"), DataError);
    }
}

TEST(PackDamage, FlippedHeaderOrTableBytesNeverReadOutOfBounds) {
    SampleTree tree;
    const Bytes whole = file_bytes(tree.pack());
    // Taken from the undamaged pack, because flips in bytes 8 to 11 change the stored size while
    // the loop still has to cover the real table.
    const std::size_t t = whole[8] | whole[9] << 8 | whole[10] << 16 | whole[11] << 24;
    const std::size_t data_area = whole.size() - 24 - t;
    for (std::size_t i = 0; i < 24 + t; ++i) {
        for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
            SCOPED_TRACE("byte " + std::to_string(i));
            Bytes damaged = whole;
            damaged[i] ^= flip;
            // The first 8 bytes are the magic, where any change must be refused. Later bytes hold
            // the table size, the nonce and the table; there a flip may be refused or may open, as
            // long as reads stay in bounds.
            if (i < 8) {
                EXPECT_THROW(Pack(damaged, "flipped.pak"), DataError);
                continue;
            }
            try {
                // A flip inside a string of the table can leave valid JSON;
                // every entry must still lie inside the data area.
                const Pack pack(damaged, "flipped.pak");
                for (const std::string& name : pack.names()) EXPECT_LE(pack.read(name).size(), data_area);
            } catch (const DataError&) {
            }
        }
    }
}

// With a stream cipher, flipping a bit of the encrypted table flips the same bit of the JSON and
// leaves the rest readable. So 0x01 turns '0' into '1', 0x02 turns it into '2', and 0x20 turns 'a'
// into 'A'. Such edits can leave valid JSON with another offset, size or name, which the digests
// have to catch.
TEST(PackDamage, AFlippedTableBitNeverHandsOutOtherBytes) {
    SampleTree tree;
    const Bytes whole = file_bytes(tree.pack());
    const std::size_t t = whole[8] | whole[9] << 8 | whole[10] << 16 | whole[11] << 24;
    for (std::size_t i = 24; i < 24 + t; ++i) {
        for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x02}, std::uint8_t{0x20}}) {
            SCOPED_TRACE("byte " + std::to_string(i) + " flip " + std::to_string(flip));
            Bytes damaged = whole;
            damaged[i] ^= flip;
            // Refused, or every file as packed: a flip that changes nothing
            // (the case of a hexadecimal letter) may pass, one that renames or
            // moves a file may not.
            try {
                const Pack pack(damaged, "flipped.pak");
                EXPECT_EQ(pack.count(), tree.files.size());
                for (const auto& [name, content] : tree.files) EXPECT_EQ(pack.read(name), content) << name;
            } catch (const DataError&) {
            }
        }
    }
}

// Damage in the data area does not stop the pack from opening. Contents are checked when a file is
// read, so the other files stay usable and only the damaged one throws.
TEST(PackDamage, AFlippedDataBitNamesTheDamagedFile) {
    SampleTree tree;
    Bytes damaged = file_bytes(tree.pack());
    damaged[damaged.size() - 10] ^= 0x04;  // inside the last file, the 3000 bytes of noise
    const Pack pack(damaged, "flipped.pak");
    EXPECT_EQ(pack.read("Exports/The Quorrel/quorRel_1.json"), tree.files[0].second);
    try {
        pack.read("quorrel_sounds/footsteps/deep/step.m4a");
        ADD_FAILURE() << "damaged bytes were handed out";
    } catch (const DataError& e) {
        EXPECT_STREQ(e.what(), "flipped.pak: 'quorrel_sounds/footsteps/deep/step.m4a' is damaged");
    }
}

// An entry may have just offset, size and nonce. The nonce comes from the label "x" and not from
// the path, so the read succeeds only with the nonce kept in the entry. The text is 14 bytes long,
// as the table says.
TEST(PackDamage, PacksWithoutDigestsStillRead) {
    const Bytes key = derive_pack_key(built_in_secrets());
    const Bytes nonce = derive_nonce(key, "x");
    const Bytes data = chacha20::crypt(key, nonce, bytes_of("plain old pack"));
    const Pack pack(craft(R"({"Old.txt":[0,14,")" + to_hex(nonce) + "\"]}", data), "old.pak");
    EXPECT_EQ(pack.read("old.txt"), bytes_of("plain old pack"));
}

// ---- Finding and mounting ----

class AutoMount : public ::testing::Test {
protected:
    // auto_mount returns true at once while a pack is mounted, so a mount left behind would decide
    // the next test's result. This runs before dir is destroyed, so the pack is unmounted before
    // its folder goes.
    void TearDown() override { unmount(); }
    TempDir dir;
};

TEST_F(AutoMount, FindsThePackBesideTheRootFirstThenBesideTheExecutable) {
    fs::create_directories(dir.path / "game");
    fs::create_directories(dir.path / "exe");
    dir.write("beside/a.txt", bytes_of("beside root"));
    write_pack(dir.path / "beside", dir.path / "game" / "gamedata.pak");
    dir.write("exe-src/a.txt", bytes_of("beside exe"));
    write_pack(dir.path / "exe-src", dir.path / "exe" / "gamedata.pak");
    // The root is game/gamedata, so the pack beside it is game/gamedata.pak. The folder itself
    // does not exist, and what is read below it can come only from a mounted pack.
    const std::string root = (dir.path / "game" / "gamedata").string();

    ASSERT_TRUE(auto_mount(root, PackSearch{{}, dir.path / "exe"}));
    EXPECT_TRUE(mounted());
    EXPECT_EQ(read_text(root + "/a.txt"), "beside root");
    // Once mounted, nothing is looked for again.
    EXPECT_TRUE(auto_mount(root, PackSearch{{}, dir.path / "nowhere"}));

    // Without this the first pack would stay mounted and the second search would not take place.
    unmount();
    fs::remove(dir.path / "game" / "gamedata.pak");
    ASSERT_TRUE(auto_mount(root, PackSearch{{}, dir.path / "exe"}));
    EXPECT_EQ(read_text(root + "/a.txt"), "beside exe");
}

// The file beside the root would raise a DataError if it were opened, as a test below shows.
// Success therefore means that the resource was taken without touching that file.
TEST_F(AutoMount, PrefersTheExecutablesOwnResource) {
    dir.write("res/a.txt", bytes_of("resource"));
    write_pack(dir.path / "res", dir.path / "res.pak");
    const Bytes resource = file_bytes(dir.path / "res.pak");
    dir.write("game/gamedata.pak", bytes_of("not even a pack"));
    const std::string root = (dir.path / "game" / "gamedata").string();
    ASSERT_TRUE(auto_mount(root, PackSearch{resource, {}}));
    EXPECT_EQ(read_text(root + "/A.TXT"), "resource");
}

// Finding no pack is an ordinary outcome that returns false. A folder with the pack's name is
// passed over, and the executable's folder need not exist.
TEST_F(AutoMount, WithoutAPackNothingIsMounted) {
    fs::create_directories(dir.path / "game" / "gamedata.pak");  // a folder, not a pack file
    EXPECT_FALSE(auto_mount((dir.path / "game" / "gamedata").string(), PackSearch{{}, dir.path / "exe"}));
    EXPECT_FALSE(mounted());
}

// Unlike a missing pack, a file with the right name and the wrong content is an error, so a broken
// installation is not mistaken for one without a pack.
TEST_F(AutoMount, AFileThatIsNotAPackStopsTheStart) {
    const fs::path bad = dir.write("game/gamedata.pak", bytes_of("PK\x03\x04 a zip, say"));
    try {
        auto_mount((dir.path / "game" / "gamedata").string(), PackSearch{});
        FAIL() << "mounted a file that is not a pack";
    } catch (const DataError& e) {
        // The message uses the platform's own separators, while the path built by write has a
        // forward slash in it on Windows.
        EXPECT_EQ(std::string(e.what()), fs::path(bad).make_preferred().string() + ": not a game data pack");
    }
    EXPECT_FALSE(mounted());
}

}  // namespace
// The game's data folder on a machine in a temporary folder: the built game
// in game/, a development tree in tree/ with its build in builds/debug/.
TEST_F(AutoMount, TheBuiltGameMountsItsPackTheDevelopmentTreeReadsItsFolder) {
    // Each folder the platform could consult, the home folder included, lies below the temporary
    // one, so the machine's real folders cannot affect the result.
    auto platform = [&](const fs::path& exe) {
        PlatformInputs in;
        in.platform = "linux";
        in.executable_dir = exe;
        in.source_dir = dir.path / "tree";
        in.build_dir = dir.path / "builds" / "debug";
        in.temp_dir = dir.path / "systemp";
        in.environment = {{"HOME", (dir.path / "home").string()}};
        return Platform(in);
    };
    const fs::path g = dir.path / "game";
    for (const char* d : {"tree", "builds/debug", "systemp", "home", "game/_internal"})
        fs::create_directories(dir.path / d);
    // With no pack to be found, the built game gets the path of the app bundle below its _internal
    // folder, and nothing is mounted.
    EXPECT_EQ(mount_game_bundle(platform(g)), g / "_internal" / "reference" / "Payload" / "The Quorrel.app");
    EXPECT_FALSE(mounted());

    dir.write("data/meta/levels.plist", bytes_of("<plist/>"));
    write_pack(dir.path / "data", g / "gamedata.pak");  // beside the executable, not the resource root
    // A pack now lies in the development tree too. Running from the build folder must still give
    // the plain gamedata folder there and leave the pack alone.
    fs::copy_file(g / "gamedata.pak", dir.path / "tree" / "gamedata.pak");
    EXPECT_EQ(mount_game_bundle(platform(dir.path / "builds" / "debug")),
              dir.path / "builds" / "debug" / "gamedata");
    EXPECT_FALSE(mounted());

    // The same pack as before, now with the built game as the executable. The test makes no
    // _internal/gamedata folder, so the text read below can come only from the mounted pack.
    const fs::path bundle = mount_game_bundle(platform(g));
    EXPECT_EQ(bundle, g / "_internal" / "gamedata");
    EXPECT_TRUE(mounted());
    EXPECT_EQ(read_text((bundle / "meta" / "levels.plist").string()), "<plist/>");
}

}  // namespace quorrel
