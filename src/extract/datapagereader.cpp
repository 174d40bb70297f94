/*
 * Reads a relation's data pages from the damaged file and classifies each record slot as empty,
 * passed over, a blob header, a continuation, an old version, deleted or a row. DataPageReader
 * loads one page at a time with Load; ReadSlot then yields the current committed version of a
 * slot's record. It decompresses the record, joins continuation fragments through forward pointers
 * and, when the record's transaction does not count as committed, walks back pointers to older
 * versions, applying differences where a version is stored as a delta. Per-page tallies of rows
 * and transaction ranges pack into 64 bits, and pointer pages give data page numbers, which
 * DataPageNumberCollector keeps free of duplicates. Pages reached through pointers are read into
 * separate buffers, so the loaded page stays intact.
 */
#include "extract/datapagereader.h"

#include <algorithm>
#include <set>
#include <utility>

#include "ods/constants.h"
#include "ods/littleendian.h"

namespace ravelin::extract {
namespace {

std::uint32_t Word(std::span<const std::byte> bytes, std::size_t offset) { return ods::LittleEndian(bytes, offset, 2); }
std::uint32_t Long(std::span<const std::byte> bytes, std::size_t offset) { return ods::LittleEndian(bytes, offset, 4); }

// Header byte 10 of a fragment that is continued on another page.
constexpr std::uint8_t kFlagContinuedAgain = ods::kFlagContinuation | ods::kFlagFirstFragment;
// The 16-bit flags word of a blob header record kept among a table's records.
constexpr std::uint32_t kBlobHeaderFlags = 0x50;
// The largest distance between a page's transactions a packed tally holds.
constexpr std::uint64_t kMostPackedDistance = 0xFFFF;

// The header fields of a record's stored bytes (at least 13 of them); the
// forward pointer of a first fragment when its 22-byte header is there.
inline ods::RecordHeader ParseHeader(std::span<const std::byte> record)
{
    // Unchecked reads: callers pass at least kRecordDataOffset bytes, as ExamineStored makes sure.
    const std::byte* r = record.data();
    ods::RecordHeader header;
    header.transaction = ods::UncheckedLong(r + ods::kRecordTransactionOffset);
    header.backPage = ods::UncheckedLong(r + ods::kRecordBackPageOffset);
    header.backLine = static_cast<std::uint16_t>(ods::UncheckedWord(r + ods::kRecordBackLineOffset));
    header.flags = std::to_integer<std::uint8_t>(r[ods::kRecordFlagsOffset]);
    header.flags2 = std::to_integer<std::uint8_t>(r[ods::kRecordFlags2Offset]);
    header.format = std::to_integer<std::uint8_t>(r[ods::kRecordFormatOffset]);
    // The forward pointer is left at its default unless the record is a first fragment long enough
    // to hold it.
    if ((header.flags & ods::kFlagFirstFragment) != 0 && record.size() >= ods::kFlaggedRecordDataOffset) {
        header.forwardPage = ods::UncheckedLong(r + ods::kRecordForwardPageOffset);
        header.forwardLine = static_cast<std::uint16_t>(ods::UncheckedWord(r + ods::kRecordForwardLineOffset));
    }
    return header;
}

// A page's slot count cut to the descriptors its size can hold.
inline std::uint16_t UsableSlots(std::span<const std::byte> page)
{
    if (page.size() <= ods::kDataPageSlotArrayOffset)
        return 0;
    const std::size_t capacity = (page.size() - ods::kDataPageSlotArrayOffset) / ods::kSlotSize;
    // A stored count of 500 on a page whose size holds 300 descriptors gives 300, so descriptor
    // reads stay inside the page.
    return static_cast<std::uint16_t>(std::min<std::size_t>(Word(page, ods::kDataPageSlotCountOffset), capacity));
}

// The stored bytes of the record at offset with the stored length, cut at
// the page end; empty when it starts outside the page.
inline std::span<const std::byte> StoredBytes(std::span<const std::byte> page, std::size_t offset, std::size_t length)
{
    // A record never starts inside the page header and slot array.
    if (offset < ods::kDataPageSlotArrayOffset || offset >= page.size())
        return {};
    // The length is clipped, so a record overrunning the page gives its in-page part only.
    return page.subspan(offset, std::min(length, page.size() - offset));
}

// The stored bytes of a slot below the page's usable slots.
inline std::span<const std::byte> RecordBytes(std::span<const std::byte> page, std::uint16_t slot)
{
    // No bounds check: the caller keeps slot below UsableSlots of this page.
    const std::byte* descriptor = page.data() + ods::kDataPageSlotArrayOffset + std::size_t{ods::kSlotSize} * slot;
    return StoredBytes(page, ods::UncheckedWord(descriptor), ods::UncheckedWord(descriptor + 2));
}

// The kind of a slot (below the page's usable slots) before decompression,
// from its stored bytes alone; bytes and header receive the record.
inline SlotKind ExamineStored(std::span<const std::byte> page, std::uint16_t slot, std::span<const std::byte>& bytes,
                              ods::RecordHeader& header)
{
    const std::byte* descriptor = page.data() + ods::kDataPageSlotArrayOffset + std::size_t{ods::kSlotSize} * slot;
    const std::uint32_t offset = ods::UncheckedWord(descriptor);
    const std::uint32_t length = ods::UncheckedWord(descriptor + 2);
    // A zero descriptor is a free slot; a zero length at a nonzero offset goes on to the checks
    // below and is passed over as too short.
    if (offset == 0 && length == 0)
        return SlotKind::Empty;
    bytes = StoredBytes(page, offset, length);
    if (bytes.size() < ods::kRecordDataOffset)
        return SlotKind::PassedOver;
    header = ParseHeader(bytes);
    // Transaction 0 is passed over, which lets TallyDataPageRows use a zero highest transaction to
    // mean none seen yet.
    if (header.transaction == 0)
        return SlotKind::PassedOver;
    // The blob header test reads the whole 16-bit word at the flags offset and comes before the
    // flag-bit tests, so such a record is never classed as a continuation or old version.
    if (header.backPage != 0 && header.backLine != 0 &&
        ods::UncheckedWord(bytes.data() + ods::kRecordFlagsOffset) == kBlobHeaderFlags)
        return SlotKind::BlobHeader;
    if ((header.flags & ods::kFlagContinuation) != 0)
        return SlotKind::Continuation;
    if ((header.flags & ods::kFlagOldVersion) != 0 || (header.flags2 & ods::kFlag2ChangeMask) != 0)
        return SlotKind::OldVersion;
    // A first fragment needs its longer header for the forward pointer; a shorter one cannot be
    // joined.
    if ((header.flags & ods::kFlagFirstFragment) != 0 && bytes.size() < ods::kFlaggedRecordDataOffset)
        return SlotKind::PassedOver;
    return SlotKind::Record;
}

// The kind of a Record whose transaction committed: a deletion stub, a row
// (data is there when its first run gives at least one byte), or nothing.
inline SlotKind CommittedKind(std::span<const std::byte> bytes, const ods::RecordHeader& header)
{
    if ((header.flags & ods::kFlagDeleted) != 0)
        return SlotKind::Deleted;
    const std::size_t start =
        (header.flags & ods::kFlagFirstFragment) != 0 ? ods::kFlaggedRecordDataOffset : ods::kRecordDataOffset;
    // Needs more than start+1 bytes, and the byte at the data start must be nonzero.
    const bool hasData = bytes.size() > start + 1 && bytes[start] != std::byte{0};
    return hasData ? SlotKind::Record : SlotKind::PassedOver;
}

}  // namespace

DataPageRows TallyDataPageRows(std::span<const std::byte> page)
{
    DataPageRows tally;
    const std::uint16_t slots = UsableSlots(page);
    // Only slots that ExamineStored classes as Record take part; their transactions are not
    // checked against any inventory here.
    for (std::uint16_t slot = 0; slot < slots; ++slot) {
        std::span<const std::byte> bytes;
        ods::RecordHeader header;
        if (ExamineStored(page, slot, bytes, header) != SlotKind::Record)
            continue;
        // The transaction range spans every Record slot, deleted stubs and empty rows included,
        // while rows counts only those with data.
        if (tally.highestTransaction == 0) {
            tally.lowestTransaction = tally.highestTransaction = header.transaction;
        } else {
            tally.lowestTransaction = std::min(tally.lowestTransaction, header.transaction);
            tally.highestTransaction = std::max(tally.highestTransaction, header.transaction);
        }
        if (CommittedKind(bytes, header) == SlotKind::Record)
            ++tally.rows;
    }
    return tally;
}

std::uint64_t PackDataPageRows(const DataPageRows& rows)
{
    const std::uint64_t distance =
        std::min<std::uint64_t>(rows.highestTransaction - rows.lowestTransaction, kMostPackedDistance);
    // rows sits in bits 0 to 15, the highest transaction in bits 16 to 47 and the clamped distance
    // in 48 to 63. Rows 12, highest 1000, lowest 900 pack distance 100; unpacking gives back 900.
    return std::uint64_t{rows.rows} | (std::uint64_t{rows.highestTransaction} << 16) | (distance << 48);
}

DataPageRows UnpackDataPageRows(std::uint64_t packed)
{
    DataPageRows rows;
    rows.rows = static_cast<std::uint16_t>(packed & 0xFFFFu);
    rows.highestTransaction = static_cast<std::uint32_t>(packed >> 16);
    const std::uint64_t distance = packed >> 48;
    // A distance held at the limit says only that the lowest lies further down.
    rows.lowestTransaction = distance >= kMostPackedDistance || distance > rows.highestTransaction
                                 ? 0
                                 : rows.highestTransaction - static_cast<std::uint32_t>(distance);
    return rows;
}

const ods::PageListNode* FindPointerPageList(const ods::PageList& lists, std::uint32_t relationId)
{
    // The first matching node is returned; later nodes for the same relation are not looked at.
    for (const ods::PageListNode& node : lists)
        if (node.relationId == relationId && node.pageType == ods::kPointerPage)
            return &node;
    return nullptr;
}

std::vector<std::uint32_t> ReadPointerPage(ods::ReadingContext& context, std::uint64_t pagePosition)
{
    std::vector<std::uint32_t> entries;
    const std::uint32_t pageSize = context.pageSize;
    // A page size that leaves no room for entries gives an empty list without reading.
    if (pageSize <= ods::kPointerPageEntriesOffset)
        return entries;
    std::vector<std::byte> page(pageSize);
    context.ReadAt(pagePosition, page);
    const std::uint32_t capacity = (pageSize - ods::kPointerPageEntriesOffset) / 4;
    // The stored count is clipped to the entries the page can hold.
    const std::uint32_t count = std::min(Word(page, ods::kPointerPageCountOffset), capacity);
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        entries.push_back(Long(page, ods::kPointerPageEntriesOffset + 4 * i));
    return entries;
}

std::size_t DataPageNumberCollector::Append(std::span<const std::uint32_t> entries, std::vector<std::uint32_t>& pages)
{
    std::size_t appended = 0;
    for (const std::uint32_t page : entries) {
        // Page 0 and numbers at or past the page count are dropped, as are numbers already taken
        // in an earlier call, since seen_ persists. Entries {0, 5, 5, 9999} with 100 pages append
        // 5 once and return 1.
        if (page == 0 || page >= pageCount_)
            continue;
        // The seen table is built on the first in-range number, so a collector that receives none
        // allocates nothing.
        if (seen_.empty())
            seen_.assign(static_cast<std::size_t>(pageCount_), false);
        if (seen_[page])
            continue;
        seen_[page] = true;
        pages.push_back(page);
        ++appended;
    }
    return appended;
}

DataPageReader::DataPageReader(ods::ReadingContext& context, std::uint32_t relationId,
                               ods::TransactionInventory* transactions)
    : context_(context), relationId_(relationId), pageSize_(context.pageSize), transactions_(transactions)
{
}

bool DataPageReader::LoadInto(std::uint32_t pageNumber, std::vector<std::byte>& buffer)
{
    // Page 0 is never a data page here; a page size without room for a slot array also refuses
    // every page.
    if (pageSize_ <= ods::kDataPageSlotArrayOffset || pageNumber == 0 || pageNumber >= context_.PageCount())
        return false;
    buffer.resize(pageSize_);
    context_.ReadAt(std::uint64_t{pageNumber} * pageSize_, buffer);
    // Only the low 16 bits of the relation id are compared. The buffer holds the page's bytes even
    // when this test fails.
    return std::to_integer<std::uint8_t>(buffer[0]) == ods::kDataPage &&
           Word(buffer, ods::kDataPageRelationOffset) == (relationId_ & 0xFFFFu);
}

bool DataPageReader::Load(std::uint32_t pageNumber)
{
    // Cleared first, so after a failed load every slot reads as Empty, though loadedPage_ names
    // the page that was asked for.
    slotCount_ = 0;
    loadedPage_ = pageNumber;
    if (!LoadInto(pageNumber, page_))
        return false;
    slotCount_ = UsableSlots(page_);
    return true;
}

SlotDescriptor DataPageReader::Slot(std::uint16_t slot) const
{
    // A slot past the usable count gives the default descriptor.
    if (slot >= slotCount_)
        return {};
    const std::size_t at = ods::kDataPageSlotArrayOffset + std::size_t{ods::kSlotSize} * slot;
    return {static_cast<std::uint16_t>(Word(page_, at)), static_cast<std::uint16_t>(Word(page_, at + 2))};
}

bool DataPageReader::CountsAsCommitted(std::uint32_t transaction)
{
    // Without an inventory every transaction counts as committed, so no back versions are walked.
    if (transactions_ == nullptr)
        return true;
    // Neighbouring records were mostly written by one transaction.
    if (transaction != lastTransaction_) {
        lastTransaction_ = transaction;
        lastCommitted_ = ods::CountsAsCommitted(transactions_->State(transaction));
    }
    return lastCommitted_;
}

SlotKind DataPageReader::Examine(std::uint16_t slot, Version& version)
{
    // Page and slot are recorded before examining, so ResolveOlder can mark the newest version as
    // visited.
    version.page = loadedPage_;
    version.slot = slot;
    return slot < slotCount_ ? ExamineStored(page_, slot, version.bytes, version.header) : SlotKind::Empty;
}

void DataPageReader::Expand(const Version& version, ods::RecordImage& image, std::size_t limit)
{
    if ((version.header.flags & ods::kFlagFirstFragment) != 0) {
        image.Expand(version.bytes.subspan(std::min(version.bytes.size(), std::size_t{ods::kFlaggedRecordDataOffset})),
                     limit);
        JoinContinuations(version, image);
    } else {
        image.Expand(version.bytes.subspan(ods::kRecordDataOffset), limit);
    }
}

SlotKind DataPageReader::ReadSlot(std::uint16_t slot, ods::RecordImage& image, std::size_t limit,
                                  ods::RecordHeader& header)
{
    // Clearing lengths_ makes LengthOf use the fixed limit. The other overload keeps a pointer to
    // lengths, which must stay alive while that read runs.
    lengths_ = nullptr;
    fixedLimit_ = limit;
    return ReadCurrentVersion(slot, image, header);
}

SlotKind DataPageReader::ReadSlot(std::uint16_t slot, ods::RecordImage& image, ods::RecordHeader& header,
                                  const RecordLengths& lengths)
{
    lengths_ = &lengths;
    return ReadCurrentVersion(slot, image, header);
}

std::size_t DataPageReader::LengthOf(std::uint8_t format) const
{
    return lengths_ != nullptr ? (*lengths_)(format) : fixedLimit_;
}

SlotKind DataPageReader::ReadCurrentVersion(std::uint16_t slot, ods::RecordImage& image, ods::RecordHeader& header)
{
    // Both flags describe the last read only, so they are cleared before it starts.
    lastJoined_ = false;
    lastOlder_ = false;
    header = ods::RecordHeader{};
    Version version;
    const SlotKind kind = Examine(slot, version);
    // The header is returned even for slots that are not rows, such as a blob header or
    // continuation.
    header = version.header;
    if (kind != SlotKind::Record)
        return kind;
    const bool deleted = (header.flags & ods::kFlagDeleted) != 0;
    if (!CountsAsCommitted(header.transaction)) {
        // Not the current version: the one behind it may be.
        if (!deleted)
            Expand(version, image, LengthOf(header.format));
        return ResolveOlder(version, !deleted && image.size() != 0, image, header);
    }
    if (deleted)
        return SlotKind::Deleted;
    Expand(version, image, LengthOf(header.format));
    // A committed record that decompresses to nothing is passed over rather than counted as a row.
    return image.size() == 0 ? SlotKind::PassedOver : SlotKind::Record;
}

SlotKind DataPageReader::ClassifySlot(std::uint16_t slot)
{
    Version version;
    const SlotKind kind = Examine(slot, version);
    if (kind != SlotKind::Record)
        return kind;
    const ods::RecordHeader& header = version.header;
    // An uncommitted record needs a full read through its back versions to be classed; this resets
    // the limit and lengths state that the next ReadSlot sets again anyway.
    if (!CountsAsCommitted(header.transaction)) {
        ods::RecordImage scratch;
        ods::RecordHeader read;
        return ReadSlot(slot, scratch, ods::kMaxRecordLength, read);
    }
    // A committed record is classed from its stored bytes alone, without decompressing.
    return CommittedKind(version.bytes, header);
}

SlotKind DataPageReader::ResolveOlder(Version newer, bool newerHasData, ods::RecordImage& image,
                                      ods::RecordHeader& header)
{
    // Pairs of page and line already met: a back pointer that returns to one of them ends the walk
    // as Unreadable instead of looping.
    std::set<std::pair<std::uint32_t, std::uint16_t>> visited{{newer.page, newer.slot}};
    // One buffer per hop, so loading an older page never overwrites the bytes of an earlier
    // version in the walk.
    if (olderPages_.size() < static_cast<std::size_t>(kMaxVersions))
        olderPages_.resize(kMaxVersions);
    for (int hop = 0; hop < kMaxVersions; ++hop) {
        const std::uint32_t page = newer.header.backPage;
        const std::uint16_t line = newer.header.backLine;
        if (page == 0)
            return SlotKind::Uncommitted;  // the record's first version did not commit either
        if (!visited.insert({page, line}).second)
            return SlotKind::Unreadable;
        // The version behind: on this page or another data page of the relation.
        std::span<const std::byte> pageBytes = page_;
        // A back version on the loaded page is read from page_ itself, without a read.
        if (page != loadedPage_) {
            if (!LoadInto(page, olderPages_[static_cast<std::size_t>(hop)]))
                return SlotKind::Unreadable;
            pageBytes = olderPages_[static_cast<std::size_t>(hop)];
        }
        if (line >= UsableSlots(pageBytes))
            return SlotKind::Unreadable;
        Version older{page, line, RecordBytes(pageBytes, line), {}};
        if (older.bytes.size() < ods::kRecordDataOffset)
            return SlotKind::Unreadable;
        older.header = ParseHeader(older.bytes);
        const ods::RecordHeader& old = older.header;
        // A back pointer must lead to an old-version record that keeps values; anything else means
        // the chain is broken.
        if ((old.flags & ods::kFlagOldVersion) == 0 || (old.flags2 & ods::kFlag2ChangeMask) != 0)
            return SlotKind::Unreadable;  // no old version, or one that keeps no values
        if ((old.flags & ods::kFlagFirstFragment) != 0 && older.bytes.size() < ods::kFlaggedRecordDataOffset)
            return SlotKind::Unreadable;
        const bool deleted = (old.flags & ods::kFlagDeleted) != 0;
        std::size_t length = LengthOf(old.format);
        // The newer version's delta flag says the older one is stored as differences against the
        // newer image, so that image must have data.
        if ((newer.header.flags & ods::kFlagDeltaBackVersion) != 0) {
            if (!newerHasData)
                return SlotKind::Unreadable;
            // A fixed limit of kMaxRecordLength, as ClassifySlot passes, says nothing of the older
            // length, so the newer image's size is taken.
            if (length >= ods::kMaxRecordLength)
                length = image.size();  // no format tells the older length: the newer one's
            Expand(older, differences_, ods::kMaxRecordLength);
            if (!image.ApplyDifferences(differences_.bytes(), length))
                return SlotKind::Unreadable;
        } else if (!deleted) {
            Expand(older, image, length);
        }
        const bool hasData = !deleted && image.size() != 0;
        // The first committed version in the walk is the result; its header replaces the one read
        // from the slot.
        if (CountsAsCommitted(old.transaction)) {
            header = old;
            lastOlder_ = true;
            if (deleted)
                return SlotKind::Deleted;
            return hasData ? SlotKind::Record : SlotKind::Unreadable;
        }
        // An uncommitted older version becomes the newer one for the next hop, and its image is
        // the base for the next delta.
        newer = older;
        newerHasData = hasData;
    }
    // More than kMaxVersions uncommitted versions in a row give no result.
    return SlotKind::Unreadable;
}

void DataPageReader::JoinContinuations(const Version& first, ods::RecordImage& image)
{
    std::set<std::pair<std::uint32_t, std::uint16_t>> visited;
    visited.insert({first.page, first.slot});
    std::uint32_t page = first.header.forwardPage;
    std::uint16_t line = first.header.forwardLine;
    // The walk stops early once the image reports it is complete, or after kMaxFragments hops.
    for (int hop = 0; hop < kMaxFragments && !image.complete(); ++hop) {
        // LoadInto refuses a page that is not a data page of this relation, so a forward pointer
        // into another relation ends the join.
        if (!visited.insert({page, line}).second || !LoadInto(page, other_))
            return;
        if (line >= UsableSlots(other_))
            return;
        const std::span<const std::byte> fragment = RecordBytes(other_, line);
        if (fragment.size() < ods::kRecordDataOffset)
            return;
        const auto flags = std::to_integer<std::uint8_t>(fragment[ods::kRecordFlagsOffset]);
        // Exactly the continuation flag marks the last fragment; lastJoined_ is set only when the
        // chain reaches it.
        if (flags == ods::kFlagContinuation) {
            image.Append(ods::FragmentRuns(context_.ods, fragment.subspan(ods::kRecordDataOffset)));
            lastJoined_ = true;
            return;
        }
        // A fragment with both flags carries its own forward pointer; any other flags end the join
        // with the image as far as it got.
        if (flags != kFlagContinuedAgain || fragment.size() < ods::kFlaggedRecordDataOffset)
            return;
        image.Append(ods::FragmentRuns(context_.ods, fragment.subspan(ods::kFlaggedRecordDataOffset)));
        page = Long(fragment, ods::kRecordForwardPageOffset);
        line = static_cast<std::uint16_t>(Word(fragment, ods::kRecordForwardLineOffset));
    }
}

}  // namespace ravelin::extract
