/*
 * Drives a repair into the attached target. AttachTarget refuses the damaged file itself and
 * attaches. RepairSelectedObjects then names the target's objects, creates an exact restore's
 * domains and walks session.repairNames. Tables are created with their data, and views and, in a
 * salvage repair, indices are handled along the way. An exact restore then adds views, indices,
 * checks, triggers and generators. Side files and the Procedures.sql script keep statements not
 * run or refused, objectsNotCreated lists what was left undone, and FinishRepairFiles and
 * DetachTarget close every repair. Each loop checks Stopped and target.Lost before its next
 * object.
 */
#include "writer/repair.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "catalogue/readers.h"
#include "extract/freshfile.h"
#include "extract/valuedecoder.h"
#include "writer/sidefile.h"
#include "writer/sqlnames.h"
#include "writer/tabledefinition.h"
#include "writer/targetconnection.h"

namespace ravelin::writer {
namespace {

using catalogue::EqualsNoCase;
using catalogue::NameKind;

const catalogue::TargetNames& NamesOf(const RepairSession& session)
{
    // Reads the names that NameTargetObjects built, so it is meaningful only after that call in
    // RepairSelectedObjects.
    return session.job.engine.targetNames;
}

// Whether the target names the damaged file, also through a server on this
// machine ("localhost:/data/DAMAGED.GDB").
bool IsDamagedFile(const std::string& targetPath, const std::string& damagedPath)
{
    const std::string target = LocalTargetPath(targetPath);
    if (target.empty() || damagedPath.empty())
        return false;
    std::error_code error;
    // Any comparison error yields false, so a path that cannot be compared is not taken as the
    // damaged file.
    return std::filesystem::equivalent(target, damagedPath, error) && !error;
}

bool Stopped(const RepairSession& session)
{
    return session.job.link.Stopped();
}

void LogLost(RepairSession& session)
{
    job::WorkerLink& link = session.job.link;
    link.Log(kConnectionFailedLogText);
    link.Log("The target database stopped answering; the repair ends here: " + session.target.FailureText());
    link.Blank();
}

// Says so, once per repair and file, when the side file at path has failed:
// the log gives the reason, the repair's outcome names the file.
void ReportSideFile(RepairSession& session, const std::string& path)
{
    const std::string failure = session.sideFiles.FailureText(path);
    // insert yields false for a path already reported, so each failed file is logged and listed
    // once however often it is touched.
    if (failure.empty() || !session.unwritableSideFiles.insert(path).second)
        return;
    session.job.link.Log("Side file could not be written, its statements are not kept: " + LoggableName(failure));
    session.job.link.Blank();
    session.job.engine.objectsNotCreated.push_back({"Side file not written", LoggableName(path)});
}

// Opens this repair's side file of kind (it is written fresh, see
// writer/sidefile.h).
std::string PrepareSideFile(RepairSession& session, SideFileKind kind)
{
    const std::string path = SideFilePath(session.targetPath, kind);
    // The file is reported right after Open, so one that could not be opened is named before any
    // statement is appended to it.
    session.sideFiles.Open(path);
    ReportSideFile(session, path);
    return path;
}

// Appends statement to the side file at path; yields whether it was written.
bool AppendToSideFile(RepairSession& session, const std::string& statement, const std::string& path)
{
    const bool written = session.sideFiles.Append(path, statement);
    ReportSideFile(session, path);
    return written;
}

// The end of every repair, also of a stopped one: the side files are put in
// place (the index statements counted for one that failed were not kept),
// then the files of the transfer.
void FinishRepairFiles(RepairSession& session)
{
    session.sideFiles.Finish();
    // Both kinds are checked after Finish, because putting either file in place may fail even when
    // every append succeeded.
    for (const SideFileKind kind : {SideFileKind::Views, SideFileKind::Indices})
        ReportSideFile(session, SideFilePath(session.targetPath, kind));
    if (!session.sideFiles.FailureText(SideFilePath(session.targetPath, SideFileKind::Indices)).empty())
        session.indexStatementsWritten = 0;
    // The transfer's files are finished last.
    session.transfer.EndRepair(session.job);
}

// An exact restore names every object it meant to create and did not among
// what the repair left undone. The salvage repair's views and indices are
// guesses whose statements the side files keep: they are not.
void NoteDropped(RepairSession& session, const std::string& what, const std::string& name)
{
    // A salvage repair lists nothing here, because its views and indices stay in the side files.
    if (session.exact)
        session.job.engine.objectsNotCreated.push_back({what, LoggableName(name)});
}

// Notes a selected table that was not created among what the repair left
// undone.
void NoteNotCreated(RepairSession& session, const catalogue::TableNode& table)
{
    // The entry has created set to false and only the name filled in.
    job::RepairedTable refused;
    refused.name = LoggableName(table.name);
    refused.created = false;
    session.job.engine.repairedTables.push_back(std::move(refused));
}

// An exact restore's computed columns of a created table, after its data.
void AddComputedColumns(RepairSession& session, const catalogue::TableNode& table)
{
    job::WorkerLink& link = session.job.link;
    bool logged = false;
    for (const ComputedColumn& column : ExactComputedColumns(session.job.engine.model, NamesOf(session), table)) {
        if (Stopped(session) || session.target.Lost())
            return;
        const std::string where = LoggableName(column.name) + " of table " + LoggableName(table.name);
        // An empty statement marks an unreadable expression: it is logged and noted, and nothing
        // is sent to the target.
        if (column.statement.empty()) {
            link.Log("Computed column left out: " + where + ": its expression could not be read as one expression");
            NoteDropped(session, "Computed column not created", column.name + " of table " + table.name);
            logged = true;
            continue;
        }
        session.currentStatement = column.statement;
        // A refused column skips its placement; when the target is stopped or lost the refusal is
        // not logged.
        if (!session.target.ExecuteDefinition(column.statement)) {
            if (!Stopped(session) && !session.target.Lost()) {
                link.Log("Computed column not created: " + where + ": " + session.target.FailureText() + ": " +
                         column.statement);
                NoteDropped(session, "Computed column not created", column.name + " of table " + table.name);
                logged = true;
            }
            continue;
        }
        // The placement runs only after the column was added. If it fails, the column stays last
        // in the table; this is logged but not listed as undone.
        if (!session.target.ExecuteDefinition(column.placement) && !Stopped(session) && !session.target.Lost()) {
            link.Log("Computed column left at the end: " + where + ": " + session.target.FailureText());
            logged = true;
        }
    }
    session.currentStatement.clear();
    if (logged)
        link.Blank();
}

// Yields whether the target accepted the table's CREATE TABLE.
bool RepairTable(RepairSession& session, const catalogue::TableNode& table)
{
    job::JobContext& job = session.job;
    catalogue::SchemaModel& model = job.engine.model;
    catalogue::DeriveColumnKeys(model, table.name);
    std::vector<std::string> notes;
    std::size_t keys = 0;
    // The exact builder also records the domains it used in createdDomains. Both builders can see
    // a stop request, add log lines to notes and report the keys they wrote in keys.
    session.currentStatement = session.exact ? BuildExactCreateTable(model, NamesOf(session), table,
                                                                     &job.link.stopRequested, &notes, &keys,
                                                                     &session.createdDomains)
                                             : BuildCreateTable(model, NamesOf(session), table,
                                                                &job.link.stopRequested, &notes, &keys);
    for (std::string& note : notes) {
        // A key left out of the table is a constraint not created.
        if (note.rfind("Key left out", 0) == 0)
            NoteDropped(session, "Key not created", table.name);
        job.link.Log(std::move(note));
    }
    if (session.target.ExecuteDefinition(session.currentStatement)) {
        // The keys count only once the target accepted the table. Its data is copied before the
        // next table is made, and computed columns follow the data.
        session.keysCreated += keys;
        session.createdTables.push_back(table.name);
        session.transfer.TransferTableData(job, session.target, session.targetPath);
        if (session.exact)
            AddComputedColumns(session, table);
        return true;
    }
    // When the target is stopped or lost the refusal is not logged, and the table is not listed as
    // not created.
    if (!Stopped(session) && !session.target.Lost()) {
        job.link.Log("Table not created: " + LoggableName(table.name) + ": " + session.target.FailureText());
        job.link.Blank();
        NoteNotCreated(session, table);
    }
    return false;
}

// "Foreign key not created: NAME: T(A, B) references U", one line per
// foreign key of the model, for the tables it names. Taken before the index
// branch empties the segments of the indices it writes.
std::vector<std::pair<std::string, std::string>> ForeignKeyLines(const catalogue::SchemaModel& model)
{
    std::vector<std::pair<std::string, std::string>> lines;  // (table, line)
    for (const catalogue::KEYSCONTRAINTS& key : model.keyConstraints) {
        if (!EqualsNoCase(key.constraintType, "FOREIGN KEY"))
            continue;
        std::string columns;
        std::string referenced;
        // The key's index is matched by exact name. Its segments give the column list, and the
        // index named by its foreignKey gives the referenced table. Segments A and B referencing
        // an index of table U give (A, B) and " references U", each name passed through
        // LoggableName.
        for (const catalogue::IndexNode& index : model.indices) {
            if (index.name != key.indexName)
                continue;
            for (const std::string& segment : index.segments)
                columns += (columns.empty() ? "" : ", ") + LoggableName(segment);
            for (const catalogue::IndexNode& target : model.indices) {
                if (target.name == index.foreignKey)
                    referenced = LoggableName(target.relationName);
            }
            break;
        }
        std::string line = "Foreign key not created: " + LoggableName(key.constraintName) + ": " +
                           LoggableName(key.relationName) + "(" + columns + ")";
        // When no referenced index is found the line ends after the column list. A key without a
        // matching index gets empty parentheses.
        if (!referenced.empty())
            line += " references " + referenced;
        lines.emplace_back(key.relationName, std::move(line));
    }
    return lines;
}

}  // namespace

bool AttachTarget(job::JobContext& job, TargetDatabase& target, const TargetLogin& login)
{
    job::WorkerLink& link = job.link;
    std::string reason;
    bool attached = false;
    // The damaged file is never attached: the reason is set and no attach is tried.
    if (IsDamagedFile(login.targetPath, job.state.databasePath)) {
        reason = "the target is the damaged database file itself, which is never written; choose a blank database";
    } else {
        attached = target.Attach(login);
        if (!attached)
            reason = target.FailureText();
    }
    // connected mirrors the outcome. repairing is cleared only on failure.
    job.state.connected = attached;
    if (attached) {
        link.Log(kConnectionCreatedText);
        link.Blank();
        return true;
    }
    link.Log(kConnectionFailedLogText);
    link.Log(kConnectionHintText);
    link.Log("Target database " + login.targetPath + ": " + reason);
    link.Blank();
    job.state.repairing = false;
    return false;
}

// Treats the columns of all tables, in model order, as one sequence and walks it once, matching
// the view's columns in their order by field source. Every step moves one column on, and a match
// also moves to the next view column. With T(A:s1, B:s2) and U(C:s3), sources s2, s3 match T.B and
// U.C. With sources s3, s2 only U.C is found, because the walk is already past T.
std::vector<ViewColumnMatch> MatchViewColumns(const catalogue::SchemaModel& model, const catalogue::ViewNode& view)
{
    std::vector<ViewColumnMatch> matches;
    std::size_t tableIndex = 0;
    std::size_t columnIndex = 0;
    std::size_t viewIndex = 0;
    // Tables without columns hold no position.
    auto settle = [&] {
        // Moves past tables with no columns and past the end of each table. Afterwards either
        // every table is used up or columns[columnIndex] exists, which the loop's indexing relies
        // on.
        while (tableIndex < model.tables.size() && columnIndex >= model.tables[tableIndex].columns.size()) {
            ++tableIndex;
            columnIndex = 0;
        }
    };
    settle();
    while (viewIndex < view.columns.size() && tableIndex < model.tables.size()) {
        const catalogue::TableNode& table = model.tables[tableIndex];
        const catalogue::COLUMN& column = table.columns[columnIndex];
        const catalogue::VIEWCOLUMN& wanted = view.columns[viewIndex];
        if (EqualsNoCase(wanted.fieldSource, column.fieldSource)) {
            ViewColumnMatch match;
            match.viewColumn = wanted.columnName;
            match.baseTable = table.name;
            match.baseReference = catalogue::DelimitedIdentifier(table.name) + "." +
                                  catalogue::DelimitedIdentifier(column.name);
            match.baseType = column.typeName;
            if (column.typeCode == catalogue::kTypeChar)
                match.baseType += "(" + std::to_string(column.length) + ")";
            matches.push_back(std::move(match));
            ++viewIndex;
        }
        ++columnIndex;
        settle();
    }
    return matches;
}

bool RepairView(RepairSession& session, const std::string& name)
{
    job::JobContext& job = session.job;
    const catalogue::ViewNode* view = nullptr;
    for (const catalogue::ViewNode& node : job.engine.model.views) {
        // Matched without regard to case. An unknown name yields false, so the caller can try it
        // as an index.
        if (EqualsNoCase(node.name, name)) {
            view = &node;
            break;
        }
    }
    if (view == nullptr)
        return false;

    const std::string path = PrepareSideFile(session, SideFileKind::Views);
    const std::vector<ViewColumnMatch> matches = MatchViewColumns(job.engine.model, *view);
    const catalogue::TargetNames& names = NamesOf(session);
    std::string columns;
    for (const ViewColumnMatch& match : matches) {
        if (!columns.empty())
            columns += ',';
        columns += names.Sql(NameKind::ViewColumn, match.viewColumn, view->name);
    }
    // A view none of whose columns was found names no table after FROM.
    const std::string baseTable =
        matches.empty() ? std::string() : names.Sql(NameKind::Table, matches.back().baseTable);
    session.currentStatement =
        "CREATE VIEW  " + names.Sql(NameKind::View, view->name) + "(" + columns + ")AS SELECT * FROM " + baseTable;
    if (session.target.ExecuteDefinition(session.currentStatement)) {
        ++job.engine.viewCount;
    } else if (!Stopped(session) && !session.target.Lost()) {
        job.link.Log("View not created: " + LoggableName(view->name) + ": " + session.target.FailureText());
        job.link.Blank();
        NoteDropped(session, "View not created", name);
    }
    // Appended whether or not the target accepted it, so the side file holds every salvaged view.
    AppendToSideFile(session, session.currentStatement, path);
    job.link.Send(job::UM_MARK_REPAIRED, 1, 0);
    session.currentStatement.clear();
    return true;
}

bool RepairIndex(RepairSession& session, const std::string& name)
{
    job::JobContext& job = session.job;
    catalogue::IndexNode* index = nullptr;
    for (catalogue::IndexNode& node : job.engine.model.indices) {
        if (EqualsNoCase(node.name, name)) {
            index = &node;
            break;
        }
    }
    if (index == nullptr)
        return false;

    const std::string path = PrepareSideFile(session, SideFileKind::Indices);
    const catalogue::TargetNames& names = NamesOf(session);
    // The columns as the re-created table names them.
    std::string columns;
    for (const std::string& segment : index->segments) {
        if (!columns.empty())
            columns += " , ";
        columns += names.Sql(NameKind::Column, segment, index->relationName);
    }
    session.currentStatement = "CREATE INDEX  " + names.Sql(NameKind::Index, index->name) + " ON " +
                               names.Sql(NameKind::Table, index->relationName) + "(" + columns + ")";
    if (AppendToSideFile(session, session.currentStatement, path))
        ++session.indexStatementsWritten;
    job.link.Send(job::UM_MARK_REPAIRED, 1, 0);
    // Segments are emptied once the statement is written, so ForeignKeyLines and IndexColumns see
    // none for this index afterwards.
    index->segments.clear();
    session.currentStatement.clear();
    return true;
}

namespace {

bool WasCreated(const RepairSession& session, const std::string& table)
{
    // Compared without regard to case against the tables whose CREATE TABLE the target accepted in
    // RepairTable.
    return std::any_of(session.createdTables.begin(), session.createdTables.end(),
                       [&table](const std::string& name) { return EqualsNoCase(name, table); });
}

// The index's columns as the re-created table names them, joined by ", ".
std::string IndexColumns(const catalogue::TargetNames& names, const catalogue::IndexNode& index)
{
    std::string columns;
    for (const std::string& segment : index.segments)
        columns += (columns.empty() ? "" : ", ") + names.Sql(NameKind::Column, segment, index.relationName);
    return columns;
}

// The constraint an index enforces, when one does.
const catalogue::KEYSCONTRAINTS* ConstraintOf(const catalogue::SchemaModel& model, const catalogue::IndexNode& index)
{
    for (const catalogue::KEYSCONTRAINTS& constraint : model.keyConstraints) {
        // Returns the first constraint that names this index. An empty indexName never matches.
        if (!constraint.indexName.empty() && EqualsNoCase(constraint.indexName, index.name))
            return &constraint;
    }
    return nullptr;
}

}  // namespace

void RestoreViews(RepairSession& session, std::vector<std::string> names)
{
    job::JobContext& job = session.job;
    const catalogue::SchemaModel& model = job.engine.model;
    struct Refused {
        std::string name;
        std::string statement;
        std::string reason;
    };
    while (!names.empty()) {
        std::vector<std::string> again;
        std::vector<Refused> refused;
        for (const std::string& name : names) {
            if (Stopped(session) || session.target.Lost())
                return;
            // Looked up by exact name. The caller passes the model's own spelling.
            const auto view = std::find_if(model.views.begin(), model.views.end(),
                                           [&name](const catalogue::ViewNode& node) { return node.name == name; });
            const auto source = model.viewSources.find(name);
            job.state.repairedTableName = name;
            const std::optional<std::string> query =
                source == model.viewSources.end() ? std::nullopt : OneQuery(source->second);
            // Without a ViewNode or a source that is one query, the view takes the salvage path.
            // RepairView writes its own side file entry, and the name is not retried.
            if (view == model.views.end() || !query) {
                // No stored source that is one query: the salvage guess.
                if (source != model.viewSources.end())
                    job.link.Log("View source not used: " + LoggableName(name) +
                                 ": it is not one query; its columns are taken from its table");
                RepairView(session, name);
                continue;
            }
            // The view's own column names, in their declared order, when
            // each is usable.
            std::vector<const catalogue::VIEWCOLUMN*> columns;
            for (const catalogue::VIEWCOLUMN& column : view->columns)
                columns.push_back(&column);
            // stable_sort keeps the declared order for columns with the same position.
            std::stable_sort(columns.begin(), columns.end(),
                             [](const catalogue::VIEWCOLUMN* a, const catalogue::VIEWCOLUMN* b) {
                                 return a->position < b->position;
                             });
            const catalogue::TargetNames& names = NamesOf(session);
            std::string list;
            for (const catalogue::VIEWCOLUMN* column : columns)
                list += (list.empty() ? "" : ", ") + names.Sql(NameKind::ViewColumn, column->columnName, name);
            // With columns a and b this gives CREATE VIEW V (a, b) AS followed by the query; with
            // none the list is left out.
            const std::string statement = "CREATE VIEW " + names.Sql(NameKind::View, name) +
                                          (list.empty() ? std::string() : " (" + list + ")") + " AS " + *query;
            session.currentStatement = statement;
            if (session.target.ExecuteDefinition(statement)) {
                ++job.engine.viewCount;
                // Only accepted statements are written here. Refused ones are written in the last
                // round, so each view reaches the side file once.
                AppendToSideFile(session, statement, PrepareSideFile(session, SideFileKind::Views));
                job.link.Send(job::UM_MARK_REPAIRED, 1, 0);
            } else if (!Stopped(session) && !session.target.Lost()) {
                // Perhaps a view it reads is still to come: tried again
                // after the others.
                again.push_back(name);
                refused.push_back({name, statement, session.target.FailureText()});
            }
        }
        // Equal sizes mean no view was created or sent down the salvage path this round, so the
        // remaining ones cannot succeed by waiting.
        if (again.size() == names.size()) {
            for (const Refused& view : refused) {
                job.link.Log("View not created: " + LoggableName(view.name) + ": " + view.reason);
                NoteDropped(session, "View not created", view.name);
                AppendToSideFile(session, view.statement, PrepareSideFile(session, SideFileKind::Views));
            }
            job.link.Blank();
            break;
        }
        names = std::move(again);
    }
    session.currentStatement.clear();
}

std::size_t RestoreIndices(RepairSession& session)
{
    job::JobContext& job = session.job;
    const catalogue::SchemaModel& model = job.engine.model;
    const catalogue::TargetNames& names = NamesOf(session);
    std::size_t created = 0;
    bool logged = false;
    const auto fail = [&](const std::string& kind, const std::string& name, const std::string& reason,
                          const std::string& statement) {
        job.link.Log(kind + " not created: " + LoggableName(name) + ": " + reason);
        NoteDropped(session, kind + " not created", name);
        logged = true;
        if (!statement.empty() &&
            AppendToSideFile(session, statement, PrepareSideFile(session, SideFileKind::Indices)))
            ++session.indexStatementsWritten;
    };
    // Plain indices first, then the foreign keys, which need the keys they
    // reference and check every row.
    for (const bool foreignKeys : {false, true}) {
        for (const catalogue::IndexNode& index : model.indices) {
            if (Stopped(session) || session.target.Lost())
                return created;
            // Indices without a table, or whose table was not created, are skipped silently.
            if (index.relationName.empty() || !WasCreated(session, index.relationName))
                continue;
            const catalogue::KEYSCONTRAINTS* constraint = ConstraintOf(model, index);
            const bool foreignKey = constraint != nullptr && EqualsNoCase(constraint->constraintType, "FOREIGN KEY");
            // Each pass takes only its own kind: plain indices on the first pass, foreign keys on
            // the second.
            if (foreignKey != foreignKeys)
                continue;
            // Primary and unique keys came with their tables.
            if (constraint != nullptr && !foreignKey)
                continue;
            const std::string kind = foreignKey ? "Foreign key" : "Index";
            // A foreign key is reported and named by its constraint name, an index by its own
            // name.
            const std::string& name = foreignKey ? constraint->constraintName : index.name;
            std::string refusal;
            // Later steps run only while refusal is empty, so the first reason found is the one
            // logged.
            if (index.segments.empty())
                refusal = "its columns are not known";
            const std::string columns = IndexColumns(names, index);
            std::string statement;
            if (refusal.empty() && foreignKey) {
                // The referenced index is found by the exact name held in foreignKey.
                const auto found = std::find_if(model.indices.begin(), model.indices.end(),
                                                [&index](const catalogue::IndexNode& other) {
                                                    return other.name == index.foreignKey;
                                                });
                const catalogue::IndexNode* referenced = found == model.indices.end() ? nullptr : &*found;
                std::string referencedColumns;
                if (referenced == nullptr || referenced->segments.empty())
                    refusal = "the key it references is not known";
                else if (!WasCreated(session, referenced->relationName))
                    refusal = "the table it references, " + LoggableName(referenced->relationName) + ", was not created";
                else
                    referencedColumns = IndexColumns(names, *referenced);
                if (refusal.empty()) {
                    // A name the server generated is left for the target to
                    // generate again.
                    const bool generated = name.size() >= 6 && EqualsNoCase(std::string_view(name).substr(0, 6), "INTEG_");
                    statement = "ALTER TABLE " + names.Sql(NameKind::Table, index.relationName) + " ADD " +
                                (generated ? std::string()
                                           : "CONSTRAINT " + names.Sql(NameKind::Constraint, name) + " ") +
                                "FOREIGN KEY (" + columns + ") REFERENCES " +
                                names.Sql(NameKind::Table, referenced->relationName) + " (" + referencedColumns +
                                ")";
                }
            } else if (refusal.empty()) {
                // Gives CREATE, then UNIQUE and DESCENDING where they apply, then INDEX name ON
                // table (cols).
                statement = std::string("CREATE ") + (index.unique ? "UNIQUE " : "") +
                            (index.descending ? "DESCENDING " : "") + "INDEX " + names.Sql(NameKind::Index, name) +
                            " ON " + names.Sql(NameKind::Table, index.relationName) + " (" + columns + ")";
            }
            if (!refusal.empty()) {
                // A refusal found before running passes no statement, so nothing goes to the side
                // file.
                fail(kind, name, refusal, {});
                continue;
            }
            session.currentStatement = statement;
            // When the target is stopped or lost, a refused statement is neither logged nor kept.
            if (!session.target.ExecuteDefinition(statement)) {
                // The recovered rows may break the key (a lost parent row):
                // the statement waits in the side file.
                if (!Stopped(session) && !session.target.Lost())
                    fail(kind, name, session.target.FailureText(), statement);
                continue;
            }
            // Counted on creation, even if making it inactive fails next.
            ++created;
            // An inactive index is created active, then altered. If the alter is refused, the
            // index stays active and this is listed as undone.
            if (!foreignKey && index.inactive &&
                !session.target.ExecuteDefinition("ALTER INDEX " + names.Sql(NameKind::Index, name) + " INACTIVE") &&
                !Stopped(session) && !session.target.Lost()) {
                job.link.Log("Index left active: " + LoggableName(name) + ": " + session.target.FailureText());
                NoteDropped(session, "Index left active", name);
                logged = true;
            }
        }
    }
    session.currentStatement.clear();
    if (logged)
        job.link.Blank();
    return created;
}

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view word)
{
    // The shorter text is tested first so that substr never runs past the end.
    return text.size() >= word.size() && EqualsNoCase(text.substr(0, word.size()), word);
}

