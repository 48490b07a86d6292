/*
 * Takes the updater through its whole course: check() reads the feed, build_plan() compares the
 * archive's index with the installed copy, download() fills a staging folder, and pending_update()
 * finds that folder again from disk. Where the index cannot be read by ranges, the plan has no
 * fetch list and the whole archive comes down instead. The failure tests share one rule: a
 * refused, damaged or cancelled update gives one exact sentence and leaves no folder for its
 * version. Signed releases are tested through the real packaging script and signing tool. The rest
 * covers the helpers for feeds, member paths, the log, and whether a copy may update itself.
 */
#include "update/updater.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/zip_builder.h"
#include "update/member_paths.h"
#include "update/text.h"
#include "update/zip_archive.h"
#include "update_fixture.h"
#include "util/errors.h"
#include "util/paths.h"

using namespace quorrel;
using namespace quorrel::testing_support;
namespace fs = std::filesystem;

namespace {

// Returns the sentence of an UpdateError, or a placeholder that equals no expected one. Exceptions
// of other types go through and fail the test, so an error that was not turned into a sentence is
// noticed.
std::string update_error(const std::function<void()>& f) {
    try {
        f();
    } catch (const UpdateError& e) {
        return e.what();
    }
    return "(no UpdateError)";
}

std::vector<std::string> paths_of(const std::vector<FetchItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.path);
    return out;
}

// Kept in byte order, where the capital T sorts before the underscore, because it is compared as
// it stands with the fetch list, the payload listing and ready.json.
const std::vector<std::string> CHANGED = {"TheQuorrel", "_internal/gamedata.pak", "_internal/new.dat"};

class Updates : public UpdateFixture {
protected:
    // Checks the staged folder holds the changed files of v2 and nothing else.
    void expect_staged_v2(const fs::path& staging) {
        // Comparing the full listing catches extra files too, such as an unchanged one that was
        // fetched without need.
        EXPECT_EQ(payload_files(staging / "payload"), CHANGED);
        for (const auto& path : CHANGED)
            EXPECT_EQ(slurp(staging / "payload" / path), slurp(v2() / path)) << path;
        EXPECT_NE(fs::status(staging / "payload" / "TheQuorrel").permissions() & fs::perms::owner_exec,
                  fs::perms::none);
        // ready.json carries what a later run needs: the version, the files to delete and the
        // files that must be in the payload.
        const auto ready = nlohmann::json::parse(slurp(staging / "ready.json"));
        EXPECT_EQ(ready["tag"], "2026-02-01");
        EXPECT_EQ(ready["remove"], nlohmann::json({"_internal/old.dat"}));
        EXPECT_EQ(ready["files"], nlohmann::json(CHANGED));
        // A new Updater has nothing in memory from the download, so this shows that the folder on
        // disk is enough to find the update again.
        const PendingUpdate pending = Updater(setup()).pending_update();
        ASSERT_TRUE(pending.folder);
        EXPECT_EQ(*pending.folder, staging);
        EXPECT_EQ(pending.tag, "2026-02-01");
        EXPECT_EQ(pending.remove, std::vector<std::string>{"_internal/old.dat"});
        // Staging must not touch the installed copy, least of all the player's own settings.
        EXPECT_EQ(slurp(install() / "config" / "settings.json"), "{\"mine\": true}");
    }
};

TEST_F(Updates, ADeltaUpdateFetchesOnlyTheChangedMembers) {
    const Updater updater(setup());
    const auto release = updater.check();
    ASSERT_TRUE(release);
    EXPECT_EQ(release->asset_name, "TheQuorrel-Linux.zip");
    // Only the first paragraph of the release text is kept, with its CRLF line ends turned into
    // plain newlines.
    EXPECT_EQ(release->changes(), "Faster footsteps.\nQuieter wind.");
    // The feed request is dropped from the record, so that the next count is that of the index
    // alone.
    server_->forget_requests();

    Plan plan = updater.build_plan(*release);
    EXPECT_EQ(server_->requests().size(), 2u);  // the index: tail and central directory
    // A fetch list that is set means the members can be read one at a time; an empty optional
    // means the whole archive must come down.
    ASSERT_TRUE(plan.fetch);
    EXPECT_EQ(paths_of(*plan.fetch), CHANGED);
    EXPECT_EQ(plan.unchanged, 2);  // notes.txt and the HRTF
    EXPECT_EQ(plan.remove, std::vector<std::string>{"_internal/old.dat"});
    server_->forget_requests();

    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    // The plan is passed on and changed: download() records in it how many bytes came down.
    const fs::path staging = updater.download(
        plan, [&](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); });
    EXPECT_EQ(staging, updates() / "2026-02-01");
    expect_staged_v2(staging);

    // One request for each member's header and one for its data; the bytes
    // that came down are the changed members' and far fewer than the archive's.
    const auto requests = server_->requests();
    // Three changed members at two requests each make six. Header and data alternate, so the odd
    // positions in the loop below are the data.
    EXPECT_EQ(requests.size(), 2 * CHANGED.size());
    std::uint64_t data_bytes = 0;
    for (std::size_t i = 1; i < requests.size(); i += 2) data_bytes += requests[i].bytes;
    EXPECT_EQ(data_bytes, plan.download_size());
    EXPECT_EQ(plan.downloaded, plan.download_size());
    // The pack's 300000 bytes of noise are nearly all of the download. The archive also holds the
    // 50000 bytes that did not change, so the ratio is near 86 percent, under the 90 allowed.
    EXPECT_LT(plan.download_size(), fs::file_size(www() / "TheQuorrel-Linux.zip") * 9 / 10);
    ASSERT_FALSE(progress.empty());
    // The last report must reach the total, or a progress display would stop short of its end.
    EXPECT_EQ(progress.back(), std::make_pair(plan.download_size(), plan.download_size()));
    EXPECT_NE(log_text().find("plan for 2026-02-01: 3 to fetch ("), std::string::npos);
}

