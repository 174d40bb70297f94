/*
 * The main window of a recovery tool. It builds a command ribbon with a find panel, a two-pane
 * status bar, a splitter holding the object tree and the preview view, and a docked log pane.
 * Ribbon commands and keyboard shortcuts pass through RunCommand, which first rechecks the
 * enabling rules against a cached set of job facts; a 100 ms timer keeps those rules current. A
 * background job reaches the window through HandleMessage: it refreshes the facts and then
 * Dispatch routes each numbered message to a handler that fills the tree, the grid, the paging
 * buttons, the progress bar or the repair marks. The window also calls Dispatch itself for log
 * lines, view resets and searches. The JobState and engine behind JobControl are shared with the
 * worker, which owns them while a job runs.
 */
#include "ui/cmainframe.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include "catalogue/schemamodel.h"
#include "extract/blobfiles.h"
#include "job/jobstate.h"
#include "job/recoveryengine.h"
#include "job/repairoutcome.h"
#include "ods/textcodec.h"
#include "ui/cdialogfile.h"
#include "ui/cfindtreeitem.h"
#include "ui/cleftview.h"
#include "ui/clogwindow.h"
#include "ui/cravelinview.h"
#include "ui/cribbonbar.h"
#include "ui/jobcontrol.h"
#include "ui/productsettings.h"
#include "ui/propertyrows.h"
#include "ui/uitext.h"

namespace ravelin::ui {

namespace {

// Pixel width of the first status pane; Progress also sizes the bar and its gap against this
// value.
constexpr int kStatusPaneWidth = 600;
// Distance the bar moves for each step in StepProgress.
constexpr int kProgressStepSize = 2;
// Rows per preview page; PagingState leaves the paging buttons untouched once the row cursor has
// passed this count.
constexpr int kRowsPerPage = 100;

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The tree level of an item: 0 root, 1 database, 2 category, 3 object.
int Depth(const QTreeWidgetItem* item)
{
    // Counts ancestors. For example, an object under a category, under the database node, under
    // the root gets 3.
    int depth = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent())
        ++depth;
    return depth;
}

// Advances a progress bar by steps steps; past the end it starts over from
// the beginning, as a stepping bar does.
void StepProgress(QProgressBar* bar, std::int64_t steps = 1)
{
    const int minimum = bar->minimum();
    const int maximum = bar->maximum();
    // Keeping span at least 1 avoids a modulo by zero when minimum equals maximum.
    const int span = std::max(1, maximum - minimum);
    // A bar whose value is below its minimum, as QProgressBar reports after a reset, starts
    // counting from the minimum.
    int position = std::max(bar->value(), minimum);
    for (std::int64_t step = 0; step < steps; ++step) {
        position += kProgressStepSize;
        // Example: range 1..10 at position 9. One step gives 11, which is past 10, so the position
        // becomes 1 + (10 % 9) = 2.
        if (position > maximum)
            position = minimum + (position - minimum) % span;
    }
    bar->setValue(position);
}

}  // namespace

// Builds the widgets in layout order (ribbon, status bar, client area, log dock), then starts the
// enabling timer and installs the key filter.
CMainFrame::CMainFrame(JobControl& jobs, const ProductSettings& settings, QWidget* parent)
    : QMainWindow(parent), jobs(jobs), settings(settings)
{
    setObjectName(QStringLiteral("CMainFrame"));
    setWindowTitle(QString::fromLatin1(text::kAppTitle));
    // OpenSettingAddress and OpenHelp go through this member, so a different opener can be put in
    // its place.
    urlOpener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    // Command bar with the find panel and the logo on its right.
    ribbon = new CRibbonBar(this);
    setMenuWidget(ribbon);
    findPanel = new CFindTreeItem(ribbon);
    ribbon->AddTrailingWidget(findPanel);
    logoPanel = new QLabel(ribbon);
    logoPanel->setObjectName(QStringLiteral("CKorvaneDlg"));
    logoPanel->setPixmap(QApplication::windowIcon().pixmap(48, 48));
    logoPanel->setToolTip(QString::fromLatin1(text::kAppTitle));
    ribbon->AddTrailingWidget(logoPanel);
    // Every ribbon command is routed through RunCommand and its enabling check.
    connect(ribbon, &CRibbonBar::CommandTriggered, this, &CMainFrame::RunCommand);

    // Status bar: a fixed first pane (text and progress bar), a stretching second.
    statusPane = new QWidget(this);
    // A fixed width keeps the progress bar arithmetic in Progress independent of the window width.
    statusPane->setFixedWidth(kStatusPaneWidth);
    auto* paneLayout = new QHBoxLayout(statusPane);
    paneLayout->setContentsMargins(2, 0, 2, 0);
    paneLayout->setSpacing(0);
    statusText = new QLabel(statusPane);
    statusText->setObjectName(QStringLiteral("statusText"));
    paneLayout->addWidget(statusText);
    // Hidden until a job reports a progress start. Progress inserts the bar after this gap and
    // before the stretch.
    progressGap = new QWidget(statusPane);
    progressGap->hide();
    paneLayout->addWidget(progressGap);
    paneLayout->addStretch(1);
    statusSecond = new QLabel(this);
    statusBar()->addWidget(statusPane);
    // Stretch factor 1 gives the second pane all the remaining width.
    statusBar()->addWidget(statusSecond, 1);

    // Client area: tree | right view.
    splitter = new QSplitter(Qt::Horizontal, this);
    tree = new CLeftView(splitter);
    rightView = new CRavelinView(splitter);
    splitter->addWidget(tree);
    splitter->addWidget(rightView);
    // The tree keeps its width when the window resizes and the view takes the change. FillTree may
    // widen the tree later.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 600});
    setCentralWidget(splitter);
    connect(tree, &CLeftView::NameClicked, this, &CMainFrame::TreeNameClicked);
    connect(rightView, &CRavelinView::NextClicked, this, &CMainFrame::NextRecords);
    connect(rightView, &CRavelinView::PreviousClicked, this, &CMainFrame::PreviousRecords);
    connect(rightView, &CRavelinView::CellActivated, this, &CMainFrame::OpenBlobCell);
    connect(findPanel, &CFindTreeItem::FindRequested, this,
            [this](const QString&, bool matchCase) { FindPressed(matchCase); });

    // Log pane at the bottom, with its header line.
    jobs.State().currentLogLine = text::kLogWindowTitle;
    logWindow = new CLogWindow(this);
    addDockWidget(Qt::BottomDockWidgetArea, logWindow);
    resizeDocks({logWindow}, {160}, Qt::Vertical);
    // If the user closes the pane with its own button, the ribbon's check mark is updated to
    // match.
    connect(logWindow, &CLogWindow::ClosedByUser, this, [this] {
        logPaneVisible = false;
        UpdateCommands();
    });
    jobs.State().currentLogLine.clear();
    // No job runs yet, so this goes through currentLogLine and Dispatch.
    LogLine(text::kLogHeader);

    // The enabling rules follow the job state; they are evaluated whenever
    // the event loop has a moment, as well as after every command.
    commandTimer = new QTimer(this);
    // The job state can change without any UI event, so the timer rechecks the enabling rules
    // every 100 ms.
    commandTimer->setInterval(100);
    connect(commandTimer, &QTimer::timeout, this, &CMainFrame::UpdateCommands);
    commandTimer->start();
    UpdateCommands();

    // The application-wide filter lets the shortcuts work whichever child widget has focus.
    // eventFilter acts only on widgets whose top-level window is this frame.
    qApp->installEventFilter(this);
}

