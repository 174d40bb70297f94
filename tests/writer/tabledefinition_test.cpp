/*
 * Tests how a table's CREATE TABLE statement is built from a SchemaModel and a TableNode in two
 * modes. The salvage repair maps types onto a small set (TIMESTAMP for dates and times, CHAR(250)
 * for blobs, VARCHAR(250) for unknown types) and gives reserved column names a trailing 1. The
 * exact restore keeps each column's own type, declared order, array bounds and domains, and adds
 * computed columns afterwards. Helpers build COLUMN values and attach defaults and key entries to
 * the model, so each case states only what differs. Names come from catalogue::TargetNames built
 * over the same model, and the builders report what they left out through an optional notes
 * vector.
 */
#include "writer/tabledefinition.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ravelin::writer {
namespace {

using catalogue::COLUMN;
using catalogue::SchemaModel;
using catalogue::TableNode;

// The field source is "RDB$" plus the column name. Defaults, not-null markers, domains and field
// bounds are all looked up by that source, so a test that changes fieldSource must register those
// entries under the new value.
COLUMN Column(std::string name, std::string typeName, std::uint8_t typeCode, std::uint16_t length = 0)
{
    COLUMN c;
    c.name = std::move(name);
    c.fieldSource = "RDB$" + c.name;
    c.typeName = std::move(typeName);
    c.typeCode = typeCode;
    c.length = length;
    return c;
}

// Every numeric column gets length 8 whatever its precision; the exact-type test sets it to 4 to
// show a precision derived from the byte length.
COLUMN Numeric(std::string name, std::string typeName, std::uint8_t typeCode, std::uint16_t precision,
               std::uint16_t scale)
{
    COLUMN c = Column(std::move(name), std::move(typeName), typeCode, 8);
    c.precision = precision;
    c.scale = scale;
    return c;
}

// The default is recorded under the column's field source with the index its text will have in
// defaultTexts, and then that text is appended, so the pair stays in step. A case below pushes
// index 99 instead, which is past the end, to make a default that cannot be found.
COLUMN WithDefault(COLUMN c, SchemaModel& model, std::string text)
{
    c.hasDefault = 1;
    model.columnDefaults.push_back({c.fieldSource, static_cast<std::uint16_t>(model.defaultTexts.size())});
    model.defaultTexts.push_back(std::move(text));
    return c;
}

COLUMN NotNull(COLUMN c)
{
    c.notNull = 1;
    return c;
}

// A key entry holds the column, the table, the constraint name and the key type. A name of a
// single blank, as the primary keys below use, and an empty name both give a clause with no
// CONSTRAINT name.
void Key(SchemaModel& model, std::string table, std::string column, std::string name, std::string type)
{
    model.columnKeys.push_back({std::move(column), std::move(table), std::move(name), std::move(type)});
}

// The names a salvage repair gives a dialect 3 target, and those an exact
// restore gives it.
catalogue::TargetNames SalvageNames(const SchemaModel& model)
{
    // The two helpers differ only in the second flag. With it set, reserved column names get their
    // 1; with it clear, as in the hostile-name cases, ORDER and USER stay as they are and are only
    // delimited.
    return catalogue::TargetNames(model, {3, true});
}

catalogue::TargetNames ExactNames(const SchemaModel& model)
{
    return catalogue::TargetNames(model, {3, false});
}

// One table case: build fills an empty model and table, and expected is the whole statement the
// salvage builder must return.
struct Case {
    const char* title;
    std::function<void(SchemaModel&, TableNode&)> build;
    const char* expected;
};

TEST(BuildCreateTable, WritesTheStatementOfEachTable)
{
    const std::vector<Case> cases = {
        {"ID INTEGER NOT NULL with a generated key name, NAME with a default and a named unique key, AMOUNT "
         "NUMERIC(9,2)",
         [](SchemaModel& m, TableNode& t) {
             t.name = "T";
             t.columns = {NotNull(Column("ID", "INTEGER", 8, 4)),
                          WithDefault(Column("NAME", "VARCHAR", 37, 40), m, "'X'"),
                          Numeric("AMOUNT", "NUMERIC", 1, 9, 2)};
             Key(m, "T", "ID", " ", "PRIMARY KEY");
             Key(m, "T", "NAME", "UQ_NAME", "UNIQUE");
         },
         "CREATE TABLE \"T\"(\"ID\" INTEGER NOT NULL ,\"NAME\" VARCHAR(40)  DEFAULT 'X',\"AMOUNT\" NUMERIC(9,2),"
         "PRIMARY KEY(\"ID\"),CONSTRAINT \"UQ_NAME\" UNIQUE(\"NAME\"))"},
        {"reserved column names get 1 in any letter case, also inside the key clause; VALUES1 stays",
         [](SchemaModel& m, TableNode& t) {
             t.name = "R";
             t.columns = {NotNull(Column("value", "INTEGER", 8, 4)), Column("VALUES1", "INTEGER", 8, 4),
                          Column("Year", "SMALLINT", 7, 2), Column("GROUP", "INTEGER", 8, 4),
                          Column("from", "INTEGER", 8, 4), Column("CHARACTER", "CHAR", 14, 1),
                          Column("VALUES", "INTEGER", 8, 4)};
             // The key entry names VALUE in upper case, yet the clause uses "value1": the column
             // lookup ignores case, and the rename reaches the key list too. VALUES1 is not
             // reserved, so it keeps its name, while the column VALUES also becomes VALUES1.
             Key(m, "R", "VALUE", "PK_R", "primary key");
         },
         "CREATE TABLE \"R\"(\"value1\" INTEGER NOT NULL ,\"VALUES1\" INTEGER,\"Year1\" SMALLINT,\"GROUP1\" INTEGER,"
         "\"from1\" INTEGER,\"CHARACTER1\" CHAR(1) ,\"VALUES1\" INTEGER,CONSTRAINT \"PK_R\" primary key(\"value1\"))"},
        {"a 64-bit integer is BIGINT, or NUMERIC(18,s) where it carries a scale",
         [](SchemaModel&, TableNode& t) {
             t.name = "N";
             COLUMN scaled = Column("AGED", "BIGINT", 16, 8);
             // Scale 9 alone turns the BIGINT into NUMERIC(18,9); precision is left at 0, so the
             // 18 comes from the 64-bit type.
             scaled.scale = 9;
             t.columns = {Column("ID", "BIGINT", 16, 8), scaled};
         },
         "CREATE TABLE \"N\"(\"ID\" BIGINT,\"AGED\" NUMERIC(18,9))"},
        {"DATE and TIME become TIMESTAMP, TIMESTAMP stays",
         [](SchemaModel&, TableNode& t) {
             t.name = "D";
             t.columns = {Column("A", "DATE", 12, 4), Column("B", "time", 13, 4), Column("C", "TIMESTAMP", 35, 8)};
         },
         "CREATE TABLE \"D\"(\"A\" TIMESTAMP,\"B\" TIMESTAMP,\"C\" TIMESTAMP)"},
        {"BLOB of any sub-type becomes CHAR(250) without sub-type, segment size or length",
         [](SchemaModel&, TableNode& t) {
             t.name = "B";
             COLUMN memo = Column("MEMO", "BLOB", 5, 8);
             // The sub-type name and the segment size are set only to show that neither reaches
             // the output.
             memo.blobSubTypeName = "TEXT";
             memo.blobSegmentByte = 80;
             t.columns = {memo, Column("PIC", "blob", 5, 8)};
         },
         "CREATE TABLE \"B\"(\"MEMO\" CHAR(250),\"PIC\" CHAR(250))"},
        {"CHAR(10) keeps its blank before DEFAULT and NOT NULL; not-null marker found by field source in any case",
         [](SchemaModel& m, TableNode& t) {
             t.name = "C";
             COLUMN flag = WithDefault(Column("FLAG", "CHAR", 14, 10), m, "'N'");
             // The not-null marker is keyed by "rdb$flag" in lower case while the column's source
             // is RDB$FLAG, and the column's own notNull is unset. The marker still applies, and
             // NOT NULL comes after the default.
             m.notNullSources.push_back({"rdb$flag", 1});
             t.columns = {flag};
         },
         "CREATE TABLE \"C\"(\"FLAG\" CHAR(10)  DEFAULT 'N' NOT NULL )"},
        {"UTF8 texts are declared in characters of the UTF8 set; texts of a single-byte set in bytes",
         [](SchemaModel& m, TableNode& t) {
             t.name = "M";
             COLUMN name = NotNull(Column("NAME", "VARCHAR", 37, 400));
             // Set 59 with 400 bytes gives VARCHAR(100) CHARACTER SET UTF8, four bytes a
             // character. Set 3 with 9 bytes gives CHAR(3), three bytes each, and is also declared
             // as UTF8. Set 53 keeps its byte length and gets no CHARACTER SET clause.
             name.characterSet = 59;
             COLUMN code = Column("CODE", "CHAR", 14, 9);
             code.characterSet = 3;  // UNICODE_FSS: 3 bytes a character
             COLUMN plain = WithDefault(Column("NOTE", "VARCHAR", 37, 30), m, "'-'");
             plain.characterSet = 53;
             t.columns = {name, code, plain};
         },
         "CREATE TABLE \"M\"(\"NAME\" VARCHAR(100) CHARACTER SET UTF8  NOT NULL ,\"CODE\" CHAR(3) CHARACTER SET UTF8 ,"
         "\"NOTE\" VARCHAR(30)  DEFAULT '-')"},
        {"NUMERIC(15,3) and DECIMAL(0,0)",
         [](SchemaModel&, TableNode& t) {
             t.name = "N";
             t.columns = {Numeric("A", "NUMERIC", 1, 15, 3), Numeric("B", "DECIMAL", 2, 0, 0)};
         },
         "CREATE TABLE \"N\"(\"A\" NUMERIC(15,3),\"B\" DECIMAL(0,0))"},
        {"a column whose type was never resolved gets a text type, so the table is not lost with it",
         [](SchemaModel&, TableNode& t) {
             t.name = "U";
             // X has neither a type name nor a code, and B has code 16 but an empty type name;
             // both become VARCHAR(250), so an empty type name is enough to fall back.
             t.columns = {Column("A", "INTEGER", 8, 4), Column("X", "", 0, 0), Column("B", "", 16, 8)};
         },
         "CREATE TABLE \"U\"(\"A\" INTEGER,\"X\" VARCHAR(250),\"B\" VARCHAR(250))"},
        {"a composite key names every column of its index, reserved names with their 1",
         [](SchemaModel& m, TableNode& t) {
             t.name = "EP";
             t.columns = {NotNull(Column("EMP_NO", "SMALLINT", 7, 2)), NotNull(Column("PROJ_ID", "CHAR", 14, 5)),
                          NotNull(Column("YEAR", "INTEGER", 8, 4))};
             // Keys are resolved through keyConstraints to an index and its segments. So the
             // PRIMARY KEY and UNIQUE clauses list both segment columns even though each Key entry
             // names one column, and YEAR appears as YEAR1 inside the clause.
             m.indices = {catalogue::IndexNode{"RDB$PRIMARY12", "EP", "", {"EMP_NO", "PROJ_ID"}},
                          catalogue::IndexNode{"RDB$4", "EP", "", {"PROJ_ID", "YEAR"}}};
             m.keyConstraints = {{"PRIMARY KEY", "INTEG_25", "EP", "RDB$PRIMARY12"},
                                 {"UNIQUE", "UQ_EP", "EP", "RDB$4"}};
             Key(m, "EP", "EMP_NO", " ", "PRIMARY KEY");
             Key(m, "EP", "PROJ_ID", "UQ_EP", "UNIQUE");
         },
         "CREATE TABLE \"EP\"(\"EMP_NO\" SMALLINT NOT NULL ,\"PROJ_ID\" CHAR(5)  NOT NULL ,\"YEAR1\" INTEGER NOT NULL ,"
         "PRIMARY KEY(\"EMP_NO\",\"PROJ_ID\"),CONSTRAINT \"UQ_EP\" UNIQUE(\"PROJ_ID\",\"YEAR1\"))"},
        {"a key whose index names a column the table does not have is left out",
         [](SchemaModel& m, TableNode& t) {
             t.name = "G";
             t.columns = {NotNull(Column("A", "INTEGER", 8, 4))};
             // GONE is not a column of G, so the whole primary key clause is dropped rather than
             // written with a column missing, and no trailing comma is left.
             m.indices = {catalogue::IndexNode{"RDB$PRIMARY3", "G", "", {"A", "GONE"}}};
             m.keyConstraints = {{"PRIMARY KEY", "INTEG_3", "G", "RDB$PRIMARY3"}};
             Key(m, "G", "A", " ", "PRIMARY KEY");
         },
         "CREATE TABLE \"G\"(\"A\" INTEGER NOT NULL )"},
        {"a foreign key gives no clause and no trailing comma; a key of another table with the same column is not "
         "used",
         [](SchemaModel& m, TableNode& t) {
             t.name = "F";
             t.columns = {Column("ID", "INTEGER", 8, 4)};
             // The FOREIGN KEY entry gives no clause. The OTHER table's PRIMARY KEY on a column of
             // the same name is not used, because entries must match the table as well as the
             // column.
             Key(m, "F", "ID", "FK_F", "FOREIGN KEY");
             Key(m, "OTHER", "ID", "PK_OTHER", "PRIMARY KEY");
         },
         "CREATE TABLE \"F\"(\"ID\" INTEGER)"},
        {"only the first key entry of a column is used",
         [](SchemaModel& m, TableNode& t) {
             t.name = "K";
             t.columns = {NotNull(Column("ID", "INTEGER", 8, 4))};
             // The FOREIGN KEY entry matches first, ignoring case on both table and column, so it
             // decides the column; the PRIMARY KEY entry after it gives nothing.
             Key(m, "k", "id", "FK_K", "FOREIGN KEY");
             Key(m, "K", "ID", "PK_K", "PRIMARY KEY");
         },
         "CREATE TABLE \"K\"(\"ID\" INTEGER NOT NULL )"},
        {"defaults that cannot be found, that are a blank, or that are more than one value are left out",
         [](SchemaModel& m, TableNode& t) {
             t.name = "X";
             COLUMN unlinked = Column("A", "INTEGER", 8, 4);
             unlinked.hasDefault = 1;
             COLUMN outside = Column("B", "INTEGER", 8, 4);
             outside.hasDefault = 1;
             // Index 99 points past defaultTexts, so B's default cannot be found. A has hasDefault
             // set but no columnDefaults entry at all.
             m.columnDefaults.push_back({outside.fieldSource, 99});
             // Only F keeps a default. A blank, a second column after a comma, and a closing
             // parenthesis with a line comment all fail the single-value check, while " -12.5e3 "
             // is trimmed to -12.5e3.
             t.columns = {unlinked, outside, WithDefault(Column("C", "INTEGER", 8, 4), m, " "),
                          WithDefault(Column("D", "INTEGER", 8, 4), m, "0, EVIL INTEGER"),
                          WithDefault(Column("E", "INTEGER", 8, 4), m, "0) --"),
                          WithDefault(Column("F", "INTEGER", 8, 4), m, " -12.5e3 ")};
         },
         "CREATE TABLE \"X\"(\"A\" INTEGER,\"B\" INTEGER,\"C\" INTEGER,\"D\" INTEGER,\"E\" INTEGER,"
         "\"F\" INTEGER DEFAULT -12.5e3)"},
        {"string defaults: quotes inside stay doubled, an old double-quoted string is rewritten, date words kept",
         [](SchemaModel& m, TableNode& t) {
             t.name = "S";
             // B's double-quoted text is rewritten as a single-quoted literal with its apostrophe
             // doubled. C's concatenation is more than one value and is dropped, leaving only the
             // blank that text columns carry. The DATE columns become TIMESTAMP but keep
             // current_date and a DATE literal.
             t.columns = {WithDefault(Column("A", "VARCHAR", 37, 20), m, "'O''Brien'"),
                          WithDefault(Column("B", "VARCHAR", 37, 20), m, "\"it's\""),
                          WithDefault(Column("C", "VARCHAR", 37, 20), m, "'a' || 'b'"),
                          WithDefault(Column("D", "DATE", 12, 4), m, "current_date"),
                          WithDefault(Column("E", "DATE", 12, 4), m, "DATE '2004-01-31'")};
         },
         "CREATE TABLE \"S\"(\"A\" VARCHAR(20)  DEFAULT 'O''Brien',\"B\" VARCHAR(20)  DEFAULT 'it''s',\"C\" VARCHAR(20) ,"
         "\"D\" TIMESTAMP DEFAULT current_date,\"E\" TIMESTAMP DEFAULT DATE '2004-01-31')"},
        {"a constraint name that would end the clause is a name, the key stays",
         [](SchemaModel& m, TableNode& t) {
             t.name = "Q";
             t.columns = {NotNull(Column("ID", "INTEGER", 8, 4)), Column("CODE", "INTEGER", 8, 4)};
             // The constraint name holds a double quote and SQL. It is delimited with the quote
             // doubled, so it cannot close the clause. The empty name on CODE gives an unnamed
             // UNIQUE clause.
             Key(m, "Q", "ID", "PK\") , EXTRA INTEGER", "PRIMARY KEY");
             Key(m, "Q", "CODE", "", "UNIQUE");
         },
         "CREATE TABLE \"Q\"(\"ID\" INTEGER NOT NULL ,\"CODE\" INTEGER,CONSTRAINT \"PK\"\") , EXTRA INTEGER\" "
         "PRIMARY KEY(\"ID\"),UNIQUE(\"CODE\"))"},
    };
    // The extra blanks in the expectations are part of the salvage output and are compared
    // exactly: a blank after NOT NULL, two blanks before DEFAULT on text types, and one after a
    // text type with no default.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        SchemaModel model;
        TableNode table;
        // Each case gets a fresh model and table. The builds push defaults and keys into the
        // model, and entries left from an earlier case could otherwise match a later table.
        c.build(model, table);
        EXPECT_EQ(BuildCreateTable(model, SalvageNames(model), table), c.expected);
    }
}