TEST_F(Updates, AServerWithoutRangesGivesTheSameUpdateFromTheWholeArchive) {
    // Two ways to lack ranges: one server answers with the whole file, the other refuses the range
    // with status 416. Either must lead to the same staged folder as a delta update.
    for (const char* mode : {"whole", "r416"}) {
        serve_feed(mode, "2026-02-01");
        const Updater updater(setup());
        Plan plan = updater.build_plan(*updater.check());
        EXPECT_FALSE(plan.fetch) << mode;
        const fs::path staging = updater.download(plan);
        expect_staged_v2(staging);
        // The archive is kept in the staging folder while it is unpacked and must be gone
        // afterwards, since the folder stays until the update is applied.
        EXPECT_FALSE(fs::exists(staging / "release.zip"));
        // The cost is the full archive here, not the size of the changed members.
        EXPECT_EQ(plan.downloaded, fs::file_size(www() / "TheQuorrel-Linux.zip"));
        EXPECT_NE(log_text().find("the whole zip will come down"), std::string::npos);
    }
}

TEST_F(Updates, AZip64ReleaseComesDownWhole) {
    std::vector<ZipMember> members;
    // The archive is put together by hand, with v2 under one top folder. Paths are made relative
    // and given forward slashes, the form used for names inside a zip.
    for (const auto& entry : fs::recursive_directory_iterator(v2()))
        if (entry.is_regular_file())
            members.emplace_back("TheQuorrel/" + fs::relative(entry.path(), v2()).generic_string(),
                                 slurp(entry.path()));
    put(www() / "zip64.zip", build_zip(members, ZipOptions().as_zip64()));
    serve_feed("files", "2026-02-01", "zip64.zip");
    const Updater updater(setup());
    Plan plan = updater.build_plan(*updater.check());
    // This server does honour ranges; it is the archive format that rules out the index, as the
    // log line says.
    EXPECT_FALSE(plan.fetch);
    EXPECT_NE(log_text().find("zip64 archives are not read a piece at a time"), std::string::npos)
        << log_text();
    // The whole-archive path can read zip64, so the update still succeeds.
    const fs::path staging = updater.download(plan);
    for (const char* changed : {"TheQuorrel", "_internal/gamedata.pak", "_internal/new.dat"})
        EXPECT_EQ(slurp(staging / "payload" / changed), slurp(v2() / changed)) << changed;
    // Looked at after the download, because without an index the files to remove can be worked out
    // only from the archive itself.
    EXPECT_EQ(plan.remove, (std::vector<std::string>{"_internal/old.dat"}));
}

// A failure of this machine's disk is named as such, not blamed on the connection.
TEST_F(Updates, ANameTooLongForTheDiskIsSaidSo) {
    // The last part of the path is 304 characters long, and common file systems stop at 255 bytes.
    // The plan can still be built, as it writes no such file; the name fails when download()
    // creates it.
    put(www() / "long.zip",
        build_zip({{"Top/TheQuorrel", "game"}, {"Top/_internal/" + std::string(300, 'n') + ".dat", "x"}}));
    serve_feed("files", "2026-02-01", "long.zip");
    const Updater updater(setup());
    Plan plan = updater.build_plan(*updater.check());
    try {
        updater.download(plan);
        FAIL() << "a name no disk here can hold was downloaded";
    } catch (const UpdateError& e) {
        EXPECT_STREQ(e.what(), "a file name in the update is too long for this disk");
    }
    EXPECT_FALSE(fs::exists(updates() / "2026-02-01"));
}

// A copy built with a release key installs only what a list signed with its
// secret half names; the archives are signed as a release would be, by
// package.sh with the key a test made.
class SignedUpdates : public Updates {
protected:
    // Done in SetUp() and not in a constructor, because GTEST_SKIP and ASSERT return from the
    // function they are in. After a skip or a fatal failure here the test body is not run.
    void SetUp() override {
        if (!fs::is_regular_file(tool())) GTEST_SKIP() << "quorrel-sign is not built";
        public_key_ = keygen(dir_.path() / "keys" / "secret.key");
        other_key_ = keygen(dir_.path() / "keys" / "other.key");
        ASSERT_EQ(public_key_.size(), 64u);
        // The feed claims a later version than the list signs: only the list is believed.
        serve_signed("signed", 365, "secret.key");
    }

