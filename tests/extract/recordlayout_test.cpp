/*
 * Tests for the record layout: ComputeRecordLayout places each column after a null-flag area on
 * its type's boundary, FileLayoutOptions switches the boundaries by file family, and
 * InferRecordLayout fits the same columns to the lengths of sample records. Each case gives the
 * expected offsets and total length as numbers traced by hand from those rules. The inference
 * cases check that a layout is only adopted when the samples agree with one, and that a sample of
 * an odd length cannot change the result.
 */
#include "extract/recordlayout.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extractharness.h"
#include "fixture/tablerecords.h"

namespace ravelin::extract {
namespace {

using testing::Column;

// Returns the column as a one-dimensional array, so its stored size stops following its element
// type.
catalogue::COLUMN Array(catalogue::COLUMN column)
{
    column.dimensions = 1;
    return column;
}

TEST(RecordLayout, ColumnsStartOnTheirTypesBoundaries)
{
    // Offsets count the 4-byte null-flag area first; a VARCHAR takes its length plus 2 bytes. For
    // "VARCHAR after a CHAR", CHAR(1) ends at 5, the VARCHAR moves to 6 and its 6 bytes end the
    // record at 12.
    const struct {
        const char* name;
        std::vector<catalogue::COLUMN> columns;
        std::vector<std::size_t> offsets;
        std::size_t length;
    } cases[] = {
        {"SMALLINT after a CHAR of odd length", {Column("C", 14, 3), Column("S", 7, 2)}, {4, 8}, 10},
        {"BOOLEAN after a CHAR of odd length", {Column("C", 14, 1), Column("B", 17, 2)}, {4, 6}, 8},
        {"VARCHAR of odd length, then an INTEGER", {Column("V", 37, 7), Column("I", 8, 4)}, {4, 16}, 20},
        {"VARCHAR after a CHAR", {Column("C", 14, 1), Column("V", 37, 4)}, {4, 6}, 12},
        {"8-byte values on 4-byte boundaries",
         {Column("S", 7, 2), Column("D", 27, 8), Column("N", 1, 8), Column("T", 35, 8), Column("B", 5, 8)},
         {4, 8, 16, 24, 32},
         40},
        {"2- and 4-byte scaled integers", {Column("C", 14, 1), Column("N2", 1, 2), Column("N4", 2, 4)}, {4, 6, 8}, 12},
        {"a type without storage takes none", {Column("A", 9, 0), Column("I", 8, 4)}, {4, 4}, 8},
        {"BIGINT: 8 bytes on an 8-byte boundary", {Column("S", 7, 2), Column("B", 16, 8)}, {4, 8}, 16},
        // An array column holds its 8-byte array id, whatever its element type.
        {"array columns: 8-byte ids on 4-byte boundaries",
         {Column("C", 14, 1), Array(Column("L", 37, 15)), Column("S", 7, 2), Array(Column("Q", 8, 4)), Column("V", 37, 3)},
         {4, 8, 16, 20, 28},
         33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called without options, so the 4-byte boundaries of the first case of the next test
        // apply.
        const RecordLayout layout = ComputeRecordLayout(c.columns);
        ASSERT_EQ(layout.columns.size(), c.offsets.size());
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
            EXPECT_EQ(layout.columns[i].offset, c.offsets[i]) << c.columns[i].name;
        EXPECT_EQ(layout.length, c.length);
    }
}

// Both families share the same columns so that only the boundary differs between the two cases.
TEST(RecordLayout, FirebirdFilesPutIdsAndEightByteValuesOnEightBytes)
{
    // A CHAR(5) leaves the offset at 9; the next id or 8-byte value starts
    // on the family's boundary.
    const std::vector<catalogue::COLUMN> columns = {Column("C", 14, 5), Column("B", 5, 8), Column("C2", 14, 5),
                                                     Array(Column("A", 8, 4)), Column("C3", 14, 1),
                                                     Column("D", 27, 8)};
    // B after CHAR(5) goes to 12 on a 4-byte boundary and to 16 on an 8-byte one; every later
    // 8-byte value or id shifts the same way, ending at 48 or 56.
    const struct {
        const char* name;
        ods::OdsFamily family;
        std::vector<std::size_t> offsets;
        std::size_t length;
    } cases[] = {
        {"InterBase: 4-byte boundaries", ods::OdsFamily::InterBase, {4, 12, 20, 28, 36, 40}, 48},
        {"Firebird: 8-byte boundaries", ods::OdsFamily::Firebird, {4, 16, 24, 32, 40, 48}, 56},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutOptions options = FileLayoutOptions(c.family);
        const RecordLayout layout = ComputeRecordLayout(columns, options);
        ASSERT_EQ(layout.columns.size(), c.offsets.size());
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
            EXPECT_EQ(layout.columns[i].offset, c.offsets[i]) << columns[i].name;
        EXPECT_EQ(layout.length, c.length);
        // Records of the family's length are laid out with its boundaries
        // when the formats are lost and the layout is inferred.
        const std::vector<std::vector<std::byte>> samples(3, std::vector<std::byte>(c.length, std::byte{0}));
        const RecordLayout inferred = InferRecordLayout(columns, samples, options);
        EXPECT_EQ(inferred.length, c.length);
        EXPECT_EQ(inferred.columns[3].offset, c.offsets[3]);
    }
}

TEST(RecordLayout, NullFlagAreaGrowsEveryThirtyTwoColumns)
{
    // Each pair is a column count and its flag bytes: 4 bytes per 32 columns, rounded up, and none
    // for no columns.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 4}, {8, 4}, {9, 4}, {31, 4}, {32, 4}, {33, 8}, {64, 8}, {65, 12}};
    for (const auto& [columns, bytes] : cases)
        EXPECT_EQ(NullFlagBytes(columns), bytes) << columns << " columns";
    // The first column follows the flag area directly.
    const std::vector<catalogue::COLUMN> many(33, Column("S", 14, 1));
    // 33 columns need 8 flag bytes, so the first CHAR starts at 8, not 4.
    EXPECT_EQ(ComputeRecordLayout(many).columns.front().offset, 8u);
}

// Encodes each row of optional values into stored record bytes with the builder's layout.
std::vector<std::vector<std::byte>> Samples(const fixture::TableRecordBuilder& builder,
                                            const std::vector<std::vector<std::optional<fixture::Bytes>>>& records)
{
    std::vector<std::vector<std::byte>> samples;
    for (const auto& values : records)
        samples.push_back(builder.Record(values));
    return samples;
}

TEST(RecordLayout, InferredFromTheRecordsOfTheTable)
{
    using fixture::FieldSpec;
    using fixture::IntegerBytes;
    using fixture::VarcharBytes;
    // FULL_NAME's value is left null in every record, so the computed cases can omit its bytes
    // without affecting other columns.
    const std::vector<catalogue::COLUMN> columns = {Column("ID", 8, 4), Column("FULL_NAME", 37, 37),
                                                     Column("NAME", 37, 15), Column("D", 27, 8)};
    const auto value = [](int id) -> std::vector<std::optional<fixture::Bytes>> {
        return {IntegerBytes(id), std::nullopt, VarcharBytes("x" + std::to_string(id), 15), fixture::DoubleBytes(id)};
    };
    // doubleOffset traced: ID at 4..8, FULL_NAME takes 39 bytes to 47, NAME starts at 48 and takes
    // 17 to 65, so D lands at 68 or 72; without FULL_NAME, NAME ends at 25 and D lands at 28 or
    // 32.
    const struct {
        const char* name;
        std::vector<FieldSpec> stored;  // how the records were written
        std::size_t eightByteAlignment;
        std::vector<bool> expectStored;
        std::size_t doubleOffset;
    } cases[] = {
        {"every column stored", {{8, 4}, {37, 37}, {37, 15}, {27, 8}}, 4, {true, true, true, true}, 68},
        {"a computed column takes no bytes",
         {{8, 4}, {37, 37, true}, {37, 15}, {27, 8}},
         4,
         {true, false, true, true},
         28},
        {"doubles on 8-byte boundaries", {{8, 4}, {37, 37}, {37, 15}, {27, 8}}, 8, {true, true, true, true}, 72},
        {"computed column and 8-byte boundaries",
         {{8, 4}, {37, 37, true}, {37, 15}, {27, 8}},
         8,
         {true, false, true, true},
         32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument sets the boundary the builder uses for 8-byte values when writing
        // the samples.
        const fixture::TableRecordBuilder builder(c.stored, c.eightByteAlignment);
        std::vector<std::vector<std::optional<fixture::Bytes>>> records;
        for (int id = 1; id <= 5; ++id)
            records.push_back(value(id));
        auto samples = Samples(builder, records);
        // A damaged record of another length does not outvote the rest.
        samples.push_back(std::vector<std::byte>(7, std::byte{0}));
        // Inferred without options, yet the 8-byte cases must still be recognised from the samples
        // alone.
        const RecordLayout layout = InferRecordLayout(columns, samples);
        EXPECT_EQ(layout.length, builder.Length());
        for (std::size_t i = 0; i < columns.size(); ++i)
            EXPECT_EQ(layout.columns[i].stored, c.expectStored[i]) << columns[i].name;
        EXPECT_EQ(layout.columns[3].offset, c.doubleOffset);
    }
}

TEST(RecordLayout, WithoutAgreeingRecordsThePlainLayoutStays)
{
    const std::vector<catalogue::COLUMN> columns = {Column("A", 8, 4), Column("B", 37, 10)};
    // With the flag area, A at 4..8 and B's 12 bytes, the plain length is 20.
    const RecordLayout plain = ComputeRecordLayout(columns);
    // No samples; samples of a length no layout gives; a length that only
    // dropping a column holding values would give.
    const std::vector<std::vector<std::vector<std::byte>>> cases = {
        {},
        {std::vector<std::byte>(5, std::byte{0})},
        {std::vector<std::byte>(8, std::byte{0})},
    };
    for (const auto& samples : cases) {
        // Every sample set here must leave both columns stored and the plain length unchanged.
        const RecordLayout layout = InferRecordLayout(columns, samples);
        EXPECT_EQ(layout.length, plain.length);
        EXPECT_TRUE(layout.columns[0].stored && layout.columns[1].stored);
    }
}

}  // namespace
}  // namespace ravelin::extract
