/*
 * Drives the main frame against a fake job control. Tests post the job messages a worker would
 * send, through HandleMessage, and also run ribbon commands, press keys and click the tree, grid
 * and buttons. They then read what the fake recorded (jobs started, stop requests, blobs read) and
 * what the widgets show. Dialogs are scripted: PushFile and PushAnswer queue the user's replies,
 * and TakeShown returns, and empties, the record of dialogs shown since its last call. Window
 * declares the fake, the settings and the frame in that order, so the frame is built after the two
 * it is given and destroyed before them.
 */
#include "ui/cmainframe.h"

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "fakejobcontrol.h"
#include "job/frame.h"
#include "ui/cfindtreeitem.h"
#include "ui/cleftview.h"
#include "ui/clogwindow.h"
#include "ui/cravelinview.h"
#include "ui/cribbonbar.h"
#include "ui/dialogs.h"
#include "ui/productsettings.h"
#include "ui/uitext.h"
#include "uitestmodel.h"

using namespace ravelin;
using namespace ravelin::ui;
using namespace ravelin::ui::testing;

namespace {

// One main frame over a fake job control, with scripted dialogs.
struct Window {
    // Declared first, so it is constructed before the frame that takes it and destroyed after the
    // frame.
    FakeJobControl jobs;
    // Built from an empty list of settings files; the help test near the end builds its own from a
    // written file.
    ProductSettings settings{QStringList{}};
    // Constructed after both members it is given; the declaration order above is what ensures
    // this.
    CMainFrame frame{jobs, settings};

    // Calls the frame's message handler directly, with both parameters defaulting to 0, and
    // returns its result (UM_CLEAR_TREE gives 1).
    std::intptr_t Send(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0)
    {
        return frame.HandleMessage(message, wParam, lParam);
    }
    // A completed scan of the test model.
    void Scan()
    {
        // The model and the database name are set before UM_FILL_TREE, so the fill builds the tree
        // from them.
        jobs.engine.model = MakeModel();
        jobs.state.databaseName = "damaged.gdb";
        Send(job::UM_FILL_TREE, 1);
        // The loaded flag and both log flags are set after the fill, leaving the state a finished
        // scan leaves.
        jobs.state.databaseLoaded = true;
        jobs.engine.saveLogEnabled = true;
        jobs.engine.clearLogEnabled = true;
    }
    // Matches exact text at any depth and returns the first hit, or nullptr when no item has that
    // text.
    QTreeWidgetItem* Item(const QString& text) const
    {
        const QList<QTreeWidgetItem*> found = frame.Tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Selects a table in the tree by a click on its name.
    void ClickName(const QString& text)
    {
        // Items inside collapsed branches have no place on screen, so every branch is expanded
        // before the label's rectangle is taken.
        frame.Tree()->expandAll();
        QTreeWidgetItem* item = Item(text);
        // The click lands on the label's centre, not on the check box, so it selects the item
        // rather than toggling its check.
        QTest::mouseClick(frame.Tree()->viewport(), Qt::LeftButton, {}, frame.Tree()->LabelRect(item).center());
    }
    QStringList LogLines() const { return frame.LogWindow()->List()->Lines(); }
};

// Drains the dialog record, keeping only each dialog's text.
QStringList ShownTexts()
{
    QStringList texts;
    for (const Dialogs::Shown& shown : Dialogs::TakeShown())
        texts << shown.text;
    return texts;
}

}  // namespace

class CMainFrameTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before each test function and cleanup after it, so every test runs with
    // scripted dialogs and leaves them off.
    void init() { Dialogs::SetScripted(true); }
    void cleanup() { Dialogs::SetScripted(false); }

    void RibbonLayoutAndMenus()
    {
        Window w;
        CRibbonBar* ribbon = w.frame.Ribbon();
        QCOMPARE(w.frame.windowTitle(), QStringLiteral("Ravelin"));
        QStringList categories;
        for (int i = 0; i < ribbon->Categories()->count(); ++i)
            categories << ribbon->Categories()->tabText(i);
        // Tab order is compared exactly, so any reordering in the ribbon fails here.
        QCOMPARE(categories, (QStringList{"File", "Tools", "Help"}));
        QCOMPARE(ribbon->PanelTitles("File"), (QStringList{" File", "View"}));
        QCOMPARE(ribbon->PanelTitles("Tools"), (QStringList{"Log", "Update"}));
        QCOMPARE(ribbon->PanelTitles("Help"), (QStringList{"Support", "Help Manuals", "About"}));
        QStringList menu;
        for (QAction* action : ribbon->ApplicationMenu()->actions())
            menu << action->text();
        // The application menu lists all eleven commands in this order.
        QCOMPARE(menu, (QStringList{"Open File", "Start Repair", "Stop", "Exit", "Save Log", "Clear Log", "Update",
                                    "KnowledgeBase", "Help", "Submit Enquiry", "About"}));
        // The quick-access bar holds two buttons that share the ribbon's own actions for Open File
        // and Start Repair.
        QCOMPARE(ribbon->QuickAccessButtons().size(), 2);
        QCOMPARE(ribbon->QuickAccessButtons()[0]->defaultAction(), ribbon->Action(ID_OPEN_FILE));
        QCOMPARE(ribbon->QuickAccessButtons()[1]->defaultAction(), ribbon->Action(ID_START_REPAIR));
        // Every button has a picture; the two check boxes are check boxes.
        for (const CommandInfo& info : kRibbonCommands) {
            QWidget* widget = ribbon->CommandWidget(info.id);
            // Every command in kRibbonCommands must have a widget; info.text names the failing
            // command.
            QVERIFY2(widget, info.text);
            if (info.kind == CommandKind::CheckBox) {
                QVERIFY(qobject_cast<QCheckBox*>(widget));
                // Both check boxes start checked.
                QVERIFY(qobject_cast<QCheckBox*>(widget)->isChecked());
            } else {
                QVERIFY2(!ribbon->Action(info.id)->icon().isNull(), info.text);
            }
        }
    }

    // Each row sets the flags the fake reports and may start one job through the window. The
    // expected string gives on or off for the five commands in the order of the ids used below.
    void EnablingRulesFollowTheJobState_data()
    {
        QTest::addColumn<QString>("job");  // the job started through the window, if any
        QTest::addColumn<bool>("databaseLoaded");
        QTest::addColumn<bool>("logEnabled");
        QTest::addColumn<bool>("previewRequested");  // left set by an earlier preview
        QTest::addColumn<QString>("expected");       // Open File, Start Repair, Stop, Save Log, Clear Log
        // With no database loaded, only Open File is on, and the log commands stay off while the
        // log flags are off.
        QTest::newRow("after start-up") << "" << false << false << false << "on off off off off";
        QTest::newRow("scan running") << "scan" << false << false << false << "off off on off off";
        QTest::newRow("scan completed") << "" << true << true << false << "on on off on on";
        // A preview keeps Stop off even though a job runs; only scans and repairs can be stopped.
        QTest::newRow("preview running") << "preview" << true << true << false << "off off off on on";
        QTest::newRow("repair running") << "repair" << true << true << false << "off off on on on";
        // With the database no longer loaded, Start Repair is off, while the log commands follow
        // the log flags.
        QTest::newRow("repair completed") << "" << false << true << false << "on off off on on";
        QTest::newRow("repair stopped") << "" << true << true << false << "on on off on on";
        // A previewRequested flag left over from an earlier preview does not keep Stop off during
        // a scan.
        QTest::newRow("a scan after a preview can be stopped") << "scan" << true << true << true << "off off on on on";
    }

