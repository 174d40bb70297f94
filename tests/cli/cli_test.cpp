// Runs the built ravelin-cli program the way a user does and checks what it
// prints, the report it saves, its exit code, and that the scanned file is
// left exactly as it was.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/demodatabase.h"
#include "fixture/pipesandsockets.h"
#include "fixture/samplegenerations.h"
#include "job/testfiles.h"

namespace {

namespace fs = std::filesystem;
using ravelin::fixture::MakeNamedPipe;
using ravelin::fixture::MakeSocketFile;
using ravelin::testing::DatabaseImage;
using ravelin::testing::LockHolder;
using ravelin::testing::ReadBytes;
using ravelin::testing::TempDir;
using ravelin::testing::WriteBytes;

// Expected on stderr, followed by a newline, for the file held by a LockHolder; that case ends
// with exit code 3 and no log line after the eleven opening lines.
const std::string kInUseText = "Cannot open the file because it is being used by another process.";
// The only log line after the opening lines for both the text file and the empty file, which also
// print "Invalid Database File." on stderr and exit with code 2.
const std::string kNoPageSizeText =
    "No page size could be found: the file is not a database, or too few of its pages can be read.";
// The log line expected for a 1 GiB sparse file that truncate extended from zero bytes, so every
// byte read is zero.
const std::string kZeroFilledText =
    "No page size could be found: the file holds zero bytes only where it was read (a sparse or zero-filled "
    "file: no page was ever written to it).";
// Goes on stderr ahead of the damage line itself when a shifted or truncated file is still read;
// those runs exit with code 0.
const std::string kDamagedText = "The file is damaged: the scan read what it holds.";
// Ends the "Pages shifted" message built in both the source-kind test and the repair test.
const std::string kReadWhereTheyStand = "; they are read where they stand.";
// Ends the "File truncated" message when the cut leaves part of a page.
const std::string kTruncatedEnd = ". The pages it holds are read; what lay past its end is lost.";

// One run's result; exitCode keeps -1 when the shell's status says the process did not exit
// normally, for example when it ended by a signal.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::vector<std::string> lines;  // out split at '\n'
};

// Wraps text for the POSIX shell in single quotes; an embedded quote closes the quoting, adds an
// escaped quote and reopens, so it's becomes 'it'\''s'. Nothing inside single quotes is expanded,
// so paths with spaces or $ reach the program unchanged.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// getline drops each '\n', so "a\nb\n" gives two lines and no empty third one; empty text gives no
// lines at all.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs the program with args; a run longer than limitSeconds (when given)
// is killed and yields exit code -1.
RunResult RunCli(const TempDir& dir, const std::vector<std::string>& args, int limitSeconds = 0)
{
    // A positive limit puts the command under timeout with the KILL signal, which the program
    // cannot catch or ignore; zero or less runs it without a limit.
    std::string command = limitSeconds > 0 ? "timeout -s KILL " + std::to_string(limitSeconds) + " " : "";
    command += Quote(RAVELIN_CLI_PATH);
    for (const std::string& arg : args)
        command += " " + Quote(arg);
    // Both streams go to fixed files in dir that each run overwrites, so runs sharing a dir must
    // not overlap; stdin comes from /dev/null so a prompt cannot wait for input.
    const std::string outPath = dir.File("stdout.txt");
    const std::string errPath = dir.File("stderr.txt");
    command += " >" + Quote(outPath) + " 2>" + Quote(errPath) + " </dev/null";
    const int status = std::system(command.c_str());
    RunResult result;
    // std::system returns a wait status, not the exit code: WEXITSTATUS extracts it only when
    // WIFEXITED says the process exited by itself.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadBytes(outPath);
    result.err = ReadBytes(errPath);
    result.lines = SplitLines(result.out);
    return result;
}

// The time stamp as any locale writes it: names, two-digit day, year, time.
const std::string kTimeStamp = "\\S.*, \\S.* \\d{2}, \\d{4}  \\d{2}:\\d{2}:\\d{2}  .*";

