/*
 * Checks that a zip archive can be indexed and unpacked through a callback that hands out byte
 * ranges. Each archive is built in memory and wrapped in an object that serves the ranges and logs
 * them, so tests can compare both the unpacked bytes and the requests made. Opening reads the
 * index and throws if its layout is bad or unsupported; unpacking a member asks the same callback
 * for more and throws if that member is damaged. Expected failures are compared by their exact
 * message, so rewording an error means changing the tests too.
 */
#include "update/zip_archive.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/zip_builder.h"

using namespace quorrel;
using namespace quorrel::testing_support;

namespace {

// An archive in memory that records every range asked of it.
struct MemoryArchive {
    explicit MemoryArchive(std::string archive) : bytes(std::move(archive)) {}
    std::string bytes;
    // Start and length of each request, in the order made.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;

    ByteRanges ranges() {
        // The callback holds a pointer to this object, and a ZipArchive goes on calling it while
        // members are extracted, so the MemoryArchive must stay alive and in place as long as the
        // ZipArchive is used.
        return [this](std::uint64_t start, std::uint64_t length) {
            // Logged before the bounds check, so a request that throws is recorded as well.
            asked.emplace_back(start, length);
            // This is not a RemoteZipError, so message_of does not catch it: a reader that lets
            // such a request escape fails the test rather than matching an expected message.
            if (start + length > bytes.size()) throw std::out_of_range("past the end");
            return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(start + length));
        };
    }
    ZipArchive open(std::uint64_t piece = PIECE_FOR_TESTS) {
        return ZipArchive(ranges(), bytes.size(), piece);
    }
    static constexpr std::uint64_t PIECE_FOR_TESTS = 4194304;
};

// The text is lost if read_into throws, so tests that look at what was written before a failure
// keep their own stream.
std::string extract(const ZipArchive& zip, const std::string& name) {
    std::ostringstream out;
    zip.read_into(name, out);
    return out.str();
}

std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const RemoteZipError& e) {
        return e.what();
    }
    // A marker instead of an empty string, so a failed comparison shows plainly that nothing was
    // thrown.
    return "(no RemoteZipError)";
}

TEST(ZipArchive, ReadsTheIndexInTwoRangesAndExtractsStoredAndDeflatedMembers) {
    const std::string text(5000, 'a');
    MemoryArchive m{
        build_zip({{"top/"}, {"top/stored.txt", "plain", false}, {"top/packed.txt", text, true}})};
    const ZipArchive zip = m.open();
    EXPECT_EQ(m.asked.size(), 2u);  // the tail, then the central directory
    EXPECT_EQ(m.asked.front(),
              std::make_pair(std::uint64_t(0), std::uint64_t(m.bytes.size())));  // short: read whole
    ASSERT_EQ(zip.entries().size(), 3u);
    EXPECT_TRUE(zip.entries().at("top/").is_dir());
    std::vector<std::string> files;
    // The expected list has packed before stored although they were added the other way round:
    // files() goes by name and leaves directories out.
    for (const Entry& e : zip.files()) files.push_back(e.name);
    EXPECT_EQ(files, (std::vector<std::string>{"top/packed.txt", "top/stored.txt"}));
    EXPECT_EQ(zip.entries().at("top/packed.txt").method, DEFLATED);
    EXPECT_EQ(extract(zip, "top/stored.txt"), "plain");
    EXPECT_EQ(extract(zip, "top/packed.txt"), text);
    EXPECT_EQ(extract(zip, "top/"), "");  // a directory writes nothing
    // The mask drops the file type bits and compares the permissions alone.
    EXPECT_EQ(zip.entries().at("top/stored.txt").unix_mode & 0777, 0644);
}

// A zip64 archive is refused by the remote reader (which sends the updater
// to the whole archive) and read by the reader of a file on disk.
TEST(ZipArchive, Zip64IsReadWhenAskedForAndRefusedOtherwise) {
    const std::string text(5000, 'z');
    MemoryArchive m{build_zip({{"top/"}, {"top/stored.txt", "plain", false}, {"top/packed.txt", text}},
                              ZipOptions().as_zip64())};
    EXPECT_EQ(message_of([&] { m.open(); }), "zip64 archives are not read a piece at a time");
    const ZipArchive zip(m.ranges(), m.bytes.size(), MemoryArchive::PIECE_FOR_TESTS, ZipArchive::Zip64::read);
    ASSERT_EQ(zip.entries().size(), 3u);
    EXPECT_EQ(zip.entries().at("top/packed.txt").size, text.size());
    EXPECT_EQ(extract(zip, "top/stored.txt"), "plain");
    EXPECT_EQ(extract(zip, "top/packed.txt"), text);
    // A zip64 end record that is not there is damage, not a reason to guess.
    MemoryArchive fake{build_zip({{"a.txt", "hello"}}, ZipOptions().with_zip64_locator())};
    EXPECT_EQ(message_of([&] {
                  ZipArchive(fake.ranges(), fake.bytes.size(), MemoryArchive::PIECE_FOR_TESTS,
                             ZipArchive::Zip64::read);
              }),
              "the central directory is not laid out as expected");
}

