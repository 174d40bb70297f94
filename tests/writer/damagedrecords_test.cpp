// The set-aside file of a repair: its path beside the target, CSV quoting,
// one heading per table, and a file that cannot be written.

#include "writer/damagedrecords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture/recordingframe.h"
#include "writertesting.h"

namespace ravelin::writer {
namespace {

using testing::ReadAll;
using testing::TempFolder;

catalogue::TableNode Table(const std::string& name, std::vector<std::string> columns)
{
    catalogue::TableNode table;
    table.name = name;
    for (std::string& column : columns) {
        catalogue::COLUMN c;
        c.name = std::move(column);
        table.columns.push_back(std::move(c));
    }
    return table;
}

TEST(DamagedRecordFile, PathAndQuoting)
{
    EXPECT_EQ(DamagedRecordsPath("/data/blank.fdb"), "/data/blank.fdbDamaged.csv");
    EXPECT_EQ(DamagedRecordsPath("localhost:/data/blank.fdb"), "/data/blank.fdbDamaged.csv");
    const struct {
        std::vector<std::string> fields;
        std::string line;
    } cases[] = {
        {{"plain", "", "12"}, "plain,,12\r\n"},
        {{"a,b", "say \"hi\"", "two\nlines", "cr\r"}, "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\"\r\n"},
        {{"gr\xc3\xbc\xc3\x9f"}, "gr\xc3\xbc\xc3\x9f\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvLine(c.fields), c.line);
}

// One repair's records, each table headed once, put in place at the end
// and replacing what an earlier repair set aside.
TEST(DamagedRecordFile, EachTableIsHeadedOnceAndTheFileIsReplacedByTheNextRepair)
{
    TempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.File("t.fdbDamaged.csv");
    const catalogue::TableNode a = Table("A", {"ID", "NAME"});
    const catalogue::TableNode b = Table("B", {"X"});
    const std::string expected = "TABLE,PAGE,SLOT,ID,NAME\r\nA,90,3,1,\"x,y\"\r\nA,91,0,2,\r\n"
                                 "TABLE,PAGE,SLOT,X\r\nB,95,7,9\r\n";
    for (int repair = 0; repair < 2; ++repair) {
        SCOPED_TRACE(repair);
        fixture::RecordingFrame frame;
        job::WorkerLink link = frame.Link();
        DamagedRecordFile file(path);
        file.SetLink(&link);
        EXPECT_TRUE(file.SetAside(a, 90, 3, {"1", "x,y"}));
        EXPECT_TRUE(file.SetAside(a, 91, 0, {"2", ""}));
        EXPECT_TRUE(file.SetAside(b, 95, 7, {"9"}));
        EXPECT_TRUE(file.Finish());
        EXPECT_EQ(ReadAll(path), expected);
        EXPECT_EQ(frame.logLines, (std::vector<std::string>{"Damaged records are set aside in " + path, ""}));
    }
    // A repair that set nothing aside leaves no file of its own.
    DamagedRecordFile unused(folder.File("u.fdbDamaged.csv"));
    EXPECT_TRUE(unused.Finish());
    EXPECT_FALSE(std::filesystem::exists(folder.File("u.fdbDamaged.csv")));
}

// Where the file cannot be created, or cannot be put in place at the end (a
// folder in its place), the failure is logged once and Finish says so: none
// of the records is kept.
TEST(DamagedRecordFile, AFileThatCannotBeWrittenIsReportedAndKeepsNothing)
{
    TempFolder folder;
    ASSERT_TRUE(folder.Ok());
    std::filesystem::create_directory(folder.File("blocked.fdbDamaged.csv"));
    const struct {
        std::string path;
        bool setAside;  // what SetAside yields
        const char* reason;
    } cases[] = {
        {folder.File("no such folder/t.fdbDamaged.csv"), false, "No such file or directory"},
        {folder.File("blocked.fdbDamaged.csv"), true, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        fixture::RecordingFrame frame;
        job::WorkerLink link = frame.Link();
        DamagedRecordFile file(c.path);
        file.SetLink(&link);
        const catalogue::TableNode a = Table("A", {"ID"});
        EXPECT_EQ(file.SetAside(a, 90, 3, {"1"}), c.setAside);
        EXPECT_EQ(file.SetAside(a, 90, 4, {"2"}), c.setAside);
        EXPECT_FALSE(file.Finish());
        EXPECT_EQ(frame.logLines,
                  (std::vector<std::string>{"Damaged records could not be written to " + c.path + ": " + c.reason, ""}))
            << "the failure is logged once";
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.File("blocked.fdbDamaged.csv")));
}

}  // namespace
}  // namespace ravelin::writer
