#include "ods/pagescan.h"

#include <algorithm>
#include <vector>

#include "ods/constants.h"

namespace ravelin::ods {
namespace {

// The blob header pages of the relations and field-definitions catalogues
// form lists of their own that no data page of the relation is filed into.
bool FiledApart(std::uint32_t relationId, std::uint8_t pageType)
{
    return (relationId == kRelRelations || relationId == kRelFields) && pageType == kType12Page;
}

// The scan's pieces: as many bytes as a block of the file's page cache.
constexpr std::uint64_t kScanPieceBytes = FilePageSource::kBlockSize;

}  // namespace

PageListFinder::PageListFinder(PageList& lists) : lists_(lists)
{
    for (std::size_t i = 0; i < lists_.size(); ++i) {
        firstOfKey_.try_emplace(Key(lists_[i].relationId, lists_[i].pageType), i);
        if (!FiledApart(lists_[i].relationId, lists_[i].pageType))
            firstOfKey_.try_emplace(Key(lists_[i].relationId, kAnyPageType), i);
    }
}

PageListNode* PageListFinder::FindPageList(std::uint32_t relationId, std::uint8_t pageType)
{
    // Consecutive pages mostly belong to one node: the key found last is
    // tried first (the first node of a key never changes once it exists).
    const std::uint64_t key = Key(relationId, pageType);
    if (key == lastKey_)
        return &lists_[lastIndex_];
    const auto it = firstOfKey_.find(key);
    if (it == firstOfKey_.end())
        return nullptr;
    lastKey_ = key;
    lastIndex_ = it->second;
    return &lists_[it->second];
}

PageListNode& PageListFinder::AppendPageList(std::uint32_t relationId, std::uint8_t pageType)
{
    const std::size_t index = lists_.size();
    lists_.push_back(PageListNode{relationId, pageType, {}, {}});
    firstOfKey_.try_emplace(Key(relationId, pageType), index);
    if (!FiledApart(relationId, pageType))
        firstOfKey_.try_emplace(Key(relationId, kAnyPageType), index);
    return lists_.back();
}

std::uint32_t RelationIdOffset(std::uint8_t pageType)
{
    switch (pageType) {
    case kDataPage:
    case kType12Page:
        return kDataPageRelationOffset;
    case kPointerPage:
    case kBlobIndexPage:
        return kPointerPageRelationOffset;
    default:
        return 0;
    }
}

PageListNode* FilePage(PageListFinder& finder, std::uint64_t pageStart, std::uint8_t pageType, std::uint32_t relationId)
{
    PageListNode* node = nullptr;
    switch (pageType) {
    case kDataPage:
        switch (relationId) {
        case kRelFields:
        case kRelIndexSegments:
        case kRelIndices:
        case kRelRelations:
        case kRelSeven:
        case kRelRelationConstraints:
            // Data pages match a node by relation id alone.
            node = finder.FindPageList(relationId, kAnyPageType);
            if (!node)
                node = &finder.AppendPageList(relationId, pageType);
            break;
        case kRelRelationFields:
            // Column records are filed wherever their first page stands: a
            // damaged first page must not cost every table its columns. The
            // scan driver reads this list before every other catalogue.
            node = finder.FindPageList(relationId, kAnyPageType);
            if (!node)
                node = &finder.AppendPageList(relationId, pageType);
            break;
        case kRelTwelve:
        case kRelProcedures:
        case kRelProcedureParameters:
        case kRelExceptions:
            // Triggers, stored procedures, their parameters, exceptions: their
            // records, apart from the header pages of their source blobs.
        case kRelGenerators:
            // The generators' names and ids.
        case kRelFieldDimensions:
            // The bounds of array fields.
            node = finder.FindPageList(relationId, pageType);
            if (!node)
                node = &finder.AppendPageList(relationId, pageType);
            break;
        case kRelFormats:
            // The record formats: their data pages, apart from the pages of
            // their descriptor blobs.
            node = finder.FindPageList(relationId, pageType);
            if (!node)
                node = &finder.AppendPageList(relationId, pageType);
            break;
        default:
            // A user table's data pages: read by the table walks where no
            // surviving pointer page lists them.
            if (relationId >= kFirstUserRelation) {
                node = finder.FindPageList(relationId, pageType);
                if (!node)
                    node = &finder.AppendPageList(relationId, pageType);
            }
            break;
        }
        break;
    case kPointerPage:
        if (relationId >= kFirstUserRelation || relationId == kRelTwelve || relationId == kRelFormats) {
            node = finder.FindPageList(relationId, pageType);
            if (!node)
                node = &finder.AppendPageList(relationId, pageType);
        }
        break;
    case kBlobIndexPage:
        if (relationId >= kFirstUserRelation || relationId == kRelFormats) {
            node = finder.FindPageList(relationId, pageType);
            if (!node)
                node = &finder.AppendPageList(relationId, pageType);
        }
        break;
    case kType12Page:
        // The relations and field-definitions catalogues' own are the
        // header pages of their blobs (a view's or a computed column's
        // stored source), filed apart.
        if (relationId == kRelRelationFields || relationId == kRelTwelve || relationId == kRelFormats ||
            relationId == kRelRelations || relationId == kRelFields || relationId == kRelProcedures) {
            node = finder.FindPageList(relationId, pageType);
            if (!node)
                node = &finder.AppendPageList(relationId, pageType);
        }
        break;
    case kGeneratorPage:
        // Generator pages belong to no relation; they are filed together.
        node = finder.FindPageList(0, pageType);
        if (!node)
            node = &finder.AppendPageList(0, pageType);
        break;
    case kTransactionPage:
        // Inventory pages belong to no relation; they are filed together.
        node = finder.FindPageList(0, pageType);
        if (!node)
            node = &finder.AppendPageList(0, pageType);
        break;
    default:
        break;
    }
    if (node)
        node->pagePositions.push_back(pageStart);
    return node;
}

namespace {

// The scan's pieces of the file, one after the other, each read straight
// into one buffer that stays in the processor's cache while it is filed.
class Pieces {
public:
    struct Piece {
        std::uint64_t firstPage = 0;
        std::uint64_t pages = 0;  // 0: past the last page
        std::span<const std::byte> bytes;
    };

