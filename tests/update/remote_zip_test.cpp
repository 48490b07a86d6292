/*
 * Runs the HTTP range functions and RemoteZip against a real local server, checking the bytes they
 * return, the errors they raise and the number of requests they cost. The fixture writes the
 * served files first and then starts the server. The first part of each address picks how the
 * server behaves, so one file can be served properly, whole, through a redirect or with an error
 * status. The rule for which addresses may be fetched is tested apart, without a server.
 */
#include "update/remote_zip.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <sstream>

#include "support/range_server.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "update/http.h"

using namespace quorrel;
using namespace quorrel::testing_support;

namespace {

class RemoteZipTest : public ::testing::Test {
protected:
    RemoteZipTest() {
        put(dir_.path() / "www" / "ten.bin", "0123456789");
        // The big member is stored undeflated. Nine million equal bytes would otherwise shrink to
        // a few thousand and fit in one piece.
        zip_ = build_zip(
            {{"Top/"}, {"Top/a.txt", "alpha"}, {"Top/big.bin", std::string(9 * 1048576, 'b'), false}});
        put(dir_.path() / "www" / "game.zip", zip_);
        server_ = std::make_unique<RangeServer>(dir_.path() / "www");
    }

    // Turns the error into its text so that whole messages can be compared. Exceptions of other
    // types pass through and fail the test.
    std::string message_of(const std::function<void()>& f) {
        try {
            f();
        } catch (const RemoteZipError& e) {
            return e.what();
        }
        return "(no RemoteZipError)";
    }

    TempDir dir_{"remote-zip"};
    std::string zip_;
    std::unique_ptr<RangeServer> server_;
};

// A port nothing listens on: one the system gave out and took back.
int closed_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays 0, which makes bind choose a free one, and getsockname reads it back.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

TEST_F(RemoteZipTest, RangesAndLengthComeFromTheServerWithTheUserAgent) {
    const auto bytes = get_range(server_->url("files", "ten.bin"), 3, 4);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "3456");
    EXPECT_TRUE(get_range(server_->url("files", "ten.bin"), 3, 0).empty());
    EXPECT_EQ(content_length(server_->url("files", "ten.bin")), 10u);
    EXPECT_EQ(content_length(server_->url("redirect", "ten.bin")), 10u);  // redirects are followed
    const auto requests = server_->requests();
    // One for the range, one for the first length and two for the redirected one, which costs a
    // request for the redirect and another for its target.
    ASSERT_EQ(requests.size(), 4u);  // the empty range asked nothing
    // Both ends are included, so 4 bytes from 3 end at 6.
    EXPECT_EQ(requests[0].range, "bytes=3-6");
    // The length is learnt from the answer to a request for a single byte.
    EXPECT_EQ(requests[1].range, "bytes=0-0");
    for (const auto& r : requests) EXPECT_EQ(r.agent, "TheQuorrel-Updater");
}

TEST_F(RemoteZipTest, ServersThatDoNotServeRangesAreRefused) {
    EXPECT_EQ(message_of([&] { get_range(server_->url("whole", "ten.bin"), 3, 4); }),
              "the server sent the whole file instead of a range");
    EXPECT_EQ(message_of([&] { get_range(server_->url("r416", "ten.bin"), 3, 4); }),
              "asked for bytes the file does not have");
    // The file has 10 bytes, so only 2 remain from position 8.
    EXPECT_EQ(message_of([&] { get_range(server_->url("files", "ten.bin"), 8, 4); }),
              "the server sent 2 bytes, not 4");
    EXPECT_EQ(message_of([&] { content_length(server_->url("whole", "ten.bin")); }),
              "the server did not say how big the file is");
    EXPECT_EQ(message_of([&] { RemoteZip(server_->url("whole", "game.zip")); }),
              "the server did not say how big the file is");
    // With the size given, no length is asked for, so the same server fails at the first range
    // instead.
    EXPECT_EQ(message_of([&] { RemoteZip(server_->url("whole", "game.zip"), zip_.size()); }),
              "the server sent the whole file instead of a range");
}

TEST_F(RemoteZipTest, OtherFailuresPassThroughUnchanged) {
    try {
        get_range(server_->url("s404", "ten.bin"), 0, 4);
        ADD_FAILURE() << "no error";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.status, 404);
    }
    const std::string nobody = "http://127.0.0.1:" + std::to_string(closed_port()) + "/files/ten.bin";
    EXPECT_THROW(get_range(nobody, 0, 4), NetworkError);
    // The braces matter: with parentheses this statement would declare a variable called nobody.
    EXPECT_THROW(RemoteZip{nobody}, NetworkError);
}

TEST_F(RemoteZipTest, TheIndexCostsTwoRequestsAndAMemberOneForItsHeaderAndOnePerPiece) {
    const RemoteZip zip(server_->url("files", "game.zip"), zip_.size());
    EXPECT_EQ(server_->requests().size(), 2u);
    // The archive has three members, but the folder "Top/" is not counted as a file.
    EXPECT_EQ(zip.files().size(), 2u);
    // Empties the log so that the next count covers read_into alone.
    server_->forget_requests();
    std::ostringstream out;
    std::vector<std::uint64_t> pieces;
    zip.read_into("Top/big.bin", out, [&](std::uint64_t n) { pieces.push_back(n); });
    EXPECT_EQ(out.str(), std::string(9 * 1048576, 'b'));
    // 9 MiB arrive as two full pieces of 4 MiB and a last one of 1 MiB. With the request for the
    // header that makes the 4 counted below.
    EXPECT_EQ(pieces, (std::vector<std::uint64_t>{PIECE, PIECE, 1048576}));
    EXPECT_EQ(server_->requests().size(), 4u);

    const RemoteZip asked(server_->url("files", "game.zip"));  // no size: one more request learns it
    EXPECT_EQ(asked.size(), zip_.size());
}

TEST(FetchableUrl, OnlyHttpsOrThisMachine) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://api.github.com/repos/a/b/releases/latest", true},
        {"HTTPS://example.org/x.zip", true},
        {"http://127.0.0.1:8000/feed", true},
        {"http://localhost/feed", true},
        {"http://[::1]:80/feed", true},
        {"http://example.org/feed", false},
        {"http://127.0.0.1.example.org/feed", false},
        {"ftp://127.0.0.1/feed", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(fetchable_url(c.url), c.allowed) << c.url;
}

}  // namespace