    static fs::path tool() { return fs::path(QUORREL_BINARY_DIR) / "quorrel-sign"; }

    // The tool writes the secret half to the file and prints the public half, which is returned
    // without its line end. If the tool could not be run the result is empty, and SetUp() stops at
    // the length check.
    std::string keygen(const fs::path& file) const {
        fs::create_directories(file.parent_path());
        const auto r = run_command({tool().string(), "keygen", file.string()}, 30);
        EXPECT_TRUE(r && r->exit_code == 0);
        return r ? update_text::trim(r->output) : "";
    }

    // v2 packaged and signed into www/NAME/, and a feed naming it.
    void serve_signed(const std::string& name, int days, const std::string& key,
                      const std::string& feed_tag = "2026-03-01") {
        const fs::path folder = www() / name;
        fs::create_directories(folder);
        // Running the script through env sets these variables for that one process and leaves the
        // test's own environment alone. The signed list names version 2026-02-01 whatever tag the
        // feed gives, and a negative number of days makes a signature that has already run out.
        const auto r = run_command(
            {"/usr/bin/env", "QUORREL_SIGNING_KEY=" + (dir_.path() / "keys" / key).string(),
             "QUORREL_RELEASE_VERSION=2026-02-01", "QUORREL_SIGNATURE_DAYS=" + std::to_string(days),
             "QUORREL_BUILD_DIR=" + std::string(QUORREL_BINARY_DIR), "/bin/bash",
             std::string(QUORREL_SOURCE_DIR) + "/scripts/package.sh", "--from", v2().string(), "--out",
             (folder / "TheQuorrel-Linux.zip").string()},
            120);
        ASSERT_TRUE(r && r->exit_code == 0) << "package.sh could not sign";
        // Comes last because the feed states the size of the archive just made.
        feed(name, feed_tag, true);
    }

    // Points the feed at an archive that is already in www/NAME/. Without with_signature the list
    // and its signature are left out of the feed, even though the files may still be on the
    // server.
    void feed(const std::string& name, const std::string& tag, bool with_signature) {
        nlohmann::json assets = {
            {{"name", "TheQuorrel-Linux.zip"},
             {"browser_download_url", server_->url("files", name + "/TheQuorrel-Linux.zip")},
             {"size", fs::file_size(www() / name / "TheQuorrel-Linux.zip")}}};
        if (with_signature)
            for (const char* suffix : {".manifest", ".manifest.sig"})
                assets.push_back({{"name", std::string("TheQuorrel-Linux.zip") + suffix},
                                  {"browser_download_url",
                                   server_->url("files", name + "/TheQuorrel-Linux.zip" + suffix)}});
        put(www() / "feed.json",
            nlohmann::json({{"tag_name", tag}, {"body", ""}, {"assets", assets}}).dump());
    }

    // The same setup with the test's public key, which turns verification on.
    UpdaterSetup signed_setup() const {
        UpdaterSetup s = setup();
        s.release_key = public_key_;
        return s;
    }

    std::string public_key_, other_key_;
};

TEST_F(SignedUpdates, ASignedReleaseInstallsAsTheVersionItsListNames) {
    const Updater updater(signed_setup());
    const auto release = updater.check();
    ASSERT_TRUE(release);
    // The feed said 2026-03-01. The version is taken from the signed list, so a feed cannot pass
    // an older release off as a newer one.
    EXPECT_EQ(release->tag, "2026-02-01");
    Plan plan = updater.build_plan(*release);
    const fs::path staging = updater.download(plan);
    expect_staged_v2(staging);
    // The log notes when releases are not verified, so the absence of that note shows that the key
    // was in use.
    EXPECT_EQ(log_text().find("not verified"), std::string::npos) << log_text();

    // Changed after the download, on this machine: the hand-off is refused.
    put(staging / "payload" / "_internal" / "new.dat", "new in this version!");
    // apply() compares the staged files with the signed list once more, as they may have changed
    // on disk since download() checked them.
    EXPECT_EQ(update_error([&] { updater.apply(staging, plan.remove); }),
              "the download did not match its signed list of files: _internal/new.dat");
    // The refusal comes before the installed copy is touched: no backup was begun, and old.dat,
    // which the plan would delete, is still there.
    EXPECT_FALSE(fs::exists(staging / "backup"));
    EXPECT_EQ(slurp(install() / "_internal" / "old.dat"), "gone in the next version");
}

