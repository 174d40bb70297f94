// Databases the Firebird 3 engine wrote (scripts/firebird-corpus.sh: every
// column type, NULLs, records in fragments, large blobs, an altered table
// with updated, deleted and rolled-back rows), read by Ravelin and compared
// with what the engine itself answers for SELECT *: every cell of the
// preview, and every cell of a repaired target, blob contents included.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/extractcommands.h"
#include "cli/repaircommand.h"
#include "writer/writertesting.h"

namespace ravelin::cli {
namespace {

using writer::testing::IsqlAvailable;

struct CorpusFile {
    const char* name;
    std::size_t allTypesRows;
};
const CorpusFile kFiles[] = {
    {"corpus-4096-NONE.fdb", 2000}, {"corpus-8192-UTF8.fdb", 2000}, {"corpus-16384-WIN1252.fdb", 2000}};
const char* const kTables[] = {"ALL_TYPES", "WIDE", "DOCUMENTS", "PARTS", "PART_LINKS", "HISTORY"};

// What isql-fb printed for script against database, connected with UTF8.
std::string Isql(const std::string& database, const std::string& script)
{
    const std::string scriptPath = database + ".sql";
    {
        std::ofstream out(scriptPath, std::ios::trunc);
        out << script << "\n";
    }
    const std::string command =
        "isql-fb -q -ch UTF8 -user SYSDBA -password masterkey '" + database + "' -i '" + scriptPath + "' 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[8192];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        ::pclose(pipe);
    }
    std::filesystem::remove(scriptPath);
    return output;
}

// SELECT * of a table in id order as isql-fb lists it (one "NAME value"
// line per column, a blank line between rows). With blobs, each blob's
// content follows its id; the ids themselves (which differ between a file
// and its repaired copy) are left out.
std::string ListTable(const std::string& database, const std::string& table, bool blobs)
{
    std::string listed = Isql(database, std::string("SET LIST ON;\n") + (blobs ? "SET BLOB ALL;\n" : "SET BLOB OFF;\n") +
                                            "SELECT * FROM " + table + " ORDER BY ID;");
    if (!blobs)
        return listed;
    std::istringstream in(listed);
    std::string out;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t gap = line.find(' ');
        const std::size_t start = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
        const std::string value = start == std::string::npos ? "" : line.substr(start);
        const bool blobId = gap != std::string::npos && value.find(':') != std::string::npos &&
                            value.find_first_not_of("0123456789abcdef:") == std::string::npos;
        out += (blobId ? line.substr(0, gap) + " <blob>" : line) + "\n";
    }
    return out;
}

// The rows of a listing without blob contents: each row's values by column.
std::vector<std::map<std::string, std::string>> ParseListing(const std::string& listed)
{
    std::vector<std::map<std::string, std::string>> rows;
    std::istringstream in(listed);
    std::string line;
    bool inRow = false;
    while (std::getline(in, line)) {
        if (line.empty()) {
            inRow = false;
            continue;
        }
        const std::size_t gap = line.find(' ');
        if (gap == std::string::npos)
            continue;
        if (!inRow) {
            rows.emplace_back();
            inRow = true;
        }
        // isql-fb pads every name to 32 characters.
        std::string value = line.size() > 32 ? line.substr(32) : "";
        value.erase(value.find_last_not_of(' ') + 1);
        rows.back()[line.substr(0, gap)] = value;
    }
    return rows;
}

std::optional<double> Number(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

// "2024-02-29" or "2024-02-29 23:59:59.9999" as the preview writes it:
// "02/29/2024", "02/29/2024 11:59:59 PM" (midnight: the date and a blank).
std::string PreviewDate(int year, int month, int day)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%d", month, day, year);
    return text;
}
std::string PreviewTime(int hour, int minute, int second)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d:%02d %s", hour % 12 == 0 ? 12 : hour % 12, minute, second,
                  hour < 12 ? "AM" : "PM");
    return text;
}

// Whether the preview's cell shows the engine's value.
bool SameValue(const std::string& engine, const std::string& preview)
{
    if (engine == "<null>")
        return preview == "NULL";
    if (engine == "<true>" || engine == "<false>")
        return preview == (engine == "<true>" ? "True" : "False");
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    if (std::sscanf(engine.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed) == 6) {
        const bool midnight = hour == 0 && minute == 0 && second == 0;
        return preview == PreviewDate(year, month, day) + " " + (midnight ? "" : PreviewTime(hour, minute, second));
    }
    if (std::sscanf(engine.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &consumed) == 3 &&
        consumed == static_cast<int>(engine.size()))
        return preview == PreviewDate(year, month, day);
    if (std::sscanf(engine.c_str(), "%2d:%2d:%2d.%*d%n", &hour, &minute, &second, &consumed) == 3 && engine.size() == 13)
        return preview == PreviewTime(hour, minute, second);
    // A blob's id: the preview shows that there is one.
    if (engine.find(':') != std::string::npos &&
        engine.find_first_not_of("0123456789abcdef:") == std::string::npos)
        return preview == "Blob";
    const auto a = Number(engine);
    const auto b = Number(preview);
    if (a && b)
        return *a == *b || std::fabs(*a - *b) <= 1e-6 * std::max(std::fabs(*a), std::fabs(*b));
    // Texts: the preview shows an empty VARCHAR as a blank; CHAR padding
    // is trimmed on both sides.
    std::string shown = preview;
    shown.erase(shown.find_last_not_of(' ') + 1);
    return shown == engine;
}

