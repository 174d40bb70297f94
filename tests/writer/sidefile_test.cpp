/*
 * Tests the side files a repair writes next to its target: how each path is formed from a target
 * name that may carry a host prefix, how appended statements are held until Finish and then
 * written as UTF-16LE text, and how a failure is reported for its path. A SideFiles object gathers
 * statements per path. Open and Append do not create the file; only Finish puts it in place,
 * replacing whatever an earlier repair left there. FailureText gives the path and the system's
 * reason, or an empty text while nothing has failed.
 */
#include "writer/sidefile.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "writertesting.h"

namespace ravelin::writer {
namespace {

using testing::ReadAll;
using testing::TempFolder;

// The UTF-16LE bytes of an ASCII text.
std::string Wide(const std::string& ascii)
{
    // Each ASCII byte is followed by a zero byte, so "AB" gives the four bytes 'A', 0, 'B', 0; the
    // input must hold only bytes below 0x80 for this to be UTF-16LE.
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

TEST(SideFile, PathIsTheTargetPathWithTheKindAppended)
{
    const std::vector<std::tuple<std::string, SideFileKind, std::string>> cases = {
        {"/data/blank.ib", SideFileKind::Views, "/data/blank.ibViews.txt"},
        {"/data/blank.ib", SideFileKind::Indices, "/data/blank.ibIndices.txt"},
        {"relative.fdb", SideFileKind::Views, "relative.fdbViews.txt"},
        {"localhost:/data/blank.fdb", SideFileKind::Views, "/data/blank.fdbViews.txt"},
        {"db.example/3051:/srv/t.fdb", SideFileKind::Indices, "/srv/t.fdbIndices.txt"},
        {"[::1]:/srv/t.fdb", SideFileKind::Views, "/srv/t.fdbViews.txt"},
        {"inet://host:3051/srv/t.fdb", SideFileKind::Views, "/srv/t.fdbViews.txt"},
        {"/data/a:b/t.fdb", SideFileKind::Views, "/data/a:b/t.fdbViews.txt"},
    };
    for (const auto& [target, kind, expected] : cases) {
        SCOPED_TRACE(target);
        EXPECT_EQ(SideFilePath(target, kind), expected);
    }
}

TEST(SideFile, StatementsAreAppendedAsUtf16WithSemicolonAndTwoLineBreaks)
{
    TempFolder folder;
    ASSERT_TRUE(folder.Ok());
    // SideFilePath only forms the name, so the file need not exist yet.
    const std::string path = SideFilePath(folder.File("blank.ib"), SideFileKind::Views);

    SideFiles repair;
    ASSERT_TRUE(repair.Open(path));
    ASSERT_TRUE(repair.Append(path, "CREATE VIEW  V(X,Y)AS SELECT * FROM T"));
    // This statement holds a two-byte and a three-byte UTF-8 sequence; the expected bytes below
    // show each becoming one little-endian UTF-16 code unit, not widened byte by byte as Wide
    // does.
    ASSERT_TRUE(repair.Append(path, "CREATE VIEW  \xC3\x84(\xE2\x82\xAC)AS SELECT * FROM T"));
    // In place at the repair's end.
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(repair.Finish());
    const std::string first = Wide("CREATE VIEW  V(X,Y)AS SELECT * FROM T;\r\n\r\n");
    const std::string second = Wide("CREATE VIEW  ") + std::string("\xC4\x00", 2) + Wide("(") +
                               std::string("\xAC\x20", 2) + Wide(")AS SELECT * FROM T;\r\n\r\n");
    EXPECT_EQ(ReadAll(path), first + second);

    // The next repair into the same target replaces the file: its own
    // statements only, however many repairs came before.
    for (int run = 0; run < 2; ++run) {
        SideFiles next;
        // No Open call here: Append alone is enough for Finish to create the file.
        ASSERT_TRUE(next.Append(path, "CREATE VIEW  V(X,Y)AS SELECT * FROM T"));
        ASSERT_TRUE(next.Finish());
        EXPECT_EQ(ReadAll(path), first);
    }
    // A repair that opens the file and writes nothing leaves it empty.
    SideFiles empty;
    ASSERT_TRUE(empty.Open(path));
    ASSERT_TRUE(empty.Finish());
    EXPECT_EQ(ReadAll(path), "");
}

TEST(SideFile, AFileThatCannotBeWrittenSaysWhy)
{
    TempFolder folder;
    ASSERT_TRUE(folder.Ok());
    // The parent folders do not exist, so Open fails at once and the failure text holds the
    // system's reason.
    const std::string noFolder = folder.File("no/such/folder/t.ibIndices.txt");
    const std::string blocked = folder.File("t.ibViews.txt");
    // A directory with the side file's name lets Append succeed; the failure shows only when
    // Finish puts the file in place.
    std::filesystem::create_directory(blocked);
    SideFiles repair;
    EXPECT_FALSE(repair.Open(noFolder));
    EXPECT_FALSE(repair.Append(noFolder, "CREATE INDEX  IX ON T(A)"));
    EXPECT_EQ(repair.FailureText(noFolder), noFolder + ": No such file or directory");
    // A folder in the file's place: found when the file is put in place.
    EXPECT_TRUE(repair.Append(blocked, "CREATE VIEW  V(X)AS SELECT * FROM T"));
    EXPECT_EQ(repair.FailureText(blocked), "");
    EXPECT_FALSE(repair.Finish());
    EXPECT_EQ(repair.FailureText(blocked), blocked + ": Is a directory");
    // Neither failure leaves anything behind: no file appears under the missing folders and the
    // blocking folder stays empty.
    EXPECT_FALSE(std::filesystem::exists(noFolder));
    EXPECT_TRUE(std::filesystem::is_empty(blocked));
}

}  // namespace
}  // namespace ravelin::writer