TEST(ZipArchive, FindsTheEndRecordBehindTheLongestComment) {
    // A comment that itself holds the end record's signature must not be mistaken for the record.
    std::string comment(65535, 'c');
    // This false signature lies nearer the end than the real one, so a backward search meets it
    // first.
    comment.replace(100, 4, std::string("PK\x05\x06", 4));
    // The stored padding makes the archive longer than the tail, so the first request is TAIL
    // bytes and not the whole archive.
    MemoryArchive m{build_zip({{"a.txt", "hello"}, {"pad.bin", std::string(100000, 'p'), false}},
                              ZipOptions().with_comment(comment))};
    const ZipArchive zip = m.open();
    EXPECT_EQ(m.asked.front().second, TAIL);
    EXPECT_EQ(extract(zip, "a.txt"), "hello");
}

TEST(ZipArchive, LongArchiveFetchesOnlyItsTail) {
    MemoryArchive m{build_zip({{"big.bin", std::string(300000, 'z'), false}})};
    m.open();
    // Stops the test here if the count is wrong, since the lines below index both requests.
    ASSERT_EQ(m.asked.size(), 2u);
    EXPECT_EQ(m.asked[0].second, TAIL);
    EXPECT_EQ(m.asked[0].first, m.bytes.size() - TAIL);
}

TEST(ZipArchive, NamesAreDecodedAndLaterDuplicatesWin) {
    MemoryArchive m{build_zip({{"caf\x82.txt", "cp437"},  // 0x82 is é in code page 437, not UTF-8
                               {"caf\xc3\xa9-utf8.txt", "utf8"},
                               {"win\\style\\path.txt", "back"},
                               {"twice.txt", "first"},
                               {"twice.txt", "second"}})};
    const ZipArchive zip = m.open();
    // The expected names are UTF-8 literals, so this source has to stay encoded as UTF-8.
    EXPECT_EQ(extract(zip, "café.txt"), "cp437");
    EXPECT_EQ(extract(zip, "café-utf8.txt"), "utf8");
    EXPECT_EQ(extract(zip, "win/style/path.txt"), "back");
    EXPECT_EQ(extract(zip, "twice.txt"), "second");
    // 0xE0 opens a three-byte UTF-8 sequence that ends after two, so the whole name falls back to
    // code page 437.
    EXPECT_EQ(decode_member_name("\xe0\xa4"), "αñ");
    EXPECT_EQ(decode_member_name("\xc0\xaf"), "└»");  // an overlong "/" is not UTF-8
}

TEST(ZipArchive, RefusesWhatItCannotReadInPieces) {
    const std::string good = build_zip({{"a.txt", "hello"}});
    // These cases fail on opening, before a member is read. A count of 0xFFFF or an offset of
    // 0xFFFFFFFF is how zip says the real value is in a zip64 record. A comment that merely
    // contains the locator signature is refused just like a real locator.
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"not a zip", std::string(1000, 'n'),
         "no end-of-central-directory record: not a zip, or a zip64 one"},
        {"empty", "", "no end-of-central-directory record: not a zip, or a zip64 one"},
        {"zip64 locator", build_zip({{"a.txt", "hello"}}, ZipOptions().with_zip64_locator()),
         "zip64 archives are not read a piece at a time"},
        {"zip64 in the comment",
         build_zip({{"a.txt", "hello"}}, ZipOptions().with_comment(std::string("xPK\x06\x07y", 6))),
         "zip64 archives are not read a piece at a time"},
        {"zip64 count", build_zip({{"a.txt", "hello"}}, ZipOptions().claiming_count(0xFFFF)),
         "zip64 archives are not read a piece at a time"},
        {"zip64 offset", build_zip({{"a.txt", "hello"}}, ZipOptions().claiming_directory_offset(0xFFFFFFFF)),
         "zip64 archives are not read a piece at a time"},
        {"directory past the end",
         build_zip({{"a.txt", "hello"}}, ZipOptions().claiming_directory_size(100000)),
         "the central directory is not laid out as expected"},
        {"directory not where it says",
         build_zip({{"a.txt", "hello"}}, ZipOptions().claiming_directory_offset(3)),
         "the central directory is not laid out as expected"},
        {"more entries than the directory holds",
         build_zip({{"a.txt", "hello"}}, ZipOptions().claiming_count(2)),
         "the central directory is not laid out as expected"},
    };
    for (const Case& c : cases) {
        MemoryArchive m{c.bytes};
        EXPECT_EQ(message_of([&] { m.open(); }), c.error) << c.what;
    }
}

