/*
 * Opens a database path read-only after checking what kind of node it is, turning each failure
 * into a SourceRefusal that DescribeSourceRefusal later renders as text. FilePageSource serves
 * Read through ReadInPieces from an LRU cache of up to kCachedBlocks aligned blocks. FillBlock
 * fills each block and falls back to kRetryUnit-sized reads when a block read fails. Stream skips
 * that cache for front-to-back passes and reads straight into the caller's scratch.
 * MemoryPageSource keeps the same contract over a byte vector: bytes past the end read as zero,
 * and a range is viewed in place when it fits.
 */
#include "ods/pagesource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ods/textcodec.h"

namespace ravelin::ods {

// The default pass copies through Read into scratch, so it zero-fills exactly as Read does.
std::span<const std::byte> PageSource::Stream(std::uint64_t offset, std::size_t size, std::vector<std::byte>& scratch)
{
    scratch.resize(size);
    Read(offset, scratch);
    return scratch;
}

namespace {

// What a file of another kind is, for the user.
const char* KindOfNode(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a named pipe (FIFO)";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    return "a file of another kind";
}

// Stores the problem only when a refusal is asked for, and always yields -1 so callers can return
// its result as the failed descriptor.
int Refuse(SourceRefusal* refusal, SourceProblem problem, std::string what = {})
{
    if (refusal)
        *refusal = SourceRefusal{problem, std::move(what)};
    return -1;
}

// The refusal of a path whose open failed with error.
int RefuseFailedOpen(const std::string& path, int error, SourceRefusal* refusal)
{
    // Missing paths and denied access are told by errno alone; any other error is examined below.
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return Refuse(refusal, SourceProblem::Missing);
    case EACCES:
    case EPERM:
        return Refuse(refusal, SourceProblem::NoPermission);
    default:
        break;
    }
    // A socket cannot be opened at all (ENXIO): stat tells what it is.
    struct stat st {};
    // Only a kind that is not regular, block or directory becomes NotAFile; every other failure
    // keeps the system's message as OpenFailed.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode) && !S_ISDIR(st.st_mode))
        return Refuse(refusal, SourceProblem::NotAFile, KindOfNode(st.st_mode));
    return Refuse(refusal, SourceProblem::OpenFailed, std::strerror(error));
}

}  // namespace

int OpenSourceFile(const std::string& path, std::uint64_t& size, SourceRefusal* refusal)
{
    size = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return RefuseFailedOpen(path, errno, refusal);
    struct stat st {};
    // Each refusal after a successful open closes the descriptor first, so a refused path holds
    // nothing open.
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return Refuse(refusal, SourceProblem::OpenFailed, std::strerror(error));
    }
    if (S_ISREG(st.st_mode)) {
        size = static_cast<std::uint64_t>(st.st_size);
    } else if (S_ISBLK(st.st_mode)) {
        // A block device's size is where its end lies, not what stat says.
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0) {
            const int error = errno;
            ::close(fd);
            return Refuse(refusal, SourceProblem::OpenFailed, std::strerror(error));
        }
        size = static_cast<std::uint64_t>(end);
    } else {
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            return Refuse(refusal, SourceProblem::Directory);
        return Refuse(refusal, SourceProblem::NotAFile, KindOfNode(st.st_mode));
    }
    // Reads wait for the disk as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    // If the flags cannot be read, the descriptor simply stays non-blocking and the open still
    // succeeds.
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Clears any refusal left in the caller's object by an earlier call.
    if (refusal)
        *refusal = SourceRefusal{};
    return fd;
}

std::string DescribeSourceRefusal(const SourceRefusal& refusal, const std::string& path)
{
    // The path is escaped once for every message; None yields an empty string.
    const std::string shown = ShownText(path);
    switch (refusal.problem) {
    case SourceProblem::None:
        return {};
    case SourceProblem::Missing:
        return "No such file: " + shown;
    case SourceProblem::Directory:
        return "Is a directory, not a database file: " + shown;
    case SourceProblem::NotAFile:
        return "Is " + refusal.what + ", not a database file (only regular files and block devices are read): " +
               shown;
    case SourceProblem::NoPermission:
        return "Permission denied, the file cannot be read: " + shown;
    case SourceProblem::OpenFailed:
        return "Cannot open the file (" + refusal.what + "): " + shown;
    }
    return {};
}

std::unique_ptr<FilePageSource> FilePageSource::Open(const std::string& path, SourceRefusal* refusal,
                                                     PreadFunction readFunction)
{
    std::uint64_t size = 0;
    const int fd = OpenSourceFile(path, size, refusal);
    if (fd < 0)
        return nullptr;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The constructor is private, so Open is the only way to build a FilePageSource; a null
    // readFunction means plain ::pread.
    return std::unique_ptr<FilePageSource>(new FilePageSource(fd, size, readFunction ? readFunction : ::pread));
}

FilePageSource::FilePageSource(int fd, std::uint64_t size, PreadFunction readFunction)
    : fd_(fd), size_(size), read_(readFunction)
{
}

