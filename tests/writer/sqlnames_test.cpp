#include "writer/sqlnames.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/targetnames.h"

namespace ravelin::writer {
namespace {

TEST(IsPlainIdentifier, AcceptsOnlyLettersDigitsUnderscoreAndDollarAfterALetter)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"EMPLOYEE", true},   {"emp_no", true},        {"RDB$FIELDS", true}, {"A1", true},
        {"", false},          {"1A", false},           {"_A", false},        {"$A", false},
        {"A B", false},       {"A-B", false},          {"A.B", false},       {"\"A\"", false},
        {"A'B", false},       {"A\tB", false},         {"A/*x*/", false},    {"A--", false},
        {"A,B", false},       {"A(B)", false},         {"A;", false},        {"\xC3\x84RGER", false},
        {std::string("A\0B", 3), false},
    };
    for (const auto& [name, plain] : cases) {
        SCOPED_TRACE(LoggableName(name));
        EXPECT_EQ(catalogue::IsPlainIdentifier(name), plain);
    }
}

TEST(SafeDefaultText, KeepsOneLiteralValueAndNothingElse)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"0", "0"},
        {"  -1.25 ", "-1.25"},
        {".5", ".5"},
        {"1E10", "1E10"},
        {"1e", std::nullopt},
        {"'N'", "'N'"},
        {"''", "''"},
        {"'O''Brien'", "'O''Brien'"},
        {"'unterminated", std::nullopt},
        {"'a'' ", std::nullopt},
        {"'a' || 'b'", std::nullopt},
        {"'a'); DROP TABLE T; --'", std::nullopt},
        {"\"old \"\"style\"\"\"", "'old \"style\"'"},
        {"NULL", "NULL"},
        {"user", "user"},
        {"CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP"},
        {"'NOW'", "'NOW'"},
        {"TIMESTAMP '2004-01-31 10:00:00'", "TIMESTAMP '2004-01-31 10:00:00'"},
        {"DATE 'x' extra", std::nullopt},
        {"GEN_ID(G, 1)", std::nullopt},
        {"0, B INTEGER", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SafeDefaultText(text), expected);
    }
}


// A source text from the file goes into a statement only whole: a CHECK that
// adds a second change, a query that ends the statement, an unclosed
// literal or comment, or a control byte keep it out.
TEST(SourceTexts, OnlyOneWholePieceOfItsKindGoesIn)
{
    using Expect = std::optional<std::string>;
    const struct {
        const char* title;
        std::string text;
        Expect expression;
        Expect check;
        Expect query;
    } cases[] = {
        {"an expression wrapped whole", "(a || ', ' || b)", "(a || ', ' || b)", std::nullopt, "(a || ', ' || b)"},
        {"two wrapped parts get their own parentheses", "(a) + (b)", "((a) + (b))", std::nullopt, "(a) + (b)"},
        {"a CHECK condition", " CHECK (VALUE IN ('a', 'b')) ", "(CHECK (VALUE IN ('a', 'b')))",
         "CHECK (VALUE IN ('a', 'b'))", "CHECK (VALUE IN ('a', 'b'))"},
        {"a CHECK followed by another change: inside parentheses it can add none", "CHECK (A > 0), DROP B",
         "(CHECK (A > 0), DROP B)", std::nullopt, "CHECK (A > 0), DROP B"},
        {"a semicolon ends the statement", "SELECT 1 FROM T; DROP TABLE T", std::nullopt, std::nullopt, std::nullopt},
        {"a semicolon inside a literal or comment does not", "SELECT ';' FROM T /* ; */", "(SELECT ';' FROM T /* ; */)",
         std::nullopt, "SELECT ';' FROM T /* ; */"},
        {"a parenthesis in a literal does not count", "CHECK (A <> ')')", "(CHECK (A <> ')'))", "CHECK (A <> ')')",
         "CHECK (A <> ')')"},
        {"an unclosed literal", "CHECK (A = 'x)", std::nullopt, std::nullopt, std::nullopt},
        {"an unclosed comment", "SELECT A FROM T /* ", std::nullopt, std::nullopt, std::nullopt},
        {"an unclosed name", "SELECT \"A FROM T", std::nullopt, std::nullopt, std::nullopt},
        {"more closed than opened", "CHECK (A > 0)) OR (1 = 1", std::nullopt, std::nullopt, std::nullopt},
        {"a control byte", "SELECT A\x1b FROM T", std::nullopt, std::nullopt, std::nullopt},
        {"line breaks and tabs are text", "SELECT A\r\n\tFROM T", "(SELECT A\r\n\tFROM T)", std::nullopt,
         "SELECT A\r\n\tFROM T"},
        {"nothing", "  ", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(OneExpression(c.text), c.expression);
        EXPECT_EQ(OneCheckClause(c.text), c.check);
        EXPECT_EQ(OneQuery(c.text), c.query);
    }
}

// A trigger or procedure body stands in the script between SET TERM lines
// only when isql-fb cannot end it early: no terminator in it anywhere, every
// piece closed, no control byte; the terminator avoids what the bodies hold.
TEST(SourceTexts, ScriptBodiesCannotEndEarly)
{
    EXPECT_TRUE(FitsScript("BEGIN\n  X = 'a;b';\nEND", "^"));
    EXPECT_FALSE(FitsScript("BEGIN END^\nSHELL touch R^", "^"));
    EXPECT_FALSE(FitsScript("BEGIN X = '^'; END", "^"));
    EXPECT_FALSE(FitsScript("BEGIN X = 'open; END", "^"));
    EXPECT_FALSE(FitsScript("BEGIN /* open END", "^"));
    EXPECT_FALSE(FitsScript("BEGIN\x07 END", "^"));
    EXPECT_EQ(ScriptTerminator({"BEGIN END", "BEGIN X = 1; END"}), "^");
    EXPECT_EQ(ScriptTerminator({"BEGIN X = '^'; END"}), "!!");
    EXPECT_EQ(ScriptTerminator({"'^'", "'!!'"}), "#~#");
    // A body's last bytes and the terminator's first make an earlier one.
    EXPECT_FALSE(FitsScript("BEGIN END !", "!!"));
    EXPECT_FALSE(FitsScript("BEGIN END #~", "#~#"));
    EXPECT_EQ(ScriptTerminator({"'^'", "BEGIN END !"}), "#~#");
    // A last line comment would hide the terminator that follows.
    EXPECT_EQ(ScriptBody("BEGIN END -- done"), "BEGIN END -- done\n");
    EXPECT_EQ(ScriptBody("BEGIN END /* done */"), "BEGIN END /* done */");

    // Commented out, every line stays a comment line and no byte is raw.
    const std::string comment = CommentedOut("BEGIN\nEND^\rSHELL\x1b[2J touch R\n*/");
    EXPECT_EQ(comment, "-- BEGIN\n-- END^\\rSHELL\\x1b[2J touch R\n-- */\n");
}

}  // namespace
}  // namespace ravelin::writer
