/*
 * Checks the page sources that serve byte reads by offset. A file-backed source with a block cache
 * and a memory-backed one are run against the same table of reads. The file source is also checked
 * for cache eviction, offsets above 4 GiB, a size fixed at open, refusal of paths that are not
 * regular files, the wording of refusals, and how it gets past failing reads through an injected
 * pread. Each read goes through ReadSome and is compared byte by byte with Pattern of the absolute
 * offset, or with zero. The fault test drives FaultyPread through shared globals, which each row
 * resets before it opens a source.
 */
#include "ods/pagesource.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixture/pipesandsockets.h"
#include "scratchdir.h"

namespace ravelin::ods {
namespace {

using testing::ScratchDir;
using testing::WriteFile;
using Bytes = std::vector<std::uint8_t>;

// Mirrors the source's own block size, so rows can aim exactly at block boundaries.
constexpr std::uint64_t kBlock = FilePageSource::kBlockSize;
// The largest 64-bit offset. Reads near it check that offset plus length does not wrap around to
// offset 0.
constexpr std::uint64_t kFar = std::numeric_limits<std::uint64_t>::max();

// A byte that depends on its whole offset, so a read from the wrong block or
// a truncated offset shows.
std::uint8_t Pattern(std::uint64_t offset)
{
    // Offset plus one is multiplied by an odd 64-bit constant and the top byte is kept, so every
    // bit of the offset feeds the result. Adding one keeps offset 0 from giving the zero byte that
    // unread regions yield.
    return static_cast<std::uint8_t>(((offset + 1) * 0x9E3779B97F4A7C15ULL) >> 56);
}

// Builds the whole file image, with byte k equal to Pattern(k). The same content is written to
// disk and loaded into the memory source.
Bytes PatternFile(std::uint64_t size)
{
    Bytes b(size);
    for (std::uint64_t k = 0; k < size; ++k)
        b[k] = Pattern(k);
    return b;
}

// Goes through the PageSource interface only, so one helper drives both file and memory sources.
// Each test judges only the returned bytes.
std::vector<std::byte> ReadSome(PageSource& source, std::uint64_t offset, std::size_t length)
{
    std::vector<std::byte> out(length, std::byte{0xAA});  // anything not written shows
    source.Read(offset, out);
    return out;
}

// What a read must yield: the file's byte where there is one, zero elsewhere,
// and never a byte reached by wrapping around the offset range.
std::uint8_t Expected(std::uint64_t size, std::uint64_t offset, std::uint64_t k)
{
    // This is the overflow-free form of offset + k > 2^64 - 1. For example, offset kFar - 3 with k
    // = 4 gives kFar - 3 > kFar - 4, so the expected byte is 0 and not Pattern(0) from a wrapped
    // sum.
    if (offset > kFar - k)
        return 0;
    const std::uint64_t at = offset + k;
    // Bytes inside the file carry the pattern; bytes at or past the end must read as zero.
    return at < size ? Pattern(at) : 0;
}

// Every row must give the same bytes from the file source and from the memory source.
TEST(PageSource, ReadsAgainstTheFile)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // Three full blocks plus 1234 bytes, so the last block is only partly backed by the file.
    const std::uint64_t size = 3 * kBlock + 1234;
    const std::string path = dir.File("pattern.gdb");
    ASSERT_TRUE(WriteFile(path, PatternFile(size)));

    struct Row {
        const char* name;
        std::uint64_t offset;
        std::size_t length;
    };
    // Rows cover block boundaries, the file's end, reads that start past the end, and offsets
    // close enough to 2^64 to wrap. For example, "crossing the end" reads 10 bytes from size - 4,
    // so it expects 4 pattern bytes and then 6 zeros.
    const Row rows[] = {
        {"start of the file", 0, 16},
        {"crossing a block boundary", kBlock - 3, 10},
        {"spanning three blocks", kBlock - 5, 2 * kBlock + 10},
        {"last bytes", size - 4, 4},
        {"crossing the end", size - 4, 10},
        {"at the end", size, 8},
        {"far past the end", size + 1000000, 8},
        {"offset near 2^64 does not wrap to the start", kFar - 3, 8},
        {"last possible offset", kFar, 1},
        {"offset 2^63", std::uint64_t{1} << 63, 4},
        {"empty read", 100, 0},
    };
    // Open gives a null pointer when the path cannot be used, so the assertion stops the test
    // before any read.
    std::unique_ptr<PageSource> file = FilePageSource::Open(path);
    ASSERT_NE(file, nullptr);
    // The size comes from the file on disk, including the partial last block.
    EXPECT_EQ(file->Size(), size);
    const Bytes content = PatternFile(size);
    std::vector<std::byte> raw(content.size());
    for (std::size_t k = 0; k < content.size(); ++k)
        raw[k] = std::byte{content[k]};
    // The memory source gets the same bytes, so Expected is the one truth for both sources.
    MemoryPageSource memory(std::move(raw));

