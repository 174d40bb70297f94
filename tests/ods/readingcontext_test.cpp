/*
 * Checks ReadingContext. This covers page-size detection from a file's pages, opening and closing
 * a database file, querying a file's size while telling whether another process holds it, and the
 * positioned reads and seeks a scan is built from. Synthetic database images come from Database
 * and are served through MemoryPageSource or written to a scratch file. Lock, concurrency and
 * privilege cases run in forked children that report through pipes or exit codes. Tests that need
 * sample databases or the isql-fb tool skip when those are absent.
 */
#include "ods/readingcontext.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ods/constants.h"
#include "ods/pagesource.h"
#include "ods/textcodec.h"
#include "scratchdir.h"

namespace ravelin::ods {
namespace {

using testing::ReadWholeFile;
using testing::ScratchDir;
using testing::WriteFile;
using Bytes = std::vector<std::uint8_t>;

// Stores the value little-endian, low byte first. at() throws on an out-of-range offset, so a case
// that writes past its buffer fails loudly.
void PutWord(Bytes& b, std::uint64_t offset, std::uint16_t value)
{
    b.at(offset) = static_cast<std::uint8_t>(value);
    b.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

// pages pages of pageSize bytes, each with a type byte, the checksum word and
// some filler that never holds the checksum value.
Bytes Database(std::uint32_t pageSize, std::uint32_t pages)
{
    // The product is taken in size_t, so pageSize times pages cannot overflow 32 bits.
    Bytes b(std::size_t{pageSize} * pages);
    for (std::uint32_t p = 0; p < pages; ++p) {
        const std::size_t at = std::size_t{p} * pageSize;
        // Page 0 gets type byte 1 and every other page gets kDataPage, then each page gets the
        // checksum word.
        b[at] = p == 0 ? 1 : kDataPage;
        PutWord(b, at + kChecksumOffset, kPageChecksum);
        // The filler goes on even offsets from 4 upward, and odd offsets stay zero.
        for (std::size_t k = 4; k < pageSize; k += 2)
            b[at + k] = static_cast<std::uint8_t>(k / 2);
    }
    return b;
}

// Copies the bytes into the std::byte vector that MemoryPageSource takes and hands back the source
// as a PageSource.
std::unique_ptr<PageSource> Memory(const Bytes& b)
{
    std::vector<std::byte> raw(b.size());
    for (std::size_t k = 0; k < b.size(); ++k)
        raw[k] = std::byte{b[k]};
    return std::make_unique<MemoryPageSource>(std::move(raw));
}

struct PageSizeCase {
    const char* name;
    std::function<Bytes()> make;
    std::uint32_t expected;  // 0: no page size, the file is invalid
};

// The table is a function-local static, built once on the first call and shared by the tests that
// use it.
const std::vector<PageSizeCase>& PageSizeCases()
{
    static const std::vector<PageSizeCase> cases = {
        // Every page of a 1024-byte file carries the word, so pages 10, 12 and
        // 14 (the 2048 probes) do too: the smaller size wins.
        {"1024-byte pages, 2048 probes also match", [] { return Database(1024, 20); }, 1024},
        {"2048-byte pages", [] { return Database(2048, 10); }, 2048},
        {"4096-byte pages", [] { return Database(4096, 10); }, 4096},
        {"8192-byte pages", [] { return Database(8192, 10); }, 8192},
        {"16384-byte pages", [] { return Database(16384, 9); }, 16384},
        {"4096, page 0 zeroed",
         [] {
             // Page 0 is wiped, so detection cannot rely on the header page when the other pages
             // agree.
             Bytes b = Database(4096, 10);
             std::fill(b.begin(), b.begin() + 4096, 0);
             return b;
         },
         4096},
        {"4096, only pages 5 to 7 carry the word",
         [] {
             // Apart from the checksum word at offset 2 in pages 5 to 7, the file is zero, with no
             // type bytes. Those three words alone must still give 4096.
             Bytes b(4096 * 8);
             for (std::uint64_t p : {5, 6, 7})
                 PutWord(b, p * 4096 + 2, kPageChecksum);
             return b;
         },
         4096},
        {"all zeros", [] { return Bytes(200000); }, 0},
        {"empty file", [] { return Bytes(); }, 0},
        // No page is special: a damaged page costs only its own vote.
        {"4096, a file of 5 pages", [] { return Database(4096, 5); }, 4096},
        {"1024, file ends inside page 7's word",
         [] {
             // Cut to 7 whole pages plus 3 bytes. The size is no multiple of 1024, yet 1024 must
             // still be found, and PageCount then gives 7.
             Bytes b = Database(1024, 8);
             b.resize(7 * 1024 + 3);
             return b;
         },
         1024},
        {"1024, pages 5 to 7 zeroed",
         [] {
             // Zeroes three pages in a row; the remaining pages still vote for 1024.
             Bytes b = Database(1024, 20);
             std::fill(b.begin() + 5 * 1024, b.begin() + 8 * 1024, 0);
             return b;
         },
         1024},
        {"1024, header page and pages 5 to 7 zeroed: not taken for 2048",
         [] {
             // Both the header page and pages 5 to 7 are zeroed. The 2048 probes on pages 10, 12
             // and 14 still match, yet 1024 must win.
             Bytes b = Database(1024, 20);
             std::fill(b.begin(), b.begin() + 1024, 0);
             std::fill(b.begin() + 5 * 1024, b.begin() + 8 * 1024, 0);
             return b;
         },
         1024},
        {"4096 file, stray checksum words at 1024 offsets",
         [] {
             // Puts a data-page type byte and the checksum word at 1024-byte offsets inside
             // 4096-byte pages. These stray matches at the smaller size must not outvote the real
             // pages.
             Bytes b = Database(4096, 10);
             for (std::size_t p : {5, 6, 7, 9})
                 PutWord(b, p * 1024 + 2, kPageChecksum), b[p * 1024] = kDataPage;
             return b;
         },
         4096},
        {"8192 file, stray checksum words at 2048 offsets",
         [] {
             // This is the same trap one size up: stray 2048-byte matches inside 8192-byte pages.
             Bytes b = Database(8192, 10);
             for (std::size_t p : {5, 7, 9})
                 PutWord(b, p * 2048 + 2, kPageChecksum), b[p * 2048] = kDataPage;
             return b;
         },
         8192},
        {"4096, page 7 overwritten", [] {
             // One page filled with 0xFF costs only that page's vote.
             Bytes b = Database(4096, 10);
             std::fill(b.begin() + 7 * 4096, b.begin() + 8 * 4096, 0xFF);
             return b;
         },
         4096},
        {"4096, the header page names 8192: the pages overrule it",
         [] {
             // Writes 8192 into the header's page-size field. The pages, which agree on 4096,
             // overrule it.
             Bytes b = Database(4096, 10);
             PutWord(b, kHeaderPageSizeOffset, 8192);
             return b;
         },
         4096},
        {"4096, 5% of the pages zeroed or overwritten",
         [] {
             // Damages every 20th page from page 3 on, which is 10 of 200 pages. Pages where p %
             // 40 == 3 (3, 43, 83, 123, 163) are zeroed, and the rest are filled with 0x5A.
             Bytes b = Database(4096, 200);
             for (std::size_t p = 3; p < 200; p += 20) {
                 std::fill(b.begin() + static_cast<std::ptrdiff_t>(p * 4096),
                           b.begin() + static_cast<std::ptrdiff_t>((p + 1) * 4096), p % 40 == 3 ? 0 : 0x5A);
             }
             return b;
         },
         4096},
        {"a page type no page has (0xFF) does not make a page", [] {
             // Every page keeps its checksum word but gets type byte 0xFF. Without a known page
             // type no size scores, so detection yields 0.
             Bytes b = Database(4096, 10);
             for (std::size_t p = 0; p < 10; ++p)
                 b[p * 4096] = 0xFF;
             return b;
         },
         0},
        {"too few pages to tell: the header page names the size",
         [] {
             // Two pages give too few votes. The header page's own page-size field, which divides
             // the 8192-byte file, then decides.
             Bytes b(2 * 4096);
             b[0] = kHeaderPage;
             PutWord(b, kHeaderPageSizeOffset, 4096);
             return b;
         },
         4096},
        {"a header page whose size does not divide the file is not sound",
         [] {
             // The extra 100 bytes make 8292, which 4096 does not divide, so the header's size is
             // rejected and detection yields 0.
             Bytes b(2 * 4096 + 100);
             b[0] = kHeaderPage;
             PutWord(b, kHeaderPageSizeOffset, 4096);
             return b;
         },
         0},
        {"random bytes", [] {
             // The generator has a fixed seed, so the random bytes are the same on every run.
             Bytes b(300000);
             std::uint32_t x = 12345;
             for (auto& byte : b)
                 byte = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
             return b;
         },
         0},
        {"checksum word stored big-endian",
         [] {
             // Pages 5 to 7 hold the checksum word in the opposite byte order. Words are read
             // little-endian, so none of them match.
             Bytes b(4096 * 8);
             for (std::size_t p : {5, 6, 7}) {
                 b[p * 4096 + 2] = 0x30;
                 b[p * 4096 + 3] = 0x39;
             }
             return b;
         },
         0},
    };
    return cases;
}

TEST(PageSizeDetection, SyntheticFiles)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // Presets the page size, so a failed open can be shown to keep it.
    constexpr std::uint32_t kEarlier = 2048;  // left by an earlier job
    for (const PageSizeCase& c : PageSizeCases()) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.make();
        auto source = Memory(bytes);
        // Detection on the memory source must agree with detection through the file path below.
        EXPECT_EQ(DetectPageSize(*source), c.expected);

        const std::string path = dir.File("db.gdb");
        ASSERT_TRUE(WriteFile(path, bytes));
        ReadingContext context;
        context.pageSize = kEarlier;
        // Writes the same bytes to disk and opens them. The open succeeds exactly when the case
        // has a page size.
        const bool opened = context.OpenDatabaseFile(path);
        EXPECT_EQ(opened, c.expected != 0);
        EXPECT_EQ(context.fileHandle != nullptr, opened);
        if (opened) {
            EXPECT_EQ(context.pageSize, c.expected);
            EXPECT_EQ(context.fileSize, bytes.size());
            // The scan starts 80 pages into the file; for example, 80 * 4096 = 327680 for
            // 4096-byte pages.
            EXPECT_EQ(context.scanStart, std::uint64_t{80} * c.expected);
            // PageCount counts whole pages only. For example, 7 * 1024 + 3 bytes gives 7.
            EXPECT_EQ(context.PageCount(), bytes.size() / c.expected);
        } else {
            // A failed detection keeps the page size of the previous job.
            EXPECT_EQ(context.pageSize, kEarlier);
        }
    }
}

TEST(PageSizeDetection, FailedOpenReleasesThePreviousFile)
{
    ReadingContext context;
    // OpenSource takes the memory source, so the context holds a valid 4096-byte database before
    // the failing open.
    ASSERT_TRUE(context.OpenSource(Memory(Database(4096, 10))));
    ASSERT_NE(context.fileHandle, nullptr);
    // The failed open must drop the file held from before, yet leave the detected page size as it
    // was.
    EXPECT_FALSE(context.OpenDatabaseFile("/nonexistent/ravelin/db.gdb"));
    EXPECT_EQ(context.fileHandle, nullptr);
    EXPECT_EQ(context.pageSize, 4096u);
    // With no file open every read is zero.
    EXPECT_EQ(context.ReadProbeWord(5 * 4096 + 2), 0);
}

// A 64-bit hash that folds in each byte by xor and then multiply. It compares a file's content
// before and after the test without keeping both copies.
std::uint64_t Fnv1a(const Bytes& bytes)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ULL;
    }
    return h;
}