// The firing clause of a trigger type with one action; empty for others.
std::string FiringText(std::uint16_t type)
{
    static constexpr const char* kFirings[] = {"BEFORE INSERT", "AFTER INSERT", "BEFORE UPDATE",
                                               "AFTER UPDATE",  "BEFORE DELETE", "AFTER DELETE"};
    // Types 1 to 6 map to the six clauses in order; 0 or 7 give an empty string, and such a
    // trigger is written only as a comment.
    return type >= 1 && type <= 6 ? kFirings[type - 1] : "";
}

// CREATE EXCEPTION statements of the user exceptions, then CREATE PROCEDURE
// statements of every stored procedure, appended to script: its
// parameters (by number) typed by their field sources, then its stored
// source between SET TERM terminator lines. A procedure whose source or a
// parameter's type is unknown, or whose source does not fit the script
// (FitsScript), is written as a comment; notes receives a log line for each
// source left out that way. Yields the number of statements written;
// notWritten receives (what, name) of each exception and procedure left out.
std::size_t ProcedureScript(const catalogue::SchemaModel& model, const catalogue::TargetNames& names,
                            const std::string& terminator, std::string& script, std::vector<std::string>& notes,
                            std::vector<std::pair<std::string, std::string>>& notWritten)
{
    // The exceptions the procedures raise come first.
    for (const catalogue::EXCEPTION& exception : model.exceptions) {
        // A message holding any byte below 0x20 or the byte 0x7F is written as a comment, not a
        // statement.
        const bool plainMessage = std::none_of(exception.message.begin(), exception.message.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        });
        if (plainMessage) {
            script += "CREATE EXCEPTION " + names.Sql(NameKind::Exception, exception.name) + " '" +
                      extract::EscapeSqlText(exception.message) + "';\n";
        } else {
            script += "-- Exception " + ods::ShownText(exception.name) +
                      ": its message holds control characters:\n" + CommentedOut(exception.message);
            notes.push_back("Exception left as a comment in the script: " + LoggableName(exception.name) +
                            ": its message holds control characters");
            notWritten.emplace_back("Exception not written", exception.name);
        }
    }
    // A blank line separates the exceptions from the procedures only when there were exceptions.
    if (!model.exceptions.empty())
        script += "\n";
    std::size_t written = 0;
    for (const catalogue::PROCEDURE& procedure : model.procedures) {
        std::vector<const catalogue::PROCEDUREPARAMETER*> parameters;
        // Parameters are gathered by exact procedure name and sorted by number. stable_sort keeps
        // their listed order for equal numbers.
        for (const catalogue::PROCEDUREPARAMETER& parameter : model.procedureParameters) {
            if (parameter.procedureName == procedure.name)
                parameters.push_back(&parameter);
        }
        std::stable_sort(parameters.begin(), parameters.end(),
                         [](const catalogue::PROCEDUREPARAMETER* a, const catalogue::PROCEDUREPARAMETER* b) {
                             return a->number < b->number;
                         });
        std::string inputs;
        std::string outputs;
        const catalogue::PROCEDUREPARAMETER* untyped = nullptr;
        for (const catalogue::PROCEDUREPARAMETER* parameter : parameters) {
            const auto type = model.fieldTypes.find(parameter->fieldSource);
            const std::string typeText = type == model.fieldTypes.end() ? std::string() : ExactTypeText(type->second);
            if (typeText.empty()) {
                // The first parameter without a known type stops the list, and the whole procedure
                // becomes a comment.
                untyped = parameter;
                break;
            }
            std::string& list = parameter->output ? outputs : inputs;
            list += (list.empty() ? "" : ", ") + names.Sql(NameKind::Parameter, parameter->name, procedure.name) +
                    " " + typeText;
        }
        const std::string shownName = ods::ShownText(procedure.name);
        // These comments are not added to notes; the procedure only goes to notWritten.
        if (procedure.source.empty() || untyped != nullptr) {
            script += "-- Procedure " + shownName + ": " +
                      (procedure.source.empty() ? std::string("its source was not found")
                                                : "the type of its parameter " + ods::ShownText(untyped->name) +
                                                      " is not known") +
                      "\n\n";
            notWritten.emplace_back("Procedure not written", procedure.name);
            continue;
        }
        if (!FitsScript(procedure.source, terminator)) {
            script += "-- Procedure " + shownName + ": its source is not one whole statement; as stored:\n" +
                      CommentedOut(procedure.source) + "\n";
            notes.push_back("Procedure left as a comment in the script: " + LoggableName(procedure.name) +
                            ": its source is not one whole statement");
            notWritten.emplace_back("Procedure not written", procedure.name);
            continue;
        }
        // With terminator T: SET TERM T ;, then CREATE PROCEDURE name (inputs), RETURNS (outputs)
        // on its own line, AS, the body ended by T, and SET TERM ; T. An empty list leaves out its
        // part.
        script += "SET TERM " + terminator + " ;\nCREATE PROCEDURE " + names.Sql(NameKind::Procedure, procedure.name) +
                  (inputs.empty() ? "" : " (" + inputs + ")") + (outputs.empty() ? "" : "\nRETURNS (" + outputs + ")") +
                  "\nAS\n" + ScriptBody(procedure.source) + terminator + "\nSET TERM ; " + terminator + "\n\n";
        // Only full CREATE PROCEDURE blocks are counted; commented ones are not.
        ++written;
    }
    return written;
}

