/*
 * Writes the records a repair could not insert to a CSV file beside the target. SetAside turns
 * each record, and the first record of each table also its heading, into lines with CsvLine and
 * passes them to Append. Append marks the file used and writes through the FreshFile. Finish
 * commits the file only when something was appended. A failed write or commit goes through
 * LogFailure, which logs once per object and only while a link is set.
 */
#include "writer/damagedrecords.h"

#include "ods/textcodec.h"
#include "writer/targetconnection.h"

namespace ravelin::writer {

std::string DamagedRecordsPath(const std::string& targetPath) { return LocalTargetPath(targetPath) + "Damaged.csv"; }

// Fields {a, b,c, x"y} give a,"b,c","x""y" followed by CR LF. A field is quoted only when it holds
// a comma, quote, CR or LF. An empty vector gives just CR LF.
std::string CsvLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0)
            line += ',';
        const std::string& field = fields[i];
        if (field.find_first_of(",\"\r\n") == std::string::npos) {
            line += field;
            continue;
        }
        line += '"';
        for (const char c : field) {
            if (c == '"')
                line += '"';
            line += c;
        }
        line += '"';
    }
    return line + "\r\n";
}

bool DamagedRecordFile::SetAside(const catalogue::TableNode& table, std::uint32_t page, std::uint16_t slot,
                                 const std::vector<std::string>& cells)
{
    if (file_.Failed())
        return false;
    std::string text;
    // A table gets its heading only with its first record, so later records of the same table are
    // bare lines.
    if (headed_.count(table.name) == 0) {
        std::vector<std::string> heading{"TABLE", "PAGE", "SLOT"};
        for (const catalogue::COLUMN& column : table.columns)
            heading.push_back(column.name);
        text += CsvLine(heading);
    }
    std::vector<std::string> fields{table.name, std::to_string(page), std::to_string(slot)};
    fields.insert(fields.end(), cells.begin(), cells.end());
    text += CsvLine(fields);
    if (!Append(text))
        return false;
    // The table counts as headed only after the write succeeded.
    headed_.insert(table.name);
    return true;
}

void DamagedRecordFile::LogFailure()
{
    // Logged once: the records that follow are not kept either, and the
    // repair's outcome names them among the records not copied.
    if (logged_ || link_ == nullptr)
        return;
    logged_ = true;
    link_->Log("Damaged records could not be written to " + ods::ShownText(file_.ErrorText()));
}

bool DamagedRecordFile::Append(const std::string& text)
{
    // Set even when the write fails, so Finish still goes to Commit and reports the outcome.
    used_ = true;
    if (file_.Write(text))
        return true;
    LogFailure();
    return false;
}

bool DamagedRecordFile::Finish()
{
    // With nothing set aside no file is put in place and nothing is logged.
    if (!used_)
        return true;
    const bool kept = file_.Commit();
    if (!kept)
        LogFailure();
    else if (link_ != nullptr)
        link_->Log("Damaged records are set aside in " + ods::ShownText(path_));
    // The blank line follows whichever line was logged, including after a failure that was already
    // logged earlier.
    if (link_ != nullptr)
        link_->Blank();
    return kept;
}

}  // namespace ravelin::writer
