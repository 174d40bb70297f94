/*
 * Checks that CountTableRecords logs, for each model table in order, a name and total block, and
 * then a completed or skipped line with a dashed rule. Fixture images hold one-INTEGER tables,
 * slots that must not count, or record versions from transactions the inventory marks uncommitted;
 * a Harness opens each image and adds the tables. Other cases press skip or Stop by watching
 * progress messages. The last test checks that counts taken from the scan's data-page notes equal
 * counts from reading the pages, on the fixtures and on sample databases.
 */
#include "extract/recordcount.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/readers.h"
#include "extractharness.h"
#include "fixture/samplegenerations.h"
#include "fixture/tablerecords.h"
#include "fixture/transactioninventory.h"
#include "fixture/versionrecords.h"

namespace ravelin::extract {
namespace {

using fixture::FixtureWriter;
using fixture::RecordingFrame;
using fixture::TableRecordBuilder;
using fixture::UserTableWriter;
using testing::Column;
using testing::Harness;

const std::string kCompleted = "Counting table(s) records process has been completed";
const std::string kSkipped = "Counting table(s) records process has been skipped";

// One table's log lines: its name, its total and a blank separator.
std::vector<std::string> Block(const std::string& table, std::uint64_t count)
{
    return {"Table Name : " + table, "Total Records : " + std::to_string(count), ""};
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> lines;
    for (const auto& part : parts)
        lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}

// Closing lines after all blocks; the two endings use rules of different lengths.
const std::vector<std::string> kCompletedLines = {kCompleted, std::string(66, '-'), ""};
const std::vector<std::string> kSkippedLines = {kSkipped, std::string(62, '-'), ""};

// Three tables (relations 128, 129, 130) of 5, 70000 and 3 records.
std::unique_ptr<FixtureWriter> ThreeTables()
{
    // Page size 4096, and every record has a single INTEGER field.
    auto writer = std::make_unique<FixtureWriter>(4096);
    const TableRecordBuilder builder({{8, 4}});
    const std::pair<std::uint16_t, int> tables[] = {{128, 5}, {129, 70000}, {130, 3}};
    for (const auto& [relation, count] : tables) {
        UserTableWriter table(*writer, relation);
        for (int i = 0; i < count; ++i) {
            // SECOND: ten records per data page.
            if (relation == 129 && i % 10 == 0)
                table.NewPage();
            table.Add(builder.Record({fixture::IntegerBytes(i)}));
        }
        table.Finish();
    }
    return writer;
}

void AddThreeTables(Harness& h)
{
    h.AddTable("FIRST", 128, {Column("A", 8, 4)});
    h.AddTable("SECOND", 129, {Column("A", 8, 4)});
    h.AddTable("THIRD", 130, {Column("A", 8, 4)});
    // Without scanning set the count logs nothing at all, as NothingToCount shows.
    h.state.scanning = true;
}

TEST(RecordCount, CountsEveryTable)
{
    const auto writer = ThreeTables();
    Harness h;
    h.Open(*writer);
    AddThreeTables(h);
    // A table the scan found no pointer pages for is logged with 0, and the
    // count goes on.
    h.AddTable("LOST", 200, {Column("A", 8, 4)});
    // LAST reuses relation 128 and is logged with 5 again, so counts go by relation, not by table
    // name.
    h.AddTable("LAST", 128, {Column("A", 8, 4)});
    CountTableRecords(h.job);
    EXPECT_EQ(h.frame.logLines, Join({Block("FIRST", 5), Block("SECOND", 70000), Block("THIRD", 3), Block("LOST", 0),
                                      Block("LAST", 5), kCompletedLines}));
    // A full count sends exactly one skip-dialog message, with wParam 0 and lParam 1, and leaves
    // dataPageNumbers empty.
    EXPECT_EQ(h.Sent(job::UM_SKIP_DIALOG), (std::vector<RecordingFrame::Sent>{{job::UM_SKIP_DIALOG, 0, 1}}));
    EXPECT_TRUE(h.engine.dataPageNumbers.empty());
    EXPECT_EQ(h.frame.Progress().back().wParam, job::kProgressEnd);
}

// Six slots are on the page but only the three primary records count. The record with header flags
// 2, the empty slot and the slot pointing at the page start are all excluded.
TEST(RecordCount, OnlyRowsCount)
{
    FixtureWriter writer(4096);
    const TableRecordBuilder builder({{8, 4}});
    UserTableWriter table(writer, 128);
    const std::uint32_t page = table.NewPage();
    for (int i = 0; i < 3; ++i)
        table.Add(builder.Record({fixture::IntegerBytes(i)}));
    fixture::RecordHeaderOptions backVersion;
    backVersion.flags = 2;
    table.Add(builder.Record({fixture::IntegerBytes(0)}), backVersion);  // an old version: not a row
    writer.AddEmptySlot(page);                               // offset 0, length 0: not counted
    // The sixth slot is added by hand: raise the slot count, then fill the new entry.
    const std::uint16_t slot = writer.SlotCount(page);
    writer.SetSlotCount(page, static_cast<std::uint16_t>(slot + 1));
    writer.SetSlot(page, slot, 0, 30);                       // offset 0, length 30: no record there
    table.Finish();

    Harness h;
    h.Open(writer);
    h.AddTable("T", 128, {Column("A", 8, 4)});
    h.state.scanning = true;
    CountTableRecords(h.job);
    EXPECT_EQ(h.frame.logLines, Join({Block("T", 3), kCompletedLines}));
}

// Skip ends the log after FIRST with the skipped lines. Stop keeps SECOND's partial count and logs
// THIRD as 0 without reading it.
TEST(RecordCount, SkipAndStop)
{
    const auto writer = ThreeTables();
    const struct {
        const char* name;
        bool skip;  // the skip button, else Stop
        std::vector<std::string> lines;
    } cases[] = {
        {"skip during the second table", true, Join({Block("FIRST", 5), kSkippedLines})},
        {"stop during the second table: partial count, later tables 0", false,
         Join({Block("FIRST", 5), Block("SECOND", 10), Block("THIRD", 0), kCompletedLines})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.Open(*writer);
        AddThreeTables(h);
        // The button is pressed after the first data page of the second
        // table (the bar steps once per data page): each table starts three
        // bars (the search, its pointer pages, its data pages), so the sixth
        // start is the second table's data pages.
        int starts = 0;
        int steps = 0;
        h.frame.onSend = [&](const RecordingFrame::Sent& sent) {
            if (sent.message != job::UM_PROGRESS)
                return;
            if (sent.wParam == job::kProgressStart)
                ++starts;
            // The ++steps == 1 test fires only on the first step of the sixth bar, so the button
            // acts once. Stopping there logs SECOND as 10, the records of its first data page.
            if (starts == 6 && sent.wParam == job::kProgressStep && ++steps == 1) {
                if (c.skip)
                    h.engine.skipCounting = true;
                else
                    h.frame.stopRequested = true;
            }
        };
        CountTableRecords(h.job);
        EXPECT_EQ(h.frame.logLines, c.lines);
        EXPECT_FALSE(h.engine.skipCounting) << "cleared after a skipped count";
        // A skip dialog message is expected only when the count was stopped, not when it was
        // skipped.
        EXPECT_EQ(h.Sent(job::UM_SKIP_DIALOG).size(), c.skip ? 0u : 1u);
    }
}

// An image with no user tables still logs the completed lines when scanning; outside a scan
// nothing is logged.
TEST(RecordCount, NothingToCount)
{
    const struct {
        const char* name;
        bool scanning;
        std::vector<std::string> lines;
    } cases[] = {
        {"no user tables", true, kCompletedLines},
        {"not a scan", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureWriter writer(4096);
        Harness h;
        h.Open(writer);
        h.state.scanning = c.scanning;
        CountTableRecords(h.job);
        EXPECT_EQ(h.frame.logLines, c.lines);
    }
}

// The count's lines after a scan of the file that took the data pages'
// note or did not.
std::vector<std::string> CountAfterScan(const std::filesystem::path& file, bool noted, bool& tallied)
{
    // Opens the file by path and runs the full catalogue scan. The data-page note is passed only
    // when noted is set.
    Harness h;
    EXPECT_TRUE(h.engine.context.OpenDatabaseFile(file.string()));
    catalogue::CatalogueContext scan{h.engine.context, h.engine.pageLists, h.engine.model, h.link,
                                     h.engine.tableCount, noted ? DataPageNote() : ods::PageNote{}};
    catalogue::ScanDatabase(scan);
    // tallied reports whether any page list node came out of the scan carrying notes.
    tallied = std::any_of(h.engine.pageLists.begin(), h.engine.pageLists.end(),
                          [](const ods::PageListNode& node) { return !node.pageNotes.empty(); });
    // The scan's own log lines are dropped so that only the count's lines are returned.
    h.frame.logLines.clear();
    h.state.scanning = true;
    CountTableRecords(h.job);
    return h.frame.logLines;
}

// Two tables whose newest versions were written by transactions that did
// not commit: INSERTED (128) holds three committed rows and one inserted by
// transaction 5, which rolled back; DELETING (129) two committed rows and a
// third whose deletion stub was written by transaction 6, still running, over
// its committed version. With the inventory they hold 3 rows each; without
// it the newest versions win: 4 and 2.
std::unique_ptr<FixtureWriter> UncommittedVersions(bool withInventory)
{
    auto writer = std::make_unique<FixtureWriter>(4096, 16);
    const TableRecordBuilder builder({{8, 4}});
    // Version header for a transaction, with an optional back pointer to an older version of the
    // record.
    const auto version = [](std::uint32_t transaction, std::uint32_t backPage = 0, std::uint16_t backLine = 0) {
        fixture::VersionHeader header;
        header.transaction = transaction;
        header.backPage = backPage;
        header.backLine = backLine;
        return header;
    };
    const auto row = [&](int id) { return builder.Record({fixture::IntegerBytes(id)}); };
    const std::uint32_t inserted = writer->AddDataPage(128);
    for (std::uint16_t slot = 0; slot < 3; ++slot)
        writer->PlaceRecordAt(inserted, slot, fixture::PrimaryVersion(version(2), row(slot)));
    // Slot 3 on INSERTED is the row written by transaction 5, which counts only when no inventory
    // says it rolled back.
    writer->PlaceRecordAt(inserted, 3, fixture::PrimaryVersion(version(5), row(3)));
    const std::uint32_t deleting = writer->AddDataPage(129);
    for (std::uint16_t slot = 0; slot < 2; ++slot)
        writer->PlaceRecordAt(deleting, slot, fixture::PrimaryVersion(version(3), row(slot)));
    // The deletion stub in slot 2 points back to slot 3 of the same page. That slot holds row 2's
    // committed version by transaction 4, which is the one that counts when transaction 6 is known
    // to be active.
    writer->PlaceRecordAt(deleting, 2, fixture::DeletionStub(version(6, deleting, 3)));
    writer->PlaceRecordAt(deleting, 3, fixture::WholeOldVersion(version(4), row(2)));
    writer->AddPointerPage(128, std::vector<std::uint32_t>{inserted});
    writer->AddPointerPage(129, std::vector<std::uint32_t>{deleting});
    if (withInventory) {
        // Transaction 5 is marked dead and 6 active; the rest the helper covers are committed.
        fixture::AddTransactionInventory(*writer, fixture::CommittedExcept(10, {{5, fixture::TransactionState::Dead},
                                                                                {6, fixture::TransactionState::Active}}));
    }
    return writer;
}

TEST(RecordCount, TheScansTalliesCountWhatTheReadPagesCount)
{
    // Fixtures first, every sample then: updated, deleted and rolled back
    // rows, versions of transactions still active, several page sizes.
    const auto three = ThreeTables();
    const auto withInventory = UncommittedVersions(true);
    const auto withoutInventory = UncommittedVersions(false);
    const auto twoTables = [](Harness& h) {
        h.AddTable("INSERTED", 128, {Column("A", 8, 4)});
        h.AddTable("DELETING", 129, {Column("A", 8, 4)});
        h.state.scanning = true;
    };
    const struct {
        const char* name;
        const FixtureWriter& file;
        std::function<void(Harness&)> tables;
        std::vector<std::string> lines;
    } cases[] = {
        {"three tables", *three, AddThreeTables,
         Join({Block("FIRST", 5), Block("SECOND", 70000), Block("THIRD", 3), kCompletedLines})},
        {"versions that did not commit", *withInventory, twoTables,
         Join({Block("INSERTED", 3), Block("DELETING", 3), kCompletedLines})},
        {"no inventory: the newest versions", *withoutInventory, twoTables,
         Join({Block("INSERTED", 4), Block("DELETING", 2), kCompletedLines})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // noted opens with the data-page note and read opens without it. Both must log the same
        // lines, and noted must end up with page notes.
        Harness noted, read;
        noted.Open(c.file);
        read.Open(c.file, false);
        for (Harness* h : {&noted, &read}) {
            c.tables(*h);
            CountTableRecords(h->job);
            EXPECT_EQ(h->frame.logLines, c.lines) << (h == &noted ? "tallied" : "read");
        }
        EXPECT_TRUE(std::any_of(noted.engine.pageLists.begin(), noted.engine.pageLists.end(),
                                [](const ods::PageListNode& node) { return !node.pageNotes.empty(); }));
    }

    // The skip below comes after the fixture cases, so their expectations have already been
    // checked.
    const std::filesystem::path samples = RAVELIN_SAMPLES_DIR;
    if (!std::filesystem::exists(samples))
        GTEST_SKIP() << "the sample databases are not here";
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(samples)) {
        const std::string extension = entry.path().extension().string();
        // Only regular files with these three extensions that InReadGeneration accepts are
        // compared.
        if (!entry.is_regular_file() || (extension != ".GDB" && extension != ".IB" && extension != ".gdb") ||
            !fixture::InReadGeneration(entry.path()))
            continue;
        SCOPED_TRACE(entry.path().string());
        ++files;
        // untallied starts true and tallied false, so the expectations below prove that each scan
        // set its flag.
        bool tallied = false, untallied = true;
        const std::vector<std::string> read = CountAfterScan(entry.path(), false, untallied);
        const std::vector<std::string> noted = CountAfterScan(entry.path(), true, tallied);
        EXPECT_FALSE(untallied);
        EXPECT_TRUE(tallied);
        EXPECT_EQ(noted, read);
        // More lines than the three closing ones means at least one table block was logged.
        EXPECT_GT(read.size(), kCompletedLines.size()) << "the sample's tables are counted";
    }
    // Fails when the sample folder exists but none of its files matched.
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace ravelin::extract