// The terminator of the script's SET TERM blocks: one that no trigger or
// procedure body of the model holds.
std::string TerminatorFor(const catalogue::SchemaModel& model)
{
    // Both kinds of body are searched, since one terminator serves the whole script.
    std::vector<std::string_view> bodies;
    for (const catalogue::PROCEDURE& procedure : model.procedures)
        bodies.push_back(procedure.source);
    for (const catalogue::TRIGGER& trigger : model.triggers)
        bodies.push_back(trigger.source);
    return ScriptTerminator(bodies);
}

}  // namespace

std::string ProceduresScriptPath(const std::string& targetPath)
{
    // The name is appended directly to the local target path, as for the set-aside file.
    return LocalTargetPath(targetPath) + "Procedures.sql";
}

std::size_t RestoreChecksAndTriggers(RepairSession& session)
{
    job::JobContext& job = session.job;
    const catalogue::SchemaModel& model = job.engine.model;
    const catalogue::TargetNames& names = NamesOf(session);
    std::string script;
    std::size_t checks = 0;
    std::size_t triggers = 0;
    // Makes a table's check appear once, even though it is stored as several triggers with the
    // same source.
    std::set<std::pair<std::string, std::string>> checked;  // (table, source) already added
    bool logged = false;
    std::vector<std::string> notes;
    std::vector<std::pair<std::string, std::string>> notWritten;
    const std::string terminator = TerminatorFor(model);
    const std::size_t procedures = ProcedureScript(model, names, terminator, script, notes, notWritten);
    // In a salvage repair NoteDropped lists nothing, so these entries appear only for an exact
    // restore.
    for (const auto& [what, name] : notWritten)
        NoteDropped(session, what, name);
    // A CHECK that the target refused, or whose source is not one CHECK
    // condition, waits in the script; the latter only as a comment.
    const auto keepRefused = [&script](const std::string& statement) {
        script += "-- Refused by the target when the data was in place:\n" + statement + ";\n\n";
    };
    const auto keepUnfit = [&script, &notes](const std::string& what, const std::string& source) {
        script += "-- " + ods::ShownText(what) + ": its source is not one CHECK condition; as stored:\n" +
                  CommentedOut(source) + "\n";
        notes.push_back(what + " not created: its source is not one CHECK condition");
    };
    // The domains' CHECKs, now that the data is in place.
    std::size_t domainChecks = 0;
    for (const auto& [domain, source] : model.domainChecks) {
        if (Stopped(session) || session.target.Lost())
            break;
        // Only domains the target created in RestoreDomains, and only sources beginning with
        // CHECK, are added.
        if (session.createdDomains.count(domain) == 0 || !StartsWithNoCase(source, "CHECK"))
            continue;
        const std::optional<std::string> clause = OneCheckClause(source);
        if (!clause) {
            keepUnfit("Domain check " + LoggableName(domain), source);
            NoteDropped(session, "Domain check not created", domain);
            continue;
        }
        // Gives ALTER DOMAIN name ADD followed by the one CHECK clause read from the source.
        const std::string statement = "ALTER DOMAIN " + names.Sql(NameKind::Domain, domain) + " ADD " + *clause;
        session.currentStatement = statement;
        if (session.target.ExecuteDefinition(statement)) {
            ++domainChecks;
        } else if (!Stopped(session) && !session.target.Lost()) {
            job.link.Log("Domain check not created: " + LoggableName(domain) + ": " + session.target.FailureText());
            NoteDropped(session, "Domain check not created", domain);
            logged = true;
            keepRefused(statement);
        }
    }
    for (const catalogue::TRIGGER& trigger : model.triggers) {
        if (Stopped(session) || session.target.Lost())
            break;
        // Triggers of tables not created are left out entirely, not even as comments.
        if (!WasCreated(session, trigger.relationName))
            continue;
        const std::string table = names.Sql(NameKind::Table, trigger.relationName);
        const std::string shownTrigger = ods::ShownText(trigger.name);
        const std::string shownTable = ods::ShownText(trigger.relationName);
        if (StartsWithNoCase(trigger.source, "CHECK")) {
            // A CHECK constraint: each is kept as two triggers (insert and
            // update) with one source.
            if (!checked.insert({trigger.relationName, trigger.source}).second)
                continue;
            const std::optional<std::string> clause = OneCheckClause(trigger.source);
            if (!clause) {
                keepUnfit("Check constraint of table " + LoggableName(trigger.relationName), trigger.source);
                NoteDropped(session, "Check constraint not created", trigger.relationName);
                continue;
            }
            const std::string statement = "ALTER TABLE " + table + " ADD " + *clause;
            session.currentStatement = statement;
            if (session.target.ExecuteDefinition(statement)) {
                ++checks;
            } else if (!Stopped(session) && !session.target.Lost()) {
                job.link.Log("Check constraint not created: " + LoggableName(trigger.relationName) + ": " +
                             session.target.FailureText());
                NoteDropped(session, "Check constraint not created", trigger.relationName);
                logged = true;
                keepRefused(statement);
            }
            continue;
        }
        if (trigger.source.empty()) {
            script += "-- Trigger " + shownTrigger + " of table " + shownTable + ": its source was not found\n\n";
            NoteDropped(session, "Trigger not written", trigger.name);
            continue;
        }
        // A type outside 1 to 6 gives no firing clause, so the source is kept only as a comment.
        const std::string firing = FiringText(trigger.type);
        if (firing.empty()) {
            script += "-- Trigger " + shownTrigger + " of table " + shownTable + " fires on type " +
                      std::to_string(trigger.type) + ", which is not written out; its source:\n" +
                      CommentedOut(trigger.source) + "\n";
            NoteDropped(session, "Trigger not written", trigger.name);
            continue;
        }
        if (!FitsScript(trigger.source, terminator)) {
            script += "-- Trigger " + shownTrigger + " of table " + shownTable +
                      ": its source is not one whole statement; as stored:\n" + CommentedOut(trigger.source) + "\n";
            notes.push_back("Trigger left as a comment in the script: " + LoggableName(trigger.name) +
                            ": its source is not one whole statement");
            NoteDropped(session, "Trigger not written", trigger.name);
            continue;
        }
        // Gives SET TERM T ;, then CREATE TRIGGER name FOR table, ACTIVE or INACTIVE, the firing
        // clause and POSITION with the sequence, then the body ended by T and SET TERM ; T.
        script += "SET TERM " + terminator + " ;\nCREATE TRIGGER " + names.Sql(NameKind::Trigger, trigger.name) +
                  " FOR " + table + (trigger.inactive ? " INACTIVE " : " ACTIVE ") + firing + " POSITION " +
                  std::to_string(trigger.sequence) + "\n" + ScriptBody(trigger.source) + terminator + "\nSET TERM ; " +
                  terminator + "\n\n";
        ++triggers;
    }
    session.currentStatement.clear();
    // The notes collected by the script steps are logged after every statement has run.
    for (std::string& note : notes) {
        job.link.Log(std::move(note));
        logged = true;
    }
    if (!script.empty()) {
        const std::string path = ProceduresScriptPath(session.targetPath);
        std::string failure;
        // Written fresh, with a header comment, only when the script holds something.
        if (!extract::WriteFreshFile(path,
                                     "/* Triggers and statements of the recovered database, from their stored sources.\n"
                                     "   Not executed: run this script with isql-fb once the data is checked. */\n\n" +
                                         script,
                                     failure)) {
            job.link.Log("Script could not be written, its triggers are not kept: " + LoggableName(failure));
            job.engine.objectsNotCreated.push_back({"Script not written", LoggableName(path)});
            // A script that was not written keeps no trigger, so the triggers count drops to 0 and
            // only the check count is returned.
            triggers = 0;
        } else if (triggers + procedures != 0) {
            job.link.Log("Triggers and procedures written to " + LoggableName(path) + " (not executed) : " +
                         std::to_string(triggers) + " and " + std::to_string(procedures));
        }
        logged = true;
    }
    if (domainChecks != 0)
        job.link.Log("Domain checks recovered : " + std::to_string(domainChecks));
    job.link.Log("Check constraints recovered : " + std::to_string(checks));
    if (logged)
        job.link.Blank();
    return checks;
}

