#include "ods/sourcedamage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ods/constants.h"
#include "ods/readingcontext.h"

namespace ravelin::ods {
namespace {

using Bytes = std::vector<std::byte>;

constexpr std::uint32_t kPage = 1024;
constexpr std::uint64_t kPages = 100;

void PutLong(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = std::byte(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A file of kPages pages as the engines write them: the header page, then
// data pages with a page header (InterBase's checksum word, or Firebird's
// own page number) and bytes that differ from page to page and offset to offset; the pages in
// [blankFrom, blankTo) were never written (zeros).
Bytes PagedFile(bool firebird, std::uint64_t blankFrom = 0, std::uint64_t blankTo = 0)
{
    Bytes bytes(kPage * kPages);
    for (std::uint64_t page = 0; page < kPages; ++page) {
        if (page >= blankFrom && page < blankTo)
            continue;
        const std::size_t start = page * kPage;
        for (std::size_t i = kPageHeaderBytes; i < kPage; ++i)
            bytes[start + i] = std::byte(static_cast<std::uint8_t>(page * 131 + i * 7 + (i >> 8)));
        bytes[start] = std::byte(page == 0 ? kHeaderPage : kDataPage);
        if (firebird) {
            bytes[start + kChecksumOffset] = std::byte{0};
            bytes[start + kChecksumOffset + 1] = std::byte{0};
            PutLong(bytes, start + 12, static_cast<std::uint32_t>(page));
        } else {
            bytes[start + kChecksumOffset] = std::byte(kPageChecksum & 0xFF);
            bytes[start + kChecksumOffset + 1] = std::byte(kPageChecksum >> 8);
        }
    }
    return bytes;
}

Bytes Deleted(Bytes bytes, std::size_t at, std::size_t count)
{
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
    return bytes;
}

Bytes Inserted(Bytes bytes, std::size_t at, std::size_t count)
{
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, std::byte{0xAB});
    return bytes;
}

}  // namespace

void PrintTo(const PageShift& shift, std::ostream* out)
{
    *out << "{page " << shift.firstPage << ", " << shift.shift << "}";
}

namespace {

// Pages shifted by bytes lost or added inside the file are found where they
// stand and read back as they were written; only the page that held the
// break differs.
TEST(PageShifts, PagesAreReadWhereTheyStand)
{
    const Bytes interbase = PagedFile(false);
    const Bytes firebird = PagedFile(true);
    const Bytes blanks = PagedFile(false, 10, 31);
    // A page header in a record's bytes (the word 12345 after a small byte)
    // near the break, at a shift no other page confirms.
    Bytes stray = interbase;
    const std::size_t strayAt = 40 * kPage + 952;
    stray[strayAt] = std::byte{5};
    stray[strayAt + kChecksumOffset] = std::byte(kPageChecksum & 0xFF);
    stray[strayAt + kChecksumOffset + 1] = std::byte(kPageChecksum >> 8);
    struct Case {
        const char* name;
        Bytes original;
        Bytes damaged;
        std::vector<PageShift> shifts;
        std::vector<std::uint64_t> broken;  // pages that read otherwise than written
    };
    const Case cases[] = {
        {"one byte lost inside page 40", interbase, Deleted(interbase, 40 * kPage + 500, 1), {{41, -1}}, {40}},
        {"three bytes added before page 50", interbase, Inserted(interbase, 50 * kPage, 3), {{50, 3}}, {}},
        {"bytes lost in two places", interbase,
         Deleted(Deleted(interbase, 70 * kPage + 10, 2), 45 * kPage + 900, 1), {{46, -1}, {71, -3}}, {45, 70}},
        // Where among the blank pages the byte was lost cannot be seen: the
        // last of them ends with the first byte of the page after it.
        {"a byte lost among pages never written", blanks, Deleted(blanks, 15 * kPage + 7, 1), {{31, -1}}, {30}},
        {"a page header in a record near the break", stray, Deleted(stray, 40 * kPage + 100, 1), {{41, -1}}, {40}},
        {"Firebird pages, one byte lost", firebird, Deleted(firebird, 60 * kPage + 20, 1), {{61, -1}}, {60}},
        {"a file cut short inside its last page", interbase, Bytes(interbase.begin(), interbase.end() - 300), {}, {}},
        {"a file whole", interbase, interbase, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPageSource file(c.damaged);
        const std::vector<PageShift> shifts = FindPageShifts(file, kPage);
        EXPECT_EQ(shifts, c.shifts);
        if (shifts.empty())
            continue;
        ShiftedPageSource source(std::make_unique<MemoryPageSource>(c.damaged), shifts, kPage);
        EXPECT_EQ(source.Size(), c.original.size());
        for (std::uint64_t page = 0; page < kPages; ++page) {
            if (std::find(c.broken.begin(), c.broken.end(), page) != c.broken.end())
                continue;
            Bytes read(kPage);
            source.Read(page * kPage, read);
            EXPECT_TRUE(std::equal(read.begin(), read.end(), c.original.begin() + static_cast<std::ptrdiff_t>(page * kPage)))
                << "page " << page;
        }
        // A pass from the front reads the same bytes, across every shift.
        std::vector<std::byte> scratch;
        const std::span<const std::byte> streamed = source.Stream(0, c.original.size() + 100, scratch);
        Bytes read(c.original.size() + 100);
        source.Read(0, read);
        EXPECT_TRUE(std::equal(read.begin(), read.end(), streamed.begin(), streamed.end()));
        EXPECT_EQ(read.back(), std::byte{0}) << "past the end reads as zero";
    }
}

TEST(PageShifts, AStopRequestEndsTheSearch)
{
    const Bytes damaged = Deleted(PagedFile(false), 40 * kPage + 500, 1);
    MemoryPageSource file(damaged);
    const std::atomic<bool> stop{true};
    EXPECT_TRUE(FindPageShifts(file, kPage, &stop).empty());
}

// The reading context follows the shifted pages only where the file's size
// is no whole number of pages, and then measures the pages where they stand.
TEST(PageShifts, TheReadingContextFollowsShiftedPages)
{
    ReadingContext context;
    ASSERT_TRUE(context.OpenSource(std::make_unique<MemoryPageSource>(Deleted(PagedFile(false), 30 * kPage + 5, 1))));
    ASSERT_EQ(context.pageSize, kPage);
    EXPECT_TRUE(context.FollowShiftedPages());
    EXPECT_EQ(context.fileSize, kPages * kPage);
    ASSERT_EQ(context.pageShifts.size(), 1u);
    EXPECT_EQ(context.pageShifts[0], (PageShift{31, -1}));
    const FileExtent extent = MeasureFileExtent(context, DetectOdsVersion(context));
    EXPECT_EQ(extent.pagesHeld, kPages);
    EXPECT_EQ(extent.extraBytes, 0u);

    ASSERT_TRUE(context.OpenSource(std::make_unique<MemoryPageSource>(PagedFile(false))));
    EXPECT_FALSE(context.FollowShiftedPages());
    EXPECT_TRUE(context.pageShifts.empty());
}

std::vector<std::filesystem::path> Samples()
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(RAVELIN_SAMPLES_DIR, error)) {
        const std::string folder = entry.path().parent_path().filename().string();
        if (entry.is_regular_file() && folder.find("ods") != std::string::npos)
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

FileExtent Measure(Bytes bytes)
{
    ReadingContext context;
    if (!context.OpenSource(std::make_unique<MemoryPageSource>(std::move(bytes))))
        return {};
    return MeasureFileExtent(context, DetectOdsVersion(context));
}

// No whole sample is taken for truncated; each cut in half, at a page's
// end or inside a page, is, by its header page's count or its page
// inventory.
TEST(FileExtent, CutSamplesAreTruncatedAndWholeOnesAreNot)
{
    const std::vector<std::filesystem::path> samples = Samples();
    if (samples.empty())
        GTEST_SKIP() << "no sample databases in " << RAVELIN_SAMPLES_DIR;
    for (const std::filesystem::path& sample : samples) {
        SCOPED_TRACE(sample.string());
        std::ifstream in(sample, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        Bytes bytes(text.size());
        std::memcpy(bytes.data(), text.data(), text.size());
        const std::uint32_t pageSize = std::to_integer<std::uint32_t>(bytes[16]) | (std::to_integer<std::uint32_t>(bytes[17]) << 8);

        const FileExtent whole = Measure(bytes);
        EXPECT_FALSE(whole.Truncated());
        EXPECT_EQ(whole.pagesHeld, bytes.size() / pageSize);
        EXPECT_NE(whole.inventoryPages, 0u) << "the page inventory is read";

        const std::uint64_t half = whole.pagesHeld / 2;
        const FileExtent atPage = Measure(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(half * pageSize)));
        EXPECT_TRUE(atPage.Truncated());
        EXPECT_EQ(atPage.pagesHeld, half);
        EXPECT_EQ(atPage.extraBytes, 0u);
        EXPECT_TRUE(atPage.headerPages > half || atPage.inventoryPages > half);
        EXPECT_TRUE(atPage.headerPages == 0 || atPage.headerPages == whole.headerPages);

        const FileExtent inPage =
            Measure(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(half * pageSize + 1000)));
        EXPECT_TRUE(inPage.Truncated());
        EXPECT_EQ(inPage.pagesHeld, half);
        EXPECT_EQ(inPage.extraBytes, 1000u);
    }
}

TEST(SourceDamage, OneLineForEachKindOfDamage)
{
    struct Case {
        const char* name;
        FileExtent extent;
        std::vector<PageShift> shifts;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"whole", {278, 0, 278, 277}, {}, {}},
        {"bytes lost",
         {278, 0, 0, 0},
         {{140, -1}},
         {"Pages shifted: from page 140 on, the pages stand 1 byte earlier in the file than their places (bytes "
          "were lost before them); they are read where they stand."}},
        {"bytes added, then lost",
         {278, 0, 0, 0},
         {{12, 3}, {200, -2}},
         {"Pages shifted: from page 12 on, the pages stand 3 bytes later in the file than their places (bytes were "
          "added before them); they are read where they stand.",
          "Pages shifted: from page 200 on, the pages stand 2 bytes earlier in the file than their places (bytes "
          "were lost before them); they are read where they stand."}},
        {"cut inside a page",
         {139, 1000, 0, 0},
         {},
         {"File truncated: it holds 139 whole pages of 4096 bytes and 1000 bytes of one more. The pages it holds "
          "are read; what lay past its end is lost."}},
        {"cut at a page's end",
         {139, 0, 278, 277},
         {},
         {"File truncated: it holds 139 whole pages of 4096 bytes; its header page counts 278 pages; its page "
          "inventory marks page 276 in use. The pages it holds are read; what lay past its end is lost."}},
        {"the inventory alone tells", {139, 0, 100, 150}, {},
         {"File truncated: it holds 139 whole pages of 4096 bytes; its page inventory marks page 149 in use. The "
          "pages it holds are read; what lay past its end is lost."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DescribeSourceDamage(c.extent, c.shifts, 4096), c.lines);
    }
}

}  // namespace
}  // namespace ravelin::ods