    Pieces(ReadingContext& context, std::uint64_t firstPage, std::uint64_t pageCount)
        : context_(context), nextPage_(firstPage), pageCount_(pageCount)
    {
    }

    // The next piece: whole pages up to the next piece boundary (one page at
    // least); no pages past the last one.
    Piece Next()
    {
        const std::uint64_t pageSize = context_.pageSize;
        Piece piece{nextPage_, 0, {}};
        if (nextPage_ < pageCount_) {
            const std::uint64_t start = nextPage_ * pageSize;
            const std::uint64_t end = (start / kScanPieceBytes + 1) * kScanPieceBytes;
            piece.pages = std::min(pageCount_ - nextPage_, std::max<std::uint64_t>(1, (end - start) / pageSize));
            piece.bytes = context_.StreamAt(start, static_cast<std::size_t>(piece.pages * pageSize), scratch_);
            nextPage_ += piece.pages;
        }
        return piece;
    }

private:
    ReadingContext& context_;
    std::uint64_t nextPage_;
    const std::uint64_t pageCount_;
    // One buffer per thread, kept from scan to scan: a scan of a small file
    // then costs no allocation of a piece.
    static thread_local std::vector<std::byte> scratch_;
};

thread_local std::vector<std::byte> Pieces::scratch_;

}  // namespace

void ScanPages(ReadingContext& context, PageList& lists, job::WorkerLink& link, const PageNote& note)
{
    const std::uint64_t pageSize = context.pageSize;
    const std::uint64_t pageCount = pageSize ? context.fileSize / pageSize : 0;
    context.scanStart = std::uint64_t{kFirstScannedPage} * pageSize;
    PageListFinder finder(lists);

    link.Progress(job::kProgressStart, static_cast<std::intptr_t>(pageCount));
    Pieces pieces(context, kFirstPageOfUserTables, pageCount);
    bool stopped = false;
    while (!stopped) {
        const Pieces::Piece piece = pieces.Next();
        if (piece.pages == 0)
            break;
        for (std::uint64_t i = 0; i < piece.pages; ++i) {
            if (link.Stopped()) {
                stopped = true;
                break;
            }
            const std::uint64_t page = piece.firstPage + i;
            const std::span<const std::byte> bytes =
                piece.bytes.subspan(static_cast<std::size_t>(i * pageSize), static_cast<std::size_t>(pageSize));
            const std::uint64_t pageStart = page * pageSize;
            const auto pageType = std::to_integer<std::uint8_t>(bytes[0]);
            const bool systemArea = page < kFirstScannedPage;
            std::uint32_t relationId = 0;
            bool file = false;
            if (const std::uint32_t at = RelationIdOffset(pageType)) {
                relationId = std::to_integer<std::uint32_t>(bytes[at]) | (std::to_integer<std::uint32_t>(bytes[at + 1]) << 8);
                // Before page 80 only the pages of user tables and the data
                // pages of the record formats are filed: a damaged or reused
                // file may hold them there, and the catalogue readers keep to
                // pages 80 on.
                file = !systemArea || relationId >= kFirstUserRelation ||
                       (relationId == kRelFormats && pageType == kDataPage);
            } else {
                file = (pageType == kTransactionPage && !systemArea) || pageType == kGeneratorPage;
            }
            if (file) {
                PageListNode* node = FilePage(finder, pageStart, pageType, relationId);
                if (node && note && pageType == kDataPage && relationId >= kFirstUserRelation &&
                    node->pageNotes.size() + 1 == node->pagePositions.size())
                    node->pageNotes.push_back(note(bytes));
            }
            link.Progress(job::kProgressStep);
        }
    }
    link.Progress(job::kProgressEnd);
}

}  // namespace ravelin::ods