    // SCOPED_TRACE names the source and the row, so a failing byte can be traced to both.
    for (PageSource* source : {static_cast<PageSource*>(file.get()), static_cast<PageSource*>(&memory)}) {
        SCOPED_TRACE(source == &memory ? "memory" : "file");
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            const auto out = ReadSome(*source, r.offset, r.length);
            for (std::size_t k = 0; k < out.size(); ++k)
                ASSERT_EQ(std::to_integer<std::uint8_t>(out[k]), Expected(size, r.offset, k)) << "byte " << k;
        }
    }
}

// Marks at the start of many blocks, read forwards and back, so blocks are
// evicted from the cache and read again.
TEST(PageSource, BlocksEvictedAndReadAgain)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("many.gdb");
    // Three times as many blocks as the cache holds. A forward pass cannot keep them all, and the
    // backward pass must fetch evicted blocks from the file again.
    constexpr std::uint64_t kBlocks = 3 * FilePageSource::kCachedBlocks;
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Extends the file to its full length without writing it; only the two-byte marks below
        // are written.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kBlocks * kBlock)), 0);
        for (std::uint64_t i = 0; i < kBlocks; ++i) {
            // Each mark sits 100 bytes into its block and is derived from the block number, so a
            // block served from the wrong cache slot reads the wrong mark.
            const std::uint8_t mark[2] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7)};
            ASSERT_EQ(::pwrite(fd, mark, 2, static_cast<off_t>(i * kBlock + 100)), 2);
        }
        ::close(fd);
    }
    auto source = FilePageSource::Open(path);
    ASSERT_NE(source, nullptr);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint64_t n = 0; n < kBlocks; ++n) {
            // Pass 0 walks the blocks forward and pass 1 walks them backward, starting from the
            // block most recently read.
            const std::uint64_t i = pass == 0 ? n : kBlocks - 1 - n;
            const auto out = ReadSome(*source, i * kBlock + 100, 2);
            ASSERT_EQ(std::to_integer<std::uint8_t>(out[0]), static_cast<std::uint8_t>(i)) << "block " << i;
            ASSERT_EQ(std::to_integer<std::uint8_t>(out[1]), static_cast<std::uint8_t>(i * 7)) << "block " << i;
        }
    }
}

TEST(PageSource, OffsetsBeyondFourGiB)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("sparse.gdb");
    constexpr std::uint64_t k4G = std::uint64_t{1} << 32;
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Extends the file past 4 GiB without writing the region between the chunks, which then
        // reads as zero.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(k4G + 2 * kBlock)), 0);
        // The same offsets modulo 2^32 get different bytes: a truncated
        // offset reads the wrong ones.
        for (std::uint64_t at : {std::uint64_t{0}, k4G - 8, k4G + 100}) {
            std::uint8_t chunk[16];
            for (std::uint64_t k = 0; k < 16; ++k)
                chunk[k] = Pattern(at + k);
            // Each chunk holds the pattern of its absolute offsets. The chunk at k4G - 8 has 8
            // bytes below 4 GiB and 8 bytes above it.
            ASSERT_EQ(::pwrite(fd, chunk, 16, static_cast<off_t>(at)), 16);
        }
        ::close(fd);
    }
    auto source = FilePageSource::Open(path);
    ASSERT_NE(source, nullptr);
    // The full 64-bit size must be reported, not a value cut to 32 bits.
    EXPECT_EQ(source->Size(), k4G + 2 * kBlock);
    struct Row {
        const char* name;
        std::uint64_t offset;
    };
    // The first row straddles 4 GiB, so one read draws from both sides of the 2^32 line.
    const Row rows[] = {{"crossing 4 GiB", k4G - 8}, {"above 4 GiB", k4G + 100}, {"below 4 GiB", 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto out = ReadSome(*source, r.offset, 16);
        for (std::size_t k = 0; k < out.size(); ++k)
            ASSERT_EQ(std::to_integer<std::uint8_t>(out[k]), Pattern(r.offset + k)) << "byte " << k;
    }
}

TEST(PageSource, BytesTheFileGainsAfterOpenReadAsZero)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("growing.gdb");
    ASSERT_TRUE(WriteFile(path, PatternFile(1000)));
    auto source = FilePageSource::Open(path);
    ASSERT_NE(source, nullptr);
    // Rewrites the file after Open. The first 1000 bytes match the old content and the file grows
    // to 3000 bytes.
    ASSERT_TRUE(WriteFile(path, PatternFile(3000)));  // same first 1000 bytes, then more
    // The size stays at the value taken at open.
    EXPECT_EQ(source->Size(), 1000u);
    // The read covers bytes 990 to 1009. The first 10 are within the size taken at open; the last
    // 10 now exist on disk but must read as zero.
    const auto out = ReadSome(*source, 990, 20);
    for (std::size_t k = 0; k < out.size(); ++k)
        EXPECT_EQ(std::to_integer<std::uint8_t>(out[k]), k < 10 ? Pattern(990 + k) : 0) << "byte " << k;
}

