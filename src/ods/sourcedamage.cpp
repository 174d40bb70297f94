#include "ods/sourcedamage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "ods/constants.h"
#include "ods/littleendian.h"
#include "ods/readingcontext.h"

namespace ravelin::ods {
namespace {

// Pages looked at past a page without a header before its header is taken
// as moved, and pages at a new shift that must carry a header (besides the
// first) before the shift is believed.
constexpr std::uint64_t kLookAhead = 4;
constexpr std::uint64_t kConfirmingPages = 2;

// Where page headers are looked for in the file.
class PageHeads {
public:
    PageHeads(PageSource& source, std::uint64_t pageSize) : source_(source), pageSize_(pageSize) {}

    // A page header of page at its place moved by shift.
    bool At(std::uint64_t page, std::int64_t shift)
    {
        const std::int64_t physical = static_cast<std::int64_t>(page * pageSize_) + shift;
        if (physical < 0 || !Holds(physical))
            return false;
        std::array<std::byte, kPageHeaderBytes> head{};
        source_.Read(static_cast<std::uint64_t>(physical), head);
        return HasPageHeader(head, page);
    }

    // True when a page header starting at physical lies whole in the file.
    bool Holds(std::int64_t physical) const
    {
        return static_cast<std::uint64_t>(physical) + kPageHeaderBytes <= source_.Size();
    }

    // How many of the kLookAhead pages after page carry a header at shift,
    // and how many of them the file holds at all.
    std::pair<std::uint64_t, std::uint64_t> After(std::uint64_t page, std::int64_t shift)
    {
        std::uint64_t found = 0;
        std::uint64_t held = 0;
        for (std::uint64_t k = 1; k <= kLookAhead; ++k) {
            const std::int64_t physical = static_cast<std::int64_t>((page + k) * pageSize_) + shift;
            if (!Holds(physical))
                break;
            ++held;
            if (At(page + k, shift))
                ++found;
        }
        return {found, held};
    }

private:
    PageSource& source_;
    const std::uint64_t pageSize_;
};

}  // namespace

std::vector<PageShift> FindPageShifts(PageSource& source, std::uint32_t pageSize, const std::atomic<bool>* stop)
{
    std::vector<PageShift> shifts;
    if (pageSize == 0)
        return shifts;
    const auto size = static_cast<std::int64_t>(source.Size());
    const auto pageBytes = static_cast<std::int64_t>(pageSize);
    const std::int64_t half = pageBytes / 2;
    PageHeads heads(source, pageSize);
    std::int64_t shift = 0;
    std::uint64_t lastPlaced = 0;  // the last page found with its header (the header page at first)
    std::int64_t searchedTo = 0;   // the file was searched for moved headers up to here
    std::vector<std::byte> window;
    for (std::uint64_t page = 1; heads.Holds(static_cast<std::int64_t>(page) * pageBytes + shift); ++page) {
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        if (heads.At(page, shift)) {
            lastPlaced = page;
            continue;
        }
        // A page without a header among pages with one is only that page's
        // damage (or a page never written).
        if (heads.After(page, shift).first != 0)
            continue;
        // The headers stop here: look for them at another shift, from past
        // the last page found to a little past the pages just looked at.
        // Each byte is looked at once, however long a stretch without
        // headers (pages never written) runs.
        const std::int64_t from =
            std::max({static_cast<std::int64_t>(lastPlaced + 1) * pageBytes + shift - half, searchedTo, std::int64_t{0}});
        const std::int64_t to =
            std::min(size, static_cast<std::int64_t>(page + kLookAhead + 1) * pageBytes + shift + half);
        searchedTo = std::max(searchedTo, to);
        bool moved = false;
        if (from < to) {
            window.assign(static_cast<std::size_t>(to - from) + kPageHeaderBytes, std::byte{0});
            source.Read(static_cast<std::uint64_t>(from), window);
            for (std::int64_t at = from; at < to && heads.Holds(at); ++at) {
                const std::int64_t fromPlace = at - shift;
                const auto candidate = static_cast<std::uint64_t>((fromPlace + half) / pageBytes);
                const std::int64_t newShift = at - static_cast<std::int64_t>(candidate) * pageBytes;
                if (newShift == shift || candidate <= lastPlaced)
                    continue;
                const std::span<const std::byte> head(window.data() + (at - from), kPageHeaderBytes);
                if (!HasPageHeader(head, candidate))
                    continue;
                const auto [found, held] = heads.After(candidate, newShift);
                if (held == 0 || found < std::min(kConfirmingPages, held))
                    continue;
                shifts.push_back(PageShift{candidate, newShift});
                shift = newShift;
                lastPlaced = candidate;
                page = candidate;
                moved = true;
                break;
            }
        }
        // No header anywhere near: a stretch of pages never written; the
        // pages just looked at are passed over.
        if (!moved)
            page += kLookAhead;
    }
    return shifts;
}

ShiftedPageSource::ShiftedPageSource(std::unique_ptr<PageSource> file, std::vector<PageShift> shifts,
                                     std::uint32_t pageSize)
    : file_(std::move(file)), shifts_(std::move(shifts)), pageSize_(pageSize)
{
    const std::int64_t last = shifts_.empty() ? 0 : shifts_.back().shift;
    const auto fileSize = static_cast<std::int64_t>(file_->Size());
    size_ = static_cast<std::uint64_t>(std::max<std::int64_t>(0, fileSize - last));
}

ShiftedPageSource::Stretch ShiftedPageSource::StretchAt(std::uint64_t offset) const
{
    Stretch stretch{0, std::numeric_limits<std::uint64_t>::max()};
    for (const PageShift& each : shifts_) {
        const std::uint64_t start = each.firstPage * pageSize_;
        if (start > offset) {
            stretch.end = start;
            break;
        }
        stretch.shift = each.shift;
    }
    return stretch;
}

void ShiftedPageSource::Read(std::uint64_t offset, std::span<std::byte> out)
{
    ReadInPieces(size_, offset, out, [this](std::uint64_t at, std::span<std::byte> rest) {
        const Stretch stretch = StretchAt(at);
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), stretch.end - at));
        // A page found at its shifted place lies wholly in the file, so its
        // bytes never start before the file's.
        file_->Read(static_cast<std::uint64_t>(static_cast<std::int64_t>(at) + stretch.shift), rest.first(take));
        return take;
    });
}

