#pragma once

// The log report: the lines of the log pane saved as a text file, UTF-16
// little-endian without a byte-order mark, each line followed by CR LF.

#include <string>
#include <string_view>
#include <vector>

namespace ravelin::job {

// The first line of every log.
inline constexpr const char* kLogHeaderLine = "Ravelin Database(s) Log Report.........................";

// The report's bytes for lines (UTF-8 texts), in order.
std::string EncodeLogReport(const std::vector<std::string>& lines);

// Writes the report of lines as the file at path, fresh (extract/freshfile.h):
// a file or a link of that name is replaced, not written through. Yields
// false with errorText saying why when the file cannot be written.
bool WriteLogReport(const std::string& path, const std::vector<std::string>& lines, std::string& errorText);

}  // namespace ravelin::job
