// A file written fresh: whatever is in its place (an older file, a link, a
// folder) is replaced or reported, never written through or added to; a
// full disk is reported and leaves the older file whole; nothing temporary
// stays behind.

#include "extract/freshfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fixture/smalldisk.h"
#include "ods/scratchdir.h"

namespace ravelin::extract {
namespace {

namespace fs = std::filesystem;
using ods::testing::ScratchDir;

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FreshFile, ReplacesWhatIsInItsPlaceWithoutFollowingIt)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path outside = dir.path() / "outside";
    fs::create_directory(outside);
    const fs::path kept = outside / "kept.txt";
    std::ofstream(kept) << "the user's own file";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        const char* error;  // nullptr: written
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, nullptr},
        {"an earlier run's longer file",
         [](const fs::path& path) { std::ofstream(path) << std::string(300, 'e'); }, nullptr},
        {"a link to a file", [&kept](const fs::path& path) { fs::create_symlink(kept, path); }, nullptr},
        {"a link to nowhere", [&outside](const fs::path& path) { fs::create_symlink(outside / "new.txt", path); },
         nullptr},
        {"a link to a folder", [&outside](const fs::path& path) { fs::create_directory_symlink(outside, path); },
         nullptr},
        {"a folder", [](const fs::path& path) { fs::create_directories(path / "inside"); }, "Is a directory"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir.path() / ("case" + std::to_string(++n));
        fs::create_directory(folder);
        const fs::path path = folder / "t.fdbViews.txt";
        c.plant(path);
        std::string error;
        const bool written = WriteFreshFile(path.string(), "this run", error);
        EXPECT_EQ(written, c.error == nullptr) << error;
        if (c.error == nullptr) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
            EXPECT_EQ(Read(path), "this run");
        } else {
            EXPECT_EQ(error, path.string() + ": " + c.error);
            EXPECT_TRUE(fs::is_directory(path / "inside"));
        }
        EXPECT_EQ(Names(folder), std::vector<std::string>{"t.fdbViews.txt"}) << "no temporary file is left";
    }
    EXPECT_EQ(Read(kept), "the user's own file");
    EXPECT_EQ(Names(outside), std::vector<std::string>{"kept.txt"});
}

// Until Commit the final name holds what it held; a file never committed
// (given up, or destroyed) leaves nothing of its own.
TEST(FreshFile, TheFinalNameChangesOnlyAtCommit)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path path = dir.path() / "t.fdbIndices.txt";
    std::ofstream(path) << "earlier";
    {
        FreshFile file(path.string());
        ASSERT_TRUE(file.Write("first piece, "));
        ASSERT_TRUE(file.Write("second piece"));
        EXPECT_EQ(Read(path), "earlier");
        EXPECT_EQ(Names(dir.path()).size(), 2u);
        ASSERT_TRUE(file.Commit()) << file.ErrorText();
        EXPECT_TRUE(file.Committed());
    }
    EXPECT_EQ(Read(path), "first piece, second piece");
    {
        FreshFile abandoned(path.string());
        ASSERT_TRUE(abandoned.Write("never put in place"));
    }
    {
        FreshFile discarded(path.string());
        ASSERT_TRUE(discarded.Write("never put in place"));
        discarded.Discard();
    }
    EXPECT_EQ(Read(path), "first piece, second piece");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"t.fdbIndices.txt"});

    // Nothing written: an empty file.
    FreshFile empty(path.string());
    ASSERT_TRUE(empty.Commit()) << empty.ErrorText();
    EXPECT_EQ(Read(path), "");

    FreshFile noFolder((dir.path() / "no such folder" / "t.txt").string());
    EXPECT_FALSE(noFolder.Write("x"));
    EXPECT_TRUE(noFolder.Failed());
    EXPECT_EQ(noFolder.ErrorText(), (dir.path() / "no such folder" / "t.txt").string() + ": No such file or directory");
    EXPECT_FALSE(noFolder.Commit());
}

// A full disk: the write that does not fit is reported, the file is not put
// in place, the earlier file keeps its bytes and the disk is left as it was.
TEST(FreshFile, AFullDiskIsReportedAndLeavesTheEarlierFileWhole)
{
    fixture::SmallDisk disk;
    if (!disk.Ok())
        GTEST_SKIP() << disk.Why();
    const std::string path = disk.File("t.fdbDamaged.csv");
    std::ofstream(path) << "earlier rows";
    ASSERT_TRUE(disk.Fill());
    FreshFile file(path);
    const std::string rows(64 * 1024, 'r');
    const bool written = file.Write(rows) && file.Commit();
    EXPECT_FALSE(written);
    EXPECT_EQ(file.ErrorText(), path + ": No space left on device");
    EXPECT_EQ(Read(path), "earlier rows");
    EXPECT_EQ(Names(disk.path()), (std::vector<std::string>{"filler", "t.fdbDamaged.csv"}));
}

}  // namespace
}  // namespace ravelin::extract
