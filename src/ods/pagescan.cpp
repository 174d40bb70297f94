#include "ods/pagescan.h"

#include <algorithm>
#include <array>

#include "ods/constants.h"

namespace ravelin::ods {
namespace {

// The blob header pages of the relations and field-definitions catalogues
// form lists of their own that no data page of the relation is filed into.
bool FiledApart(std::uint32_t relationId, std::uint8_t pageType)
{
    return (relationId == kRelRelations || relationId == kRelFields) && pageType == kType12Page;
}

// The scan's pieces: whole pages inside one block of the file's page cache.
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
    const auto it = firstOfKey_.find(Key(relationId, pageType));
    return it == firstOfKey_.end() ? nullptr : &lists_[it->second];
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

void ScanPages(ReadingContext& context, PageList& lists, job::WorkerLink& link, const PageNote& note)
{
    const std::uint64_t pageSize = context.pageSize;
    const std::uint64_t pageCount = pageSize ? context.fileSize / pageSize : 0;
    context.scanStart = std::uint64_t{kFirstScannedPage} * pageSize;
    PageListFinder finder(lists);

    link.Progress(job::kProgressStart, static_cast<std::intptr_t>(pageCount));
    // Consecutive pages mostly go to one node: the node the last filed page
    // went to is kept by its type and relation id (the first node of a key
    // never changes once it exists).
    std::uint64_t lastKey = ~std::uint64_t{0};
    std::size_t lastNode = 0;
    // The file is walked in pieces of whole pages that lie in one block of
    // the page source, viewed where they lie.
    std::vector<std::byte> scratch;
    bool stopped = false;
    for (std::uint64_t page = kFirstPageOfUserTables; page < pageCount && !stopped;) {
        const std::uint64_t pieceStart = page * pageSize;
        const std::uint64_t pieceEnd = (pieceStart / kScanPieceBytes + 1) * kScanPieceBytes;
        const std::uint64_t pages = std::min(pageCount - page, std::max<std::uint64_t>(1, (pieceEnd - pieceStart) / pageSize));
        const std::span<const std::byte> piece =
            context.ViewAt(pieceStart, static_cast<std::size_t>(pages * pageSize), scratch);
        for (std::uint64_t i = 0; i < pages; ++i, ++page) {
            if (link.Stopped()) {
                stopped = true;
                break;
            }
            const std::span<const std::byte> bytes = piece.subspan(static_cast<std::size_t>(i * pageSize), pageSize);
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
                const std::uint64_t key = (std::uint64_t{pageType} << 32) | relationId;
                PageListNode* node = nullptr;
                if (key == lastKey) {
                    node = &lists[lastNode];
                    node->pagePositions.push_back(pageStart);
                } else if ((node = FilePage(finder, pageStart, pageType, relationId)) != nullptr) {
                    lastKey = key;
                    lastNode = static_cast<std::size_t>(node - lists.data());
                }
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
