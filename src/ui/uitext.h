#pragma once

// The texts the desktop windows show or log, exactly as users see them
// (misspellings included: the log reports and dialogs have always read so).

namespace ravelin::ui::text {

inline constexpr char kAppTitle[] = "Ravelin";
inline constexpr char kReady[] = "Ready";
inline constexpr char kScanning[] = "Scanning";
inline constexpr char kRepairing[] = "Repairing";
inline constexpr char kProcessing[] = "Processing";

inline constexpr char kLogWindowTitle[] = "Log window";
inline constexpr char kLogHeader[] = "Ravelin Database(s) Log Report.........................";
inline constexpr char kLogReportName[] = "Ravelin.log";
inline constexpr char kLogFilter[] = "All Files(*.log)";

inline constexpr char kCloseQuestion[] = "Do you want to close Application?";
inline constexpr char kStopFirst[] = "Please first stop the current running process";
inline constexpr char kStopQuestion[] = "Do you want to stop current process?";
inline constexpr char kSelectTable[] = "select atleast one table for repair.";
inline constexpr char kFileExists[] = "File already exists.";
inline constexpr char kOverwrite[] = "Do you want to overwrite?";
inline constexpr char kNotFoundPrefix[] = "\r\nItem '";
inline constexpr char kNotFoundSuffix[] = "' not found, Try again.";

inline constexpr char kDatabaseFilter[] = "InterBase Files (*.ib *.gdb)";
// The target of a repair: a Firebird database, or a blank InterBase one.
inline constexpr char kTargetFilter[] = "Database Files (*.fdb *.ib *.gdb)";
inline constexpr char kWelcomeHint[] =
    "Open a damaged InterBase database file to see its tables, views and indices.\n"
    "Select an object in the tree to preview its records and properties.";
// After a scan; the database's name goes before it.
inline constexpr char kLoadedHint[] =
    " is loaded. Select a table, view or index in the tree to preview it; check tables and choose "
    "Start Repair to copy them into a blank target database.";
// Tooltips of the tree's repair marks.
inline constexpr char kCopiedTip[] = "Copied into the target";
inline constexpr char kTableCopiedTip[] = "Copied into the target: %1 of %2 records";
inline constexpr char kConnectionTitle[] = "Ravelin - Target Database for the Repair";
// The account a target is opened with unless the user names another.
inline constexpr char kDefaultUser[] = "SYSDBA";
inline constexpr char kPasswordHint[] =
    "The password is optional for a database file on this computer, which the embedded engine opens; "
    "a database a running server holds needs that server's password.";

inline constexpr char kSkipLine1[] =
    "Counting Total Record(s) in database.                  This will shown the total record(s) present in each table.";
inline constexpr char kSkipLine2[] = "This process will take longer time you may skip this step.";
inline constexpr char kSkipLine3[] = "Skipping this process will not impact the recovery process of database.";
inline constexpr char kSkipButton[] = "Skip This Step>>";

inline constexpr char kTables[] = "Tables";
inline constexpr char kViews[] = "Views";
inline constexpr char kIndices[] = "Indices";

// The blob viewer and the grid's blob cells.
inline constexpr char kBlobViewerTitle[] = "Ravelin - Blob Viewer";
inline constexpr char kBlobSaveTitle[] = "Save Blob As";
inline constexpr char kBlobBusyText[] = "The blob can be viewed once the running job has ended.";
inline constexpr char kBlobMissingText[] = "The blob of this cell could not be found in the damaged file.";
inline constexpr char kBlobPartialText[] =
    "The blob is damaged: what could be read is shown, and Save As writes that part.";
inline constexpr char kBlobSaveFailedText[] = "The blob could not be saved:";

inline constexpr char kNextRecords[] = "Next Record(s)";
inline constexpr char kPreviousRecords[] = "Previous  Record(s)";

}  // namespace ravelin::ui::text