CMainFrame::~CMainFrame()
{
    // Removing the filter first means eventFilter is not called again while the window is being
    // torn down.
    qApp->removeEventFilter(this);
    // skipDialog may be null, and deleting null has no effect.
    delete skipDialog;
}

// ---------------------------------------------------------------------------
// Commands

void CMainFrame::ReadJobFlags()
{
    // Copies the three job flags into facts. It is called only while no job runs or during a
    // worker message, when the worker waits.
    const job::JobState& state = jobs.State();
    const job::RecoveryEngine& engine = jobs.Engine();
    facts.databaseLoaded = state.databaseLoaded;
    facts.saveLogEnabled = engine.saveLogEnabled;
    facts.clearLogEnabled = engine.clearLogEnabled;
}

// Example: while a preview started by a tree click runs, busy is true and runningPreview is true,
// so previewRequested is true; databaseLoaded and the log flags keep the values read before the
// job started.
bool CMainFrame::CommandIsEnabled(CommandId id)
{
    // The worker owns the job flags while it runs; they are read only while
    // no job runs or inside a message handler (the worker then waits), and
    // the last values read stand in between.
    facts.busy = jobs.State().busy.load();
    if (!facts.busy)
        ReadJobFlags();
    // Whether the running job is a preview, as this window started it.
    facts.previewRequested = facts.busy && runningPreview;
    return CommandEnabled(id, facts);
}

void CMainFrame::UpdateCommands()
{
    // Each ribbon command gets its enabled state here. The log and status bar toggles also mirror
    // their visibility flags as check marks.
    for (const CommandInfo& info : kRibbonCommands) {
        QAction* action = ribbon->Action(info.id);
        action->setEnabled(CommandIsEnabled(info.id));
        if (info.id == ID_LOG_WINDOW)
            action->setChecked(logPaneVisible);
        else if (info.id == ID_STATUS_BAR)
            action->setChecked(statusBarVisible);
    }
}

void CMainFrame::RunCommand(CommandId id)
{
    // Refreshing first means a shortcut pressed between timer ticks is judged against the current
    // state. A disabled command is ignored silently.
    UpdateCommands();
    if (!CommandIsEnabled(id))
        return;
    switch (id) {
    case ID_OPEN_FILE:
        OpenFile();
        break;
    case ID_START_REPAIR:
        StartRepair();
        break;
    case ID_STOP:
        StopCommand();
        break;
    case ID_EXIT:
        // close() still passes through closeEvent and ConfirmClose, which refuse to close while a
        // job runs.
        if (!jobs.State().busy)
            jobs.Engine().repairSucceeded = false;
        close();
        break;
    case ID_LOG_WINDOW:
        ToggleLogWindow();
        break;
    case ID_STATUS_BAR:
        ToggleStatusBar();
        break;
    case ID_SAVE_LOG:
        SaveLog();
        break;
    case ID_CLEAR_LOG:
        ClearLog();
        break;
    case ID_UPDATE:
        // onlineUpdate is an optional callback; without it only a message is shown.
        if (onlineUpdate)
            onlineUpdate();
        else
            Dialogs::MessageOk(this, QStringLiteral("Online update is not available in this version."));
        break;
    case ID_KNOWLEDGE_BASE:
        // The address is read from the product settings under the given key.
        OpenSettingAddress("KB");
        break;
    case ID_SUBMIT_ENQUIRY:
        OpenSettingAddress("SupTick");
        break;
    case ID_HELP:
        OpenHelp();
        break;
    case ID_ABOUT:
        ShowAbout();
        break;
    }
    // Refreshes again because the command may have started or ended a job.
    UpdateCommands();
}

void CMainFrame::OpenFile()
{
    // The file selection dialog starts the scan itself (Scan File).
    CDialogFile::Run(this, jobs);
    // Any job running now was started by the file dialog as a scan, not as a preview.
    runningPreview = false;
    UpdateCommands();
}