TEST(PageSizeDetection, RealSamplesAndTheyStayUnchanged)
{
    // RAVELIN_SAMPLES_DIR comes from the build; the test skips when the ods13 folder is missing
    // there.
    const std::filesystem::path root = RAVELIN_SAMPLES_DIR;
    if (!std::filesystem::exists(root / "ods13"))
        GTEST_SKIP() << "no sample databases at " << root;
    struct Sample {
        const char* file;
        std::uint32_t pageSize;
        std::uint64_t pages;
    };
    // The expected page size and page count for each sample database.
    const Sample samples[] = {
        {"ods15/EMPLOYEE.GDB", 1024, 619}, {"ods13/MASTSQL.GDB", 4096, 278}, {"ods16/EVENTS.GDB", 4096, 313},
        {"ods16/dbdemos.gdb", 4096, 802},  {"ods13/DBUTILSTEST.IB", 8192, 284},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.file);
        const std::string path = (root / s.file).string();
        const Bytes before = ReadWholeFile(path);
        ASSERT_FALSE(before.empty());
        // The modification time and, below, the hash prove that querying, opening, probing and
        // closing write nothing to the file.
        const auto mtimeBefore = std::filesystem::last_write_time(path);

        ReadingContext context;
        bool inUse = false;
        // The size query runs before the open and must find the file free.
        EXPECT_EQ(context.QueryDatabaseFileSize(path, inUse), before.size());
        EXPECT_FALSE(inUse);
        ASSERT_TRUE(context.OpenDatabaseFile(path));
        EXPECT_EQ(context.pageSize, s.pageSize);
        EXPECT_EQ(context.PageCount(), s.pages);
        // Every page from the scan start on carries the checksum word.
        for (std::uint64_t p = kFirstScannedPage; p < context.PageCount(); ++p)
            ASSERT_EQ(context.ReadProbeWord(p * s.pageSize + kChecksumOffset), kPageChecksum) << "page " << p;
        context.Close();

        EXPECT_EQ(Fnv1a(ReadWholeFile(path)), Fnv1a(before));
        EXPECT_EQ(std::filesystem::last_write_time(path), mtimeBefore);
    }
}

