/*
 * Checks that different spellings of one folder get equal results from comparable_form, and that
 * different folders do not. The fixture builds a small real tree for each test, because links and
 * short names exist only on disk. Each test passes two spellings through form and compares the
 * results.
 */
#include "util/path_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "util/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace quorrel {
namespace {

// An error is recorded as a failure without stopping the test, so the comparison in the caller
// still runs.
fs::path form(const fs::path& p) {
    std::error_code ec;
    fs::path f = comparable_form(p, ec);
    EXPECT_FALSE(ec) << p << ": " << ec.message();
    return f;
}

class PathForm : public ::testing::Test {
protected:
    void SetUp() override {
        t = make_temp_folder("quorrel-path-form-");
        fs::create_directories(t / "Temporary Files" / "game");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(t, ec);
    }
    fs::path t;
};

TEST_F(PathForm, ALinkAndItsFolderAreOneFolder) {
    std::error_code ec;
    fs::create_directory_symlink(t / "Temporary Files", t / "link", ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    EXPECT_EQ(form(t / "link" / "game"), form(t / "Temporary Files" / "game"));
    // A part that does not exist yet keeps its place.
    EXPECT_EQ(form(t / "link" / "later"), form(t / "Temporary Files" / "later"));
}

#ifdef _WIN32
// %TEMP% may name the folder by its 8.3 alias and in any letter case.
TEST_F(PathForm, ShortNamesAndLetterCaseAreOneSpelling) {
    const fs::path long_name = t / "Temporary Files";
    std::wstring buffer(MAX_PATH, L'\0');
    const DWORD n = GetShortPathNameW(long_name.c_str(), buffer.data(), MAX_PATH);
    // The call returns 0 on failure, and the size it needs when the buffer is too small; only a
    // smaller value is the length written.
    if (n == 0 || n >= MAX_PATH) GTEST_SKIP() << "no short names on this volume";
    // Drops the unused null characters, which would otherwise become part of the path.
    buffer.resize(n);
    const fs::path short_name(buffer);
    EXPECT_EQ(form(short_name / "game"), form(long_name / "game"));
    std::wstring upper = (long_name / "game").wstring();
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    EXPECT_EQ(form(fs::path(upper)), form(long_name / "game"));
}
#else
// Names that differ only in letter case are two folders here.
TEST_F(PathForm, LetterCaseStaysApartWhereNamesDiffer) {
    // The fixture makes only the capitalised folder.
    EXPECT_NE(form(t / "temporary files" / "game"), form(t / "Temporary Files" / "game"));
}
#endif

}  // namespace
}  // namespace quorrel
