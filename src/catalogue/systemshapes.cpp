/*
 * Holds the one table of system relation shapes this reader lays out, Firebird ODS 12, and places
 * each declared field in a decompressed record. Firebird12Declarations lists each relation's
 * stored types and lengths. Firebird12Shapes runs every list through LayOutFields once, on first
 * use, and keeps the result for the life of the program, so the pointers FindSystemShape returns
 * stay valid. ReadByShape gates both public lookups: for any other family or major version,
 * FindSystemShape gives null and ShapedRelations gives an empty list.
 */
#include "catalogue/systemshapes.h"

#include <algorithm>
#include <map>

#include "ods/constants.h"

namespace ravelin::catalogue {
namespace {

constexpr SystemField Char(std::uint16_t length) { return {ods::kStoredText, length}; }
constexpr SystemField Varchar(std::uint16_t length)
{
    // The stored length counts the 2-byte length word ahead of the text, so Varchar(127) takes 129
    // bytes.
    return {ods::kStoredVarying, static_cast<std::uint16_t>(length + 2)};
}
constexpr SystemField kName31 = Char(31);
constexpr SystemField kBlob = {ods::kStoredBlob, 8};
constexpr SystemField kShort = {ods::kStoredShort, 2};
constexpr SystemField kLong = {ods::kStoredLong, 4};
constexpr SystemField kInt64 = {ods::kStoredInt64, 8};
constexpr SystemField kDouble = {ods::kStoredDouble, 8};

// Firebird ODS 12: the system relations as the engine declares them, each
// list in field-id order (names are CHAR(31) of UNICODE_FSS, stored in 31
// bytes).
const std::map<std::uint32_t, std::vector<SystemField>>& Firebird12Declarations()
{
    // A field's position in its list is its field id, and SystemShape::fields keeps that order, so
    // inserting or reordering an entry changes every later field's id and offset.
    static const std::map<std::uint32_t, std::vector<SystemField>> declarations = {
        // RDB$FIELDS
        {ods::kRelFields,
         {kName31, kName31, kBlob, kBlob, kBlob, kBlob, kBlob, kBlob, kShort, kShort, kShort, kShort, kBlob, kBlob,
          kBlob, kShort, kBlob, kShort, Varchar(127), kShort, kShort, kShort, kShort, kShort, kShort, kShort, kShort,
          kShort, kName31, kName31}},
        // RDB$INDEX_SEGMENTS
        {ods::kRelIndexSegments, {kName31, kName31, kShort, kDouble}},
        // RDB$INDICES
        {ods::kRelIndices,
         {kName31, kName31, kShort, kShort, kBlob, kShort, kShort, kShort, kName31, kShort, kBlob, kBlob, kDouble}},
        // RDB$RELATION_FIELDS
        {ods::kRelRelationFields,
         {kName31, kName31, kName31, kName31, kName31, Varchar(127), kShort, kBlob, kShort, kShort, kShort, kBlob,
          kBlob, kShort, kName31, kName31, kShort, kBlob, kShort, kName31, kShort}},
        // RDB$RELATIONS
        {ods::kRelRelations,
         {kBlob, kBlob, kBlob, kShort, kShort, kShort, kShort, kShort, kName31, kName31, Varchar(255), kBlob, kBlob,
          kName31, kName31, kShort, kShort}},
        // RDB$FORMATS
        {ods::kRelFormats, {kShort, kShort, kBlob}},
        // RDB$TRIGGERS
        {ods::kRelTwelve,
         {kName31, kName31, kShort, kInt64, kBlob, kBlob, kBlob, kShort, kShort, kShort, kShort, kBlob, kName31,
          Char(255)}},
        // RDB$GENERATORS
        {ods::kRelGenerators, {kName31, kShort, kShort, kBlob, kName31, kName31, kInt64, kLong}},
        // RDB$FIELD_DIMENSIONS
        {ods::kRelFieldDimensions, {kName31, kShort, kLong, kLong}},
        // RDB$RELATION_CONSTRAINTS
        {ods::kRelRelationConstraints, {kName31, Char(11), kName31, Char(3), Char(3), kName31}},
        // RDB$PROCEDURES
        {ods::kRelProcedures,
         {kName31, kShort, kShort, kShort, kBlob, kBlob, kBlob, kName31, kName31, kBlob, kShort, kShort, kShort, kBlob,
          kName31, Char(255), kName31, kShort}},
        // RDB$PROCEDURE_PARAMETERS
        {ods::kRelProcedureParameters,
         {kName31, kName31, kShort, kShort, kName31, kBlob, kShort, kBlob, kBlob, kShort, kShort, kShort, kName31,
          kName31, kName31}},
        // RDB$EXCEPTIONS
        {ods::kRelExceptions, {kName31, kLong, Varchar(1023), kBlob, kShort, kName31, kName31}},
    };
    return declarations;
}

const std::map<std::uint32_t, SystemShape>& Firebird12Shapes()
{
    // The lambda runs once, on the first call; C++11 and later make initialization of a
    // function-local static thread-safe.
    static const std::map<std::uint32_t, SystemShape> shapes = [] {
        std::map<std::uint32_t, SystemShape> laid;
        for (const auto& [relationId, fields] : Firebird12Declarations())
            laid.emplace(relationId, LayOutFields(relationId, fields, ods::OdsFamily::Firebird));
        return laid;
    }();
    return shapes;
}

bool ReadByShape(const ods::OdsVersion& version)
{
    return version.family == ods::OdsFamily::Firebird && version.major == 12;
}

}  // namespace

std::size_t FieldAlignment(std::uint8_t storedType, ods::OdsFamily family)
{
    // Text (kStoredText) and any type not listed fall to the default and may start on any byte.
    switch (storedType) {
    case ods::kStoredVarying:
    case ods::kStoredShort:
        return 2;
    case ods::kStoredLong:
    case ods::kStoredFloat:
    case ods::kStoredDate:
    case ods::kStoredTime:
    case ods::kStoredTimestamp:
        return 4;
    case ods::kStoredDouble:
    case ods::kStoredInt64:
    case ods::kStoredBlob:
    case ods::kStoredArray:
        // Written by a 64-bit engine: 8-byte values and 8-byte ids on 8.
        return family == ods::OdsFamily::Firebird ? 8 : 4;
    default:
        return 1;
    }
}

SystemShape LayOutFields(std::uint32_t relationId, std::span<const SystemField> fields, ods::OdsFamily family)
{
    SystemShape shape;
    shape.relationId = relationId;
    // One bit per field, rounded up to whole 32-bit words: 14 fields take 4 bytes, and 33 fields
    // take 8.
    shape.nullFlagBytes = 4 * ((fields.size() + 31) / 32);
    std::size_t offset = shape.nullFlagBytes;
    for (const SystemField& declared : fields) {
        const std::size_t alignment = FieldAlignment(declared.type, family);
        // Rounds offset up to a multiple of alignment. For RDB$INDEX_SEGMENTS the names sit at 4
        // and 35 (1-byte aligned), the short at 66, and the double moves from 68 up to 72, ending
        // at 80.
        offset = (offset + alignment - 1) / alignment * alignment;
        ods::FormatField field;
        field.type = declared.type;
        field.length = declared.length;
        field.offset = static_cast<std::uint32_t>(offset);
        shape.fields.push_back(field);
        offset += declared.length;
    }
    // No padding follows the last field: the length ends where its bytes end.
    shape.recordLength = offset;
    return shape;
}

const SystemShape* FindSystemShape(const ods::OdsVersion& version, std::uint32_t relationId)
{
    if (!ReadByShape(version))
        return nullptr;
    const auto& shapes = Firebird12Shapes();
    const auto found = shapes.find(relationId);
    // A relation this table does not declare gives null, just as an unshaped version does.
    return found == shapes.end() ? nullptr : &found->second;
}

std::vector<std::uint32_t> ShapedRelations(const ods::OdsVersion& version)
{
    std::vector<std::uint32_t> ids;
    if (ReadByShape(version)) {
        // std::map iterates by key, which gives the ids in increasing order.
        for (const auto& entry : Firebird12Shapes())
            ids.push_back(entry.first);
    }
    return ids;
}

}  // namespace ravelin::catalogue
