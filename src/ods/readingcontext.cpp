#include "ods/readingcontext.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "ods/constants.h"
#include "ods/textcodec.h"

namespace ravelin::ods {
namespace {

std::uint16_t WordAt(PageSource& source, std::uint64_t offset)
{
    std::array<std::byte, 2> b{};
    source.Read(offset, b);
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(b[0]) | (std::to_integer<unsigned>(b[1]) << 8));
}

// True when another process holds a lock on the open file: a BSD lock, shared
// or exclusive (the database engine holds one on every file it has attached),
// or a POSIX record lock. The BSD probe takes an exclusive lock for an instant
// and drops it at once; a POSIX lock is only asked about, never taken.
// Another reader probing the same file at the same moment holds its lock for
// an instant only, so a refused probe is tried again a few times before the
// file counts as held.
bool LockedByAnotherProcess(int fd)
{
    constexpr int kProbes = 5;
    for (int probe = 1;; ++probe) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::flock(fd, LOCK_UN);
            break;
        }
        if (errno != EWOULDBLOCK)
            break;
        if (probe == kProbes)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

constexpr std::int64_t kMaxPosition = std::numeric_limits<std::int64_t>::max();

// position + distance, held at kMaxPosition instead of overflowing.
std::int64_t Advance(std::int64_t position, std::uint64_t distance)
{
    position = std::max<std::int64_t>(position, 0);
    const auto room = static_cast<std::uint64_t>(kMaxPosition - position);
    return distance >= room ? kMaxPosition : position + static_cast<std::int64_t>(distance);
}

}  // namespace

namespace {

// Sample windows: a file up to kWholeFileLimit bytes is read whole; a
// larger one in kSampleWindows windows of kSampleWindowBytes, spread evenly
// from its start to its end and aligned to the largest page size, so that
// every candidate's pages inside a window start at the same offsets.
constexpr std::uint64_t kWholeFileLimit = 8ull << 20;
constexpr std::uint64_t kSampleWindows = 16;
constexpr std::uint64_t kSampleWindowBytes = 256ull << 10;
constexpr std::uint8_t kHighestPageType = 15;
// Pages with a page header a size needs before the pages can speak for it.
constexpr std::uint64_t kFewestValidPages = 3;

// Firebird pages: the highest type they use, and their own page number,
// kept at 12 in every page header (their checksum word is always 0).
constexpr std::uint8_t kHighestFirebirdPageType = 10;
constexpr std::size_t kFirebirdPageNumberOffset = 12;

}  // namespace

bool HasPageHeader(std::span<const std::byte> head, std::uint64_t pageNumber)
{
    const auto type = std::to_integer<std::uint8_t>(head[0]);
    const unsigned checksum =
        std::to_integer<unsigned>(head[kChecksumOffset]) | (std::to_integer<unsigned>(head[kChecksumOffset + 1]) << 8);
    if (type <= kHighestPageType && checksum == kPageChecksum)
        return true;
    if (type == 0 || type > kHighestFirebirdPageType || checksum != 0)
        return false;
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < 4; ++i)
        number |= std::uint64_t{std::to_integer<std::uint8_t>(head[kFirebirdPageNumberOffset + i])} << (8 * i);
    return number == pageNumber;
}

// Reads the sample windows of source piece by piece (at most
// kSampleWindowBytes each) and hands each piece to visit with its offset.
template <typename Visit>
void ForEachSampledPiece(PageSource& source, Visit&& visit)
{
    const std::uint64_t size = source.Size();
    const std::uint64_t largest = kPageSizeCandidates.back();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> windows;  // [begin, end)
    if (size <= kWholeFileLimit) {
        windows.emplace_back(0, size);
    } else {
        const std::uint64_t span = size - kSampleWindowBytes;
        for (std::uint64_t i = 0; i < kSampleWindows; ++i) {
            const std::uint64_t begin = span / (kSampleWindows - 1) * i / largest * largest;
            windows.emplace_back(begin, std::min(size, begin + kSampleWindowBytes));
        }
    }
    // Each window is read whole into one buffer (or viewed where the source
    // holds it): a few reads in all, and no block of the page cache filled
    // for a glance at its bytes.
    std::vector<std::byte> scratch;
    for (const auto& [windowBegin, windowEnd] : windows) {
        for (std::uint64_t begin = windowBegin; begin < windowEnd; begin += kSampleWindowBytes) {
            const std::uint64_t end = std::min(windowEnd, begin + kSampleWindowBytes);
            visit(begin, source.Stream(begin, static_cast<std::size_t>(end - begin), scratch));
        }
    }
}

