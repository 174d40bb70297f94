// The files a repair writes beside its target (the view and index side
// files, the script, the set-aside file, the blob folder and its files, the
// log report) are its own: made fresh by every run, never written through
// a link planted in their place nor added to across runs, and each one that
// cannot be written is named in the log and in the outcome (exit code 5).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/madesource.h"
#include "cli/repaircommand.h"
#include "fixture/smalldisk.h"
#include "writer/blanktarget.h"
#include "writer/writertesting.h"

namespace ravelin::cli {
namespace {

namespace fs = std::filesystem;
using testing::MakeSource;
using testing::SpoilDate;
using writer::testing::IsqlAvailable;
using writer::testing::ReadAll;
using writer::testing::RunIsql;
using writer::testing::TempFolder;
using writer::testing::Words;

// The files of a repair into <folder>/t.fdb, by the token the expected
// lines use for their paths.
enum class File { Views, Indices, Procedures, Damaged, BlobFolder, Report, All };
const std::map<File, std::string> kTokens = {
    {File::Views, "<Views>"},         {File::Indices, "<Indices>"},       {File::Procedures, "<Procedures>"},
    {File::Damaged, "<Damaged>"},     {File::BlobFolder, "<BlobFolder>"}, {File::Report, "<Report>"},
};

std::string PathOf(File file, const fs::path& folder)
{
    switch (file) {
    case File::Views:
        return (folder / "t.fdbViews.txt").string();
    case File::Indices:
        return (folder / "t.fdbIndices.txt").string();
    case File::Procedures:
        return (folder / "t.fdbProcedures.sql").string();
    case File::Damaged:
        return (folder / "t.fdbDamaged.csv").string();
    case File::BlobFolder:
        return (folder / "BlobData_t.fdb").string();
    default:
        return (folder / "t.log").string();
    }
}

// What is put in a file's place before the repair.
enum class Plant {
    Link,        // a link to a file (a folder, for the blob folder) outside
    Blocker,     // a folder in a file's place; a file in the blob folder's place
    EarlierRun,  // everything an earlier repair into the same place wrote
    FullDisk,    // the target's folder is a full disk (the target itself lies elsewhere)
};

struct Case {
    const char* name;
    bool exact;
    bool damaged;  // the source has a damaged record: the set-aside file is written
    File file;
    Plant plant;
    int exitCode;
    std::vector<std::string> lines;  // log or error lines, the tokens standing for paths
    bool blobsLost = false;          // the salvage repair's blob columns hold NULL
};

// Every file the repair wrote below folder (not the target, the report or
// the planted outside folder), by its path relative to folder, with its
// bytes.
std::map<std::string, std::string> Produced(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (name == "t.fdb" || name == "t.log" || name.rfind("outside", 0) == 0 || !entry.is_regular_file())
            continue;
        files[name] = ReadAll(entry.path().string());
    }
    return files;
}

class RepairFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!IsqlAvailable())
            GTEST_SKIP() << "isql-fb is not installed: the repair tests need the Firebird utilities";
        ASSERT_TRUE(folder.Ok());
        sources[false] = folder.File("source.fdb");
        sources[true] = folder.File("spoilt.fdb");
        ASSERT_TRUE(MakeSource(sources[false]));
        fs::copy_file(sources[false], sources[true]);
        ASSERT_TRUE(SpoilDate(sources[true]));
    }

    // A fresh folder for one run.
    fs::path Folder(const std::string& name)
    {
        const fs::path path = folder.File(name);
        fs::create_directories(path);
        return path;
    }

    // Repairs the source into a new blank target at target (a link to one,
    // on the full disk), the log report beside it; yields the exit code.
    int Run(bool exact, bool damaged, const std::string& target, const std::string& report)
    {
        out.str("");
        err.str("");
        RepairCommandOptions options;
        options.file = sources[damaged];
        options.target = target;
        options.exact = exact;
        options.reportPath = report;
        ScanStreams streams{out, err, false, {}};
        return RunRepairCommand(options, streams);
    }

    static bool MakeTarget(const fs::path& path)
    {
        return writer::CreateBlankTarget(writer::TargetLogin{path.string(), "SYSDBA", "masterkey"}).empty();
    }

    // What a repair writes into a folder of its own, with nothing in the
    // way, and its exit code.
    const std::map<std::string, std::string>& Reference(bool exact, bool damaged)
    {
        const std::pair<bool, bool> key{exact, damaged};
        if (references.count(key) == 0) {
            const fs::path place = Folder(std::string("reference-") + (exact ? "exact" : "salvage") +
                                          (damaged ? "-damaged" : ""));
            EXPECT_TRUE(MakeTarget(place / "t.fdb"));
            referenceCodes[key] = Run(exact, damaged, (place / "t.fdb").string(), (place / "t.log").string());
            references[key] = Produced(place);
        }
        return references[key];
    }

    TempFolder folder;
    std::map<bool, std::string> sources;
    std::map<std::pair<bool, bool>, std::map<std::string, std::string>> references;
    std::map<std::pair<bool, bool>, int> referenceCodes;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(RepairFiles, ThePlaceOfEachFileIsTakenOrFull)
{
    const std::string linkedBlobs = "Blob files could not be written: <BlobFolder>: a link is in the folder's place, "
                                    "nothing is written through it";
    const std::string blockedBlobs =
        "Blob files could not be written: <BlobFolder>: something that is not a folder is in its place";
    const std::string setAside = "Damaged records set aside: 1 in PARTS, see <Damaged>";
    const std::vector<Case> cases = {
        // A link in a file's place is replaced by the file; what it pointed
        // at is left as it was.
        {"salvage, views linked", false, false, File::Views, Plant::Link, 0, {}},
        {"salvage, indices linked", false, false, File::Indices, Plant::Link, 0, {}},
        {"salvage, set-aside file linked", false, true, File::Damaged, Plant::Link, 5, {setAside}},
        {"salvage, report linked", false, false, File::Report, Plant::Link, 0, {}},
        {"exact, views linked", true, false, File::Views, Plant::Link, 0, {}},
        {"exact, script linked", true, false, File::Procedures, Plant::Link, 0, {}},
        {"exact, set-aside file linked", true, true, File::Damaged, Plant::Link, 5, {setAside}},
        // The blob folder is not written through a link: its blobs are lost
        // and named, their columns hold NULL.
        {"salvage, blob folder linked", false, false, File::BlobFolder, Plant::Link, 5,
         {linkedBlobs, "Blob folder not created: <BlobFolder>", "Blobs not copied: 3 in PARTS"}, true},
        // Something of the wrong kind in the place: named, exit 5.
        {"salvage, a folder in the views' place", false, false, File::Views, Plant::Blocker, 5,
         {"Side file could not be written, its statements are not kept: <Views>: Is a directory",
          "Side file not written: <Views>"}},
        {"salvage, a folder in the indices' place", false, false, File::Indices, Plant::Blocker, 5,
         {"Side file could not be written, its statements are not kept: <Indices>: Is a directory",
          "Side file not written: <Indices>"}},
        {"salvage, a folder in the set-aside file's place", false, true, File::Damaged, Plant::Blocker, 5,
         {"Damaged records could not be written to <Damaged>: Is a directory",
          "Damaged records not set aside: 1 in PARTS, <Damaged> could not be written"}},
        {"salvage, a file in the blob folder's place", false, false, File::BlobFolder, Plant::Blocker, 5,
         {blockedBlobs, "Blob folder not created: <BlobFolder>", "Blobs not copied: 3 in PARTS"}, true},
        {"exact, a folder in the script's place", true, false, File::Procedures, Plant::Blocker, 5,
         {"Script could not be written, its triggers are not kept: <Procedures>: Is a directory",
          "Script not written: <Procedures>"}},
        {"exact, a folder in the views' place", true, false, File::Views, Plant::Blocker, 5,
         {"Side file not written: <Views>"}},
        // The report is the command's own: a report not written ends with 1.
        {"salvage, a folder in the report's place", false, false, File::Report, Plant::Blocker, 1,
         {"ravelin-cli: cannot create the report file <Report>: Is a directory"}},
        // A second repair into the same place leaves what one repair leaves.
        {"salvage, after an earlier run", false, true, File::All, Plant::EarlierRun, 5, {setAside}},
        {"exact, after an earlier run", true, true, File::All, Plant::EarlierRun, 5, {setAside}},
        // A full disk: every file is named, the blob columns hold NULL.
        {"salvage, a full disk", false, true, File::All, Plant::FullDisk, 5,
         {"Side file could not be written, its statements are not kept: <Views>: No space left on device",
          "Side file not written: <Views>", "Side file not written: <Indices>",
          "Damaged records could not be written to <Damaged>: No space left on device",
          "Damaged records not set aside: 1 in PARTS, <Damaged> could not be written", "Blobs not copied: 2 in PARTS"},
         true},
        {"exact, a full disk", true, true, File::All, Plant::FullDisk, 5,
         {"Side file not written: <Views>", "Script not written: <Procedures>",
          "Damaged records not set aside: 1 in PARTS, <Damaged> could not be written"}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path place = Folder("case" + std::to_string(++number));
        const fs::path outside = place / "outside";
        fs::create_directory(outside);
        std::ofstream(outside / "kept") << "the user's own file";
        const std::map<std::string, std::string>& reference = Reference(c.exact, c.damaged);
        const int referenceCode = referenceCodes[{c.exact, c.damaged}];

        // Where the files go: the case's folder, or the full disk, on which
        // the target is a link to a blank database in the case's folder.
        std::optional<fixture::SmallDisk> disk;
        fs::path filesPlace = place;
        ASSERT_TRUE(MakeTarget(place / "t.fdb"));
        if (c.plant == Plant::FullDisk) {
            disk.emplace();
            if (!disk->Ok()) {
                std::cout << "skipped: " << disk->Why() << "\n";
                continue;
            }
            filesPlace = disk->path();
            fs::create_symlink(place / "t.fdb", filesPlace / "t.fdb");
            ASSERT_TRUE(disk->Fill());
        }
        const std::string target = (filesPlace / "t.fdb").string();
        const std::string report = (place / "t.log").string();
        const std::string planted = PathOf(c.file, c.file == File::Report ? place : filesPlace);
        switch (c.plant) {
        case Plant::Link:
            if (c.file == File::BlobFolder)
                fs::create_directory_symlink(outside, planted);
            else
                fs::create_symlink(outside / "kept", planted);
            break;
        case Plant::Blocker:
            if (c.file == File::BlobFolder)
                std::ofstream(planted) << "not a folder";
            else
                fs::create_directories(fs::path(planted) / "inside");
            break;
        case Plant::EarlierRun:
            ASSERT_EQ(Run(c.exact, c.damaged, target, report), referenceCode) << out.str();
            fs::remove(target);
            ASSERT_TRUE(MakeTarget(target));
            break;
        case Plant::FullDisk:
            break;
        }

        EXPECT_EQ(Run(c.exact, c.damaged, target, report), c.exitCode) << err.str() << out.str();
        const std::string said = out.str() + err.str();
        for (std::string line : c.lines) {
            for (const auto& [file, token] : kTokens) {
                if (const std::size_t at = line.find(token); at != std::string::npos)
                    line.replace(at, token.size(), PathOf(file, file == File::Report ? place : filesPlace));
            }
            EXPECT_NE(said.find(line + "\n"), std::string::npos) << line << "\n" << said;
        }
        // What a link pointed at, and what stood in the way, are untouched.
        EXPECT_EQ(ReadAll((outside / "kept").string()), "the user's own file");
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
        if (c.plant == Plant::Blocker && c.file != File::BlobFolder)
            EXPECT_TRUE(fs::is_directory(fs::path(planted) / "inside"));
        if (c.plant == Plant::Link && c.file != File::BlobFolder) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(planted)));
            const std::string name = fs::path(planted).filename().string();
            if (c.file != File::Report)
                EXPECT_EQ(ReadAll(planted), reference.at(name)) << "only this run's content";
            else
                EXPECT_EQ(ReadAll(planted).substr(0, 6), std::string("R\0a\0v\0", 6));
        }
        if (c.plant == Plant::EarlierRun)
            EXPECT_EQ(Produced(place), reference);

        // Each salvage blob value names a file that is there, or is NULL.
        if (!c.exact) {
            const std::vector<std::string> notes = Words(RunIsql(target, "SELECT TRIM(NOTE) FROM PARTS;"));
            ASSERT_EQ(notes.size(), c.damaged ? 2u : 3u) << RunIsql(target, "SELECT TRIM(NOTE) FROM PARTS;");
            for (const std::string& note : notes) {
                if (c.blobsLost)
                    EXPECT_EQ(note, "<null>");
                else
                    EXPECT_EQ(ReadAll(note).rfind("a note on the ", 0), 0u) << note;
            }
        }
    }
}

}  // namespace
}  // namespace ravelin::cli