// An exact restore's domains, before the tables that use them: type,
// default and NOT NULL (their CHECKs come after the data). A domain the
// target refuses is logged; its columns then get their own types.
std::size_t RestoreDomains(RepairSession& session)
{
    job::JobContext& job = session.job;
    const catalogue::SchemaModel& model = job.engine.model;
    for (const catalogue::COLDOMAIN& domain : model.domains) {
        if (Stopped(session) || session.target.Lost())
            break;
        session.currentStatement = BuildCreateDomain(model, NamesOf(session), domain);
        // An empty statement skips the domain without a log line.
        if (session.currentStatement.empty())
            continue;
        // Only accepted domains enter createdDomains, which RestoreChecksAndTriggers reads to add
        // their checks.
        if (session.target.ExecuteDefinition(session.currentStatement))
            session.createdDomains.insert(domain.name);
        else if (!Stopped(session) && !session.target.Lost()) {
            job.link.Log("Domain not created, its columns get its type: " + LoggableName(domain.name) + ": " +
                         session.target.FailureText());
            NoteDropped(session, "Domain not created", domain.name);
        }
    }
    session.currentStatement.clear();
    if (!session.createdDomains.empty()) {
        job.link.Log("Domains recovered : " + std::to_string(session.createdDomains.size()));
        job.link.Blank();
    }
    // createdDomains is cleared before this call in RepairSelectedObjects, so the count covers
    // this repair only.
    return session.createdDomains.size();
}

