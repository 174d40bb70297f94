/*
 * Tests moving a user table's records into the preview grid and into INSERT statements for a
 * repair. Each test builds a database image with the fixture record builders and writers, opens it
 * in a Harness and registers the table's catalogue columns under the same relation. It then runs a
 * preview (grid rows, paging messages, button states) or a repair that hands statements to a
 * recording sink. The helpers set the harness flags that the transfer reads before it runs, and
 * clear them where the walk needs it. The checks cover cell and literal texts, page positions,
 * skipped slots, damaged records, stop requests and repair summaries.
 */
#include "extract/tabletransfer.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extract/recordextraction.h"
#include "extractharness.h"
#include "fixture/tablerecords.h"

namespace ravelin::extract {
namespace {

using fixture::Bytes;
using fixture::FieldSpec;
using fixture::FixtureWriter;
using fixture::RecordingFrame;
using fixture::TableRecordBuilder;
using fixture::UserTableWriter;
using testing::Column;
using testing::Harness;
namespace tc = catalogue;

// The fixture table writer, the harness table and the blob id bytes all use this relation number,
// so the walk finds the records written for the table.
constexpr std::uint16_t kRelation = 140;

// A statement sink that keeps every statement and accepts all but those it
// is told to refuse.
class RecordingSink final : public StatementSink {
public:
    std::vector<std::string> statements;
    std::size_t refuseEvery = 0;  // refuse every n-th statement (0: none)
    bool ExecuteInsert(const std::string& sql) override
    {
        statements.push_back(sql);
        // Each statement is recorded before the verdict, so refused statements still appear in the
        // list. For example, with refuseEvery 3 the 3rd, 6th and 9th calls return false.
        return refuseEvery == 0 || statements.size() % refuseEvery != 0;
    }
};

// Runs the first preview page with default hooks, so no statement sink is involved.
void Preview(Harness& h, const std::string& table)
{
    h.StartPreview(table);
    TransferTableData(h.job);
}

// The Next Record(s) / Previous Record(s) buttons followed by the page job.
void TurnPage(Harness& h, bool forward)
{
    // Only forward turns add to forwardSteps, while previewPage moves both ways.
    if (forward) {
        ++h.state.forwardSteps;
        ++h.engine.previewPage;
    } else {
        --h.engine.previewPage;
    }
    // pageRequested is set and grid paging is turned off before the walk, and the flag is cleared
    // afterwards so the next preview is not taken for a page turn.
    h.state.pageRequested = true;
    h.grid.PagingOff();
    RecordExtraction extraction;
    // previewPositions holds one start position per page reached so far, plus the position where
    // the last shown page ended. A page is walked only if its start is known, which is why pages
    // are turned forward one at a time.
    if (h.engine.previewPage < h.engine.previewPositions.size())
        extraction.WalkTableRecords(h.job);
    h.state.pageRequested = false;
}

// A repair clears the preview flag, marks the table being repaired and builds target names, so
// that renamed columns such as YEAR come out as YEAR1.
void Repair(Harness& h, const std::string& table, StatementSink* sink)
{
    h.state.previewRequested = false;
    h.state.repairing = true;
    h.state.repairedTableName = table;
    // Named as a salvage repair names them in a dialect 3 target.
    h.engine.targetNames = catalogue::TargetNames(h.engine.model, {3, true});
    // The sink receives every INSERT. Its return value decides whether a record counts as
    // recovered: nine statements with every third refused give six recovered.
    TransferHooks hooks;
    hooks.statements = sink;
    TransferTableData(h.job, hooks);
}

// A table of every type the decoders know, with the texts each value gives.
struct TypedColumn {
    const char* name;
    FieldSpec field;
    // Passed only to the catalogue column. For example, PRICE stores -12345 with scale 2 and reads
    // -123.45, and RATE stores -1 with scale 4 and reads -.0001.
    std::uint16_t scale;
    Bytes stored;
    // The text expected in the grid cell.
    const char* preview;
    // The text expected in the INSERT VALUES list. Texts are quoted with apostrophes doubled,
    // times carry a 12/30/1899 date, and the blob id becomes NULL.
    const char* literal;
};

std::vector<TypedColumn> EveryType()
{
    using namespace fixture;
    return {
        {"ID", {7, 2}, 0, SmallintBytes(-5), "-5", "-5"},
        {"CODE", {14, 3}, 0, CharBytes("ab", 3), "ab", "'ab'"},
        {"QTY", {7, 2}, 0, SmallintBytes(12345), "12345", "12345"},  // after an odd CHAR: one filler byte
        {"PRICE", {1, 4}, 2, ScaledBytes(-12345, 4), "-123.45", "-123.45"},
        {"RATE", {2, 8}, 4, ScaledBytes(-1, 8), "-.0001", "-.0001"},
        {"RATIO", {10, 4}, 0, FloatBytes(1.5f), "1.500000", "1.500000"},
        {"AMOUNT", {27, 8}, 0, DoubleBytes(8.5), "8.5", "8.5"},
        {"SOLD", {12, 4}, 0, DateBytes(DayNumber(2004, 3, 7)), "03/07/2004", "'03/07/2004 00:00:00'"},
        {"OPENS", {13, 4}, 0, TimeBytes(327030000), "9:05:03 AM", "'12/30/1899 9:05:03'"},
        {"STAMP", {35, 8}, 0, TimestampBytes(DayNumber(2004, 3, 7), 540000000), "03/07/2004 3:00:00 PM",
         "'03/07/2004 15:00:00'"},
        {"NAME", {37, 9}, 0, VarcharBytes("O'Brien", 9), "O'Brien", "'O''Brien'"},
        {"FLAG", {17, 2}, 0, BooleanBytes(true), "True", "True"},
        {"NOTE", {5, 8}, 0, BlobIdBytes(kRelation, 3), "Blob", "NULL"},  // no blob file named
        {"YEAR", {7, 2}, 0, SmallintBytes(2004), "2004", "2004"},
    };
}

// Builds the catalogue columns from the same type and length the records are built with, so the
// decoders read the layout that was written.
std::vector<tc::COLUMN> ColumnsOf(const std::vector<TypedColumn>& typed)
{
    std::vector<tc::COLUMN> columns;
    for (const TypedColumn& c : typed)
        columns.push_back(Column(c.name, c.field.type, c.field.length, c.scale));
    return columns;
}

// The record layout that TableRecordBuilder packs values into, in column order.
std::vector<FieldSpec> FieldsOf(const std::vector<TypedColumn>& typed)
{
    std::vector<FieldSpec> fields;
    for (const TypedColumn& c : typed)
        fields.push_back(c.field);
    return fields;
}

TEST(TableTransfer, EveryTypeInThePreviewAndInTheInsert)
{
    const std::vector<TypedColumn> typed = EveryType();
    const TableRecordBuilder builder(FieldsOf(typed));
    FixtureWriter writer(4096);
    UserTableWriter table(writer, kRelation);
    std::vector<std::optional<Bytes>> values;
    for (const TypedColumn& c : typed)
        values.push_back(c.stored);
    table.Add(builder.Record(values));
    // The same record with every other column NULL.
    for (std::size_t i = 0; i < values.size(); i += 2)
        values[i].reset();
    table.Add(builder.Record(values));
    // Every column NULL.
    table.Add(builder.Record(std::vector<std::optional<Bytes>>(typed.size())));
    table.Finish();

    Harness h;
    h.Open(writer);
    h.AddTable("T", kRelation, ColumnsOf(typed));
    Preview(h, "t");  // the table is found whatever the letter case

    // Expected rows: the first has every preview text, the second has NULL at the even indexes
    // (ID, QTY, RATE and so on), and the third is NULL throughout. The grid shows the word NULL
    // for a missing value.
    std::vector<std::vector<std::string>> expected(3);
    // The column list quotes every name and writes YEAR as YEAR1.
    std::string full = "INSERT INTO \"T\"(\"ID\",\"CODE\",\"QTY\",\"PRICE\",\"RATE\",\"RATIO\",\"AMOUNT\",\"SOLD\",\"OPENS\",\"STAMP\",\"NAME\",\"FLAG\",\"NOTE\",\"YEAR1\") VALUES (";
    std::string alternate = full;
    std::string allNull = full;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        expected[0].push_back(typed[i].preview);
        expected[1].push_back(i % 2 == 0 ? "NULL" : typed[i].preview);
        expected[2].push_back("NULL");
        // Commas go between values and a closing parenthesis after the last, for all three
        // statements.
        const std::string separator = i + 1 < typed.size() ? "," : ")";
        full += typed[i].literal + separator;
        alternate += (i % 2 == 0 ? std::string("NULL") : std::string(typed[i].literal)) + separator;
        allNull += "NULL" + separator;
    }
    EXPECT_EQ(h.grid.Rows(), expected);
    // One cell message per cell: 3 rows times 14 columns gives 42.
    EXPECT_EQ(h.Sent(job::UM_GRID_CELL).size(), 3 * typed.size());
    // Three records fit on one page, so a single paging state message is sent and neither button
    // is enabled.
    EXPECT_EQ(h.Sent(job::UM_PAGING_STATE), (std::vector<RecordingFrame::Sent>{{job::UM_PAGING_STATE, 1, 1}}));
    EXPECT_FALSE(h.grid.nextEnabled());
    EXPECT_FALSE(h.grid.previousEnabled());