TEST(BuildCreateTable, NotesWhatItLeftOut)
{
    SchemaModel model;
    TableNode table;
    table.name = "T";
    table.columns = {WithDefault(Column("A", "INTEGER", 8, 4), model, "1); DROP TABLE X"),
                     NotNull(Column("B", "INTEGER", 8, 4))};
    // The blank in "PK T" is kept inside a delimited name, so it costs nothing and gives no note;
    // only the dropped default is reported.
    Key(model, "T", "B", "PK T", "PRIMARY KEY");
    std::vector<std::string> notes;
    // No value is passed for the argument before notes. The notes vector collects one line for
    // each thing the builder left out.
    EXPECT_EQ(BuildCreateTable(model, SalvageNames(model), table, nullptr, &notes),
              "CREATE TABLE \"T\"(\"A\" INTEGER,\"B\" INTEGER NOT NULL ,CONSTRAINT \"PK T\" PRIMARY KEY(\"B\"))");
    ASSERT_EQ(notes.size(), 1u);
    // Only a substring is checked, so the note may carry a reason after this text.
    EXPECT_NE(notes[0].find("Default left out for column A of table T"), std::string::npos) << notes[0];
}

// The elements of an array are not copied: its column is created as a plain
// column of its element type that accepts the NULL every record gives it.
TEST(BuildCreateTable, ArrayColumnsBecomePlainColumnsThatAcceptNull)
{
    SchemaModel model;
    TableNode table;
    table.name = "JOB";
    COLUMN languages = NotNull(Column("LANGUAGE_REQ", "VARCHAR", 37, 15));
    // A nonzero dimensions marks an array column. LANGUAGE_REQ also loses its NOT NULL, since
    // every copied record leaves the column NULL.
    languages.dimensions = 1;
    COLUMN counts = Column("QUART_HEAD_CNT", "INTEGER", 8, 4);
    counts.dimensions = 2;
    table.columns = {NotNull(Column("JOB_CODE", "VARCHAR", 37, 5)), languages, counts};
    std::vector<std::string> notes;
    EXPECT_EQ(BuildCreateTable(model, SalvageNames(model), table, nullptr, &notes),
              "CREATE TABLE \"JOB\"(\"JOB_CODE\" VARCHAR(5)  NOT NULL ,\"LANGUAGE_REQ\" VARCHAR(15) ,"
              "\"QUART_HEAD_CNT\" INTEGER)");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "Array column LANGUAGE_REQ of table JOB created as a plain VARCHAR column: its array values are not copied");
    EXPECT_EQ(notes[1], "Array column QUART_HEAD_CNT of table JOB created as a plain INTEGER column: its array values are not copied");
}

