/*
 * Gives typed access, by field number, to one decompressed system record: Open checks the stored
 * record, expands it into the caller's image to the shape's full length, and wraps those bytes.
 * The record opens with a null bitmap of one bit per field, and each field lies at the offset and
 * length its shape declares. Bytes is the single gate, returning nothing for unknown, null or
 * out-of-range fields; Name, Text, Integer and Blob decode from it.
 */
#include "catalogue/systemrecord.h"

#include "catalogue/cataloguerecord.h"
#include "ods/littleendian.h"
#include "ods/textcodec.h"

namespace ravelin::catalogue {
namespace {

std::string TrimTrailingBlanks(std::string text)
{
    // An all-blank string gives npos + 1 = 0 and empties; with no trailing blanks nothing is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

std::optional<SystemRecord> SystemRecord::Open(const ods::ReadingContext& context, ods::RecordStream& record,
                                               const SystemShape& shape, ods::RecordImage& image)
{
    const auto opened = OpenCatalogueRecord(context, record, shape.relationId);
    if (!opened)
        return std::nullopt;
    image.Expand(opened->data.bytes(), shape.recordLength);
    if (image.size() < shape.nullFlagBytes)
        return std::nullopt;
    return SystemRecord(shape, image.bytes());
}

std::optional<std::span<const std::byte>> SystemRecord::Bytes(unsigned field) const
{
    if (field >= shape_->fields.size())
        return std::nullopt;
    // Field 10 reads bit 2 of byte 1; a set bit means null.
    const bool null = (std::to_integer<unsigned>(data_[field / 8]) >> (field % 8) & 1u) != 0;
    const ods::FormatField& place = shape_->fields[field];
    if (null || place.offset + place.length > data_.size())
        return std::nullopt;
    return data_.subspan(place.offset, place.length);
}

bool SystemRecord::Present(unsigned field) const { return Bytes(field).has_value(); }

std::optional<std::string> SystemRecord::Name(unsigned field) const
{
    const auto bytes = Bytes(field);
    if (!bytes)
        return std::nullopt;
    std::string name = TrimTrailingBlanks(ods::DecodeUtf8Text(*bytes));
    // A blank name counts as absent.
    if (name.empty())
        return std::nullopt;
    return name;
}

std::optional<std::string> SystemRecord::Text(unsigned field) const
{
    auto bytes = Bytes(field);
    if (!bytes)
        return std::nullopt;
    if (shape_->fields[field].type == ods::kStoredVarying) {
        // A stored length longer than the bytes after the prefix yields nullopt.
        const std::size_t length = ods::LittleEndian(*bytes, 0, 2);
        if (length > bytes->size() - 2)
            return std::nullopt;
        bytes = bytes->subspan(2, length);
    }
    return TrimTrailingBlanks(ods::DecodeText(*bytes));
}

std::optional<std::int64_t> SystemRecord::Integer(unsigned field) const
{
    const auto bytes = Bytes(field);
    if (!bytes)
        return std::nullopt;
    // The field's width picks the decoding, and the value is sign-extended; other widths yield
    // nullopt.
    switch (bytes->size()) {
    case 2:
        return static_cast<std::int16_t>(ods::LittleEndian(*bytes, 0, 2));
    case 4:
        return static_cast<std::int32_t>(ods::LittleEndian(*bytes, 0, 4));
    case 8:
        return static_cast<std::int64_t>(ods::LittleEndian64(*bytes, 0));
    default:
        return std::nullopt;
    }
}

std::optional<ods::BlobId> SystemRecord::Blob(unsigned field, std::uint32_t relationId) const
{
    const auto bytes = Bytes(field);
    if (!bytes || bytes->size() != 8)
        return std::nullopt;
    const ods::BlobId id{static_cast<std::uint32_t>(ods::LittleEndian(*bytes, 0, 4)),
                         static_cast<std::uint32_t>(ods::LittleEndian(*bytes, 4, 4))};
    // A blob id that names another relation is rejected.
    if (id.relationId != relationId)
        return std::nullopt;
    return id;
}

}  // namespace ravelin::catalogue