// The first line where two listings part, with its number; empty when they
// are the same.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    std::istringstream left(a);
    std::istringstream right(b);
    std::string l;
    std::string r;
    for (int line = 1;; ++line) {
        const bool moreLeft = static_cast<bool>(std::getline(left, l));
        const bool moreRight = static_cast<bool>(std::getline(right, r));
        if (!moreLeft && !moreRight)
            return "";
        if (moreLeft != moreRight || l != r)
            return "line " + std::to_string(line) + ": '" + (moreLeft ? l : "<end>") + "' against '" +
                   (moreRight ? r : "<end>") + "'";
    }
}

class FirebirdCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!IsqlAvailable())
            return;
        folder_ = std::filesystem::temp_directory_path() / ("ravelin-fbcorpus-cli-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        const std::string build =
            std::string("'") + RAVELIN_SOURCE_DIR + "/scripts/firebird-corpus.sh' '" + folder_.string() + "' >/dev/null";
        built_ = std::system(build.c_str()) == 0;
        // The engine answers from a copy: its reads may collect garbage, and
        // the file Ravelin reads must stay as written.
        for (const CorpusFile& file : kFiles) {
            const auto path = folder_ / file.name;
            std::filesystem::copy_file(path, path.string() + ".engine",
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    static void TearDownTestSuite()
    {
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }
    void SetUp() override
    {
        if (!IsqlAvailable())
            GTEST_SKIP() << "isql-fb is not installed: the engine cannot write the corpus";
        ASSERT_TRUE(built_) << "scripts/firebird-corpus.sh failed";
    }

    static std::string Path(const CorpusFile& file) { return (folder_ / file.name).string(); }
    static std::string EnginePath(const CorpusFile& file) { return Path(file) + ".engine"; }

    static inline std::filesystem::path folder_;
    static inline bool built_ = false;
};

TEST_F(FirebirdCorpus, EveryPreviewCellIsTheEnginesValue)
{
    for (const CorpusFile& file : kFiles) {
        for (const char* table : kTables) {
            SCOPED_TRACE(std::string(file.name) + " " + table);
            std::ostringstream out;
            std::ostringstream err;
            RecordCommandStreams streams{out, err};
            PreviewOptions options;
            options.file = Path(file);
            options.table = table;
            options.all = true;
            options.json = true;
            ASSERT_EQ(RunPreviewCommand(options, streams), 0) << err.str();
            const nlohmann::json preview = nlohmann::json::parse(out.str());
            const auto engineRows = ParseListing(ListTable(EnginePath(file), table, false));
            ASSERT_FALSE(engineRows.empty());
            if (std::string(table) == "ALL_TYPES") {
                EXPECT_EQ(engineRows.size(), file.allTypesRows);
            }
            // The preview lists the records in storage order: matched by id.
            std::map<std::string, const nlohmann::json*> byId;
            const auto& columns = preview["columns"];
            for (const auto& row : preview["rows"])
                byId[row[0].get<std::string>()] = &row;
            EXPECT_EQ(byId.size(), engineRows.size());
            // A computed column has no value in the file: the engine computes
            // it as it reads, the preview shows NULL.
            std::set<std::string> computed;
            for (const auto& row : ParseListing(Isql(
                     EnginePath(file), std::string("SET LIST ON;\nSELECT TRIM(RF.RDB$FIELD_NAME) AS COMPUTED_NAME ") +
                                           "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
                                           "RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = '" + table +
                                           "' AND F.RDB$COMPUTED_BLR IS NOT NULL;")))
                computed.insert(row.at("COMPUTED_NAME"));
            int mismatches = 0;
            for (const auto& engineRow : engineRows) {
                const auto found = byId.find(engineRow.at("ID"));
                if (found == byId.end()) {
                    ADD_FAILURE() << "row " << engineRow.at("ID") << " is not in the preview";
                    continue;
                }
                for (std::size_t c = 0; c < columns.size(); ++c) {
                    const std::string name = columns[c].get<std::string>();
                    const std::string shown = (*found->second)[c].get<std::string>();
                    const std::string engine = computed.count(name) != 0 ? "<null>" : engineRow.at(name);
                    if (!SameValue(engine, shown) && ++mismatches <= 10)
                        ADD_FAILURE() << "ID " << engineRow.at("ID") << " " << name << ": engine '"
                                      << engineRow.at(name) << "', preview '" << shown << "'";
                }
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST_F(FirebirdCorpus, EveryRepairedCellIsTheEnginesValue)
{
    for (const CorpusFile& file : kFiles) {
        SCOPED_TRACE(file.name);
        const std::string target = Path(file) + ".target.fdb";
        std::ostringstream out;
        std::ostringstream err;
        ScanStreams streams{out, err, false, {}};
        RepairCommandOptions options;
        options.file = Path(file);
        options.target = target;
        options.create = true;
        options.exact = true;
        ASSERT_EQ(RunRepairCommand(options, streams), 0) << err.str() << out.str();
        for (const char* table : kTables) {
            SCOPED_TRACE(table);
            const std::string expected = ListTable(EnginePath(file), table, true);
            ASSERT_NE(expected.find("ID "), std::string::npos) << expected.substr(0, 500);
            EXPECT_EQ(FirstDifference(expected, ListTable(target, table, true)), "");
        }
    }
}

// What isql-fb shows of a database's schema, without what a re-created
// database names differently: the generated constraint names (INTEG_n) and
// the character set clauses its default character set leaves out.
std::string ShownSchema(const std::string& database)
{
    std::string shown = Isql(database, "SHOW TABLE PARTS;\nSHOW TABLE PART_LINKS;\nSHOW TABLE HISTORY;\n"
                                       "SHOW VIEW V_STOCK;\nSHOW DOMAIN D_QTY;\nSHOW DOMAIN D_MONEY;\nSHOW INDEX;\n"
                                       "SHOW GENERATOR G_ROWS;");
    std::istringstream in(shown);
    std::string out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("CONSTRAINT INTEG_", 0) == 0)
            line = "CONSTRAINT INTEG_";
        for (std::size_t at; (at = line.find(" CHARACTER SET ")) != std::string::npos;)
            line.erase(at, line.find(' ', at + 15) == std::string::npos ? std::string::npos
                                                                           : line.find(' ', at + 15) - at);
        // The target's triggers are written to a script, not executed.
        if (line.empty() || line.rfind("Triggers on Table", 0) == 0 || line.find(", Sequence: ") != std::string::npos)
            continue;
        out += line + "\n";
    }
    return out;
}

TEST_F(FirebirdCorpus, TheExactRestoreRecreatesTheSchema)
{
    const CorpusFile& file = kFiles[1];
    const std::string target = Path(file) + ".schema-target.fdb";
    std::ostringstream out;
    std::ostringstream err;
    ScanStreams streams{out, err, false, {}};
    RepairCommandOptions options;
    options.file = Path(file);
    options.target = target;
    options.create = true;
    options.exact = true;
    ASSERT_EQ(RunRepairCommand(options, streams), 0) << err.str() << out.str();
    for (const char* line : {"Domain checks recovered : 1", "Check constraints recovered : 1", "Views recovered   :1",
                             "Indices recovered :9", "Generators recovered : 1"})
        EXPECT_NE(out.str().find(line), std::string::npos) << line << "\n" << out.str();
    const std::string expected = ShownSchema(EnginePath(file));
    ASSERT_NE(expected.find("ARRAY OF [2:4]"), std::string::npos) << expected;
    EXPECT_EQ(FirstDifference(expected, ShownSchema(target)), "");
    // The code goes to a script of its own, from the stored sources.
    std::ifstream script(target + "Procedures.sql");
    const std::string code((std::istreambuf_iterator<char>(script)), std::istreambuf_iterator<char>());
    for (const char* part :
         {"CREATE EXCEPTION \"E_LOW\" 'Stock too low';", "CREATE PROCEDURE \"P_STOCK\" (\"MOST\" INTEGER)",
          "RETURNS (\"PARTS_COUNT\" INTEGER)", "IF (PARTS_COUNT = 0) THEN EXCEPTION E_LOW;",
          "CREATE TRIGGER \"T_PARTS_BI\" FOR \"PARTS\" ACTIVE BEFORE INSERT POSITION 0",
          "IF (NEW.QTY IS NULL) THEN NEW.QTY = 0;"})
        EXPECT_NE(code.find(part), std::string::npos) << part << "\n" << code;
    // Run with isql-fb, the script creates them in the target.
    const std::string ran = Isql(
        target, "INPUT '" + target + "Procedures.sql';\nCOMMIT;\nSET HEADING OFF;\nSELECT TRIM(RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES;\n"
                "SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0 AND RDB$TRIGGER_NAME "
                "NOT STARTING WITH 'CHECK_';\nSELECT TRIM(RDB$EXCEPTION_NAME) FROM RDB$EXCEPTIONS;");
    EXPECT_EQ(writer::testing::Words(ran), (std::vector<std::string>{"P_STOCK", "T_PARTS_BI", "E_LOW"})) << ran;
}

}  // namespace
}  // namespace ravelin::cli