void CMainFrame::Rescan()
{
    // The file loaded last is scanned again from its start.
    const job::JobState& state = jobs.State();
    // F5 does nothing while busy, when no database is loaded, or when no path is stored.
    if (state.busy || !state.databaseLoaded || state.databasePath.empty())
        return;
    // Copies are taken so that StartScan gets no references into JobState, which the started
    // worker then owns.
    const std::string path = state.databasePath;
    const std::string name = state.databaseName;
    if (jobs.StartScan(path, name))
        runningPreview = false;
    UpdateCommands();
}

void CMainFrame::StartRepair()
{
    job::JobState& state = jobs.State();
    // The paging buttons are turned off before the check. If no table is checked, they stay off
    // after the message.
    rightView->PreviousButton()->setEnabled(false);
    rightView->NextButton()->setEnabled(false);
    std::vector<std::string> names;
    if (!tree->CheckedNames(names)) {
        state.currentLogLine = text::kSelectTable;
        Dialogs::MessageOk(this, Q(state.currentLogLine));
        return;
    }
    // The preview stays in view while the repair runs (its paging is off:
    // the repair walks the tables with the engine's own position).
    UpdateCommands();
    // A check that succeeds with an empty name list starts nothing.
    if (!state.busy && !names.empty() && jobs.StartRepair(std::move(names)))
        runningPreview = false;
}

void CMainFrame::StopCommand()
{
    // The question goes straight to the dialog: the running worker owns
    // currentLogLine.
    const job::JobState& state = jobs.State();
    // Any answer other than OK leaves the job running.
    if (Dialogs::Stop(this, QString::fromLatin1(text::kStopQuestion)) != job::kAnswerOk)
        return;
    // A Yes given after the job has ended meanwhile would stop the next job
    // at its first poll; it is ignored.
    if (!state.busy)
        return;
    jobs.RequestStop();
}

bool CMainFrame::ConfirmClose()
{
    // Closing while idle releases the loaded scan. While busy the close is refused with a message.
    job::JobState& state = jobs.State();
    if (state.busy) {
        // The message flags belong to the running job; the own text is shown.
        Dialogs::Message(this, QString::fromLatin1(text::kStopFirst), job::MessageButtons::Ok);
        return false;
    }
    // Nothing runs: nothing can be lost by closing, so nothing is asked.
    jobs.ReleaseScan();
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Once a close has been accepted, a later close event is accepted without asking again.
    if (!closeConfirmed && !ConfirmClose()) {
        event->ignore();
        return;
    }
    closeConfirmed = true;
    event->accept();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        // A KeyPress event is a QKeyEvent.
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // Ctrl shortcuts. Each one except Ctrl+E goes through RunCommand, so a disabled command
        // does nothing, but the key is still consumed.
        if ((key->modifiers() & Qt::ControlModifier) && widget && widget->window() == this) {
            switch (key->key()) {
            case Qt::Key_E:
                // Ctrl+E skips the Exit command's enabling rule and relies on closeEvent alone.
                close();
                return true;
            case Qt::Key_S:
                RunCommand(ID_STOP);
                return true;
            case Qt::Key_O:
                RunCommand(ID_OPEN_FILE);
                return true;
            case Qt::Key_R:
                RunCommand(ID_START_REPAIR);
                return true;
            case Qt::Key_L:
                // Ctrl+L saves the log, Ctrl+Shift+L clears it.
                RunCommand((key->modifiers() & Qt::ShiftModifier) ? ID_CLEAR_LOG : ID_SAVE_LOG);
                return true;
            case Qt::Key_U:
                RunCommand(ID_UPDATE);
                return true;
            case Qt::Key_P:
                return true;
            default:
                break;
            }
        } else if (key->modifiers() == Qt::AltModifier && key->key() == Qt::Key_F && widget &&
                   widget->window() == this) {
            // Alt+F opens the application menu, which lists every command.
            ribbon->ApplicationButton()->showMenu();
            return true;
        } else if (key->modifiers() == Qt::NoModifier && widget && widget->window() == this) {
            switch (key->key()) {
            case Qt::Key_F5:
                Rescan();
                return true;
            case Qt::Key_F1:
                RunCommand(ID_HELP);
                return true;
            case Qt::Key_Escape:
                // Esc stops a running job (after its question); otherwise
                // it goes where it would have gone.
                if (CommandIsEnabled(ID_STOP)) {
                    RunCommand(ID_STOP);
                    return true;
                }
                break;
            default:
                break;
            }
        }
    }
    // Any event not handled above continues to the base filter.
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::ToggleLogWindow()
{
    logPaneVisible = !logPaneVisible;
    logWindow->setVisible(logPaneVisible);
}

void CMainFrame::ToggleStatusBar()
{
    statusBarVisible = !statusBarVisible;
    statusBar()->setVisible(statusBarVisible);
}

void CMainFrame::SaveLog()
{
    // Cancelling the dialog (empty choice) ends the loop. If the target exists and overwriting is
    // refused, the dialog opens again with the file name prefilled. Otherwise the loop ends after
    // exactly one save attempt, whether or not it succeeds.
    QString chosen = Dialogs::SaveLogFile(this, QString::fromLatin1(text::kLogReportName));
    while (!chosen.isEmpty()) {
        const QString path = LogReportPath(chosen);
        if (QFileInfo::exists(path)) {
            // currentLogLine is written only while idle, because a running worker owns it.
            if (!jobs.State().busy)
                jobs.State().currentLogLine = text::kFileExists;
            if (Dialogs::FileExist(this) != job::kAnswerOk) {
                chosen = Dialogs::SaveLogFile(this, QFileInfo(chosen).fileName());
                continue;
            }
        }
        QString reason;
        if (!SaveLogReport(path, logWindow->List()->Lines(), reason))
            Dialogs::MessageOk(this, QStringLiteral("The log report was not saved: %1").arg(reason));
        return;
    }
}