// The file has 10 real pages, then is extended sparsely past 5 GiB.
TEST(PageSizeDetection, FileBeyondFourGiB)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("big.gdb");
    const Bytes head = Database(4096, 10);
    ASSERT_TRUE(WriteFile(path, head));
    // This is 5 GiB plus one page, 0x140001000 bytes.
    const std::uint64_t size = (std::uint64_t{5} << 30) + 4096;  // sparse
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    ReadingContext context;
    ASSERT_TRUE(context.OpenDatabaseFile(path));
    EXPECT_EQ(context.fileSize, size);
    // fileSizeHigh and fileSizeLow split the size at 32 bits. 0x140001000 gives high word 1 and
    // low word 0x40001000, which is (1 << 30) + 4096.
    EXPECT_EQ(context.fileSizeHigh, 1u);
    EXPECT_EQ(context.fileSizeLow, (1u << 30) + 4096);
    EXPECT_EQ(context.PageCount(), size / 4096);
}

// Another process that opens the file and holds a lock on it until released.
enum class LockKind { None, FlockExclusive, FlockShared, FcntlWrite, FcntlRead };

// Forks a child that opens the path and takes the lock. The child reports success on the ready
// pipe with 'y' or 'n', then blocks reading the release pipe. When the parent closes the write end
// the child gets end of file and exits, which drops its lock. The constructor waits for the
// child's answer, so the lock is held, or known to have failed, by the time it returns.
class LockHolder {
public:
    LockHolder(const std::string& path, LockKind kind)
    {
        // With no lock requested there is no child, so locked() stays false and Release has
        // nothing to do.
        if (kind == LockKind::None)
            return;
        int ready[2];
        int release[2];
        // If a pipe cannot be made, pid_ stays -1 and locked() is false, which fails the test's
        // assertion.
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // A POSIX write lock needs a descriptor open for writing. The read lock and both flock
            // kinds work on a read-only descriptor.
            const bool write = kind == LockKind::FcntlWrite;
            const int fd = ::open(path.c_str(), write ? O_RDWR : O_RDONLY);
            bool ok = fd >= 0;
            if (ok && (kind == LockKind::FlockExclusive || kind == LockKind::FlockShared)) {
                ok = ::flock(fd, kind == LockKind::FlockExclusive ? LOCK_EX : LOCK_SH) == 0;
            } else if (ok) {
                // Zero l_start and l_len from the value initializer make the lock cover the whole
                // file.
                struct flock lock {};
                lock.l_type = write ? F_WRLCK : F_RDLCK;
                lock.l_whence = SEEK_SET;
                // F_SETLK fails at once instead of waiting if the lock cannot be taken.
                ok = ::fcntl(fd, F_SETLK, &lock) == 0;
            }
            const char answer = ok ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            char wait = 0;
            (void)!::read(release[0], &wait, 1);  // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        releaseFd_ = release[1];
        char answer = 0;
        // The result is true only if the fork succeeded and the child answered 'y'. A child that
        // exits without writing gives end of file, which reads as false.
        locked_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool locked() const { return locked_; }
    // Closing the write end releases the child, and waitpid then reaps it. By the time this
    // returns the lock is gone. The fields are reset to -1, so the destructor's second call does
    // nothing.
    void Release()
    {
        if (releaseFd_ >= 0)
            ::close(releaseFd_);
        releaseFd_ = -1;
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int releaseFd_ = -1;
    bool locked_ = false;
};

TEST(QueryDatabaseFileSize, SizesAndLocks)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    struct Row {
        const char* name;
        std::function<std::string()> make;  // yields the path to query
        LockKind lock;
        std::uint64_t expectedSize;
        bool expectedInUse;
    };
    // Names each file from its size and mode, so every row gets its own file. The mode is applied
    // after the content is written.
    const auto file = [&dir](std::size_t size, mode_t mode) {
        const std::string path = dir.File("f" + std::to_string(size) + "_" + std::to_string(mode));
        WriteFile(path, Bytes(size, 0x5A));
        ::chmod(path.c_str(), mode);
        return path;
    };
    // Missing paths and folders give size 0 and are not in use. A file locked by another process
    // gives size 0 and is in use, whatever the lock kind.
    const Row rows[] = {
        {"plain file", [&] { return file(12345, 0644); }, LockKind::None, 12345, false},
        {"empty file", [&] { return file(0, 0644); }, LockKind::None, 0, false},
        {"read-only file", [&] { return file(4000, 0444); }, LockKind::None, 4000, false},
        {"missing path", [&] { return dir.File("missing.gdb"); }, LockKind::None, 0, false},
        {"a folder", [&] { return dir.path().string(); }, LockKind::None, 0, false},
        {"exclusive BSD lock held elsewhere", [&] { return file(5000, 0644); }, LockKind::FlockExclusive, 0, true},
        {"shared BSD lock held elsewhere", [&] { return file(5001, 0644); }, LockKind::FlockShared, 0, true},
        {"POSIX write lock held elsewhere", [&] { return file(5002, 0644); }, LockKind::FcntlWrite, 0, true},
        {"POSIX read lock held elsewhere", [&] { return file(5003, 0644); }, LockKind::FcntlRead, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = r.make();
        LockHolder holder(path, r.lock);
        // Asserting that the child really holds the lock makes the in-use check below meaningful.
        ASSERT_EQ(holder.locked(), r.lock != LockKind::None);
        ReadingContext context;
        bool inUse = false;
        EXPECT_EQ(context.QueryDatabaseFileSize(path, inUse), r.expectedSize);
        EXPECT_EQ(inUse, r.expectedInUse);
        if (r.lock != LockKind::None) {
            // Once the other process lets go, the file is free again.
            holder.Release();
            inUse = false;
            // After release the same context must report the file's real size.
            EXPECT_EQ(context.QueryDatabaseFileSize(path, inUse), std::filesystem::file_size(path));
            EXPECT_FALSE(inUse);
        }
    }
}

// Readers probing the same file at the same time (two windows, a window and
// the command line) never take each other for a database server.
TEST(QueryDatabaseFileSize, ReadersProbingAtOnceDoNotHoldTheFileForEachOther)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("shared.gdb");
    ASSERT_TRUE(WriteFile(path, Database(4096, 10)));
    // Four processes, each running 300 size queries on one file, so their probes overlap.
    constexpr int kReaders = 4;
    std::vector<pid_t> readers;
    for (int i = 0; i < kReaders; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int round = 0; round < 300; ++round) {
                ReadingContext context;
                bool inUse = false;
                // 40960 is 10 pages of 4096 bytes. Any wrong size, or any round that finds the
                // file in use, ends the child with status 1.
                if (context.QueryDatabaseFileSize(path, inUse) != 40960 || inUse)
                    ::_exit(1);
            }
            ::_exit(0);
        }
        readers.push_back(pid);
    }
    for (const pid_t pid : readers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Each child's exit status carries its verdict back, because assertions inside a forked
        // child do not reach the parent's test.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a reader found the file in use";
    }
}