// Only regular files are opened (block devices too, which a test cannot
// make); every other kind of path is refused with what it is, at once: a
// named pipe without a writer never holds the open.
TEST(PageSource, OnlyRegularFilesAreOpened)
{
    // Each row builds a path of one kind and checks both Open and the lower-level OpenSourceFile
    // on it.
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    struct Row {
        const char* name;
        std::function<std::string()> make;  // yields the path
        SourceProblem problem;
        std::string what;
        // The size is expected from both Open and OpenSourceFile; it is 0 for every refused row.
        std::uint64_t size;  // of an opened file
    };
    // /dev/null serves as the character device, since every system has one.
    const Row rows[] = {
        {"regular file", [&] { WriteFile(dir.File("db.gdb"), Bytes(3000, 7)); return dir.File("db.gdb"); },
         SourceProblem::None, "", 3000},
        {"missing path", [&] { return dir.File("missing.gdb"); }, SourceProblem::Missing, "", 0},
        {"missing folder on the path", [&] { return dir.File("no/such.gdb"); }, SourceProblem::Missing, "", 0},
        {"directory", [&] { return dir.path().string(); }, SourceProblem::Directory, "", 0},
        {"named pipe", [&] { EXPECT_TRUE(fixture::MakeNamedPipe(dir.File("pipe"))); return dir.File("pipe"); },
         SourceProblem::NotAFile, "a named pipe (FIFO)", 0},
        {"socket", [&] { EXPECT_TRUE(fixture::MakeSocketFile(dir.File("sock"))); return dir.File("sock"); },
         SourceProblem::NotAFile, "a socket", 0},
        {"character device", [] { return std::string("/dev/null"); }, SourceProblem::NotAFile, "a character device", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = r.make();
        // A 5-second bound catches an open that blocks, as on a named pipe that has no writer.
        const auto started = std::chrono::steady_clock::now();
        // Pre-filled with values that no row expects, so a refusal that Open leaves unwritten
        // fails the checks. This includes the regular file, which must come back as None with
        // empty text.
        SourceRefusal refusal{SourceProblem::OpenFailed, "left over"};
        std::unique_ptr<FilePageSource> source = FilePageSource::Open(path, &refusal);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(refusal.problem, r.problem);
        EXPECT_EQ(refusal.what, r.what);
        // A source exists exactly when no problem is reported.
        EXPECT_EQ(source != nullptr, r.problem == SourceProblem::None);
        if (source)
            EXPECT_EQ(source->Size(), r.size);
        // Starts at 1, so the expected 0 for refused paths proves that OpenSourceFile writes the
        // size.
        std::uint64_t size = 1;
        // OpenSourceFile returns a descriptor, negative on refusal, and accepts a null pointer for
        // the refusal output.
        const int fd = OpenSourceFile(path, size, nullptr);
        EXPECT_EQ(fd >= 0, r.problem == SourceProblem::None);
        EXPECT_EQ(size, r.size);
        if (fd >= 0)
            ::close(fd);
    }
}

// What the user reads of a refused path: the path last, shown escaped.
TEST(PageSource, RefusalsNameThePathEscaped)
{
    // The path holds control characters. Each must appear in the message as a backslash escape, as
    // in shown.
    const std::string path = "/data/bad\x1b[2Jname\n.gdb";
    const std::string shown = "/data/bad\\x1b[2Jname\\n.gdb";
    // Each kind of problem maps to a fixed sentence with the escaped path at the end. Only
    // NotAFile and OpenFailed insert what; None yields empty text.
    const std::pair<SourceRefusal, std::string> rows[] = {
        {{SourceProblem::Missing, ""}, "No such file: " + shown},
        {{SourceProblem::Directory, ""}, "Is a directory, not a database file: " + shown},
        {{SourceProblem::NotAFile, "a socket"},
         "Is a socket, not a database file (only regular files and block devices are read): " + shown},
        {{SourceProblem::NoPermission, ""}, "Permission denied, the file cannot be read: " + shown},
        {{SourceProblem::OpenFailed, "Too many open files"}, "Cannot open the file (Too many open files): " + shown},
        {{SourceProblem::None, ""}, ""},
    };
    for (const auto& [refusal, text] : rows)
        EXPECT_EQ(DescribeSourceRefusal(refusal, path), text);
}

// A file the user may not read is refused as such (root reads every file,
// so the case can only be seen by another user).
TEST(PageSource, UnreadableFileIsRefused)
{
    // When the effective user is root, permissions do not block the read, so the case cannot
    // occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("locked.gdb");
    ASSERT_TRUE(WriteFile(path, Bytes(100, 1)));
    // Mode 0 removes every permission bit, so opening for reading is denied.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    SourceRefusal refusal;
    EXPECT_EQ(FilePageSource::Open(path, &refusal), nullptr);
    EXPECT_EQ(refusal.problem, SourceProblem::NoPermission);
}

// A disk with a bad stretch: reads that touch it fail with EIO, either as a
// whole or after the bytes before it (both happen on real devices).
enum class Fault { None, WholeReadFails, ShortReadThenFails, InterruptedOnce };
// Selects how FaultyPread behaves for the source opened next.
Fault gFault = Fault::None;
// gBadStart and gBadEnd bound the failing stretch as the half-open range [gBadStart, gBadEnd).
std::uint64_t gBadStart = 0;
std::uint64_t gBadEnd = 0;
// Counts calls, so InterruptedOnce fails only the first call after a reset.
int gCalls = 0;

// Has the same signature as pread and is passed to Open as the read function, so the source's
// retry logic sees the injected failures.
ssize_t FaultyPread(int fd, void* buffer, std::size_t count, off_t offset)
{
    ++gCalls;
    const auto start = static_cast<std::uint64_t>(offset);
    // Only the first call fails, with EINTR. Every later call reads normally, so a source that
    // repeats interrupted reads gets every byte.
    if (gFault == Fault::InterruptedOnce && gCalls == 1) {
        errno = EINTR;
        return -1;
    }
    // This is an overlap test of [start, start + count) against the bad range. InterruptedOnce
    // never touches the range.
    const bool touches = gFault != Fault::InterruptedOnce && start < gBadEnd && start + count > gBadStart;
    if (touches) {
        // Returns only the bytes before the bad range. The caller's next call then starts inside
        // the range and fails with EIO.
        if (gFault == Fault::ShortReadThenFails && start < gBadStart)
            return ::pread(fd, buffer, static_cast<std::size_t>(gBadStart - start), offset);
        errno = EIO;
        return -1;
    }
    return ::pread(fd, buffer, count, offset);
}

// A failing stretch must zero only the retry units it lies in. Every other byte of the read still
// arrives.
TEST(PageSource, UnreadableStretchCostsOnlyItsUnits)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("badsector.gdb");
    const std::uint64_t size = 2 * kBlock;
    ASSERT_TRUE(WriteFile(path, PatternFile(size)));
    constexpr std::uint64_t kUnit = FilePageSource::kRetryUnit;
    // This is mid-block, in the first block.
    const std::uint64_t badStart = kBlock / 2 + 100;  // inside one 4 KiB unit
    // Rounds badStart down to the start of its retry unit.
    const std::uint64_t unitStart = badStart / kUnit * kUnit;

    struct Row {
        const char* name;
        Fault fault;
        std::uint64_t zeroFrom;  // expected zero bytes: [zeroFrom, zeroTo)
        std::uint64_t zeroTo;
    };
    // With a whole-read failure the entire unit is zero. With a short read the bytes before
    // badStart arrive, so zeros run from badStart to the unit's end. An interrupted read leaves no
    // zeros, shown by the empty range [0, 0).
    const Row rows[] = {
        {"whole read fails", Fault::WholeReadFails, unitStart, unitStart + kUnit},
        {"short read, then failure", Fault::ShortReadThenFails, badStart, unitStart + kUnit},
        {"interrupted read is repeated", Fault::InterruptedOnce, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        gFault = r.fault;
        gBadStart = badStart;
        // The failing stretch is 512 bytes long.
        gBadEnd = badStart + 512;
        // Resets the count, so each row's first pread call is call 1.
        gCalls = 0;
        // No refusal output is wanted; FaultyPread replaces the real pread for this source.
        auto source = FilePageSource::Open(path, nullptr, &FaultyPread);
        ASSERT_NE(source, nullptr);
        // Reads the whole two-block file at once, so the failure falls inside a larger request.
        const auto out = ReadSome(*source, 0, static_cast<std::size_t>(size));
        for (std::uint64_t k = 0; k < size; ++k) {
            const bool zero = k >= r.zeroFrom && k < r.zeroTo;
            ASSERT_EQ(std::to_integer<std::uint8_t>(out[k]), zero ? 0 : Pattern(k)) << "byte " << k;
        }
    }
    // Puts the fault mode back to None once the rows are done.
    gFault = Fault::None;
}

}  // namespace
}  // namespace ravelin::ods
