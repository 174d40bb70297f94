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
};

// The version page 0 names; Unknown when its type byte is not a header
// page's or its ODS word is 0.
OdsVersion ReadOdsVersion(std::span<const std::byte> headerPage);

// The versions whose schema this reader rebuilds: InterBase ODS 13, 15, 16
// and Firebird ODS 12.
bool SchemaReadable(const OdsVersion& version);

// The page from which the page scan files the catalogue relations' pages:
// InterBase files keep pages 1 to 79 for the server's own use (a reused or
// damaged file may hold stale catalogue pages there); Firebird files place
// their catalogue wherever the engine allocated it, from page 1 on.
std::uint64_t FirstCataloguePage(const OdsVersion& version);

// "InterBase ODS 16", "Firebird ODS 12", or "not named (the header page is
// damaged)".
std::string DescribeOds(const OdsVersion& version);

}  // namespace ravelin::ods