TEST(ZipArchive, RefusesDamagedMembers) {
    const std::string text(20000, 'q');
    // The far larger size and the header offset past the end stay below 0xFFFFFFFF, which would
    // mark the archive as zip64 and have it refused on opening.
    struct Case {
        const char* what;
        ZipMember member;
        std::string error;
    } cases[] = {
        {"altered data", ZipMember("m", text).claiming_crc(0x1234u), "m did not survive the download intact"},
        {"stated larger", ZipMember("m", text).claiming_size(20001u), "m unpacked to 20000 bytes, not 20001"},
        {"stated far larger", ZipMember("m", text, false).claiming_size(0xFFFFFFF0u),
         "m unpacked to 20000 bytes, not 4294967280"},
        {"stated smaller", ZipMember("m", text).claiming_size(10u), "m unpacked to 20000 bytes, not 10"},
        {"data past the end", ZipMember("m", text).claiming_compressed_size(0x7FFFFFFFu),
         "m lies past the end of the archive"},
        {"no local header", ZipMember("m", text).claiming_header_offset(5u),
         "m does not start with a local file header"},
        {"header past the end", ZipMember("m", text).claiming_header_offset(0xFFFFFF00u),
         "m lies past the end of the archive"},
    };
    for (const Case& c : cases) {
        MemoryArchive m{build_zip({c.member})};
        // Opened outside message_of because it must succeed: the index is well formed, and the
        // damage shows only when the member is read.
        const ZipArchive zip = m.open();
        std::ostringstream out;
        EXPECT_EQ(message_of([&] { zip.read_into("m", out); }), c.error) << c.what;
        // Never more than the member claims reaches the file.
        EXPECT_LE(out.str().size(), zip.entries().at("m").size) << c.what;
    }
}

TEST(ZipArchive, RefusesUnknownMethodsAndBrokenDeflateData) {
    MemoryArchive m{build_zip({{"m", std::string(1000, 'r')}})};
    std::string broken = m.bytes;
    // The local header is 30 bytes plus the one-byte name, so the stream starts at 31; a longer
    // member name would move it. The low three bits of 0xFF mean last block, reserved type 3.
    broken[30 + 1] = '\xff';  // the first bytes of the deflate stream: an invalid block type
    broken[30 + 2] = '\xff';
    MemoryArchive b{broken};
    std::ostringstream out;
    EXPECT_EQ(message_of([&] { b.open().read_into("m", out); }), "m did not survive the download intact");

    std::string other_method = m.bytes;
    const auto directory = other_method.find(std::string("PK\x01\x02", 4));
    // The method is a two-byte little-endian field at offset 10 of a directory entry. The local
    // header still says deflate, so the expected error shows that the directory's value counts.
    other_method[directory + 10] = 12;  // bzip2
    MemoryArchive o{other_method};
    EXPECT_EQ(message_of([&] { o.open().read_into("m", out); }), "m uses compression method 12");
}

TEST(ZipArchive, ExtractsInPiecesTellingEachPieceAndStopsWhenCancelled) {
    const std::string ten_mib(10 * 1048576, 's');
    MemoryArchive m{build_zip({{"big", ten_mib, false}})};
    const ZipArchive zip = m.open(4194304);
    std::vector<std::uint64_t> told;
    std::ostringstream out;
    // Forgets the requests made by opening, so the count below covers extraction alone.
    m.asked.clear();
    zip.read_into("big", out, [&](std::uint64_t n) { told.push_back(n); });
    // 10485760 bytes are two full pieces of 4194304 and a remainder of 2097152.
    EXPECT_EQ(told, (std::vector<std::uint64_t>{4194304, 4194304, 2097152}));
    EXPECT_EQ(m.asked.size(), 4u);  // the local header, then three pieces
    EXPECT_EQ(out.str(), ten_mib);

    int asked = 0;
    std::ostringstream cancelled_out;
    // The empty function means no progress reports. The cancel check returns false on its first
    // call (1 > 1) and true on its second (2 > 1). The piece already written stays in the output.
    EXPECT_EQ(message_of([&] { zip.read_into("big", cancelled_out, {}, [&] { return ++asked > 1; }); }),
              "cancelled");
    EXPECT_EQ(cancelled_out.str().size(), 4194304u);  // asked before each piece: one came down

    // A deflated member inflating to many times its pieces comes out whole too.
    MemoryArchive d{build_zip({{"packed", ten_mib, true}})};
    std::ostringstream inflated;
    // Deflate shrinks by at most about 1032 to 1, so the packed data is some 10 KB: about ten
    // pieces of 1024, each inflating to around a megabyte.
    d.open(1024).read_into("packed", inflated);
    EXPECT_EQ(inflated.str(), ten_mib);
}

}  // namespace
