/*
 * Adds the repair subcommand to the parser, turns its name lists into the set of objects to
 * repair, and runs a repair. A repair is a scan of the damaged file through the job driver,
 * followed by a repair job that writes into the target when the scan completed and every name
 * resolved. The log is then saved as a report. ChooseRepairNames resolves the --tables, --views
 * and --indices lists against the scanned model, ignoring letter case, by calling AddNamed once
 * per list. RunRepairCommand wires a console frame, record extraction and a target writer into one
 * driver before the scan. The writer receives its options only after the scan, because the names
 * come from the scanned model.
 */
#include "cli/repaircommand.h"

#include <CLI/CLI.hpp>

#include "cli/consoleframe.h"
#include "cli/jobrun.h"
#include "extract/recordextraction.h"
#include "job/jobdriver.h"
#include "job/logreport.h"
#include "ods/textcodec.h"
#include "writer/recordtransfer.h"
#include "writer/repairjob.h"

namespace ravelin::cli {
namespace {

// For each wanted name in turn, finds the first node whose name matches it ignoring case. Stops at
// the first name with no match: it leaves the names already found in names, puts a message in
// error and returns false. For example, --tables orders,bogus against tables ORDERS and ITEMS
// appends ORDERS, then fails with "found no table named bogus (it found ORDERS, ITEMS)". A name
// given twice is appended twice, and an empty wanted list returns true without adding anything.
template <typename Node>
bool AddNamed(const std::vector<Node>& nodes, const std::vector<std::string>& wanted, const char* option,
              const char* kind, const std::string& file, std::vector<std::string>& names, std::string& error)
{
    for (const std::string& name : wanted) {
        const Node* found = nullptr;
        for (const Node& node : nodes) {
            if (catalogue::EqualsNoCase(node.name, name)) {
                found = &node;
                break;
            }
        }
        if (found == nullptr) {
            // Names from the file and the command line reach the terminal
            // escaped.
            std::string known;
            for (const Node& node : nodes)
                known += (known.empty() ? "" : ", ") + ods::ShownText(node.name);
            error = std::string(option) + ": the scan of " + ods::ShownText(file) + " found no " + kind + " named " +
                    ods::ShownText(name) + " (" + (known.empty() ? std::string("it found none") : "it found " + known) +
                    ")";
            return false;
        }
        // The node's own spelling is kept, so the repair works with the names as the file stores
        // them, not as they were typed.
        names.push_back(found->name);
    }
    return true;
}

// The repair's own exit-code list, used as its footer in place of the list the scanning
// subcommands share; only repair can end with code 5.
constexpr const char* kRepairExitCodesText =
    "Exit codes:\n"
    "  0  the repair completed\n"
    "  1  usage error, an unknown name, a target that could not be created or attached, a repair cut short\n"
    "     (the target stopped answering), a scan that found no table, or the report could not be written\n"
    "  2  the path is no database file: missing, a directory, a named pipe, a socket or a device other than a\n"
    "     block device, unreadable, or a file that is not a database the reader recognises (\"Invalid\n"
    "     Database File.\")\n"
    "  3  the file is in use: another process (a running database server) holds it locked\n"
    "  4  the scan or the repair was stopped with Ctrl-C (a second Ctrl-C ends the program at once)\n"
    "  5  the repair ran to its end but did not copy everything: the file was cut short or its pages\n"
    "     shifted, a selected table was not created, records or blobs were not copied, an object of an\n"
    "     exact restore was not created, or a file beside the target could not be written (the log ends\n"
    "     with one line for each)";

}  // namespace

// Returns the subcommand so that the caller can test parsed(). options and codePage are bound by
// reference, so both must outlive the parse.
CLI::App* AddRepairCommand(CLI::App& app, RepairCommandOptions& options, std::string& codePage)
{
    CLI::App* repair = app.add_subcommand(
        "repair", "Scan a damaged database file, then re-create its tables with their records, its views and its "
                  "index statements in a blank target database (the damaged file is only read).");
    repair->footer(kRepairExitCodesText);
    repair->add_option("FILE", options.file, "The damaged database file (opened read-only)")->required();
    repair->add_option("--target", options.target,
                       "The blank target database: a local file (opened by the embedded engine) or host:/path, "
                       "host/port:/path on a Firebird server")
        ->required();
    // When --user is absent, CLI11 takes the value from the ISC_USER environment variable;
    // --password reads ISC_PASSWORD in the same way.
    repair->add_option("--user", options.user, "User name of the target's account (default SYSDBA)")
        ->envname("ISC_USER");
    repair->add_option("--password", options.password, "Password of the target's account")->envname("ISC_PASSWORD");
    repair->add_flag("--create", options.create,
                     "Create the blank target first (SQL dialect 3); refused when the file already exists");
    repair->add_flag("--exact", options.exact,
                     "Exact restore: the domains, every column of its own type or domain in declared order (DATE, "
                     "TIME, BIGINT, BOOLEAN, NUMERIC(p,s), texts with their character set, BLOB with its sub-type, "
                     "arrays with their bounds), computed columns, blob and array values inside their columns "
                     "instead of files; after the data the views from their source, every index, the foreign keys "
                     "and the domains' and tables' CHECK constraints, and the generators with "
                     "their values; exceptions, procedures and triggers written to <target>Procedures.sql (not "
                     "executed). Needs a dialect 3 target. Without it the salvage repair runs");
    // Comma-separated values are split into separate names, so --tables A,B yields the two entries
    // A and B.
    repair->add_option("--tables", options.tables,
                       "Tables to repair, separated by commas (letter case ignored). Without --tables, --views "
                       "and --indices every table, view and index is repaired")
        ->delimiter(',');
    repair->add_option("--views", options.views, "Views to re-create, separated by commas")->delimiter(',');
    repair->add_option("--indices", options.indices, "Indices whose statements to write, separated by commas")
        ->delimiter(',');
    // CLI11 rejects 0 and any value above one million while parsing, before any scan starts.
    repair->add_option("--commit-every", options.commitEvery,
                       "INSERT statements per commit (default 1: each in its own transaction). More is faster; "
                       "a refused record loses only itself either way")
        ->check(CLI::Range(1u, 1000000u));
    repair->add_flag("--text-statements", options.textStatements,
                     "Send each record as its INSERT text (as `inserts` prints it) instead of binding its values "
                     "to one prepared INSERT per table; slower, the same values land");
    repair->add_option("--codepage", codePage, "Single-byte code page of the stored texts (default WIN1252)");
    repair->add_option("--log", options.reportPath,
                       "Also save the log as a report file: UTF-16LE, no byte-order mark, CR LF line ends; an "
                       "existing file is replaced");
    return repair;
}

// names is cleared first. With all three lists empty, it receives every table, then every view,
// then every index of the model. Otherwise only the listed objects are added: a list left empty
// adds nothing of its kind, so --tables alone repairs no views or indices. The && chain stops at
// the first list that fails, leaving that list's message in error.
bool ChooseRepairNames(const catalogue::SchemaModel& model, const RepairCommandOptions& options,
                       std::vector<std::string>& names, std::string& error)
{
    names.clear();
    if (options.tables.empty() && options.views.empty() && options.indices.empty()) {
        for (const catalogue::TableNode& table : model.tables)
            names.push_back(table.name);
        for (const catalogue::ViewNode& view : model.views)
            names.push_back(view.name);
        for (const catalogue::IndexNode& index : model.indices)
            names.push_back(index.name);
        return true;
    }
    return AddNamed(model.tables, options.tables, "--tables", "table", options.file, names, error) &&
           AddNamed(model.views, options.views, "--views", "view", options.file, names, error) &&
           AddNamed(model.indices, options.indices, "--indices", "index", options.file, names, error);
}

int RunRepairCommand(const RepairCommandOptions& options, ScanStreams& streams)
{
    ConsoleFrame console(streams.out, streams.err, streams.showProgress);
    ConsoleDialogs dialogs(streams.err);
    job::JobDriver driver(console, dialogs);
    extract::RecordExtraction extraction;
    driver.SetExtractionSteps(extraction);
    writer::RecordTransfer transfer;
    writer::TargetWriterImpl targetWriter(transfer);
    driver.SetTargetWriter(targetWriter);
    console.Attach(driver.State(), driver.Engine());
    console.onLogLine = streams.onLogLine;
    // The header line goes in before any scan output, so it opens both the printed log and the
    // saved report.
    console.AppendLine(job::kLogHeaderLine);

    int code = kExitError;
    {
        // The guard lives only through the scan and the repair and is gone by the time the report
        // is saved; the help text ties Ctrl-C in this span to exit code 4.
        InterruptGuard interrupt(driver.State().stopRequested);
        code = ScanAndWait(driver, options.file, streams.err);
        if (code == kExitCompleted) {
            writer::RepairOptions repair;
            std::string namesError;
            // A name error skips the repair but still falls through to SaveReport, so the scan's
            // log is kept.
            if (!ChooseRepairNames(driver.Engine().model, options, repair.repairNames, namesError)) {
                streams.err << "ravelin-cli: " << namesError << '\n';
                code = kExitError;
            } else {
                // A zero, which the parser's range check never lets through, is treated as one
                // statement per commit.
                repair.cadence.statementsPerCommit = options.commitEvery == 0 ? 1 : options.commitEvery;
                repair.cadence.textStatements = options.textStatements;
                repair.login = writer::TargetLogin{options.target, options.user, options.password};
                repair.createTarget = options.create;
                repair.exactRestore = options.exact;
                targetWriter.SetOptions(std::move(repair));
                // This path returns at once, so no report is written for a repair that never
                // started.
                if (!driver.StartRepair()) {
                    streams.err << "ravelin-cli: the repair could not be started\n";
                    return kExitError;
                }
                driver.Wait();
                code = ExitCodeOf(driver.Outcome());
            }
        }
    }

    // The log is saved whether the scan or repair succeeded, failed or was stopped, and the value
    // SaveReport returns, given the current code, becomes the exit code.
    return SaveReport(options.reportPath, console.Lines(), streams.err, code);
}

}  // namespace ravelin::cli
