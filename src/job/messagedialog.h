#pragma once

// The message dialog: one dialog whose text and buttons follow the engine's
// one-shot flags, first set flag wins. Front ends show it through their
// WorkerDialogs; the choice of text and the clearing of the flags live here
// so every front end behaves alike.

#include <string>

#include "job/frame.h"
#include "job/recoveryengine.h"

namespace ravelin::job {

inline constexpr const char* kInvalidFileText = "Invalid Database File.";
inline constexpr const char* kCloseConfirmationText = "Do you want to close Application?";
inline constexpr const char* kFileInUseText = "Cannot open the file because it is being used by another process.";
// Logged after the invalid-file message: why the file was refused.
inline constexpr const char* kNoPageSizeText =
    "No page size could be found: the file is not a database, or too few of its pages can be read.";
// The same for a file of zero bytes only.
inline constexpr const char* kZeroFilledText =
    "No page size could be found: the file holds zero bytes only where it was read (a sparse or zero-filled "
    "file: no page was ever written to it).";
inline constexpr const char* kRepairSucceededText = "Repair process completed successfully.";
inline constexpr const char* kConnectionFailedText = "Connection failed";
// A scan of a file damaged as a whole (its pages shifted, the file cut
// short): the first line of the warning, the damage after it.
inline constexpr const char* kSourceDamagedText = "The file is damaged: the scan read what it holds.";
// A repair from a scan that found no table: nothing was copied.
inline constexpr const char* kNoTablesFoundText = "Nothing was copied: the scan found no table in the file.";
// A repair that did not run to its end; the log says where it stopped.
inline constexpr const char* kRepairFailedText = "Repair process did not complete: the log says what failed.";

struct MessageDialogContent {
    std::string text;
    MessageButtons buttons = MessageButtons::Ok;
    MessageKind kind = MessageKind::Information;
};

// Chooses what the dialog shows as it opens: the text of the first set flag
// among invalidFile, closeConfirmation, fileInUse, repairSucceeded and
// connectionFailed, else ownText. Clears the flag it chose, except
// fileInUse, which its caller clears once the user has confirmed.
MessageDialogContent OpenMessageDialog(RecoveryEngine& engine, const std::string& ownText);

// Opens the dialog through dialogs and yields the answer (1 Yes/OK, 2 No).
int ShowMessageDialog(RecoveryEngine& engine, WorkerDialogs& dialogs, const std::string& ownText = {});

}  // namespace ravelin::job
