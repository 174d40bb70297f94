#include "ods/sqltext.h"

namespace ravelin::ods {
namespace {

// The end of a piece delimited by quote that starts at start: after the
// quote that is not doubled, or text.size() when there is none (closed
// false).
std::size_t QuotedEnd(std::string_view text, std::size_t start, char quote, bool& closed)
{
    std::size_t at = start + 1;
    while (at < text.size()) {
        if (text[at] == quote) {
            // A doubled quote stands for one quote inside the piece. For 'it''s' the scan steps
            // over both quotes at 3 and 4 and closes at 6, returning 7.
            if (at + 1 < text.size() && text[at + 1] == quote) {
                at += 2;
                continue;
            }
            closed = true;
            return at + 1;
        }
        ++at;
    }
    closed = false;
    return text.size();
}

}  // namespace

std::vector<SqlPiece> SplitSqlText(std::string_view text)
{
    std::vector<SqlPiece> pieces;
    std::size_t plainStart = 0;
    std::size_t at = 0;
    const auto flushPlain = [&](std::size_t end) {
        if (end > plainStart)
            pieces.push_back({SqlPieceKind::Text, text.substr(plainStart, end - plainStart), true});
    };
    while (at < text.size()) {
        const char c = text[at];
        const bool next = at + 1 < text.size();
        SqlPiece piece;
        std::size_t end = 0;
        if (c == '\'' || c == '"') {
            piece.kind = c == '\'' ? SqlPieceKind::StringLiteral : SqlPieceKind::DelimitedIdentifier;
            end = QuotedEnd(text, at, c, piece.closed);
        } else if (c == '-' && next && text[at + 1] == '-') {
            piece.kind = SqlPieceKind::LineComment;
            // The line break stays out of the comment and begins the next plain text.
            end = text.find('\n', at);
            if (end == std::string_view::npos)
                end = text.size();
        } else if (c == '/' && next && text[at + 1] == '*') {
            piece.kind = SqlPieceKind::BlockComment;
            const std::size_t close = text.find("*/", at + 2);
            piece.closed = close != std::string_view::npos;
            end = piece.closed ? close + 2 : text.size();
        } else {
            ++at;
            continue;
        }
        // Plain text before the piece goes first, so joining the pieces gives the text back in
        // order; empty stretches are skipped.
        flushPlain(at);
        piece.text = text.substr(at, end - at);
        pieces.push_back(piece);
        at = end;
        plainStart = end;
    }
    // Pushes the plain text after the last piece, or the whole text when it had no piece.
    flushPlain(text.size());
    return pieces;
}

}  // namespace ravelin::ods