// The header and the five opening lines of a scan, each opening line followed
// by a blank line; patterns.
std::vector<std::string> OpeningPatterns(const std::string& path, const std::string& name, const std::string& size)
{
    // Escapes every regex metacharacter with a backslash ($& puts the matched character back), so
    // "a.gdb" becomes "a\.gdb" and paths and names match only literally.
    const auto literal = [](const std::string& text) { return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); };
    return {literal("Ravelin Database(s) Log Report........................."),
            std::string(97, '-'), "",
            literal("File Selected: " + path), "",
            "File Size: " + size + " bytes", "",
            literal("Scanning process started on ") + kTimeStamp, "",
            literal("Scanning is being in process, for............................." + name), ""};
}

// Checks that the first lines match patterns one by one.
void ExpectStartsWith(const std::vector<std::string>& lines, const std::vector<std::string>& patterns)
{
    // A failed ASSERT leaves only this helper; the calling test goes on with its next checks.
    ASSERT_GE(lines.size(), patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << "line " << i << ": " << lines[i];
}

// The lines of a completed scan after the opening lines, in order (other
// lines, such as the catalogue's, may stand between them).
void ExpectCompletedScan(const std::vector<std::string>& lines, const std::string& name)
{
    // Each entry is a regex; the dot in the database name is escaped so it cannot match another
    // character.
    const std::vector<std::string> ordered = {
        "Scanning process completed on " + kTimeStamp,
        "Database details : ",
        std::string(21, '-'),
        "Database name : " + std::regex_replace(name, std::regex(R"([.])"), R"(\.)"),
        "Database format : .+",
        "Total table\\(s\\)    : \\d+",
        "Total View\\(s\\)     : \\d+",
        "Total Indices\\(s\\)  : \\d+",
        "",
        "Counting table\\(s\\) records in database\\.+",
    };
    // Starts right after the eleven lines OpeningPatterns covers.
    std::size_t at = 11;
    for (std::size_t k = 0; k < ordered.size(); ++k) {
        const std::regex pattern(ordered[k]);
        // The details block is one run of lines; the completion line may be
        // preceded by the catalogue's own lines.
        if (k == 0) {
            // Only the completion line is searched for, since catalogue lines may come first;
            // every later entry must stand at a fixed distance after it.
            while (at < lines.size() && !std::regex_match(lines[at], pattern))
                ++at;
        }
        ASSERT_LT(at, lines.size()) << "missing: " << ordered[k];
        EXPECT_TRUE(std::regex_match(lines[at], pattern)) << "expected " << ordered[k] << ", got " << lines[at];
        // The completion line and "Database details : " are each followed by a blank line, so the
        // cursor steps two; every other line steps one, the empty pattern matching the blank
        // before the counting line.
        at += (k == 0 || k == 1) ? 2 : 1;  // a blank line follows the first two
    }
}

// The report's UTF-16LE bytes decoded back (ASCII and Latin-1 only) into
// lines; fails on a byte-order mark or a line end other than CR LF.
std::vector<std::string> DecodeReport(const std::string& bytes)
{
    // UTF-16 uses two bytes per code unit, so an odd length means a cut unit.
    EXPECT_EQ(bytes.size() % 2, 0u);
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Little-endian: the low byte comes first, so the bytes 0x41 0x00 form the unit 0x41, 'A'.
        const unsigned unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        // No byte-order mark may appear anywhere, at the start or later.
        EXPECT_NE(unit, 0xFEFFu) << "byte-order mark at " << i;
        // A CR unit must be followed by the LF unit 0x0A 0x00; adding 2 here and 2 in the loop
        // step skips both units.
        if (unit == '\r') {
            EXPECT_TRUE(i + 3 < bytes.size() && bytes[i + 2] == '\n' && bytes[i + 3] == '\0') << "CR without LF at " << i;
            lines.push_back(line);
            line.clear();
            i += 2;
            continue;
        }
        EXPECT_NE(unit, static_cast<unsigned>('\n')) << "LF without CR at " << i;
        // Any unit of 0x80 or above is flagged, so the report is compared only for ASCII text.
        EXPECT_LT(unit, 0x80u) << "this check reads ASCII only";
        line += static_cast<char>(unit);
    }
    // A last line not closed by CR LF is still pending here and fails the check.
    EXPECT_TRUE(line.empty()) << "the last line has no CR LF";
    return lines;
}