    void EnablingRulesFollowTheJobState()
    {
        QFETCH(QString, job);
        QFETCH(bool, databaseLoaded);
        QFETCH(bool, logEnabled);
        QFETCH(bool, previewRequested);
        QFETCH(QString, expected);
        Window w;
        w.frame.resize(1000, 700);
        w.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.frame));
        w.Scan();
        // The fake marks itself busy when a job starts, so the frame sees a running job after the
        // start below.
        w.jobs.startSetsBusy = true;
        w.jobs.state.databaseLoaded = databaseLoaded;
        w.jobs.state.previewRequested = previewRequested;
        w.jobs.engine.saveLogEnabled = logEnabled;
        w.jobs.engine.clearLogEnabled = logEnabled;
        if (job == "scan") {
            Dialogs::PushFile(QStringLiteral("/data/EMPLOYEE.GDB"));
            w.frame.RunCommand(ID_OPEN_FILE);
        } else if (job == "preview") {
            w.ClickName("ORDERS");
        } else if (job == "repair") {
            w.frame.RunCommand(ID_START_REPAIR);
        }
        // A row that names a job expects exactly one start; the other rows expect none.
        QCOMPARE(w.jobs.starts.size(), std::size_t(job.isEmpty() ? 0 : 1));
        const CommandId ids[] = {ID_OPEN_FILE, ID_START_REPAIR, ID_STOP, ID_SAVE_LOG, ID_CLEAR_LOG};
        // Both the action and the ribbon widget are read. If they disagree, "mixed" is reported,
        // so a widget that does not follow its action fails with a readable value.
        const auto states = [&] {
            QStringList parts;
            for (CommandId id : ids) {
                const bool action = w.frame.Ribbon()->Action(id)->isEnabled();
                const bool button = w.frame.Ribbon()->CommandWidget(id)->isEnabled();
                // Example: on, off, off, on, on for the five ids gives "on off off on on".
                parts << (action != button ? QStringLiteral("mixed") : action ? QStringLiteral("on") : QStringLiteral("off"));
            }
            return parts.join(QLatin1Char(' '));
        };
        // No explicit refresh: the rules follow the state by themselves.
        QTRY_COMPARE_WITH_TIMEOUT(states(), expected, 2000);
        // The commands that are always on.
        for (CommandId id : {ID_EXIT, ID_LOG_WINDOW, ID_STATUS_BAR, ID_UPDATE, ID_KNOWLEDGE_BASE, ID_HELP, ID_ABOUT,
                             ID_SUBMIT_ENQUIRY})
            QVERIFY(w.frame.Ribbon()->Action(id)->isEnabled());
        // The job ends: the rules read the flags again.
        w.jobs.state.busy = false;
        // Together with busy cleared just above, this is the state after the job ends.
        w.jobs.state.databaseLoaded = false;
        // The expected state is Open File on, Start Repair and Stop off, and the log commands as
        // logEnabled sets them. For example, "on off off on on" when logEnabled is true.
        QTRY_COMPARE_WITH_TIMEOUT(states(), QStringLiteral("on off off %1 %1").arg(logEnabled ? "on" : "off"), 2000);
    }

    // While a job runs, closing is refused with a message. With nothing running, the frame closes
    // without asking. answer is queued only for rows that expect a question, so no unused answer
    // is left in the queue.
    void CloseConfirmation_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("closes");
        QTest::newRow("a job runs") << true << 1 << false << "Please first stop the current running process" << false;
        QTest::newRow("a job runs, Ctrl+E") << true << 1 << true << "Please first stop the current running process" << false;
        // Nothing runs: nothing to lose, nothing asked.
        QTest::newRow("nothing runs") << false << 2 << false << "" << true;
        // Ctrl+E closes the frame like the close button, and follows the same rule.
        QTest::newRow("nothing runs, Ctrl+E") << false << 2 << true << "" << true;
    }

    void CloseConfirmation()
    {
        QFETCH(bool, busy);
        QFETCH(int, answer);
        QFETCH(bool, byKey);
        QFETCH(QString, question);
        QFETCH(bool, closes);
        Window w;
        w.frame.show();
        w.jobs.state.busy = busy;
        // Queuing only when a question is expected means a dialog shown unexpectedly would find no
        // answer queued.
        if (!question.isEmpty())
            Dialogs::PushAnswer(answer);
        // The key goes to the find panel's text field, so the last check can prove the shortcut
        // did not type into it.
        if (byKey)
            QTest::keyClick(w.frame.FindPanel()->TextField(), Qt::Key_E, Qt::ControlModifier);
        else
            w.frame.close();
        // Exactly one message is expected when a job runs, and none otherwise.
        const QList<Dialogs::Shown> shown = Dialogs::TakeShown();
        QCOMPARE(shown.size(), question.isEmpty() ? 0 : 1);
        if (!question.isEmpty()) {
            QCOMPARE(shown[0].kind, Dialogs::Kind::Message);
            QCOMPARE(shown[0].text, question);
        }
        // A refused close leaves the frame visible.
        QCOMPARE(w.frame.isVisible(), !closes);
        // The job control is released once, and only when the frame really closes.
        QCOMPARE(w.jobs.releases, closes ? 1 : 0);
        // Ctrl+E never reaches the focused field.
        QVERIFY(w.frame.FindPanel()->TextField()->text().isEmpty());
    }

    void ExitCommandClearsTheRepairResultFirst()
    {
        Window w;
        w.frame.show();
        // A repair result is set to show that Exit clears it before the frame closes.
        w.jobs.engine.repairSucceeded = true;
        w.frame.RunCommand(ID_EXIT);
        // The flag is cleared, no dialog is shown and the frame is hidden.
        QVERIFY(!w.jobs.engine.repairSucceeded);
        QCOMPARE(ShownTexts(), QStringList{});
        QVERIFY(!w.frame.isVisible());
    }

    // answer 1 leads to one stop request and 2 to none; rows that expect no question expect no
    // stop either. Esc and Ctrl+S follow the same rules.
    void StopConfirmation_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("stops");
        QTest::addColumn<bool>("escape");  // Esc instead of Ctrl+S
        QTest::newRow("nothing runs: Ctrl+S does nothing") << "" << 1 << false << 0 << false;
        // A running preview shows no question, and the stop command does nothing.
        QTest::newRow("a preview cannot be stopped") << "preview" << 1 << false << 0 << false;
        QTest::newRow("scan running, Yes") << "scan" << 1 << true << 1 << false;
        QTest::newRow("scan running, No") << "scan" << 2 << true << 0 << false;
        QTest::newRow("repair running, Yes") << "repair" << 1 << true << 1 << false;
        QTest::newRow("nothing runs: Esc does nothing") << "" << 1 << false << 0 << true;
        QTest::newRow("scan running, Esc, Yes") << "scan" << 1 << true << 1 << true;
        QTest::newRow("repair running, Esc, No") << "repair" << 2 << true << 0 << true;
    }

    void StopConfirmation()
    {
        QFETCH(QString, job);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(int, stops);
        QFETCH(bool, escape);
        Window w;
        w.frame.resize(1000, 700);
        w.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.frame));
        w.Scan();
        // The fake turns busy on the start below, as a real job would.
        w.jobs.startSetsBusy = true;
        if (job == "scan") {
            Dialogs::PushFile(QStringLiteral("/data/EMPLOYEE.GDB"));
            w.frame.RunCommand(ID_OPEN_FILE);
        } else if (job == "preview") {
            w.ClickName("ORDERS");
        } else if (job == "repair") {
            w.frame.RunCommand(ID_START_REPAIR);
        }
        // This discards dialogs shown while the job started, such as the open-file dialog of a
        // scan, so only the stop question is counted.
        Dialogs::TakeShown();
        // The answer is queued before the key, because the question is asked while the key is
        // handled.
        Dialogs::PushAnswer(answer);
        if (escape)
            QTest::keyClick(w.frame.Tree(), Qt::Key_Escape);
        else
            QTest::keyClick(w.frame.Tree(), Qt::Key_S, Qt::ControlModifier);
        const QList<Dialogs::Shown> shown = Dialogs::TakeShown();
        QCOMPARE(shown.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(shown[0].kind, Dialogs::Kind::Stop);
            QCOMPARE(shown[0].text, QStringLiteral("Do you want to stop current process?"));
        }
        // stopRequests counts the stop calls the frame made on the fake.
        QCOMPARE(w.jobs.stopRequests, stops);
    }

    void TheWelcomeLeavesOnceADatabaseIsLoaded()
    {
        Window w;
        // Each call reads the hint afresh, so the three checks see the state at that moment.
        const auto hint = [&] { return w.frame.RightView()->BackgroundHint(); };
        QVERIFY(hint().startsWith(QStringLiteral("Open a damaged InterBase database file")));
        w.Scan();
        // Once a scan is loaded, the hint names the database from the fake's state.
        QVERIFY2(hint().startsWith(QStringLiteral("damaged.gdb is loaded. Select a table")), qPrintable(hint()));
        // The next scan starts from an empty tree, and the welcome again.
        w.Send(job::UM_CLEAR_TREE);
        // Clearing the tree brings the welcome hint back.
        QVERIFY(hint().startsWith(QStringLiteral("Open a damaged InterBase database file")));
    }

    void StopWaitsUntilTheRepairHasItsTarget()
    {
        Window w;
        w.Scan();
        w.jobs.state.busy = true;
        // Commands are refreshed by hand here because the window is not shown.
        w.frame.UpdateCommands();
        QVERIFY(w.frame.Ribbon()->Action(ID_STOP)->isEnabled());
        // While the connection dialog asks for the target, Stop is off.
        bool stopWhileAsked = true;
        // The hook runs as each dialog is shown and records Stop's state while the connection
        // dialog is up.
        Dialogs::SetShowHook([&](const Dialogs::Shown& shown) {
            if (shown.kind == Dialogs::Kind::Connection)
                stopWhileAsked = w.frame.Ribbon()->Action(ID_STOP)->isEnabled();
        });
        job::ConnectionAnswer answer;
        // answer is left at its defaults; only the Stop state around the dialog matters here.
        w.frame.ShowConnectionDialog(answer);
        QVERIFY(!stopWhileAsked);
        // Once the dialog has closed, Stop is on again, because the job is still busy.
        QVERIFY(w.frame.Ribbon()->Action(ID_STOP)->isEnabled());
    }

    void KeysOpenAndScanAgain()
    {
        Window w;
        w.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.frame));
        // Nothing loaded: F5 has nothing to scan.
        QTest::keyClick(w.frame.Tree(), Qt::Key_F5);
        // F5 starts nothing while no database is loaded.
        QCOMPARE(w.jobs.starts.size(), std::size_t{0});
        // Ctrl+O opens a file and scans it.
        Dialogs::PushFile(QStringLiteral("/data/copies/EMPLOYEE.GDB"));
        QTest::keyClick(w.frame.Tree(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(w.jobs.starts.size(), std::size_t{1});
        // The start's detail joins the full path and the file name with "|".
        QCOMPARE(w.jobs.starts[0].detail, std::string("/data/copies/EMPLOYEE.GDB|EMPLOYEE.GDB"));
        // The scan done, F5 scans the same file again.
        w.jobs.state.databasePath = "/data/copies/EMPLOYEE.GDB";
        // Name and path are set as a finished scan of that file leaves them, so F5 has a file to
        // rescan.
        w.jobs.state.databaseName = "EMPLOYEE.GDB";
        w.jobs.state.databaseLoaded = true;
        QTest::keyClick(w.frame.Tree(), Qt::Key_F5);
        // The rescan's detail equals the first scan's, so the same file is scanned again.
        QCOMPARE(w.jobs.starts.size(), std::size_t{2});
        QCOMPARE(w.jobs.starts[1].detail, w.jobs.starts[0].detail);
        // Ctrl+R starts the repair of what is checked.
        w.Scan();
        // After the scan fills the tree, Ctrl+R starts a repair.
        QTest::keyClick(w.frame.Tree(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(w.jobs.starts.size(), std::size_t{3});
        QCOMPARE(w.jobs.starts.back().kind, std::string("repair"));
        // Not while a job runs.
        w.jobs.state.busy = true;
        // With the job busy, neither key starts anything; the count stays at three.
        QTest::keyClick(w.frame.Tree(), Qt::Key_F5);
        QTest::keyClick(w.frame.Tree(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(w.jobs.starts.size(), std::size_t{3});
    }

    void KeysForTheLogAndTheUpdate()
    {
        Window w;
        w.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.frame));
        int updates = 0;
        // The update runs through this member, so a counter replaces it and Ctrl+U can be counted
        // without running a real update.
        w.frame.onlineUpdate = [&updates] { ++updates; };
        w.jobs.state.currentLogLine = "a line of the scan";
        // One log line is posted so that the log is not just its header.
        w.Send(job::UM_LOG_LINE);
        w.jobs.engine.saveLogEnabled = true;
        w.jobs.engine.clearLogEnabled = true;
        // Commands are refreshed by hand so that the log flags just set take effect.
        w.frame.UpdateCommands();
        // Ctrl+L asks where to save the log (cancelled here).
        Dialogs::PushFile(QString());
        // An empty file name stands for a cancelled save dialog, so nothing is written and the log
        // keeps its line.
        QTest::keyClick(w.frame.Tree(), Qt::Key_L, Qt::ControlModifier);
        const QList<Dialogs::Shown> shown = Dialogs::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, Dialogs::Kind::SaveFile);
        // The cancelled save leaves the log lines untouched.
        QVERIFY(w.LogLines().contains(QStringLiteral("a line of the scan")));
        // Ctrl+Shift+L clears it.
        QTest::keyClick(w.frame.Tree(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!w.LogLines().contains(QStringLiteral("a line of the scan")));
        // Ctrl+U runs the update.
        QTest::keyClick(w.frame.Tree(), Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(updates, 1);
        // Alt+F opens the application menu, every command in it; the arrow
        // keys and Enter run Open File.
        bool menuShown = false;
        // The keys are sent from a timer 200 ms after Alt+F, once the menu is open. menuShown
        // records whether the ribbon's menu is the active popup at that moment.
        QTimer::singleShot(200, [&] {
            QMenu* menu = w.frame.Ribbon()->ApplicationMenu();
            // At most 12 Down presses are made, stopping as soon as Open File is the active
            // action.
            menuShown = QApplication::activePopupWidget() == menu;
            // The arrow keys walk the commands that are on.
            for (int i = 0; i < 12 && menu->activeAction() != w.frame.Ribbon()->Action(ID_OPEN_FILE); ++i)
                QTest::keyClick(menu, Qt::Key_Down);
            // Return runs Open File, which shows the open-file dialog.
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // Queued for the open-file dialog that Return brings up; the empty name cancels it, so no
        // scan starts.
        Dialogs::PushFile(QString());
        QTest::keyClick(w.frame.Tree(), Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(menuShown);
        const QList<Dialogs::Shown> opened = Dialogs::TakeShown();
        // The only dialog shown is the one Open File brought up.
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].kind, Dialogs::Kind::OpenFile);
    }

    // A blob cell keeps its blob's id; a double-click or Enter on it reads
    // the blob, with the page's other ids beside it, and opens the viewer.
    void BlobCellsOpenTheViewer()
    {
        Window w;
        w.frame.resize(1000, 700);
        w.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.frame));
        // FISH has a name column and a picture column; the test model supplies the rest.
        w.jobs.engine.model.tables.push_back(MakeTable("FISH", {"NAME", "PICTURE"}));
        // The view is built as a table view so that the grid exists before the columns arrive.
        w.frame.RightView()->Build(CRavelinView::Kind::Table);
        w.jobs.state.selectedObjectName = "FISH";
        w.Send(job::UM_GRID_COLUMNS);
        // With 100 rows per page, row 0 of page 2 is record 2 × 100 + 0 + 1 = 201. That is the
        // number the viewer's text must contain.
        w.jobs.engine.previewPage = 2;
        w.jobs.engine.previewPageRows = 100;
        // Each row sends a name cell, then a blob cell with relation 130 and record 5 or 6.
        const std::pair<const char*, std::uint32_t> rows[] = {{"cod", 5}, {"eel", 6}};
        for (const auto& [name, record] : rows) {
            w.jobs.state.valueText = name;
            w.Send(job::UM_GRID_CELL);
            w.jobs.state.valueText = "Blob";
            w.jobs.state.valueBlob = ods::BlobId{130, record};
            w.Send(job::UM_GRID_CELL);
            // The blob id is cleared so that the next row's name cell carries none.
            w.jobs.state.valueBlob.reset();
        }
        // A 3 × 2 picture is saved as BMP, and its bytes become the content of record 5 only.
        // Record 6 has no bytes in the fake.
        QImage picture(3, 2, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QByteArray bmp;
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "BMP"));
        w.jobs.blobs[5] = std::vector<std::byte>(reinterpret_cast<const std::byte*>(bmp.constData()),
                                                 reinterpret_cast<const std::byte*>(bmp.constData()) + bmp.size());
        QTableWidget* grid = w.frame.RightView()->Grid();

        // A double-click on the first row's picture.
        const QPoint pictureCell = grid->visualItemRect(grid->item(0, 1)).center();
        // The first click selects the cell, and the double-click then opens it.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, pictureCell);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, pictureCell);
        QList<Dialogs::Shown> shown = Dialogs::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, Dialogs::Kind::BlobViewer);
        // The viewer's text names the table, the column and the record number worked out above.
        QVERIFY2(shown[0].text.contains(QStringLiteral("FISH.PICTURE, record 201")), qPrintable(shown[0].text));
        QVERIFY2(shown[0].text.contains(QStringLiteral("a 3 x 2 BMP picture")), qPrintable(shown[0].text));
        // Exactly one blob is read, the one whose relation and record belong to the cell clicked.
        QCOMPARE(w.jobs.blobsAsked.size(), std::size_t{1});
        QCOMPARE(w.jobs.blobsAsked[0].relationId, 130u);
        QCOMPARE(w.jobs.blobsAsked[0].recordNumber, 5u);
        // blobsShown holds both rows' ids in row order, so the second entry is record 6.
        QCOMPARE(w.jobs.blobsShown.size(), std::size_t{2});
        QCOMPARE(w.jobs.blobsShown[1].recordNumber, 6u);

        // Enter on a name cell opens nothing and reads nothing.
        grid->setFocus();
        // Row 0, column 0 is the name "cod", which holds no blob id.
        grid->setCurrentCell(0, 0);
        QTest::keyClick(grid, Qt::Key_Return);
        // The name cell shows no dialog and reads no blob; the count stays at one.
        QVERIFY(Dialogs::TakeShown().isEmpty());
        QCOMPARE(w.jobs.blobsAsked.size(), std::size_t{1});

        // Enter on the second row's picture: its blob is not in the file.
        grid->setCurrentCell(1, 1);
        // Record 6 has no bytes in the fake, so opening it reports an error message instead of the
        // viewer.
        QTest::keyClick(grid, Qt::Key_Return);
        shown = Dialogs::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, Dialogs::Kind::Message);
        QCOMPARE(shown[0].says, job::MessageKind::Error);
        QCOMPARE(shown[0].text, QString::fromLatin1(text::kBlobMissingText));

        // While a job runs, the file is the worker's: the box says to wait.
        w.jobs.state.busy = true;
        // Called directly because the grid's keys are not needed to test the busy case.
        w.frame.OpenBlobCell(0, 1);
        shown = Dialogs::TakeShown();
        QCOMPARE(shown.size(), 1);
        // The text is one OK-only message, and no blob is read while busy.
        QCOMPARE(shown[0].kind, Dialogs::Kind::MessageOk);
        QCOMPARE(shown[0].text, QString::fromLatin1(text::kBlobBusyText));
    }

    void LateStopAnswerIsIgnored()
    {
        Window w;
        w.jobs.state.busy = true;
        // The job ends while the question is open: the Yes stops nothing.
        Dialogs::PushAnswer(job::kAnswerOk);
        // The hook clears busy while the stop question is shown, so the job ends before the answer
        // comes back.
        Dialogs::SetShowHook([&](const Dialogs::Shown&) { w.jobs.state.busy = false; });
        // The stop question is still shown because the job is busy when the command starts.
        w.frame.RunCommand(ID_STOP);
        QCOMPARE(Dialogs::TakeShown().size(), 1);
        // The OK answer leads to no stop call, because the job no longer runs when the answer
        // comes back.
        QCOMPARE(w.jobs.stopRequests, 0);
    }

    void StartRepair()
    {
        Window w;
        w.Scan();
        // These clicks uncheck the two objects, so they are missing from the names sent below.
        w.frame.Tree()->ClickCheckBox(w.Item("ORDERS"));
        w.frame.Tree()->ClickCheckBox(w.Item("PK_CUSTOMERS"));
        // Next is turned on by hand to show that starting a repair turns it off.
        w.frame.RightView()->NextButton()->setEnabled(true);
        w.frame.RunCommand(ID_START_REPAIR);
        QCOMPARE(w.jobs.starts.size(), std::size_t{1});
        QCOMPARE(w.jobs.starts[0].kind, std::string("repair"));
        // The names sent are the checked objects that remain.
        QCOMPARE(w.jobs.starts[0].names,
                 (std::vector<std::string>{"CUSTOMERS", "ORDER_LINES", "BIG_ORDERS", "IDX_ORDERS_DATE"}));
        QVERIFY(!w.frame.RightView()->NextButton()->isEnabled());
        // The repair leaves the right view empty, and no dialog is shown.
        QVERIFY(!w.frame.RightView()->Filled());
        QVERIFY(Dialogs::TakeShown().isEmpty());
    }

    void StartRepairWithoutTablesStartsNothing()
    {
        Window w;
        w.Scan();
        // Unchecking the Tables category leaves no table checked.
        w.frame.Tree()->ClickCheckBox(w.Item("Tables"));
        w.frame.RunCommand(ID_START_REPAIR);
        QVERIFY(w.jobs.starts.empty());
        const QList<Dialogs::Shown> shown = Dialogs::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, Dialogs::Kind::MessageOk);
        // The text is compared exactly, spelling included.
        QCOMPARE(shown[0].text, QStringLiteral("select atleast one table for repair."));
    }

    void OpenFileStartsAScan()
    {
        Window w;
        Dialogs::PushFile(QStringLiteral("/data/copies/EMPLOYEE.GDB"));
        w.frame.RunCommand(ID_OPEN_FILE);
        QCOMPARE(w.jobs.starts.size(), std::size_t{1});
        // The start's detail is the path and the file name joined by "|".
        QCOMPARE(w.jobs.starts[0].detail, std::string("/data/copies/EMPLOYEE.GDB|EMPLOYEE.GDB"));
        // Cancelled: nothing starts.
        Dialogs::PushFile(QString());
        // The empty name queued just above stands for a cancelled dialog; the count stays at one.
        w.frame.RunCommand(ID_OPEN_FILE);
        QCOMPARE(w.jobs.starts.size(), std::size_t{1});
    }

    void ProgressBarInTheStatusPane()
    {
        Window w;
        const auto bars = [&] { return w.frame.statusBar()->findChildren<QProgressBar*>().size(); };
        // A step before a start changes nothing.
        w.Send(job::UM_PROGRESS, job::kProgressStep);
        QCOMPARE(bars(), 0);
        QCOMPARE(w.frame.StatusText()->text(), QString());

        w.jobs.state.scanning = true;
        // A second start replaces the first instead of adding a bar; only its range of 20 is kept.
        w.Send(job::UM_PROGRESS, job::kProgressStart, 50);
        w.Send(job::UM_PROGRESS, job::kProgressStart, 20);
        QCOMPARE(bars(), 1);
        QCOMPARE(w.frame.StatusText()->text(), QStringLiteral("Scanning"));
        QCOMPARE(w.frame.ProgressBar()->minimum(), 1);
        // The bar runs from 1 to the count given at the start.
        QCOMPARE(w.frame.ProgressBar()->maximum(), 20);
        // A start puts the bar at 3, and each step adds 2.
        QCOMPARE(w.frame.ProgressBar()->value(), 3);
        w.Send(job::UM_PROGRESS, job::kProgressStep);
        QCOMPARE(w.frame.ProgressBar()->value(), 5);
        // Steps carried over together move the bar as far as one by one.
        w.Send(job::UM_PROGRESS, job::kProgressStep, 3);
        // lParam 3 counts as three steps of 2, so 5 + 6 = 11.
        QCOMPARE(w.frame.ProgressBar()->value(), 11);
        w.Send(job::UM_PROGRESS, job::kProgressStep, 13);
        QCOMPARE(w.frame.ProgressBar()->value(), 18);  // 13 .. 19, then over the end to 2 .. 18
        // Past the end the bar starts over instead of sticking.
        for (int i = 0; i < 8; ++i)
            w.Send(job::UM_PROGRESS, job::kProgressStep);
        // Eight more steps from 18 would pass 20, so the check is only that the value stays in
        // range.
        QVERIFY(w.frame.ProgressBar()->value() >= 1 && w.frame.ProgressBar()->value() <= 20);
        // Selector 7 is neither start, step nor end, and it leaves the single bar in place.
        w.Send(job::UM_PROGRESS, 7);
        QCOMPARE(bars(), 1);

        // The end removes the bar, clears the frame's pointer to it and sets the status to
        // "Ready".
        w.Send(job::UM_PROGRESS, job::kProgressEnd);
        QCOMPARE(bars(), 0);
        QVERIFY(!w.frame.ProgressBar());
        QCOMPARE(w.frame.StatusText()->text(), QStringLiteral("Ready"));

        const struct {
            bool scanning, repairing;
            const char* label;
        } labels[] = {{false, true, "Repairing"}, {false, false, "Processing"}, {true, true, "Scanning"}};
        // Scanning wins over repairing, and with neither set the label is "Processing".
        for (const auto& row : labels) {
            w.jobs.state.scanning = row.scanning;
            w.jobs.state.repairing = row.repairing;
            w.Send(job::UM_PROGRESS, job::kProgressStart, 10);
            QCOMPARE(w.frame.StatusText()->text(), QString::fromLatin1(row.label));
        }
        // Three starts in a row still leave one bar.
        QCOMPARE(bars(), 1);
    }

    void ClearTreeKeepsTheRoot()
    {
        Window w;
        w.Scan();
        w.ClickName("CUSTOMERS");
        w.Send(job::UM_GRID_COLUMNS);
        w.jobs.state.valueText = "1";
        w.Send(job::UM_GRID_CELL);
        QCOMPARE(w.frame.RightView()->Grid()->rowCount(), 1);
        // The handler returns 1 for this message.
        QCOMPARE(w.Send(job::UM_CLEAR_TREE), std::intptr_t{1});
        QCOMPARE(w.frame.Tree()->topLevelItemCount(), 1);
        QCOMPARE(w.frame.Tree()->Root()->text(0), QStringLiteral("Ravelin"));
        // Only the root remains, with its text and no children.
        QCOMPARE(w.frame.Tree()->Root()->childCount(), 0);
        // The grid loses both its rows and its columns.
        QCOMPARE(w.frame.RightView()->Grid()->rowCount(), 0);
        QCOMPARE(w.frame.RightView()->Grid()->columnCount(), 0);
    }

    void GridColumnWidths_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("viewWidth");
        QTest::addColumn<QList<int>>("widths");  // first, last
        // 14 columns of 60 take 840 pixels, and in a 1500-wide view the last column gets 1500 −
        // 840 = 660.
        QTest::newRow("15 columns get 60 pixels, the last the rest") << 15 << 1500 << QList<int>{60, 1500 - 14 * 60};
        // In a 700-wide view, 700 − 840 would be negative, so the last column gets 50 instead.
        QTest::newRow("15 columns wider than the view: the last gets 50") << 15 << 700 << QList<int>{60, 50};
        // (700 - 175) / 14 = 37; the last takes 700 - 13 * 37.
        QTest::newRow("14 columns share three quarters") << 14 << 700 << QList<int>{37, 700 - 13 * 37};
        // A single column is both first and last and takes the full width.
        QTest::newRow("one column takes the whole width") << 1 << 640 << QList<int>{640, 640};
        // An unknown table name gives no columns.
        QTest::newRow("no such table: no columns") << 0 << 700 << QList<int>{};
    }

    void GridColumnWidths()
    {
        QFETCH(int, columns);
        QFETCH(int, viewWidth);
        QFETCH(QList<int>, widths);
        Window w;
        std::vector<std::string> names;
        for (int c = 0; c < columns; ++c)
            names.push_back("C" + std::to_string(c + 1));
        w.jobs.engine.model.tables.push_back(MakeTable("WIDE", names));
        // The view is sized before Build so that the widths are worked out from this width.
        w.frame.RightView()->resize(viewWidth, 400);
        w.frame.RightView()->Build(CRavelinView::Kind::Table);
        // With zero columns, a name the model does not have is selected.
        w.jobs.state.selectedObjectName = columns ? "WIDE" : "NO_SUCH_TABLE";
        w.Send(job::UM_GRID_COLUMNS);
        QTableWidget* grid = w.frame.RightView()->Grid();
        // Column messages set up the header only; no rows are added.
        QCOMPARE(grid->columnCount(), columns);
        QCOMPARE(grid->rowCount(), 0);
        if (columns == 0)
            return;
        QCOMPARE(grid->horizontalHeaderItem(0)->text(), QStringLiteral("C1"));
        QCOMPARE(grid->horizontalHeaderItem(columns - 1)->text(), QStringLiteral("C%1").arg(columns));
        // Every column but the last must have the first width.
        for (int c = 0; c + 1 < columns; ++c)
            QCOMPARE(grid->columnWidth(c), widths[0]);
        QCOMPARE(grid->columnWidth(columns - 1), widths[1]);
        // The table name is compared exactly.
        w.jobs.state.selectedObjectName = "wide";
        w.Send(job::UM_GRID_COLUMNS);
        QCOMPARE(grid->columnCount(), 0);
    }

    void PagesFitTheirColumnsAndNameTheirRecords()
    {
        Window w;
        auto table = MakeTable("T", {"ID", "COMPANY", "N"});
        table.relationId = 140;
        w.jobs.engine.model.tables.push_back(table);
        w.frame.RightView()->resize(1200, 600);
        w.frame.RightView()->Build(CRavelinView::Kind::Table);
        w.frame.RightView()->UpdatePagingButtons();
        w.jobs.state.selectedObjectName = "T";
        w.Send(job::UM_GRID_COLUMNS);
        QTableWidget* grid = w.frame.RightView()->Grid();
        const QString company = QStringLiteral("Kauai Dive Shoppe and Underwater Adventures");
        // A 400-character cell is wider than the cap, so the second column hits the two-fifths
        // limit.
        const QString huge(400, QLatin1Char('x'));
        for (const QString& cell : {QStringLiteral("1221"), company, QStringLiteral("7"), QStringLiteral("1231"), huge,
                                    QStringLiteral("8")}) {
            w.jobs.state.valueText = cell.toStdString();
            w.Send(job::UM_GRID_CELL);
        }
        // The second page of a table the count found 945 rows in.
        w.jobs.engine.previewPage = 1;
        w.jobs.engine.countedRows[140] = 945;
        // The paging message refreshes the records label from the page number and the count for
        // relation 140.
        w.Send(job::UM_PAGING_STATE, 0, 1);
        const QFontMetrics metrics = grid->fontMetrics();
        // Each column as wide as its widest text, none wider than two fifths
        // of the grid; the user can drag every one.
        QVERIFY(grid->columnWidth(0) >= grid->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("ID")));
        QVERIFY(grid->columnWidth(0) < 120);
        // The cap is two fifths of the grid's inner width, using integer division.
        QCOMPARE(grid->columnWidth(1), CRavelinView::ClientWidth(grid) * 2 / 5);
        // The capped width still leaves room for the long company name.
        QVERIFY(grid->columnWidth(1) > metrics.horizontalAdvance(company));
        QCOMPARE(grid->horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
        // Page 1 starts at record 101, and the two rows filled end it at 102.
        QCOMPARE(w.frame.RightView()->RecordsLabel()->text(), QStringLiteral("Records 101 - 102 of 945"));
        // The Properties tab and back: the label is still there.
        w.frame.RightView()->TabSelected(1);
        w.frame.RightView()->TabSelected(0);
        // Switching to Properties and back does not clear the label.
        QCOMPARE(w.frame.RightView()->RecordsLabel()->text(), QStringLiteral("Records 101 - 102 of 945"));
        // Without a count, the records alone.
        w.jobs.engine.countedRows.clear();
        // Without a count for relation 140, page 0 shows only the range of its rows.
        w.jobs.engine.previewPage = 0;
        w.Send(job::UM_PAGING_STATE, 1, 1);
        QCOMPARE(w.frame.RightView()->RecordsLabel()->text(), QStringLiteral("Records 1 - 2"));
    }

    void GridCellsFillRowsAndDamagedRecordsAreMarked()
    {
        Window w;
        w.jobs.engine.model.tables.push_back(MakeTable("T", {"A", "B", "C"}));
        w.frame.RightView()->Build(CRavelinView::Kind::Table);
        w.jobs.state.selectedObjectName = "T";
        w.Send(job::UM_GRID_COLUMNS);
        QTableWidget* grid = w.frame.RightView()->Grid();
        const auto rows = [&] {
            QStringList lines;
            for (int r = 0; r < grid->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < grid->columnCount(); ++c)
                    cells << (grid->item(r, c) ? grid->item(r, c)->text() : QStringLiteral("-"));
                lines << cells.join(QLatin1Char(','));
            }
            return lines;
        };
        // Nine values with three columns fill three rows, left to right.
        for (int i = 1; i <= 9; ++i) {
            w.jobs.state.valueText = std::to_string(i);
            w.Send(job::UM_GRID_CELL);
        }
        QCOMPARE(rows(), (QStringList{"1,2,3", "4,5,6", "7,8,9"}));

        // A damaged record's flag ends its row and marks it: a tinted row,
        // the header "Damaged"; cells it never sent stand empty.
        w.Send(job::UM_RESET_VIEW);
        // After UM_RESET_VIEW, the view is built again and gets its columns back before new cells
        // arrive.
        w.frame.RightView()->Build(CRavelinView::Kind::Table);
        w.Send(job::UM_GRID_COLUMNS);
        grid = w.frame.RightView()->Grid();
        const char* cells[] = {"a", "b", "c", "d", "e"};
        for (int i = 0; i < 5; ++i) {
            // The flag goes with the second cell, "b". That ends row 0 after it, leaving the third
            // cell empty, and "c" starts row 1.
            w.jobs.state.recordDamaged = i == 1;
            w.jobs.state.valueText = cells[i];
            w.Send(job::UM_GRID_CELL);
        }
        // Row 0's third cell exists but is empty, which is why it reads as empty rather than "-".
        QCOMPARE(rows(), (QStringList{"a,b,", "c,d,e"}));
        // Row 1 was filled to its end, so the next cell goes to row 2, column 0.
        QCOMPARE(w.frame.gridRow, 2);
        QCOMPARE(w.frame.gridColumn, 0);
        // A row counts as marked when its header reads "Damaged" and its last cell has a
        // background other than the default.
        const auto marked = [&](int row) {
            return grid->verticalHeaderItem(row) && grid->verticalHeaderItem(row)->text() == QStringLiteral("Damaged") &&
                   grid->item(row, 2)->background() != QBrush();
        };
        QVERIFY(marked(0));
        QVERIFY(!marked(1));

        // The flag with a row's last cell, as the walk sends it, marks that
        // row only; the next record lands right after it.
        const char* more[] = {"p", "q", "r", "s"};
        // The flag goes with "r", the last cell of row 2, so that row is complete and marked, and
        // "s" starts row 3.
        for (int i = 0; i < 4; ++i) {
            w.jobs.state.recordDamaged = i == 2;
            w.jobs.state.valueText = more[i];
            w.Send(job::UM_GRID_CELL);
        }
        // Row 3 has only "s"; its other cells were never created, so they read as "-".
        QCOMPARE(rows(), (QStringList{"a,b,", "c,d,e", "p,q,r", "s,-,-"}));
        QVERIFY(marked(2));
        // The next cell would go to row 3.
        QCOMPARE(w.frame.gridRow, 3);
        QCOMPARE(w.frame.gridItem, 3);
    }

    void PagingState_data()
    {
        // wParam picks what the message reports: 0 a page position in lParam, 1 the end of the
        // data, and any other value nothing.
        QTest::addColumn<int>("wParam");
        QTest::addColumn<int>("lParam");
        QTest::addColumn<int>("gridRow");
        QTest::addColumn<bool>("lastPage");
        QTest::addColumn<int>("slotsLeft");
        QTest::addColumn<int>("forwardSteps");
        QTest::addColumn<QString>("expected");  // next, previous, grid row after
        // Both buttons start enabled, except where noted by the expectation.
        QTest::newRow("first page of more") << 0 << 0 << 100 << false << 5 << 0 << "on off 0";
        QTest::newRow("middle page") << 0 << 1 << 100 << false << 5 << 1 << "on on 0";
        // At the end of the last page with no slots left, Next goes off, and Previous stays on
        // because the user paged forward twice.
        QTest::newRow("end after paging forward") << 1 << 1 << 40 << true << 0 << 2 << "off on 40";
        // With no forward steps, the end turns both buttons off.
        QTest::newRow("end of a one-page table") << 1 << 1 << 40 << true << 0 << 0 << "off off 40";
        // Slots left on the page mean the data has not ended, so both buttons are left as they
        // were.
        QTest::newRow("end with slots left changes nothing") << 1 << 1 << 40 << false << 3 << 0 << "on on 40";
        // A grid row above 100 makes the end report change nothing.
        QTest::newRow("end beyond 100 rows changes nothing") << 1 << 1 << 101 << true << 0 << 2 << "on on 101";
        // Selector 2 is ignored entirely.
        QTest::newRow("unknown selector") << 2 << 1 << 7 << true << 0 << 0 << "on on 7";
    }

    void PagingState()
    {
        QFETCH(int, wParam);
        QFETCH(int, lParam);
        QFETCH(int, gridRow);
        QFETCH(bool, lastPage);
        QFETCH(int, slotsLeft);
        QFETCH(int, forwardSteps);
        QFETCH(QString, expected);
        Window w;
        // Both buttons are turned on first, so each row shows only what the message turns off.
        w.frame.RightView()->NextButton()->setEnabled(true);
        w.frame.RightView()->PreviousButton()->setEnabled(true);
        // The frame's grid row stands for the rows already filled on the page.
        w.frame.gridRow = gridRow;
        w.jobs.paging.onLastDataPage = lastPage;
        w.jobs.paging.slotsLeft = static_cast<std::uint16_t>(slotsLeft);
        w.jobs.state.forwardSteps = static_cast<std::uint16_t>(forwardSteps);
        // The paging fields come from the fake; the frame reads them while handling the message.
        w.Send(job::UM_PAGING_STATE, static_cast<std::uintptr_t>(wParam), lParam);
        const QString actual = QStringLiteral("%1 %2 %3")
                                   .arg(w.frame.RightView()->NextButton()->isEnabled() ? "on" : "off")
                                   .arg(w.frame.RightView()->PreviousButton()->isEnabled() ? "on" : "off")
                                   .arg(w.frame.gridRow);
        QCOMPARE(actual, expected);
    }

    void PagingEmptiesTheGridAndPagingOffDisables()
    {
        Window w;
        w.Scan();
        w.ClickName("CUSTOMERS");
        w.Send(job::UM_GRID_COLUMNS);
        for (int i = 0; i < 6; ++i)
            w.Send(job::UM_GRID_CELL);
        QCOMPARE(w.frame.RightView()->Grid()->rowCount(), 2);
        // This end report, with lParam 0, empties the rows of the current page.
        w.Send(job::UM_PAGING_STATE, 1, 0);
        QCOMPARE(w.frame.RightView()->Grid()->rowCount(), 0);
        // The three column headers stay, ready for the next page.
        QCOMPARE(w.frame.RightView()->Grid()->columnCount(), 3);
        w.frame.RightView()->NextButton()->setEnabled(true);
        w.frame.RightView()->PreviousButton()->setEnabled(true);
        // UM_PAGING_OFF turns both buttons off whatever state they were in.
        w.Send(job::UM_PAGING_OFF);
        QVERIFY(!w.frame.RightView()->NextButton()->isEnabled());
        QVERIFY(!w.frame.RightView()->PreviousButton()->isEnabled());
    }

    void PagingButtons()
    {
        Window w;
        w.frame.resize(1000, 700);
        w.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.frame));
        w.Scan();
        w.ClickName("CUSTOMERS");
        CRavelinView* view = w.frame.RightView();
        // The paging buttons are visible on the table-data tab.
        QVERIFY(view->NextButton()->isVisible());
        QVERIFY(view->PreviousButton()->isVisible());
        // Page position 0 puts the view on its first page, so Next is on and Previous is off.
        w.Send(job::UM_PAGING_STATE, 0, 0);

        // Next: a forward page, Previous comes on.
        QTest::mouseClick(view->NextButton(), Qt::LeftButton);
        // Next starts a job whose detail is "forward".
        QCOMPARE(w.jobs.starts.back().detail, std::string("forward"));
        QVERIFY(view->PreviousButton()->isEnabled());
        // Previous on page 1 returns to page 0 and disables itself.
        QTest::mouseClick(view->PreviousButton(), Qt::LeftButton);
        QCOMPARE(w.jobs.starts.back().detail, std::string("back"));
        // The fake's page number is back at 0 after Previous.
        QCOMPARE(w.jobs.paging.previewPage, std::uint16_t{0});
        QVERIFY(!view->PreviousButton()->isEnabled());
        QVERIFY(view->NextButton()->isEnabled());

        // The Properties tab hides the buttons; Table Data shows them again.
        view->Tabs()->setCurrentIndex(1);
        // Tab 1 is Properties; the buttons and the grid are hidden while it shows.
        QVERIFY(!view->NextButton()->isVisible());
        QVERIFY(view->Properties()->isVisible());
        QVERIFY(!view->Grid()->isVisible());
        view->Tabs()->setCurrentIndex(2);
        // Tab 2 is Keys and Constraints, which hides the buttons as well.
        QVERIFY(view->Keys()->isVisible());
        QVERIFY(!view->PreviousButton()->isVisible());
        view->Tabs()->setCurrentIndex(0);
        QVERIFY(view->NextButton()->isVisible());
        QVERIFY(view->Grid()->isVisible());

        // While a job runs the buttons start nothing.
        const std::size_t started = w.jobs.starts.size();
        // While the job is busy, a click on Next starts nothing.
        w.jobs.state.busy = true;
        QTest::mouseClick(view->NextButton(), Qt::LeftButton);
        QCOMPARE(w.jobs.starts.size(), started);
    }

    void NameClicksStartOnePreviewPerObject()
    {
        Window w;
        w.frame.resize(1000, 700);
        w.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.frame));
        w.Scan();
        w.ClickName("ORDERS");
        // A second click on the object already shown starts no new preview.
        w.ClickName("ORDERS");
        // The detail of a preview start is the object kind and its name, joined by ":".
        QCOMPARE(w.jobs.starts.size(), std::size_t{1});
        QCOMPARE(w.jobs.starts[0].detail, std::string("table:ORDERS"));
        QVERIFY(w.jobs.state.tableSelected);
        QCOMPARE(w.jobs.state.selectedObjectName, std::string("ORDERS"));
        CRavelinView* view = w.frame.RightView();
        // A table gets three tabs, the third being Keys and Constraints.
        QCOMPARE(view->Tabs()->count(), 3);
        QCOMPARE(view->Tabs()->tabText(2), QStringLiteral("Keys and Constraints"));

        w.ClickName("BIG_ORDERS");
        QCOMPARE(w.jobs.starts.back().detail, std::string("view:BIG_ORDERS"));
        QVERIFY(w.jobs.state.viewSelected && !w.jobs.state.tableSelected);
        // A view gets only the Properties tab, no grid and no paging buttons.
        QCOMPARE(view->Tabs()->count(), 1);
        QCOMPARE(view->Tabs()->tabText(0), QStringLiteral("Properties"));
        QVERIFY(!view->Grid());
        QVERIFY(!view->NextButton()->isVisible());

        // A category shows the background picture and starts nothing.
        w.ClickName("Indices");
        // A category click adds no start and leaves the view empty, both in the widget and in the
        // fake's state.
        QCOMPARE(w.jobs.starts.size(), std::size_t{2});
        QVERIFY(!view->Filled());
        QVERIFY(!w.jobs.state.rightViewFilled);

        // Once the view went back to its picture, the same object shows again.
        w.ClickName("PK_CUSTOMERS");
        // This index's preview starts as a new object.
        QCOMPARE(w.jobs.starts.back().detail, std::string("index:PK_CUSTOMERS"));
        // A repair leaves the preview in view: the object shown is not
        // previewed again by a click.
        w.frame.RunCommand(ID_START_REPAIR);
        // The repair is the fourth start, and the view keeps the index it was showing.
        QCOMPARE(w.jobs.starts.back().kind, std::string("repair"));
        QVERIFY(view->Filled());
        // A click on the object already shown does not preview it again after the repair.
        w.ClickName("PK_CUSTOMERS");
        QCOMPARE(w.jobs.starts.back().kind, std::string("repair"));
        // The starts are the ORDERS preview, the BIG_ORDERS preview, the PK_CUSTOMERS preview and
        // the repair.
        QCOMPARE(w.jobs.starts.size(), std::size_t{4});

        // While a job runs a click changes neither selection nor view.
        w.jobs.state.busy = true;
        // The current item is recorded before the click that must not change it.
        QTreeWidgetItem* before = w.frame.Tree()->currentItem();
        w.ClickName("CUSTOMERS");
        QCOMPARE(w.jobs.starts.size(), std::size_t{4});
        // With the job busy, the click starts nothing and the current item stays the same.
        QCOMPARE(w.frame.Tree()->currentItem(), before);
    }

    void PropertyListsFillFromTheModel()
    {
        Window w;
        w.Scan();
        catalogue::KEYSCONTRAINTS key;
        key.constraintType = "PRIMARY KEY";
        key.constraintName = "INTEG_12";
        key.indexName = "PK_CUSTOMERS";
        w.jobs.engine.model.keyConstraints.push_back(key);
        w.frame.RightView()->resize(800, 500);
        w.frame.RightView()->Build(CRavelinView::Kind::Table);
        // The lower-case name still fills both lists, so this lookup ignores letter case, unlike
        // the grid's column lookup.
        w.jobs.state.selectedObjectName = "customers";
        w.Send(job::UM_TABLE_PROPERTIES);
        w.Send(job::UM_TABLE_KEYS);
        QTableWidget* properties = w.frame.RightView()->Properties();
        // The test model's CUSTOMERS table has three columns, one row each in the list.
        QCOMPARE(properties->rowCount(), 3);
        QCOMPARE(properties->item(1, 0)->text(), QStringLiteral("NAME"));
        QCOMPARE(properties->item(1, 1)->text(), QStringLiteral("INTEGER"));
        // Column 4 reads "Yes" for the NAME column of the test model.
        QCOMPARE(properties->item(1, 4)->text(), QStringLiteral("Yes"));
        QTableWidget* keys = w.frame.RightView()->Keys();
        QCOMPARE(keys->rowCount(), 1);
        QCOMPARE(keys->item(0, 0)->text(), QStringLiteral("ID"));
        QCOMPARE(keys->item(0, 1)->text(), QStringLiteral("PRIMARY KEY"));
        // The keys list gets one row, for the constraint added above; its third cell holds a
        // single space.
        QCOMPARE(keys->item(0, 2)->text(), QStringLiteral(" "));
        // Properties columns: (W + 5) / 5 - 22 of the list's inner width.
        const int inner = CRavelinView::ClientWidth(properties);
        // Example: an inner width of 780 gives (780 + 5) / 5 − 22 = 157 − 22 = 135, using integer
        // division.
        QCOMPARE(properties->columnWidth(0), (inner + 5) / 5 - 22);
        // The keys list uses the same share, without the 22 taken off.
        QCOMPARE(keys->columnWidth(2), (CRavelinView::ClientWidth(keys) + 5) / 5);
    }

    void MarkRepairedOnlyDuringARepair()
    {
        using Mark = CLeftView::RepairMark;
        Window w;
        w.Scan();
        // The name is set as a worker would before reporting a table done.
        w.jobs.state.repairedTableName = "ORDERS";
        // Outside a repair, both forms of the message mark nothing and leave the name in place.
        w.Send(job::UM_MARK_REPAIRED, 1, 0);
        w.Send(job::UM_MARK_REPAIRED, 0, 1);
        QCOMPARE(CLeftView::MarkOf(w.Item("ORDERS")), Mark::None);
        QCOMPARE(w.jobs.state.repairedTableName, std::string("ORDERS"));

        // During a repair each object done is marked; the checks stay.
        w.jobs.state.repairing = true;
        // The repair state is started so that the marks below are accepted.
        w.Send(job::UM_REPAIR_STATE, 1, 0);
        w.Send(job::UM_MARK_REPAIRED, 1, 0);
        // During the repair, the table is marked Copied, stays checked, and has its name cleared.
        QCOMPARE(CLeftView::MarkOf(w.Item("ORDERS")), Mark::Copied);
        QCOMPARE(w.Item("ORDERS")->checkState(0), Qt::Checked);
        QVERIFY(w.jobs.state.repairedTableName.empty());
        // The second form of the message also clears the name, and it leaves the database node and
        // the Tables category checked.
        w.jobs.state.repairedTableName = "CUSTOMERS";
        w.Send(job::UM_MARK_REPAIRED, 0, 1);
        QCOMPARE(w.frame.Tree()->DatabaseNode()->checkState(0), Qt::Checked);
        QCOMPARE(w.Item("Tables")->checkState(0), Qt::Checked);
        QVERIFY(w.jobs.state.repairedTableName.empty());

        // The outcome marks each table the repair reached, the reason in
        // its tooltip as the log says it.
        w.jobs.engine.repairedTables = {{"CUSTOMERS", 40, 40}, {"ORDERS", 10, 7}, {"ORDER_LINES", 0, 0, false}};
        w.jobs.state.repairing = false;
        // The repair's end marks each table from repairedTables.
        w.Send(job::UM_REPAIR_STATE, 0, 1);
        QCOMPARE(CLeftView::MarkOf(w.Item("CUSTOMERS")), Mark::Copied);
        QCOMPARE(w.Item("CUSTOMERS")->toolTip(0), QStringLiteral("Copied into the target: 40 of 40 records"));
        QCOMPARE(CLeftView::MarkOf(w.Item("ORDERS")), Mark::Partial);
        // ORDERS copied 7 of 10 records, so its tooltip gives 10 − 7 = 3 not copied.
        QCOMPARE(w.Item("ORDERS")->toolTip(0), QStringLiteral("Records not copied: 3 of 10 in ORDERS"));
        QCOMPARE(CLeftView::MarkOf(w.Item("ORDER_LINES")), Mark::Failed);
        QCOMPARE(w.Item("ORDER_LINES")->toolTip(0), QStringLiteral("Table not created: ORDER_LINES"));
        // A partial table is drawn in a different colour from a fully copied one.
        QVERIFY(w.Item("ORDERS")->foreground(0).color() != w.Item("CUSTOMERS")->foreground(0).color());

        // The next repair starts with no marks.
        w.Send(job::UM_REPAIR_STATE, 1, 0);
        // Starting the next repair removes every mark set above.
        for (const char* name : {"CUSTOMERS", "ORDERS", "ORDER_LINES"})
            QCOMPARE(CLeftView::MarkOf(w.Item(QString::fromLatin1(name))), Mark::None);
    }

    void FindPanelSearchesTheTree()
    {
        Window w;
        w.Scan();
        CFindTreeItem* find = w.frame.FindPanel();
        // The Find button stays off while the text field is empty.
        QVERIFY(!find->FindButton()->isEnabled());
        // "order" matches as a substring without regard to case; the first match in tree order is
        // ORDERS.
        QTest::keyClicks(find->TextField(), QStringLiteral("order"));
        QVERIFY(find->FindButton()->isEnabled());
        QTest::mouseClick(find->FindButton(), Qt::LeftButton);
        // The match becomes the tree's current item, and the button changes to Find Next.
        QCOMPARE(w.frame.Tree()->currentItem()->text(0), QStringLiteral("ORDERS"));
        QCOMPARE(find->FindButton()->text(), QStringLiteral("Find Next"));
        QTest::mouseClick(find->FindButton(), Qt::LeftButton);
        // Find Next moves on to the next match, ORDER_LINES.
        QCOMPARE(w.frame.Tree()->currentItem()->text(0), QStringLiteral("ORDER_LINES"));
        // A selection by search starts no preview.
        QVERIFY(w.jobs.starts.empty());

        // Match Case: the lower-case text matches nothing.
        find->TextField()->setText(QStringLiteral("orders"));
        // Editing the text resets the button to Find.
        QCOMPARE(find->FindButton()->text(), QStringLiteral("Find"));
        find->MatchCase()->setChecked(true);
        QTest::mouseClick(find->FindButton(), Qt::LeftButton);
        // The Match Case box is passed on to the job state.
        QVERIFY(w.jobs.state.matchCase);
        const QList<Dialogs::Shown> shown = Dialogs::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, Dialogs::Kind::Message);
        // The text starts with CR LF and is compared exactly.
        QCOMPARE(shown[0].text, QStringLiteral("\r\nItem 'orders' not found, Try again."));
        // A failed search empties the field, which also turns the button off.
        QVERIFY(find->TextField()->text().isEmpty());
        QCOMPARE(find->FindButton()->text(), QStringLiteral("Find"));
        QVERIFY(!find->FindButton()->isEnabled());

        // While a job runs a failed search shows nothing but still clears the text.
        w.jobs.state.busy = true;
        find->TextField()->setText(QStringLiteral("nothing like it"));
        QTest::mouseClick(find->FindButton(), Qt::LeftButton);
        // While the job is busy, no message is shown, but the field is still emptied.
        QVERIFY(Dialogs::TakeShown().isEmpty());
        QVERIFY(find->TextField()->text().isEmpty());
    }

    void RepairStateDisablesTheFindPanel()
    {
        Window w;
        CFindTreeItem* find = w.frame.FindPanel();
        // The field holds text, so the button would be on before the repair starts.
        find->TextField()->setText(QStringLiteral("x"));
        w.Send(job::UM_REPAIR_STATE, 1, 0);
        // A repair start turns off the field, the Match Case box and the button.
        QVERIFY(!find->TextField()->isEnabled());
        QVERIFY(!find->MatchCase()->isEnabled());
        QVERIFY(!find->FindButton()->isEnabled());
        w.Send(job::UM_REPAIR_STATE, 0, 1);
        QVERIFY(find->TextField()->isEnabled());
        QVERIFY(find->MatchCase()->isEnabled());
        // After the repair, Find stays off until the text is edited again.
        QVERIFY(!find->FindButton()->isEnabled());
        find->TextField()->setText(QStringLiteral("xy"));
        // New text turns Find back on.
        QVERIFY(find->FindButton()->isEnabled());
    }

    void SkipDialogOpensAndCloses()
    {
        Window w;
        w.Send(job::UM_SKIP_DIALOG, 1, 0);
        // QPointer becomes null when the dialog is deleted, which the close check below relies on.
        QPointer<QWidget> panel = w.frame.SkipDialog();
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
        // The title, trailing spaces included, is compared exactly.
        QCOMPARE(panel->windowTitle(), QStringLiteral("Ravelin   "));
        QTest::mouseClick(static_cast<CSkipDialog*>(panel.data())->SkipButton(), Qt::LeftButton);
        // The Skip button sets the fake's skipCounting flag and hides the dialog.
        QVERIFY(w.jobs.engine.skipCounting);
        QVERIFY(!panel->isVisible());
        w.Send(job::UM_SKIP_DIALOG, 0, 1);
        // The close message deletes the dialog.
        QVERIFY(!panel);
        // Closing when none is open does nothing.
        w.Send(job::UM_SKIP_DIALOG, 0, 1);
        // With no dialog open, the close message leaves the pointer null.
        QVERIFY(!w.frame.SkipDialog());
    }

    void LogPaneHeaderClearAndToggle()
    {
        Window w;
        // A new log holds only its header, and both log commands are off.
        QCOMPARE(w.LogLines(), QStringList{"Ravelin Database(s) Log Report........................."});
        QVERIFY(!w.frame.Ribbon()->Action(ID_SAVE_LOG)->isEnabled());
        QVERIFY(!w.frame.Ribbon()->Action(ID_CLEAR_LOG)->isEnabled());
        w.jobs.state.currentLogLine = "File Selected: /tmp/x.gdb";
        // The line comes from the fake's current log line.
        w.Send(job::UM_LOG_LINE);
        w.jobs.state.currentLogLine.clear();
        // An empty current line is still added, as an empty line.
        w.Send(job::UM_LOG_LINE);
        QCOMPARE(w.LogLines().size(), 3);
        // The header, the file line and the empty line make three.
        QCOMPARE(w.LogLines()[2], QString());

        // Hiding and showing the pane keeps its lines.
        w.frame.show();
        w.frame.RunCommand(ID_LOG_WINDOW);
        QVERIFY(!w.frame.LogWindow()->isVisible());
        // The command also unchecks its action.
        QVERIFY(!w.frame.Ribbon()->Action(ID_LOG_WINDOW)->isChecked());
        w.frame.RunCommand(ID_LOG_WINDOW);
        QVERIFY(w.frame.LogWindow()->isVisible());
        QCOMPARE(w.LogLines().size(), 3);
        // The status bar command hides the bar and unchecks its ribbon box.
        w.frame.RunCommand(ID_STATUS_BAR);
        QVERIFY(!w.frame.statusBar()->isVisible());
        QVERIFY(!qobject_cast<QCheckBox*>(w.frame.Ribbon()->CommandWidget(ID_STATUS_BAR))->isChecked());
        // The ribbon's check box runs the same command.
        auto* logBox = qobject_cast<QCheckBox*>(w.frame.Ribbon()->CommandWidget(ID_LOG_WINDOW));
        // A click on the box hides the pane and unchecks the box, the same as the command.
        QTest::mouseClick(logBox, Qt::LeftButton);
        QVERIFY(!w.frame.LogWindow()->isVisible());
        QVERIFY(!logBox->isChecked());
        QTest::mouseClick(logBox, Qt::LeftButton);
        QVERIFY(w.frame.LogWindow()->isVisible());
        QVERIFY(logBox->isChecked());
        // The pane's own close button leaves the box unchecked.
        w.frame.LogWindow()->close();
        // Closing the pane itself also unchecks the box.
        QVERIFY(!logBox->isChecked());
        QTest::mouseClick(logBox, Qt::LeftButton);
        QVERIFY(w.frame.LogWindow()->isVisible());

        w.jobs.engine.saveLogEnabled = true;
        w.jobs.engine.clearLogEnabled = true;
        // Both flags are set so that Clear Log is allowed to run.
        w.frame.RunCommand(ID_CLEAR_LOG);
        // Clearing leaves the header followed by one empty line.
        QCOMPARE(w.LogLines(), (QStringList{"Ravelin Database(s) Log Report.........................", ""}));
        QVERIFY(!w.jobs.engine.saveLogEnabled);
        QVERIFY(!w.jobs.engine.clearLogEnabled);
        QVERIFY(!w.frame.Ribbon()->Action(ID_CLEAR_LOG)->isEnabled());
    }

    void SaveLogWritesTheReport()
    {
        QTemporaryDir dir;
        Window w;
        // The line holds non-ASCII characters to check how the report encodes them.
        w.jobs.state.currentLogLine = "Database name : caf\xC3\xA9 \xE2\x82\xAC";
        w.Send(job::UM_LOG_LINE);
        w.jobs.engine.saveLogEnabled = true;

        // A name without the extension gets ".log".
        Dialogs::PushFile(dir.filePath(QStringLiteral("report")));
        // The dialog's name, "report", is saved as "report.log".
        w.frame.RunCommand(ID_SAVE_LOG);
        QFile saved(dir.filePath(QStringLiteral("report.log")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        saved.close();
        const QStringList lines = w.LogLines();
        qsizetype units = 0;
        for (const QString& line : lines)
            units += line.size();
        // Each UTF-16 unit takes two bytes and each line's CR LF adds four. For example, lines of
        // 10 and 20 units give 60 + 8 = 68 bytes.
        QCOMPARE(bytes.size(), units * 2 + 4 * lines.size());
        QVERIFY(bytes.startsWith(QByteArray("R\0a\0v\0", 6)));  // no byte-order mark
        QVERIFY(bytes.endsWith(QByteArray("\xE9\0 \0\xAC\x20\x0D\0\x0A\0", 10)));
        // Only the save dialog is shown when the file does not exist yet.
        QCOMPARE(Dialogs::TakeShown().size(), 1);

        // The file exists: No asks for another name, cancelling writes nothing.
        QVERIFY(saved.open(QIODevice::WriteOnly));
        saved.write("keep me");
        saved.close();
        // The path is built in upper case, then turned back into the existing file's exact name.
        Dialogs::PushFile(dir.filePath(QStringLiteral("REPORT.log")).replace("REPORT", "report"));
        Dialogs::PushAnswer(job::kAnswerNo);
        Dialogs::PushFile(QString());
        // The save dialog, the file-exists question answered No, and a second save dialog that is
        // cancelled make three dialogs.
        w.frame.RunCommand(ID_SAVE_LOG);
        QList<Dialogs::Shown> shown = Dialogs::TakeShown();
        // The file-exists question is the second of the three.
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[1].kind, Dialogs::Kind::FileExist);
        // The frame puts this text in the current log line.
        QCOMPARE(w.jobs.state.currentLogLine, std::string("File already exists."));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("keep me"));
        saved.close();

        // Yes overwrites.
        Dialogs::PushFile(dir.filePath(QStringLiteral("report.log")));
        // Answering OK to the file-exists question overwrites the file.
        Dialogs::PushAnswer(job::kAnswerOk);
        w.frame.RunCommand(ID_SAVE_LOG);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The overwritten file holds the same bytes as the first save, which shows that saving
        // added no lines to the report.
        QCOMPARE(saved.readAll(), bytes);
        saved.close();
        // The log's lines are unchanged by the three saves.
        QCOMPARE(w.LogLines(), lines);
    }

    void HelpAndAddressesComeFromTheSettings()
    {
        QTemporaryDir dir;
        QFile conf(dir.filePath(QStringLiteral("ravelin.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // The settings file gives a knowledge-base address and a Path pointing at the temporary
        // directory, where help.html is created below.
        conf.write("[Ravelin]\nKB=https://support.example.invalid/kb\nPath=" + dir.path().toUtf8() + "\n");
        conf.close();
        // An empty help.html is enough; only its path is checked.
        QFile help(dir.filePath(QStringLiteral("help.html")));
        QVERIFY(help.open(QIODevice::WriteOnly));
        help.close();

        FakeJobControl jobs;
        ProductSettings settings(QStringList{dir.filePath(QStringLiteral("ravelin.conf"))});
        CMainFrame frame(jobs, settings);
        QList<QUrl> opened;
        // The opener records each URL and reports success, so no browser is started.
        frame.urlOpener = [&](const QUrl& url) {
            opened << url;
            return true;
        };
        frame.RunCommand(ID_KNOWLEDGE_BASE);
        frame.RunCommand(ID_SUBMIT_ENQUIRY);
        frame.RunCommand(ID_HELP);
        QCOMPARE(opened.size(), 3);
        QCOMPARE(opened[0], QUrl(QStringLiteral("https://support.example.invalid/kb")));
        // Submit Enquiry still calls the opener, with an empty URL.
        QVERIFY(opened[1].isEmpty());  // no SupTick value
        QCOMPARE(opened[2], QUrl::fromLocalFile(dir.filePath(QStringLiteral("help.html"))));
    }
};

// QTEST_MAIN creates the application object that widgets need, then runs every private slot as a
// test.
QTEST_MAIN(CMainFrameTest)
#include "cmainframe_test.moc"