std::vector<PageSizeScore> ScorePageSizes(PageSource& source)
{
    const std::uint64_t size = source.Size();
    std::vector<PageSizeScore> scores;
    for (const std::uint32_t pageSize : kPageSizeCandidates)
        scores.push_back(PageSizeScore{pageSize, 0, 0});
    // Every candidate's pages start on a multiple of the smallest size, so
    // the page headers are looked at there.
    const std::uint64_t stride = kPageSizeCandidates.front();
    ForEachSampledPiece(source, [&](std::uint64_t begin, std::span<const std::byte> piece) {
        const std::uint64_t end = begin + piece.size();
        for (std::uint64_t at = (begin + stride - 1) / stride * stride; at + kPageHeaderBytes <= end; at += stride) {
            const std::span<const std::byte> head = piece.subspan(static_cast<std::size_t>(at - begin));
            for (PageSizeScore& score : scores) {
                // Page 0 is the header page, counted apart; a page must
                // lie whole in the file.
                if (at == 0 || at % score.pageSize != 0 || size - at < score.pageSize)
                    continue;
                ++score.sampled;
                if (HasPageHeader(head, at / score.pageSize))
                    ++score.valid;
            }
        }
    });
    return scores;
}

bool SampledBytesAllZero(PageSource& source)
{
    bool zero = source.Size() != 0;
    ForEachSampledPiece(source, [&](std::uint64_t, std::span<const std::byte> piece) {
        zero = zero && std::all_of(piece.begin(), piece.end(), [](std::byte b) { return b == std::byte{0}; });
    });
    return zero;
}

std::uint32_t DetectPageSize(PageSource& source)
{
    const std::vector<PageSizeScore> scores = ScorePageSizes(source);
    const auto share = [](const PageSizeScore& score) {
        return score.sampled == 0 ? 0.0 : static_cast<double>(score.valid) / static_cast<double>(score.sampled);
    };
    double best = 0.0;
    for (const PageSizeScore& score : scores) {
        if (score.valid >= kFewestValidPages)
            best = std::max(best, share(score));
    }
    // The smallest size that comes close to the best share: a multiple of the
    // true size scores as high as the true size, a smaller size at most half
    // as high. Where the header page is sound, this is the size it names; a
    // header page naming another size (a larger one, whose pages would all
    // be pages too) is overruled by the pages.
    if (best > 0.0) {
        for (const PageSizeScore& score : scores) {
            if (score.valid >= kFewestValidPages && share(score) >= 0.75 * best)
                return score.pageSize;
        }
    }
    // Too few pages carry a page header to tell: the header page decides
    // where it is sound (type 1, a candidate size that divides the file).
    std::array<std::byte, kHeaderPageSizeOffset + 2> head{};
    source.Read(0, head);
    const std::uint32_t named = WordAt(source, kHeaderPageSizeOffset);
    const std::uint64_t size = source.Size();
    const bool candidate =
        std::find(kPageSizeCandidates.begin(), kPageSizeCandidates.end(), named) != kPageSizeCandidates.end();
    if (std::to_integer<std::uint8_t>(head[0]) == kHeaderPage && candidate && size >= named && size % named == 0)
        return named;
    return 0;
}

std::uint64_t ReadingContext::QueryDatabaseFileSize(const std::string& path, bool& fileInUse, SourceRefusal* refusal)
{
    std::uint64_t size = 0;
    const int fd = OpenSourceFile(path, size, refusal);
    if (fd < 0)
        return 0;
    if (LockedByAnotherProcess(fd)) {
        fileInUse = true;
        size = 0;
    }
    ::close(fd);
    return size;
}

bool ReadingContext::OpenDatabaseFile(const std::string& path, SourceRefusal* refusal)
{
    return OpenSource(FilePageSource::Open(path, refusal));
}

bool ReadingContext::OpenSource(std::unique_ptr<PageSource> source)
{
    Close();
    zeroFilled = false;
    if (!source)
        return false;
    fileHandle = std::move(source);
    fileSize = fileHandle->Size();
    fileSizeHigh = static_cast<std::uint32_t>(fileSize >> 32);
    fileSizeLow = static_cast<std::uint32_t>(fileSize);
    Seek(0);
    if (!DetectPageSize()) {
        zeroFilled = SampledBytesAllZero(*fileHandle);
        Close();
        return false;
    }
    scanStart = std::uint64_t{kFirstScannedPage} * pageSize;
    return true;
}

