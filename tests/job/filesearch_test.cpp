#include "job/filesearch.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixture/recordingframe.h"
#include "ods/scratchdir.h"

namespace ravelin::job {
namespace {

namespace fs = std::filesystem;
using fixture::RecordingFrame;
using ods::testing::ScratchDir;

// The OK boxes the worker would have shown.
class RecordingDialogs final : public WorkerDialogs {
public:
    // Every text passed to either box, in call order; the tests expect it to stay empty, or to
    // hold only the abort text after a stop.
    std::vector<std::string> shown;
    int ShowMessageDialog(const std::string& text, MessageButtons) override
    {
        shown.push_back(text);
        return kAnswerOk;
    }
    int ShowMessageOk(const std::string& text) override
    {
        shown.push_back(text);
        return kAnswerOk;
    }
    // Declines and records nothing, so a connection prompt would not appear in shown.
    int ShowConnectionDialog(ConnectionAnswer&) override { return kAnswerNo; }
};

// A fatal assertion here returns only from MakeFile, not from the calling test, so a failed size
// leaves the test running with a wrong file.
void MakeFile(const fs::path& path, std::uint64_t size)
{
    {
        // The stream is closed at the end of this inner scope, so the file exists with length zero
        // before truncate gives it its size.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
    }
    // Sparse: the size is set without writing the bytes.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

// One search run synchronously against recording receivers.
struct SearchRun {
    RecordingFrame frame;
    RecordingDialogs dialogs;
    // Shared with RunSearch: it reads searchStop and clears searchRunning, and it fills results.
    SearchState state;
    // Passed to the search by reference; after a stop the test expects it empty.
    std::string currentLogLine;
    // Texts of the results when UM_SEARCH_RESULTS arrived (the dialog's view).
    std::vector<FILEPROP> delivered;

    SearchRun()
    {
        // Copies the results at the moment the results message goes out, because the search may
        // empty state.results afterwards, as it does after a stop.
        frame.onSend = [this](const RecordingFrame::Sent& sent) {
            if (sent.message == UM_SEARCH_RESULTS)
                delivered = state.results;
        };
    }

    // Raises searchRunning before the call, as the search's caller does, so the tests can check
    // that RunSearch lowers it again; an empty formatter is the default.
    void Run(const std::string& start, bool subfolders, TimeFormatter format = {})
    {
        SearchParams params;
        params.startPath = start;
        params.subfolders = subfolders;
        params.formatTime = std::move(format);
        state.searchRunning = true;
        RunSearch(params, SearchLink{frame, dialogs, currentLogLine, state});
    }

    // Strips the scratch root so expected lists do not depend on where the scratch folder lives;
    // lexically_relative works on the text only, so the tests also check the raw paths for "." and
    // ".." segments.
    std::vector<std::string> DeliveredPaths(const fs::path& root) const
    {
        std::vector<std::string> paths;
        for (const FILEPROP& file : delivered)
            paths.push_back(fs::path(file.path).lexically_relative(root).string());
        return paths;
    }
    // Matches on the last path component only; the pointer stays valid only while delivered is not
    // changed.
    const FILEPROP* Find(const std::string& name) const
    {
        for (const FILEPROP& file : delivered) {
            if (fs::path(file.path).filename() == name)
                return &file;
        }
        return nullptr;
    }
};

// root/
//   a.gdb  B.IB  notes.txt  x.gdbx  .hidden.gdb
//   sub/c.Gdb  sub/deeper/d.ib
//   .secret/e.gdb                  (hidden folder)
//   folder.gdb/f.txt               (a folder is no database file)
//   loop/self -> ..                (symbolic link back up)
//   up -> .                        (symbolic link to itself' folder)
//   link.gdb -> sub/c.Gdb          (symbolic link to a database file)
class SearchTree : public ::testing::Test {
protected:
    // An assertion failing in SetUp skips the test body. Links are made last, after their targets
    // exist; loop/self and up both resolve to the root, so a search that entered folder links
    // would never end.
    void SetUp() override
    {
        ASSERT_TRUE(dir.ok());
        root = dir.path();
        for (const char* folder : {"sub", "sub/deeper", ".secret", "folder.gdb", "loop"})
            fs::create_directories(root / folder);
        for (const char* file : {"a.gdb", "B.IB", "notes.txt", "x.gdbx", ".hidden.gdb", "sub/c.Gdb", "sub/deeper/d.ib",
                                 ".secret/e.gdb", "folder.gdb/f.txt"})
            MakeFile(root / file, 100);
        // The target ".." is taken relative to the link's own folder, loop, so the link leads back
        // to the root.
        fs::create_directory_symlink("..", root / "loop" / "self");
        fs::create_directory_symlink(".", root / "up");
        fs::create_symlink("sub/c.Gdb", root / "link.gdb");
    }

    ScratchDir dir;
    fs::path root;
};

TEST_F(SearchTree, ListsDatabaseFilesInFolderOrder)
{
    struct Case {
        const char* name;
        std::string start;
        bool subfolders;
        std::vector<std::string> expected;
    };
    // B.IB follows a.gdb, so the order is not raw byte order, in which uppercase B would come
    // first. notes.txt, x.gdbx, .hidden.gdb, the hidden folder, folder.gdb and the contents of
    // both folder links never appear, while link.gdb, a link to a file, does.
    const Case cases[] = {
        {"subfolders", "", true, {"a.gdb", "B.IB", "link.gdb", "sub/c.Gdb", "sub/deeper/d.ib"}},
        {"start folder only", "", false, {"a.gdb", "B.IB", "link.gdb"}},
        {"path ending in a slash", "/", true, {"a.gdb", "B.IB", "link.gdb", "sub/c.Gdb", "sub/deeper/d.ib"}},
        {"path ending in a slash, no subfolders", "/", false, {"a.gdb", "B.IB", "link.gdb"}},
        {"a subfolder as start", "/sub", true, {"sub/c.Gdb", "sub/deeper/d.ib"}},
        {"a hidden folder chosen itself is searched", "/.secret", false, {".secret/e.gdb"}},
        {"a start through \"..\" lists the folder's own paths", "/sub/deeper/../..", false,
         {"a.gdb", "B.IB", "link.gdb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchRun run;
        // Each start is appended to the root's text: "" starts at the root itself, and "/" adds a
        // trailing slash that must not double up in the results.
        run.Run(root.string() + c.start, c.subfolders);
        EXPECT_EQ(run.DeliveredPaths(root), c.expected);
        for (const FILEPROP& file : run.delivered) {
            // Results must be normalised paths: no "//" left from the trailing-slash start, and no
            // "." or ".." segments from the "/sub/deeper/../.." start.
            EXPECT_EQ(file.path.find("//"), std::string::npos) << file.path;
            EXPECT_EQ(file.path.find("/../"), std::string::npos) << file.path;
            EXPECT_EQ(file.path.find("/./"), std::string::npos) << file.path;
        }
        // The first and last messages, one result message, no box, flags down.
        ASSERT_FALSE(run.frame.sent.empty());
        // The exact value pairs of the first and last progress messages are fixed here; the next
        // test checks the messages that come between them.
        EXPECT_EQ(run.frame.sent.front(), (RecordingFrame::Sent{UM_SEARCH_PROGRESS, 500, 1}));
        EXPECT_EQ(run.frame.sent.back(), (RecordingFrame::Sent{UM_SEARCH_PROGRESS, 0, 3}));
        EXPECT_EQ(std::count_if(run.frame.sent.begin(), run.frame.sent.end(),
                                [](const auto& s) { return s.message == UM_SEARCH_RESULTS; }),
                  1);
        EXPECT_TRUE(run.dialogs.shown.empty());
        // RunSearch must lower both flags on every path, so a later search is not seen as already
        // running or already stopped.
        EXPECT_FALSE(run.state.searchRunning);
        EXPECT_FALSE(run.state.searchStop);
    }
}

TEST_F(SearchTree, EveryStepIsAProgressStepBetweenStartAndEnd)
{
    SearchRun run;
    run.Run(root.string(), true);
    // Entries examined while listing the folders plus one per file found;
    // nothing else is sent between the start and the results.
    const auto& sent = run.frame.sent;
    const auto results = std::find_if(sent.begin(), sent.end(), [](const auto& s) { return s.message == UM_SEARCH_RESULTS; });
    ASSERT_NE(results, sent.end());
    // Every message between the start message and the results message must be the same step pair,
    // without exception.
    for (auto it = sent.begin() + 1; it != results; ++it)
        EXPECT_EQ(*it, (RecordingFrame::Sent{UM_SEARCH_PROGRESS, 0, 2}));
    // Eleven entries in root, two in sub, one in deeper, one in folder.gdb,
    // one in loop (the hidden folder is not listed); five files found.
    EXPECT_EQ(results - sent.begin() - 1, 11 + 2 + 1 + 1 + 1 + 5);
}

TEST(FileSearch, SizesInWholeKilobytes)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    struct Case {
        const char* file;
        std::uint64_t bytes;
        const char* shown;
    };
    // Sizes are shown in whole kilobytes, truncated: 1023 bytes gives 0 and 2047 gives 1. Five
    // gibibytes is 5368709120 bytes, more than 32 bits hold, and shows as 5242880.
    const Case cases[] = {
        {"empty.gdb", 0, "0"},
        {"under-a-kilobyte.gdb", 1023, "0"},
        {"one-kilobyte.gdb", 1024, "1"},
        {"just-over.ib", 2047, "1"},
        {"five-gigabytes.gdb", 5ULL * 1024 * 1024 * 1024, "5242880"},
    };
    for (const Case& c : cases)
        MakeFile(dir.path() / c.file, c.bytes);
    SearchRun run;
    // Without subfolders only the five files of the scratch folder are searched.
    run.Run(dir.path().string(), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const FILEPROP* file = run.Find(c.file);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->size, c.shown);
    }
}

TEST(FileSearch, TimesOfTheFileInTheGivenFormat)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path path = dir.path() / "dated.gdb";
    MakeFile(path, 10);
    // Accessed 2001-02-03 04:05:06 UTC, modified 2010-11-12 13:14:15 UTC.
    const timespec times[2] = {{981173106, 0}, {1289567655, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const auto format = [](const std::tm& t) {
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
        return std::string(text);
    };
    // The text behind getenv's pointer may change once setenv runs, so it is copied before TZ is
    // set to UTC.
    const char* saved = std::getenv("TZ");
    const std::string savedZone = saved ? saved : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    SearchRun run;
    // TZ is UTC only during the run, so the times convert to the UTC texts whatever zone the
    // machine is in.
    run.Run(dir.path().string(), false, format);
    // TZ is restored before the assertions below, because a failing ASSERT would return before
    // reaching it.
    if (saved)
        ::setenv("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    ASSERT_EQ(run.delivered.size(), 1u);
    EXPECT_EQ(run.delivered[0].modified, "2010-11-12 13:14:15");
    EXPECT_EQ(run.delivered[0].accessed, "2001-02-03 04:05:06");
    // The creation time where the file system keeps one.
    struct statx info {};
    // File systems without a birth time leave STATX_BTIME clear in stx_mask; then the created text
    // must be empty, otherwise filled.
    ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info), 0);
    EXPECT_EQ(run.delivered[0].created.empty(), !(info.stx_mask & STATX_BTIME));
}

TEST(FileSearch, TimesNotAfterTheEndOf1899AreEmpty)
{
    const char* saved = std::getenv("TZ");
    const std::string savedZone = saved ? saved : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const auto format = [](const std::tm& t) {
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
        return std::string(text);
    };
    // 1899-12-30 00:00:00 UTC is -2209161600 seconds from 1970.
    struct Case {
        const char* name;
        std::int64_t seconds;
        const char* shown;
    };
    // The cutoff itself is empty: -2209161600 gives "", -2209161599 gives the 00:00:01 text.
    // 4102444800 exceeds 2147483647, so seconds pass through as 64-bit values.
    const Case cases[] = {
        {"a day earlier", -2209161600 - 86400, ""},
        {"one second earlier", -2209161601, ""},
        {"exactly midnight", -2209161600, ""},
        {"one second later", -2209161599, "1899-12-30 00:00:01"},
        {"the epoch", 0, "1970-01-01 00:00:00"},
        {"past 2038", 4102444800, "2100-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only non-fatal checks run in this loop, so the zone restore below is always reached.
        EXPECT_EQ(FileTimeText(c.seconds, format), c.shown);
    }
    if (saved)
        ::setenv("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(FileSearch, DatabaseAndHiddenNames)
{
    struct Case {
        const char* name;
        bool database;
        bool hidden;
    };
    // Only a final ".gdb" or ".ib" counts, in any case: "x.gdb.bak", "x.ibx" and a bare "gdb" do
    // not. A leading dot makes a name hidden even when it is a database name, and in the search
    // tree such names are left out.
    const Case cases[] = {
        {"EMPLOYEE.GDB", true, false}, {"employee.gdb", true, false}, {"x.Ib", true, false},
        {"x.gdb.bak", false, false},   {"x.ibx", false, false},       {"gdb", false, false},
        {".gdb", true, true},          {".old.ib", true, true},       {"a.txt", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsDatabaseFileName(c.name), c.database);
        EXPECT_EQ(IsHiddenName(c.name), c.hidden);
    }
}

TEST_F(SearchTree, StopLeavesNoResultsAndSaysSoOnce)
{
    struct Case {
        const char* name;
        // Stop when this many messages have been sent (0: before the start).
        std::size_t stopAfter;
    };
    const Case cases[] = {
        {"stopped before the worker starts", 0},
        {"stopped on the start message", 1},
        {"stopped while folders are listed", 3},
        {"stopped at the first file found", 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchRun run;
        run.state.searchStop = c.stopAfter == 0;
        // The snapshot callback set in SearchRun's constructor is kept and called first, so
        // delivered is still filled when the stop is raised.
        const auto deliver = run.frame.onSend;
        // Captures run and c by reference; the callback lives inside run, which outlives the
        // search.
        run.frame.onSend = [&](const RecordingFrame::Sent& sent) {
            deliver(sent);
            if (run.frame.sent.size() == c.stopAfter)
                run.state.searchStop = true;
        };
        run.dialogs.shown.clear();
        std::string lineWhenShown;
        run.Run(root.string(), true);
        // However early the stop comes, the results are dropped, the abort text is shown exactly
        // once, the log line is emptied, and both flags are lowered so the next search runs.
        EXPECT_TRUE(run.state.results.empty());
        EXPECT_EQ(run.dialogs.shown, std::vector<std::string>{"Process aborted by user."});
        EXPECT_TRUE(run.currentLogLine.empty());
        EXPECT_FALSE(run.state.searchStop);
        EXPECT_FALSE(run.state.searchRunning);
        // The results message still comes (the dialog gives its controls
        // back), the end of the progress comes after it.
        const auto& sent = run.frame.sent;
        const auto results = std::find_if(sent.begin(), sent.end(), [](const auto& s) { return s.message == UM_SEARCH_RESULTS; });
        ASSERT_NE(results, sent.end());
        EXPECT_EQ(sent.back(), (RecordingFrame::Sent{UM_SEARCH_PROGRESS, 0, 3}));
        // Fewer files reached the dialog than a full search finds.
        EXPECT_LT(run.delivered.size(), 5u);
    }
}

TEST(FileSearch, FolderThatCannotBeListedGivesNothing)
{
    SearchRun run;
    // The missing start folder shows no box and delivers no file, yet the run still ends with the
    // closing progress message.
    run.Run("/nonexistent/ravelin-search", true);
    EXPECT_TRUE(run.delivered.empty());
    EXPECT_TRUE(run.dialogs.shown.empty());
    EXPECT_EQ(run.frame.sent.back(), (RecordingFrame::Sent{UM_SEARCH_PROGRESS, 0, 3}));
}

TEST(FileSearch, WorkerThreadReportsAndClearsTheRunningFlag)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    MakeFile(dir.path() / "one.gdb", 1);
    RecordingFrame frame;
    RecordingDialogs dialogs;
    SearchState state;
    std::string line;
    CSearchThread worker;
    // Brace order fills start path and subfolders and leaves the last two members
    // value-initialised; Join must return before the shared state is read.
    worker.Start(SearchParams{dir.path().string(), true, {}, {}}, SearchLink{frame, dialogs, line, state});
    worker.Join();
    EXPECT_FALSE(state.searchRunning);
    ASSERT_EQ(state.results.size(), 1u);
    EXPECT_EQ(state.results[0].path, (dir.path() / "one.gdb").string());
}

}  // namespace
}  // namespace ravelin::job
