/*
 * Decodes relation-field catalogue records into table columns, view columns and default texts.
 * These records are run-length compressed and may run on into continuation fragments. RunCursor
 * turns the runs of the first fragment, then of each appended continuation, into one forward-only
 * stream of decoded bytes. WalkRelationFieldRecord picks a record's shape from its first two
 * bytes, appends the continuation chain, and reads the names and then the tail values.
 * RelationFieldsWalk routes each record by its header verdict and adds the values to the
 * SchemaModel; its Finish orders each table's columns by field id.
 */
#include "catalogue/relationfieldwalk.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <set>
#include <utility>

#include "catalogue/schemamodel.h"
#include "ods/constants.h"
#include "ods/textcodec.h"

namespace ravelin::catalogue {
namespace {

// A continuation chain longer than this is taken as damage.
constexpr int kMaxContinuationFragments = 8;

// Header byte 10 of a fragment that continues a record.
constexpr std::uint8_t kFlagContinuedAgain = ods::kFlagContinuation | ods::kFlagFirstFragment;

// One 67-byte name field without its padding (trailing blanks and zeros).
std::string ReadNameField(RunCursor& cursor, std::size_t fieldOffset)
{
    std::string raw;
    if (cursor.SkipTo(fieldOffset))
        cursor.Read(ods::kNameFieldWidth, raw);
    // Padding may be blanks or zeros, and both are cut before decoding. A field the cursor cannot
    // reach gives an empty name.
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0'))
        raw.pop_back();
    return ods::DecodeText(raw);
}

// The blob id at offset names a blob of relation 5 (the relation-fields
// catalogue keeps its defaults' blobs itself).
bool IsRelationFieldsBlob(RunCursor& cursor, std::size_t offset)
{
    const auto relation = cursor.ValueAt(offset, 2);
    // The first 2 bytes at offset are compared with relation 5; a value the cursor cannot read
    // counts as no.
    return relation && *relation == ods::kRelRelationFields;
}

// The record number of the default's source text, when the record names one
// that fits the 16-bit index of the default texts.
std::optional<std::uint16_t> DefaultReference(RunCursor& cursor)
{
    if (!IsRelationFieldsBlob(cursor, ods::kRfDefaultSourceOffset))
        return std::nullopt;
    const auto number = cursor.ValueAt(ods::kRfDefaultSourceOffset + ods::kBlobRecordNumberOffset, 4);
    // Record numbers above 0xFFFF, or unreadable ones, give no reference.
    if (!number || *number > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(*number);
}

std::int32_t PositionAt(RunCursor& cursor)
{
    const auto position = cursor.ValueAt(ods::kRfFieldPositionOffset, 2);
    // The stored position counts from 0 and is returned counting from 1: stored 0 gives 1, and an
    // unreadable position gives 0.
    return position ? static_cast<std::int32_t>(*position) + 1 : 0;
}

}  // namespace

RelationFieldShape ClassifyRelationFieldRecord(std::uint8_t c1, std::uint8_t b1)
{
    // c1 is the first control byte and b1 the byte after it. A zero control byte means the record
    // has no runs.
    if (c1 == 0)
        return RelationFieldShape::Unreadable;
    // The view-column test comes before the length tests, so a matching b1 wins whatever c1 is.
    if (b1 == ods::kViewColumnNullFlags)
        return RelationFieldShape::ViewColumn;
    if (c1 >= ods::kLongNameRun)
        return RelationFieldShape::A;
    if (c1 == ods::kRfNullFlagsLength)
        return RelationFieldShape::B;
    return RelationFieldShape::D;
}

// The cursor keeps a pointer to record, which must outlive it. Decoding starts at the record's
// current position.
RunCursor::RunCursor(ods::RecordStream& record) : current_(&record) {}

void RunCursor::Append(ods::RecordStream continuation)
{
    // Continuations are used in the order appended, each once the fragment before it ends.
    // WalkRelationFieldRecord appends the whole chain before any read.
    continuations_.push_back(std::move(continuation));
}

bool RunCursor::Fill()
{
    // Loops until a run has bytes left, moving to the next fragment whenever one ends. Once every
    // fragment is spent, the cursor stays ended.
    while (runLeft_ == 0) {
        if (ended_)
            return false;
        // A control byte needs a byte after it; a stream with 1 byte or less
        // left, or a control byte 0, ends this fragment's runs.
        std::uint8_t control = 0;
        if (current_->CanReadControl())
            control = current_->ReadControl();
        if (control == 0) {
            if (nextContinuation_ >= continuations_.size()) {
                ended_ = true;
                return false;
            }
            current_ = &continuations_[nextContinuation_++];
            continue;
        }
        if (control >= 128) {
            repeatRun_ = true;
            repeatByte_ = current_->ReadByte();
            // A control byte of 128 or more repeats the next byte 256 - control times; 253 gives 3
            // copies.
            runLeft_ = 256U - control;
        } else {
            // A literal run cut by the end of the record holds only the bytes
            // that are there.
            repeatRun_ = false;
            runLeft_ = std::min<unsigned>(control, current_->remainingLength());
        }
    }
    return true;
}

bool RunCursor::SkipTo(std::size_t target)
{
    while (offset_ < target) {
        if (!Fill())
            return false;
        const auto step = static_cast<unsigned>(std::min<std::size_t>(runLeft_, target - offset_));
        // A repeat run's byte was already read in Fill, so only literal runs move the stream.
        if (!repeatRun_)
            current_->SeekBy(static_cast<int>(step));
        runLeft_ -= step;
        offset_ += step;
    }
    return true;
}

std::size_t RunCursor::Read(std::size_t count, std::string& out)
{
    std::size_t done = 0;
    while (done < count && Fill()) {
        const auto step = static_cast<unsigned>(std::min<std::size_t>(runLeft_, count - done));
        for (unsigned i = 0; i < step; ++i)
            out.push_back(static_cast<char>(repeatRun_ ? repeatByte_ : current_->ReadByte()));
        runLeft_ -= step;
        offset_ += step;
        done += step;
    }
    return done;
}

std::optional<std::uint32_t> RunCursor::ValueAt(std::size_t target, unsigned width)
{
    // Widths are 1 to 4 bytes, and the cursor never goes back. A target behind the current offset
    // gives nullopt, so callers must read fields in rising offset order.
    if (width == 0 || width > 4 || target < offset_ || !SkipTo(target))
        return std::nullopt;
    std::string bytes;
    if (Read(width, bytes) != width)
        return std::nullopt;
    std::uint32_t value = 0;
    // Bytes are combined little-endian: 0x34 then 0x12 give 0x1234.
    for (unsigned i = width; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

std::size_t DecompressedLength(const ods::RecordStream& record)
{
    // Works on a copy, so the caller's stream position is untouched, and counts decoded bytes with
    // the same run rules as Fill.
    ods::RecordStream copy = record;
    std::size_t length = 0;
    while (copy.CanReadControl()) {
        const std::uint8_t control = copy.ReadControl();
        if (control == 0)
            break;
        if (control >= 128) {
            copy.SeekBy(1);
            length += 256U - control;
        } else {
            const unsigned take = std::min<unsigned>(control, copy.remainingLength());
            copy.SeekBy(static_cast<int>(take));
            length += take;
        }
    }
    return length;
}

bool WalkContinuationFragment(RunCursor& cursor, std::size_t firstLength, std::uint32_t page, std::uint16_t line,
                              const ContinuationLookup& lookup)
{
    if (!lookup)
        return false;
    // visited stops a chain that points back at a fragment already read; otherwise the hop limit
    // bounds the chain.
    std::set<std::pair<std::uint32_t, std::uint16_t>> visited;
    std::vector<ods::RecordStream> chain;
    std::size_t length = firstLength;
    for (int hop = 0; hop < kMaxContinuationFragments; ++hop) {
        if (!visited.insert({page, line}).second)
            break;
        std::optional<ods::RecordStream> fragment = lookup(page, line);
        if (!fragment)
            break;
        ods::RecordStream& record = *fragment;
        // Only the flags are tested: continuation fragments carry transaction
        // 0 in some files and their first fragment's transaction in others.
        record.ReadRecordHeader(ods::HeaderVariant::RelationFields);
        const std::uint8_t flags = record.header().flags;
        bool continuedAgain = false;
        // A plain continuation ends the chain, and its data starts at the fixed data offset.
        if (flags == ods::kFlagContinuation && record.size() >= ods::kRecordDataOffset) {
            record.SeekTo(ods::kRecordDataOffset);
        } else if (flags == kFlagContinuedAgain && record.size() >= ods::kFlaggedRecordDataOffset) {
            // A fragment that is continued again carries the page and line of the next fragment,
            // which the next hop looks up.
            record.SeekTo(ods::kRecordForwardPageOffset);
            page = record.ReadLong();
            line = record.ReadWord();
            continuedAgain = true;
        } else {
            break;
        }
        length += DecompressedLength(record);
        chain.push_back(std::move(record));
        if (!continuedAgain)
            break;
    }
    // The first fragment's decoded length plus that of every fragment must equal one of the two
    // record lengths. Otherwise nothing is appended, and the record is read from its first
    // fragment alone.
    if (chain.empty() || (length != ods::kRfRecordLength && length != ods::kRfRecordLengthOds16))
        return false;
    for (ods::RecordStream& fragment : chain)
        cursor.Append(std::move(fragment));
    return true;
}

void ReadColumnNames(RunCursor& cursor, RelationFieldValues& values)
{
    // Column and relation names have spaces turned into underscores; the field source keeps its
    // text as stored.
    values.columnName = ods::SpacesToUnderscores(ReadNameField(cursor, ods::kRfFieldNameOffset));
    values.relationName = ods::SpacesToUnderscores(ReadNameField(cursor, ods::kRfRelationNameOffset));
    values.fieldSource = ReadNameField(cursor, ods::kRfFieldSourceOffset);
}

void WalkColumnTail(RunCursor& cursor, RelationFieldValues& values)
{
    values.position = PositionAt(cursor);
    if (const auto fieldId = cursor.ValueAt(ods::kRfFieldIdOffset, 2))
        values.fieldId = static_cast<std::int32_t>(*fieldId);
    // A default exists when the default-value blob id names relation 5.
    values.hasDefault = IsRelationFieldsBlob(cursor, ods::kRfDefaultValueOffset) ? 1 : 0;
    if (const auto nullFlag = cursor.ValueAt(ods::kRfNullFlagOffset, 2))
        values.notNull = *nullFlag != 0 ? 1 : 0;
    // defaultIndex stays empty when the source blob is not in relation 5 or its record number is
    // too large.
    values.defaultIndex = DefaultReference(cursor);
}

void ReadViewColumnRecord(RunCursor& cursor, RelationFieldValues& values)
{
    ReadColumnNames(cursor, values);
    values.baseField = ods::SpacesToUnderscores(ReadNameField(cursor, ods::kRfBaseFieldOffset));
}

void WalkViewColumnTail(RunCursor& cursor, RelationFieldValues& values)
{
    values.position = PositionAt(cursor);
    if (const auto fieldId = cursor.ValueAt(ods::kRfFieldIdOffset, 2))
        values.fieldId = static_cast<std::int32_t>(*fieldId);
    values.defaultIndex = DefaultReference(cursor);
}

RelationFieldValues WalkRelationFieldRecord(ods::RecordStream& record, bool firstFragment,
                                            const ContinuationLookup& lookup)
{
    RelationFieldValues values;
    values.firstFragment = firstFragment;
    // The two bytes are peeked and the stream rewound, so the cursor below starts at the first
    // control byte.
    const std::size_t dataStart = record.offset();
    // With fewer than two bytes left, the values come back with only firstFragment set.
    if (!record.CanReadControl())
        return values;
    const std::uint8_t c1 = record.ReadByte();
    const std::uint8_t b1 = record.ReadByte();
    record.SeekTo(dataStart);
    values.shape = ClassifyRelationFieldRecord(c1, b1);
    if (values.shape == RelationFieldShape::Unreadable)
        return values;

    RunCursor cursor(record);
    if (firstFragment) {
        const ods::RecordHeader& header = record.header();
        // Only a first fragment follows its forward pointer. The chain is appended before any
        // field is read, and continuationRead records whether it was used.
        values.continuationRead =
            WalkContinuationFragment(cursor, DecompressedLength(record), header.forwardPage, header.forwardLine, lookup);
    }
    if (values.shape == RelationFieldShape::ViewColumn) {
        ReadViewColumnRecord(cursor, values);
        WalkViewColumnTail(cursor, values);
    } else {
        ReadColumnNames(cursor, values);
        WalkColumnTail(cursor, values);
    }
    return values;
}

std::optional<std::string> ReadDefaultSourceText(ods::RecordStream& record)
{
    // The first word counts bytes to skip, and the next word is the stored text's length.
    const std::uint16_t skip = record.ReadWord();
    record.SeekBy(skip);
    const std::uint16_t length = record.ReadWord();
    // Only the bytes the record holds; a length reaching past them is cut.
    const std::size_t start = record.offset();
    const std::size_t take = std::min<std::size_t>(length, record.remainingLength());
    // The start is clamped to the record size, so a skip past the end gives an empty text.
    const auto stored = record.bytes().subspan(std::min(start, record.size()), take);
    return DefaultValueText(ods::DecodeText(stored));
}

// Returns what follows a leading DEFAULT keyword. "  default 0" gives "0", while "DEFAULTS 1",
// "DEFAULT   " and text without the keyword give nullopt.
std::optional<std::string> DefaultValueText(const std::string& text)
{
    constexpr std::string_view kWord = "DEFAULT";
    const auto isBlank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at]))
        ++at;
    // at never exceeds text.size(), so the subtraction cannot wrap; the keyword is matched without
    // regard to case.
    if (text.size() - at < kWord.size() || !EqualsNoCase(std::string_view(text).substr(at, kWord.size()), kWord))
        return std::nullopt;
    at += kWord.size();
    const auto continuesWord = [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
               ch == '$';
    };
    if (at < text.size() && continuesWord(text[at]))
        return std::nullopt;  // a longer word, not DEFAULT
    while (at < text.size() && isBlank(text[at]))
        ++at;
    if (at == text.size())
        return std::nullopt;
    return text.substr(at);
}

ContinuationLookup FileContinuationLookup(ods::ReadingContext& context)
{
    // The lambda holds context by reference, so the context must outlive the lookup.
    return [&context](std::uint32_t page, std::uint16_t line) -> std::optional<ods::RecordStream> {
        const std::uint32_t pageSize = context.pageSize;
        if (pageSize <= ods::kDataPageSlotArrayOffset || page >= context.PageCount())
            return std::nullopt;
        const std::uint64_t pageStart = std::uint64_t{page} * pageSize;
        std::array<std::byte, ods::kDataPageSlotArrayOffset> head{};
        context.ReadAt(pageStart, head);
        const auto byteAt = [&head](std::size_t at) { return std::to_integer<unsigned>(head[at]); };
        const auto wordAt = [&byteAt](std::size_t at) { return byteAt(at) | (byteAt(at + 1) << 8); };
        // Only a data page of relation 5 can hold a continuation; any other page gives nullopt.
        if (byteAt(0) != ods::kDataPage || wordAt(ods::kDataPageRelationOffset) != ods::kRelRelationFields)
            return std::nullopt;
        const std::size_t maxSlots = (pageSize - ods::kDataPageSlotArrayOffset) / ods::kSlotSize;
        // The slot count is capped by the number of slots the page can hold, so the slot read
        // stays inside the page.
        const std::size_t slotCount = std::min<std::size_t>(wordAt(ods::kDataPageSlotCountOffset), maxSlots);
        if (line >= slotCount)
            return std::nullopt;
        std::array<std::byte, ods::kSlotSize> slot{};
        context.ReadAt(pageStart + ods::kDataPageSlotArrayOffset + std::uint64_t{line} * ods::kSlotSize, slot);
        const unsigned offset = std::to_integer<unsigned>(slot[0]) | (std::to_integer<unsigned>(slot[1]) << 8);
        const unsigned length = std::to_integer<unsigned>(slot[2]) | (std::to_integer<unsigned>(slot[3]) << 8);
        // A slot offset of 0, or one at or past the page size, gives nullopt. The returned stream
        // is bounded by the page end.
        if (offset == 0 || offset >= pageSize)
            return std::nullopt;
        return ods::RecordStream::FromFile(context, pageStart + offset, static_cast<std::uint16_t>(length),
                                           pageStart + pageSize);
    };
}

RelationFieldsWalk::RelationFieldsWalk(SchemaModel& model, job::WorkerLink* link, ContinuationLookup lookup)
    : model_(model), link_(link), lookup_(std::move(lookup))
{
}

void RelationFieldsWalk::ReadRelationFieldRecord(ods::RecordStream& record)
{
    // Stored default texts are read separately, and continuation fragments are skipped because
    // their first fragment walks them.
    const ods::HeaderVerdict verdict = record.ReadRecordHeader(ods::HeaderVariant::RelationFields);
    switch (verdict) {
    case ods::HeaderVerdict::StoredText:
        ReadStoredDefaultText(record);
        return;
    case ods::HeaderVerdict::Accepted:
    case ods::HeaderVerdict::AcceptedFirstFragment:
        break;
    case ods::HeaderVerdict::Continuation:  // walked from its first fragment
    case ods::HeaderVerdict::Rejected:
        return;
    }
    const bool firstFragment = verdict == ods::HeaderVerdict::AcceptedFirstFragment;
    const RelationFieldValues values = WalkRelationFieldRecord(record, firstFragment, lookup_);
    // Records without a relation name are dropped before any column or source is added.
    if (values.shape == RelationFieldShape::Unreadable || values.relationName.empty())
        return;
    // Field sources are queued only from records that carry a first fragment.
    if (firstFragment)
        model_.pendingSources.push_back(values.fieldSource);
    if (values.shape == RelationFieldShape::ViewColumn)
        AddViewColumn(values);
    else
        AddTableColumn(values);
}

void RelationFieldsWalk::AddTableColumn(const RelationFieldValues& values)
{
    COLUMN column;
    column.name = values.columnName;
    column.fieldSource = values.fieldSource;
    column.notNull = values.notNull;
    column.hasDefault = values.hasDefault;
    column.position = values.position;
    column.fieldId = values.fieldId;
    // AddColumn returns false when the relation has no relations-catalogue entry, and the logged
    // table gets id 0. RebuildFromRecordFormats later tries to match such tables to a nameless
    // relation.
    if (!model_.AddColumn(values.relationName, column) && link_)
        link_->Log("Relation " + values.relationName + " has no entry in the relations catalogue; created with id 0");
    // The default link ties the field source to the 16-bit default-text index.
    if (values.defaultIndex)
        model_.columnDefaults.push_back(COLIDANDDEFINDEX{values.fieldSource, *values.defaultIndex});
}

void RelationFieldsWalk::AddViewColumn(const RelationFieldValues& values)
{
    VIEWCOLUMN column;
    column.columnName = values.columnName;
    column.fieldSource = values.fieldSource;
    column.sourceText = values.baseField;
    // The position is cut to 16 bits for the view column.
    column.position = static_cast<std::uint16_t>(values.position);
    model_.AddViewColumn(values.relationName, column);
    if (values.defaultIndex)
        model_.viewColumnDefaults.push_back(VIEWCOLIDANDDEFINDEX{values.fieldSource, *values.defaultIndex});
}

void RelationFieldsWalk::ReadStoredDefaultText(ods::RecordStream& record)
{
    record.SeekTo(ods::kBlobSegmentWordOffset);
    // A zero segment word means no text is read.
    if (record.ReadWord() == 0)
        return;
    if (std::optional<std::string> text = ReadDefaultSourceText(record))
        model_.defaultTexts.push_back(std::move(*text));
}

// Finish must run after every record has been read, since it sorts the columns already added.
void RelationFieldsWalk::Finish() { OrderColumnsByFieldId(model_); }

void OrderColumnsByFieldId(SchemaModel& model)
{
    // Columns in the order of their field ids: the order of the fields in
    // the table's records. A table with a column whose id was not found
    // keeps the order its records were met in.
    for (TableNode& table : model.tables) {
        if (std::any_of(table.columns.begin(), table.columns.end(), [](const COLUMN& c) { return c.fieldId < 0; }))
            continue;
        std::stable_sort(table.columns.begin(), table.columns.end(),
                         [](const COLUMN& a, const COLUMN& b) { return a.fieldId < b.fieldId; });
    }
}

}  // namespace ravelin::catalogue