    RecordingSink sink;
    Repair(h, "T", &sink);
    EXPECT_EQ(sink.statements, (std::vector<std::string>{full, alternate, allNull}));
}

TEST(TableTransfer, InsertStatementTexts)
{
    const struct {
        const char* name;
        std::vector<tc::COLUMN> columns;
        std::vector<FieldSpec> fields;
        std::vector<std::optional<Bytes>> values;
        std::string statement;
    } cases[] = {
        {"year column renamed",
         {Column("ID", 8, 4), Column("YEAR", 7, 2)},
         {{8, 4}, {7, 2}},
         {fixture::IntegerBytes(7), fixture::SmallintBytes(2004)},
         "INSERT INTO \"T\"(\"ID\",\"YEAR1\") VALUES (7,2004)"},
        {"apostrophe doubled",
         {Column("NAME", 14, 10)},
         {{14, 10}},
         {fixture::CharBytes("O'Brien", 10)},
         "INSERT INTO \"T\"(\"NAME\") VALUES ('O''Brien')"},
        {"every renamed word, any case",
         {Column("group", 7, 2), Column("From", 7, 2), Column("CHARACTER", 7, 2), Column("value", 7, 2),
          Column("VALUES", 7, 2), Column("YEARS", 7, 2)},
         {{7, 2}, {7, 2}, {7, 2}, {7, 2}, {7, 2}, {7, 2}},
         {fixture::SmallintBytes(1), fixture::SmallintBytes(2), fixture::SmallintBytes(3), fixture::SmallintBytes(4),
          fixture::SmallintBytes(5), fixture::SmallintBytes(6)},
         "INSERT INTO \"T\"(\"group1\",\"From1\",\"CHARACTER1\",\"value1\",\"VALUES1\",\"YEARS\") VALUES (1,2,3,4,5,6)"},
        {"all NULL", {Column("A", 8, 4), Column("B", 37, 5)}, {{8, 4}, {37, 5}}, {std::nullopt, std::nullopt},
         "INSERT INTO \"T\"(\"A\",\"B\") VALUES (NULL,NULL)"},
        {"text reading NULL stays a text", {Column("S", 37, 5)}, {{37, 5}}, {fixture::VarcharBytes("null", 5)},
         "INSERT INTO \"T\"(\"S\") VALUES ('null')"},
    };
    // Each case gets a fresh image and harness, so the sink holds exactly one statement.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureWriter writer(1024);
        UserTableWriter table(writer, kRelation);
        table.Add(TableRecordBuilder(c.fields).Record(c.values));
        table.Finish();
        Harness h;
        h.Open(writer);
        h.AddTable("T", kRelation, c.columns);
        RecordingSink sink;
        Repair(h, "T", &sink);
        EXPECT_EQ(sink.statements, std::vector<std::string>{c.statement});
    }
}

