#include "ods/pagescan.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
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

namespace {

// What the scan learns of one page before it files it: its type, the
// relation it claims, whether it is filed at all, and (for a data page of a
// user table) its note.
struct PageFacts {
    std::uint64_t note = 0;
    std::uint32_t relationId = 0;
    std::uint8_t pageType = 0;
    bool file = false;
    bool noted = false;
};

PageFacts ExaminePage(std::span<const std::byte> bytes, std::uint64_t page, const PageNote& note,
                      std::uint64_t firstCataloguePage)
{
    PageFacts facts;
    facts.pageType = std::to_integer<std::uint8_t>(bytes[0]);
    const bool systemArea = page < firstCataloguePage;
    if (const std::uint32_t at = RelationIdOffset(facts.pageType)) {
        facts.relationId =
            std::to_integer<std::uint32_t>(bytes[at]) | (std::to_integer<std::uint32_t>(bytes[at + 1]) << 8);
        // Before page 80 (of an InterBase file; a Firebird file has no such
        // area) only the pages of user tables and the data pages of
        // the record formats are filed: a damaged or reused file may hold
        // them there, and the catalogue readers keep to pages 80 on.
        facts.file = !systemArea || facts.relationId >= kFirstUserRelation ||
                     (facts.relationId == kRelFormats && facts.pageType == kDataPage);
    } else {
        facts.file = (facts.pageType == kTransactionPage && !systemArea) || facts.pageType == kGeneratorPage;
    }
    if (facts.file && note && facts.pageType == kDataPage && facts.relationId >= kFirstUserRelation) {
        facts.note = note(bytes);
        facts.noted = true;
    }
    return facts;
}

// Files one examined page. A note is kept only while the node was filled by
// this scan from its start, so that pageNotes stays parallel to
// pagePositions.
void FileExamined(PageListFinder& finder, std::uint64_t pageStart, const PageFacts& facts)
{
    if (!facts.file)
        return;
    PageListNode* node = FilePage(finder, pageStart, facts.pageType, facts.relationId);
    if (node && facts.noted && node->pageNotes.size() + 1 == node->pagePositions.size())
        node->pageNotes.push_back(facts.note);
}

// Reads the pages in one thread.
bool ScanAlone(ReadingContext& context, PageListFinder& finder, job::WorkerLink& link, const PageNote& note,
               std::uint64_t first, std::uint64_t end)
{
    const std::uint64_t pageSize = context.pageSize;
    Pieces pieces(context, first, end);
    for (Pieces::Piece piece = pieces.Next(); piece.pages != 0; piece = pieces.Next()) {
        for (std::uint64_t i = 0; i < piece.pages; ++i) {
            if (link.Stopped())
                return false;
            const std::uint64_t page = piece.firstPage + i;
            const PageFacts facts = ExaminePage(
                piece.bytes.subspan(static_cast<std::size_t>(i * pageSize), static_cast<std::size_t>(pageSize)), page,
                note, FirstCataloguePage(context.ods));
            FileExamined(finder, page * pageSize, facts);
            link.Progress(job::kProgressStep);
        }
    }
    return true;
}

// Two threads share the reading: the file is cut into stripes that either
// thread claims in file order and reads and examines; the scan's own thread
// alone files the pages, stripe after stripe in file order, so the lists,
// the notes and the progress come out exactly as from one thread. A stripe
// the scan's thread claims when it is the next to file is filed as it is
// read; while the next stripe is still being read by the helper, the scan's
// thread reads one further on instead of waiting. At most kSlots examined
// stripes wait for filing, so memory stays bounded whatever the file's size.
class SharedScan {
public:
    SharedScan(ReadingContext& context, const PageNote& note, std::uint64_t firstPage, std::uint64_t pageCount,
               std::uint64_t stripePages)
        : context_(context), note_(note), firstPage_(firstPage), pageCount_(pageCount), stripePages_(stripePages),
          stripes_((pageCount - firstPage + stripePages - 1) / stripePages), thread_([this] { RunHelper(); })
    {
    }

    ~SharedScan()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    SharedScan(const SharedScan&) = delete;
    SharedScan& operator=(const SharedScan&) = delete;

    // Files every page, in file order; false when a stop request ended it.
    bool Run(PageListFinder& finder, job::WorkerLink& link);

private:
    static constexpr std::size_t kSlots = 8;
    static constexpr std::uint64_t kNoStripe = ~std::uint64_t{0};

    struct Slot {
        std::uint64_t stripe = kNoStripe;  // the stripe claimed into the slot
        bool ready = false;                // its pages examined
        std::vector<PageFacts> facts;
    };

    std::uint64_t FirstPage(std::uint64_t stripe) const { return firstPage_ + stripe * stripePages_; }
    std::uint64_t EndPage(std::uint64_t stripe) const { return std::min(pageCount_, FirstPage(stripe) + stripePages_); }

