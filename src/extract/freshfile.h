#pragma once

// The files a repair writes for itself (the side files and the script beside
// the target, the set-aside file, the blob files, the log report) are
// created fresh on every run. The bytes go to a new temporary file in the
// same folder, created with O_CREAT | O_EXCL | O_NOFOLLOW, so that nothing
// already there is opened or followed; Commit then renames it over the
// final name. rename replaces a link or an older file of that name itself,
// never what a link points at, and the final name holds either what was
// there before or the whole new file. A directory in the final name's
// place makes Commit fail. Nothing here is ever appended to across runs.

#include <string>
#include <string_view>

namespace ravelin::extract {

class FreshFile {
public:
    // path: the final name, its folder must exist.
    explicit FreshFile(std::string path);
    // name: the final name inside the folder open as folderFd (which must
    // stay open while this object lives); shownPath: the path the error
    // texts name.
    FreshFile(int folderFd, std::string name, std::string shownPath);
    // An uncommitted temporary file is removed.
    ~FreshFile();
    FreshFile(const FreshFile&) = delete;
    FreshFile& operator=(const FreshFile&) = delete;

    // Creates the temporary file (once; Write does it when needed). False
    // when it cannot be created.
    bool Open();
    // Appends bytes; false once anything has failed.
    bool Write(std::string_view bytes);
    // Flushes the bytes to the disk, closes the temporary file and renames
    // it over the final name (opening it first when nothing was written: an
    // empty file). False when any step failed, now or before; the temporary
    // file is removed then.
    bool Commit();
    // Closes and removes the temporary file; the final name is not touched.
    void Discard();

    bool Failed() const { return failed_; }
    bool Committed() const { return committed_; }
    // The final name's path and, once something failed, "path: reason".
    const std::string& Path() const { return shownPath_; }
    const std::string& ErrorText() const { return errorText_; }

private:
    bool Fail(int error);

    int folderFd_;
    std::string name_;       // the final name, relative to folderFd_
    std::string shownPath_;  // the final name as error texts show it
    std::string tempName_;   // the temporary file's name, relative to folderFd_
    int fd_ = -1;
    bool opened_ = false;
    bool failed_ = false;
    bool committed_ = false;
    std::string errorText_;
};

// Writes bytes as the file at path, fresh (see FreshFile). False with
// errorText ("path: reason") when any step failed.
bool WriteFreshFile(const std::string& path, std::string_view bytes, std::string& errorText);

}  // namespace ravelin::extract
