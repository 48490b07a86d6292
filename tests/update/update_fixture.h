/*
 * Builds the world the updater tests run in: two game versions, their archives, a feed, a web
 * server and an installed copy of the older version. The constructor makes them in that order,
 * because the feed needs both the server's address and the size of a finished archive. Tests then
 * call serve_feed() to change how the archive is served or which one is named, and pass setup() to
 * an Updater.
 */
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "support/range_server.h"
#include "support/temp_dir.h"
#include "update/updater.h"
#include "util/run_command.h"

namespace quorrel::testing_support {

// Bytes that do not compress, so that a changed file costs its real size.
inline std::string noise(std::size_t n, unsigned seed) {
    // The generator's output is fixed by the C++ standard, so equal sizes and seeds give equal
    // bytes. That is how default.mhr comes out identical in both versions.
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

// Two versions of a generated game folder, their release archives made by
// scripts/package.sh and served with a feed from this machine; an installed
// copy of the first version; the updater's own folder.
class UpdateFixture : public ::testing::Test {
protected:
    // Between the versions the launcher and the pack change, new.dat appears, old.dat goes, and
    // notes.txt and default.mhr stay the same. Tests rely on these counts: 3 to fetch, 2
    // unchanged, 1 to remove.
    UpdateFixture() {
        const auto v1 = dir_.path() / "v1";
        put(v1 / "TheQuorrel", "#!/bin/sh\necho one\n");
        put(v1 / "notes.txt", "read me");
        put(v1 / "_internal" / "gamedata.pak", noise(400000, 1));
        put(v1 / "_internal" / "hrtf" / "default.mhr", noise(50000, 2));
        put(v1 / "_internal" / "old.dat", "gone in the next version");
        const auto v2 = dir_.path() / "v2";
        put(v2 / "TheQuorrel", "#!/bin/sh\necho two\n");
        put(v2 / "notes.txt", "read me");
        put(v2 / "_internal" / "gamedata.pak", noise(300000, 3));
        put(v2 / "_internal" / "hrtf" / "default.mhr", noise(50000, 2));
        put(v2 / "_internal" / "new.dat", "new in this version");
        for (const auto& v : {v1, v2})
            std::filesystem::permissions(v / "TheQuorrel", std::filesystem::perms::owner_exec,
                                         std::filesystem::perm_options::add);
        package(v1, www() / "v1.zip");
        package(v2, www() / "TheQuorrel-Linux.zip");
        std::filesystem::copy(v1, install(), std::filesystem::copy_options::recursive);
        // Added after packaging, so no archive holds it; tests check that it survives an update.
        put(install() / "config" / "settings.json", "{\"mine\": true}");
        server_ = std::make_unique<RangeServer>(www());
        serve_feed("files", "2026-02-01");
    }

    std::filesystem::path www() const { return dir_.path() / "www"; }
    std::filesystem::path install() const { return dir_.path() / "install"; }
    std::filesystem::path updates() const { return dir_.path() / "cache" / "updates"; }
    std::filesystem::path v2() const { return dir_.path() / "v2"; }

    // A void function of its own because ASSERT_TRUE returns from where it stands, which a
    // constructor does not allow. A failure here does not stop the constructor.
    static void package(const std::filesystem::path& folder, const std::filesystem::path& zip) {
        const auto r = run_command({"/bin/bash", std::string(QUORREL_SOURCE_DIR) + "/scripts/package.sh",
                                    "--from", folder.string(), "--out", zip.string()},
                                   120);
        ASSERT_TRUE(r && r->exit_code == 0) << "package.sh failed for " << folder;
    }

    // feed.json naming `archive` (served in `mode`) as the release `tag`.
    void serve_feed(const std::string& mode, const std::string& tag,
                    const std::string& archive = "TheQuorrel-Linux.zip") {
        // The Windows archive comes first, so that choosing by position would fail. The text has
        // CRLF line ends and a second paragraph for changes() to deal with.
        const nlohmann::json feed = {
            {"tag_name", tag},
            {"body", "Faster footsteps.\r\nQuieter wind.\r\n\r\nThanks to everyone who tested."},
            {"assets",
             {{{"name", "TheQuorrel-Windows.zip"},
               {"browser_download_url", server_->url("files", "w.zip")},
               {"size", 1}},
              {{"name", "TheQuorrel-Linux.zip"},
               {"browser_download_url", server_->url(mode, archive)},
               {"size", std::filesystem::file_size(www() / archive)}}}}};
        put(www() / "feed.json", feed.dump());
    }

    UpdaterSetup setup() const {
        UpdaterSetup s;
        s.install_dir = install();
        s.updates_dir = updates();
        s.version = "2026-01-01";
        // The feed is served normally whatever mode the archive has, so a misbehaving host is met
        // at the archive and not at the check.
        s.feed_url = server_->url("files", "feed.json");
        s.asset = {"TheQuorrel-Linux.zip", "TheQuorrel-Linux-"};
        s.game_exe = "TheQuorrel";
        s.release_key = "";  // releases unsigned, as in a build made without a key
        return s;
    }

    std::string log_text() const { return slurp(updates() / "update.log"); }

    TempDir dir_{"updater"};
    std::unique_ptr<RangeServer> server_;
};

}  // namespace quorrel::testing_support
