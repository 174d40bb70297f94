// Names from a hostile or damaged file are names and nothing else. A copy
// of a real EMPLOYEE database has its names changed in place, each to one of
// the same length (a table named like a reserved word or with a non-ASCII
// byte, a column with a quote and a semicolon, a trigger and a procedure
// whose names would end a script statement and start a shell command, an
// exception that would change the terminator): every command shows them
// escaped, both repairs land every table with its rows, and the written
// script, run with isql-fb as the log says, runs none of them.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/extractcommands.h"
#include "cli/repaircommand.h"
#include "cli/schemacommand.h"
#include "writer/writertesting.h"

namespace ravelin::cli {
namespace {

using writer::testing::DumpTables;
using writer::testing::IsqlAvailable;
using writer::testing::ReadAll;
using writer::testing::TempFolder;

const std::string kSamples = RAVELIN_SAMPLES_DIR;

struct NameChange {
    const char* what;
    std::string from;
    std::string to;  // the same number of bytes
};

// WIN1252 bytes, as the file stores its names.
const std::vector<NameChange> kChanges = {
    {"a table with a non-ASCII letter", "COUNTRY", "COUNTR\xE9"},
    {"a table named like a reserved word", "SALES", "ORDER"},
    {"a column with a quote and a semicolon", "PHONE_EXT", "PH\"NE;EXT"},
    {"a trigger whose name would end its statement and run a shell command", "SAVE_SALARY_CHANGE",
     "S^SHELL\ttouch\tR^--"},
    {"a procedure with line feeds", "SUB_TOT_BUDGET", "SUB\nSHELL R\n;-"},
    {"an exception that would change the terminator", "CUSTOMER_ON_HOLD", "C^SET TERM ; ^--"},
    {"a domain with comment marks", "FIRSTNAME", "FIRST--/*"},
    {"a view named like a path out of the folder", "PHONE_LIST", "../../x/-Y"},
    {"an index with a leading dash and a slash", "NAMEX", "-/../"},
};

// Every table of the sample with its rows.
const std::map<std::string, std::size_t> kRows = {
    {"COUNTR\xC3\xA9", 14}, {"JOB", 31},           {"DEPARTMENT", 21}, {"EMPLOYEE", 42}, {"PROJECT", 6},
    {"EMPLOYEE_PROJECT", 28}, {"PROJ_DEPT_BUDGET", 24}, {"SALARY_HISTORY", 49}, {"CUSTOMER", 15}, {"ORDER", 33},
};

class HostileNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string sample = kSamples + "/ods15/EMPLOYEE.GDB";
        if (!std::filesystem::exists(sample))
            GTEST_SKIP() << "the sample databases are not beside the project";
        ASSERT_TRUE(folder.Ok());
        std::string bytes = ReadAll(sample);
        for (const NameChange& change : kChanges) {
            ASSERT_EQ(change.from.size(), change.to.size()) << change.what;
            std::size_t count = 0;
            for (std::size_t at = bytes.find(change.from); at != std::string::npos;
                 at = bytes.find(change.from, at + change.to.size())) {
                bytes.replace(at, change.from.size(), change.to);
                ++count;
            }
            ASSERT_GT(count, 0u) << change.what;
        }
        file = folder.File("HOSTILE.GDB");
        std::ofstream(file, std::ios::binary) << bytes;
    }

    // The files of the folder, but the database copy.
    std::vector<std::string> FolderFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder folder;
    std::string file;
};

// No byte of a name reaches the terminal raw: a line feed, a tab, an escape
// or a stray byte is shown escaped.
void ExpectShownEscaped(const std::string& output)
{
    EXPECT_EQ(output.find("\nSHELL R"), std::string::npos);
    EXPECT_EQ(output.find('\t'), std::string::npos);
    EXPECT_EQ(output.find('\x1b'), std::string::npos);
}

TEST_F(HostileNames, SchemaAndInsertsShowNamesEscapedAndQuoted)
{
    std::ostringstream out;
    std::ostringstream err;
    SchemaOptions schema;
    schema.file = file;
    ASSERT_EQ(RunSchemaCommand(schema, out, err, false), 0) << err.str();
    ExpectShownEscaped(out.str());
    EXPECT_NE(out.str().find("TABLE COUNTR\xC3\xA9"), std::string::npos);
    EXPECT_NE(out.str().find("PH\"NE;EXT"), std::string::npos);

    std::ostringstream rows;
    std::ostringstream rowErr;
    RecordCommandStreams streams{rows, rowErr, false};
    ASSERT_EQ(RunInsertsCommand(file, "EMPLOYEE", streams), 0) << rowErr.str();
    ExpectShownEscaped(rows.str());
    EXPECT_NE(rows.str().find("INSERT INTO \"EMPLOYEE\"("), std::string::npos) << rows.str().substr(0, 300);
    EXPECT_NE(rows.str().find("\"PH\"\"NE;EXT\""), std::string::npos) << rows.str().substr(0, 300);
}

TEST_F(HostileNames, BothRepairsLandEveryTableAndTheScriptRunsNoneOfTheNames)
{
    if (!IsqlAvailable())
        GTEST_SKIP() << "isql-fb is not installed";
    for (const bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "exact restore" : "salvage repair");
        const std::string target = folder.File(exact ? "EXACT.FDB" : "SALVAGE.FDB");
        RepairCommandOptions options;
        options.file = file;
        options.target = target;
        options.create = true;
        options.exact = exact;
        std::ostringstream out;
        std::ostringstream err;
        ScanStreams streams{out, err, false, {}};
        const int code = RunRepairCommand(options, streams);
        EXPECT_TRUE(code == kExitCompleted || code == kExitIncomplete) << code << err.str();
        ExpectShownEscaped(out.str() + err.str());

        // Every table, under its own name where the target holds it.
        const std::map<std::string, std::vector<std::string>> tables = DumpTables(target);
        for (const auto& [name, rows] : kRows) {
            SCOPED_TRACE(name);
            const auto found = tables.find(name);
            ASSERT_NE(found, tables.end());
            EXPECT_EQ(found->second.size(), rows);
        }
        // What the target cannot hold is renamed, and the log says so.
        EXPECT_NE(out.str().find("Name changed in the target: procedure SUB?SHELL_R?;- is written as PROCEDURE_"),
                  std::string::npos)
            << out.str();
        EXPECT_EQ(out.str().find("Table not created"), std::string::npos) << out.str();

        if (!exact)
            continue;
        // The script, run as the log says, in an empty working folder: it
        // creates no file anywhere.
        const std::string script = target + "Procedures.sql";
        ASSERT_TRUE(std::filesystem::exists(script)) << out.str();
        const std::vector<std::string> before = FolderFiles();
        TempFolder work;
        const std::string command = "cd '" + work.File("") + "' && isql-fb -q -user SYSDBA -password masterkey '" +
                                    target + "' -i '" + script + "' >/dev/null 2>&1";
        (void)std::system(command.c_str());
        EXPECT_TRUE(std::filesystem::is_empty(work.File(""))) << "the script created files in the working folder";
        EXPECT_EQ(FolderFiles(), before);
        EXPECT_FALSE(std::filesystem::exists(folder.File("R")));
        // The trigger and procedure are in the target under their written
        // names; none of their names ran as a command.
        const std::string listed = writer::testing::RunIsql(
            target, "SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0;"
                    "SELECT TRIM(RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES;");
        EXPECT_NE(listed.find("TRIGGER_"), std::string::npos) << listed;
        EXPECT_NE(listed.find("PROCEDURE_"), std::string::npos) << listed;
    }
}

}  // namespace
}  // namespace ravelin::cli