// A name from the file is a name and nothing else: one that could end the
// statement is delimited, one the target cannot hold at all is replaced by
// its kind and number, and the table is created either way.
TEST(BuildCreateTable, HostileNamesAreDelimitedOrReplaced)
{
    struct Hostile {
        const char* title;
        std::string table;
        std::string column;
        const char* expected;
    };
    const std::vector<Hostile> cases = {
        {"a table name closing the list", "T(ID INTEGER) --", "A",
         "CREATE TABLE \"T(ID INTEGER) --\"(\"A\" INTEGER)"},
        {"a column name adding a column", "T", "A INTEGER, B", "CREATE TABLE \"T\"(\"A INTEGER, B\" INTEGER)"},
        {"a comment mark", "T", "A/**/INTEGER,EVIL", "CREATE TABLE \"T\"(\"A/**/INTEGER,EVIL\" INTEGER)"},
        {"double quotes are doubled", "T", "\"A\"", "CREATE TABLE \"T\"(\"\"\"A\"\"\" INTEGER)"},
        {"a reserved word", "USER", "ORDER", "CREATE TABLE \"USER\"(\"ORDER\" INTEGER)"},
        {"a leading digit, a semicolon", "1ST", "A;B", "CREATE TABLE \"1ST\"(\"A;B\" INTEGER)"},
        {"non-ASCII letters", "T\xC3\x96", "COUNTR\xC3\xA9", "CREATE TABLE \"T\xC3\x96\"(\"COUNTR\xC3\xA9\" INTEGER)"},
        {"a line feed is replaced", "T", "A\nINTEGER", "CREATE TABLE \"T\"(\"COLUMN_4\" INTEGER)"},
        {"an escape byte is replaced", "T\x1b[2J", "A", "CREATE TABLE \"TABLE_130\"(\"A\" INTEGER)"},
        {"an empty name is replaced", "T", "", "CREATE TABLE \"T\"(\"COLUMN_4\" INTEGER)"},
        {"32 bytes are too long for the target", std::string(32, 'L'), "A",
         "CREATE TABLE \"TABLE_130\"(\"A\" INTEGER)"},
        {"31 bytes are not", std::string(31, 'L'), "A",
         "CREATE TABLE \"LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL\"(\"A\" INTEGER)"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.title);
        SchemaModel model;
        TableNode table;
        table.name = c.table;
        // The replacement names TABLE_130 and COLUMN_4 in the expectations are built from
        // relationId 130 and fieldId 4.
        table.relationId = 130;
        table.columns = {Column(c.column, "INTEGER", 8, 4)};
        table.columns[0].fieldId = 4;
        // The table goes into the model before ExactNames is built from it, so the names object
        // sees this table.
        model.tables.push_back(table);
        // A name of 31 bytes fits and one of 32 does not. Line feeds, escape bytes and empty names
        // are replaced; quotes, semicolons, reserved words, leading digits and non-ASCII letters
        // are only delimited, with inner double quotes doubled.
        EXPECT_EQ(BuildExactCreateTable(model, ExactNames(model), table), c.expected);
    }
}

