#pragma once

// The set-aside file of a repair: the damaged records it did not insert,
// with their readable cells, beside the target database so that nothing
// readable is lost. UTF-8 CSV (RFC 4180: fields with a comma, a quote or a
// line break are quoted, quotes doubled; CR LF line ends). Before the first
// record of each table a heading line names the fields: TABLE, PAGE, SLOT
// and the table's columns; each record is then its table, data page, slot
// and one cell per column (empty where the value is NULL or unreadable).
// The file is written fresh by each repair (extract/freshfile.h): the first
// record set aside creates a temporary file beside the target, Finish puts it
// in place at the repair's end, replacing what an earlier repair left (a
// link of that name is replaced, not followed). Used on the recovery worker
// thread.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "extract/freshfile.h"
#include "extract/tabletransfer.h"
#include "job/frame.h"

namespace ravelin::writer {

// The set-aside file's path: the target path with "Damaged.csv" appended
// directly (blank.fdb gives blank.fdbDamaged.csv), on this machine as the
// side files are.
std::string DamagedRecordsPath(const std::string& targetPath);

// One CSV line: the fields joined by commas, quoted where needed, CR LF.
std::string CsvLine(const std::vector<std::string>& fields);

// The set-aside file of one repair.
class DamagedRecordFile final : public extract::DamagedRecordSink {
public:
    explicit DamagedRecordFile(std::string path) : file_(path), path_(std::move(path)) {}

    // Where the file's place and a failure are logged: the link of the job
    // now running.
    void SetLink(job::WorkerLink* link) { link_ = link; }

    bool SetAside(const catalogue::TableNode& table, std::uint32_t page, std::uint16_t slot,
                  const std::vector<std::string>& cells) override;

    // Puts the file in place when a record was set aside and logs where
    // ("Damaged records are set aside in F", then a blank line). False (and
    // logged) when the file failed, now or before: none of the records set
    // aside is kept then.
    bool Finish();

    // The file's path.
    const std::string& Location() const override { return path_; }

private:
    bool Append(const std::string& text);
    void LogFailure();

    extract::FreshFile file_;
    std::string path_;
    job::WorkerLink* link_ = nullptr;
    bool used_ = false;    // a record was set aside (or tried)
    bool logged_ = false;  // the failure is logged
    std::set<std::string> headed_;  // tables whose heading line is written
};

}  // namespace ravelin::writer