std::span<const std::byte> ShiftedPageSource::Stream(std::uint64_t offset, std::size_t size,
                                                     std::vector<std::byte>& scratch)
{
    const Stretch first = StretchAt(offset);
    if (offset < size_ && first.end - offset >= size && size_ - offset >= size)
        return file_->Stream(static_cast<std::uint64_t>(static_cast<std::int64_t>(offset) + first.shift), size, scratch);
    // Across a shift (or past the end): each stretch streamed on its own.
    scratch.assign(size, std::byte{0});
    std::vector<std::byte> piece;
    std::size_t done = 0;
    while (done < size && offset + done < size_) {
        const std::uint64_t at = offset + done;
        const Stretch stretch = StretchAt(at);
        const auto take =
            static_cast<std::size_t>(std::min<std::uint64_t>({size - done, stretch.end - at, size_ - at}));
        const std::span<const std::byte> bytes =
            file_->Stream(static_cast<std::uint64_t>(static_cast<std::int64_t>(at) + stretch.shift), take, piece);
        std::memcpy(scratch.data() + done, bytes.data(), take);
        done += take;
    }
    return scratch;
}

FileExtent MeasureFileExtent(const ReadingContext& context, const OdsVersion& ods)
{
    FileExtent extent;
    const std::uint64_t pageSize = context.pageSize;
    if (pageSize == 0)
        return extent;
    extent.pagesHeld = context.fileSize / pageSize;
    extent.extraBytes = context.fileSize % pageSize;

    // The header page's count, where the server keeps one.
    std::array<std::byte, kHeaderPageCountOffsetOds16 + 4> header{};
    context.ReadAt(0, header);
    if (ods.family == OdsFamily::InterBase && !ods.fromPages && ods.major >= kFirstOdsWithPageCount &&
        std::to_integer<std::uint8_t>(header[0]) == kHeaderPage && HasPageHeader(header, 0)) {
        extent.headerPages =
            LittleEndian(header, ods.major >= kOdsVersion16 ? kHeaderPageCountOffsetOds16 : kHeaderPageCountOffset, 4);
    }

    // The page inventory: the last page any of its pages in the file marks
    // in use (a clear bit).
    const std::uint64_t bitsOffset = ods.family == OdsFamily::Firebird && ods.major >= 12
                                         ? kFirebirdPageInventoryBitsOffset
                                         : kPageInventoryBitsOffset;
    if (pageSize <= bitsOffset)
        return extent;
    const std::uint64_t pagesPerInventoryPage = (pageSize - bitsOffset) * 8;
    std::vector<std::byte> page(static_cast<std::size_t>(pageSize));
    for (std::uint64_t range = 0;; ++range) {
        const std::uint64_t at = range == 0 ? kFirstPageInventoryPage : range * pagesPerInventoryPage - 1;
        if (at >= extent.pagesHeld)
            break;
        context.ReadAt(at * pageSize, page);
        if (std::to_integer<std::uint8_t>(page[0]) != kPageInventoryPage || !HasPageHeader(page, at))
            break;
        for (std::size_t i = page.size(); i-- > bitsOffset;) {
            const auto bits = std::to_integer<std::uint8_t>(page[i]);
            if (bits == 0xFF)
                continue;
            int bit = 7;
            while ((bits >> bit) & 1u)
                --bit;
            extent.inventoryPages = range * pagesPerInventoryPage + (i - bitsOffset) * 8 + static_cast<unsigned>(bit) + 1;
            break;
        }
    }
    return extent;
}

std::vector<std::string> DescribeSourceDamage(const FileExtent& extent, const std::vector<PageShift>& shifts,
                                              std::uint32_t pageSize)
{
    std::vector<std::string> lines;
    for (const PageShift& each : shifts) {
        const std::uint64_t bytes = static_cast<std::uint64_t>(each.shift < 0 ? -each.shift : each.shift);
        lines.push_back("Pages shifted: from page " + std::to_string(each.firstPage) + " on, the pages stand " +
                        std::to_string(bytes) + (bytes == 1 ? " byte " : " bytes ") +
                        (each.shift < 0 ? "earlier in the file than their places (bytes were lost before them)"
                                        : "later in the file than their places (bytes were added before them)") +
                        "; they are read where they stand.");
    }
    if (extent.Truncated()) {
        std::string line = "File truncated: it holds " + std::to_string(extent.pagesHeld) + " whole pages of " +
                           std::to_string(pageSize) + " bytes";
        if (extent.extraBytes != 0)
            line += " and " + std::to_string(extent.extraBytes) + " bytes of one more";
        if (extent.headerPages > extent.pagesHeld)
            line += "; its header page counts " + std::to_string(extent.headerPages) + " pages";
        if (extent.inventoryPages > extent.pagesHeld)
            line += "; its page inventory marks page " + std::to_string(extent.inventoryPages - 1) + " in use";
        lines.push_back(line + ". The pages it holds are read; what lay past its end is lost.");
    }
    return lines;
}

}  // namespace ravelin::ods
