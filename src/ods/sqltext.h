#pragma once

// The pieces of an SQL text as the target's parser and isql-fb's statement
// reader see them: plain text, string literals, delimited identifiers and
// comments. Statements built from names and source texts read from a file
// are checked and encoded piece by piece, so that a quote or a comment mark
// inside a name or a source can never be taken for the end of one.

#include <string_view>
#include <vector>

namespace ravelin::ods {

enum class SqlPieceKind {
    Text,                 // keywords, names, numbers, operators, blanks
    StringLiteral,        // '...' with '' inside
    DelimitedIdentifier,  // "..." with "" inside
    LineComment,          // -- to the end of the line (the line break not included)
    BlockComment,         // /* ... */
};

struct SqlPiece {
    SqlPieceKind kind = SqlPieceKind::Text;
    std::string_view text;  // the piece's bytes, delimiters included
    // False for a literal, identifier or block comment that runs to the end
    // of the text without its closing delimiter.
    bool closed = true;
};

// Splits text into its pieces, in order; joined they give text back.
std::vector<SqlPiece> SplitSqlText(std::string_view text);

}  // namespace ravelin::ods