TEST(QueryDatabaseFileSize, LeavesTheOpenFileAlone)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const Bytes db = Database(4096, 10);
    ASSERT_TRUE(WriteFile(dir.File("open.gdb"), db));
    ASSERT_TRUE(WriteFile(dir.File("other.gdb"), Bytes(777)));
    ReadingContext context;
    ASSERT_TRUE(context.OpenDatabaseFile(dir.File("open.gdb")));
    bool inUse = false;
    // Querying a second file must not replace or disturb the file the context already has open.
    EXPECT_EQ(context.QueryDatabaseFileSize(dir.File("other.gdb"), inUse), 777u);
    ASSERT_NE(context.fileHandle, nullptr);
    EXPECT_EQ(context.fileSize, db.size());
    EXPECT_EQ(context.PageCount(), 10u);
    // The open file is still readable afterward: page 7's checksum word comes back.
    EXPECT_EQ(context.ReadProbeWord(7 * 4096 + 2), kPageChecksum);
}

// The damaged file is only ever opened for reading: a user who may not write
// it can still recover it, and the descriptor kept open is read-only.
TEST(QueryDatabaseFileSize, ReadOnlyFileOpensWithoutWriteAccess)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    ::chmod(dir.path().c_str(), 0755);
    const std::string path = dir.File("readonly.gdb");
    const Bytes db = Database(4096, 10);
    ASSERT_TRUE(WriteFile(path, db));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);

    // In a child that gives up root (tests often run as root, which may write
    // any file), so that write access is really refused.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Drops to a non-root group and user, setgid first, since after setuid the process may no
        // longer change its group. Exit code 10 marks a failed drop.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(10);
        if (::open(path.c_str(), O_RDWR) >= 0)
            ::_exit(11);  // write access was not refused: the check proves nothing
        ReadingContext context;
        bool inUse = false;
        if (context.QueryDatabaseFileSize(path, inUse) != db.size() || inUse)
            ::_exit(1);
        // Exit codes 1 and 2 tell a failed query apart from a failed open.
        if (!context.OpenDatabaseFile(path) || context.pageSize != 4096)
            ::_exit(2);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 10) << "could not drop privileges";
    ASSERT_NE(WEXITSTATUS(status), 11) << "the file was writable after all";
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The descriptor the context keeps is opened read-only.
    ReadingContext context;
    ASSERT_TRUE(context.OpenDatabaseFile(path));
    int accessMode = -1;
    // Finds the context's descriptor by matching each /proc/self/fd link against the path. It then
    // reads the octal flags line of that descriptor's fdinfo and keeps only the access-mode bits.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) != path)
            continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        while (info >> key) {
            if (key == "flags:") {
                std::string octal;
                info >> octal;
                accessMode = static_cast<int>(std::stoul(octal, nullptr, 8)) & O_ACCMODE;
            }
        }
    }
    // accessMode stays -1 if no descriptor for the path was found, which also fails.
    EXPECT_EQ(accessMode, O_RDONLY);
}

