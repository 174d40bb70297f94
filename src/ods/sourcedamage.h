#pragma once

// Damage to the file as a whole: pages shifted from their places (bytes lost
// or added somewhere inside the file) and a file cut short. Pages found at a
// shifted place are read there through a page source that puts them back;
// what the file lacks is only told, never made up.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ods/odsversion.h"
#include "ods/pagesource.h"

namespace ravelin::ods {

class ReadingContext;

// From page firstPage on, page k's bytes start at k * page size + shift in
// the file: shift < 0 where bytes were lost before it, > 0 where bytes were
// added.
struct PageShift {
    std::uint64_t firstPage = 0;
    std::int64_t shift = 0;

    bool operator==(const PageShift&) const = default;
};

// The places the pages stand at, page after page, from the file's front
// (the header page at 0) to its end: where the pages stop having a page
// header at their place while pages with a header follow at one shift less
// than half a page away (several in a row, so that a stray word of a record
// does not count), the pages from there on are taken at that shift. Empty
// when every page stands at its place. Reads the head of every page once,
// and a few pages around each place where the headers stop; a stop request
// (stop set) ends it early with what was found so far.
std::vector<PageShift> FindPageShifts(PageSource& source, std::uint32_t pageSize,
                                      const std::atomic<bool>* stop = nullptr);

// The file's bytes with the pages put back at their places: page k is read
// from k * page size + the shift in force at page k. Bytes that would lie
// outside the file read as zero, as in every source. Its size is the
// file's size less the last shift.
class ShiftedPageSource final : public PageSource {
public:
    ShiftedPageSource(std::unique_ptr<PageSource> file, std::vector<PageShift> shifts, std::uint32_t pageSize);

    std::uint64_t Size() const override { return size_; }
    void Read(std::uint64_t offset, std::span<std::byte> out) override;
    std::span<const std::byte> Stream(std::uint64_t offset, std::size_t size, std::vector<std::byte>& scratch) override;

private:
    // The shift in force at offset, and where the next one starts (or the
    // end of everything).
    struct Stretch {
        std::int64_t shift = 0;
        std::uint64_t end = 0;
    };
    Stretch StretchAt(std::uint64_t offset) const;

    std::unique_ptr<PageSource> file_;
    std::vector<PageShift> shifts_;
    std::uint64_t pageSize_ = 0;
    std::uint64_t size_ = 0;
};

// How much of the database the file holds, and what it says it should hold.
struct FileExtent {
    std::uint64_t pagesHeld = 0;     // whole pages in the file (where they stand)
    std::uint64_t extraBytes = 0;  // bytes of one more page, cut short
    // Pages the header page counts (InterBase ODS 10 on); 0: it names none.
    std::uint64_t headerPages = 0;
    // The highest page the page inventory marks in use, plus one; 0 where no
    // inventory page could be read.
    std::uint64_t inventoryPages = 0;

    bool Truncated() const
    {
        return extraBytes != 0 || headerPages > pagesHeld || inventoryPages > pagesHeld;
    }
};

// Measures the open file (its page size known) of the version ods: its
// whole pages and the rest, the header page's page count, and the last page
// the inventory pages the file holds mark in use.
FileExtent MeasureFileExtent(const ReadingContext& context, const OdsVersion& ods);

// The log's lines on damage to the file as a whole, one for each kind: its
// pages shifted (where and by how much), the file cut short (what it holds
// and what it should). Empty for a file that is whole.
std::vector<std::string> DescribeSourceDamage(const FileExtent& extent, const std::vector<PageShift>& shifts,
                                              std::uint32_t pageSize);

}  // namespace ravelin::ods