void CMainFrame::ClearLog()
{
    job::JobState& state = jobs.State();
    // The list is emptied and restarted with the header and a blank line. Then Save and Clear are
    // turned off through the engine flags, which ReadJobFlags copies into facts.
    logWindow->List()->clear();
    LogLine(text::kLogHeader);
    LogLine(std::string());
    jobs.Engine().saveLogEnabled = false;
    jobs.Engine().clearLogEnabled = false;
    (void)state;
}

void CMainFrame::OpenSettingAddress(const char* name)
{
    // A missing value leaves the address empty; opening it then fails quietly.
    urlOpener(QUrl(settings.Value(QString::fromLatin1(name))));
}

void CMainFrame::OpenHelp()
{
    urlOpener(QUrl::fromLocalFile(settings.HelpFile()));
}

void CMainFrame::ShowAbout()
{
    // Modal; returns when the dialog closes.
    CAbout about(this, settings);
    about.exec();
}

void CMainFrame::LogLine(const std::string& text)
{
    // While a job runs its worker owns currentLogLine: the line is appended
    // without passing through it.
    if (jobs.State().busy) {
        // The escaping matches the UM_LOG_LINE path, so both routes produce the same log lines.
        logWindow->List()->AppendLine(Q(ods::ShownText(text)));
        return;
    }
    jobs.State().currentLogLine = text;
    // Called directly rather than through HandleMessage, so the job flags are not reread.
    Dispatch(job::UM_LOG_LINE, 0, 0);
}

// ---------------------------------------------------------------------------
// The worker's dialogs

int CMainFrame::ShowMessageDialog(const std::string& text, job::MessageButtons buttons)
{
    // The worker's generic message is shown as an information message.
    return ShowMessage(text, buttons, job::MessageKind::Information);
}

int CMainFrame::ShowMessage(const std::string& text, job::MessageButtons buttons, job::MessageKind kind)
{
    return Dialogs::Message(this, Q(text), buttons, kind);
}

int CMainFrame::ShowMessageOk(const std::string& text)
{
    return Dialogs::MessageOk(this, Q(text));
}

int CMainFrame::ShowWarning(const std::string& text)
{
    return Dialogs::Warning(this, Q(text));
}

int CMainFrame::ShowConnectionDialog(job::ConnectionAnswer& answer)
{
    // choosingTarget is set for the duration of the connection dialog, so the enabling rules can
    // account for it, and it is refreshed on both sides of the call.
    facts.choosingTarget = true;
    UpdateCommands();
    // The dialog's help action opens the help file. blankDatabaseCreator is passed through
    // unchanged.
    const int result = Dialogs::Connection(this, answer, [this] { OpenHelp(); }, blankDatabaseCreator);
    facts.choosingTarget = false;
    UpdateCommands();
    return result;
}

// ---------------------------------------------------------------------------
// The tree, the find panel and the paging buttons

void CMainFrame::ShowBackground()
{
    rightView->ResetToBackground();
    // rightViewFilled false tells ClearTree there is no grid content to clear.
    jobs.State().rightViewFilled = false;
    // Nothing is shown now: a click on the object shown before shows it again.
    tree->shownObjectName.clear();
}

void CMainFrame::TreeNameClicked(QTreeWidgetItem* item)
{
    job::JobState& state = jobs.State();
    // The paging buttons are hidden during the click. While a job runs, they are restored and
    // nothing else changes.
    rightView->HidePagingButtons();
    if (state.busy) {
        // Nothing changes; the view shows its buttons again as it repaints.
        rightView->UpdatePagingButtons();
        return;
    }
    tree->setCurrentItem(item);
    tree->setFocus();
    const QString text = item->text(0);
    // A second click on the object already shown does nothing; the comparison ignores case.
    if (text.compare(tree->shownObjectName, Qt::CaseInsensitive) == 0)
        return;

    const int depth = Depth(item);
    if (depth == 3) {
        const QString category = item->parent()->text(0);
        const bool isTable = category == QLatin1String(text::kTables);
        const bool isView = category == QLatin1String(text::kViews);
        const bool isIndex = category == QLatin1String(text::kIndices);
        // Only objects under the Tables, Views or Indices categories replace the selection flags
        // and reset the grid cursors and paging buttons.
        if (isTable || isView || isIndex) {
            state.tableSelected = isTable;
            state.viewSelected = isView;
            state.indexSelected = isIndex;
            Dispatch(job::UM_RESET_VIEW, 0, 0);
        }
    }
    // The name is stored for every click, including the root and category nodes.
    state.selectedObjectName = text.toStdString();

    if (depth != 3) {
        // The root, the database node or a category: the background picture.
        ShowBackground();
        return;
    }
    if (!state.tableSelected && !state.viewSelected && !state.indexSelected)
        return;
    tree->shownObjectName = text;
    // The flags are tested in the order table, view, index, so at most one kind is chosen.
    const PreviewKind kind = state.tableSelected  ? PreviewKind::Table
                             : state.viewSelected ? PreviewKind::View
                                                  : PreviewKind::Index;
    rightView->Build(kind == PreviewKind::Table  ? CRavelinView::Kind::Table
                     : kind == PreviewKind::View ? CRavelinView::Kind::View
                                                 : CRavelinView::Kind::Index);
    state.rightViewFilled = true;
    UpdateCommands();
    // runningPreview is set only when the preview actually started. CommandIsEnabled uses it to
    // tell a preview apart from other jobs.
    if (jobs.StartPreview(kind, state.selectedObjectName))
        runningPreview = true;
    UpdateCommands();
}