// Files the Firebird engine writes (a checksum word of 0, each page's own
// number at 12): the page size comes from the pages, with the header page
// intact, zeroed, or naming another size; neighbouring sizes score nothing.
TEST(PageSizeDetection, FirebirdFilesByTheirPages)
{
    if (::access("/usr/bin/isql-fb", X_OK) != 0)
        GTEST_SKIP() << "isql-fb not installed";
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    for (const std::uint32_t pageSize : {4096u, 8192u, 16384u}) {
        SCOPED_TRACE(pageSize);
        const std::string path = dir.File("fb" + std::to_string(pageSize) + ".fdb");
        // Pipes SQL into isql-fb through the shell to create a database with the given page size
        // and one row of data.
        const std::string create = "echo \"CREATE DATABASE '" + path + "' USER 'SYSDBA' PAGE_SIZE " +
                                   std::to_string(pageSize) +
                                   "; CREATE TABLE T (A INTEGER, B VARCHAR(40)); "
                                   "INSERT INTO T VALUES (1, 'one'); COMMIT;\" | /usr/bin/isql-fb -q >/dev/null 2>&1";
        if (std::system(create.c_str()) != 0 || !std::filesystem::exists(path))
            GTEST_SKIP() << "the embedded engine could not create a database";
        std::vector<std::byte> image(std::filesystem::file_size(path));
        {
            std::ifstream in(path, std::ios::binary);
            in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
        }
        // Bytes 2 and 3 of page 0 are zero. Detection here cannot lean on the checksum word and
        // must read the page size from the pages themselves.
        ASSERT_EQ(std::to_integer<unsigned>(image[2]) | std::to_integer<unsigned>(image[3]), 0u)
            << "a Firebird page carries no checksum";

        struct Variant {
            const char* name;
            std::function<void(std::vector<std::byte>&)> change;
        };
        const Variant variants[] = {
            {"intact", [](std::vector<std::byte>&) {}},
            {"header page zeroed",
             [pageSize](std::vector<std::byte>& bytes) { std::fill_n(bytes.begin(), pageSize, std::byte{0}); }},
            {"header page names 1024",
             [](std::vector<std::byte>& bytes) {
                 // Writes 1024 little-endian into bytes 16 and 17, the header field this variant
                 // overwrites.
                 bytes[16] = std::byte{0x00};
                 bytes[17] = std::byte{0x04};
             }},
        };
        for (const Variant& variant : variants) {
            SCOPED_TRACE(variant.name);
            std::vector<std::byte> bytes = image;
            variant.change(bytes);
            MemoryPageSource source(bytes);
            EXPECT_EQ(DetectPageSize(source), pageSize);
            // ScorePageSizes gives a valid count per candidate size. Every wrong size must score
            // 0, and the true size more than 10.
            for (const PageSizeScore& score : ScorePageSizes(source)) {
                if (score.pageSize != pageSize)
                    EXPECT_EQ(score.valid, 0u) << "size " << score.pageSize;
                else
                    EXPECT_GT(score.valid, 10u);
            }
        }
    }
}

