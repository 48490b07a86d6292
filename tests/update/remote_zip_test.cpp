/*
 * Runs the ranged HTTP reader and the remote zip reader against a small web server on this machine
 * whose behaviour is picked by the first part of the URL path. The fixture writes the files,
 * starts the server, and afterwards lets a test look at the requests it recorded. Many checks
 * therefore count requests as well as bytes, since a wasted round trip is a failure here. The
 * later tests cover time limits, cancelling, connection reuse and progress, and the last one
 * covers which addresses may be fetched.
 */
#include "update/remote_zip.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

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
        // Nine MiB of one letter would deflate to almost nothing, so big.bin is stored
        // uncompressed to make it span three pieces. "Top/" is a bare folder entry.
        zip_ = build_zip(
            {{"Top/"}, {"Top/a.txt", "alpha"}, {"Top/big.bin", std::string(9 * 1048576, 'b'), false}});
        put(dir_.path() / "www" / "game.zip", zip_);
        server_ = std::make_unique<RangeServer>(dir_.path() / "www");
    }

    // Returns the text of a RemoteZipError, or a placeholder that matches none of the expected
    // messages. An exception of another type passes through and fails the test.
    std::string message_of(const std::function<void()>& f) {
        try {
            f();
        } catch (const RemoteZipError& e) {
            return e.what();
        }
        return "(no RemoteZipError)";
    }

    // Declared before the server, so it is destroyed after it: the folder outlives the server that
    // reads from it.
    TempDir dir_{"remote-zip"};
    std::string zip_;
    std::unique_ptr<RangeServer> server_;
};

// A port nothing listens on: one the system gave out and took back.
int closed_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // The port is still zero here, which lets the system choose one; getsockname then reads the
    // choice back.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

TEST_F(RemoteZipTest, RangesAndLengthComeFromTheServerWithTheUserAgent) {
    // The arguments are an offset and a length, while the Range header names the first and last
    // byte inclusively: 3 and 4 become bytes=3-6.
    const auto bytes = get_range(server_->url("files", "ten.bin"), 3, 4);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "3456");
    EXPECT_TRUE(get_range(server_->url("files", "ten.bin"), 3, 0).empty());
    EXPECT_EQ(content_length(server_->url("files", "ten.bin")), 10u);
    EXPECT_EQ(content_length(server_->url("redirect", "ten.bin")), 10u);  // redirects are followed
    const auto requests = server_->requests();
    // One for the range, one for the first length, and two for the redirected length, because the
    // redirect and its target are both recorded.
    ASSERT_EQ(requests.size(), 4u);  // the empty range asked nothing
    EXPECT_EQ(requests[0].range, "bytes=3-6");
    EXPECT_EQ(requests[1].range, "bytes=0-0");
    for (const auto& r : requests) EXPECT_EQ(r.agent, "TheQuorrel-Updater");
}

TEST_F(RemoteZipTest, ServersThatDoNotServeRangesAreRefused) {
    EXPECT_EQ(message_of([&] { get_range(server_->url("whole", "ten.bin"), 3, 4); }),
              "the server sent the whole file instead of a range");
    EXPECT_EQ(message_of([&] { get_range(server_->url("r416", "ten.bin"), 3, 4); }),
              "asked for bytes the file does not have");
    // Of the ten bytes only numbers 8 and 9 exist from offset 8 on, so a partial answer comes back
    // short.
    EXPECT_EQ(message_of([&] { get_range(server_->url("files", "ten.bin"), 8, 4); }),
              "the server sent 2 bytes, not 4");
    EXPECT_EQ(message_of([&] { content_length(server_->url("whole", "ten.bin")); }),
              "the server did not say how big the file is");
    EXPECT_EQ(message_of([&] { RemoteZip(server_->url("whole", "game.zip")); }),
              "the server did not say how big the file is");
    // With the size given, the constructor skips the length request that failed above and meets
    // the refusal at its first ranged read instead.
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
    // The braces matter: with parentheses the statement would declare a variable called nobody and
    // connect to nothing.
    EXPECT_THROW(RemoteZip{nobody}, NetworkError);
}