void CMainFrame::FindPressed(bool matchCase)
{
    jobs.State().matchCase = matchCase;
    Dispatch(job::UM_FIND_ITEM, 0, 0);
}

void CMainFrame::NextRecords()
{
    if (jobs.State().busy)
        return;
    // The page number and the forward count move with the start.
    UpdateCommands();
    // Paging forward means there is now a page behind this one, so Previous is enabled.
    if (jobs.StartPage(true)) {
        runningPreview = true;
        rightView->PreviousButton()->setEnabled(true);
    }
    UpdateCommands();
}

void CMainFrame::PreviousRecords()
{
    if (jobs.State().busy)
        return;
    // Read before the start: the worker owns the engine from then on.
    const std::uint64_t page = jobs.Paging().previewPage;
    if (page == 0)
        return;
    // Example: from page 1 the job goes back to page 0, the first page, so Previous is turned off.
    // From page 3 it goes back to page 2 and both buttons are enabled.
    const bool backToFirst = page == 1;
    UpdateCommands();
    if (!jobs.StartPage(false))
        return;
    runningPreview = true;
    if (!backToFirst) {
        rightView->PreviousButton()->setEnabled(true);
        rightView->NextButton()->setEnabled(true);
    } else {
        rightView->PreviousButton()->setEnabled(false);
    }
    UpdateCommands();
}

// ---------------------------------------------------------------------------
// Worker messages

std::intptr_t CMainFrame::HandleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // The sending worker waits: the job flags can be read safely now.
    ReadJobFlags();
    return Dispatch(message, wParam, lParam);
}

// The return value is 1 for tree clearing, view reset and tab selection, and 0 for everything
// else, including unknown messages.
std::intptr_t CMainFrame::Dispatch(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (message) {
    case job::UM_CLEAR_TREE:
        ClearTree();
        return 1;
    case job::UM_RESET_VIEW:
        ResetView();
        return 1;
    case job::UM_PROGRESS:
        Progress(wParam, lParam);
        return 0;
    case job::UM_LOG_LINE:
        // Texts from the file are shown escaped, so that the log keeps one
        // line per line and the report its line structure.
        logWindow->List()->AppendLine(Q(ods::ShownText(jobs.State().currentLogLine)));
        return 0;
    case job::UM_SKIP_DIALOG:
        SkipDialogMessage(wParam, lParam);
        return 0;
    case job::UM_FILL_TREE:
        FillTree();
        return 0;
    case job::UM_GRID_COLUMNS:
        GridColumns();
        return 0;
    case job::UM_GRID_CELL:
        GridCell();
        return 0;
    case job::UM_PAGING_OFF:
        rightView->NextButton()->setEnabled(false);
        rightView->PreviousButton()->setEnabled(false);
        return 0;
    case job::UM_PAGING_STATE:
        PagingState(wParam, lParam);
        return 0;
    case job::UM_TABLE_PROPERTIES:
        FillList(rightView->Properties(), TablePropertyRows(jobs.Engine().model, jobs.State().selectedObjectName));
        return 0;
    case job::UM_TABLE_KEYS:
        FillList(rightView->Keys(), TableKeyRows(jobs.Engine().model, jobs.State().selectedObjectName));
        return 0;
    case job::UM_VIEW_PROPERTIES:
        FillList(rightView->Properties(), ViewPropertyRows(jobs.Engine().model, jobs.State().selectedObjectName));
        return 0;
    case job::UM_INDEX_PROPERTIES:
        FillList(rightView->Properties(), IndexPropertyRows(jobs.Engine().model, jobs.State().selectedObjectName));
        return 0;
    case job::UM_TAB_SELECTED:
        // lParam carries the tab index.
        rightView->TabSelected(static_cast<int>(lParam));
        return 1;
    case job::UM_MARK_REPAIRED:
        MarkRepaired(wParam, lParam);
        return 0;
    case job::UM_REPAIR_STATE:
        RepairState(wParam, lParam);
        return 0;
    case job::UM_FIND_ITEM:
        FindItem();
        return 0;
    default:
        return 0;
    }
}

void CMainFrame::ClearTree()
{
    QTableWidget* grid = rightView->Grid();
    // The grid is emptied only when it holds a preview with rows.
    if (jobs.State().rightViewFilled && grid && grid->rowCount() > 0) {
        grid->setRowCount(0);
        grid->setColumnCount(0);
    }
    tree->ClearUnderRoot();
    rightView->SetBackgroundHint(QString::fromLatin1(text::kWelcomeHint));
}

void CMainFrame::ResetView()
{
    // Resetting the three cursors makes the next GridCell start a fresh row at the top.
    gridColumn = 0;
    gridRow = 0;
    gridItem = 0;
    rightView->NextButton()->setEnabled(false);
    rightView->PreviousButton()->setEnabled(false);
    ShowBackground();
}