// The exact restore's type of each column: its own, sized as declared.
TEST(ExactTypeText, EachColumnKeepsItsOwnType)
{
    // The column has no type name, so these text cases rest on the type code, the byte length and
    // the character set alone.
    const auto text = [](std::uint8_t code, std::uint16_t length, std::uint8_t set = 0) {
        COLUMN c = Column("C", "", code, length);
        c.characterSet = set;
        return c;
    };
    const auto blob = [](const char* subType) {
        COLUMN c = Column("C", "BLOB", 5, 8);
        c.blobSubTypeName = subType;
        return c;
    };
    // Text lengths are stored in bytes: 100 bytes of UTF8 give VARCHAR(25) and 30 bytes of
    // UNICODE_FSS give CHAR(10). Set 60 is numbered otherwise by this engine and gets no CHARACTER
    // SET clause. Blob sub-type names map to TEXT, BINARY or a number, and an unknown type gives
    // an empty text.
    const struct {
        const char* title;
        COLUMN column;
        const char* expected;
    } cases[] = {
        {"smallint", Column("C", "SMALLINT", 7, 2), "SMALLINT"},
        {"integer", Column("C", "INTEGER", 8, 4), "INTEGER"},
        {"64-bit integer", Column("C", "BIGINT", 16, 8), "BIGINT"},
        {"64-bit integer with a scale", Numeric("C", "BIGINT", 16, 0, 4), "NUMERIC(18,4)"},
        {"numeric", Numeric("C", "NUMERIC", 1, 10, 2), "NUMERIC(10,2)"},
        {"decimal", Numeric("C", "DECIMAL", 2, 15, 3), "DECIMAL(15,3)"},
        {"numeric without a stored precision, 4 bytes", [] {
             // Precision 0 with a 4-byte length gives NUMERIC(9,2): with no stored precision, the
             // byte length decides the precision.
             COLUMN c = Numeric("C", "NUMERIC", 1, 0, 2);
             c.length = 4;
             return c;
         }(), "NUMERIC(9,2)"},
        {"float", Column("C", "FLOAT", 10, 4), "FLOAT"},
        {"double", Column("C", "DOUBLE PRECISION", 27, 8), "DOUBLE PRECISION"},
        {"date stays a date", Column("C", "DATE", 12, 4), "DATE"},
        {"time stays a time", Column("C", "TIME", 13, 4), "TIME"},
        {"timestamp", Column("C", "TIMESTAMP", 35, 8), "TIMESTAMP"},
        {"boolean", Column("C", "BOOLEAN", 17, 2), "BOOLEAN"},
        {"char without a set", text(14, 6), "CHAR(6)"},
        {"varchar of a single-byte set", text(37, 30, 53), "VARCHAR(30) CHARACTER SET WIN1252"},
        {"UTF8 in characters", text(37, 100, 59), "VARCHAR(25) CHARACTER SET UTF8"},
        {"UNICODE_FSS in characters", text(14, 30, 3), "CHAR(10) CHARACTER SET UNICODE_FSS"},
        {"a set this engine numbers otherwise", text(37, 10, 60), "VARCHAR(10)"},
        {"text blob", blob("TEXT"), "BLOB SUB_TYPE TEXT"},
        {"binary blob", blob("DEFAULT"), "BLOB SUB_TYPE BINARY"},
        {"server sub-type", blob("BLR"), "BLOB SUB_TYPE 2"},
        {"unknown type", Column("C", "", 0, 0), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(ExactTypeText(c.column), c.expected);
    }
}

// The exact restore lists the columns in their declared order (stored
// positions), keeps defaults, NOT NULL and keys, and notes a column whose
// type it does not know.
TEST(BuildExactCreateTable, DeclaredOrderAndOwnTypes)
{
    SchemaModel model;
    TableNode table;
    table.name = "SALES";
    COLUMN shipped = Column("SHIP_DATE", "DATE", 12, 4);
    // Positions are 3, 4, 2, 1 for the listed order SHIP_DATE, ODD, ORDER_TIME, PO_NUMBER. The
    // exact builder sorts by position and writes PO_NUMBER, ORDER_TIME, SHIP_DATE, ODD.
    shipped.position = 3;
    COLUMN number = NotNull(Column("PO_NUMBER", "CHAR", 14, 8));
    number.position = 1;
    COLUMN ordered = WithDefault(Column("ORDER_TIME", "TIME", 13, 4), model, "CURRENT_TIME");
    ordered.position = 2;
    // A length with no type name or code gives VARCHAR(250) and one note. ExactTypeText alone
    // returns an empty text for such a column.
    COLUMN odd = Column("ODD", "", 0, 4);
    odd.position = 4;
    table.columns = {shipped, odd, ordered, number};
    Key(model, "SALES", "PO_NUMBER", " ", "PRIMARY KEY");
    std::vector<std::string> notes;
    // keys receives the number of key clauses in the statement, here the one primary key.
    std::size_t keys = 0;
    EXPECT_EQ(BuildExactCreateTable(model, ExactNames(model), table, nullptr, &notes, &keys),
              "CREATE TABLE \"SALES\"(\"PO_NUMBER\" CHAR(8) NOT NULL ,\"ORDER_TIME\" TIME DEFAULT CURRENT_TIME,"
              "\"SHIP_DATE\" DATE,\"ODD\" VARCHAR(250),PRIMARY KEY(\"PO_NUMBER\"))");
    EXPECT_EQ(keys, 1u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "Column ODD of table SALES created as VARCHAR(250): its type could not be read");
    // The salvage repair keeps the stored order and its own types.
    EXPECT_EQ(BuildCreateTable(model, SalvageNames(model), table),
              "CREATE TABLE \"SALES\"(\"SHIP_DATE\" TIMESTAMP,\"ODD\" VARCHAR(250),\"ORDER_TIME\" TIMESTAMP DEFAULT "
              "CURRENT_TIME,\"PO_NUMBER\" CHAR(8)  NOT NULL ,PRIMARY KEY(\"PO_NUMBER\"))");
}

// An exact restore gives array columns their bounds, where the file holds
// one per dimension, and declares columns of the domains the target has;
// an array whose bounds are lost stays a plain column, as in the salvage
// repair.
TEST(BuildExactCreateTable, ArrayBoundsAndDomains)
{
    SchemaModel model;
    TableNode table;
    table.name = "JOB";
    COLUMN code = NotNull(Column("JOB_CODE", "VARCHAR", 37, 5));
    // The field source is set to the domain's name so that the domain set below matches it; the
    // other columns keep their RDB$ sources, which no domain names.
    code.fieldSource = "JOBCODE";
    COLUMN languages = Column("LANGUAGE_REQ", "VARCHAR", 37, 15);
    languages.dimensions = 1;
    COLUMN grid = Column("GRID", "INTEGER", 8, 4);
    grid.dimensions = 2;
    COLUMN lost = Column("LOST", "SMALLINT", 7, 2);
    lost.dimensions = 2;
    // Bounds are keyed by field source, one pair for each dimension, so GRID gives [0:1, -1:3]
    // with its negative lower bound. LOST has one pair for its two dimensions, so it gets no
    // bounds, stays a plain column and gets a note.
    model.fieldBounds[languages.fieldSource] = {{1, 5}};
    model.fieldBounds[grid.fieldSource] = {{0, 1}, {-1, 3}};
    model.fieldBounds[lost.fieldSource] = {{1, 2}};  // one of its two dimensions
    table.columns = {code, languages, grid, lost};
    const std::set<std::string> domains = {"JOBCODE"};
    std::vector<std::string> notes;
    // No value is passed for keys here. The domain set makes JOB_CODE use its domain name in place
    // of its type.
    EXPECT_EQ(BuildExactCreateTable(model, ExactNames(model), table, nullptr, &notes, nullptr, &domains),
              "CREATE TABLE \"JOB\"(\"JOB_CODE\" \"JOBCODE\" NOT NULL ,\"LANGUAGE_REQ\" VARCHAR(15) [1:5],"
              "\"GRID\" INTEGER [0:1, -1:3],\"LOST\" SMALLINT)");
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "Array column LOST of table JOB created as a plain SMALLINT column: its array values are not copied"}));
    // Without the domain in the target the column gets its own type.
    EXPECT_EQ(BuildExactCreateTable(model, ExactNames(model), table).substr(0, 46),
              "CREATE TABLE \"JOB\"(\"JOB_CODE\" VARCHAR(5) NOT N");
}

