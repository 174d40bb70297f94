/*
 * Converts each UTF-8 log line to UTF-16 little-endian, follows it with CR LF, and writes the
 * whole report as a fresh file; a failed write becomes an error text.
 */
#include "job/logreport.h"

#include "extract/freshfile.h"
#include "ods/textcodec.h"

namespace ravelin::job {

std::string EncodeLogReport(const std::vector<std::string>& lines)
{
    // CR LF in UTF-16LE: each character is followed by its zero high byte, four bytes in all.
    static constexpr char kLineEnd[] = {'\r', '\0', '\n', '\0'};
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += ods::Utf8ToUtf16Le(line);
        bytes.append(kLineEnd, sizeof kLineEnd);
    }
    return bytes;
}

bool WriteLogReport(const std::string& path, const std::vector<std::string>& lines, std::string& errorText)
{
    std::string failure;
    if (extract::WriteFreshFile(path, EncodeLogReport(lines), failure))
        return true;
    errorText = "cannot create the report file " + failure;
    return false;
}

}  // namespace ravelin::job