    // With the lock held: the slot of a claimed stripe, or null.
    Slot* SlotOf(std::uint64_t stripe)
    {
        for (Slot& slot : slots_)
            if (slot.stripe == stripe)
                return &slot;
        return nullptr;
    }

    // With the lock held: claims the next stripe into a free slot; null when
    // no slot is free or every stripe is claimed.
    Slot* ClaimNext()
    {
        if (nextClaim_ >= stripes_)
            return nullptr;
        for (Slot& slot : slots_) {
            if (slot.stripe == kNoStripe) {
                slot.stripe = nextClaim_++;
                slot.ready = false;
                return &slot;
            }
        }
        return nullptr;
    }

    // Reads and examines the slot's stripe (the lock not held), then marks
    // it ready.
    void Examine(Slot& slot)
    {
        slot.facts.clear();
        const std::uint64_t pageSize = context_.pageSize;
        Pieces pieces(context_, FirstPage(slot.stripe), EndPage(slot.stripe));
        for (Pieces::Piece piece = pieces.Next(); piece.pages != 0; piece = pieces.Next()) {
            for (std::uint64_t i = 0; i < piece.pages; ++i)
                slot.facts.push_back(ExaminePage(
                    piece.bytes.subspan(static_cast<std::size_t>(i * pageSize), static_cast<std::size_t>(pageSize)),
                    piece.firstPage + i, note_, FirstCataloguePage(context_.ods)));
        }
        {
            std::lock_guard lock(mutex_);
            slot.ready = true;
        }
        changed_.notify_all();
    }

    void RunHelper()
    {
        try {
            for (;;) {
                Slot* slot = nullptr;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return quit_ || nextClaim_ >= stripes_ || (slot = ClaimNext()); });
                    if (!slot)
                        return;
                }
                Examine(*slot);
            }
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                failure_ = std::current_exception();
            }
            changed_.notify_all();
        }
    }

    ReadingContext& context_;
    const PageNote& note_;
    const std::uint64_t firstPage_;
    const std::uint64_t pageCount_;
    const std::uint64_t stripePages_;
    const std::uint64_t stripes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Slot slots_[kSlots];
    std::uint64_t nextClaim_ = 0;
    bool quit_ = false;
    std::exception_ptr failure_;
    std::thread thread_;  // last: starts once everything above exists
};

bool SharedScan::Run(PageListFinder& finder, job::WorkerLink& link)
{
    const std::uint64_t pageSize = context_.pageSize;
    for (std::uint64_t stripe = 0; stripe < stripes_;) {
        std::unique_lock lock(mutex_);
        if (failure_)
            std::rethrow_exception(failure_);
        Slot* slot = SlotOf(stripe);
        if (!slot) {
            // Nobody has claimed the next stripe: it is read and filed here.
            ++nextClaim_;
            lock.unlock();
            if (!ScanAlone(context_, finder, link, note_, FirstPage(stripe), EndPage(stripe)))
                return false;
            ++stripe;
            continue;
        }
        if (slot->ready) {
            lock.unlock();
            const std::uint64_t first = FirstPage(stripe);
            for (std::uint64_t i = 0; i < slot->facts.size(); ++i) {
                if (link.Stopped())
                    return false;
                FileExamined(finder, (first + i) * pageSize, slot->facts[i]);
                link.Progress(job::kProgressStep);
            }
            lock.lock();
            slot->stripe = kNoStripe;
            lock.unlock();
            changed_.notify_all();
            ++stripe;
            continue;
        }
        // The helper is still reading the next stripe: read one further on.
        if (Slot* ahead = ClaimNext()) {
            lock.unlock();
            Examine(*ahead);
            continue;
        }
        changed_.wait(lock, [&] { return slot->ready || failure_; });
    }
    return true;
}

}  // namespace

void ScanPages(ReadingContext& context, PageList& lists, job::WorkerLink& link, const PageNote& note,
               const ScanSharing& sharing)
{
    const std::uint64_t pageSize = context.pageSize;
    const std::uint64_t pageCount = pageSize ? context.fileSize / pageSize : 0;
    const std::uint64_t firstPage = kFirstPageOfUserTables;
    context.scanStart = std::uint64_t{kFirstScannedPage} * pageSize;
    PageListFinder finder(lists);

    link.Progress(job::kProgressStart, static_cast<std::intptr_t>(pageCount));
    // A file of fewer than two stripes is read by this thread alone.
    const std::uint64_t stripePages = pageSize ? std::max<std::uint64_t>(1, sharing.stripeBytes / pageSize) : 1;
    if (sharing.helper && pageCount > firstPage && (pageCount - firstPage) / stripePages >= 2) {
        SharedScan shared(context, note, firstPage, pageCount, stripePages);
        shared.Run(finder, link);
    } else if (pageCount > firstPage) {
        ScanAlone(context, finder, link, note, firstPage, pageCount);
    }
    link.Progress(job::kProgressEnd);
}

}  // namespace ravelin::ods
