/*
 * Checks how a table preview reads the data pages of a relation. It must join records that are
 * split into a first fragment and a continuation. It must fall back to the first fragment when the
 * continuation is unusable. It must never leave the image when slots, pointer pages or whole pages
 * are damaged. Each case builds an image with FixtureWriter and UserTableWriter, may damage it,
 * opens it in a Harness, and compares the rows PreviewAll gathers over all preview pages with rows
 * rebuilt by RowOf.
 */
#include "extract/datapagereader.h"

#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extract/tabletransfer.h"
#include "extractharness.h"
#include "fixture/tablerecords.h"

namespace ravelin::extract {
namespace {

using fixture::Bytes;
using fixture::FixtureWriter;
using fixture::TableRecordBuilder;
using fixture::UserTableWriter;
using testing::Column;
using testing::Harness;

// Relation the test tables are written under; kOtherRelation is only stamped onto pages to make
// them belong elsewhere.
constexpr std::uint16_t kRelation = 130;
constexpr std::uint16_t kOtherRelation = 131;

using Rows = std::vector<std::vector<std::string>>;

// ID INTEGER, NAME VARCHAR(40), AMOUNT NUMERIC(9,2): records long enough to
// be split anywhere.
const std::vector<fixture::FieldSpec> kFields = {{8, 4}, {37, 40}, {1, 4}};

// Catalogue columns matching kFields in order; AMOUNT has scale 2 to match the two decimals RowOf
// prints.
std::vector<catalogue::COLUMN> Columns()
{
    return {Column("ID", 8, 4), Column("NAME", 37, 40), Column("AMOUNT", 1, 4, 2)};
}

// AMOUNT is stored as id times 101 scaled into four bytes, so each id gets a distinct amount with
// nonzero cents.
Bytes RecordOf(int id)
{
    const TableRecordBuilder builder(kFields);
    return builder.Record({fixture::IntegerBytes(id), fixture::VarcharBytes("name number " + std::to_string(id), 40),
                           fixture::ScaledBytes(id * 101, 4)});
}

// The grid text expected for RecordOf(id). The last two digits of the amount become the cents: id
// 3 gives 303 and "3.03", and id 12 gives 1212 and "12.12".
std::vector<std::string> RowOf(int id)
{
    const std::string amount = std::to_string(id * 101);
    return {std::to_string(id), "name number " + std::to_string(id),
            (amount.size() > 2 ? amount.substr(0, amount.size() - 2) : "") + "." + amount.substr(amount.size() - 2)};
}

// Runs the first preview page as the job does, then pages forward as repeated Next requests would
// and concatenates the rows. The loop ends when the grid disables Next or no later start position
// was recorded, so an image that never enables Next stops after one page.
Rows PreviewAll(Harness& h)
{
    h.StartPreview("T");
    h.engine.previewPositions.clear();
    TransferTableData(h.job);
    Rows rows = h.grid.Rows();
    // Further pages until the table's end.
    while (h.grid.nextEnabled() && h.engine.previewPage + 1u < h.engine.previewPositions.size()) {
        // All three are advanced together as a real Next request would leave them; forwardSteps
        // reaches the grid with each paging message.
        ++h.engine.previewPage;
        ++h.state.forwardSteps;
        h.state.pageRequested = true;
        // Resumes the walk at the position the previous page recorded for this one.
        const auto start = h.engine.previewPositions[h.engine.previewPage];
        WalkTableRecords(h.job, start.first, start.second, h.engine.model.tables.front());
        const Rows more = h.grid.Rows();
        rows.insert(rows.end(), more.begin(), more.end());
    }
    return rows;
}

// Record 3 is split at several byte positions. Every case must still show exactly four whole rows,
// so the continuation is merged into record 3 and never becomes a row of its own.
TEST(DataPageReader, FragmentedRecordsAreJoined)
{
    // Taking the length from the builder lets "inside the last field" split two bytes before the
    // end, whatever the header size.
    const std::size_t length = TableRecordBuilder(kFields).Length();
    const struct {
        const char* name;
        std::size_t splitAt;
        bool continuationOnOwnPage;
    } cases[] = {
        {"inside the null flags", 2, false},
        {"between two fields", 8, false},
        {"inside the text", 20, false},
        {"inside the last field", length - 2, false},
        {"continuation on a page of its own", 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureWriter writer(1024);
        UserTableWriter table(writer, kRelation);
        table.Add(RecordOf(1));
        // Stays empty unless the continuation should go on a separate data page, which is added
        // before the first fragment's page.
        std::optional<std::uint32_t> continuationPage;
        if (c.continuationOnOwnPage)
            continuationPage = writer.AddDataPage(kRelation);
        const std::uint32_t firstPage = table.NewPage();
        table.Add(RecordOf(2));
        table.AddFragmented(RecordOf(3), c.splitAt, continuationPage);
        table.Add(RecordOf(4));
        if (continuationPage) {
            // The continuation's page is listed too, after the first fragment's.
            table.NewPage();
        }
        (void)firstPage;
        table.Finish();

        Harness h;
        h.Open(writer);
        h.AddTable("T", kRelation, Columns());
        EXPECT_EQ(PreviewAll(h), (Rows{RowOf(1), RowOf(2), RowOf(3), RowOf(4)})) << "the continuation is no row";
    }
}

// Record 2 is split after 8 bytes and its continuation goes on its own page; then one of six kinds
// of damage is applied. Every case must still give three rows: records 1 and 3 exactly, and record
// 2 at least with the ID from its first fragment.
TEST(DataPageReader, UnusableContinuationLeavesTheFirstFragmentOnly)
{
    const struct {
        const char* name;
        // Changes the stored continuation or the first fragment's forward pointer.
        void (*damage)(FixtureWriter&, const FixtureWriter::FragmentLocations&);
    } cases[] = {
        {"forward page past the file",
         [](FixtureWriter& w, const FixtureWriter::FragmentLocations& at) {
             w.SetPageLong(at.first.page, at.first.offset + 16, 0x7FFFFFF0u);
         }},
        {"forward line past the slots",
         [](FixtureWriter& w, const FixtureWriter::FragmentLocations& at) {
             w.SetPageWord(at.first.page, at.first.offset + 20, 500);
         }},
        {"continuation on another relation's page",
         [](FixtureWriter& w, const FixtureWriter::FragmentLocations& at) {
             w.SetPageWord(at.continuation.page, 20, kOtherRelation);
         }},
        {"continuation slot emptied",
         [](FixtureWriter& w, const FixtureWriter::FragmentLocations& at) {
             w.SetSlot(at.continuation.page, at.continuation.slot, 0, 0);
         }},
        {"first fragment pointing at itself",
         [](FixtureWriter& w, const FixtureWriter::FragmentLocations& at) {
             // Forward page and line are pointed back at the fragment's own location, so the walk
             // must end despite the cycle.
             w.SetPageLong(at.first.page, at.first.offset + 16, at.first.page);
             w.SetPageWord(at.first.page, at.first.offset + 20, at.first.slot);
         }},
        {"continuations in a loop",
         [](FixtureWriter& w, const FixtureWriter::FragmentLocations& at) {
             // The continuation says it is continued again, back at itself.
             w.SetPageByte(at.continuation.page, at.continuation.offset + 10, 12);
             w.SetPageLong(at.continuation.page, at.continuation.offset + 16, at.continuation.page);
             w.SetPageWord(at.continuation.page, at.continuation.offset + 20, at.continuation.slot);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureWriter writer(1024);
        UserTableWriter table(writer, kRelation);
        table.Add(RecordOf(1));
        const std::uint32_t ownPage = writer.AddDataPage(kRelation);
        table.NewPage();
        const auto at = table.AddFragmented(RecordOf(2), 8, ownPage);
        table.Add(RecordOf(3));
        table.Finish();
        // Damage comes after Finish, so the slots and pointer pages are complete and only the
        // chosen bytes differ.
        c.damage(writer, at);

        Harness h;
        h.Open(writer);
        h.AddTable("T", kRelation, Columns());
        const Rows rows = PreviewAll(h);
        // Asserted so that rows[2] below is only read when there are three rows.
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0], RowOf(1));
        EXPECT_EQ(rows[1][0], "2") << "the first fragment still gives what it holds";
        EXPECT_EQ(rows[2], RowOf(3));
    }
}

// Records 1–2, 3–5 and 6 lie on three data pages, and only the middle page or the first pointer
// page is damaged. rowsLeft is the summed count of rows equal to RowOf(3) through RowOf(5). It is
// 3 when all stay readable, 2 when one slot is spoiled, and 0 when the page no longer counts as
// the relation's.
TEST(DataPageReader, HostilePagesNeverLeaveTheFile)
{
    const struct {
        const char* name;
        void (*damage)(FixtureWriter&, std::uint32_t dataPage, std::uint32_t pointerPage);
        std::size_t rowsLeft;  // of the 3 records on the damaged page
    } cases[] = {
        {"slot count beyond the page", [](FixtureWriter& w, std::uint32_t p, std::uint32_t) { w.SetSlotCount(p, 0xFFFF); }, 3},
        {"slot offset beyond the page",
         [](FixtureWriter& w, std::uint32_t p, std::uint32_t) { w.SetSlot(p, 1, 0xFFF0, 0x0100); }, 2},
        {"slot length beyond the page",
         [](FixtureWriter& w, std::uint32_t p, std::uint32_t) {
             // The word at page bytes 28–29, low byte first, is passed back unchanged as the
             // offset, so that only the length changes.
             const std::uint16_t offset = static_cast<std::uint16_t>(std::to_integer<unsigned>(w.Page(p)[28]) |
                                                                     (std::to_integer<unsigned>(w.Page(p)[29]) << 8));
             w.SetSlot(p, 1, offset, 0xFFFF);
         },
         3},
        {"slot inside the page header", [](FixtureWriter& w, std::uint32_t p, std::uint32_t) { w.SetSlot(p, 0, 4, 60); }, 2},
        {"pointer entries past the file",
         [](FixtureWriter& w, std::uint32_t, std::uint32_t ptr) {
             w.SetPageWord(ptr, 24, 5);
             w.SetPageLong(ptr, 32 + 12, 0xFFFFFFFFu);
             w.SetPageLong(ptr, 32 + 16, 0x00100000u);
         },
         3},
        {"pointer entry count beyond the page", [](FixtureWriter& w, std::uint32_t, std::uint32_t ptr) { w.SetPageWord(ptr, 24, 0xFFFF); }, 3},
        {"data page listed twice",
         [](FixtureWriter& w, std::uint32_t p, std::uint32_t ptr) {
             // With the damaged page's number written into an extra entry, the page is listed
             // twice. rowsLeft stays 3, because reading it twice would make the sum 6.
             w.SetPageWord(ptr, 24, 4);
             w.SetPageLong(ptr, 32 + 12, p);
         },
         3},
        {"data page of another relation", [](FixtureWriter& w, std::uint32_t p, std::uint32_t) { w.SetPageWord(p, 20, kOtherRelation); }, 0},
        {"zeroed page",
         [](FixtureWriter& w, std::uint32_t p, std::uint32_t) {
             auto page = w.Page(p);
             std::fill(page.begin(), page.end(), std::byte{0});
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureWriter writer(1024);
        UserTableWriter table(writer, kRelation);
        table.Add(RecordOf(1));
        table.Add(RecordOf(2));
        const std::uint32_t damagedPage = table.NewPage();
        for (int id = 3; id <= 5; ++id)
            table.Add(RecordOf(id));
        table.NewPage();
        table.Add(RecordOf(6));
        const std::vector<std::uint32_t> pointerPages = table.Finish();
        c.damage(writer, damagedPage, pointerPages.front());

        Harness h;
        h.Open(writer);
        h.AddTable("T", kRelation, Columns());
        const Rows rows = PreviewAll(h);
        // Rows of the undamaged pages come out exactly; the damaged page
        // gives at most its records back.
        ASSERT_GE(rows.size(), 3u);
        EXPECT_EQ(rows[0], RowOf(1));
        EXPECT_EQ(rows[1], RowOf(2));
        EXPECT_EQ(rows.back(), RowOf(6));
        // Summing the counts, rather than testing presence, catches repeated records as well as
        // lost ones.
        std::size_t intact = 0;
        for (int id = 3; id <= 5; ++id)
            intact += static_cast<std::size_t>(std::count(rows.begin(), rows.end(), RowOf(id)));
        EXPECT_EQ(intact, c.rowsLeft);
    }
}

TEST(DataPageReader, RandomDamageNeverCrashesOrHangs)
{
    // Random bytes over random stretches of a table's pages, and truncated
    // copies; every walk ends, and rows of untouched pages stay exact.
    FixtureWriter writer(1024);
    // Twelve data pages of eight records each, ids 1 to 96; idsOnPage is indexed in step with
    // dataPages().
    UserTableWriter table(writer, kRelation, true);
    std::vector<std::vector<int>> idsOnPage;
    int id = 0;
    for (int page = 0; page < 12; ++page) {
        table.NewPage();
        idsOnPage.emplace_back();
        for (int i = 0; i < 8; ++i) {
            table.Add(RecordOf(++id));
            idsOnPage.back().push_back(id);
        }
    }
    table.Finish();
    const std::vector<std::uint32_t> dataPages = table.dataPages();

    // The fixed seed makes every run damage the same bytes, so a failing round can be replayed
    // from its trace.
    std::mt19937 random(20260);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Bytes image = writer.image();
        std::set<std::uint32_t> touched;
        for (int hit = 0; hit < 3; ++hit) {
            // Each hit overwrites 1 to 64 bytes from a random offset in a random data page; that
            // page's records are then left unchecked.
            const std::uint32_t page = dataPages[random() % dataPages.size()];
            touched.insert(page);
            const std::size_t start = page * 1024u + random() % 1024u;
            const std::size_t count = 1 + random() % 64;
            for (std::size_t i = start; i < std::min(image.size(), start + count); ++i)
                image[i] = static_cast<std::byte>(random());
        }
        std::size_t keptPages = dataPages.size();
        // Rounds 4, 9, …, 59 also cut the image at a random byte inside a random data page.
        // keptPages counts the leading data pages that end inside the shorter image, for example a
        // page numbered 7 only if at least 8192 bytes remain.
        if (round % 5 == 4) {
            const std::uint32_t cut = dataPages[random() % dataPages.size()];
            image.resize(cut * 1024u + random() % 1024u);
            keptPages = 0;
            while (keptPages < dataPages.size() && (dataPages[keptPages] + 1) * 1024u <= image.size())
                ++keptPages;
        }

        Harness h;
        h.Open(std::make_unique<ods::MemoryPageSource>(image));
        h.AddTable("T", kRelation, Columns());
        const Rows rows = PreviewAll(h);
        // Each record on a kept, untouched page must appear exactly once; rows from damaged pages
        // may be anything.
        for (std::size_t p = 0; p < keptPages; ++p) {
            if (touched.count(dataPages[p]))
                continue;
            for (const int expectedId : idsOnPage[p])
                EXPECT_EQ(std::count(rows.begin(), rows.end(), RowOf(expectedId)), 1) << "record " << expectedId;
        }
    }
}

}  // namespace
}  // namespace ravelin::extract

namespace ravelin::extract {
namespace {

// A pack and unpack round trip must return rows and highest exactly, and a lowest that is exact or
// lower, never higher. A distance of 65534 keeps lowest even near the top of the 32-bit range,
// while 5 to 70000 (distance 69995) unpacks lowest as 0.
TEST(DataPageRows, PackedTalliesKeepTheirRowsAndNeverRaiseTheLowestTransaction)
{
    const struct {
        std::uint16_t rows;
        std::uint32_t lowest, highest;
        std::uint32_t unpackedLowest;
    } cases[] = {
        {0, 0, 0, 0},                                   // no slot rests on a transaction
        {7, 100, 100, 100},                             // one transaction
        {4090, 1, 65535, 1},                            // the widest distance held exactly
        {12, 5, 70000, 0},                              // a wider one: from transaction 0 on
        {3, 4'000'000'000u, 4'000'065'534u, 4'000'000'000u},  // 32-bit numbers
    };
    for (const auto& c : cases) {
        // Traced by highest, which differs in every case.
        SCOPED_TRACE(c.highest);
        const DataPageRows unpacked = UnpackDataPageRows(PackDataPageRows({c.rows, c.lowest, c.highest}));
        EXPECT_EQ(unpacked.rows, c.rows);
        EXPECT_EQ(unpacked.highestTransaction, c.highest);
        EXPECT_EQ(unpacked.lowestTransaction, c.unpackedLowest);
    }
}

}  // namespace
}  // namespace ravelin::extract
