/*
 * Decides, per transaction number, whether that transaction committed, using the inventory pages
 * of an open database file. The constructor reads the header page, gathers candidate inventory
 * pages, and links them into one chain. It keeps that chain only when the chain is complete and
 * free of loops. State() then reads single pages on demand through a small page cache.
 * AnyNotCommitted() works differently: on its first call it scans the whole chain once into sorted
 * stretches of transactions that did not commit, and it answers every later call from them. A
 * failed check leaves chain_ empty, which both queries take to mean "cannot tell".
 */
#include "ods/transactions.h"

#include <algorithm>
#include <set>

#include "ods/constants.h"
#include "ods/littleendian.h"
#include "ods/odsversion.h"

namespace ravelin::ods {
namespace {

// Inventory pages kept in memory at once.
constexpr std::size_t kLoadedPages = 64;
// Stretches of transactions that did not commit kept for AnyNotCommitted.
constexpr std::size_t kMostStretches = std::size_t{1} << 20;
// An inventory byte whose four transactions all committed.
constexpr std::byte kFourCommitted{0xFF};

std::uint32_t Long(std::span<const std::byte> bytes, std::size_t at) { return LittleEndian(bytes, at, 4); }
std::uint32_t Word(std::span<const std::byte> bytes, std::size_t at) { return LittleEndian(bytes, at, 2); }

}  // namespace

TransactionInventory::TransactionInventory(const ReadingContext& context, const PageList& lists) : context_(&context)
{
    const std::uint32_t pageSize = context.pageSize;
    const std::uint64_t pageCount = context.PageCount();
    // With a page no larger than the states offset, perPage would be zero or wrap around; an empty
    // file has no header at all.
    if (pageSize <= kTransactionStatesOffset || pageCount == 0)
        return;

    std::vector<std::byte> page(pageSize);
    context.ReadAt(0, page);
    if (Word(page, kHeaderPageSizeOffset) != pageSize || !SchemaReadable(ReadOdsVersion(page)))
        return;
    std::uint64_t newest = Long(page, kHeaderNewestTransactionOffset);
    // Files of this version keep the newest transaction as 64 bits, low half first, at a different
    // offset.
    if (Word(page, kHeaderOdsVersionOffset) == kOdsVersion16) {
        newest = Long(page, kHeaderNewestTransactionOffsetOds16) |
                 (std::uint64_t{Long(page, kHeaderNewestTransactionOffsetOds16 + 4)} << 32);
    }

    // Every inventory page with the page it names next.
    std::vector<std::uint32_t> candidates;
    // Low pages are never filed by the page scan, so each one is read and judged by its type byte.
    // A page can appear twice in the candidates; the second visit writes the same entry into next.
    for (std::uint32_t number = 1; number < kFirstScannedPage && number < pageCount; ++number)
        candidates.push_back(number);
    for (const PageListNode& node : lists) {
        if (node.pageType != kTransactionPage)
            continue;
        for (const std::uint64_t position : node.pagePositions)
            candidates.push_back(static_cast<std::uint32_t>(position / pageSize));
    }
    // next maps each sound inventory page to the page it names; named holds every page that some
    // other page names.
    std::unordered_map<std::uint32_t, std::uint32_t> next;
    std::set<std::uint32_t> named;
    for (const std::uint32_t number : candidates) {
        context.ReadAt(std::uint64_t{number} * pageSize, page);
        if (std::to_integer<std::uint8_t>(page[0]) != kTransactionPage)
            continue;
        const std::uint32_t following = Long(page, kTransactionNextPageOffset);
        // A sound inventory page names the next one inside the file, or
        // none: anything else is a page of garbage that kept the type byte.
        if (following >= pageCount)
            continue;
        next[number] = following;
        if (following != 0)
            named.insert(following);
    }
    // The head is the one page that no other names. None means a loop or nothing found; two or
    // more mean a broken or mixed chain.
    std::vector<std::uint32_t> heads;
    for (const auto& [number, following] : next) {
        if (named.count(number) == 0)
            heads.push_back(number);
    }
    if (heads.size() != 1)
        return;

    // Each state byte holds four 2-bit states. For example, a 4096-byte page with states from
    // offset 20 holds 4076 * 4 = 16304 transactions, and newest 40000 then needs 40000 / 16304 + 1
    // = 3 pages.
    const std::uint64_t perPage = std::uint64_t{pageSize - kTransactionStatesOffset} * 4;
    const std::uint64_t needed = newest / perPage + 1;
    std::vector<std::uint32_t> chain;
    std::set<std::uint32_t> visited;
    // The walk stops at the chain's end (next page 0) or as soon as enough pages are found, so
    // pages past the newest transaction are never followed.
    for (std::uint32_t number = heads.front(); number != 0 && chain.size() < needed;) {
        const auto found = next.find(number);
        if (found == next.end() || !visited.insert(number).second)
            return;  // the chain leads to a page that is no inventory page, or loops
        chain.push_back(number);
        number = found->second;
    }
    if (chain.size() < needed)
        return;
    // The members are set only on full success, so any early return leaves chain_ empty and every
    // state reads Unknown.
    newest_ = newest;
    perPage_ = perPage;
    chain_ = std::move(chain);
}

TransactionState TransactionInventory::State(std::uint64_t transaction)
{
    if (chain_.empty() || transaction > newest_)
        return TransactionState::Unknown;
    // Because transaction <= newest_ and the chain holds newest_ / perPage_ + 1 pages, index is
    // always a valid chain position.
    const std::uint64_t index = transaction / perPage_;
    const std::uint64_t within = transaction % perPage_;
    // Records of one stretch of the file were mostly written by transactions
    // of one inventory page: the page last asked for is tried first.
    if (lastPage_ == nullptr || index != lastIndex_) {
        auto loaded = loaded_.find(index);
        if (loaded == loaded_.end()) {
            // The cache is emptied whole when it holds kLoadedPages pages. lastPage_ is pointed at
            // the new entry just below, so it never refers to a cleared page.
            if (loaded_.size() >= kLoadedPages)
                loaded_.clear();
            std::vector<std::byte> page(context_->pageSize);
            context_->ReadAt(std::uint64_t{chain_[index]} * context_->pageSize, page);
            loaded = loaded_.emplace(index, std::move(page)).first;
        }
        lastIndex_ = index;
        lastPage_ = &loaded->second;
    }
    // For example, within 13 reads byte 13 / 4 = 3 after the offset and shifts by 2 * (13 % 4) = 2
    // bits.
    const auto byte = std::to_integer<unsigned>((*lastPage_)[kTransactionStatesOffset + within / 4]);
    switch ((byte >> (2 * (within % 4))) & 3u) {
    case kTransactionActive:
        return TransactionState::Active;
    case kTransactionLimbo:
        return TransactionState::Limbo;
    case kTransactionDead:
        return TransactionState::Dead;
    // The one remaining 2-bit value is the committed state.
    default:
        return TransactionState::Committed;
    }
}

bool TransactionInventory::AnyNotCommitted(std::uint64_t low, std::uint64_t high)
{
    if (chain_.empty())
        return false;  // every state is Unknown
    // The full scan runs on the first call only; later calls reuse its stretches.
    if (!notCommittedFound_)
        FindNotCommitted();
    if (tooManyStretches_)
        return true;
    // The first stretch whose last transaction is >= low is the only one that can overlap the
    // range. For example, with stretches [5,7] and [20,20], the range 8..19 finds [20,20], whose
    // first value is past 19, so the answer is false.
    const auto stretch = std::lower_bound(notCommitted_.begin(), notCommitted_.end(), low,
                                          [](const auto& run, std::uint64_t value) { return run.second < value; });
    return stretch != notCommitted_.end() && stretch->first <= high;
}

void TransactionInventory::FindNotCommitted()
{
    // The flag is set before any reading, so the scan runs once even when it stops early on too
    // many stretches.
    notCommittedFound_ = true;
    std::vector<std::byte> page(context_->pageSize);
    for (std::uint64_t index = 0; index < chain_.size(); ++index) {
        context_->ReadAt(std::uint64_t{chain_[index]} * context_->pageSize, page);
        const std::uint64_t first = index * perPage_;
        // The last page holds numbers past newest_; they are not read.
        const std::uint64_t last = std::min(newest_, first + perPage_ - 1);
        for (std::uint64_t transaction = first; transaction <= last;) {
            const std::uint64_t within = transaction - first;
            const std::byte states = page[kTransactionStatesOffset + within / 4];
            // A byte of four committed states that starts a group of four is skipped whole.
            if (within % 4 == 0 && states == kFourCommitted) {
                transaction += 4;
                continue;
            }
            const unsigned state = (std::to_integer<unsigned>(states) >> (2 * (within % 4))) & 3u;
            if (state != kTransactionCommitted) {
                // Transaction numbers run on across page boundaries, so a stretch can carry over
                // from one page into the next.
                if (!notCommitted_.empty() && notCommitted_.back().second + 1 == transaction) {
                    notCommitted_.back().second = transaction;
                } else if (notCommitted_.size() == kMostStretches) {
                    tooManyStretches_ = true;
                    // Swapping with an empty vector frees the stretches' memory; from then on
                    // every range answers true.
                    std::vector<std::pair<std::uint64_t, std::uint64_t>>().swap(notCommitted_);
                    return;
                } else {
                    notCommitted_.emplace_back(transaction, transaction);
                }
            }
            ++transaction;
        }
    }
}

}  // namespace ravelin::ods