// One SMALLINT column; recordsPerPage[i] records on data page i, numbered
// from 1 on.
struct PagedTable {
    FixtureWriter writer{8192};
    // The data page numbers the table writer used, as reported after Finish.
    std::vector<std::uint32_t> dataPages;
};

// Numbers records 1, 2, 3 and so on across all data pages, so each row shows its position in the
// table. NewPage starts every group, including the first.
std::unique_ptr<PagedTable> BuildPagedTable(const std::vector<int>& recordsPerPage)
{
    auto paged = std::make_unique<PagedTable>();
    const TableRecordBuilder builder({{7, 2}});
    UserTableWriter table(paged->writer, kRelation);
    int number = 0;
    for (const int count : recordsPerPage) {
        table.NewPage();
        for (int i = 0; i < count; ++i)
            table.Add(builder.Record({fixture::SmallintBytes(static_cast<std::int16_t>(++number))}));
    }
    table.Finish();
    paged->dataPages = table.dataPages();
    return paged;
}

// One single-cell row per number in the inclusive range, e.g. 101 to 200 gives 100 rows.
std::vector<std::vector<std::string>> NumberRows(int first, int last)
{
    std::vector<std::vector<std::string>> rows;
    for (int n = first; n <= last; ++n)
        rows.push_back({std::to_string(n)});
    return rows;
}

