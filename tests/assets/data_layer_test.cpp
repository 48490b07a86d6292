/*
 * Exercises the reads, lookups and globs that answer from a mounted pack for paths under its root
 * and from disk for the rest, and the UTF-8 decoding behind text reads. The mount is shared state
 * behind free functions, so the fixture mounts a fresh pack before a test body runs and unmounts
 * it afterwards. Its tests build packed paths with at() and disk paths from dir, then call the
 * same functions on both. The disk and decoding tests at the end use no fixture and so run with
 * nothing mounted.
 */
#include "assets/data_layer.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/pack.h"
#include "util/errors.h"
#include "util/temp_folder.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

// The length comes from the std::string, and a plain literal ends at its first zero byte, so
// content holding a zero cannot be passed here as a bare literal.
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

void write_file(const fs::path& p, const Bytes& content) {
    // An output stream does not create folders, so without this a nested name such as
    // quorrel_sounds/footsteps/step_a.m4a could not be opened.
    fs::create_directories(p.parent_path());
    // Binary mode keeps line ends as given on Windows. The unnamed stream closes at the end of the
    // statement, so the content is flushed before the caller packs or reads it.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

// A packed game-data tree mounted at <tmp>/gamedata, a folder that does not
// exist on disk, beside a few plain files that must still come from disk.
class PackedData : public ::testing::Test {
protected:
    // The order matters: the tree is written, packed and deleted, then the pack is read into
    // memory and mounted. The plain files are added last, beside the root and not below it.
    void SetUp() override {
        dir = make_temp_folder("quorrel-data-test-");
        const fs::path src = dir / "src";
        for (const auto& [name, content] : packed) write_file(src / name, content);
        write_pack(src, dir / "gamedata.pak");
        // With the source tree gone, a packed path that reads correctly cannot have been answered
        // from a leftover file.
        fs::remove_all(src);
        std::ifstream in(dir / "gamedata.pak", std::ios::binary);
        // The extra parentheses round the first iterator stop this line from being parsed as a
        // function declaration.
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        root = (dir / "gamedata").string();
        // The bytes are moved into the pack, so the local is spent after this. The mount point is
        // the root string that at() builds on.
        mount(std::make_shared<const Pack>(std::move(bytes), "gamedata.pak"), root);

        write_file(dir / "config" / "keys.json", bytes_of(R"({"skip":"space"})"));
        write_file(dir / "config" / "settings.json", bytes_of("{}"));
        // The hidden file and the folder named folder.json both fit the pattern *.json; the glob
        // test relies on them to show that neither is listed.
        write_file(dir / "config" / ".hidden.json", bytes_of("{}"));
        fs::create_directories(dir / "config" / "folder.json");
        write_file(dir / "gamedata2" / "x.txt", bytes_of("disk"));
    }
    // Unmounting comes first so that the next test does not inherit this pack. The error_code
    // overload lets a failed removal pass without throwing.
    void TearDown() override {
        unmount();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Joined by hand with a forward slash, because tests compare the text of error messages and
    // source paths with exactly what was passed in.
    std::string at(const std::string& relative) const { return root + "/" + relative; }

    // The entries are picked for the tests below: names differing in case, the same file name
    // again one folder deeper, an empty file, and a text with 0xFF, a byte that UTF-8 does not
    // use.
    const std::vector<std::pair<std::string, Bytes>> packed{
        {"levels.plist", bytes_of("<plist/>")},
        {"Exports/The Quorrel/quorRel_1.json", bytes_of(R"({"layers":[]})")},
        {"meta/S3DPlayListModel/quorRel_1.S3DPlayListModel.sexp", bytes_of("(one)")},
        {"meta/S3DPlayListModel/quorRel_2.S3DPlayListModel.sexp", bytes_of("(two)")},
        {"meta/S3DPlayListModel/old/quorRel_1.S3DPlayListModel.sexp", bytes_of("(old)")},
        {"quorrel_sounds/empty.m4a", {}},
        {"quorrel_sounds/footsteps/step_a.m4a", bytes_of("a")},
        {"quorrel_sounds/footsteps/step_b.m4a", bytes_of("b")},
        {"quorrel_sounds/footsteps/Step_C.m4a", bytes_of("c")},
        {"quorrel_sounds/footsteps/step_10.m4a", bytes_of("10")},
        {"text/broken.txt", {'o', 'k', 0xFF, '!'}},
    };
    fs::path dir;
    std::string root;
};

TEST_F(PackedData, ReadsPackedFilesWhateverTheCaseOrSpelling) {
    EXPECT_EQ(read_bytes(at("quorrel_sounds/footsteps/step_b.m4a")), bytes_of("b"));
    EXPECT_EQ(read_text(at("Meta/s3dplaylistmodel/QUORREL_2.S3DPlayListModel.sexp")), "(two)");
    // The root is not a folder on disk, so the "." and ".." steps have to be resolved from the
    // path itself rather than by walking real folders.
    EXPECT_EQ(read_text(at("meta/./S3DPlayListModel/../S3DPlayListModel/quorRel_1.S3DPlayListModel.sexp")),
              "(one)");
    EXPECT_TRUE(read_bytes(at("quorrel_sounds/empty.m4a")).empty());
    EXPECT_EQ(read_text(at("Exports/The Quorrel/quorRel_1.json")), R"({"layers":[]})");

    // A relative path is taken from the working folder, as on disk.
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so it is put back below before TearDown
    // deletes dir. EXPECT_EQ, unlike ASSERT_EQ, lets the restore run after a mismatch.
    fs::current_path(dir);
    EXPECT_EQ(read_text("gamedata/levels.plist"), "<plist/>");
    fs::current_path(before);
}

TEST_F(PackedData, ExistsAndIsfileKnowPackedFilesAndFolders) {
    struct Case {
        std::string path;
        bool exists, isfile;
    };
    // The pack was given files alone, so a folder exists through the files below it. "quorrel" is
    // merely the start of "quorrel_sounds" and must not count: names match by whole path parts.
    const std::vector<Case> cases{
        {root, true, false},
        {root + "/", true, false},
        {at("meta"), true, false},
        {at("META/"), true, false},
        {at("meta/S3DPlayListModel/old"), true, false},
        {at("quorrel_sounds/empty.m4a"), true, true},
        {at("QUORREL_SOUNDS/FOOTSTEPS/STEP_A.M4A"), true, true},
        {at("quorrel_sounds/footsteps/step_z.m4a"), false, false},
        {at("quorrel"), false, false},
        {dir.string() + "/config/keys.json", true, true},
        {dir.string() + "/config", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(exists(c.path), c.exists);
        EXPECT_EQ(isfile(c.path), c.isfile);
    }
}

TEST_F(PackedData, GlobMatchesOneFolderOfThePack) {
    const std::string lists = at("meta/S3DPlayListModel/");
    const std::string steps = at("quorrel_sounds/footsteps/");
    struct Case {
        std::string pattern;
        std::vector<std::string> expected;
    };
    // Results come sorted by the stored bytes: "Step_C" precedes "step_a" because capital S sorts
    // before small s, and "step_10" precedes "step_a" because digits sort before letters. A "?"
    // stands for exactly one character, which keeps step_10 out of "step_?.m4a" and
    // "step_[!ab].m4a".
    const std::vector<Case> cases{
        // Files in deeper folders never match.
        {lists + "quorRel_1.S3DPlayListModel*.sexp", {lists + "quorRel_1.S3DPlayListModel.sexp"}},
        // Names match without regard to case and come back as stored, under
        // the folder as the caller wrote it.
        {at("META/s3dplaylistmodel/QUORREL_?.*"),
         {at("META/s3dplaylistmodel/quorRel_1.S3DPlayListModel.sexp"),
          at("META/s3dplaylistmodel/quorRel_2.S3DPlayListModel.sexp")}},
        {steps + "step_?.m4a", {steps + "Step_C.m4a", steps + "step_a.m4a", steps + "step_b.m4a"}},
        {steps + "step_[ab].m4a", {steps + "step_a.m4a", steps + "step_b.m4a"}},
        {steps + "step_[!ab].m4a", {steps + "Step_C.m4a"}},
        {steps + "step_*",
         {steps + "Step_C.m4a", steps + "step_10.m4a", steps + "step_a.m4a", steps + "step_b.m4a"}},
        {at("*"), {at("levels.plist")}},
        {at("nowhere/*"), {}},
        {lists + "*.json", {}},
        // Outside the root the disk answers: hidden files and folders are not listed.
        {dir.string() + "/config/*.json",
         {dir.string() + "/config/keys.json", dir.string() + "/config/settings.json"}},
    };
    // Compared as paths: Windows joins a folder and a name with either slash.
    const auto as_paths = [](const std::vector<std::string>& texts) {
        return std::vector<fs::path>(texts.begin(), texts.end());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Vectors compare element by element, so a right set of names in the wrong order fails
        // too.
        EXPECT_EQ(as_paths(glob(c.pattern)), as_paths(c.expected));
    }
}

TEST_F(PackedData, PathsOutsideTheRootComeFromDisk) {
    EXPECT_EQ(read_text(dir.string() + "/config/keys.json"), R"({"skip":"space"})");
    // Sharing the root's name as a prefix does not make a path packed.
    EXPECT_EQ(read_text(dir.string() + "/gamedata2/x.txt"), "disk");
    // Leaving the root through ".." leaves the pack (the disk then needs the
    // folder to walk through it).
    fs::create_directories(root);
    EXPECT_EQ(read_text(at("../config/keys.json")), R"({"skip":"space"})");
    // The text alone would not show which side answered; in_memory() being false shows the file
    // was opened on disk.
    EXPECT_FALSE(open_binary(dir.string() + "/gamedata2/x.txt").in_memory());
}

TEST_F(PackedData, MissingFilesFailAlikeInThePackAndOnDisk) {
    // A missing packed file, a packed folder read as if it were a file, and a missing disk file
    // must give the same message, so callers need not know where a path leads.
    for (const std::string& path : {at("meta/none.sexp"), at("meta"), dir.string() + "/config/none.json"}) {
        SCOPED_TRACE(path);
        const std::string expected = "No such file or directory: '" + path + "'";
        for (int op = 0; op < 3; ++op) {
            try {
                if (op == 0) read_bytes(path);
                if (op == 1) read_text(path);
                if (op == 2) open_binary(path);
                // Reached when the read did not throw. ADD_FAILURE records it and carries on, so
                // the remaining operations and paths are still tried.
                ADD_FAILURE() << "operation " << op << " found a missing file";
            } catch (const FileNotFound& e) {
                EXPECT_EQ(e.what(), expected);
            }
        }
    }
}

TEST_F(PackedData, OpenBinaryGivesDecryptedBytesForPackedFiles) {
    const std::string path = at("quorrel_sounds/footsteps/step_10.m4a");
    const BinarySource packed_source = open_binary(path);
    // An assertion that stops the test, since the next line dereferences memory.
    ASSERT_TRUE(packed_source.in_memory());
    EXPECT_EQ(*packed_source.memory, bytes_of("10"));
    EXPECT_EQ(packed_source.path, path);

    const BinarySource disk = open_binary(dir.string() + "/config/keys.json");
    EXPECT_FALSE(disk.in_memory());
    EXPECT_EQ(disk.path, dir.string() + "/config/keys.json");
}

TEST_F(PackedData, TextDecodingNamesThePathOrReplaces) {
    const std::string path = at("text/broken.txt");
    try {
        // With no second argument the decoding is strict, so the 0xFF ends the read with an error.
        read_text(path);
        FAIL() << "decoded invalid UTF-8 strictly";
    } catch (const DataError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    // The one bad byte turns into U+FFFD, three bytes in UTF-8, and the "!" after it survives.
    EXPECT_EQ(read_text(path, Utf8Errors::replace), "ok\xEF\xBF\xBD!");
}

TEST_F(PackedData, UnmountingReturnsEveryPathToDisk) {
    // TearDown calls unmount() once more after this test, so a second call with nothing mounted
    // has to be harmless.
    unmount();
    EXPECT_FALSE(mounted());
    // SetUp did not create the root folder on disk, so once the pack is gone the disk reports it
    // missing.
    EXPECT_FALSE(exists(root));
    EXPECT_FALSE(isfile(at("levels.plist")));
    EXPECT_THROW(read_bytes(at("levels.plist")), FileNotFound);
    EXPECT_TRUE(glob(at("*")).empty());
}

// A FIFO once blocked its reader for ever and a link to /dev/zero read
// until memory ran out; each is now refused before a byte is read.
TEST(DiskFiles, OnlyPlainFilesWithinTheLimitAreRead) {
    const fs::path dir = make_temp_folder("quorrel-disk-test-");
    write_file(dir / "small", bytes_of("12345678"));
    struct Case {
        const char* name;
        std::uint64_t limit;
        const char* problem;  // empty: read whole
    };
    // The limit is inclusive: the eight-byte file passes with a limit of 8 and is refused with 7.
    std::vector<Case> cases{{"small", 8, ""}, {"small", 7, "holds 8 bytes, more than the 7 bytes"}};
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    // Links are followed and the target decides: this one leads to a plain file and is read, while
    // the one to /dev/zero is refused as a device.
    fs::create_symlink(dir / "small", dir / "link");
    cases.push_back({"link", 8, ""});
    cases.push_back({"fifo", 8, "is a FIFO, not a file that can be read"});
    cases.push_back({"zero", 8, "is a device, not a file that can be read"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        try {
            EXPECT_EQ(read_disk_file(path, c.limit), bytes_of("12345678"));
            // Guards the path without an exception: a case that names a problem but was read
            // anyway fails here.
            EXPECT_STREQ(c.problem, "");
        } catch (const DataError& e) {
            EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            // An empty text is found in every string, so the search above would pass for a case
            // that should have been read; this line catches it.
            EXPECT_STRNE(c.problem, "");
        }
    }
    EXPECT_THROW(read_disk_file((dir / "missing").string()), FileNotFound);
    EXPECT_THROW(read_bytes((dir / "fifo").string()), DataError);
    fs::remove_all(dir);
}

// A cut sequence that began correctly is replaced as one unit: F0 9F 98 at the end gives one mark.
// Where the second byte cannot follow the first, as in E0 80 80, the lead stands alone and each
// stray continuation counts by itself, giving three marks.
TEST(Utf8, ReplacesEachMaximalInvalidSubpartOnce) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string in, replaced;
        bool valid;
    };
    // Some literals are split after a hex escape because the escape swallows every hex digit that
    // follows: "\xFF" directly before "b" would be read as one longer number.
    const std::vector<Case> cases{
        {"ascii", "plain", "plain", true},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"byte order mark kept", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", true},
        {"invalid byte",
         "a\xFF"
         "b",
         "a" + R + "b", false},
        {"lone continuation", "\x80", R, false},
        {"overlong slash", "\xC0\xAF", R + R, false},
        {"overlong three bytes", "\xE0\x80\x80", R + R + R, false},
        {"surrogate", "\xED\xA0\x80", R + R + R, false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R, false},
        {"cut at the end", "ok\xF0\x9F\x98", "ok" + R, false},
        {"cut before ASCII",
         "\xE2\x82"
         "A",
         R + "A", false},
        {"runs of ASCII between the others",
         "ab\xC3\xA9"
         "cd\xFF"
         "ef",
         "ab\xC3\xA9"
         "cd" +
             R + "ef",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes in = bytes_of(c.in);
        EXPECT_EQ(decode_utf8(in, Utf8Errors::replace, "t"), c.replaced);
        // Valid input has to come through both modes unchanged, and strict mode must refuse
        // whatever replace mode had to mend.
        if (c.valid) {
            EXPECT_EQ(decode_utf8(in, Utf8Errors::strict, "t"), c.in);
        } else {
            EXPECT_THROW(decode_utf8(in, Utf8Errors::strict, "t"), DataError);
        }
    }
    // The error names the first bad byte, however much ASCII comes before it.
    try {
        // "plain text" fills bytes 0 to 9, so C3 stands at byte 10. It is bad because "(" cannot
        // continue it; the later FF is not reported.
        decode_utf8(bytes_of("plain text\xC3(\xFF"), Utf8Errors::strict, "t");
        ADD_FAILURE() << "no error";
    } catch (const DataError& e) {
        EXPECT_STREQ(e.what(), "'t' is not valid UTF-8 (byte 10)");
    }
}

}  // namespace
}  // namespace quorrel
