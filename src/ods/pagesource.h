#pragma once

// Byte sources over the damaged database file. The file is only ever read:
// it is opened read-only and never written.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

namespace ravelin::ods {

// Why a path was not opened as a source of pages. Only regular files and
// block devices are read: a named pipe or a socket would hand over bytes that
// are gone once read (or block the open until a writer comes), a directory
// holds no pages.
enum class SourceProblem {
    None,
    Missing,       // no such file (or a folder on its path is missing)
    Directory,     // a directory
    NotAFile,      // a named pipe, a socket, a character device or another kind of file
    NoPermission,  // the file may not be read
    OpenFailed,    // any other failure of the open
};

struct SourceRefusal {
    SourceProblem problem = SourceProblem::None;
    // NotAFile: what the path names ("a named pipe (FIFO)", "a socket", ...);
    // OpenFailed: the system's message.
    std::string what;
};

// Opens path read-only as a source of pages and yields the descriptor, with
// size set to its size in bytes; -1 (refusal filled when given) when it is
// not a regular file or a block device or cannot be opened. The open never
// waits (O_NONBLOCK: a named pipe without a writer would hold a blocking open
// for ever), and the kind of what was opened is told by the open descriptor
// (fstat), so a path swapped for another kind after a first look is still
// refused. A path that cannot be opened at all (a socket) is told by stat.
int OpenSourceFile(const std::string& path, std::uint64_t& size, SourceRefusal* refusal = nullptr);

// The refusal as the log and the user read it, the path shown escaped
// (ShownText): "No such file: <path>" and the like.
std::string DescribeSourceRefusal(const SourceRefusal& refusal, const std::string& path);

// Read-only random access to the bytes of a database file.
// Contract: Read copies out.size() bytes starting at offset; every byte that
// lies beyond the end of the source (or that a failed read could not fetch)
// reads as zero. No call ever touches bytes outside [0, Size()).
class PageSource {
public:
    virtual ~PageSource() = default;
    virtual std::uint64_t Size() const = 0;
    virtual void Read(std::uint64_t offset, std::span<std::byte> out) = 0;
    // The size bytes at offset, read as Read reads them, for one pass from
    // the front of the file to its end: read straight into scratch, past any
    // cache (a pass would only push out what the walks keep there), or
    // viewed in place where the source holds its bytes in memory. The view
    // is valid until the next call on the source or on scratch.
    virtual std::span<const std::byte> Stream(std::uint64_t offset, std::size_t size, std::vector<std::byte>& scratch);
};

// Fills out with the bytes of a source of size bytes from offset on, piece
// by piece: piece(at, rest) copies the first bytes of rest from offset at
// (rest never reaches past the end) and yields how many it copied, one at
// least. Bytes past the end, or at an offset that wrapped, read as zero.
template <typename Piece>
void ReadInPieces(std::uint64_t size, std::uint64_t offset, std::span<std::byte> out, Piece&& piece)
{
    std::size_t done = 0;
    while (done < out.size()) {
        const std::uint64_t at = offset + done;
        if (at < offset || at >= size) {
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), std::byte{0});
            return;
        }
        const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, size - at));
        done += piece(at, out.subspan(done, room));
    }
}

// Reads a file with pread in whole aligned blocks and keeps the most recently
// used blocks, so the small reads of the walks cost no system call each and a
// front-to-back page scan reads the file once, sequentially. When a block
// cannot be read in one go (a bad sector), it is read again in 4 KiB units
// and only the units that fail read as zero. The size is the file's size at
// open; bytes the file gains later read as zero.
class FilePageSource final : public PageSource {
public:
    // The positioned read used on the file descriptor; pread unless a test
    // injects faults.
    using PreadFunction = ssize_t (*)(int fd, void* buffer, std::size_t count, off_t offset);

    // Opens path read-only (OpenSourceFile). Returns null when it is no
    // regular file or block device or cannot be opened; refusal then says
    // why.
    static std::unique_ptr<FilePageSource> Open(const std::string& path, SourceRefusal* refusal = nullptr,
                                                PreadFunction readFunction = nullptr);
    ~FilePageSource() override;

    FilePageSource(const FilePageSource&) = delete;
    FilePageSource& operator=(const FilePageSource&) = delete;

    std::uint64_t Size() const override { return size_; }
    void Read(std::uint64_t offset, std::span<std::byte> out) override;
    // Read into scratch with the cache's own reads (bad sectors included),
    // the cache left as it is.
    std::span<const std::byte> Stream(std::uint64_t offset, std::size_t size, std::vector<std::byte>& scratch) override;

    static constexpr std::size_t kBlockSize = 256 * 1024;  // bytes per cached block
    static constexpr std::size_t kCachedBlocks = 16;       // 4 MiB at most
    static constexpr std::size_t kRetryUnit = 4096;        // bytes per read after a failed block read

private:
    FilePageSource(int fd, std::uint64_t size, PreadFunction readFunction);
    const std::vector<std::byte>& Block(std::uint64_t index);
    // Fills bytes[0, want) from the file at start, unreadable units with
    // zeros; yields how many bytes from the start it filled (fewer than want
    // when the file ended early).
    std::size_t FillBlock(std::uint64_t start, std::size_t want, std::vector<std::byte>& bytes);

    int fd_ = -1;
    std::uint64_t size_ = 0;
    PreadFunction read_ = nullptr;
    // LRU cache: most recently used block index at the front.
    std::list<std::uint64_t> lru_;
    struct Entry {
        std::vector<std::byte> bytes;
        std::list<std::uint64_t>::iterator lruPos;
    };
    std::unordered_map<std::uint64_t, Entry> blocks_;
};

// An in-memory source, for tests and fuzzers.
class MemoryPageSource final : public PageSource {
public:
    explicit MemoryPageSource(std::vector<std::byte> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    void Read(std::uint64_t offset, std::span<std::byte> out) override;
    std::span<const std::byte> Stream(std::uint64_t offset, std::size_t size, std::vector<std::byte>& scratch) override;

private:
    std::vector<std::byte> bytes_;
};

}  // namespace ravelin::ods
