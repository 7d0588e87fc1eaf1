/*
 * Tests the page-folder functions in a fresh temporary folder for each test. SetUp makes the
 * folder with mkdtemp, Touch puts one-byte files into it, and TearDown gives the owner all
 * permissions back before removing it, since one test takes write permission away. The cases cover
 * page names, each refusal of CheckPageFolder, which names count as pages, when a run's numbering
 * is allowed, and shell-pattern matching for other files.
 */
#include "tools/cli/PageFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class PageFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/pagefolder-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the new folder's path.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        // Without this a folder left read-and-execute only would keep its files from being
        // removed.
        fs::permissions(m_folder, fs::perms::owner_all);
        fs::remove_all(m_folder);
    }
    // The temporary stream closes at the end of the statement, so the file is complete when Touch
    // returns.
    void Touch(const std::string& name) { std::ofstream(m_folder / name) << "x"; }

    fs::path m_folder;
};

TEST_F(PageFolderTest, NamesHaveThreeDigitsAtLeast)
{
    EXPECT_EQ(cli::PageFileName(1, "tif"), "page-001.tif");
    EXPECT_EQ(cli::PageFileName(1234, "bmp"), "page-1234.bmp");
}

TEST_F(PageFolderTest, TheFolderIsCheckedBeforeASheetIsFed)
{
    Touch("file");
    EXPECT_EQ(cli::CheckPageFolder(m_folder.string(), 1000), "");
    EXPECT_EQ(cli::CheckPageFolder((m_folder / "missing").string(), 0),
              "the folder " + (m_folder / "missing").string() + " does not exist");
    EXPECT_EQ(cli::CheckPageFolder((m_folder / "file").string(), 0), (m_folder / "file").string() + " is not a folder");
    // 1 << 62 bytes, about 4 EiB, is expected to exceed the free space of the test machine's file
    // system.
    EXPECT_NE(cli::CheckPageFolder(m_folder.string(), 1ull << 62).find("has no room for a page"), std::string::npos);
    // root passes access() whatever the permission bits say, so the not-writable case is checked
    // only for other users.
    if (geteuid() != 0) {
        fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_NE(cli::CheckPageFolder(m_folder.string(), 0).find("is not writable"), std::string::npos);
    }
}

TEST_F(PageFolderTest, PagesOfAnEarlierRunAreKeptUnlessForcedOrNumberedAfter)
{
    // For {"tif"} only page-001.tif and page-004.tif count, giving 4; the .part, digitless and
    // ".tiff" names are skipped, and {"bmp", "pgm"} sees only page-007.bmp.
    for (const char* name : {"page-001.tif", "page-004.tif", "page-009.tif.part", "page-007.bmp", "page-x.tif",
                             "page-8.tiff", "notes.txt"})
        Touch(name);
    const cli::PageKinds tiff = {"tif"};
    EXPECT_EQ(cli::HighestPageNumber(m_folder.string(), tiff), 4);
    EXPECT_EQ(cli::HighestPageNumber(m_folder.string(), {"bmp", "pgm"}), 7);
    const struct {
        int first;
        bool force;
        bool allowed;
    } cases[] = {{1, false, false}, {4, false, false}, {5, false, true}, {1, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string problem = cli::CheckPageNumbers(m_folder.string(), tiff, c.first, c.force);
        EXPECT_EQ(problem.empty(), c.allowed) << problem;
        if (!c.allowed) {
            EXPECT_NE(problem.find("up to page 4 of an earlier scan; --force replaces them, --batch-start 5"),
                      std::string::npos)
                << problem;
        }
    }
    EXPECT_EQ(cli::HighestPageNumber((m_folder / "missing").string(), tiff), 0);
}

// Tools that write files of fixed names or kinds (pictures, icons) keep
// those of an earlier run as the scanning tools keep pages.
TEST_F(PageFolderTest, FilesOfAnEarlierRunAreKeptUnlessForced)
{
    Touch("dialog-2-scan.png");
    Touch("dialog-1-profiles.png");
    // "dialogue.png" lacks the hyphen that "dialog-*.png" needs, so two files match and the sorted
    // first is dialog-1-profiles.png, with "1 more".
    Touch("dialogue.png");
    Touch("out.png");
    const std::string folder = m_folder.string();
    const struct {
        std::vector<std::string> patterns;
        bool force;
        std::string problem;
    } cases[] = {
        {{"dialog-*.png"},
         false,
         folder + "/dialog-1-profiles.png and 1 more of an earlier run are there already; --force replaces them"},
        {{"dialog-*.png"}, true, ""},
        {{"out.png"}, false, folder + "/out.png is there already; --force replaces it"},
        {{"icon-16.png", "icon-32.png"}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patterns.front());
        EXPECT_EQ(cli::CheckNewFiles(folder, c.patterns, c.force), c.problem);
    }
    // force does not get past a missing folder, since the folder checks run first.
    EXPECT_EQ(cli::CheckNewFiles(folder + "/missing", {"out.png"}, true),
              "the folder " + folder + "/missing does not exist");
}

} // namespace
