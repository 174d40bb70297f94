#pragma once

// The text files beside the target database that keep the CREATE VIEW and
// CREATE INDEX statements of a repair: UTF-16LE without a byte-order mark,
// each statement followed by ";" and CR LF CR LF. Each is written fresh by
// every repair (extract/freshfile.h): kept open as a temporary file beside
// the target while the repair runs and put in place at its end, replacing
// what an earlier repair left there (a link of that name is replaced, not
// followed); never added to.

#include <map>
#include <memory>
#include <string>

#include "extract/freshfile.h"

namespace ravelin::writer {

enum class SideFileKind { Views = 20, Indices = 21 };

// The side file's path: the target path with "Views.txt" or "Indices.txt"
// appended directly (blank.fdb gives blank.fdbViews.txt). A server path
// ("host:/data/blank.fdb") loses its server part: the side files are
// written on this machine, at the file path the server uses.
std::string SideFilePath(const std::string& targetPath, SideFileKind kind);

// The bytes one statement adds to a side file: the statement, ";" and CR LF
// CR LF, as UTF-16LE.
std::string SideFileText(const std::string& statement);

// The side files of one repair, by path.
class SideFiles {
public:
    // Creates the file's temporary file when this repair has not yet.
    // Yields false when it cannot be (or has failed before).
    bool Open(const std::string& path);
    // Opens the file when needed and appends statement (SideFileText).
    // Yields whether everything was written.
    bool Append(const std::string& path, const std::string& statement);
    // Puts every file opened in place. Yields false when one failed, now or
    // before.
    bool Finish();
    // Why the file failed ("path: reason"); empty while it has not.
    std::string FailureText(const std::string& path) const;

private:
    std::map<std::string, std::unique_ptr<extract::FreshFile>> files_;
};

}  // namespace ravelin::writer