// Yields no files when the samples directory is missing; the error_code overloads report errors
// instead of throwing.
std::vector<fs::path> SampleFiles()
{
    std::vector<fs::path> files;
    const fs::path root = RAVELIN_SAMPLES_DIR;
    std::error_code error;
    if (!fs::is_directory(root, error))
        return files;
    // Keeps only regular files whose parent folder name begins with "ods" and that
    // InReadGeneration accepts; sorting afterwards makes the order independent of directory
    // listing.
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
        // The InterBase samples of the generations read in full.
        if (entry.is_regular_file() && entry.path().parent_path().filename().string().rfind("ods", 0) == 0 &&
            ravelin::fixture::InReadGeneration(entry.path()))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Skipped, not failed, when no sample is found.
TEST(RavelinCli, ScansEverySampleLeavingItUntouched)
{
    const std::vector<fs::path> samples = SampleFiles();
    if (samples.empty())
        GTEST_SKIP() << "no sample databases in " << RAVELIN_SAMPLES_DIR;
    TempDir dir;
    for (const fs::path& sample : samples) {
        SCOPED_TRACE(sample.string());
        // Bytes and modification time are captured before the scan so that any write to the file,
        // even one restoring the same bytes, shows up.
        const std::string before = ReadBytes(sample.string());
        const auto modifiedBefore = fs::last_write_time(sample);
        const std::string report = dir.File("report.log");

        // --log also saves the report, which must equal what stdout shows.
        const RunResult run = RunCli(dir, {"scan", sample.string(), "--log", report});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "") << "nothing to tell the user on a clean scan";
        ExpectStartsWith(run.lines, OpeningPatterns(sample.string(), sample.filename().string(),
                                                    std::to_string(before.size())));
        ExpectCompletedScan(run.lines, sample.filename().string());
        // The samples lie in folders named by their on-disk structure.
        const std::string ods = sample.parent_path().filename().string();
        // The folder name gives the expected format: "ods13" loses its first three characters, so
        // the line must read "Database format : InterBase ODS 13".
        EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "Database format : InterBase ODS " + ods.substr(3)),
                  run.lines.end());

        // The saved report decoded from UTF-16LE must hold exactly the lines stdout held, in the
        // same order.
        EXPECT_EQ(DecodeReport(ReadBytes(report)), run.lines) << "the report holds what the log showed";
        EXPECT_TRUE(ReadBytes(sample.string()) == before) << "the scanned file changed";
        EXPECT_EQ(fs::last_write_time(sample), modifiedBefore);
    }
}

TEST(RavelinCli, ScanOfASyntheticDatabaseCountsItsTables)
{
    TempDir dir;
    const std::string database = dir.File("DEMO.GDB");
    // The demo holds three tables with 40, 120 and 300 records and two indices, as the expected
    // lines below state.
    ravelin::testing::BuildDemoDatabase().image.WriteTo(database);
    const RunResult run = RunCli(dir, {"scan", database});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectCompletedScan(run.lines, "DEMO.GDB");
    const std::vector<std::string> details = {"Database name : DEMO.GDB", "Database format : InterBase ODS 13",
                                              "Total table(s)    : 3",
                                              "Total View(s)     : 0", "Total Indices(s)  : 2"};
    // std::search needs the five detail lines to stand consecutively, not merely somewhere in the
    // output.
    const auto at = std::search(run.lines.begin(), run.lines.end(), details.begin(), details.end());
    EXPECT_NE(at, run.lines.end()) << run.out;
    // Each table's name and count pair is followed by a blank line, and the completion line ends
    // the block.
    const std::vector<std::string> counts = {"Table Name : CUSTOMER", "Total Records : 40",  "",
                                             "Table Name : ORDERS",   "Total Records : 120", "",
                                             "Table Name : ITEMS",    "Total Records : 300", "",
                                             "Counting table(s) records process has been completed"};
    EXPECT_NE(std::search(run.lines.begin(), run.lines.end(), counts.begin(), counts.end()), run.lines.end()) << run.out;
}