TEST(TableTransfer, PreviewPagesOfAHundredRecords)
{
    struct Page {
        int firstRow;
        int lastRow;
        std::vector<RecordingFrame::Sent> paging;  // UM_PAGING_STATE messages of the page
        bool next;
        bool previous;
    };
    // After the first page, each page sends kClear before its own state, so the first page sends
    // one message and later pages send two.
    const RecordingFrame::Sent kClear{job::UM_PAGING_STATE, 1, 0};
    const RecordingFrame::Sent kFirst{job::UM_PAGING_STATE, 0, 0};
    const RecordingFrame::Sent kMiddle{job::UM_PAGING_STATE, 0, 1};
    const RecordingFrame::Sent kEnd{job::UM_PAGING_STATE, 1, 1};
    const struct {
        const char* name;
        std::vector<int> recordsPerPage;
        std::vector<Page> pages;  // forward, one after the other
        // Expected previewPositions as (data page index, records into that page). With 70 per
        // page, the second preview page starts after 100 records, which is 70 plus 30, giving {1,
        // 30}. The third starts after 200, which is 140 plus 60, giving {2, 60}.
        std::vector<catalogue::RECORDPOSCOUNT> positions;
    } cases[] = {
        {"250 records on one data page",
         {250},
         {{1, 100, {kFirst}, true, false}, {101, 200, {kClear, kMiddle}, true, true}, {201, 250, {kClear, kEnd}, false, true}},
         {{0, 0}, {0, 100}, {0, 200}, {0, 250}}},
        {"pages cross data pages",
         {70, 70, 70},
         {{1, 100, {kFirst}, true, false}, {101, 200, {kClear, kMiddle}, true, true}, {201, 210, {kClear, kEnd}, false, true}},
         {{0, 0}, {1, 30}, {2, 60}, {2, 70}}},
        {"a page ending with the table",
         {100, 100},
         {{1, 100, {kFirst}, true, false}, {101, 200, {kClear, kEnd}, false, true}},
         {{0, 0}, {0, 100}, {1, 100}}},
        {"fewer than a hundred records", {40}, {{1, 40, {kEnd}, false, false}}, {{0, 0}, {0, 40}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto paged = BuildPagedTable(c.recordsPerPage);
        Harness h;
        h.Open(paged->writer);
        h.AddTable("T", kRelation, {Column("N", 7, 2)});
        for (std::size_t k = 0; k < c.pages.size(); ++k) {
            SCOPED_TRACE("page " + std::to_string(k));
            // Clearing the messages lets each page's messages be checked on their own.
            h.frame.sent.clear();
            if (k == 0)
                Preview(h, "T");
            else
                TurnPage(h, true);
            const Page& page = c.pages[k];
            EXPECT_EQ(h.grid.Rows(), NumberRows(page.firstRow, page.lastRow));
            EXPECT_EQ(h.Sent(job::UM_PAGING_STATE), page.paging);
            EXPECT_EQ(h.grid.nextEnabled(), page.next);
            EXPECT_EQ(h.grid.previousEnabled(), page.previous);
            // The first progress message carries 10 per data page, e.g. 30 for three data pages.
            // The last message marks the end of the walk.
            EXPECT_EQ(h.frame.Progress().front(), (RecordingFrame::Sent{job::UM_PROGRESS, 1, 10 * static_cast<std::intptr_t>(c.recordsPerPage.size())}));
            EXPECT_EQ(h.frame.Progress().back().wParam, job::kProgressEnd);
        }
        ASSERT_EQ(h.engine.previewPositions.size(), c.positions.size());
        for (std::size_t i = 0; i < c.positions.size(); ++i) {
            EXPECT_EQ(h.engine.previewPositions[i].first, c.positions[i].first) << i;
            EXPECT_EQ(h.engine.previewPositions[i].second, c.positions[i].second) << i;
        }
        // Back to the first page: the same rows again, Previous disabled.
        while (h.engine.previewPage != 0)
            TurnPage(h, false);
        EXPECT_EQ(h.grid.Rows(), NumberRows(c.pages[0].firstRow, c.pages[0].lastRow));
    }
}

// Page numbers do not wrap: with one record per preview page, page 65,536
// (counted from 0) shows record 65,537, not the first one again.
TEST(TableTransfer, PreviewPagesPastSixteenBitsShowTheirOwnRecords)
{
    constexpr int kRecords = 65540;
    FixtureWriter writer(8192);
    const TableRecordBuilder builder({{8, 4}});
    UserTableWriter table(writer, kRelation);
    for (int n = 1; n <= kRecords; ++n) {
        const auto value = static_cast<std::uint32_t>(n);
        // The INTEGER value is written by hand as four little-endian bytes, so numbers above the
        // 16-bit range can be stored.
        table.Add(builder.Record({Bytes{std::byte(value & 0xFF), std::byte((value >> 8) & 0xFF),
                                        std::byte((value >> 16) & 0xFF), std::byte(value >> 24)}}));
    }
    table.Finish();
    Harness h;
    h.Open(writer);
    h.AddTable("T", kRelation, {Column("N", 8, 4)});
    // One row per preview page makes the page index equal the record number minus one.
    h.engine.previewPageRows = 1;
    Preview(h, "T");
    ASSERT_EQ(h.grid.Rows(), NumberRows(1, 1));
    // 65,536 forward turns push previewPage and forwardSteps past the 16-bit range.
    for (std::uint64_t page = 1; page <= 65536; ++page)
        TurnPage(h, true);
    EXPECT_EQ(h.engine.previewPage, 65536u);
    EXPECT_EQ(h.state.forwardSteps, 65536u);
    EXPECT_EQ(h.grid.Rows(), NumberRows(65537, 65537));
    TurnPage(h, true);
    EXPECT_EQ(h.grid.Rows(), NumberRows(65538, 65538));
    // A backward turn from page 65,537 lands on record 65,537 again.
    TurnPage(h, false);
    EXPECT_EQ(h.grid.Rows(), NumberRows(65537, 65537));
}

TEST(TableTransfer, SlotsWithoutRecordsGiveNoRow)
{
    const TableRecordBuilder builder({{8, 4}});
    FixtureWriter writer(4096);
    UserTableWriter table(writer, kRelation);
    const std::uint32_t page = table.NewPage();
    table.Add(builder.Record({fixture::IntegerBytes(1)}));
    // A slot holding no record follows record 1 on the same data page.
    writer.AddEmptySlot(page);
    fixture::RecordHeaderOptions noTransaction;
    // A record whose header has transaction zero is left out of both the preview and the repair,
    // as the expectations below show.
    noTransaction.transaction = 0;
    table.Add(builder.Record({fixture::IntegerBytes(2)}), noTransaction);
    // A deleted record's stub: a header without data.
    writer.PlaceRecord(page, fixture::BuildStoredRecord({}, {}));
    table.Add(builder.Record({fixture::IntegerBytes(3)}));
    table.Finish();

    Harness h;
    h.Open(writer);
    h.AddTable("T", kRelation, {Column("N", 8, 4)});
    Preview(h, "T");
    // Only records 1 and 3 give rows. The empty slot, the transaction-zero record and the
    // header-only stub give none.
    EXPECT_EQ(h.grid.Rows(), (std::vector<std::vector<std::string>>{{"1"}, {"3"}}));
    RecordingSink sink;
    Repair(h, "T", &sink);
    EXPECT_EQ(sink.statements, (std::vector<std::string>{"INSERT INTO \"T\"(\"N\") VALUES (1)", "INSERT INTO \"T\"(\"N\") VALUES (3)"}));
}

TEST(TableTransfer, RepairSummaryCountsDamagedAndRefusedRecords)
{
    // Ten records; the fourth holds a VARCHAR length beyond its declared length.
    const TableRecordBuilder builder({{8, 4}, {37, 4}});
    FixtureWriter writer(4096);
    UserTableWriter table(writer, kRelation);
    for (int i = 1; i <= 10; ++i) {
        Bytes record = builder.Record({fixture::IntegerBytes(i), fixture::VarcharBytes("ab", 4)});
        if (i == 4)
            fixture::PutWord(record, builder.Offset(1), 9);
        table.Add(record);
    }
    table.Finish();

    const struct {
        const char* name;
        std::size_t refuseEvery;
        std::string recovered;
    } cases[] = {{"server accepts all", 0, "9"}, {"server refuses every third", 3, "6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.Open(writer);
        h.AddTable("T", kRelation, {Column("ID", 8, 4), Column("S", 37, 4)});
        RecordingSink sink;
        sink.refuseEvery = c.refuseEvery;
        Repair(h, "T", &sink);
        EXPECT_EQ(sink.statements.size(), 9u) << "the damaged record is not sent";
        // The count of records present includes the damaged record, and the summary ends with an
        // empty line.
        EXPECT_EQ(h.frame.logLines, (std::vector<std::string>{"Table Recovered : T", "Total Records Present   : 10",
                                                              "Total Records Recovered : " + c.recovered, ""}));
        EXPECT_TRUE(h.engine.repairSucceeded);
        // The figures stay behind for the repair's closing report.
        ASSERT_EQ(h.engine.repairedTables.size(), 1u);
        EXPECT_EQ(h.engine.repairedTables[0].name, "T");
        EXPECT_EQ(h.engine.repairedTables[0].present, 10u);
        EXPECT_EQ(std::to_string(h.engine.repairedTables[0].recovered), c.recovered);
        EXPECT_TRUE(h.engine.repairedTables[0].created);
        // The walk clears its per-table state after the summary, so the next table starts from
        // zero.
        EXPECT_TRUE(h.engine.dataPageNumbers.empty());
        EXPECT_EQ(h.engine.recordsPresent, 0u) << "reset for the next table";
        EXPECT_EQ(h.frame.Progress().back().wParam, job::kProgressEnd);
    }
}

// A record with a value the decoders reject (a VARCHAR length beyond its
// column) shows its readable cells, the bad one empty, and its row is marked.
TEST(TableTransfer, DamagedRecordShowsItsReadableCellsMarked)
{
    const TableRecordBuilder builder({{8, 4}, {37, 4}, {8, 4}});
    FixtureWriter writer(4096);
    UserTableWriter table(writer, kRelation);
    table.Add(builder.Record({fixture::IntegerBytes(1), fixture::VarcharBytes("ab", 4), fixture::IntegerBytes(10)}));
    Bytes damaged = builder.Record({fixture::IntegerBytes(2), fixture::VarcharBytes("cd", 4), fixture::IntegerBytes(20)});
    // A length of 300 cannot fit in a column of length 4, so only that cell is unreadable.
    fixture::PutWord(damaged, builder.Offset(1), 300);
    table.Add(damaged);
    table.Add(builder.Record({fixture::IntegerBytes(3), fixture::VarcharBytes("ef", 4), fixture::IntegerBytes(30)}));
    table.Finish();

    Harness h;
    h.Open(writer);
    h.AddTable("T", kRelation, {Column("A", 8, 4), Column("S", 37, 4), Column("B", 8, 4)});
    Preview(h, "T");
    // The damaged record keeps its row, with the rejected cell empty and the cells before and
    // after it still decoded.
    EXPECT_EQ(h.grid.Rows(), (std::vector<std::vector<std::string>>{{"1", "ab", "10"}, {"2", "", "20"}, {"3", "ef", "30"}}));
    EXPECT_EQ(h.grid.damaged(), (std::vector<bool>{false, true, false}));
}

TEST(TableTransfer, TableWithoutDataPagesWritesNoSummary)
{
    FixtureWriter writer(4096);
    // The pointer page lists no data pages, so the walk has no records to read.
    writer.AddPointerPage(kRelation, {});
    Harness h;
    h.Open(writer);
    h.AddTable("T", kRelation, {Column("A", 8, 4)});
    RecordingSink sink;
    Repair(h, "T", &sink);
    // With nothing walked there is no summary and no frame message, yet the repair still counts as
    // successful.
    EXPECT_TRUE(h.frame.logLines.empty());
    EXPECT_TRUE(h.engine.repairSucceeded);
    EXPECT_TRUE(h.frame.sent.empty());
}

TEST(TableTransfer, StopEndsTheWalkWithoutSummary)
{
    const auto paged = BuildPagedTable({150, 150});
    const struct {
        const char* name;
        bool repair;
        std::size_t stopAfterCells;
    } cases[] = {{"preview", false, 20}, {"repair", true, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.Open(paged->writer);
        h.AddTable("T", kRelation, {Column("N", 7, 2)});
        std::size_t steps = 0;
        auto handler = h.frame.onSend;
        // Chains the harness's own handler, then requests a stop at the 20th progress step
        // message, partway through the first data page.
        h.frame.onSend = [&](const RecordingFrame::Sent& sent) {
            handler(sent);
            if (sent.message == job::UM_PROGRESS && sent.wParam == job::kProgressStep && ++steps == c.stopAfterCells)
                h.frame.stopRequested = true;
        };
        RecordingSink sink;
        if (c.repair)
            Repair(h, "T", &sink);
        else
            Preview(h, "T");
        EXPECT_TRUE(h.frame.logLines.empty());
        // A stopped walk leaves no log lines, no repaired-table figures and no paging state
        // message.
        EXPECT_TRUE(h.engine.repairedTables.empty()) << "a stopped table has no figures";
        // At most one statement or row per progress step can have been produced before the stop
        // was seen.
        EXPECT_LE(sink.statements.size(), c.stopAfterCells);
        EXPECT_LE(h.grid.Rows().size(), c.stopAfterCells);
        EXPECT_TRUE(h.Sent(job::UM_PAGING_STATE).empty());
    }
}

TEST(TableTransfer, NumericWiderThanEightBytesIsReportedOnce)
{
    FixtureWriter writer(4096);
    UserTableWriter table(writer, kRelation);
    // Every byte of the record is zero except byte 4, which is set to 5.
    Bytes record(4 + 12, std::byte{0});
    record[4] = std::byte{5};
    table.Add(record);
    table.Add(record);
    table.Finish();
    Harness h;
    h.Open(writer);
    h.AddTable("T", kRelation, {Column("N", 1, 12)});
    Preview(h, "T");
    // Two records hold the same too-wide value, but the dialog appears once, and both cells still
    // show 5.
    EXPECT_EQ(h.dialogs.shown, std::vector<std::string>{"problem in numeric"});
    EXPECT_EQ(h.grid.Rows(), (std::vector<std::vector<std::string>>{{"5"}, {"5"}}));
}

}  // namespace
}  // namespace ravelin::extract
