/*
 * Screens text read from a damaged file before it goes into SQL, scripts or log lines. Defaults
 * pass only as one literal value. Queries, expressions and CHECK clauses pass only when
 * ods::SplitSqlText yields closed pieces, with no control byte but tab and line breaks, balanced
 * parentheses and no ";" outside literals and comments. Script bodies are also tested against the
 * terminator written after them.
 */
#include "writer/sqlnames.h"

#include <algorithm>
#include <array>

#include "catalogue/schemamodel.h"
#include "ods/sqltext.h"
#include "ods/textcodec.h"

namespace ravelin::writer {
namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Accepts an optional sign, digits with an optional fraction, and an optional exponent that needs
// its own digits: "-1.5e3", ".5" and "5." pass, while "." fails for lack of digits and "1e" fails
// at its exponent.
bool IsNumber(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponent = 0;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++exponent;
        }
        if (exponent == 0)
            return false;
    }
    return i == text.size();
}

// A string literal delimited by quote, the delimiter doubled inside. Yields
// its content with the doubled delimiters made single.
std::optional<std::string> QuotedContent(std::string_view text, char quote)
{
    // A lone delimiter inside rejects the whole text: 'it''s' yields it's, but 'it's' yields
    // nothing.
    if (text.size() < 2 || text.front() != quote || text.back() != quote)
        return std::nullopt;
    std::string content;
    const std::string_view inner = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == quote) {
            if (i + 1 >= inner.size() || inner[i + 1] != quote)
                return std::nullopt;
            ++i;
        }
        content.push_back(inner[i]);
    }
    return content;
}

std::string SingleQuoted(std::string_view content)
{
    std::string out = "'";
    for (char c : content) {
        out.push_back(c);
        if (c == '\'')
            out.push_back('\'');
    }
    out.push_back('\'');
    return out;
}

// Both forms come back single-quoted: "a'b" becomes 'a''b', its inner single quote doubled by
// SingleQuoted.
std::optional<std::string> StringLiteral(std::string_view text)
{
    if (auto content = QuotedContent(text, '\''))
        return SingleQuoted(*content);
    if (auto content = QuotedContent(text, '"'))
        return SingleQuoted(*content);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> SafeDefaultText(std::string_view text)
{
    // Blanks at both ends are dropped first; numbers and the listed words then come back exactly
    // as written, in their own letter case.
    const std::string_view value = Trimmed(text);
    if (value.empty())
        return std::nullopt;
    if (IsNumber(value))
        return std::string(value);
    if (auto literal = StringLiteral(value))
        return literal;
    static constexpr std::array<std::string_view, 11> kWords = {
        "NULL", "USER", "CURRENT_USER", "CURRENT_ROLE", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
        "LOCALTIME", "LOCALTIMESTAMP", "TRUE", "FALSE"};
    for (std::string_view word : kWords) {
        if (catalogue::EqualsNoCase(value, word))
            return std::string(value);
    }
    // DATE '2004-01-31', TIME '...', TIMESTAMP '...'
    const std::size_t blank = value.find_first_of(" \t\r\n");
    // Only the first word is compared, and whatever blanks followed it shrink to one space:
    // "timestamp \t 'x'" gives "timestamp 'x'".
    if (blank != std::string_view::npos) {
        const std::string_view word = value.substr(0, blank);
        if (catalogue::EqualsNoCase(word, "DATE") || catalogue::EqualsNoCase(word, "TIME") ||
            catalogue::EqualsNoCase(word, "TIMESTAMP")) {
            if (auto literal = StringLiteral(Trimmed(value.substr(blank))))
                return std::string(word) + " " + *literal;
        }
    }
    return std::nullopt;
}

// Each byte below 0x20 and the byte 0x7F becomes one "?", so the length is kept; bytes above 0x7F,
// such as parts of UTF-8 characters, pass unchanged.
std::string LoggableName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
    }
    return out;
}