// A domain is declared with its type (the character set of a column of
// it), a default that is a single value and its NOT NULL; its CHECK waits
// for the data. What cannot be declared gives no statement.
TEST(BuildCreateDomain, TypeDefaultAndNotNull)
{
    SchemaModel model;
    TableNode table;
    table.name = "T";
    COLUMN name = Column("NAME", "VARCHAR", 37, 400);
    name.fieldSource = "NAMES";
    // The domain NAMES takes its character set from this column, whose field source is the
    // domain's name; this is why the table is pushed into the model.
    name.characterSet = 4;  // UTF8
    table.columns = {name};
    model.tables.push_back(table);
    // Defaults are stored as whole DEFAULT clauses, and only a single value passes. PRODTYPE keeps
    // 'software', while (1 + 1) is left out, so ODD gets no default.
    model.domainDefaults["PRODTYPE"] = "DEFAULT 'software'";
    model.domainDefaults["ODD"] = "DEFAULT (1 + 1)";
    model.domainChecks["PRODTYPE"] = "CHECK (VALUE IN ('software', 'hardware'))";
    // notNullFields names the domain itself, which gives PRODTYPE its NOT NULL.
    model.notNullFields.insert("PRODTYPE");
    const auto domain = [](std::string domainName, std::string typeName, std::uint8_t typeCode, std::uint16_t length) {
        catalogue::COLDOMAIN d;
        d.name = std::move(domainName);
        d.typeName = std::move(typeName);
        d.typeCode = typeCode;
        d.length = length;
        return d;
    };
    // An array domain and a domain of unknown type give an empty string rather than a partial
    // statement.
    catalogue::COLDOMAIN array = domain("GRID", "INTEGER", 8, 4);
    array.dimensions = 1;
    const struct {
        catalogue::COLDOMAIN domain;
        const char* expected;
    } cases[] = {
        {domain("PRODTYPE", "VARCHAR", 37, 12),
         "CREATE DOMAIN \"PRODTYPE\" AS VARCHAR(12) DEFAULT 'software' NOT NULL"},
        {domain("NAMES", "VARCHAR", 37, 400), "CREATE DOMAIN \"NAMES\" AS VARCHAR(100) CHARACTER SET UTF8"},
        {domain("ODD", "SMALLINT", 7, 2), "CREATE DOMAIN \"ODD\" AS SMALLINT"},
        {array, ""},
        {domain("UNKNOWN", "", 0, 4), ""},
        {domain("two words", "SMALLINT", 7, 2), "CREATE DOMAIN \"two words\" AS SMALLINT"},
    };
    // The streamed domain name labels a failure, since this loop has no SCOPED_TRACE.
    for (const auto& c : cases)
        EXPECT_EQ(BuildCreateDomain(model, ExactNames(model), c.domain), c.expected) << c.domain.name;
}