TEST(RavelinCli, ScansAReadOnlyCopy)
{
    TempDir dir;
    std::vector<fs::path> sources = SampleFiles();
    const std::string synthetic = dir.File("SYNTHETIC.GDB");
    // A synthetic image of 8 pages of 4096 bytes comes first, so the test runs even without any
    // sample.
    WriteBytes(synthetic, DatabaseImage(4096, 8));
    sources.insert(sources.begin(), synthetic);
    for (const fs::path& source : sources) {
        SCOPED_TRACE(source.string());
        const std::string copy = dir.File("copy-" + source.filename().string());
        fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
        // Read-only for owner, group and others, so any attempt to open the copy for writing
        // fails.
        fs::permissions(copy, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const std::string before = ReadBytes(copy);

        const RunResult run = RunCli(dir, {"scan", copy});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        ExpectStartsWith(run.lines, OpeningPatterns(copy, fs::path(copy).filename().string(), std::to_string(before.size())));
        ExpectCompletedScan(run.lines, fs::path(copy).filename().string());
        EXPECT_TRUE(ReadBytes(copy) == before);
        // Gives the owner back full access once the copy has been checked.
        fs::permissions(copy, fs::perms::owner_all);
    }
}

TEST(RavelinCli, FilesThatCannotBeScannedEndWithTheirMessageAndExitCode)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        bool locked;
        int exitCode;
        std::string stderrText;
        std::vector<std::string> tail;  // stdout lines after the opening lines
    };
    // The locked file shows size "0" in its opening lines and nothing after them; the text and
    // empty files end with the page-size message.
    const Case cases[] = {
        {"text file", std::string(5000, 'a'), false, 2, "Invalid Database File.\n", {kNoPageSizeText}},
        {"empty file", "", false, 2, "Invalid Database File.\n", {kNoPageSizeText}},
        {"locked by another process", DatabaseImage(1024, 8), true, 3, kInUseText + "\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("FILE.GDB");
        WriteBytes(path, c.bytes);
        // The lock lives in the optional for one pass of the loop and is released when the loop
        // body ends.
        std::optional<LockHolder> lock;
        if (c.locked)
            lock.emplace(path);
        const std::string report = dir.File("report.log");

        const RunResult run = RunCli(dir, {"scan", path, "--log", report});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, c.stderrText);
        ExpectStartsWith(run.lines, OpeningPatterns(path, "FILE.GDB", c.locked ? "0" : std::to_string(c.bytes.size())));
        // min keeps the begin iterator in range when fewer than eleven lines were printed.
        const std::vector<std::string> tail(run.lines.begin() + std::min<std::size_t>(11, run.lines.size()), run.lines.end());
        EXPECT_EQ(tail, c.tail);
        EXPECT_EQ(DecodeReport(ReadBytes(report)), run.lines);
        // Even a refused or locked file must be left byte for byte as written.
        EXPECT_EQ(ReadBytes(path), c.bytes);
    }
}

// Removes count bytes starting at at; Cut("abcdef", 2, 1) gives "abdef", and min clamps a range
// running past the end.
std::string Cut(const std::string& bytes, std::size_t at, std::size_t count)
{
    return bytes.substr(0, at) + bytes.substr(std::min(bytes.size(), at + count));
}

// Yields an empty string when the sample is absent; the cases built from it then yield an empty
// path and are not run.
std::string SampleBytes(const std::string& name)
{
    const fs::path path = fs::path(RAVELIN_SAMPLES_DIR) / name;
    std::error_code error;
    return fs::is_regular_file(path, error) ? ReadBytes(path.string()) : std::string();
}

// The record count lines of a scan's log, in table order.
std::vector<std::string> CountLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> counts;
    for (const std::string& line : lines) {
        // rfind with position 0 is a prefix test: only lines starting with these labels are kept.
        if (line.rfind("Table Name : ", 0) == 0 || line.rfind("Total Records : ", 0) == 0)
            counts.push_back(line);
    }
    return counts;
}