TEST_F(RemoteZipTest, TheIndexCostsTwoRequestsAndAMemberOneForItsHeaderAndOnePerPiece) {
    const RemoteZip zip(server_->url("files", "game.zip"), zip_.size());
    EXPECT_EQ(server_->requests().size(), 2u);
    EXPECT_EQ(zip.files().size(), 2u);
    // Cleared so that the count below holds the member's requests and not those for the index.
    server_->forget_requests();
    std::ostringstream out;
    std::vector<std::uint64_t> pieces;
    zip.read_into("Top/big.bin", out, [&](std::uint64_t n) { pieces.push_back(n); });
    EXPECT_EQ(out.str(), std::string(9 * 1048576, 'b'));
    // The piece size is 4 MiB, so 9 MiB come as 4, 4 and 1; with the header that makes the four
    // requests below.
    EXPECT_EQ(pieces, (std::vector<std::uint64_t>{PIECE, PIECE, 1048576}));
    EXPECT_EQ(server_->requests().size(), 4u);

    const RemoteZip asked(server_->url("files", "game.zip"));  // no size: one more request learns it
    EXPECT_EQ(asked.size(), zip_.size());
}

// A host that trickles a few bytes a second, or goes quiet, cannot hold a
// request for ever: the whole request has a limit, and so has the time
// without a byte.
TEST_F(RemoteZipTest, ASlowOrSilentHostIsGivenUpOn) {
    put(dir_.path() / "www" / "k.bin", std::string(200000, 'k'));
    struct Case {
        const char* mode;
        long stall_seconds;
        double total_seconds;
        const char* says;
    };
    // Each case leaves one limit to do the work: the trickle cannot reach a 30 s silence within
    // its 2 s total, and the stall is ended by 1 s without a byte.
    for (const Case& c :
         {Case{"trickle", 30, 2.0, "Timeout"}, Case{"stall", 1, 0.0, "nothing arrived for 1 s"}}) {
        SCOPED_TRACE(c.mode);
        HttpRequest request;
        request.url = server_->url(c.mode, "k.bin");
        request.range = {0, 199999};
        request.timeout_seconds = c.stall_seconds;
        request.total_seconds = c.total_seconds;
        const auto start = std::chrono::steady_clock::now();
        try {
            HttpSession().get(request,
                              [](const HttpResponse&, std::span<const std::uint8_t>) { return true; });
            ADD_FAILURE() << "the request finished";
        } catch (const NetworkError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    }
}

// Escape during a download is heard inside the transfer, not after it.
TEST_F(RemoteZipTest, ACancelStopsARequestWithinASecond) {
    put(dir_.path() / "www" / "k.bin", std::string(200000, 'k'));
    std::atomic<bool> cancel{false};
    std::chrono::steady_clock::time_point asked;
    std::thread player([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Written before the flag is set and read after join(), so this plain variable is not
        // touched by two threads at once.
        asked = std::chrono::steady_clock::now();
        cancel = true;
    });
    HttpSession session;
    // EXPECT and not ASSERT: returning early would destroy a thread that was not joined, which
    // ends the whole program.
    EXPECT_THROW(
        get_range(session, server_->url("stall", "k.bin"), 0, 200000, {[&] { return cancel.load(); }, {}}),
        TransferCancelled);
    // Taken before join(), so that waiting for the other thread is not counted.
    const auto stopped = std::chrono::steady_clock::now();
    player.join();
    EXPECT_LT(stopped - asked, std::chrono::milliseconds(1500));
}

TEST_F(RemoteZipTest, OneConnectionServesEveryRequestOfAnArchive) {
    const RemoteZip zip(server_->url("files", "game.zip"));
    std::ostringstream out;
    zip.read_into("Top/a.txt", out);
    zip.read_into("Top/big.bin", out);
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 9u);  // size, tail, directory; a header and a piece; a header and three pieces
    // The same peer address and port on each request means the same client socket.
    for (const auto& r : requests) EXPECT_EQ(r.peer, requests.front().peer) << r.range;
}

// The bytes of a piece are told as they come, so that a spoken percentage
// never waits a whole 4 MiB piece: no two reports lie more than 5 % apart.
TEST_F(RemoteZipTest, ProgressIsToldWithinEachPiece) {
    const RemoteZip zip(server_->url("files", "game.zip"), zip_.size());
    std::uint64_t pieces_done = 0;
    std::vector<std::uint64_t> told;
    // The count given here starts again with each piece, so the finished pieces are added to get a
    // position in the member.
    zip.on_received([&](std::uint64_t bytes) { told.push_back(pieces_done + bytes); });
    std::ostringstream out;
    zip.read_into("Top/big.bin", out, [&](std::uint64_t piece) { pieces_done += piece; });
    const std::uint64_t total = 9 * 1048576;
    ASSERT_FALSE(told.empty());
    std::uint64_t last = 0;
    for (const std::uint64_t at : told) {
        // Positions that repeat or fall back are passed over; a forward step may be at most
        // 9437184 / 20 = 471859 bytes.
        if (at > last) {
            EXPECT_LE(at - last, total / 20) << at;
        }
        last = std::max(last, at);
    }
    EXPECT_GE(last, total);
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
