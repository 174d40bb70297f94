#pragma once

// One record of a system relation read by its declared shape
// (catalogue/systemshapes.h): the whole current version of the record (its
// fragments joined), decompressed, and its fields taken by field id. A field
// whose null flag is set, or whose bytes the record does not hold (damage
// cut it short), reads as absent.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "catalogue/systemshapes.h"
#include "ods/blobstore.h"
#include "ods/readingcontext.h"
#include "ods/recordimage.h"
#include "ods/recordstream.h"

namespace ravelin::catalogue {

class SystemRecord {
public:
    // The record at a walk's slot, when it is a whole current version
    // written by a transaction (catalogue/cataloguerecord.h) whose runs
    // give at least the null flags. image keeps the bytes; it must outlive
    // the record and is reused from record to record.
    static std::optional<SystemRecord> Open(const ods::ReadingContext& context, ods::RecordStream& record,
                                            const SystemShape& shape, ods::RecordImage& image);

    bool Present(unsigned field) const;
    // A name (UNICODE_FSS, blank-padded): its text without the padding;
    // absent also when it is empty.
    std::optional<std::string> Name(unsigned field) const;
    // A CHAR or VARCHAR of the code page, without trailing blanks.
    std::optional<std::string> Text(unsigned field) const;
    // A SMALLINT, INTEGER or BIGINT.
    std::optional<std::int64_t> Integer(unsigned field) const;
    // A blob id (absent when its relation is not relationId: a blob id that
    // names another relation's blob is damage).
    std::optional<ods::BlobId> Blob(unsigned field, std::uint32_t relationId) const;

private:
    SystemRecord(const SystemShape& shape, std::span<const std::byte> data) : shape_(&shape), data_(data) {}
    std::optional<std::span<const std::byte>> Bytes(unsigned field) const;

    const SystemShape* shape_;
    std::span<const std::byte> data_;
};

}  // namespace ravelin::catalogue
