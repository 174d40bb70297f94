// Fuzz target: the names and source texts a file holds, through the repair's
// statement and script writers. The input is split at zero bytes into the
// names of a table, its columns, a view, an index, a domain, a generator, an
// exception, a trigger and a procedure, and the sources of the view, the
// checks, the computed column, the trigger and the procedure. Both repairs
// run into a target that checks every statement it is given, and the script
// the exact restore writes is read back as isql-fb reads it. Whatever the
// bytes, each statement is one statement (every literal, name and comment
// closed, no ";" outside them) naming its table as one delimited name, and
// the script holds no statement of its own but CREATE, ALTER and SET TERM.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "catalogue/targetnames.h"
#include "extract/tabletransfer.h"
#include "fuzz/fuzzinput.h"
#include "job/jobsteps.h"
#include "ods/sqltext.h"
#include "writer/repair.h"
#include "writer/targetdatabase.h"

namespace ravelin::fuzz {
namespace {

using ods::SqlPiece;
using ods::SqlPieceKind;

[[noreturn]] void Fail()
{
    __builtin_trap();
}

std::string FirstWord(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return {};
    std::size_t end = start;
    while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || (text[end] >= 'a' && text[end] <= 'z')))
        ++end;
    std::string word(text.substr(start, end - start));
    for (char& c : word)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return word;
}

// One statement sent to the target: closed pieces, no comment, no ";"
// outside literals and names, a statement the repair writes.
void CheckStatement(const std::string& statement, const std::string& tableSql)
{
    const std::vector<SqlPiece> pieces = ods::SplitSqlText(statement);
    for (const SqlPiece& piece : pieces) {
        if (!piece.closed)
            Fail();
        if (piece.kind == SqlPieceKind::Text && piece.text.find(';') != std::string_view::npos)
            Fail();
    }
    const std::string word = FirstWord(statement);
    if (word != "CREATE" && word != "ALTER" && word != "SET" && word != "INSERT" && word != "UPDATE")
        Fail();
    // CREATE TABLE and INSERT INTO name their table as their second piece.
    if (statement.rfind("CREATE TABLE ", 0) == 0 || statement.rfind("INSERT INTO ", 0) == 0) {
        if (pieces.size() < 2 || pieces[1].kind != SqlPieceKind::DelimitedIdentifier || pieces[1].text != tableSql)
            Fail();
    }
}

class CheckingTarget final : public writer::TargetDatabase {
public:
    std::string tableSql;
    bool attached = true;

    bool Attach(const writer::TargetLogin&) override { return attached = true; }
    bool ExecuteDefinition(std::string statement) override { return Run(statement); }
    bool ExecuteInsert(std::string statement) override { return Run(statement); }
    bool DetachTarget() override
    {
        attached = false;
        return true;
    }
    bool Attached() const override { return attached; }
    bool Lost() const override { return false; }
    std::int32_t LastSqlCode() const override { return -607; }
    const std::string& FailureText() const override { return failure_; }
    std::uint64_t InsertsLostAtCommit() const override { return 0; }

private:
    bool Run(const std::string& statement)
    {
        CheckStatement(statement, tableSql);
        // Every other statement is refused, so that the refused paths (the
        // side files, the script's kept statements) are written as well.
        return (++count_ % 2) == 0;
    }
    std::string failure_ = "refused";
    std::size_t count_ = 0;
};

// One INSERT per table, named as the repair names it.
class InsertingTransfer final : public writer::TableTransfer {
public:
    void TransferTableData(job::JobContext& job, writer::TargetDatabase& target, const std::string&) override
    {
        const catalogue::TableNode* table = extract::FindTableNoCase(job.engine.model, job.state.repairedTableName);
        if (table != nullptr) {
            std::vector<std::string> values(table->columns.size(), "NULL");
            target.ExecuteInsert(extract::BuildInsertStatement(*table, job.engine.targetNames, values));
        }
        job.engine.repairSucceeded = true;
    }
};

// The script as isql-fb reads it: statements end at the terminator outside
// literals, names and comments; SET TERM changes it. Every statement is one
// of the repair's own.
void CheckScript(const std::string& script)
{
    std::string terminator = ";";
    std::string statement;
    const auto finish = [&terminator](const std::string& text) {
        if (text.find_first_not_of(" \t\r\n") == std::string::npos)
            return;
        const std::string word = FirstWord(text);
        if (word == "SET") {
            // "SET TERM x " sets x as the terminator.
            const std::size_t term = text.find("TERM");
            if (term == std::string::npos)
                Fail();
            std::string rest = text.substr(term + 4);
            const std::size_t start = rest.find_first_not_of(" \t\r\n");
            const std::size_t end = rest.find_last_not_of(" \t\r\n");
            if (start == std::string::npos)
                Fail();
            terminator = rest.substr(start, end - start + 1);
            return;
        }
        if (word != "CREATE" && word != "ALTER")
            Fail();
    };
    for (const SqlPiece& piece : ods::SplitSqlText(script)) {
        if (!piece.closed)
            Fail();
        if (piece.kind == SqlPieceKind::LineComment || piece.kind == SqlPieceKind::BlockComment)
            continue;
        if (piece.kind != SqlPieceKind::Text) {
            statement += piece.text;
            continue;
        }
        std::string_view text = piece.text;
        for (std::size_t at = text.find(terminator); at != std::string_view::npos; at = text.find(terminator)) {
            // The terminator that ended this statement, before SET TERM
            // changes it.
            const std::size_t length = terminator.size();
            statement += text.substr(0, at);
            finish(statement);
            statement.clear();
            text.remove_prefix(at + length);
        }
        statement += text;
    }
    finish(statement);
}

