#include "ods/odsversion.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace ravelin::ods {
namespace {

// The header page's first bytes with a type byte and an ODS word at 18.
std::array<std::byte, 64> Header(std::uint8_t type, std::uint16_t word)
{
    std::array<std::byte, 64> page{};
    page[0] = std::byte{type};
    page[18] = static_cast<std::byte>(word & 0xFF);
    page[19] = static_cast<std::byte>(word >> 8);
    return page;
}

TEST(OdsVersion, TheHeaderWordNamesFamilyAndVersion)
{
    struct Case {
        std::uint8_t type;
        std::uint16_t word;
        const char* described;
        bool readable;
        std::uint64_t firstCataloguePage;
    };
    const Case cases[] = {
        {1, 13, "InterBase ODS 13", true, 80},
        {1, 15, "InterBase ODS 15", true, 80},
        {1, 16, "InterBase ODS 16", true, 80},
        {1, 0x800C, "Firebird ODS 12", true, 1},  // what the Firebird 3 engine writes
        {1, 0x800D, "Firebird ODS 13", false, 1},
        {1, 11, "InterBase ODS 11", false, 80},
        {1, 0, "not named (the header page is damaged)", false, 80},
        {1, 0x8000, "not named (the header page is damaged)", false, 80},
        {5, 16, "not named (the header page is damaged)", false, 80},  // page 0 overwritten by a data page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.described);
        const OdsVersion version = ReadOdsVersion(Header(c.type, c.word));
        EXPECT_EQ(DescribeOds(version), c.described);
        EXPECT_EQ(SchemaReadable(version), c.readable);
        EXPECT_EQ(FirstCataloguePage(version), c.firstCataloguePage);
    }
    // Fewer bytes than the word needs: nothing is read past them.
    const std::array<std::byte, 19> cut{std::byte{1}};
    EXPECT_EQ(ReadOdsVersion(cut).family, OdsFamily::Unknown);
}

// Page-level numbers that differ by family: the record numbering of data
// pages (which locates a blob by its id), the generator values, and the
// zero byte a Firebird fragment may begin with.
TEST(OdsVersion, PageShapesFollowTheFamily)
{
    const OdsVersion interBase{OdsFamily::InterBase, 15};
    const OdsVersion firebird{OdsFamily::Firebird, 12};
    EXPECT_EQ(DataPageRecords(interBase, 8192), (8192u - 24) / 39);
    EXPECT_EQ(DataPageRecords(firebird, 8192), 480u);  // blob id 5:3361 of a real file is sequence 7, slot 1
    EXPECT_EQ(DataPageRecords(firebird, 4096), 239u);
    EXPECT_EQ(DataPageRecords(firebird, 16), 0u);
    EXPECT_EQ(GeneratorValuesOffset(interBase), 32u);
    EXPECT_EQ(GeneratorValuesOffset(firebird), 24u);

    const std::array<std::byte, 4> padded{std::byte{0}, std::byte{2}, std::byte{'a'}, std::byte{'b'}};
    EXPECT_EQ(FragmentRuns(firebird, padded).size(), 3u);
    EXPECT_EQ(FragmentRuns(interBase, padded).size(), 4u) << "a zero control byte ends InterBase data";
    const std::array<std::byte, 2> zeros{};
    EXPECT_TRUE(FragmentRuns(firebird, zeros).empty());
}

}  // namespace
}  // namespace ravelin::ods
