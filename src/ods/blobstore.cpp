/*
 * Finds the blob header records of one relation in a database file and streams each blob's data to
 * a caller. The constructor gathers the relation's blob header pages (from blob index pages, then
 * scanned type-12 pages) and its data pages (from pointer pages, then scanned data pages). Locate
 * splits a blob id's record number into page and slot: it tries the header pages with
 * headerStride_ and falls back to the data pages with dataStride_. FitRecordNumbering may replace
 * headerStride_ after sampling real ids. Read parses the header record and feeds its inline data,
 * blob pages or pointer-listed blob pages, through SegmentReader, to the sink. page_ caches one
 * record page for every lookup, so a span into it is valid only until the next load.
 */
#include "ods/blobstore.h"

#include <algorithm>
#include <array>

#include "ods/constants.h"

namespace ravelin::ods {
namespace {

// Ids judged when fitting the numbering of a large table.
constexpr std::size_t kFitSample = 512;

std::uint32_t Byte(std::span<const std::byte> bytes, std::size_t at)
{
    // A byte past the end of the span reads as 0, so a truncated page yields zero fields rather
    // than an out-of-range access.
    return at < bytes.size() ? std::to_integer<std::uint32_t>(bytes[at]) : 0;
}

std::uint16_t Word(std::span<const std::byte> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(Byte(bytes, at) | (Byte(bytes, at + 1) << 8));
}

std::uint32_t Long(std::span<const std::byte> bytes, std::size_t at)
{
    // Values are little-endian: bytes 01 02 00 00 give 0x201, that is 513.
    return Byte(bytes, at) | (Byte(bytes, at + 1) << 8) | (Byte(bytes, at + 2) << 16) | (Byte(bytes, at + 3) << 24);
}

}  // namespace

bool BlobHeader::stream() const
{
    return (flags & kFlagStreamBlob) != 0;
}

std::optional<BlobHeader> ParseBlobHeader(std::span<const std::byte> record)
{
    // A record shorter than the 28-byte header is not a blob header, and neither is one whose
    // flags byte lacks kFlagBlob. This includes the empty span SlotRecord gives for a bad slot.
    if (record.size() < kBlobDataOffset)
        return std::nullopt;
    BlobHeader header;
    header.flags = static_cast<std::uint8_t>(Byte(record, kBlobFlagsOffset));
    if ((header.flags & kFlagBlob) == 0)
        return std::nullopt;
    header.leadPage = Long(record, kBlobLeadPageOffset);
    header.maxSequence = Long(record, kBlobMaxSequenceOffset);
    header.maxSegment = Word(record, kBlobMaxSegmentOffset);
    header.level = static_cast<std::uint8_t>(Byte(record, kBlobLevelOffset));
    header.segmentCount = Long(record, kBlobSegmentCountOffset);
    header.length = Long(record, kBlobLengthOffset);
    return header;
}

// Drops the 2-byte little-endian length in front of each segment and passes on only segment bytes.
// The half-read length, the bytes left in the segment and the counts are all members, so a length
// or segment split across two calls (as across two blob pages) is joined up. Returns false only
// when emit refuses, and the unread bytes of the chunk are then dropped.
bool SegmentReader::Feed(std::span<const std::byte> stored,
                         const std::function<bool(std::span<const std::byte>)>& emit)
{
    std::size_t at = 0;
    while (at < stored.size() && !ended_) {
        if (segmentLeft_ == 0) {
            // Between segments, once an end is known and its byte and segment counts are reached,
            // ended_ is set. Any bytes left in the stored chunk, or given in a later call, are
            // then ignored.
            if (lengthBytes_ == 0 && hasEnd_ && dataBytes_ >= endBytes_ && segments_ >= endSegments_) {
                ended_ = true;
                break;
            }
            const auto byte = std::to_integer<std::uint16_t>(stored[at++]);
            if (lengthBytes_ == 0) {
                lengthLow_ = byte;
                lengthBytes_ = 1;
            } else {
                // Bytes 03 00 give a 3-byte segment. A length of 0 gives an empty segment, and the
                // loop goes on to read the next length.
                segmentLeft_ = static_cast<std::uint32_t>(lengthLow_ | (byte << 8));
                lengthBytes_ = 0;
                ++segments_;
            }
            continue;
        }
        // A segment may run past this chunk: the bytes here are passed on, and the rest waits in
        // segmentLeft_ for the next call.
        const std::size_t take = std::min<std::size_t>(segmentLeft_, stored.size() - at);
        if (!emit(stored.subspan(at, take)))
            return false;
        at += take;
        dataBytes_ += take;
        segmentLeft_ -= static_cast<std::uint32_t>(take);
    }
    return true;
}

BlobStore::BlobStore(const ReadingContext& context, const PageList& lists, std::uint32_t relationId)
    : context_(context), relationId_(relationId), pageSize_(context.pageSize), pageCount_(context.PageCount())
{
    // Record numbers are divided by this stride, so it is kept at least 1.
    if (pageSize_ > kDataPageSlotArrayOffset)
        dataStride_ = std::max<std::uint32_t>(1, DataPageRecords(context.ods, pageSize_));
    // With a zero page size, the position checks below would divide by zero. Such a store gathers
    // nothing, and Locate refuses every id.
    if (pageSize_ == 0)
        return;
    // This must run before the stride line below, because it sets largestSlotCount_, which the
    // user-relation header stride takes.
    IndexHeaderPages(lists);
    ListDataPages(lists);
    // System relations number their blob header pages as data pages are
    // numbered; user relations by a count that is at least the fullest page.
    headerStride_ = relationId_ < kFirstUserRelation ? dataStride_ : std::max<std::uint32_t>(1, largestSlotCount_);
}

bool BlobStore::LoadPage(std::uint32_t page, std::vector<std::byte>& buffer) const
{
    // Page 0 is the header page: no list names it for blob data.
    if (page == 0 || page >= pageCount_)
        return false;
    buffer.resize(pageSize_);
    // The offset is computed in 64 bits: page 300000 of 16384-byte pages lies past 4 GiB.
    context_.ReadAt(std::uint64_t{page} * pageSize_, buffer);
    return true;
}

bool BlobStore::LoadRecordPage(std::uint32_t page)
{
    // The file does not change under a pass: a page read stays valid.
    if (page != 0 && page == recordPageNumber_)
        return true;
    // The cached number is cleared before loading, so a failed load never leaves page_ standing
    // for the old page. Page 0 therefore also means that no page is cached.
    recordPageNumber_ = 0;
    if (!LoadPage(page, page_))
        return false;
    recordPageNumber_ = page;
    return true;
}

std::uint16_t BlobStore::UsableSlots(std::span<const std::byte> page) const
{
    // The slot count is clamped to the slots that fit after offset 24. At 4096 bytes that is (4096
    // - 24) / 4 = 1018, whatever the count word says.
    const std::uint32_t count = Word(page, kDataPageSlotCountOffset);
    const std::uint32_t room = page.size() > kDataPageSlotArrayOffset
                                   ? static_cast<std::uint32_t>((page.size() - kDataPageSlotArrayOffset) / kSlotSize)
                                   : 0;
    return static_cast<std::uint16_t>(std::min(count, room));
}

std::span<const std::byte> BlobStore::SlotRecord(std::span<const std::byte> page, std::uint16_t slot) const
{
    const std::size_t at = kDataPageSlotArrayOffset + std::size_t{kSlotSize} * slot;
    const std::uint16_t offset = Word(page, at);
    const std::uint16_t length = Word(page, at + 2);
    // A slot with zero offset or length, or one pointing outside the page, yields an empty record.
    // A length reaching past the page is cut at the page's end.
    if (offset == 0 || length == 0 || offset >= page.size())
        return {};
    return page.subspan(offset, std::min<std::size_t>(length, page.size() - offset));
}

bool BlobStore::IsHeaderSlot(std::span<const std::byte> page, std::uint16_t slot) const
{
    return ParseBlobHeader(SlotRecord(page, slot)).has_value();
}

bool BlobStore::IsRelationSlotPage(std::span<const std::byte> page) const
{
    const std::uint32_t type = Byte(page, 0);
    // Both type-12 and data pages qualify, since a blob header may stand on either.
    return (type == kType12Page || type == kDataPage) &&
           Word(page, kDataPageRelationOffset) == relationId_;
}

void BlobStore::IndexHeaderPages(const PageList& lists)
{
    std::vector<std::uint32_t> listed;
    std::vector<std::byte> index;
    for (const PageListNode& node : lists) {
        if (node.relationId != relationId_ || node.pageType != kBlobIndexPage)
            continue;
        for (const std::uint64_t position : node.pagePositions) {
            // Positions are byte offsets. Ones off a page boundary, and pages that cannot be
            // loaded, are skipped.
            if (position % pageSize_ != 0 || !LoadPage(static_cast<std::uint32_t>(position / pageSize_), index))
                continue;
            const std::size_t count = Word(index, kPointerPageCountOffset);
            const std::size_t room = (pageSize_ - kBlobIndexEntriesOffset);
            // Entries are 8 bytes wide unless one read so holds a page number
            // beyond 32 bits: then the page holds 4-byte entries.
            bool wide = true;
            for (std::size_t i = 0; i < std::min(count, room / 8); ++i) {
                if (Long(index, kBlobIndexEntriesOffset + 8 * i + 4) != 0) {
                    wide = false;
                    break;
                }
            }
            const std::size_t width = wide ? 8 : 4;
            // A zero entry names no page and is left out.
            for (std::size_t i = 0; i < std::min(count, room / width); ++i) {
                const std::uint32_t page = Long(index, kBlobIndexEntriesOffset + width * i);
                if (page != 0)
                    listed.push_back(page);
            }
        }
    }
    // Header pages the page scan filed itself (it does so for relations
    // whose blob index pages lie before the pages it visits): after the
    // listed ones.
    for (const PageListNode& node : lists) {
        if (node.relationId != relationId_ || node.pageType != kType12Page)
            continue;
        for (const std::uint64_t position : node.pagePositions) {
            if (position % pageSize_ == 0)
                listed.push_back(static_cast<std::uint32_t>(position / pageSize_));
        }
    }
    // A page listed twice (by an index page and the scan, or by two index pages) is indexed once.
    // A page that is out of range, unreadable, or of another relation or type is skipped without
    // being marked, so it is tried again if it is listed again.
    std::vector<bool> seen;
    for (const std::uint32_t page : listed) {
        if (page >= pageCount_)
            continue;
        if (seen.size() <= page)
            seen.resize(page + 1, false);
        if (seen[page] || !LoadRecordPage(page) || !IsRelationSlotPage(page_))
            continue;
        seen[page] = true;
        HeaderPage entry;
        entry.page = page;
        entry.sequence = Long(page_, kPageSequenceOffset);
        const std::uint16_t slots = UsableSlots(page_);
        // headerSlots records, for each usable slot, whether it parses as a blob header. Lookups
        // therefore never reread the page.
        entry.headerSlots.resize(slots);
        for (std::uint16_t slot = 0; slot < slots; ++slot)
            entry.headerSlots[slot] = IsHeaderSlot(page_, slot);
        // The fullest page sets the user-relation header stride and the smallest stride
        // FitRecordNumbering tries.
        largestSlotCount_ = std::max<std::uint32_t>(largestSlotCount_, slots);
        // The first page claiming a sequence keeps it.
        headerBySequence_.emplace(entry.sequence, headerPages_.size());
        headerPages_.push_back(std::move(entry));
    }
}

void BlobStore::ListDataPages(const PageList& lists)
{
    // The pages the pointer pages list come first, so that a sequence
    // number is taken from them before any data page the pointer pages do
    // not list (a user table's pages that hold only fragments or older
    // versions, or pages whose pointer page was lost).
    std::vector<std::byte> pointer;
    for (const PageListNode& node : lists) {
        if (node.relationId != relationId_)
            continue;
        if (node.pageType == kPointerPage) {
            for (const std::uint64_t position : node.pagePositions) {
                if (position % pageSize_ != 0 || !LoadPage(static_cast<std::uint32_t>(position / pageSize_), pointer))
                    continue;
                // The entry count is clamped to what fits after offset 32: at 4096 bytes, 1016
                // entries.
                const std::size_t count =
                    std::min<std::size_t>(Word(pointer, kPointerPageCountOffset),
                                          (pageSize_ - kPointerPageEntriesOffset) / 4);
                for (std::size_t i = 0; i < count; ++i)
                    dataPages_.push_back(Long(pointer, kPointerPageEntriesOffset + 4 * i));
            }
        }
    }
    // Scanned data pages follow the listed ones, so a page met both ways appears twice. The
    // sequence map keeps only its first claim.
    for (const PageListNode& node : lists) {
        if (node.relationId != relationId_ || node.pageType != kDataPage)
            continue;
        for (const std::uint64_t position : node.pagePositions) {
            if (position % pageSize_ == 0)
                dataPages_.push_back(static_cast<std::uint32_t>(position / pageSize_));
        }
    }
}

std::optional<BlobLocation> BlobStore::LocateOnHeaderPages(std::uint32_t number, std::uint32_t stride) const
{
    // The number is split into page sequence and slot: with stride 104, number 250 is slot 42 of
    // the page of sequence 2. The stride must be nonzero.
    const auto found = headerBySequence_.find(number / stride);
    if (found == headerBySequence_.end())
        return std::nullopt;
    const HeaderPage& page = headerPages_[found->second];
    const std::uint32_t slot = number % stride;
    // Only a slot marked as a blob header when its page was indexed counts.
    if (slot >= page.headerSlots.size() || !page.headerSlots[slot])
        return std::nullopt;
    return BlobLocation{page.page, static_cast<std::uint16_t>(slot)};
}

std::size_t BlobStore::CountPlaced(std::span<const BlobId> ids, std::uint32_t stride) const
{
    return static_cast<std::size_t>(std::count_if(ids.begin(), ids.end(), [&](const BlobId& id) {
        return LocateOnHeaderPages(id.recordNumber, stride).has_value();
    }));
}

void BlobStore::FitRecordNumbering(std::span<const BlobId> ids)
{
    // With no header pages, or no ids of this relation, there is nothing to fit, and headerStride_
    // is kept.
    if (headerPages_.empty())
        return;
    std::vector<BlobId> own;
    for (const BlobId& id : ids) {
        if (id.relationId == relationId_)
            own.push_back(id);
    }
    if (own.empty())
        return;
    std::vector<BlobId> sample;
    if (own.size() <= kFitSample) {
        sample = std::move(own);
    } else {
        // Over 512 ids, 512 evenly spread ones are judged: with 2048 ids, every fourth one (0, 4,
        // 8, ...).
        for (std::size_t i = 0; i < kFitSample; ++i)
            sample.push_back(own[i * own.size() / kFitSample]);
    }

    // Candidates are tried in this order: the fullest page's slot count, the data-page stride,
    // then every larger count up to (page size - 24) / 4.
    std::vector<std::uint32_t> candidates{std::max<std::uint32_t>(1, largestSlotCount_), dataStride_};
    const std::uint32_t most = (pageSize_ - kDataPageSlotArrayOffset) / kSlotSize;
    for (std::uint32_t stride = largestSlotCount_ + 1; stride <= most; ++stride)
        candidates.push_back(stride);

    // The current stride is the baseline, and a candidate replaces it only by placing more sampled
    // ids. The exception is the first candidate that places every sampled id, which wins at once
    // even if the current stride did too.
    std::uint32_t best = headerStride_;
    std::size_t bestPlaced = CountPlaced(sample, headerStride_);
    for (const std::uint32_t stride : candidates) {
        const std::size_t placed = CountPlaced(sample, stride);
        if (placed == sample.size()) {
            best = stride;
            break;
        }
        if (placed > bestPlaced) {
            best = stride;
            bestPlaced = placed;
        }
    }
    headerStride_ = best;
}

std::optional<std::uint32_t> BlobStore::DataPageOfSequence(std::uint32_t sequence)
{
    // Pointer pages list a relation's data pages in sequence order: try the
    // page at that place first, and map every listed page only when the
    // place does not hold it.
    if (sequence < dataPages_.size() && LoadRecordPage(dataPages_[sequence]) && IsRelationSlotPage(page_) &&
        Long(page_, kPageSequenceOffset) == sequence) {
        // This path leaves the page in page_, so LocateOnDataPages finds it cached.
        return dataPages_[sequence];
    }
    // The map is built at most once per store, even if it ends up empty. Only the first 24 bytes
    // of each page are read, which is enough for the type, the sequence and the relation id.
    if (!dataMapBuilt_) {
        dataMapBuilt_ = true;
        std::array<std::byte, kDataPageSlotArrayOffset> head{};
        for (const std::uint32_t page : dataPages_) {
            if (page == 0 || page >= pageCount_)
                continue;
            context_.ReadAt(std::uint64_t{page} * pageSize_, head);
            if (IsRelationSlotPage(head))
                dataBySequence_.emplace(Long(head, kPageSequenceOffset), page);
        }
    }
    const auto found = dataBySequence_.find(sequence);
    if (found == dataBySequence_.end())
        return std::nullopt;
    return found->second;
}

std::optional<BlobLocation> BlobStore::LocateOnDataPages(std::uint32_t number)
{
    // With a data stride of 104, number 520 is slot 0 of the page of sequence 5.
    const auto page = DataPageOfSequence(number / dataStride_);
    if (!page || !LoadRecordPage(*page) || !IsRelationSlotPage(page_))
        return std::nullopt;
    const auto slot = static_cast<std::uint16_t>(number % dataStride_);
    if (slot >= UsableSlots(page_) || !IsHeaderSlot(page_, slot))
        return std::nullopt;
    return BlobLocation{*page, slot};
}

std::optional<BlobLocation> BlobStore::Locate(const BlobId& id)
{
    if (id.relationId != relationId_ || pageSize_ == 0)
        return std::nullopt;
    // Header pages come first, with the fitted stride. Data pages are the fallback for numbers the
    // header pages do not place.
    if (auto location = LocateOnHeaderPages(id.recordNumber, headerStride_))
        return location;
    return LocateOnDataPages(id.recordNumber);
}

std::vector<BlobLocation> BlobStore::IndexedHeaderRecords(const std::atomic<bool>* stop)
{
    std::vector<BlobLocation> records;
    for (const HeaderPage& page : headerPages_) {
        // The stop flag is checked between pages, and a stop returns the locations gathered so
        // far. Locations come in indexing order, slots ascending.
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        for (std::size_t slot = 0; slot < page.headerSlots.size(); ++slot) {
            if (page.headerSlots[slot])
                records.push_back(BlobLocation{page.page, static_cast<std::uint16_t>(slot)});
        }
    }
    return records;
}

std::optional<BlobHeader> BlobStore::ReadHeader(const BlobLocation& location)
{
    // The page is not checked against relationId_: only the slot range and the record's blob flag
    // decide.
    if (!LoadRecordPage(location.page) || location.slot >= UsableSlots(page_))
        return std::nullopt;
    return ParseBlobHeader(SlotRecord(page_, location.slot));
}

BlobReadStatus BlobStore::ReadBlobPages(const BlobHeader& header, std::span<const std::byte> pageNumbers,
                                        const std::function<bool(std::span<const std::byte>)>& feed,
                                        const std::atomic<bool>* stop)
{
    // The count is kept in 64 bits, so that a maxSequence of 0xFFFFFFFF does not wrap to zero
    // pages.
    const std::uint64_t pagesWanted = std::uint64_t{header.maxSequence} + 1;
    // These are the data bytes a blob page holds after its 28-byte head: 4068 at 4096 bytes.
    const std::uint32_t room = pageSize_ - kBlobPageDataOffset;
    std::uint32_t sequence = 0;

    // One blob page: the next in the blob's order, or the end of the blob.
    const auto readPage = [&](std::uint32_t page, bool checkLead) -> BlobReadStatus {
        // A stop is seen before each page is loaded.
        if (stop && stop->load(std::memory_order_relaxed))
            return BlobReadStatus::Stopped;
        // Each page must be a blob page whose own sequence equals the number of pages read so far,
        // so pages must come in blob order from 0. At level 1, its lead page must also match the
        // header's.
        if (!LoadPage(page, blobPage_) || Byte(blobPage_, 0) != kBlobPage ||
            Long(blobPage_, kBlobPageSequenceOffset) != sequence ||
            (checkLead && Long(blobPage_, kBlobPageLeadOffset) != header.leadPage)) {
            return BlobReadStatus::Partial;
        }
        const std::uint32_t length = Long(blobPage_, kBlobPageLengthOffset);
        const auto data = std::span<const std::byte>(blobPage_).subspan(kBlobPageDataOffset, std::min(length, room));
        if (!feed(data))
            return BlobReadStatus::Refused;
        ++sequence;
        // A length over room means the page claims more than it can hold: the bytes that fit are
        // fed, and the blob ends Partial.
        return length > room ? BlobReadStatus::Partial : BlobReadStatus::Complete;
    };

    // Every 4 bytes after the record's header form one page number, and leftover bytes are
    // ignored.
    const std::size_t listed = pageNumbers.size() / 4;
    // Read calls this only when inRecord() is false and the level is at most 2, so any level other
    // than 2 is read as a list of blob pages.
    if (header.level != 2) {
        // Level 1: the record lists the blob pages.
        const std::uint64_t count = std::min<std::uint64_t>(listed, pagesWanted);
        for (std::uint64_t i = 0; i < count; ++i) {
            const BlobReadStatus status = readPage(Long(pageNumbers, 4 * i), true);
            if (status != BlobReadStatus::Complete)
                return status;
        }
        // Listing fewer than maxSequence + 1 pages leaves the blob Partial, even when every listed
        // page was read in full.
        return count == pagesWanted ? BlobReadStatus::Complete : BlobReadStatus::Partial;
    }
    // Level 2: the record lists pointer pages, each listing blob pages.
    for (std::size_t i = 0; i < listed && sequence < pagesWanted; ++i) {
        // A pointer page also carries the blob-page type. One that cannot be loaded, or has
        // another type, ends the blob Partial.
        if (!LoadPage(Long(pageNumbers, 4 * i), pointerPage_) || Byte(pointerPage_, 0) != kBlobPage)
            return BlobReadStatus::Partial;
        // The length word gives the bytes of 4-byte entries from offset 28, clamped to the page.
        // Lead pages are not checked at this level.
        const std::uint32_t bytes = std::min(Long(pointerPage_, kBlobPageLengthOffset), room);
        for (std::uint32_t entry = 0; entry < bytes / 4 && sequence < pagesWanted; ++entry) {
            const BlobReadStatus status = readPage(Long(pointerPage_, kBlobPageDataOffset + 4 * entry), false);
            if (status != BlobReadStatus::Complete)
                return status;
        }
    }
    return sequence == pagesWanted ? BlobReadStatus::Complete : BlobReadStatus::Partial;
}

BlobReadResult BlobStore::Read(const BlobLocation& location, const BlobSink& sink, const std::atomic<bool>* stop)
{
    BlobReadResult result;
    // For an unreadable page, a page of another relation or an out-of-range slot, the result is
    // returned as constructed, with no header.
    if (!LoadRecordPage(location.page) || !IsRelationSlotPage(page_) || location.slot >= UsableSlots(page_))
        return result;
    const std::span<const std::byte> slotBytes = SlotRecord(page_, location.slot);
    const auto header = ParseBlobHeader(slotBytes);
    if (!header)
        return result;
    result.header = *header;
    // The record is copied out, so that the page buffer is free for other
    // reads while its blob is read.
    const std::vector<std::byte> record(slotBytes.begin(), slotBytes.end());
    // After the 28-byte header come the inline data (level 0) or the 4-byte page numbers that
    // ReadBlobPages walks.
    const auto stored = std::span<const std::byte>(record).subspan(kBlobDataOffset);

    // Counts and passes on data bytes; a stream blob ends at its length.
    const auto emit = [&](std::span<const std::byte> data) {
        if (header->stream()) {
            if (result.bytes >= header->length)
                return true;
            // A stream blob is cut at its length: with length 100 and 96 bytes already passed, a
            // 4068-byte page passes 4 bytes, and later pages pass none.
            data = data.first(std::min<std::uint64_t>(data.size(), header->length - result.bytes));
        }
        // Empty pieces never reach the sink.
        if (data.empty())
            return true;
        result.bytes += data.size();
        return sink(data);
    };
    // One reader serves all of the blob's pages, so a segment or length split across pages is
    // joined up.
    SegmentReader segments(header->length, header->segmentCount);
    const auto feed = [&](std::span<const std::byte> bytes) {
        return header->stream() ? emit(bytes) : segments.Feed(bytes, emit);
    };

    BlobReadStatus status = BlobReadStatus::Complete;
    if (header->inRecord()) {
        if (!feed(stored))
            status = BlobReadStatus::Refused;
    } else if (header->level > 2) {
        status = BlobReadStatus::Partial;  // no layout known beyond pointer pages
    } else {
        status = ReadBlobPages(*header, stored, feed, stop);
    }
    // Complete is lowered to Partial when a segmented blob's reader is not at a segment boundary,
    // or when the bytes passed differ from the header's length, for example 80 bytes read for a
    // length of 100.
    if (status == BlobReadStatus::Complete &&
        ((!header->stream() && !segments.AtSegmentBoundary()) || result.bytes != header->length)) {
        status = BlobReadStatus::Partial;
    }
    result.status = status;
    return result;
}

}  // namespace ravelin::ods