TEST_F(SignedUpdates, AnUnsignedForgedOrExpiredReleaseIsRefused) {
    struct Case {
        const char* name;
        std::function<void()> serve;
        std::string says;
    };
    // The functions run inside the loop below, not here. Each puts its own feed.json in place of
    // the one before, so the cases do not depend on what an earlier one served.
    const Case cases[] = {
        {"unsigned", [&] { feed("signed", "2026-03-01", false); },
         "the newest release is not signed, so it was not installed"},
        {"another signer", [&] { serve_signed("other", 365, "other.key"); },
         "the newest release is not signed by the game's makers, so it was not installed"},
        {"expired", [&] { serve_signed("expired", -1, "secret.key"); },
         "the newest release was signed for a time that has passed, so it was not installed"},
        {"archive swapped",
         [&] {
             // The signed list of the real release beside an archive with another pack of the same size.
             fs::create_directories(www() / "swapped");
             // List and signature are copied unchanged, so both are valid and the archive beside
             // them is the one thing that is wrong.
             for (const char* suffix : {".manifest", ".manifest.sig"})
                 fs::copy_file(www() / "signed" / (std::string("TheQuorrel-Linux.zip") + suffix),
                               www() / "swapped" / (std::string("TheQuorrel-Linux.zip") + suffix));
             const fs::path forged = dir_.path() / "forged";
             fs::copy(v2(), forged, fs::copy_options::recursive);
             // Only the seed differs from the real pack. The size stays at 300000 bytes, so
             // comparing sizes would find nothing and the contents themselves must be checked.
             put(forged / "_internal" / "gamedata.pak", noise(300000, 99));
             package(forged, www() / "swapped" / "TheQuorrel-Linux.zip");
             feed("swapped", "2026-03-01", true);
         },
         "the download did not match its signed list of files: _internal/gamedata.pak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        const Updater updater(signed_setup());
        // All three steps run inside one guarded call, because the cases need not fail at the same
        // step. The sentence is what matters.
        const std::string said = update_error([&] {
            Plan plan = updater.build_plan(*updater.check());
            updater.download(plan);
        });
        EXPECT_EQ(said, c.says);
        // A refused release must not be offered on a later start either.
        EXPECT_FALSE(updater.pending_update().folder);
        EXPECT_FALSE(fs::exists(updates() / "2026-02-01"));
    }
    // A build without a key takes the same unsigned release, and says so.
    feed("signed", "2026-03-01", false);
    EXPECT_TRUE(Updater(setup()).check());
    EXPECT_NE(log_text().find("releases are not verified: this build was made without a release key"),
              std::string::npos);
}

// A host that trickles the index is not then asked for the whole archive,
// which would take it hours: the update stops, saying why, within the
// index's time limit.
TEST_F(Updates, AHostTooSlowForTheIndexIsNotAskedForTheWholeArchive) {
    put(www() / "tiny.zip", build_zip({{"Top/TheQuorrel", "game"}}));
    // The feed itself is still served at full speed, so check() succeeds and the slowness is first
    // met when build_plan() reads the index.
    serve_feed("trickle", "2026-02-01", "tiny.zip");
    const Updater updater(setup());
    const auto release = updater.check();
    ASSERT_TRUE(release);
    const auto start = std::chrono::steady_clock::now();
    // Lack of ranges leads to the whole archive, but a timeout does not: build_plan() throws here
    // instead of returning a plan without a fetch list.
    EXPECT_EQ(update_error([&] { updater.build_plan(*release); }),
              "the download was too slow to finish. Check your connection and try again later");
    // Well above the time the index is allowed, to leave room for a busy machine, yet short enough
    // to show that no long download was begun.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(45));
    EXPECT_NE(log_text().find("reading the index timed out"), std::string::npos) << log_text();
}

TEST_F(Updates, AnInstalledCopyOfTheReleaseHasNothingToDo) {
    // The install folder is replaced by a plain copy of v2, so each member of the release matches
    // a file that is already there.
    fs::remove_all(install());
    fs::copy(v2(), install(), fs::copy_options::recursive);
    const Updater updater(setup());
    Plan plan = updater.build_plan(*updater.check());
    EXPECT_TRUE(plan.nothing_to_do());
    // The launcher, notes.txt, the pack, the HRTF and new.dat: the five files of v2.
    EXPECT_EQ(plan.unchanged, 5);
    // Downloading an empty plan is allowed and stages nothing. A ready.json here would have the
    // next start offer an update with no content.
    updater.download(plan);
    EXPECT_FALSE(fs::exists(updates() / "2026-02-01" / "ready.json"));
    EXPECT_FALSE(updater.pending_update().folder);
}

TEST_F(Updates, MembersAnUpdateMayNotWriteAreSkippedAndNothingLandsOutsideStaging) {
    // Once the common "Top/" is taken off, the members try a parent folder, an absolute path, a
    // drive letter, and the player's config folder in three spellings. Two ordinary files are
    // mixed in to show that bad members are skipped one by one and do not fail the update.
    put(www() / "hostile.zip", build_zip({{"Top/TheQuorrel", "game"},
                                          {"Top/../outside.txt", "escaped"},
                                          {"Top//abs.txt", "absolute"},
                                          {"Top/C:/drive.txt", "drive"},
                                          {"Top/config/settings.json", "{}"},
                                          {"Top/CONFIG/keys.json", "{}"},
                                          {"Top/./config/controller.json", "{}"},
                                          {"Top/_internal/ok.dat", "fine"}}));
    serve_feed("files", "2026-02-01", "hostile.zip");
    const Updater updater(setup());
    // Members are read one by one in the first mode and from the complete archive in the second.
    // Both ways must apply the same rules about names.
    for (const char* mode : {"files", "whole"}) {
        serve_feed(mode, "2026-02-01", "hostile.zip");
        Plan plan = updater.build_plan(*updater.check());
        const fs::path staging = updater.download(plan);
        EXPECT_EQ(payload_files(staging / "payload"),
                  (std::vector<std::string>{"TheQuorrel", "_internal/ok.dat"}))
            << mode;
        // A "../" taken literally from the payload folder would land in the staging folder, so
        // that place is checked first, then two folders further up.
        EXPECT_FALSE(fs::exists(staging / "outside.txt"));
        EXPECT_FALSE(fs::exists(dir_.path() / "outside.txt"));
        EXPECT_FALSE(fs::exists(updates() / "outside.txt"));
        EXPECT_EQ(slurp(install() / "config" / "settings.json"), "{\"mine\": true}");
    }
    // The log names members without their top folder, which is also the form the rules are applied
    // to.
    EXPECT_NE(log_text().find("skipping config/settings.json: not a file an update may write"),
              std::string::npos);
    EXPECT_NE(log_text().find("skipping ../outside.txt"), std::string::npos);
}

TEST_F(Updates, DamagedOrHostileArchivesLeaveNoStagingFolder) {
    const std::string game = "game";
    // Most of these archives lie in their own headers. The member holds 4 bytes, yet claims 5, or
    // nearly 4 GiB, or compressed data of nearly 2 GiB that runs past the end of the file; others
    // carry a wrong checksum. Sizes from a header must therefore be checked against what arrives
    // and not simply believed. The remaining cases are a file that is no zip, a broken connection,
    // and a sound archive without the game in it.
    struct Case {
        const char* what;
        std::string zip;
        const char* mode;
        std::string error;
    } cases[] = {
        {"altered member", build_zip({ZipMember("TheQuorrel", game).claiming_crc(0xBADu)}), "files",
         "the download was damaged on the way. Try again"},
        {"size mismatch", build_zip({ZipMember("TheQuorrel", game).claiming_size(5u)}), "files",
         "the download was damaged on the way. Try again"},
        {"size far beyond the real one",
         build_zip({ZipMember("TheQuorrel", game, false).claiming_size(0xFFFFFFF0u)}), "files",
         "the download was damaged on the way. Try again"},
        {"data past the end",
         build_zip({ZipMember("TheQuorrel", game).claiming_compressed_size(0x7FFFFFF0u)}), "files",
         "the download was damaged on the way. Try again"},
        {"zip64, read whole", build_zip({{"TheQuorrel", game}}, ZipOptions().with_zip64_locator()), "files",
         "the download was damaged on the way. Try again"},
        {"altered member, read whole", build_zip({ZipMember("TheQuorrel", game).claiming_crc(0xBADu)}),
         "whole", "the download was damaged on the way. Try again"},
        {"not a zip, read whole", "this is not a zip", "whole",
         "the download was damaged on the way. Try again"},
        {"dropped connection", build_zip({{"TheQuorrel", noise(200000, 9)}}), "drop",
         "the download stopped before it finished. Check your connection and try again"},
        {"no game, read whole", build_zip({{"_internal/x", game}}), "whole",
         "the download does not hold the game"},
    };
    for (const Case& c : cases) {
        put(www() / "bad.zip", c.zip);
        // The mode decides which reader meets the damage: the one that works by ranges or the one
        // that unpacks the whole archive.
        serve_feed(c.mode, "2026-02-01", "bad.zip");
        const Updater updater(setup());
        EXPECT_EQ(update_error([&] {
                      Plan plan = updater.build_plan(*updater.check());
                      updater.download(plan);
                  }),
                  c.error)
            << c.what;
        // Checked after each case, since a folder left behind by one would also spoil the next.
        EXPECT_FALSE(fs::exists(updates() / "2026-02-01")) << c.what;
    }
    put(www() / "bad.zip", build_zip({{"_internal/x", game}}));
    serve_feed("files", "2026-02-01", "bad.zip");
    const Updater updater(setup());
    // With ranges the missing game already shows in the index, so build_plan() refuses before any
    // member is fetched and its sentence names the version. The whole-archive case above learns it
    // after the download and has another sentence.
    EXPECT_EQ(update_error([&] { updater.build_plan(*updater.check()); }),
              "the download for version 2026-02-01 does not hold the game");
}

TEST_F(Updates, CancellingInTheMiddleLeavesNoStagingFolder) {
    const Updater updater(setup());
    for (const char* mode : {"files", "whole"}) {
        serve_feed(mode, "2026-02-01");
        Plan plan = updater.build_plan(*updater.check());
        // Set by the first progress report and read by the cancel check, so the cancel always
        // falls after the transfer has begun, whatever the speed of the machine.
        bool started = false;
        EXPECT_EQ(update_error([&] {
                      updater.download(
                          plan, [&](std::uint64_t, std::uint64_t) { started = true; },
                          [&] { return started; });
                  }),
                  "cancelled")
            << mode;
        // Guards against a pass for the wrong reason: without a progress report there would have
        // been no download to interrupt.
        EXPECT_TRUE(started);
        EXPECT_FALSE(fs::exists(updates() / "2026-02-01")) << mode;
    }
    serve_feed("files", "2026-02-01");
    // Building the plan can be cancelled as well; here the answer is yes from the first time it is
    // asked.
    EXPECT_EQ(update_error([&] { updater.build_plan(*updater.check(), [] { return true; }); }), "cancelled");
}

TEST_F(Updates, FeedFailuresBecomeSentences) {
    // Each kind of failure must end as a sentence fit to be read out to the player. Statuses 403
    // and 429 share one, while other server errors give their number. An address that may not be
    // fetched reads like an unreachable host.
    struct Case {
        const char* what;
        std::string url;
        std::string error;
    } cases[] = {
        {"not found", server_->url("s404", "feed.json"), "there are no releases to update to yet"},
        {"rate limited", server_->url("s403", "feed.json"),
         "GitHub is asking us to wait before checking again. Try later"},
        {"too many", server_->url("s429", "feed.json"),
         "GitHub is asking us to wait before checking again. Try later"},
        {"server error", server_->url("s500", "feed.json"), "GitHub answered with error 500"},
        {"not JSON", server_->url("files", "text.json"), "GitHub sent something we could not read"},
        {"huge", server_->url("files", "huge.json"), "GitHub sent something we could not read"},
        {"no tag", server_->url("files", "untagged.json"), "the newest release has no version"},
        {"no zip", server_->url("files", "nozip.json"), "version 2026-03-05 number 2 has no zip to download"},
        {"plain HTTP elsewhere", "http://example.invalid/feed",
         "could not reach GitHub. Check your internet connection"},
    };
    put(www() / "text.json", "<html>rate limit page</html>");
    // Well-formed JSON, but the brackets and quotes put it 4 bytes over the limit on the size of a
    // feed.
    put(www() / "huge.json", "[\"" + std::string(MAX_FEED_BYTES, 'x') + "\"]");
    put(www() / "untagged.json", R"({"assets": []})");
    // Two zips, neither with this platform's name, leave no way to choose. The tag's trailing "-2"
    // is told as "number 2".
    put(www() / "nozip.json",
        R"({"tag_name": "2026-03-05-2", "assets": [{"name": "a.zip"}, {"name": "b.zip"}, {"name": "c.tar"}]})");
    const Updater updater(setup());
    for (const Case& c : cases) EXPECT_EQ(update_error([&] { updater.check(c.url); }), c.error) << c.what;

    serve_feed("files", "2026-01-01");  // this very build
    // An up-to-date copy is not an error: check() returns nothing and only the log tells of it.
    EXPECT_FALSE(updater.check());
    EXPECT_NE(log_text().find("checked: 2026-01-01 is the newest, this is 2026-01-01"), std::string::npos);
}

TEST(ReleaseFeed, ChoosesThisPlatformsArchive) {
    const AssetNames linux_names{"TheQuorrel-Linux.zip", "TheQuorrel-Linux-"};
    // The order of preference is the exact name in any letter case, even when it comes later in
    // the list, then the prefix, then a zip that is the only one there. Two unknown zips give no
    // choice, and a name ending in ".zip.sig" does not count as a zip.
    struct Case {
        const char* assets;
        const char* chosen;
    } cases[] = {
        {R"([{"name":"TheQuorrel-Linux-2026.zip"},{"name":"thequorrel-linux.ZIP"}])", "thequorrel-linux.ZIP"},
        {R"([{"name":"Other.zip"},{"name":"TheQuorrel-Linux-2026.zip"}])", "TheQuorrel-Linux-2026.zip"},
        {R"([{"name":"notes.txt"},{"name":"Anything.zip"}])", "Anything.zip"},
        {R"([{"name":"One.zip"},{"name":"Two.zip"}])", ""},
        {R"([{"name":"TheQuorrel-Linux.zip.sig"}])", ""},
        {R"("not a list")", ""},
    };
    for (const Case& c : cases) {
        const Release r =
            read_release(std::string(R"({"tag_name":"2026-02-01","assets":)") + c.assets + "}", linux_names);
        EXPECT_EQ(r.asset_name, c.chosen) << c.assets;
    }
    // Fields of the wrong type or range do not fail the feed. The numeric tag is treated as
    // absent, the size of -4 becomes 0, and the text loses the blanks around it.
    const Release r = read_release(
        R"({"tag_name": 7, "body": "  a\n\nb ", "assets": [{"name": "x.zip", "browser_download_url": "u", "size": -4}]})",
        linux_names);
    EXPECT_EQ(r.tag, "");  // not text: absent
    EXPECT_EQ(r.notes, "a\n\nb");
    EXPECT_EQ(r.changes(), "a");
    EXPECT_EQ(r.asset_url, "u");
    EXPECT_EQ(r.asset_size, 0u);
    EXPECT_EQ(r.describe(), "Release<, x.zip>");
    // The outermost value has to be an object; a list is refused outright.
    EXPECT_THROW(read_release("[1, 2]", linux_names), UpdateError);
}

TEST(MemberPaths, WhatAnUpdateMayWrite) {
    struct Case {
        const char* path;
        bool allowed;
    } cases[] = {
        {"TheQuorrel", true},
        {"_internal/hrtf/default.mhr", true},
        {"configuration.txt", true},
        {"_internal/config/x", true},
        {"", false},
        {"/etc/passwd", false},
        {"C:/Windows/x.dll", false},
        {"a/C:b", false},
        {"../outside.dll", false},
        {"_internal/../../x", false},
        {"config/settings.json", false},
        {"Config/keys.json", false},
        {"./config/keys.json", false},
        {"_internal//x", false},
        {"bad\nname", false},
        // Every spelling a platform takes for the player's folder, and the folder's own name as a file.
        {"config", false},
        {"CONFIG", false},
        {"config.", false},
        {"config /x", false},
        {"Config.../keys.json", false},
        {"conf\xC4\xB1g/keys.json", false},
        {"CONF\xC4\xB0G", false},
        {"_internal/name.", false},
        {"configs/x", true},
        {"_internal/config", true},
    };
    // The rules look at each part of the path. Windows drops dots and spaces at the end of a name,
    // so "config." and "config /x" would reach the player's folder, and a part that ends in a dot
    // is refused elsewhere too. The folder is protected at the top level only, so
    // "_internal/config" may be written, and "configs" is merely a similar name.
    for (const Case& c : cases) EXPECT_EQ(may_write(c.path), c.allowed) << c.path;

    // The prefix is a whole folder name with its slash, and every member must lie under it. One
    // loose file or a second top folder gives an empty prefix, as does an empty list.
    EXPECT_EQ(common_prefix({"The Quorrel/", "The Quorrel/a", "The Quorrel/b/c"}), "The Quorrel/");
    EXPECT_EQ(common_prefix({"The Quorrel/a", "Other/b"}), "");
    EXPECT_EQ(common_prefix({"The Quorrel/a", "loose.txt"}), "");
    EXPECT_EQ(common_prefix({}), "");
}

TEST_F(Updates, OnlyTheNewestCompleteStagedUpdateIsOfferedAndTheRestCleanedUp) {
    // Makes a staged folder by hand. The files on disk and the files listed in ready.json are
    // given separately, so that a lost file can be staged; each file simply contains its own path.
    auto stage = [&](const std::string& tag, const std::vector<std::string>& files, const std::string& remove,
                     const std::vector<std::string>& listed) {
        const fs::path folder = updates() / tag;
        fs::create_directories(folder / "payload");
        for (const auto& f : files) put(folder / "payload" / f, f);
        put(folder / "ready.json",
            nlohmann::json{{"tag", tag},
                           {"remove", remove.empty() ? nlohmann::json::array() : nlohmann::json{remove}},
                           {"files", listed}}
                .dump());
    };
    stage("2025-12-01", {"TheQuorrel"}, "", {"TheQuorrel"});                          // older than this build
    stage("2026-02-01", {"TheQuorrel"}, "_internal/old.dat", {"TheQuorrel"});         // ready
    stage("2026-02-01-2", {"TheQuorrel"}, "", {"TheQuorrel", "_internal/lost.pak"});  // lost a file
    stage("2026-02-02", {"TheQuorrel"}, "../../home/x", {"TheQuorrel"});              // would delete outside
    stage("2026-02-03", {"TheQuorrel"}, "config/progress.json", {});  // would delete the player's
    fs::create_directories(updates() / "2026-03-01" / "payload");     // half downloaded
    put(updates() / "2026-03-02" / "ready.json", "{not json");
    put(updates() / "update.log", "kept\n");

    const Updater updater(setup());
    // Three folders carry later tags and a ready.json but fail a check, so the choice is the
    // newest that passes and not the newest by name. A removal outside the game or in the player's
    // folder rules out the whole update, not just that one entry.
    const PendingUpdate pending = updater.pending_update();
    ASSERT_TRUE(pending.folder);
    EXPECT_EQ(pending.folder->filename(), "2026-02-01");
    EXPECT_EQ(pending.remove, std::vector<std::string>{"_internal/old.dat"});

    updater.clean_up_staging();
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(updates())) left.push_back(e.path().filename().string());
    // A directory iterator gives no particular order, so the names are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    // The cleaning spares the update on offer and the log, which lies in the same folder.
    EXPECT_EQ(left, (std::vector<std::string>{"2026-02-01", "update.log"}));

    // With two ready, the newer wins; an empty files list is not checked against the payload.
    stage("2026-02-05", {"TheQuorrel"}, "", {});
    EXPECT_EQ(updater.pending_update().folder->filename(), "2026-02-05");
    fs::remove_all(updates());
    // A missing updates folder is the normal state of a copy that has not updated yet, and reads
    // as nothing pending.
    EXPECT_FALSE(updater.pending_update().folder);
    updater.clean_up_staging();  // no folder: nothing to do, nothing thrown
}

