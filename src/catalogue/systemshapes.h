#pragma once

// The shapes of the system relations' records, one table per on-disk
// version whose catalogue is read field by field: each relation's fields in
// field-id order with their stored type and length, and the place of each in
// the decompressed record, laid out as the server lays out every record (the
// null flags, 4 * ceil(n / 32) bytes, then each field at the next offset its
// type's alignment allows).
//
// Firebird ODS 12 declares names as 31 bytes of UNICODE_FSS and aligns blob
// ids and 64-bit values on 8 bytes; its record formats of user tables follow
// the same rules, so one layout routine serves both.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ods/odsversion.h"
#include "ods/recordformat.h"

namespace ravelin::catalogue {

// Field ids of the fields the readers take, per system relation.
namespace relations {
enum : unsigned { kViewBlr = 0, kViewSource = 1, kRelationId = 3, kSystemFlag = 4, kFieldId = 7, kName = 8,
                  kRelationType = 16 };
}
namespace relationfields {
enum : unsigned { kName = 0, kRelationName = 1, kFieldSource = 2, kBaseField = 4, kPosition = 6, kFieldId = 9,
                  kViewContext = 10, kNullFlag = 16, kDefaultSource = 17 };
}
namespace fields {
enum : unsigned { kName = 0, kValidationSource = 3, kComputedBlr = 4, kComputedSource = 5, kDefaultSource = 7,
                  kLength = 8, kScale = 9, kType = 10, kSubType = 11, kSegmentLength = 17, kDimensions = 22,
                  kNullFlag = 23, kCharacterLength = 24, kCharacterSet = 26, kPrecision = 27 };
}
namespace indexsegments {
enum : unsigned { kIndexName = 0, kFieldName = 1, kPosition = 2 };
}
namespace indices {
enum : unsigned { kName = 0, kRelationName = 1, kUnique = 3, kInactive = 6, kType = 7, kForeignKey = 8,
                  kSystemFlag = 9, kExpressionBlr = 10 };
}
namespace constraints {
enum : unsigned { kName = 0, kType = 1, kRelationName = 2, kIndexName = 5 };
}
namespace generators {
enum : unsigned { kName = 0, kId = 1, kSystemFlag = 2 };
}
namespace dimensions {
enum : unsigned { kFieldName = 0, kDimension = 1, kLower = 2, kUpper = 3 };
}
namespace triggers {
enum : unsigned { kName = 0, kRelationName = 1, kSequence = 2, kType = 3, kSource = 4, kInactive = 7,
                  kSystemFlag = 8 };
}
namespace procedures {
enum : unsigned { kName = 0, kSource = 5, kSystemFlag = 10, kPackageName = 16 };
}
namespace parameters {
enum : unsigned { kName = 0, kProcedureName = 1, kNumber = 2, kType = 3, kFieldSource = 4, kSystemFlag = 6,
                  kPackageName = 14 };
}
namespace exceptions {
enum : unsigned { kName = 0, kMessage = 2, kSystemFlag = 4 };
}

// A field as a system relation declares it.
struct SystemField {
    std::uint8_t type = ods::kStoredNone;  // ods::kStored*
    std::uint16_t length = 0;               // stored bytes (VARCHAR: with its length word)
};

struct SystemShape {
    std::uint32_t relationId = 0;
    std::vector<ods::FormatField> fields;  // by field id, each with its offset
    std::size_t nullFlagBytes = 0;
    std::size_t recordLength = 0;  // the end of the last field
};

// The places of declared fields in a record, by the layout rules of the
// family's servers: the bytes of the null flags, then each field aligned.
SystemShape LayOutFields(std::uint32_t relationId, std::span<const SystemField> fields, ods::OdsFamily family);

// The boundary a value of the stored type starts on in records of the family.
std::size_t FieldAlignment(std::uint8_t storedType, ods::OdsFamily family);

// The shape of a system relation's records in files of this version; null
// when this version's catalogue is not read by shape (InterBase files are
// read by their own walks) or the relation is not one the readers take.
const SystemShape* FindSystemShape(const ods::OdsVersion& version, std::uint32_t relationId);

// The relations FindSystemShape knows for this version, in increasing id.
std::vector<std::uint32_t> ShapedRelations(const ods::OdsVersion& version);

}  // namespace ravelin::catalogue