namespace {

using ods::SqlPiece;
using ods::SqlPieceKind;

bool IsControlByte(char c, bool lineBreaksAllowed)
{
    const auto byte = static_cast<unsigned char>(c);
    if (lineBreaksAllowed && (c == '\t' || c == '\n' || c == '\r'))
        return false;
    return byte < 0x20 || byte == 0x7F;
}

// The text's pieces when every one is closed and no control character but
// tab, line feed and carriage return occurs; nothing otherwise.
std::optional<std::vector<SqlPiece>> ClosedPieces(std::string_view text)
{
    for (char c : text) {
        if (IsControlByte(c, true))
            return std::nullopt;
    }
    std::vector<SqlPiece> pieces = ods::SplitSqlText(text);
    for (const SqlPiece& piece : pieces) {
        if (!piece.closed)
            return std::nullopt;
    }
    return pieces;
}

// Whether the parentheses outside literals and comments balance, never
// closing more than were opened, and no ";" stands outside them either.
bool BalancedWithoutTerminator(const std::vector<SqlPiece>& pieces)
{
    // Only Text pieces are scanned: "(a = ';')" passes because its ";" lies in a literal, while
    // ")a(" fails at depth -1 even though its counts match.
    long depth = 0;
    for (const SqlPiece& piece : pieces) {
        if (piece.kind != SqlPieceKind::Text)
            continue;
        for (char c : piece.text) {
            if (c == ';')
                return false;
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            if (depth < 0)
                return false;
        }
    }
    return depth == 0;
}

// Whether the parenthesis at the start of text (outside literals and
// comments) closes at its last byte.
bool WrappedWhole(const std::vector<SqlPiece>& pieces, std::string_view text)
{
    if (text.empty() || text.front() != '(' || text.back() != ')')
        return false;
    // at is the byte offset in text, and pieces other than Text only advance it. For "(a) + (b)",
    // depth first returns to 0 at offset 2, and 3 differs from the size 9, so the text is not
    // wrapped whole.
    long depth = 0;
    std::size_t at = 0;
    for (const SqlPiece& piece : pieces) {
        if (piece.kind != SqlPieceKind::Text) {
            at += piece.text.size();
            continue;
        }
        for (char c : piece.text) {
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            if (depth == 0)
                return at + 1 == text.size();
            ++at;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> OneExpression(std::string_view expression)
{
    const std::string_view text = Trimmed(expression);
    const std::optional<std::vector<SqlPiece>> pieces = ClosedPieces(text);
    if (text.empty() || !pieces || !BalancedWithoutTerminator(*pieces))
        return std::nullopt;
    // A text wrapped whole is kept as it is, and anything else gets one more pair: "a + b" becomes
    // "(a + b)" and "(a) + (b)" becomes "((a) + (b))".
    if (WrappedWhole(*pieces, text))
        return std::string(text);
    return "(" + std::string(text) + ")";
}

std::optional<std::string> OneCheckClause(std::string_view source)
{
    const std::string_view text = Trimmed(source);
    // The first five bytes are compared without regard to case, so "check(x > 0)" passes and comes
    // back as written; "CHECK (x > 0), y" fails because its condition no longer ends at the
    // closing parenthesis.
    if (text.size() < 5 || !catalogue::EqualsNoCase(text.substr(0, 5), "CHECK"))
        return std::nullopt;
    const std::string_view condition = Trimmed(text.substr(5));
    const std::optional<std::vector<SqlPiece>> pieces = ClosedPieces(condition);
    if (!pieces || !BalancedWithoutTerminator(*pieces) || !WrappedWhole(*pieces, condition))
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> OneQuery(std::string_view query)
{
    const std::string_view text = Trimmed(query);
    const std::optional<std::vector<SqlPiece>> pieces = ClosedPieces(text);
    // Unlike OneExpression, the query is never wrapped: it comes back only trimmed.
    if (text.empty() || !pieces || !BalancedWithoutTerminator(*pieces))
        return std::nullopt;
    return std::string(text);
}

namespace {

// Whether the first terminator isql-fb finds in the body as the script
// writes it, followed by the terminator, is that terminator: none inside
// the body, and none made of the body's last bytes and the terminator's
// first ("…!" then "!!" reads as "…!!!", which ends a byte early).
bool EndsAtItsTerminator(std::string_view body, std::string_view terminator)
{
    const std::string written = ScriptBody(body);
    // The search stops at written.size() at the latest, where the appended terminator begins. An
    // earlier hit means the body would end early: body "a ^ b" with "^" is found at 2, not 5.
    return (written + std::string(terminator)).find(terminator) == written.size();
}

}  // namespace

bool FitsScript(std::string_view body, std::string_view terminator)
{
    // ClosedPieces runs on the body as given, while the terminator test uses the ScriptBody form
    // with its added line feed.
    return !terminator.empty() && EndsAtItsTerminator(body, terminator) && ClosedPieces(body).has_value();
}

std::string ScriptBody(std::string_view body)
{
    const std::vector<SqlPiece> pieces = ods::SplitSqlText(body);
    // A body ending in "-- note" gets a line feed, so the terminator written after it starts a new
    // line instead of falling inside the comment.
    const bool lineComment = !pieces.empty() && pieces.back().kind == SqlPieceKind::LineComment;
    return std::string(body) + (lineComment ? "\n" : "");
}

std::string ScriptTerminator(const std::vector<std::string_view>& bodies)
{
    static constexpr std::array<std::string_view, 4> kTerminators = {"^", "!!", "#~#", "^~^~^"};
    // The candidates are tried in order: a body containing "^" moves the choice to "!!" for every
    // body. An empty list chooses "^", because all_of holds.
    for (std::string_view terminator : kTerminators) {
        if (std::all_of(bodies.begin(), bodies.end(), [terminator](std::string_view body) {
                return EndsAtItsTerminator(body, terminator);
            }))
            return std::string(terminator);
    }
    // Bodies holding every one of them are commented out (FitsScript).
    return std::string(kTerminators.front());
}

std::string CommentedOut(std::string_view text)
{
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        // The text is split at line feeds, and a carriage return before each is dropped: a, CR LF,
        // b gives "-- a" and "-- b". Empty text, or text ending in a line feed, ends with a bare
        // "-- " line.
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out += "-- " + ods::ShownText(line) + "\n";
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return out;
}

}  // namespace ravelin::writer