TEST(UpdateLog, RotatesPastItsLimit) {
    TempDir dir("update-log");
    // The folder does not exist yet; the first write has to create it.
    const UpdateLog log(dir.path() / "updates");
    log.write("first");
    EXPECT_NE(slurp(log.path()).find(" first\n"), std::string::npos);
    // One byte past the limit. The next write must move this text to update.log.old, so the
    // current log then holds only the new line.
    put(log.path(), std::string(LOG_LIMIT + 1, 'x'));
    // The line break must come out as a space. Text from outside could otherwise add a line to the
    // log that looks like an entry of its own.
    log.write("second\nforged line");
    EXPECT_EQ(fs::file_size(dir.path() / "updates" / "update.log.old"), LOG_LIMIT + 1);
    const std::string text = slurp(log.path());
    // The time stamp takes 10 characters for the date, 1 for the space and 8 for the time, so the
    // message starts at 19.
    EXPECT_EQ(text.substr(19), " second forged line\n");               // after "YYYY-MM-DD HH:MM:SS"
    UpdateLog(dir.path() / "file" / "under-a-file").write("ignored");  // cannot be written: no throw
    put(dir.path() / "file", "");
    UpdateLog(dir.path() / "file").write("ignored");
}

TEST(CanUpdate, OnlyABuiltCopyInAFolderItCanWrite) {
    TempDir dir("can-update");
    // Builds a Platform from given facts instead of the real machine, so one run can cover
    // Windows, Linux and a Mac. A copy counts as built when its build folder is not the folder of
    // the program, and the write test gives a fixed answer.
    auto platform = [&](const std::string& name, bool built, bool writable, const fs::path& exe_dir) {
        PlatformInputs in;
        in.platform = name;
        in.executable_dir = exe_dir;
        in.build_dir = built ? dir.path() / "elsewhere" : exe_dir;
        in.source_dir = dir.path();
        in.temp_dir = dir.path() / "tmp";
        in.write_test = [writable](const fs::path&) { return writable; };
        return Platform(in);
    };
    const fs::path game = dir.path() / "game";
    fs::create_directories(game);
    fs::create_directories(dir.path() / "tmp" / "unzipped");
    const fs::path games = dir.path() / "usr" / "games";
    fs::create_directories(games);
    // Together with usr/games this gives the layout of a copy set up by the system's package
    // manager.
    fs::create_directories(dir.path() / "usr" / "share" / "games" / "the-quorrel");
    // The install folder is separate from the platform, so the two can disagree. In "probe fails"
    // the platform reports a writable folder, but the folder given does not exist and can_update()
    // finds that out with its own probe.
    struct Case {
        const char* what;
        Platform platform;
        fs::path install;
        std::pair<bool, std::string> answer;
    } cases[] = {
        {"source",
         platform("linux", false, true, game),
         game,
         {false, "this is the source version, which updates with git"}},
        {"mac",
         platform("mac", true, true, game),
         game,
         {false, "updating by itself only works on Windows and Linux"}},
        {"from the zip",
         platform("linux", true, true, dir.path() / "tmp" / "unzipped"),
         dir.path() / "tmp" / "unzipped",
         {false,
          "the game is running from inside the zip or from a temporary folder. Extract it to a folder of its "
          "own first"}},
        {"read-only",
         platform("windows", true, false, game),
         game,
         {false,
          "the game is running from inside the zip or from a temporary folder. Extract it to a folder of its "
          "own first"}},
        {"probe fails",
         platform("linux", true, true, game),
         dir.path() / "missing",
         {false, "the game is in a folder it cannot write to. Move it out of Program Files"}},
        {"packaged, even where it could write",
         platform("linux", true, true, games),
         games,
         {false, "this copy was installed with the system's package manager, which updates it"}},
        {"linux", platform("linux", true, true, game), game, {true, ""}},
        {"windows", platform("windows", true, true, game), game, {true, ""}},
    };
    // The answer and its sentence are compared together, so a refusal for the wrong reason fails
    // as well.
    for (const Case& c : cases) EXPECT_EQ(can_update(c.platform, c.install), c.answer) << c.what;
    // The probe writes a real file into the game folder and must take it away again.
    EXPECT_FALSE(fs::exists(game / ".update-probe"));
}

}  // namespace
