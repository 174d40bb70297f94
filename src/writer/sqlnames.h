#pragma once

// Default texts and names read from a damaged file on their way into SQL
// and log lines. Names go into statements through catalogue::TargetNames; a
// default only when it is one literal value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravelin::writer {

// The default text to write after " DEFAULT ", or nothing when the stored
// text is not one literal value. Accepted: a number, a string in single
// quotes (quotes inside doubled), NULL, USER, the CURRENT_ and LOCAL time
// words, TRUE, FALSE, and DATE, TIME or TIMESTAMP followed by a quoted
// string. Blanks around the value are dropped; a string in double quotes
// (an old dialect's string) is rewritten in single quotes.
std::optional<std::string> SafeDefaultText(std::string_view text);

// A name as a log line may show it: control characters become "?".
std::string LoggableName(std::string_view name);

// Source texts read from the file (view queries, CHECK and COMPUTED BY
// expressions, trigger and procedure bodies) go into statements and scripts
// only when they are one whole piece of their kind: every string literal,
// delimited identifier and comment closed, no control character other than
// tab, line feed and carriage return, and nothing that could end the
// statement early. Anything else is kept only as a comment.

// expression in parentheses, as COMPUTED BY takes it (the text itself when
// its first parenthesis closes at its end): when it is one expression with
// balanced parentheses and no ";" outside literals and comments.
std::optional<std::string> OneExpression(std::string_view expression);

// source when it is "CHECK" followed by one parenthesized condition and
// nothing after it (as ALTER TABLE ... ADD and ALTER DOMAIN ... ADD take it,
// where a comma would add another change); blanks around it dropped.
std::optional<std::string> OneCheckClause(std::string_view source);

// A view's query when it is one query: balanced parentheses and no ";"
// outside literals and comments.
std::optional<std::string> OneQuery(std::string_view query);

// Whether a trigger's or procedure's body may stand in a script between
// SET TERM terminator and the terminator: every piece closed, no control
// character but tab, line feed and carriage return, and the first
// terminator in the body followed by the terminator is that one (isql-fb
// ends the statement at its first terminator: none may stand inside the
// body, nor be made of its last bytes and the terminator's first).
bool FitsScript(std::string_view body, std::string_view terminator);

// body as it stands before its terminator in a script: followed by a line
// break when it ends in a line comment, which would hide the terminator.
std::string ScriptBody(std::string_view body);

// The script's terminator for bodies: "^", or the first of a few others
// that every one of bodies fits (FitsScript).
std::string ScriptTerminator(const std::vector<std::string_view>& bodies);

// text as SQL comment lines: each line "-- " followed by the line shown
// escaped (ods::ShownText), so that no byte of it can end the comment.
std::string CommentedOut(std::string_view text);

}  // namespace ravelin::writer