// phase selects start, step or end. For a start, upperBound is the bar's maximum; for a step, it
// is the step count.
void CMainFrame::Progress(std::uintptr_t phase, std::intptr_t upperBound)
{
    const job::JobState& state = jobs.State();
    switch (phase) {
    case job::kProgressStart: {
        // A bar left from an earlier start is replaced instead of being reused.
        delete progressBar;
        // Label priority: scanning first, then repairing, then generic processing.
        const char* label = state.scanning ? text::kScanning : state.repairing ? text::kRepairing : text::kProcessing;
        statusText->setText(QString::fromLatin1(label));
        // Four blank widths after the label; the bar fills 95 percent of
        // the rest of the pane, a tenth of its height less at top and bottom.
        const QFontMetrics metrics = statusText->fontMetrics();
        // Example: a 4 px space gives a 16 px gap. With an 80 px label, rest = 600 - 80 - 16 = 504
        // and the bar is 504 * 95 / 100 = 478 px wide. Its height is 80% of the pane's, but at
        // least 8 px.
        const int gap = 4 * metrics.horizontalAdvance(QLatin1Char(' '));
        const int rest = std::max(0, kStatusPaneWidth - metrics.horizontalAdvance(statusText->text()) - gap);
        progressGap->setFixedWidth(gap);
        progressGap->show();
        progressBar = new QProgressBar(statusPane);
        progressBar->setObjectName(QStringLiteral("progressBar"));
        progressBar->setTextVisible(false);
        progressBar->setFixedWidth(rest * 95 / 100);
        progressBar->setFixedHeight(std::max(8, statusPane->height() * 8 / 10));
        // Index 2 puts the bar after the label (0) and the gap (1), ahead of the stretch.
        qobject_cast<QHBoxLayout*>(statusPane->layout())->insertWidget(2, progressBar);
        // An upper bound of zero or below gives the range 1..1. A bound above INT32_MAX is capped
        // so it fits in an int.
        const std::intptr_t upper = std::clamp<std::intptr_t>(upperBound, 1, INT32_MAX);
        progressBar->setRange(1, static_cast<int>(upper));
        progressBar->setValue(1);
        // One step right away, so the bar shows movement from the start: 1 becomes 3.
        StepProgress(progressBar);
        progressBar->show();
        break;
    }
    case job::kProgressStep:
        // The frame adapter carries a worker's steps over together: lParam
        // says how many (0 or 1: one).
        if (progressBar)
            StepProgress(progressBar, std::max<std::intptr_t>(upperBound, 1));
        break;
    case job::kProgressEnd:
        if (progressBar) {
            progressBar->setValue(10);
            progressBar->hide();
            delete progressBar;
            progressBar = nullptr;
        }
        progressGap->hide();
        statusText->setText(QString::fromLatin1(text::kReady));
        break;
    default:
        break;
    }
}

void CMainFrame::SkipDialogMessage(std::uintptr_t wParam, std::intptr_t lParam)
{
    // wParam 1 opens a fresh modeless skip dialog centred over the window, replacing any earlier
    // one. Its action sets the engine's skipCounting flag.
    if (wParam == 1) {
        delete skipDialog;
        auto* dialog = new CSkipDialog(this, [this] { jobs.Engine().skipCounting = true; });
        dialog->adjustSize();
        dialog->move(geometry().center() - dialog->rect().center());
        dialog->show();
        skipDialog = dialog;
    } else if (lParam == 1 && skipDialog) {
        delete skipDialog;
    }
}

void CMainFrame::FillTree()
{
    // Clearing shownObjectName means the first click after a refill always builds its preview.
    tree->shownObjectName.clear();
    job::RecoveryEngine& engine = jobs.Engine();
    tree->Fill(Q(jobs.State().databaseName), engine.model, engine.viewCount, engine.indexCount);
    rightView->SetBackgroundHint(Q(ods::ShownText(jobs.State().databaseName)) + QString::fromLatin1(text::kLoadedHint));
    // Wide enough for the longest name, within two fifths of the window.
    QList<int> sizes = splitter->sizes();
    // Example: content 150 px with a 1 px frame gives wanted = 176. With sizes 120/680 (total 800)
    // the cap is 320, so the split becomes 176/624. A wanted width of 400 would be capped at 320.
    const int wanted = tree->ContentWidth() + tree->frameWidth() * 2 + 24;
    if (sizes.size() == 2 && wanted > sizes[0]) {
        const int total = sizes[0] + sizes[1];
        const int left = std::min(wanted, total * 2 / 5);
        if (left > sizes[0])
            splitter->setSizes({left, total - left});
    }
}

void CMainFrame::GridColumns()
{
    const catalogue::SchemaModel& model = jobs.Engine().model;
    // The paging buttons are updated only when the model holds tables.
    if (!model.tables.empty())
        rightView->UpdatePagingButtons();
    QTableWidget* grid = rightView->Grid();
    if (!grid)
        return;
    grid->setRowCount(0);
    grid->setColumnCount(0);
    // The column headers come from the selected name looked up as a table. Any other name yields
    // no columns and an empty grid.
    const catalogue::TableNode* table = model.FindTable(jobs.State().selectedObjectName);
    const int n = table ? static_cast<int>(table->columns.size()) : 0;
    if (n == 0) {
        grid->update();
        return;
    }
    const int width = rightView->width();
    // Example: view width 800 with 4 columns gives 600 / 4 = 150 each. The last column takes 800 -
    // 450 = 350. With 15 or more columns each gets 60; 20 columns give 1140 px before the last, so
    // the last gets 50.
    const int columnWidth = n >= 15 ? 60 : (width - width / 4) / n;
    grid->setColumnCount(n);
    int given = 0;
    for (int c = 0; c < n; ++c) {
        grid->setHorizontalHeaderItem(c, new QTableWidgetItem(Q(table->columns[static_cast<std::size_t>(c)].name)));
        int w = columnWidth;
        if (c == n - 1) {
            const int rest = width - given;
            w = rest > 0 ? rest : 50;
        }
        grid->setColumnWidth(c, w);
        given += w;
    }
    grid->update();
}