// A file attached by the database engine itself (our platform's embedded
// engine through isql-fb) is reported in use while attached.
TEST(QueryDatabaseFileSize, FileAttachedByTheEngineIsInUse)
{
    if (::access("/usr/bin/isql-fb", X_OK) != 0)
        GTEST_SKIP() << "isql-fb not installed";
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("attached.fdb");
    const std::string create = "echo \"CREATE DATABASE '" + path +
                               "' USER 'SYSDBA';\" | /usr/bin/isql-fb -q >/dev/null 2>&1";
    if (std::system(create.c_str()) != 0 || !std::filesystem::exists(path))
        GTEST_SKIP() << "the embedded engine could not create a database";

    // Opening isql-fb with a write pipe keeps the database attached for as long as the pipe stays
    // open.
    FILE* session = ::popen(("/usr/bin/isql-fb -q -user SYSDBA '" + path + "' >/dev/null 2>&1").c_str(), "w");
    ASSERT_NE(session, nullptr);
    ReadingContext context;
    bool inUse = false;
    std::uint64_t size = 1;
    // Polls up to 300 times at 100 ms, about 30 seconds, because the attach takes effect only some
    // time after popen returns.
    for (int attempt = 0; attempt < 300 && !inUse; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        size = context.QueryDatabaseFileSize(path, inUse);
    }
    EXPECT_TRUE(inUse);
    // A file in use reports size 0.
    EXPECT_EQ(size, 0u);
    ::pclose(session);  // end of input: isql detaches and exits

    inUse = false;
    // After detaching, the size query must give the file's real size and find it free.
    EXPECT_EQ(context.QueryDatabaseFileSize(path, inUse), std::filesystem::file_size(path));
    EXPECT_FALSE(inUse);
}