// What a scan answers for paths that are no whole database file: things that
// are no file at all are refused at once, with what they are and exit code
// 2, without the scan waiting on them (a named pipe without a writer); a
// file cut short or with its pages shifted is read and its log says so.
TEST(RavelinCli, EachKindOfSourceIsNamed)
{
    TempDir dir;
    const ravelin::testing::DemoDatabase built = ravelin::testing::BuildDemoDatabase();
    const std::string demo(reinterpret_cast<const char*>(built.image.image().data()), built.image.image().size());
    constexpr std::size_t kPage = 4096;  // the demo's and the sample's page size
    // Half the image plus 777 bytes, so the deleted byte lies inside a page: for a 40960-byte
    // image it is byte 21257, in page index 5, and the message names page 6.
    const std::size_t demoBreak = demo.size() / 2 + 777;
    // Drops the last 1000 bytes: for a 40960-byte image, 39960 bytes remain, 9 whole pages and
    // 3096 bytes of one more.
    const std::size_t demoCut = demo.size() - 1000;
    const std::string sample = SampleBytes("ods13/MASTSQL.GDB");
    const std::size_t samplePages = sample.size() / kPage;
    // Cutting at sampleHalf * kPage ends the file exactly on a page boundary, so that message has
    // no "and N bytes" part.
    const std::size_t sampleHalf = samplePages / 2;
    // Writes the bytes under dir and returns the full path for the case.
    const auto file = [&](const std::string& name, const std::string& bytes) {
        WriteBytes(dir.File(name), bytes);
        return dir.File(name);
    };
    const std::string refused = ", not a database file (only regular files and block devices are read): ";
    // After "marks page" the line must go on with a page number and the truncation ending, as a
    // regex.
    const std::string inventoryRest = " \\d+ in use\\. The pages it holds are read; what lay past its end is lost\\.";
    // The record counts of the intact demo file, which the shifted one keeps.
    const std::vector<std::string> demoCounts = CountLines(RunCli(dir, {"scan", file("demo.gdb", demo)}).lines);
    ASSERT_FALSE(demoCounts.empty());

    struct Case {
        const char* name;
        // Returning an empty path skips the case instead of failing it.
        std::function<std::string()> make;  // the path; empty: the case cannot be made here
        int exitCode;
        std::function<std::string(const std::string& path)> message;  // the log line that tells
        std::string rest;        // a pattern the line goes on with; empty: it ends with the message
        std::string stderrText;  // what stderr holds before the line, or all it holds where it does not repeat it
        bool sized;              // the file was opened, its size logged
        std::vector<std::string> counts;  // the record counts the scan ends with, when they are known
    };
    const Case cases[] = {
        {"named pipe", [&] { return MakeNamedPipe(dir.File("pipe")) ? dir.File("pipe") : ""; }, 2,
         [&](const std::string& path) { return "Is a named pipe (FIFO)" + refused + path; }, "", "", false, {}},
        {"socket", [&] { return MakeSocketFile(dir.File("socket")) ? dir.File("socket") : ""; },
         2, [&](const std::string& path) { return "Is a socket" + refused + path; }, "", "", false, {}},
        {"directory", [&] { return dir.Path().string(); }, 2,
         [](const std::string& path) { return "Is a directory, not a database file: " + path; }, "", "", false, {}},
        {"missing path", [&] { return dir.File("missing.gdb"); }, 2,
         [](const std::string& path) { return "No such file: " + path; }, "", "", false, {}},
        {"missing path with a control sequence in its name", [&] { return dir.File("bad\x1b[31mname.gdb"); }, 2,
         [&](const std::string&) { return "No such file: " + dir.File("bad\\x1b[31mname.gdb"); }, "", "", false,
         {}},
        {"sparse file of zeros",
         [&] {
             // Starts from an empty file that truncate then grows to 1 << 30 bytes without writing
             // data.
             const std::string path = file("zeros.gdb", "");
             // Where truncate fails, the empty path makes the loop skip this case.
             return ::truncate(path.c_str(), off_t{1} << 30) == 0 ? path : "";
         },
         2, [](const std::string&) { return kZeroFilledText; }, "", "Invalid Database File.\n", true, {}},
        {"one byte deleted near the middle", [&] { return file("shifted.gdb", Cut(demo, demoBreak, 1)); }, 0,
         [&](const std::string&) {
             // demoBreak / kPage + 1 names the page the message reports, as traced where demoBreak
             // is computed.
             return "Pages shifted: from page " + std::to_string(demoBreak / kPage + 1) +
                    " on, the pages stand 1 byte earlier in the file than their places (bytes were lost before "
                    "them)" + kReadWhereTheyStand;
         },
         "", kDamagedText + "\n", true, demoCounts},
        {"cut inside its last page", [&] { return file("cut.gdb", demo.substr(0, demoCut)); }, 0,
         [&](const std::string&) {
             // Whole pages and leftover bytes follow from division and remainder by 4096.
             return "File truncated: it holds " + std::to_string(demoCut / kPage) + " whole pages of 4096 bytes and " +
                    std::to_string(demoCut % kPage) + " bytes of one more" + kTruncatedEnd;
         },
         "", kDamagedText + "\n", true, {}},
        {"sample cut at a page's end in its middle",
         [&] { return sample.empty() ? "" : file("half.gdb", sample.substr(0, sampleHalf * kPage)); }, 0,
         [&](const std::string&) {
             // The header page still counts all samplePages pages, and the message also names the
             // header's count and the inventory.
             return "File truncated: it holds " + std::to_string(sampleHalf) + " whole pages of 4096 bytes; its " +
                    "header page counts " + std::to_string(samplePages) + " pages; its page inventory marks page";
         },
         inventoryRest, kDamagedText + "\n", true, {}},
        {"sample cut inside a page in its middle",
         [&] { return sample.empty() ? "" : file("halfpage.gdb", sample.substr(0, sampleHalf * kPage + 1000)); }, 0,
         [&](const std::string&) {
             // Same as the previous case, with the 1000 extra bytes of a partial page.
             return "File truncated: it holds " + std::to_string(sampleHalf) +
                    " whole pages of 4096 bytes and 1000 bytes of one more; its header page counts " +
                    std::to_string(samplePages) + " pages; its page inventory marks page";
         },
         inventoryRest, kDamagedText + "\n", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make();
        if (path.empty()) {
            std::cout << "not run here (no samples, or the system made no such file): " << c.name << '\n';
            continue;
        }
        // The scan runs under a 60 s kill limit but must finish within 20 s, so a path that makes
        // it block fails this check rather than hanging the suite.
        const auto started = std::chrono::steady_clock::now();
        const RunResult run = RunCli(dir, {"scan", path}, 60);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the scan must not wait";
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const std::string message = c.message(path);
        // Finds the first log line starting with the expected message.
        const auto told = std::find_if(run.lines.begin(), run.lines.end(),
                                       [&](const std::string& line) { return line.rfind(message, 0) == 0; });
        ASSERT_NE(told, run.lines.end()) << run.out;
        // The remainder must match c.rest; an empty rest matches only an empty remainder, so the
        // line must end right at the message.
        EXPECT_TRUE(std::regex_match(told->substr(message.size()), std::regex(c.rest))) << *told;
        // When stderr holds "Invalid Database File." that is all of it; otherwise it is stderrText
        // followed by the told log line itself, and for refused paths only that line.
        const bool invalid = c.stderrText == "Invalid Database File.\n";
        EXPECT_EQ(run.err, invalid ? c.stderrText : c.stderrText + *told + "\n");
        // The ESC byte in a file name must reach neither stream: the missing-path case expects it
        // written as the four characters \x1b.
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "no control byte reaches the terminal";
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
        // A "File Size: " line appears exactly when the case says the file was opened.
        EXPECT_EQ(std::any_of(run.lines.begin(), run.lines.end(),
                              [](const std::string& line) { return line.rfind("File Size: ", 0) == 0; }),
                  c.sized)
            << run.out;
        // Counts are compared only where known; the shifted file must keep every count of the
        // intact demo.
        if (!c.counts.empty())
            EXPECT_EQ(CountLines(run.lines), c.counts) << "every record is read where its page stands";
    }
}

// A repair says what the damaged file lacked: a file with shifted pages is
// read whole and its repair ends with exit code 5, naming the shift; one
// in which the scan found no table copies nothing and is no success (1). A
// target in a UTF-8 file name outside ASCII is created under that name.
TEST(RavelinCli, RepairsFromDamagedFilesSayWhatTheyLack)
{
    // isql-fb is taken as the sign that the Firebird tools an embedded target needs are installed.
    if (std::system("command -v isql-fb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the Firebird utilities are not installed: no embedded target can be created";
    TempDir dir;
    const ravelin::testing::DemoDatabase built = ravelin::testing::BuildDemoDatabase();
    const std::string demo(reinterpret_cast<const char*>(built.image.image().data()), built.image.image().size());
    // The same break as in the source-kind test, so the shifted message names the same page.
    const std::size_t demoBreak = demo.size() / 2 + 777;
    struct Case {
        const char* name;
        std::string bytes;
        std::string target;  // file name in dir
        int exitCode;
        std::string stderrHas;
        std::string logHas;  // a whole line of the log
    };
    const std::string shifted = "Pages shifted: from page " + std::to_string(demoBreak / 4096 + 1) +
                                " on, the pages stand 1 byte earlier in the file than their places (bytes were lost "
                                "before them)" + kReadWhereTheyStand;
    // The first target name holds UTF-8 bytes outside ASCII; the test checks the file exists under
    // exactly that name.
    const Case cases[] = {
        {"intact, into a UTF-8 name", demo, "R\xC3\xA9cup\xC3\xA9r\xC3\xA9 \xE6\x95\xB0\xE6\x8D\xAE.fdb", 0,
         "Repair process completed successfully.", "Total Records Recovered : 300"},
        {"one byte deleted near the middle", Cut(demo, demoBreak, 1), "shifted.fdb", 5,
         "Repair process finished, but not everything was copied:\n" + shifted, shifted},
        {"no table found", DatabaseImage(1024, 8), "empty.fdb", 1,
         "Repair process did not complete: the log says what failed.",
         "Nothing was copied: the scan found no table in the file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.File("source.gdb");
        WriteBytes(source, c.bytes);
        const std::string target = dir.File(c.target);
        // --create makes the target; the 300 s limit kills a repair that never ends.
        const RunResult run = RunCli(dir, {"repair", source, "--target", target, "--create"}, 300);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err << run.out;
        EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
        // The success text appears on stderr only for exit code 0.
        EXPECT_EQ(run.err.find("completed successfully") != std::string::npos, c.exitCode == 0) << run.err;
        EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), c.logHas), run.lines.end()) << run.out;
        // A repair that copied nothing (code 1) is not required to leave a target file behind.
        if (c.exitCode != 1) {
            EXPECT_TRUE(fs::is_regular_file(target)) << "the target was created under its own name";
        }
    }
}

TEST(RavelinCli, ArgumentsAndExitCodes)
{
    TempDir dir;
    const std::string database = dir.File("DB.GDB");
    WriteBytes(database, DatabaseImage(2048, 8));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string stdoutHas;
        std::string stderrHas;
    };
    // Each case needs only a substring on each stream; an empty expected text always matches.
    const Case cases[] = {
        {"no command", {}, 1, "", "subcommand"},
        {"scan without a file", {"scan"}, 1, "", "FILE"},
        {"unknown option", {"scan", database, "--frobnicate"}, 1, "", "--frobnicate"},
        {"unknown code page", {"scan", "--codepage", "NOPE-1", database}, 1, "", "\"NOPE-1\" is not a single-byte code page"},
        {"multi-byte code page", {"scan", "--codepage", "UTF-8", database}, 1, "", "\"UTF-8\""},
        {"known code page", {"scan", "--codepage", "WIN1251", database}, 0, "Scanning process completed on ", ""},
        {"report folder missing", {"scan", database, "--log", dir.File("no/such/folder.log")}, 1,
         "Counting table(s) records in database", "cannot create the report file"},
        {"help names the exit codes", {"--help"}, 0, "4  the scan was stopped with Ctrl-C", ""},
        {"scan help names the exit codes", {"scan", "--help"}, 0, "3  the file is in use", ""},
        {"help names the repair's own exit code", {"--help"}, 0,
         "5  repair only: the repair ran to its end but did not copy everything", ""},
        {"repair help names the incomplete repair", {"repair", "--help"}, 0,
         "5  the repair ran to its end but did not copy everything", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunCli(dir, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.out.find(c.stdoutHas), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
        // A usage error, an exit code 1 case that expects nothing on stdout, must not print the
        // opening lines of a scan.
        if (c.exitCode == 1 && c.stdoutHas.empty()) {
            EXPECT_EQ(run.out.find("File Selected"), std::string::npos) << "a usage error starts no scan";
        }
    }
    const RunResult scanHelp = RunCli(dir, {"scan", "--help"});
    // The scan's help lists no exit code 5, which belongs to repair only.
    EXPECT_EQ(scanHelp.out.find("5  "), std::string::npos) << "a scan never ends with the repair's code";
}

// A file the Firebird 3 engine wrote is named for what it is, its table is
// found and its record previews.
TEST(RavelinCli, AFirebirdFileIsNamedAndRead)
{
    if (std::system("command -v isql-fb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the Firebird utilities are not installed: no Firebird file can be made";
    TempDir dir;
    const std::string database = dir.File("firebird.fdb");
    const std::string script = dir.File("make.sql");
    {
        std::ofstream sql(script);
        // One 4096-byte-page database with a single table and one committed row.
        sql << "CREATE DATABASE '" << database << "' USER 'SYSDBA' PASSWORD 'masterkey' PAGE_SIZE 4096;\n"
            << "CREATE TABLE PEOPLE (ID INTEGER, NAME VARCHAR(20));\n"
            << "INSERT INTO PEOPLE VALUES (1, 'Ann');\nCOMMIT;\n";
    }
    // -q quiets isql-fb and -i reads the script; anything but exit status 0 stops the test here.
    ASSERT_EQ(std::system(("isql-fb -q -i '" + script + "' >/dev/null 2>&1").c_str()), 0);
    const RunResult run = RunCli(dir, {"scan", database});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> details = {"Database name : firebird.fdb", "Database format : Firebird ODS 12",
                                              "Total table(s)    : 1"};
    EXPECT_NE(std::search(run.lines.begin(), run.lines.end(), details.begin(), details.end()), run.lines.end())
        << run.out;
    // The preview prints each record's values separated by tabs, so the one row reads "1\tAnn".
    const RunResult preview = RunCli(dir, {"preview", database, "PEOPLE"});
    EXPECT_EQ(preview.exitCode, 0) << preview.err;
    EXPECT_NE(std::find(preview.lines.begin(), preview.lines.end(), "1\tAnn"), preview.lines.end()) << preview.out;
}

// The program's exit status of a repair into a new embedded target: 0 when
// every record landed, 5 when the damaged file's scrambled record could not
// be copied, whether the set-aside file took it or could not be written (a
// folder stands in its place); the success message only for the first, and
// the log and the saved report end with what was not copied.
TEST(RavelinCli, ARepairThatLostRecordsIsNoSuccess)
{
    if (std::system("command -v isql-fb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the Firebird utilities are not installed: no embedded target can be created";
    TempDir dir;
    struct Case {
        const char* name;
        bool damaged;
        bool blocked;  // the set-aside file's place is taken by a folder
        int exitCode;
        std::string lastLine;  // the last line before "Views recovered"
    };
    // The set-aside file's name is the target file's name followed by "Damaged.csv".
    const Case cases[] = {
        {"intact", false, false, 0, "Total Records Recovered : 300"},
        {"damaged", true, false, 5, "Damaged records set aside: 1 in CUSTOMER, see " + dir.File("damaged.fdbDamaged.csv")},
        {"blocked", true, true, 5,
         "Damaged records not set aside: 1 in CUSTOMER, " + dir.File("blocked.fdbDamaged.csv") + " could not be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string database = dir.File(std::string(c.name) + ".gdb");
        // Passing damaged builds the demo with one CUSTOMER record that cannot be copied.
        ravelin::testing::BuildDemoDatabase(c.damaged).image.WriteTo(database);
        const std::string report = dir.File(std::string(c.name) + ".log");
        const std::string setAside = dir.File(std::string(c.name) + ".fdbDamaged.csv");
        // A folder with the set-aside file's name makes writing that file fail.
        if (c.blocked)
            std::filesystem::create_directory(setAside);
        const RunResult run =
            RunCli(dir, {"repair", database, "--target", dir.File(std::string(c.name) + ".fdb"), "--create", "--log",
                         report});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err << run.out;
        // Exactly one of the two closing messages appears: success for the intact file, the
        // incomplete message for either damaged case.
        EXPECT_EQ(run.err.find("Repair process completed successfully.") != std::string::npos, !c.damaged) << run.err;
        EXPECT_EQ(run.err.find("Repair process finished, but not everything was copied:\n") != std::string::npos,
                  c.damaged)
            << run.err;
        // The line two before "Views recovered   :0" must be the case's last line, with a blank
        // line between.
        const auto views = std::find(run.lines.begin(), run.lines.end(), "Views recovered   :0");
        ASSERT_NE(views, run.lines.end()) << run.out;
        ASSERT_GE(views - run.lines.begin(), 2);
        EXPECT_EQ(*(views - 2), c.lastLine);
        EXPECT_EQ(*(views - 1), "");
        EXPECT_EQ(DecodeReport(ReadBytes(report)), run.lines);
        // Exactly one line says where the damaged records went, or that writing them failed
        // because the path is a directory.
        if (c.damaged) {
            const std::string kept = "Damaged records are set aside in " + setAside;
            const std::string failed = "Damaged records could not be written to " + setAside + ": Is a directory";
            EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), c.blocked ? failed : kept), 1) << run.out;
        }
    }
}

}  // namespace
