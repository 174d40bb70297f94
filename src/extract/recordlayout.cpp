/*
 * Places each column of a user table inside a decompressed record. FormatRecordLayout copies the
 * places from a record format the file holds. ComputeRecordLayout derives them by walking the
 * columns in storage order, each aligned after the null flag area. InferRecordLayout retries
 * ComputeRecordLayout with other alignments and other sets of columns without bytes until the
 * total length equals the length most sampled records share. NullFlagBytes and ColumnIsNull are
 * the flag-area rules shared by the layouts and the sampling.
 */
#include "extract/recordlayout.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "catalogue/recordformats.h"
#include "extract/valuedecoder.h"
#include "ods/constants.h"

namespace ravelin::extract {
namespace {

using catalogue::TypeCode;

// Candidate computed columns beyond this many are not searched (2^n layouts).
constexpr std::size_t kMaxUnstoredCandidates = 12;

// Bytes a column takes when stored; ComputeRecordLayout treats a result of 0 as a column without
// bytes.
std::size_t StorageOf(const catalogue::COLUMN& column)
{
    const std::size_t size = FieldStorageSize(column);
    // A type this reader does not decode still takes its declared length.
    return size != 0 ? size : column.length;
}

// The boundary the value starts on. size is StorageOf's result and matters only for NUMERIC,
// DECIMAL and unlisted types: 8 or more bytes follow options.eightByteAlignment, 4 to 7 go on 4, 2
// to 3 on 2, and 1 on 1.
std::size_t AlignmentOf(const catalogue::COLUMN& column, std::size_t size, const LayoutOptions& options)
{
    const std::size_t eightByteAlignment = options.eightByteAlignment;
    // Checked before the type, so an array of any element type is aligned as its id.
    if (column.dimensions != 0)
        return options.idAlignment;  // an array id: two 32-bit halves, as a blob id
    switch (column.typeCode) {
    case TypeCode::kTypeChar:
        return 1;
    case TypeCode::kTypeVarchar:
    case TypeCode::kTypeSmallint:
        return 2;
    case TypeCode::kTypeBoolean:
        return column.length == 1 ? 1 : 2;  // 1 byte in Firebird files
    case TypeCode::kTypeInteger:
    case TypeCode::kTypeFloat:
    case TypeCode::kTypeDate:
    case TypeCode::kTypeTime:
    case TypeCode::kTypeTimestamp:  // two 32-bit halves
        return 4;
    case TypeCode::kTypeBlob:  // two 32-bit halves
        return options.idAlignment;
    case TypeCode::kTypeDouble:
    case TypeCode::kTypeBigint:
        return eightByteAlignment;
    case TypeCode::kTypeNumeric:
    case TypeCode::kTypeDecimal:
    default:
        if (size >= 8)
            return eightByteAlignment;
        if (size >= 4)
            return 4;
        return size >= 2 ? 2 : 1;
    }
}

std::size_t AlignUp(std::size_t offset, std::size_t alignment)
{
    // Rounds up to a multiple of alignment: offset 5 on a 4-byte boundary gives 8, and offset 8
    // stays 8. An alignment of 0 or 1 leaves the offset alone.
    return alignment <= 1 ? offset : (offset + alignment - 1) / alignment * alignment;
}

}  // namespace

std::size_t NullFlagBytes(std::size_t columnCount)
{
    // Whole 32-bit words of one bit per column: 1 to 32 columns take 4 bytes, 33 take 8, and none
    // take 0.
    return 4 * ((columnCount + 31) / 32);
}

bool ColumnIsNull(std::span<const std::byte> data, std::size_t bit)
{
    // Bit 10 lies in byte 1 at bit 2. A bit past the end of the data reads as NULL, so a truncated
    // record yields no value from flags it lacks.
    const std::size_t byte = bit / 8;
    if (byte >= data.size())
        return true;
    return ((std::to_integer<unsigned>(data[byte]) >> (bit % 8)) & 1u) != 0;
}

bool HasFieldIds(std::span<const catalogue::COLUMN> columns)
{
    // A negative field id marks a column without a known id. An empty list passes, which
    // ComputeRecordLayout checks for separately.
    return std::all_of(columns.begin(), columns.end(), [](const catalogue::COLUMN& c) { return c.fieldId >= 0; });
}

RecordLayout FormatRecordLayout(std::span<const catalogue::COLUMN> columns, const ods::RecordFormat& format)
{
    RecordLayout layout;
    layout.flagBytes = format.NullFlagBytes();
    layout.length = format.RecordLength();
    layout.columns.reserve(columns.size());
    for (const catalogue::COLUMN& column : columns) {
        ColumnPlace place;
        // A negative id is clamped only to give a valid index; such a column is marked absent just
        // below.
        place.nullBit = static_cast<std::size_t>(std::max(column.fieldId, 0));
        if (column.fieldId < 0 || place.nullBit >= format.fields.size() || format.fields[place.nullBit].dropped()) {
            place.absent = true;
            place.stored = false;
        } else if (const ods::FormatField& field = format.fields[place.nullBit]; !format.Stored(field)) {
            place.stored = false;
        } else {
            place.offset = field.offset;
            place.size = field.length;
            // storedType is set only when the bytes decode differently: as the field's own type,
            // or as the column's type in the field's character set.
            if (!catalogue::ColumnAgreesWithField(column, field)) {
                place.storedType = catalogue::ColumnOfField(column, field);
            } else if (field.characterSet() != column.characterSet) {
                place.storedType = column;
                place.storedType->characterSet = field.characterSet();
            }
        }
        layout.columns.push_back(std::move(place));
    }
    return layout;
}

RecordLayout ComputeRecordLayout(std::span<const catalogue::COLUMN> columns, const LayoutOptions& options)
{
    // Columns that know their field ids are stored in field id order, each
    // flagged by its field id's null bit, as the server lays out a format:
    // a dropped column's id leaves a flag bit and no bytes. Otherwise the
    // column order is the storage order.
    const bool byFieldId = !columns.empty() && HasFieldIds(columns);
    std::vector<std::size_t> order(columns.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::size_t flagCount = columns.size();
    if (byFieldId) {
        // stable_sort keeps columns of equal field id in column order. After sorting, order.back()
        // holds the highest id, so ids 0, 2 and 5 give 6 flag bits and 4 flag bytes.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return columns[a].fieldId < columns[b].fieldId; });
        flagCount = static_cast<std::size_t>(columns[order.back()].fieldId) + 1;
    }
    RecordLayout layout;
    layout.flagBytes = NullFlagBytes(flagCount);
    std::size_t offset = layout.flagBytes;
    layout.columns.resize(columns.size());
    // Visited in storage order but written at the column's index, so layout.columns stays in
    // column order. For example, INTEGER then SMALLINT put the integer at 4, the smallint at 8,
    // and the length at 10.
    for (const std::size_t i : order) {
        ColumnPlace& place = layout.columns[i];
        const bool computed = i < options.notStored.size() && options.notStored[i];
        const std::size_t size = computed ? 0 : StorageOf(columns[i]);
        place.nullBit = byFieldId ? static_cast<std::size_t>(columns[i].fieldId) : i;
        if (size == 0) {
            // A column without bytes takes the running offset and does not advance it.
            place.offset = offset;
            place.stored = false;
        } else {
            offset = AlignUp(offset, AlignmentOf(columns[i], size, options));
            place.offset = offset;
            place.size = size;
            offset += size;
        }
    }
    // The length ends at the last stored byte; no trailing padding is added.
    layout.length = offset;
    return layout;
}

LayoutOptions FileLayoutOptions(ods::OdsFamily family)
{
    LayoutOptions options;
    // Other families keep the 4-byte defaults of LayoutOptions.
    if (family == ods::OdsFamily::Firebird) {
        options.eightByteAlignment = 8;
        options.idAlignment = 8;
    }
    return options;
}

RecordLayout InferRecordLayout(std::span<const catalogue::COLUMN> columns,
                               std::span<const std::vector<std::byte>> samples, const LayoutOptions& base)
{
    const RecordLayout plain = ComputeRecordLayout(columns, base);
    if (samples.empty())
        return plain;

    // The length most samples share; the first met wins a tie.
    std::map<std::size_t, std::size_t> lengthVotes;
    // Lengths 10, 12, 12, 10 give 12: the second 12 outvotes 10, and the final 10 only ties, which
    // does not switch.
    std::size_t formatLength = samples.front().size();
    for (const auto& sample : samples) {
        const std::size_t votes = ++lengthVotes[sample.size()];
        if (votes > lengthVotes[formatLength])
            formatLength = sample.size();
    }
    if (plain.length == formatLength)
        return plain;

    // wide keeps base's id alignment and raises only the boundary of 8-byte values.
    LayoutOptions wide = base;
    wide.eightByteAlignment = 8;
    RecordLayout layout = ComputeRecordLayout(columns, wide);
    if (layout.length == formatLength)
        return layout;

    // Columns NULL in every sample of the format's length that occupy bytes:
    // the computed ones are among them.
    std::vector<std::size_t> candidates;
    // Only columns the plain layout gives bytes can account for extra length. At most 12 are
    // taken, in column order, which caps the search at 4095 subsets.
    for (std::size_t i = 0; i < columns.size() && candidates.size() < kMaxUnstoredCandidates; ++i) {
        if (plain.columns[i].size == 0)
            continue;
        // Samples of another length (damage, another format) have no say.
        const bool alwaysNull =
            std::all_of(samples.begin(), samples.end(), [i, formatLength, &plain](const std::vector<std::byte>& sample) {
                // formatLength is the size of some sample, so at least one sample judges each
                // column.
                return sample.size() != formatLength || ColumnIsNull(sample, plain.columns[i].nullBit);
            });
        if (alwaysNull)
            candidates.push_back(i);
    }
    // Subsets by increasing size, each in the order of a binary count.
    for (std::size_t taken = 1; taken <= candidates.size(); ++taken) {
        // Each sweep keeps only masks with taken bits set, so removing fewer columns is tried
        // first; bit k stands for candidates[k].
        for (std::uint32_t mask = 1; mask < (1u << candidates.size()); ++mask) {
            if (static_cast<std::size_t>(__builtin_popcount(mask)) != taken)
                continue;
            for (const std::size_t alignment : {std::size_t{4}, std::size_t{8}}) {
                LayoutOptions options = base;
                // With an 8-byte base, as in Firebird files, both passes use 8.
                options.eightByteAlignment = std::max(alignment, base.eightByteAlignment);
                options.notStored.assign(columns.size(), false);
                for (std::size_t k = 0; k < candidates.size(); ++k)
                    if ((mask >> k) & 1u)
                        options.notStored[candidates[k]] = true;
                layout = ComputeRecordLayout(columns, options);
                if (layout.length == formatLength)
                    return layout;
            }
        }
    }
    // Nothing matched the voted length, so the plain layout is returned, the same as without
    // samples.
    return plain;
}

}  // namespace ravelin::extract