// The input's fields, split at zero bytes; a field not given is a plain name.
std::vector<std::string> Fields(const std::uint8_t* data, std::size_t size, std::size_t count)
{
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            fields.push_back(std::move(field));
            field.clear();
        } else {
            field.push_back(static_cast<char>(data[i]));
        }
    }
    fields.push_back(std::move(field));
    while (fields.size() < count)
        fields.push_back("N" + std::to_string(fields.size()));
    return fields;
}

catalogue::SchemaModel ModelOf(const std::vector<std::string>& f)
{
    catalogue::SchemaModel model;
    const auto column = [](std::string name, std::string source, std::uint8_t code, std::uint16_t length,
                           std::int32_t id) {
        catalogue::COLUMN c;
        c.name = std::move(name);
        c.fieldSource = std::move(source);
        c.typeCode = code;
        c.length = length;
        c.typeName = code == catalogue::kTypeInteger ? "INTEGER" : "VARCHAR";
        c.fieldId = id;
        c.position = id;
        return c;
    };
    catalogue::TableNode table;
    table.name = f[0];
    table.relationId = 128;
    table.columns = {column(f[1], "RDB$1", catalogue::kTypeInteger, 4, 0),
                     column(f[2], f[7], catalogue::kTypeVarchar, 10, 1),
                     column("C", "RDB$C", catalogue::kTypeInteger, 4, 2)};
    model.tables = {table};
    model.fieldTypes["RDB$1"] = table.columns[0];
    model.computedFields = {"RDB$C"};
    model.computedSources = {{"RDB$C", f[18]}};
    catalogue::ViewNode view;
    view.name = f[3];
    view.columns = {{f[4], "RDB$1", {}, 0}};
    model.views = {view};
    model.viewSources = {{f[3], f[5]}};
    catalogue::IndexNode index;
    index.name = f[6];
    index.relationName = f[0];
    index.segments = {f[1], f[2]};
    index.unique = true;
    catalogue::IndexNode key;
    key.name = "RDB$PRIMARY1";
    key.relationName = f[0];
    key.segments = {f[1]};
    model.indices = {index, key};
    model.keyConstraints = {{"PRIMARY KEY", f[19], f[0], "RDB$PRIMARY1"}};
    catalogue::COLDOMAIN domain;
    domain.name = f[7];
    domain.typeCode = catalogue::kTypeVarchar;
    domain.typeName = "VARCHAR";
    domain.length = 10;
    model.domains = {domain};
    model.domainChecks = {{f[7], f[8]}};
    model.generators = {{f[9], 1, false}};
    model.generatorValues = {{1, 5}};
    model.exceptions = {{f[10], f[11]}};
    model.triggers = {{f[12], f[0], 0, 1, false, f[13]}, {"CHECK_1", f[0], 0, 1, false, f[17]}};
    model.procedures = {{f[14], f[15]}};
    model.procedureParameters = {{f[16], f[14], 0, false, "RDB$1"}};
    return model;
}

// A folder of this process for the files the repair writes.
const std::string& Folder()
{
    static const std::string folder = [] {
        // In memory where the machine has it: each run syncs the files it
        // writes.
        std::error_code error;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                              : std::filesystem::temp_directory_path();
        std::string pattern = (base / "ravelin-names-fuzz-XXXXXX").string();
        return ::mkdtemp(pattern.data()) ? pattern : std::string();
    }();
    // Removed when the process ends.
    static const bool removal = !folder.empty() && std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }) == 0;
    (void)removal;
    return folder;
}

class NoDialogs final : public job::WorkerDialogs {
public:
    int ShowMessageDialog(const std::string&, job::MessageButtons) override { return job::kAnswerOk; }
    int ShowMessageOk(const std::string&) override { return job::kAnswerOk; }
    int ShowConnectionDialog(job::ConnectionAnswer&) override { return job::kAnswerNo; }
};

}  // namespace
}  // namespace ravelin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ravelin;
    if (size > 4096 || fuzz::Folder().empty())
        return 0;
    const std::vector<std::string> fields = fuzz::Fields(data, size, 20);
    const std::string target = fuzz::Folder() + "/T.FDB";
    for (const bool exact : {false, true}) {
        fuzz::QuietLink quiet;
        job::JobState state;
        job::RecoveryEngine engine;
        engine.model = fuzz::ModelOf(fields);
        fuzz::NoDialogs dialogs;
        job::WorkerLink link{quiet.frame, state.stopRequested, quiet.currentLogLine};
        job::JobContext job{state, engine, link, dialogs};
        fuzz::CheckingTarget checking;
        checking.tableSql = catalogue::TargetNames(engine.model, {3, !exact}).Sql(catalogue::NameKind::Table, fields[0]);
        fuzz::InsertingTransfer transfer;
        writer::RepairSession session{job, checking, transfer, target, {fields[0], fields[3], fields[6]}, {}, {}};
        session.exact = exact;
        writer::RepairSelectedObjects(session);
        if (exact) {
            std::ifstream in(writer::ProceduresScriptPath(target), std::ios::binary);
            const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            fuzz::CheckScript(script);
        }
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(fuzz::Folder(), ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }
    return 0;
}
