/*
 * Works out which engine family and ODS major version wrote the file, and turns that version into
 * the layout values the other readers need: where the catalogue starts, how many records a data
 * page is numbered for, where generator values begin, how fragment runs start, and a readable
 * description. DetectOdsVersion reads the header page first. When the header names no version, it
 * lets the first pages vote on the family. The other functions are pure lookups on the version it
 * returns, and none of them share state.
 */
#include "ods/odsversion.h"

#include <algorithm>
#include <array>

#include "ods/constants.h"
#include "ods/littleendian.h"
#include "ods/readingcontext.h"

namespace ravelin::ods {
namespace {

constexpr std::uint16_t kFirebirdFlag = 0x8000;
constexpr std::uint16_t kFirebirdOds12 = 12;

}  // namespace

OdsVersion ReadOdsVersion(std::span<const std::byte> headerPage)
{
    OdsVersion version;
    if (headerPage.size() < kHeaderOdsVersionOffset + 2 || std::to_integer<std::uint8_t>(headerPage[0]) != kHeaderPage)
        return version;
    // The word is put together little-endian from the two bytes that the size check above proved
    // are present.
    const auto word = static_cast<std::uint16_t>(std::to_integer<std::uint16_t>(headerPage[kHeaderOdsVersionOffset]) |
                                                 (std::to_integer<std::uint16_t>(headerPage[kHeaderOdsVersionOffset + 1]) << 8));
    // The high bit only marks the family: 0x800C masks to major 12 as Firebird, while 0x000F gives
    // InterBase 15.
    const auto major = static_cast<std::uint16_t>(word & ~kFirebirdFlag);
    if (major == 0)
        return version;
    version.family = (word & kFirebirdFlag) != 0 ? OdsFamily::Firebird : OdsFamily::InterBase;
    version.major = major;
    return version;
}

bool SchemaReadable(const OdsVersion& version)
{
    if (version.family == OdsFamily::Firebird)
        return version.major == kFirebirdOds12;
    return version.family == OdsFamily::InterBase &&
           (version.major == 13 || version.major == 15 || version.major == kOdsVersion16);
}

OdsVersion DetectOdsVersion(const ReadingContext& context)
{
    std::array<std::byte, 64> header{};
    context.ReadAt(0, header);
    OdsVersion version = ReadOdsVersion(header);
    // With a zero page size no pages can be located, so an Unknown result is left as it is.
    if (version.family != OdsFamily::Unknown || context.pageSize == 0)
        return version;
    constexpr std::uint64_t kPagesLookedAt = 200;
    constexpr std::uint32_t kOwnNumberOffset = 12;
    constexpr std::uint8_t kHighestPageType = 10;
    constexpr std::size_t kFewestVotes = 3;
    std::size_t numbered = 0;
    std::size_t other = 0;
    std::array<std::byte, 16> head{};
    // Page 0 is the header itself, so voting starts at page 1 and looks at no more than 199 pages.
    for (std::uint64_t page = 1; page < std::min(context.PageCount(), kPagesLookedAt); ++page) {
        context.ReadAt(page * context.pageSize, head);
        const auto type = std::to_integer<std::uint8_t>(head[0]);
        // Pages of type 0 or above 10 cast no vote either way.
        if (type == 0 || type > kHighestPageType)
            continue;
        if (LittleEndian(head, kOwnNumberOffset, 4) == page)
            ++numbered;
        else
            ++other;
    }
    // A Firebird result needs both at least three votes and a majority: 5 numbered against 2
    // others passes, while 2 against 0 stays Unknown.
    if (numbered >= kFewestVotes && numbered > other)
        version = OdsVersion{OdsFamily::Firebird, kFirebirdOds12, true};
    return version;
}

std::uint64_t FirstCataloguePage(const OdsVersion& version)
{
    return version.family == OdsFamily::Firebird ? 1 : kFirstScannedPage;
}

std::uint32_t DataPageRecords(const OdsVersion& version, std::uint32_t pageSize)
{
    if (version.family == OdsFamily::Firebird) {
        constexpr std::uint32_t kFirebirdDataPageHeader = 28;
        constexpr std::uint32_t kFirebirdSlotAndHeader = 4 + 13;
        // For a 4096-byte page this gives (4096 - 28) / 17 = 239 records, and a page no larger
        // than the header gives 0 rather than an unsigned wrap.
        return pageSize > kFirebirdDataPageHeader ? (pageSize - kFirebirdDataPageHeader) / kFirebirdSlotAndHeader : 0;
    }
    return pageSize > kDataPageSlotArrayOffset ? (pageSize - kDataPageSlotArrayOffset) / kRecordNumberDivisor : 0;
}

std::uint32_t GeneratorValuesOffset(const OdsVersion& version)
{
    constexpr std::uint32_t kFirebirdValuesOffset = 24;
    return version.family == OdsFamily::Firebird ? kFirebirdValuesOffset : kGeneratorValuesOffset;
}

std::span<const std::byte> FragmentRuns(const OdsVersion& version, std::span<const std::byte> runs)
{
    if (version.family != OdsFamily::Firebird)
        return runs;
    std::size_t skip = 0;
    // Every leading zero byte is passed over, so a run made only of zeros yields an empty span.
    while (skip < runs.size() && runs[skip] == std::byte{0})
        ++skip;
    return runs.subspan(skip);
}

std::string DescribeOds(const OdsVersion& version)
{
    switch (version.family) {
    case OdsFamily::InterBase:
        return "InterBase ODS " + std::to_string(version.major);
    case OdsFamily::Firebird:
        // In this file, fromPages is set only by the page vote in DetectOdsVersion.
        if (version.fromPages)
            return "Firebird, read as ODS " + std::to_string(version.major) +
                   " (named by its pages: the header page is damaged)";
        return "Firebird ODS " + std::to_string(version.major);
    default:
        return "not named (the header page is damaged)";
    }
}

}  // namespace ravelin::ods
