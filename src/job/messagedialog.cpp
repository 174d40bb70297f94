/*
 * Picks the message dialog's text, buttons and kind from the engine's one-shot flags in a fixed
 * priority order, then shows it through the front end's dialogs and returns the user's answer.
 */
#include "job/messagedialog.h"

namespace ravelin::job {

MessageDialogContent OpenMessageDialog(RecoveryEngine& engine, const std::string& ownText)
{
    if (engine.invalidFile) {
        engine.invalidFile = false;
        return {kInvalidFileText, MessageButtons::Ok, MessageKind::Error};
    }
    if (engine.closeConfirmation) {
        engine.closeConfirmation = false;
        return {kCloseConfirmationText, MessageButtons::YesNo, MessageKind::Question};
    }
    // fileInUse stays set here because the caller clears it after the user confirms, so until then
    // any opening without invalidFile or closeConfirmation shows this text again.
    if (engine.fileInUse)
        return {kFileInUseText, MessageButtons::Ok, MessageKind::Error};
    if (engine.repairSucceeded) {
        engine.repairSucceeded = false;
        return {kRepairSucceededText, MessageButtons::Ok};
    }
    if (engine.connectionFailed) {
        engine.connectionFailed = false;
        return {kConnectionFailedText, MessageButtons::Ok, MessageKind::Error};
    }
    return {ownText, MessageButtons::Ok};
}

int ShowMessageDialog(RecoveryEngine& engine, WorkerDialogs& dialogs, const std::string& ownText)
{
    const MessageDialogContent content = OpenMessageDialog(engine, ownText);
    return dialogs.ShowMessage(content.text, content.buttons, content.kind);
}

}  // namespace ravelin::job