TEST(ReadingContext, SeekByModes)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Row {
        const char* name;
        std::int64_t start;
        std::int16_t distance;
        int mode;
        std::int64_t expected;
    };
    // Forward takes the distance as an unsigned 16-bit count, so -1 moves 65535 (10 + 65535 =
    // 65545). Backward moves only on a negative distance and stops at 0. Any other mode leaves the
    // position where it is. Forward near the int64 limit stops at the limit.
    const Row rows[] = {
        {"forward 0 asks for the position", 500, 0, kSeekForward, 500},
        {"forward 4", 500, 4, kSeekForward, 504},
        {"forward 32767", 0, 32767, kSeekForward, 32767},
        {"forward distance -32768 is 32768", 10, -32768, kSeekForward, 32778},
        {"forward distance -1 is 65535", 10, -1, kSeekForward, 65545},
        {"backward 1", 500, -1, kSeekBackward, 499},
        {"backward 2", 500, -2, kSeekBackward, 498},
        {"backward 32768", 40000, -32768, kSeekBackward, 7232},
        {"backward with a positive distance does not move", 500, 5, kSeekBackward, 500},
        {"backward never before 0", 3, -10, kSeekBackward, 0},
        {"mode 0 does not move", 500, 9, 0, 500},
        {"mode 1 does not move", 500, 9, 1, 500},
        {"mode 9 does not move", 500, -9, 9, 500},
        {"mode -1 does not move", 500, 9, -1, 500},
        {"forward at the far end holds there", kMax - 10, -1, kSeekForward, kMax},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ReadingContext context;
        context.Seek(static_cast<std::uint64_t>(r.start));
        // SeekBy returns the new position, and both position and lastPosition must hold it.
        EXPECT_EQ(context.SeekBy(r.distance, r.mode), r.expected);
        EXPECT_EQ(context.position, r.expected);
        EXPECT_EQ(context.lastPosition, r.expected);
    }
}