void CMainFrame::GridCell()
{
    QTableWidget* grid = rightView->Grid();
    const job::JobState& state = jobs.State();
    if (grid) {
        // GridCell receives one value per call, in row order. gridColumn is the position in the
        // current row, gridRow is where the next row is inserted, and gridItem is the row being
        // filled.
        const int columns = grid->columnCount();
        auto* cell = new QTableWidgetItem(Q(state.valueText));
        if (state.valueBlob) {
            cell->setData(CRavelinView::kBlobIdRole,
                          QVariant::fromValue((qulonglong{state.valueBlob->relationId} << 32) | state.valueBlob->recordNumber));
            cell->setToolTip(QStringLiteral("Double-click or press Enter to view the blob"));
        }
        if (gridColumn == 0) {
            // A row past the end is appended: it lands at the end of the list.
            const int row = std::clamp(gridRow, 0, grid->rowCount());
            grid->insertRow(row);
            grid->setItem(row, 0, cell);
            gridItem = row;
        } else if (gridColumn < columns) {
            grid->setItem(gridItem, gridColumn, cell);
        } else {
            // A value beyond the grid's columns is discarded, but it still advances the cursor.
            delete cell;
        }
        ++gridColumn;
        if (gridColumn >= columns) {
            ++gridRow;
            gridColumn = 0;
        }
    }
    // Example: a 5-column table whose damage is reported after 2 values leaves gridColumn at 2, so
    // the cursor jumps to a new row and the next value starts it.
    if (state.recordDamaged) {
        if (grid && gridItem >= 0 && gridItem < grid->rowCount())
            MarkDamagedRow(grid, gridItem);
        // The row ends here, whatever cells it still lacks.
        if (gridColumn != 0) {
            ++gridRow;
            gridColumn = 0;
        }
    }
}

void CMainFrame::MarkDamagedRow(QTableWidget* grid, int row)
{
    // A tinted row, a marked row header and a tooltip on every cell: the
    // record's values may be wrong, and a repair does not copy it.
    const QString tip = tr("Damaged record: its stored bytes do not fit its format. A repair sets it aside "
                           "instead of copying it.");
    // Missing cells are created so the tint spans the whole row.
    for (int column = 0; column < grid->columnCount(); ++column) {
        QTableWidgetItem* item = grid->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            grid->setItem(row, column, item);
        }
        item->setBackground(QColor(255, 221, 221));
        item->setToolTip(tip);
    }
    auto* header = new QTableWidgetItem(tr("Damaged"));
    header->setToolTip(tip);
    grid->setVerticalHeaderItem(row, header);
}

void CMainFrame::PagingState(std::uintptr_t wParam, std::intptr_t lParam)
{
    QPushButton* next = rightView->NextButton();
    QPushButton* previous = rightView->PreviousButton();
    // A page of rows is complete: more follow (0, x), or the table ended (1, 1).
    if (wParam == 0 || lParam == 1)
        PageShown();
    if (wParam == 0 && lParam == 0) {
        next->setEnabled(true);
        previous->setEnabled(false);
        gridRow = 0;
    } else if (wParam == 0 && lParam == 1) {
        next->setEnabled(true);
        previous->setEnabled(true);
        gridRow = 0;
    } else if (wParam == 1 && lParam == 0) {
        if (QTableWidget* grid = rightView->Grid(); grid && grid->rowCount() > 0)
            grid->setRowCount(0);
    } else if (wParam == 1 && lParam == 1) {
        // Once the cursor has gone past a full page of rows, the end report leaves the buttons
        // alone.
        if (gridRow > kRowsPerPage)
            return;
        const PagingFacts facts = jobs.Paging();
        // On the last data page, after moving forward, only Previous stays on. With no slots left
        // both go off. In any other case the buttons keep their state.
        if (facts.onLastDataPage && jobs.State().forwardSteps != 0) {
            next->setEnabled(false);
            previous->setEnabled(true);
        } else if (facts.slotsLeft == 0) {
            next->setEnabled(false);
            previous->setEnabled(false);
        }
    }
}

std::uint64_t CMainFrame::FirstRecordShown() const
{
    const job::RecoveryEngine& engine = jobs.Engine();
    // Example: page 2 at 100 rows per page gives record 201. A row count of 0 is treated as 1.
    return engine.previewPage * std::max<std::uint32_t>(engine.previewPageRows, 1) + 1;
}

void CMainFrame::OpenBlobCell(int row, int column)
{
    QTableWidget* grid = rightView->Grid();
    const QTableWidgetItem* item = grid ? grid->item(row, column) : nullptr;
    // Only cells that GridCell tagged with a blob id open the viewer.
    if (!item || !item->data(CRavelinView::kBlobIdRole).isValid())
        return;
    const auto idOf = [](const QTableWidgetItem* cell) {
        const qulonglong packed = cell->data(CRavelinView::kBlobIdRole).toULongLong();
        return ods::BlobId{static_cast<std::uint32_t>(packed >> 32), static_cast<std::uint32_t>(packed)};
    };
    const ods::BlobId id = idOf(item);
    // The page's other blob ids fit the numbering of the table's blob pages,
    // as a repair's first records do.
    std::vector<ods::BlobId> shown;
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c)
            if (const QTableWidgetItem* cell = grid->item(r, c); cell && cell->data(CRavelinView::kBlobIdRole).isValid())
                shown.push_back(idOf(cell));
    BlobView view;
    const BlobRead read = jobs.ReadBlob(id, shown, view.bytes);
    // Busy and Missing each end with a message. Partial data still opens the viewer, marked as
    // partial.
    if (read == BlobRead::Busy) {
        Dialogs::MessageOk(this, QString::fromLatin1(text::kBlobBusyText));
        return;
    }
    if (read == BlobRead::Missing) {
        Dialogs::Message(this, QString::fromLatin1(text::kBlobMissingText), job::MessageButtons::Ok,
                         job::MessageKind::Error);
        return;
    }
    // Example: on page 1 at 100 rows per page, row 4 is record 101 + 4 = 105.
    const std::uint64_t record = FirstRecordShown() + static_cast<std::uint64_t>(row);
    const QTableWidgetItem* header = grid->horizontalHeaderItem(column);
    const QString table = Q(jobs.State().selectedObjectName);
    const QString columnName = header ? header->text() : QString::number(column + 1);
    view.caption = QStringLiteral("%1.%2, record %3").arg(table, columnName).arg(record);
    view.partial = read == BlobRead::Partial;
    // The type is detected from at most the first kBlobTypeBytes bytes plus the total size. An
    // empty result means no extension is added.
    const std::string extension = extract::DetectBlobType(
        std::span<const std::byte>(view.bytes.data(), std::min(view.bytes.size(), extract::kBlobTypeBytes)),
        view.bytes.size());
    // Example: table T, column C, record 105 with no detected type gives "T_C_105".
    view.suggestedName = QStringLiteral("%1_%2_%3").arg(table, columnName).arg(record) +
                         (extension.empty() ? QString() : QStringLiteral(".") + Q(extension));
    Dialogs::BlobViewer(this, std::move(view));
}