FilePageSource::~FilePageSource()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// The returned reference stays valid until later misses evict this block; Read copies from it at
// once.
const std::vector<std::byte>& FilePageSource::Block(std::uint64_t index)
{
    if (auto it = blocks_.find(index); it != blocks_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second.lruPos);
        return it->second.bytes;
    }
    std::vector<std::byte> bytes;
    if (blocks_.size() >= kCachedBlocks) {
        // Reuse the buffer of the least recently used block.
        const std::uint64_t victim = lru_.back();
        lru_.pop_back();
        auto node = blocks_.extract(victim);
        bytes = std::move(node.mapped().bytes);
    }
    // Only the bytes no read filled are set to zero: a reused buffer is not
    // cleared first.
    bytes.resize(kBlockSize);
    // Block is reached only for offsets below size_, so start < size_ and the subtraction cannot
    // wrap. Example: size_ 600 KiB, index 2 gives start 512 KiB and want 88 KiB, and the last 168
    // KiB are zeroed.
    const std::uint64_t start = index * kBlockSize;
    const std::size_t filled =
        FillBlock(start, static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size_ - start)), bytes);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(filled), bytes.end(), std::byte{0});
    lru_.push_front(index);
    // The index was absent and any victim was already extracted, so the insertion always takes
    // place.
    auto [it, inserted] = blocks_.emplace(index, Entry{std::move(bytes), lru_.begin()});
    (void)inserted;
    return it->second.bytes;
}

std::size_t FilePageSource::FillBlock(std::uint64_t start, std::size_t want, std::vector<std::byte>& bytes)
{
    // One read for the whole block; it normally succeeds at once.
    std::size_t done = 0;
    // Short reads continue from where they stopped and EINTR is retried. Any other error leaves
    // the loop with done at the failing byte.
    while (done < want) {
        const ssize_t n = read_(fd_, bytes.data() + done, want - done, static_cast<off_t>(start + done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            return done;  // the file ended early: the rest reads as zero
        if (errno != EINTR)
            break;
    }
    // A failed read: go on unit by unit, so that one bad sector costs only
    // the units it lies in.
    while (done < want) {
        // unitEnd is the next kRetryUnit boundary after done, capped at want. Example: done 5000
        // gives unitEnd 8192, so a partly filled unit is finished up to its boundary. On EINTR the
        // same unit is read again.
        const std::size_t unitEnd = std::min(want, (done / kRetryUnit + 1) * kRetryUnit);
        const ssize_t n = read_(fd_, bytes.data() + done, unitEnd - done, static_cast<off_t>(start + done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return done;
        } else if (errno != EINTR) {
            // A failed read may have left anything in the buffer.
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(done),
                      bytes.begin() + static_cast<std::ptrdiff_t>(unitEnd), std::byte{0});
            done = unitEnd;  // unreadable: this unit stays zero
        }
    }
    return done;
}

void FilePageSource::Read(std::uint64_t offset, std::span<std::byte> out)
{
    // ReadInPieces zero-fills past the end and on wrap, and each piece copies from one block only.
    // Example: at 300000 gives index 1 and within 37856, so take is at most 224288 bytes.
    ReadInPieces(size_, offset, out, [this](std::uint64_t at, std::span<std::byte> rest) {
        const std::uint64_t index = at / kBlockSize;
        const auto within = static_cast<std::size_t>(at % kBlockSize);
        const std::size_t take = std::min(rest.size(), kBlockSize - within);
        std::memcpy(rest.data(), Block(index).data() + within, take);
        return take;
    });
}

std::span<const std::byte> FilePageSource::Stream(std::uint64_t offset, std::size_t size,
                                                  std::vector<std::byte>& scratch)
{
    scratch.resize(size);
    std::size_t filled = 0;
    // An offset at or past the end reads nothing, and the whole of scratch becomes zero.
    if (offset < size_)
        filled = FillBlock(offset, static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset)), scratch);
    std::fill(scratch.begin() + static_cast<std::ptrdiff_t>(filled), scratch.end(), std::byte{0});
    return scratch;
}

std::span<const std::byte> MemoryPageSource::Stream(std::uint64_t offset, std::size_t size,
                                                  std::vector<std::byte>& scratch)
{
    // Written as a subtraction so that offset + size cannot overflow. A range reaching past the
    // end falls back to the copying base version, which zero-fills the missing part.
    if (offset >= bytes_.size() || bytes_.size() - offset < size)
        return PageSource::Stream(offset, size, scratch);
    return std::span<const std::byte>(bytes_).subspan(static_cast<std::size_t>(offset), size);
}

void MemoryPageSource::Read(std::uint64_t offset, std::span<std::byte> out)
{
    // Zeroing first covers the whole tail at once; only the bytes that exist are then copied over
    // it.
    std::fill(out.begin(), out.end(), std::byte{0});
    if (out.empty() || offset >= bytes_.size())
        return;
    const std::size_t avail = static_cast<std::size_t>(bytes_.size() - offset);
    const std::size_t take = std::min(avail, out.size());
    std::memcpy(out.data(), bytes_.data() + offset, take);
}

}  // namespace ravelin::ods
