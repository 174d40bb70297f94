/*
 * Tests ForEachRecordSlot, the walk over the record slots of data pages, using pages built in
 * memory by FixtureWriter. The Walk helper opens a ReadingContext on the writer's source and lists
 * the chosen pages by byte position. It hooks the walk's page start, after-slot and page end
 * callbacks, plus the record visitor, so each call is logged as a string in a Trace. Each test
 * then compares that log, or the record count, with what its pages should give: slot order and
 * empty slots, damaged slot arrays, the stop flag and the page limit.
 */
#include "ods/slotwalk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/fixturewriter.h"
#include "ods/constants.h"

namespace ravelin::ods {
namespace {

using fixture::Bytes;
using fixture::FixtureWriter;
using fixture::ToHex;

// A small page keeps the slot array short: (1024 minus the slot array offset) divided by the slot
// size gives the 250 slots used in StaysInsideThePage.
constexpr std::uint32_t kPageSize = 1024;

// What the walk did, in order: "start N", "record <hex>", "slot", "end".
struct Trace {
    std::vector<std::string> events;
    // Counts visitor calls, so tests that check only how many records were seen need not parse the
    // event strings.
    std::size_t records = 0;
};

// A maxPages of 0 walks every listed page, as the last test shows. The extra callback runs after
// the record is logged, so a visitor that sets stop still has its record counted.
Trace Walk(const FixtureWriter& writer, const std::vector<std::uint32_t>& pages, const std::atomic<bool>& stop,
           std::size_t maxPages = 0, const std::function<void(RecordStream&)>& extra = {})
{
    ReadingContext context;
    EXPECT_TRUE(context.OpenSource(writer.Source()));
    PageListNode node{kRelRelations, kDataPage, {}, {}};
    for (std::uint32_t page : pages)
        node.pagePositions.push_back(std::uint64_t{page} * writer.pageSize());
    Trace trace;
    SlotWalkHooks hooks;
    // The count passed here is the number of slots the walk will visit. It can be smaller than the
    // stored count, as the damaged cases below show.
    hooks.pageStart = [&trace](std::uint16_t count) { trace.events.push_back("start " + std::to_string(count)); };
    hooks.afterSlot = [&trace] { trace.events.push_back("slot"); };
    hooks.pageEnd = [&trace] { trace.events.push_back("end"); };
    ForEachRecordSlot(
        context, node, stop,
        [&](RecordStream& record) {
            ++trace.records;
            trace.events.push_back("record " + ToHex(record.bytes()));
            if (extra)
                extra(record);
        },
        hooks, maxPages);
    return trace;
}

TEST(ForEachRecordSlot, VisitsRecordsInSlotOrderAndPassesOverEmptySlots)
{
    FixtureWriter writer(kPageSize);
    const std::uint32_t first = writer.AddDataPage(kRelRelations);
    writer.PlaceRecord(first, fixture::FromHex("01 02 03"));
    writer.AddEmptySlot(first);
    writer.PlaceRecord(first, fixture::FromHex("0a 0b"));
    const std::uint32_t empty = writer.AddDataPage(kRelRelations);
    const std::uint32_t second = writer.AddDataPage(kRelRelations);
    writer.PlaceRecord(second, fixture::FromHex("ff"));

    std::atomic<bool> stop{false};
    const Trace trace = Walk(writer, {first, empty, second}, stop);
    // The first page has three slots: two records with one empty slot between them. The empty slot
    // logs "slot" with no record before it. The page with no records goes straight from "start 0"
    // to "end".
    const std::vector<std::string> expected{
        "start 3", "record 010203", "slot", "slot", "record 0a0b", "slot", "end",
        "start 0", "end",
        "start 1", "record ff", "slot", "end",
    };
    EXPECT_EQ(trace.events, expected);
}

// Damaged slot arrays: the walk never reads a descriptor or a record byte
// outside the page it is on.
TEST(ForEachRecordSlot, StaysInsideThePage)
{
    struct Case {
        const char* name;
        std::function<void(FixtureWriter&, std::uint32_t page)> damage;
        std::size_t expectedSlots;
        std::vector<std::string> expectedRecords;
    };
    const std::size_t slotsThatFit = (kPageSize - kDataPageSlotArrayOffset) / kSlotSize;  // 250
    const Case cases[] = {
        {"slot count larger than the page can hold",
         [](FixtureWriter& w, std::uint32_t page) {
             w.PlaceRecord(page, fixture::FromHex("c1 c2"));
             // A stored count of 0xFFFF is cut to the 250 slots that fit. Only slot 0 holds a
             // record, so only one record is seen.
             w.SetSlotCount(page, 0xFFFF);
         },
         slotsThatFit, {"c1c2"}},
        {"slot count one more than fits",
         [&](FixtureWriter& w, std::uint32_t page) {
             w.PlaceRecord(page, fixture::FromHex("c1 c2"));
             w.SetSlotCount(page, static_cast<std::uint16_t>(slotsThatFit + 1));
         },
         slotsThatFit, {"c1c2"}},
        {"offset beyond the page end",
         [](FixtureWriter& w, std::uint32_t page) {
             w.PlaceRecord(page, fixture::FromHex("c1 c2"));
             w.PlaceRecord(page, fixture::FromHex("d1"));
             // Slot 1 points to offset 2000, past the 1024-byte page. It is still counted as a
             // slot but yields no record, giving 2 slots and one record.
             w.SetSlot(page, 1, 2000, 10);
         },
         2, {"c1c2"}},
        {"offset at exactly the page end",
         [](FixtureWriter& w, std::uint32_t page) {
             w.PlaceRecord(page, fixture::FromHex("c1 c2"));
             // An offset equal to the page size leaves zero bytes in the page, so no record is
             // read.
             w.SetSlot(page, 0, kPageSize, 10);
         },
         1, {}},
        {"length beyond the page end is clipped to it",
         [](FixtureWriter& w, std::uint32_t page) {
             // Placed at 1020 (a 4-byte boundary): c1 c2 00 00 up to the page end.
             w.PlaceRecord(page, fixture::FromHex("c1 c2"));
             // Offset 1020 with length 500 is clipped to the 4 bytes up to 1024: c1 c2 followed by
             // two zero bytes.
             w.SetSlot(page, 0, kPageSize - 4, 500);
         },
         1, {"c1c20000"}},
        {"length 0 is passed over",
         [](FixtureWriter& w, std::uint32_t page) {
             w.PlaceRecord(page, fixture::FromHex("c1 c2"));
             // A zero-length slot is counted but never reaches the visitor.
             w.SetSlot(page, 0, kPageSize - 4, 0);
         },
         1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureWriter writer(kPageSize);
        const std::uint32_t page = writer.AddDataPage(kRelRelations);
        c.damage(writer, page);
        // The next page is full of bytes that would read as slot descriptors
        // and records (offset 0x3030, length 0x3030) if the walk strayed there.
        const std::uint32_t next = writer.AddPage(kDataPage);
        // Filling from byte 4 onward makes any stray read visible: it would add slots or records
        // made of 0x30 bytes.
        for (std::uint32_t i = 4; i < kPageSize; ++i)
            writer.SetPageByte(next, i, 0x30);

        std::atomic<bool> stop{false};
        const Trace trace = Walk(writer, {page}, stop);
        std::vector<std::string> records;
        std::size_t slots = 0;
        for (const std::string& e : trace.events) {
            // rfind starting at position 0 tests for a prefix; substr(7) drops the "record "
            // prefix.
            if (e.rfind("record ", 0) == 0)
                records.push_back(e.substr(7));
            if (e == "slot")
                ++slots;
        }
        EXPECT_EQ(trace.events.front(), "start " + std::to_string(c.expectedSlots));
        EXPECT_EQ(slots, c.expectedSlots);
        EXPECT_EQ(records, c.expectedRecords);
    }
}

TEST(ForEachRecordSlot, StopEndsTheWalkAtTheNextSlot)
{
    FixtureWriter writer(kPageSize);
    std::vector<std::uint32_t> pages;
    for (int p = 0; p < 3; ++p) {
        pages.push_back(writer.AddDataPage(kRelRelations));
        for (int r = 0; r < 4; ++r)
            writer.PlaceRecord(pages.back(), fixture::FromHex("aa bb"));
    }
    struct Case {
        const char* name;
        // Counted from 1 across all pages, so 6 is the second record of the second page.
        std::size_t stopAfterRecord;  // the visitor requests a stop in this record
        std::size_t expectedRecords;
    };
    const Case cases[] = {
        {"stop in the first record", 1, 1},
        {"stop in the last record of a page", 4, 4},
        {"stop in the middle of the second page", 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stop{false};
        std::size_t seen = 0;
        const Trace trace = Walk(writer, pages, stop, 0, [&](RecordStream&) {
            if (++seen == c.stopAfterRecord)
                stop = true;
        });
        EXPECT_EQ(trace.records, c.expectedRecords);
        // The page whose walk was cut still reports its end; no later page starts.
        EXPECT_EQ(trace.events.back(), "end");
    }

    // With the flag already set, not even the first page starts, so nothing is logged.
    std::atomic<bool> stopped{true};
    EXPECT_TRUE(Walk(writer, pages, stopped).events.empty());
}

TEST(ForEachRecordSlot, MaxPagesBoundsTheWalk)
{
    FixtureWriter writer(kPageSize);
    std::vector<std::uint32_t> pages;
    for (int p = 0; p < 3; ++p) {
        pages.push_back(writer.AddDataPage(kRelRelations));
        writer.PlaceRecord(pages.back(), fixture::FromHex("aa bb"));
    }
    std::atomic<bool> stop{false};
    // Each page holds one record, so a limit of 2 gives 2 records. A limit of 10 is larger than
    // the three pages listed, so all three are walked.
    EXPECT_EQ(Walk(writer, pages, stop, 2).records, 2u);
    EXPECT_EQ(Walk(writer, pages, stop, 0).records, 3u);
    EXPECT_EQ(Walk(writer, pages, stop, 10).records, 3u);
}

}  // namespace
}  // namespace ravelin::ods