std::size_t RestoreGenerators(RepairSession& session)
{
    job::JobContext& job = session.job;
    const catalogue::SchemaModel& model = job.engine.model;
    std::size_t created = 0;
    for (const catalogue::GENERATOR& generator : model.generators) {
        // System generators are skipped before the stop check and are never created.
        if (generator.system)
            continue;
        if (Stopped(session) || session.target.Lost())
            break;
        // The stored value is found by the generator's id, not its name.
        const auto value = model.generatorValues.find(generator.id);
        const std::string name = NamesOf(session).Sql(NameKind::Generator, generator.name);
        const std::string shown = LoggableName(generator.name);
        session.currentStatement = "CREATE GENERATOR " + name;
        if (!session.target.ExecuteDefinition(session.currentStatement)) {
            if (!Stopped(session) && !session.target.Lost()) {
                job.link.Log("Generator not created: " + shown + ": " + session.target.FailureText());
                NoteDropped(session, "Generator not created", generator.name);
            }
            continue;
        }
        // Without a stored value the generator is created but no SET GENERATOR is sent; it is
        // logged and listed as a lost value.
        if (value == model.generatorValues.end()) {
            job.link.Log("Generator value lost, created at 0: " + shown);
            NoteDropped(session, "Generator value lost", generator.name);
            continue;
        }
        session.currentStatement = "SET GENERATOR " + name + " TO " + std::to_string(value->second);
        // created counts only generators whose value was set.
        if (session.target.ExecuteDefinition(session.currentStatement))
            ++created;
        else if (!Stopped(session) && !session.target.Lost()) {
            job.link.Log("Generator value not set: " + shown + " = " + std::to_string(value->second) + ": " +
                         session.target.FailureText());
            NoteDropped(session, "Generator value not set", generator.name);
        }
    }
    session.currentStatement.clear();
    job.link.Log("Generators recovered : " + std::to_string(created));
    job.link.Blank();
    return created;
}