TEST(ReadingContext, ReadsAndPositions)
{
    Bytes b(64);
    // Byte k holds 0xA0 + k, so each value read names its own offset.
    for (std::size_t k = 0; k < b.size(); ++k)
        b[k] = static_cast<std::uint8_t>(0xA0 + k);
    ReadingContext context;
    context.fileHandle = Memory(b);
    context.Seek(1);
    EXPECT_EQ(context.ReadByte(), 0xA1);
    // Reads little-endian from the current position. Word bytes 2 and 3 give 0xA3A2, and the long
    // that follows covers bytes 4 to 7.
    EXPECT_EQ(context.ReadWord(), 0xA3A2);
    EXPECT_EQ(context.ReadLong(), 0xA7A6A5A4u);
    // 1 + 1 + 2 + 4 = 8. bytesRead holds the size of the last read only, the 4 bytes of the long.
    EXPECT_EQ(context.lastPosition, 8);
    EXPECT_EQ(context.bytesRead, 4u);
    // Past the end: zeros, the position still moves.
    context.Seek(62);
    // From 62 only bytes 0xDE and 0xDF exist; the two bytes past the end are zero, giving
    // 0x0000DFDE.
    EXPECT_EQ(context.ReadLong(), 0x0000DFDEu);
    EXPECT_EQ(context.lastPosition, 66);
    // Offsets beyond the signed range are held at its end and read zero.
    EXPECT_EQ(context.Seek(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(context.ReadLong(), 0u);
    EXPECT_EQ(context.lastPosition, std::numeric_limits<std::int64_t>::max());
}

TEST(ReadingContext, ReadStoredString)
{
    // Stored bytes are decoded through WIN1252 into UTF-8, so 0xE9 comes back as the two bytes C3
    // A9.
    ASSERT_TRUE(SetCodePage("WIN1252"));
    struct Row {
        const char* name;
        Bytes bytes;
        std::uint16_t length;
        bool skipLengthWord;
        std::string text;
        std::int64_t endPosition;
    };
    // The position always advances by length, even when a zero ends the text early or the string
    // runs past the file. With the skip, the first 4 bytes are passed over. When the length is
    // below 4, the text is empty and the position still moves 4.
    const Row rows[] = {
        {"plain text", {'N', 'A', 'M', 'E', 'X'}, 4, false, "NAME", 4},
        {"text through the code page", {'c', 'a', 'f', 0xE9}, 4, false, "caf\xC3\xA9", 4},
        {"ends at the first zero", {'A', 'B', 0, 'C'}, 4, false, "AB", 4},
        {"length word skipped", {9, 0, 9, 0, 'D', 'E', 'F'}, 7, true, "DEF", 7},
        {"length below 4 with the skip", {1, 2, 3, 4, 'Z'}, 3, true, "", 4},
        {"runs past the end of the file", {'E', 'N', 'D'}, 10, false, "END", 10},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ReadingContext context;
        context.fileHandle = Memory(r.bytes);
        context.Seek(0);
        EXPECT_EQ(context.ReadStoredString(r.length, r.skipLengthWord), r.text);
        EXPECT_EQ(context.lastPosition, r.endPosition);
    }
}

TEST(ReadingContext, FormatTimeStamp)
{
    // "Thursday, December 10, 2026  04:29:58  AM": weekday, month, 2-digit
    // day, year, two blanks, 12-hour time, two blanks, AM/PM.
    const std::string stamp = FormatTimeStamp();
    SCOPED_TRACE(stamp);
    const std::vector<std::string> days = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                           "Friday", "Saturday", "Sunday"};
    const std::vector<std::string> months = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
    // The weekday ends at the first ", ", and the month runs up to the next blank.
    const auto comma = stamp.find(", ");
    ASSERT_NE(comma, std::string::npos);
    EXPECT_NE(std::find(days.begin(), days.end(), stamp.substr(0, comma)), days.end());
    const auto space = stamp.find(' ', comma + 2);
    ASSERT_NE(space, std::string::npos);
    EXPECT_NE(std::find(months.begin(), months.end(), stamp.substr(comma + 2, space - comma - 2)), months.end());
    const std::string rest = stamp.substr(space + 1);  // "10, 2026  04:29:58  AM"
    // Everything after the month has a fixed width of 22 characters.
    ASSERT_EQ(rest.size(), 22u);
    const auto digits = [&rest](std::size_t at, std::size_t n) {
        return std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(at),
                           rest.begin() + static_cast<std::ptrdiff_t>(at + n), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Checks the digit fields at fixed offsets: day at 0, year at 4, hours at 10, minutes at 13,
    // seconds at 16.
    EXPECT_TRUE(digits(0, 2) && digits(4, 4) && digits(10, 2) && digits(13, 2) && digits(16, 2));
    EXPECT_EQ(rest.substr(2, 2), ", ");
    EXPECT_EQ(rest.substr(8, 2), "  ");
    EXPECT_EQ(rest[12], ':');
    EXPECT_EQ(rest[15], ':');
    EXPECT_EQ(rest.substr(18, 2), "  ");
    EXPECT_TRUE(rest.substr(20) == "AM" || rest.substr(20) == "PM");
    // Hours use the 12-hour clock, so 00 and 13 to 23 are rejected.
    const int hour = std::stoi(rest.substr(10, 2));
    EXPECT_TRUE(hour >= 1 && hour <= 12);
}

}  // namespace
}  // namespace ravelin::ods