// Computed columns wait for the table's data: the CREATE TABLE leaves them
// out, and each is added afterwards with its type and expression and put
// back in its declared place; one whose expression was not read is left
// out. A domain's NOT NULL binds its column.
TEST(ExactComputedColumns, AddedAfterTheDataInTheirPlace)
{
    SchemaModel model;
    TableNode table;
    table.name = "EMPLOYEE";
    COLUMN last = Column("LAST_NAME", "VARCHAR", 37, 20);
    last.fieldSource = "LASTNAME";
    // Positions are LAST_NAME 0, FULL_NAME 1, DEPT_NO 2, LOST 3. With the computed FULL_NAME and
    // LOST left out, the exact table holds LAST_NAME and then DEPT_NO.
    last.position = 0;
    COLUMN full = Column("FULL_NAME", "VARCHAR", 37, 37);
    full.position = 1;
    COLUMN lost = Column("LOST", "INTEGER", 8, 4);
    lost.position = 3;
    COLUMN dept = Column("DEPT_NO", "CHAR", 14, 3);
    dept.position = 2;
    table.columns = {dept, full, lost, last};
    // FULL_NAME and LOST are both computed, but only FULL_NAME has its expression text, so LOST
    // gets an entry with an empty statement.
    model.computedFields = {full.fieldSource, lost.fieldSource};
    model.computedSources = {{full.fieldSource, "(last_name || ', ' || first_name)"}};
    // The marker is on LAST_NAME's field source, not on the column, so the exact builder adds NOT
    // NULL to LAST_NAME.
    model.notNullFields = {"LASTNAME"};

    EXPECT_EQ(BuildExactCreateTable(model, ExactNames(model), table),
              "CREATE TABLE \"EMPLOYEE\"(\"LAST_NAME\" VARCHAR(20) NOT NULL ,\"DEPT_NO\" CHAR(3))");
    // The salvage repair keeps every column and only the column's own NOT NULL.
    EXPECT_EQ(BuildCreateTable(model, SalvageNames(model), table),
              "CREATE TABLE \"EMPLOYEE\"(\"DEPT_NO\" CHAR(3) ,\"FULL_NAME\" VARCHAR(37) ,\"LOST\" INTEGER,"
              "\"LAST_NAME\" VARCHAR(20) )");

    // Each entry holds the column name, an ALTER TABLE ... ADD statement and a placement
    // statement. POSITION 2 is one more than the stored position 1.
    const std::vector<ComputedColumn> computed = ExactComputedColumns(model, ExactNames(model), table);
    ASSERT_EQ(computed.size(), 2u);
    EXPECT_EQ(computed[0].statement, "ALTER TABLE \"EMPLOYEE\" ADD \"FULL_NAME\" VARCHAR(37) COMPUTED BY "
                                     "(last_name || ', ' || first_name)");
    EXPECT_EQ(computed[0].placement, "ALTER TABLE \"EMPLOYEE\" ALTER \"FULL_NAME\" POSITION 2");
    EXPECT_EQ(computed[1].name, "LOST");
    EXPECT_EQ(computed[1].statement, "");
}

}  // namespace
}  // namespace ravelin::writer
