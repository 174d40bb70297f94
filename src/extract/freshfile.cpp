/*
 * Writes a file so that its final name only ever holds the old file or the whole new one. Open
 * makes a hidden temporary file beside the final name, Write appends to it, and Commit flushes,
 * closes and renames it over the final name. Write and Commit both call Open first, so neither
 * needs an explicit Open. The first failure is sticky: Fail records its text and discards the
 * temporary file, and every later call returns false.
 */
#include "extract/freshfile.h"

#include <cerrno>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace ravelin::extract {
namespace {

// Tries at new temporary names before giving up (each taken name is
// someone's file: it is left alone).
constexpr int kTempNameTries = 100;

// A hidden name beside name (in the same folder): "." + name + "." and
// eight hexadecimal digits.
std::string TempNameFor(const std::string& name)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device random;
    // The eight digits take the bits four at a time from the low end: 0x1234abcd gives "dcba4321".
    std::uint32_t bits = random();
    std::string suffix;
    for (int i = 0; i < 8; ++i, bits >>= 4)
        suffix += kDigits[bits & 15u];
    // The dot goes before the last path part, so "out/data.fdb" becomes "out/.data.fdb.dcba4321",
    // and a bare "data.fdb" becomes ".data.fdb.dcba4321".
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return name.substr(0, start) + "." + name.substr(start) + "." + suffix;
}

}  // namespace

FreshFile::FreshFile(std::string path) : folderFd_(AT_FDCWD), name_(path), shownPath_(std::move(path)) {}

FreshFile::FreshFile(int folderFd, std::string name, std::string shownPath)
    : folderFd_(folderFd), name_(std::move(name)), shownPath_(std::move(shownPath))
{
}

FreshFile::~FreshFile()
{
    if (!committed_)
        Discard();
}

bool FreshFile::Fail(int error)
{
    if (!failed_) {
        failed_ = true;
        // Only the first failure's text is kept; an error of 0 is reported as EIO.
        errorText_ = shownPath_ + ": " + std::generic_category().message(error != 0 ? error : EIO);
    }
    Discard();
    return false;
}

bool FreshFile::Open()
{
    if (failed_)
        return false;
    if (opened_)
        return true;
    // This is set before the attempts, so a failed Open is not tried again.
    opened_ = true;
    for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
        tempName_ = TempNameFor(name_);
        fd_ = ::openat(folderFd_, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ >= 0)
            return true;
        // A taken name (EEXIST) or an interruption moves on to a fresh name; any other error ends
        // the attempts.
        if (errno != EEXIST && errno != EINTR)
            break;
    }
    const int error = errno;
    // The name is cleared so that Discard cannot unlink a file that someone else already holds
    // under it.
    tempName_.clear();
    return Fail(error);
}

bool FreshFile::Write(std::string_view bytes)
{
    if (!Open())
        return false;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing is a full disk.
        if (written <= 0)
            return Fail(written < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool FreshFile::Commit()
{
    if (committed_)
        return true;
    if (!Open())
        return false;
    if (::fsync(fd_) != 0)
        return Fail(errno);
    const int fd = fd_;
    // fd_ is cleared before close, so the Discard inside Fail does not close the descriptor a
    // second time.
    fd_ = -1;
    if (::close(fd) != 0)
        return Fail(errno);
    if (::renameat(folderFd_, tempName_.c_str(), folderFd_, name_.c_str()) != 0)
        return Fail(errno);
    committed_ = true;
    tempName_.clear();
    return true;
}

void FreshFile::Discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempName_.empty()) {
        ::unlinkat(folderFd_, tempName_.c_str(), 0);
        tempName_.clear();
    }
}

bool WriteFreshFile(const std::string& path, std::string_view bytes, std::string& errorText)
{
    FreshFile file(path);
    if (file.Write(bytes) && file.Commit())
        return true;
    errorText = file.ErrorText();
    return false;
}

}  // namespace ravelin::extract
