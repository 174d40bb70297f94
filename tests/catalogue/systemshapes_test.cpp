// The declared shapes of Firebird ODS 12 system relations and the record
// reader that takes their fields: the places the layout gives must be where
// the engine's own records hold the values (offsets measured in records the
// Firebird 3 engine wrote), and a field that is NULL or that damage cut off
// reads as absent.

#include "catalogue/systemrecord.h"
#include "catalogue/systemshapes.h"

#include <gtest/gtest.h>

#include <vector>

#include "ods/constants.h"

namespace ravelin::catalogue {
namespace {

const ods::OdsVersion kFirebird12{ods::OdsFamily::Firebird, 12};

TEST(SystemShapes, PlacesAreWhereTheEngineStoresTheFields)
{
    struct Case {
        std::uint32_t relation;
        unsigned field;
        std::uint32_t offset;
    };
    // Measured in decompressed records of a database made by isql-fb.
    const Case cases[] = {
        {ods::kRelRelations, relations::kViewBlr, 8},          // a blob id on 8 bytes after 4 flag bytes
        {ods::kRelRelations, relations::kRelationId, 32},
        {ods::kRelRelations, relations::kFieldId, 40},
        {ods::kRelRelations, relations::kName, 42},            // 31 bytes, no alignment
        {ods::kRelRelations, relations::kRelationType, 448},   // after a VARCHAR(255) and two blob ids
        {ods::kRelGenerators, generators::kName, 4},
        {ods::kRelGenerators, generators::kId, 36},
        {ods::kRelGenerators, 6, 112},                         // the initial value, a BIGINT on 8
        {ods::kRelGenerators, 7, 120},
        {ods::kRelRelationFields, relationfields::kPosition, 290},
        {ods::kRelRelationFields, 12, 320},                    // the default value's blob id
        {ods::kRelRelationFields, relationfields::kDefaultSource, 400},
        {ods::kRelFormats, 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("relation " + std::to_string(c.relation) + " field " + std::to_string(c.field));
        const SystemShape* shape = FindSystemShape(kFirebird12, c.relation);
        ASSERT_NE(shape, nullptr);
        ASSERT_LT(c.field, shape->fields.size());
        EXPECT_EQ(shape->fields[c.field].offset, c.offset);
    }
    // Whole records as long as the engine's.
    EXPECT_EQ(FindSystemShape(kFirebird12, ods::kRelRelations)->recordLength, 450u);
    EXPECT_EQ(FindSystemShape(kFirebird12, ods::kRelGenerators)->recordLength, 124u);
    EXPECT_EQ(FindSystemShape(kFirebird12, ods::kRelRelationFields)->recordLength, 444u);
    EXPECT_EQ(FindSystemShape(kFirebird12, ods::kRelFormats)->recordLength, 16u);
}

TEST(SystemShapes, OnlyFirebirdOds12IsReadByShape)
{
    for (const ods::OdsVersion version : {ods::OdsVersion{ods::OdsFamily::InterBase, 13},
                                          ods::OdsVersion{ods::OdsFamily::InterBase, 16},
                                          ods::OdsVersion{ods::OdsFamily::Firebird, 13}, ods::OdsVersion{}}) {
        EXPECT_EQ(FindSystemShape(version, ods::kRelRelations), nullptr);
        EXPECT_TRUE(ShapedRelations(version).empty());
    }
    EXPECT_EQ(FindSystemShape(kFirebird12, 99), nullptr);
}

// A stored generators record: the 13-byte header (transaction 7), then the
// decompressed bytes as literal runs of at most 127.
std::vector<std::byte> StoredRecord(const std::vector<std::byte>& data)
{
    std::vector<std::byte> stored(ods::kRecordDataOffset, std::byte{0});
    stored[0] = std::byte{7};
    for (std::size_t at = 0; at < data.size(); at += 127) {
        const std::size_t run = std::min<std::size_t>(127, data.size() - at);
        stored.push_back(static_cast<std::byte>(run));
        stored.insert(stored.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + run));
    }
    return stored;
}

TEST(SystemRecord, FieldsAreTakenByIdAndAbsentWhenNullOrCut)
{
    const SystemShape& shape = *FindSystemShape(kFirebird12, ods::kRelGenerators);
    std::vector<std::byte> data(shape.recordLength, std::byte{0});
    data[0] = std::byte{0x08};  // the description is NULL
    const std::string name = "G_\xC3\x9C" "BER";  // UTF-8 in a UNICODE_FSS name
    for (std::size_t i = 0; i < 31; ++i)
        data[4 + i] = static_cast<std::byte>(i < name.size() ? name[i] : ' ');
    data[36] = std::byte{0x0C};                            // id 12
    data[112] = std::byte{0xFF};                           // initial value -1
    for (std::size_t i = 113; i < 120; ++i)
        data[i] = std::byte{0xFF};
    data[40] = std::byte{20};                              // a blob id under the NULL flag

    ods::ReadingContext context;
    ods::RecordImage image;
    {
        ods::RecordStream record(StoredRecord(data));
        const auto row = SystemRecord::Open(context, record, shape, image);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->Name(generators::kName), name);
        EXPECT_EQ(row->Integer(generators::kId), 12);
        EXPECT_EQ(row->Integer(6), -1);
        EXPECT_FALSE(row->Blob(3, ods::kRelGenerators)) << "the NULL flag hides the bytes";
        EXPECT_FALSE(row->Integer(99)) << "no such field";
    }
    {
        // Damage cut the record after the id: what lies beyond reads as absent.
        data.resize(40);
        ods::RecordStream record(StoredRecord(data));
        const auto row = SystemRecord::Open(context, record, shape, image);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->Integer(generators::kId), 12);
        EXPECT_FALSE(row->Integer(6));
        EXPECT_FALSE(row->Name(5));
    }
    {
        // Records the database wrote for itself (transaction 0) are not user objects.
        std::vector<std::byte> stored = StoredRecord(data);
        stored[0] = std::byte{0};
        ods::RecordStream record(stored);
        EXPECT_FALSE(SystemRecord::Open(context, record, shape, image));
    }
}

TEST(SystemRecord, AVaryingTextLongerThanItsFieldIsAbsent)
{
    const SystemShape& shape = *FindSystemShape(kFirebird12, ods::kRelExceptions);
    const ods::FormatField& message = shape.fields[exceptions::kMessage];
    std::vector<std::byte> data(shape.recordLength, std::byte{0});
    const std::string text = "Stock too low";
    data[message.offset] = static_cast<std::byte>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        data[message.offset + 2 + i] = static_cast<std::byte>(text[i]);
    ods::ReadingContext context;
    ods::RecordImage image;
    {
        ods::RecordStream record(StoredRecord(data));
        const auto row = SystemRecord::Open(context, record, shape, image);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->Text(exceptions::kMessage), text);
    }
    data[message.offset] = std::byte{0xFF};
    data[message.offset + 1] = std::byte{0xFF};  // 65535 bytes in a field of 1023
    ods::RecordStream record(StoredRecord(data));
    const auto row = SystemRecord::Open(context, record, shape, image);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->Text(exceptions::kMessage));
}

}  // namespace
}  // namespace ravelin::catalogue
