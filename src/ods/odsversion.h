#pragma once

// Which engine family wrote a database file and the version of its on-disk
// structure (ODS), from the word at offset 18 of the header page: InterBase
// writes the major version itself (13, 15, 16); Firebird sets the high bit
// as well (0x800C for its ODS 12).

#include <cstdint>
#include <span>
#include <string>

namespace ravelin::ods {

enum class OdsFamily { Unknown, InterBase, Firebird };

struct OdsVersion {
    OdsFamily family = OdsFamily::Unknown;  // Unknown: page 0 is no header page
    std::uint16_t major = 0;
    // The header page was damaged and the family was told by the pages.
    bool fromPages = false;
};

class ReadingContext;

// The version page 0 names; Unknown when its type byte is not a header
// page's or its ODS word is 0.
OdsVersion ReadOdsVersion(std::span<const std::byte> headerPage);

// The version of the open file: the header page's, or where the header page
// names none, what the first pages show. Every Firebird page carries its own
// number at offset 12 (InterBase pages never do); when most of the first
// 200 pages with a known page type do, the file is taken as Firebird ODS 12,
// the only Firebird version read.
OdsVersion DetectOdsVersion(const ReadingContext& context);

// The versions whose schema this reader rebuilds: InterBase ODS 13, 15, 16
// and Firebird ODS 12.
bool SchemaReadable(const OdsVersion& version);

// The page from which the page scan files the catalogue relations' pages:
// InterBase files keep pages 1 to 79 for the server's own use (a reused or
// damaged file may hold stale catalogue pages there); Firebird files place
// their catalogue wherever the engine allocated it, from page 1 on.
std::uint64_t FirstCataloguePage(const OdsVersion& version);

// The records a data page is numbered for (a record's number is its data
// page's sequence times this, plus its slot): InterBase (page size - 24) /
// 39, Firebird (page size - 28) / 17 (a slot and a record header each).
std::uint32_t DataPageRecords(const OdsVersion& version, std::uint32_t pageSize);

// Where a generator page holds its first 64-bit value: InterBase 32,
// Firebird 24 (the page header, the sequence and a word of padding).
std::uint32_t GeneratorValuesOffset(const OdsVersion& version);

// The runs of a continuation fragment's data. A Firebird engine fills a
// fragment's runs from the end of its space, so a fragment may begin with one
// unused zero byte (an empty run to that engine); it is passed over there. In
// InterBase files a zero control byte ends the data, and runs stays whole.
std::span<const std::byte> FragmentRuns(const OdsVersion& version, std::span<const std::byte> runs);

// "InterBase ODS 16", "Firebird ODS 12", or "not named (the header page is
// damaged)".
std::string DescribeOds(const OdsVersion& version);

}  // namespace ravelin::ods