bool ReadingContext::FollowShiftedPages(const std::atomic<bool>* stop)
{
    if (!fileHandle || pageSize == 0 || fileSize % pageSize == 0)
        return false;
    std::vector<PageShift> shifts = FindPageShifts(*fileHandle, pageSize, stop);
    if (shifts.empty())
        return false;
    fileHandle = std::make_unique<ShiftedPageSource>(std::move(fileHandle), shifts, pageSize);
    pageShifts = std::move(shifts);
    fileSize = fileHandle->Size();
    fileSizeHigh = static_cast<std::uint32_t>(fileSize >> 32);
    fileSizeLow = static_cast<std::uint32_t>(fileSize);
    return true;
}

void ReadingContext::Close()
{
    fileHandle.reset();
    pageShifts.clear();
    position = 0;
    lastPosition = 0;
}

bool ReadingContext::DetectPageSize()
{
    const std::uint32_t size = ods::DetectPageSize(*fileHandle);
    if (size == 0)
        return false;
    pageSize = size;
    return true;
}

std::uint16_t ReadingContext::ReadProbeWord(std::uint64_t offset)
{
    Seek(offset);
    return ReadWord();
}

std::int64_t ReadingContext::Seek(std::uint64_t offset)
{
    position = static_cast<std::int64_t>(std::min<std::uint64_t>(offset, kMaxPosition));
    lastPosition = position;
    return position;
}

std::int64_t ReadingContext::SeekBy(std::int16_t distance, int mode)
{
    if (mode == kSeekForward) {
        position = Advance(lastPosition, static_cast<std::uint16_t>(distance));
    } else if (mode == kSeekBackward) {
        const std::int64_t back = distance < 0 ? -static_cast<std::int64_t>(distance) : 0;
        position = lastPosition >= back ? lastPosition - back : 0;
    } else {
        return lastPosition;
    }
    lastPosition = position;
    return position;
}

void ReadingContext::ReadAt(std::uint64_t offset, std::span<std::byte> out) const
{
    if (fileHandle) {
        fileHandle->Read(offset, out);
    } else {
        std::fill(out.begin(), out.end(), std::byte{0});
    }
}

std::span<const std::byte> ReadingContext::StreamAt(std::uint64_t offset, std::size_t size,
                                                  std::vector<std::byte>& scratch) const
{
    if (fileHandle)
        return fileHandle->Stream(offset, size, scratch);
    scratch.assign(size, std::byte{0});
    return scratch;
}

void ReadingContext::ReadBytes(std::span<std::byte> out)
{
    ReadAt(static_cast<std::uint64_t>(lastPosition), out);
    bytesRead = static_cast<std::uint32_t>(out.size());
    position = Advance(lastPosition, out.size());
    lastPosition = position;
}

std::uint8_t ReadingContext::ReadByte()
{
    std::array<std::byte, 1> b{};
    ReadBytes(b);
    return std::to_integer<std::uint8_t>(b[0]);
}

std::uint16_t ReadingContext::ReadWord()
{
    std::array<std::byte, 2> b{};
    ReadBytes(b);
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(b[0]) | (std::to_integer<unsigned>(b[1]) << 8));
}

std::uint32_t ReadingContext::ReadLong()
{
    std::array<std::byte, 4> b{};
    ReadBytes(b);
    return std::to_integer<std::uint32_t>(b[0]) | (std::to_integer<std::uint32_t>(b[1]) << 8) |
           (std::to_integer<std::uint32_t>(b[2]) << 16) | (std::to_integer<std::uint32_t>(b[3]) << 24);
}

std::string ReadingContext::ReadStoredString(std::uint16_t length, bool skipLengthWord)
{
    if (skipLengthWord) {
        SeekBy(4, kSeekForward);
        length = length >= 4 ? static_cast<std::uint16_t>(length - 4) : 0;
    }
    std::vector<std::byte> buf(length);
    ReadBytes(buf);
    return DecodeText(buf);
}

std::string FormatTimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buf[128];
    const std::size_t n = std::strftime(buf, sizeof buf, "%A, %B %d, %Y  %I:%M:%S  %p", &local);
    return std::string(buf, n);
}

}  // namespace ravelin::ods