void CMainFrame::PageShown()
{
    QTableWidget* grid = rightView->Grid();
    if (!grid)
        return;
    rightView->FitGridColumns();
    // Which records the page shows, and of how many when the count knows.
    const job::RecoveryEngine& engine = jobs.Engine();
    // Example: page 0 with 37 rows shows "Records 1 - 37". " of N" is added only when the engine
    // has a counted total for this table's relation.
    const std::uint64_t rows = static_cast<std::uint64_t>(grid->rowCount());
    const std::uint64_t first = FirstRecordShown();
    QString text;
    if (rows == 0) {
        text = QStringLiteral("No records");
    } else {
        text = QStringLiteral("Records %1 - %2").arg(first).arg(first + rows - 1);
        const catalogue::TableNode* table = engine.model.FindTable(jobs.State().selectedObjectName);
        if (table) {
            if (const auto counted = engine.countedRows.find(table->relationId); counted != engine.countedRows.end())
                text += QStringLiteral(" of %1").arg(counted->second);
        }
    }
    rightView->RecordsLabel()->setText(text);
}

void CMainFrame::FillList(QWidget* widget, const std::vector<std::vector<std::string>>& rows)
{
    // A widget that is not a table is ignored. Values beyond the list's column count are dropped.
    auto* list = qobject_cast<QTableWidget*>(widget);
    if (!list)
        return;
    list->setRowCount(0);
    for (const std::vector<std::string>& row : rows) {
        const int at = list->rowCount();
        list->insertRow(at);
        for (std::size_t c = 0; c < row.size() && static_cast<int>(c) < list->columnCount(); ++c)
            list->setItem(at, static_cast<int>(c), new QTableWidgetItem(Q(row[c])));
    }
    rightView->update();
}

void CMainFrame::MarkRepaired(std::uintptr_t wParam, std::intptr_t lParam)
{
    job::JobState& state = jobs.State();
    // Marks arrive only during a repair; otherwise the message is ignored.
    if (!state.repairing)
        return;
    // wParam nonzero marks the named table. The name is cleared only if the tree found and marked
    // it.
    if (wParam != 0) {
        if (tree->MarkOneRepaired(Q(state.repairedTableName)))
            state.repairedTableName.clear();
    } else if (lParam != 0) {
        // Everything was handed to the target; the tables' marks follow
        // when the repair reports its outcome.
        state.repairedTableName.clear();
    }
}

void CMainFrame::RepairState(std::uintptr_t wParam, std::intptr_t lParam)
{
    // (1, any) starts a repair: old marks are cleared. (0,1) ends it: the outcome marks are
    // applied.
    if (wParam == 1) {
        tree->ClearRepairMarks();
        findPanel->RepairStarted();
    } else if (wParam == 0 && lParam == 1) {
        MarkRepairOutcome();
        findPanel->RepairEnded();
    }
}

void CMainFrame::MarkRepairOutcome()
{
    // Each table the repair reached: copied whole, copied in part (what was
    // lost in the tooltip, as in the log), or not created.
    for (const job::RepairedTable& table : jobs.Engine().repairedTables) {
        const std::vector<std::string> lines = job::RepairShortfallLines({table}, 0);
        QStringList details;
        for (const std::string& line : lines)
            details << Q(ods::ShownText(line));
        // A table that was not created is Failed. A created table with no shortfall lines is
        // Copied, and one with lines is Partial.
        const CLeftView::RepairMark mark = !table.created  ? CLeftView::RepairMark::Failed
                                           : lines.empty() ? CLeftView::RepairMark::Copied
                                                           : CLeftView::RepairMark::Partial;
        // Without shortfall lines, the tooltip shows the recovered and present counts instead.
        if (details.isEmpty())
            details << QString::fromLatin1(text::kTableCopiedTip).arg(table.recovered).arg(table.present);
        tree->MarkObject(Q(table.name), mark, details.join(QLatin1Char('\n')));
    }
}

void CMainFrame::FindItem()
{
    findText = findPanel->TextField()->text();
    findTextLower = LowerPerUnit(findText);
    // The search continues from the selected item only when the panel's button last read "Find
    // Next".
    const bool fromSelected = findPanel->lastCaption == QLatin1String("Find Next");
    QTreeWidgetItem* match = tree->FindVisible(findText, jobs.State().matchCase, fromSelected);
    if (match) {
        tree->setCurrentItem(match);
        tree->setFocus();
        return;
    }
    // The not-found message is shown only while idle; the search field is cleared in both cases.
    if (!jobs.State().busy) {
        const MessageChoice choice =
            jobs.ChooseMessage(text::kNotFoundPrefix + findText.toStdString() + text::kNotFoundSuffix);
        Dialogs::Message(this, Q(choice.text), choice.buttons);
    }
    findPanel->TextField()->clear();
}

}  // namespace ravelin::ui