void NameTargetObjects(RepairSession& session)
{
    job::JobContext& job = session.job;
    // Rebuilt from the model each repair with the target's dialect. A salvage repair asks for
    // salvage column names; an exact restore does not.
    job.engine.targetNames =
        catalogue::TargetNames(job.engine.model, {session.target.Dialect(), /*salvageColumnNames=*/!session.exact});
    const auto& renames = job.engine.targetNames.Renames();
    for (const catalogue::TargetNames::Rename& rename : renames) {
        std::string line = "Name changed in the target: " + std::string(catalogue::NameKindWord(rename.kind)) + " " +
                           LoggableName(rename.original);
        if (!rename.scope.empty())
            line += " of " + LoggableName(rename.scope);
        // Each rename is logged with its kind, original name, scope when there is one, written
        // name and reason.
        job.link.Log(line + " is written as " + rename.written + ": " + rename.reason);
    }
    if (!renames.empty())
        job.link.Blank();
}

void RepairSelectedObjects(RepairSession& session)
{
    job::JobContext& job = session.job;
    job.state.exactRestore = session.exact;
    // The statements name tables and columns as delimited identifiers,
    // which only the target's own dialect reads as names.
    session.target.InsertInTargetDialect(true);
    NameTargetObjects(session);
    job.engine.viewCount = 0;
    job.engine.repairedTables.clear();
    job.engine.objectsNotCreated.clear();
    job.engine.recordsLostAtCommit = 0;
    job.engine.indicesCreated = 0;
    job.engine.indexStatementsInSideFile = 0;
    // Taken now, before any object of this repair is created.
    const std::vector<std::pair<std::string, std::string>> foreignKeys = ForeignKeyLines(job.engine.model);
    bool cutOff = false;
    std::vector<std::string> exactViews;  // an exact restore creates them after the tables
    std::size_t tablesChosen = 0;
    std::size_t tablesCreated = 0;
    session.createdDomains.clear();
    // Domains come before the tables whose columns use them.
    if (session.exact)
        RestoreDomains(session);
    for (const std::string& name : session.repairNames) {
        if (Stopped(session))
            break;
        job.state.repairedTableName = name;
        const catalogue::TableNode* table = nullptr;
        for (const catalogue::TableNode& node : job.engine.model.tables) {
            if (EqualsNoCase(node.name, job.state.repairedTableName)) {
                table = &node;
                break;
            }
        }
        if (table != nullptr) {
            ++tablesChosen;
            if (RepairTable(session, *table))
                ++tablesCreated;
            // A lost target makes the table count as failed. The check after the branch then logs
            // the loss and ends the loop.
            if (session.target.Lost()) {
                // Records sent after the target stopped answering did not land.
                job.engine.repairSucceeded = false;
            } else if (Stopped(session)) {
                // Stopped inside a table: the repair ends at once; the
                // attachment is still given back.
                job.engine.repairSucceeded = false;
                // The detach result is ignored, and the foreign key and final reports are not
                // written for a stopped repair.
                job.state.repairedTableName.clear();
                job.state.exactRestore = false;
                FinishRepairFiles(session);
                session.target.DetachTarget();
                return;
            }
            // When repairSucceeded holds at this point, the mark is sent and the flag reset, so
            // each table is judged on its own.
            if (job.engine.repairSucceeded) {
                job.link.Send(job::UM_MARK_REPAIRED, 1, 0);
                job.engine.repairSucceeded = false;
            }
        } else if (session.exact && std::any_of(job.engine.model.views.begin(), job.engine.model.views.end(),
                                                [&name](const catalogue::ViewNode& view) {
                                                    return EqualsNoCase(view.name, name);
                                                })) {
            for (const catalogue::ViewNode& view : job.engine.model.views) {
                if (EqualsNoCase(view.name, name)) {
                    // The model's spelling is kept because RestoreViews looks views up by exact
                    // name.
                    exactViews.push_back(view.name);
                    break;
                }
            }
        } else if (!RepairView(session, name) && !session.exact) {
            // An exact restore creates every index of the created tables
            // after their data (RestoreIndices).
            RepairIndex(session, name);
        }
        // Checked after every object. The loss is logged once, and cutOff skips the exact phases
        // and the success.
        if (session.target.Lost()) {
            LogLost(session);
            cutOff = true;
            break;
        }
    }
    session.repairNames.clear();
    std::size_t indicesRestored = 0;
    // The exact phases run only for an uninterrupted repair, in order: views, indices and foreign
    // keys, checks and triggers, generators.
    if (session.exact && !cutOff && !Stopped(session)) {
        RestoreViews(session, std::move(exactViews));
        indicesRestored = RestoreIndices(session);
        RestoreChecksAndTriggers(session);
        RestoreGenerators(session);
    }
    // Runs for exact and salvage repairs alike, after the last statement.
    FinishRepairFiles(session);
    job.state.exactRestore = false;
    // Keys written by CREATE TABLE plus indices and foreign keys created by RestoreIndices; both
    // counts are narrowed to 32 bits.
    job.engine.indicesCreated = static_cast<std::uint32_t>(session.keysCreated + indicesRestored);
    job.engine.indexStatementsInSideFile = static_cast<std::uint32_t>(session.indexStatementsWritten);
    bool foreignKeyLogged = false;
    // An exact restore named the foreign keys it could not create itself.
    for (const auto& foreignKey : session.exact ? decltype(foreignKeys){} : foreignKeys) {
        const std::string& table = foreignKey.first;
        const bool created = std::any_of(session.createdTables.begin(), session.createdTables.end(),
                                         [&table](const std::string& name) { return EqualsNoCase(name, table); });
        if (created) {
            job.link.Log(foreignKey.second);
            foreignKeyLogged = true;
        }
    }
    if (foreignKeyLogged)
        job.link.Blank();
    job.link.Send(job::UM_MARK_REPAIRED, 0, 1);
    const bool detached = session.target.DetachTarget();
    // Read after the detach, and also kept in the engine.
    job.engine.recordsLostAtCommit = session.target.InsertsLostAtCommit();
    if (session.target.InsertsLostAtCommit() != 0) {
        job.link.Log("Records whose batch the target could not commit and that failed again on their own: " +
                     std::to_string(session.target.InsertsLostAtCommit()));
        job.link.Blank();
    }
    // A repair whose every table the target refused copied nothing: it is
    // not reported as a success.
    const bool nothingCreated = tablesChosen != 0 && tablesCreated == 0;
    if (nothingCreated && !cutOff && !Stopped(session)) {
        job.link.Log(kNoTableCreatedText);
        job.link.Blank();
    }
    // Success needs a detach that succeeded, no lost target, at least one table created when any
    // was chosen, and no stop.
    job.engine.repairSucceeded = detached && !cutOff && !nothingCreated && !Stopped(session);
}

}  // namespace ravelin::writer
