/*
 * Drives whole jobs through the real main window: scanning sample files, previewing and paging
 * tables, opening a blob cell, repairing into a blank target and reading the result back with
 * isql-fb, rejecting an invalid file, and stopping a scan. Dialogs are scripted around every test:
 * files and answers are pushed before the command that needs them, and TakeShown returns the
 * dialogs shown since the last take, so tests call it to clear earlier ones before the part they
 * check. Each command that starts a job is followed by WaitForJob before the window, log or model
 * is inspected. Tests needing sample files or isql-fb skip when they are absent.
 */
#include "ui/jobcontrolimpl.h"

#include "job/messagedialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "cli/demodatabase.h"
#include "ui/blankdatabase.h"
#include "ui/cleftview.h"
#include "ui/clogwindow.h"
#include "ui/cmainframe.h"
#include "ui/cravelinview.h"
#include "ui/cribbonbar.h"
#include "ui/dialogs.h"
#include "ui/frameadapter.h"
#include "ui/productsettings.h"
#include "uiapplication.h"

using namespace ravelin;
using namespace ravelin::ui;
using ravelin::ui::testing::Application;
using ravelin::ui::testing::Sample;

namespace {

// Returns the first column whose header text matches name ignoring case, or -1 when none does,
// which callers check with >= 0 before using the column.
int GridColumn(const QTableWidget* grid, const QString& name)
{
    for (int column = 0; column < grid->columnCount(); ++column) {
        if (grid->horizontalHeaderItem(column)->text().compare(name, Qt::CaseInsensitive) == 0)
            return column;
    }
    return -1;
}

// One value from the target database, through the platform's isql.
QString QueryTarget(const QString& path, const QString& query)
{
    // Sends the query on standard input with headings off and returns the output with whitespace
    // collapsed, so a single value comes back as e.g. "205" and a statement that prints nothing as
    // an empty string. When isql-fb cannot start, it returns a text no expected value equals, so
    // the comparison fails.
    QProcess isql;
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                           QStringLiteral("-password"), QStringLiteral("masterkey"), path});
    if (!isql.waitForStarted())
        return QStringLiteral("isql-fb did not start");
    // The terminating semicolon is appended here, so callers pass the statement without one.
    isql.write(("SET HEADING OFF; " + query + ";\n").toUtf8());
    isql.closeWriteChannel();
    // Output is read whether or not the process finished within the 60 seconds.
    isql.waitForFinished(60000);
    return QString::fromUtf8(isql.readAllStandardOutput()).simplified();
}

}  // namespace

class JobControlImplTest : public QObject {
    Q_OBJECT
private slots:
    // Scripted dialogs are on only while each test runs; cleanup turns them off again.
    void init() { Dialogs::SetScripted(true); }
    void cleanup() { Dialogs::SetScripted(false); }

    void ScanPreviewAndCloseThroughTheWindow()
    {
        const QString path = Sample("ods15/EMPLOYEE.GDB");
        if (!QFileInfo::exists(path))
            QSKIP("sample databases not present");
        Application app;
        // The pushed path is what the open-file dialog returns to ID_OPEN_FILE.
        Dialogs::PushFile(path);
        app.frame.RunCommand(ID_OPEN_FILE);
        // By the time RunCommand returns, the scan has either started or already logged something.
        QVERIFY(app.jobs.State().busy || !app.Log().isEmpty());
        QVERIFY(app.WaitForJob());

        const QStringList log = app.Log();
        QCOMPARE(log.value(0), QStringLiteral("Ravelin Database(s) Log Report........................."));
        // The second line is a rule of exactly 97 dashes.
        QCOMPARE(log.value(1), QString(97, QLatin1Char('-')));
        QVERIFY(log.contains(QStringLiteral("File Selected: ") + path));
        QVERIFY(log.contains(QStringLiteral("File Size: %1 bytes").arg(QFileInfo(path).size())));
        QVERIFY(log.contains(QStringLiteral("Database name : EMPLOYEE.GDB")));
        // Greater than 0 because the header lines come first; the count after the colon is
        // compared with the model only when EMPLOYEE appears in the tree.
        const qsizetype totalAt = log.indexOf(QRegularExpression(QStringLiteral("^Total table\\(s\\)    : \\d+$")));
        QVERIFY(totalAt > 0);
        const int tables = log[totalAt].section(QLatin1Char(':'), 1).trimmed().toInt();

        // The tree holds the tables, views and indices of the schema model.
        QTreeWidgetItem* database = app.frame.Tree()->DatabaseNode();
        QVERIFY(database);
        QCOMPARE(database->text(0), QStringLiteral("EMPLOYEE.GDB"));
        const catalogue::SchemaModel& model = app.jobs.Engine().model;
        QStringList inTree;
        // The database node's first three children hold tables, views and indices in that order;
        // both lists are built in the same order, so their contents and order must match.
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < database->child(c)->childCount(); ++i)
                inTree << database->child(c)->child(i)->text(0);
        }
        QStringList inModel;
        for (const auto& table : model.tables)
            inModel << QString::fromStdString(table.name);
        for (const auto& view : model.views)
            inModel << QString::fromStdString(view.name);
        for (const auto& index : model.indices)
            inModel << QString::fromStdString(index.name);
        QCOMPARE(inTree, inModel);
        QCOMPARE(database->child(0)->childCount(), static_cast<int>(model.tables.size()));
        QVERIFY(log.contains(QStringLiteral("Total View(s)     : %1").arg(model.views.size())));

        // A completed scan: the repair and the log commands come on.
        for (CommandId id : {ID_OPEN_FILE, ID_START_REPAIR, ID_SAVE_LOG, ID_CLEAR_LOG})
            QVERIFY2(app.frame.Ribbon()->Action(id)->isEnabled(), FindCommand(id)->text);
        QVERIFY(!app.frame.Ribbon()->Action(ID_STOP)->isEnabled());
        QCOMPARE(app.frame.StatusText()->text(), QStringLiteral("Ready"));
        // After the job no progress bar remains, and the skip dialog is either never created or
        // hidden.
        QVERIFY(!app.frame.ProgressBar());
        QVERIFY(!app.frame.SkipDialog() || !app.frame.SkipDialog()->isVisible());

        // Save the report of this run.
        QTemporaryDir dir;
        // The name is pushed without an extension, and the report is then opened as run.log, so
        // saving adds ".log".
        Dialogs::PushFile(dir.filePath(QStringLiteral("run")));
        app.frame.RunCommand(ID_SAVE_LOG);
        QFile report(dir.filePath(QStringLiteral("run.log")));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QByteArray bytes = report.readAll();
        // The file starts with the header's first letters as two-byte little-endian units, with
        // nothing before them.
        QVERIFY(bytes.startsWith(QByteArray("R\0a\0v\0e\0l\0i\0n\0", 14)));
        qsizetype units = 0;
        for (const QString& line : app.Log())
            units += line.size();
        // Two bytes per UTF-16 unit plus four per line: a 10-unit line takes 24 bytes.
        QCOMPARE(bytes.size(), units * 2 + 4 * app.Log().size());

        // A click on a table's name previews it: the lists come from the schema.
        if (QTreeWidgetItem* employeeItem = app.Item("EMPLOYEE")) {
            QCOMPARE(tables, static_cast<int>(model.tables.size()));
            app.frame.Tree()->scrollToItem(employeeItem);
            // The click lands on the centre of the item's label rect, after scrolling it into view
            // so the point lies inside the viewport.
            QTest::mouseClick(app.frame.Tree()->viewport(), Qt::LeftButton, {},
                              app.frame.Tree()->LabelRect(employeeItem).center());
            QVERIFY(app.WaitForJob());
            CRavelinView* view = app.frame.RightView();
            QVERIFY(view->Filled());
            QCOMPARE(view->Tabs()->count(), 3);
            const catalogue::TableNode* employee = model.FindTable("EMPLOYEE");
            QVERIFY(employee);
            // One grid column and one property row per column of the table, the first row naming
            // the first column.
            QCOMPARE(view->Grid()->columnCount(), static_cast<int>(employee->columns.size()));
            QCOMPARE(view->Properties()->rowCount(), static_cast<int>(employee->columns.size()));
            QCOMPARE(view->Properties()->item(0, 0)->text(), QString::fromStdString(employee->columns.front().name));
        } else {
            qWarning("The scan rebuilt no table columns; the preview part is not exercised.");
        }

        // Closing while nothing runs: nothing asked, the schema released.
        Dialogs::TakeShown();
        QVERIFY(app.frame.close());
        QCOMPARE(Dialogs::TakeShown().size(), 0);
        // Closing released the schema, leaving the model with no tables.
        QVERIFY(app.jobs.Engine().model.tables.empty());
    }

    // The grid's blob cell of a real sample opens the viewer on the blob the
    // engine reads from the file: BIOLIFE's first fish picture.
    void BlobCellOpensItsPicture()
    {
        const QString path = Sample("ods16/dbdemos.gdb");
        if (!QFileInfo::exists(path))
            QSKIP("sample databases not present");
        Application app;
        // Open scans the file and ClickName previews a table; both are checked to have succeeded
        // before the grid is read.
        QVERIFY(app.Open(path));
        QVERIFY(app.ClickName(QStringLiteral("BIOLIFE")));
        QTableWidget* grid = app.frame.RightView()->Grid();
        QVERIFY(grid);
        const int graphic = GridColumn(grid, QStringLiteral("GRAPHIC"));
        QVERIFY(graphic >= 0);
        // The grid shows the word Blob in a blob cell, not its contents.
        QCOMPARE(grid->item(0, graphic)->text(), QStringLiteral("Blob"));
        Dialogs::TakeShown();
        // Row 0 is record 1, as the viewer's text says; exactly one dialog opens, and it is the
        // blob viewer.
        app.frame.OpenBlobCell(0, graphic);
        const QList<Dialogs::Shown> shown = Dialogs::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, Dialogs::Kind::BlobViewer);
        QVERIFY2(shown[0].text.contains(QStringLiteral("BIOLIFE.GRAPHIC, record 1;")), qPrintable(shown[0].text));
        QVERIFY2(shown[0].text.contains(QStringLiteral("BMP picture")), qPrintable(shown[0].text));
    }

    // A user's whole run on a real sample: scan, preview, repair everything
    // into a new embedded target, and the window afterwards.
    void ScanPreviewAndRepairEverythingIntoAnEmbeddedTarget()
    {
        const QString path = Sample("ods16/dbdemos.gdb");
        if (!QFileInfo::exists(path))
            QSKIP("sample databases not present");
        Application app;
        QVERIFY(app.Open(path));
        // The scan found 16 tables, the count the repair later logs as recovered.
        QCOMPARE(app.frame.Tree()->DatabaseNode()->child(0)->childCount(), 16);

        // ORDERS holds 205 records: the first page shows 100, in file order.
        QVERIFY(app.ClickName(QStringLiteral("ORDERS")));
        const QTableWidget* grid = app.frame.RightView()->Grid();
        QCOMPARE(grid->rowCount(), 100);
        const int orderNo = GridColumn(grid, QStringLiteral("OrderNo"));
        const int taxRate = GridColumn(grid, QStringLiteral("TaxRate"));
        const int saleDate = GridColumn(grid, QStringLiteral("SaleDate"));
        QVERIFY(orderNo >= 0 && taxRate >= 0 && saleDate >= 0);
        QCOMPARE(grid->item(0, orderNo)->text(), QStringLiteral("1003"));
        QCOMPARE(grid->item(0, taxRate)->text(), QStringLiteral("4.5"));
        QCOMPARE(grid->item(0, saleDate)->text(), QStringLiteral("04/12/1988 "));  // a timestamp at midnight
        QCOMPARE(grid->item(1, orderNo)->text(), QStringLiteral("1004"));

        // Paging through the real record walk: 100, 100, 5, and back.
        CRavelinView* view = app.frame.RightView();
        QVERIFY(view->NextButton()->isEnabled());
        QVERIFY(!view->PreviousButton()->isEnabled());
        // Kept to prove that later pages differ from the first and that paging back returns to it.
        const QString firstOfPage0 = grid->item(0, orderNo)->text();
        const QString lastOfPage0 = grid->item(99, orderNo)->text();
        QStringList firsts;
        QList<int> rows;
        // Two Next clicks give 100 then 5 rows, 205 in all, after which Next turns off.
        for (int page = 1; page <= 2; ++page) {
            QTest::mouseClick(view->NextButton(), Qt::LeftButton);
            QVERIFY(app.WaitForJob());
            rows << grid->rowCount();
            firsts << grid->item(0, orderNo)->text();
        }
        QCOMPARE(rows, (QList<int>{100, 5}));
        QVERIFY(!view->NextButton()->isEnabled());
        QVERIFY(firsts[0] != lastOfPage0 && firsts[0] != firstOfPage0);
        QVERIFY(view->PreviousButton()->isEnabled());
        // Each Previous click starts a new read; going back one page must show the same first row
        // as the forward visit did.
        QTest::mouseClick(view->PreviousButton(), Qt::LeftButton);
        QVERIFY(app.WaitForJob());
        QCOMPARE(grid->rowCount(), 100);
        QCOMPARE(grid->item(0, orderNo)->text(), firsts[0]);
        QTest::mouseClick(view->PreviousButton(), Qt::LeftButton);
        QVERIFY(app.WaitForJob());
        QCOMPARE(grid->item(0, orderNo)->text(), firstOfPage0);
        QVERIFY(!view->PreviousButton()->isEnabled());

        // Everything is checked after a scan; the target is a new blank file.
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("blank.ib"));
        // An empty string means the blank target was created.
        QCOMPARE(CreateBlankDatabase(target, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")), QString());
        // The model's index count, which the log's side-file line must equal.
        const qsizetype indices = static_cast<qsizetype>(app.jobs.Engine().model.indices.size());
        QVERIFY(indices > 0);
        Dialogs::TakeShown();
        // Answers the connection dialog with the target and OK; a further OK is queued for the
        // next scripted answer.
        Dialogs::PushConnection({target.toStdString(), "SYSDBA", "masterkey"}, job::kAnswerOk);
        Dialogs::PushAnswer(job::kAnswerOk);
        app.frame.RunCommand(ID_START_REPAIR);
        QVERIFY(app.WaitForJob());

        QStringList texts;
        for (const Dialogs::Shown& shown : Dialogs::TakeShown())
            texts << shown.text;
        QVERIFY2(texts.contains(QStringLiteral("Repair process completed successfully.")), qPrintable(texts.join('|')));
        const QStringList log = app.Log();
        // Each table's block puts the present and recovered counts on the two lines after its
        // name: 205 and 205 for ORDERS.
        const qsizetype ordersAt = log.indexOf(QStringLiteral("Table Recovered : ORDERS"));
        QVERIFY(ordersAt > 0);
        QCOMPARE(log.value(ordersAt + 1), QStringLiteral("Total Records Present   : 205"));
        QCOMPARE(log.value(ordersAt + 2), QStringLiteral("Total Records Recovered : 205"));
        QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^Table Recovered : "))).size(), 16);
        // Every index statement is written to its side file, none is
        // executed; the indices recovered are those of the created keys.
        QVERIFY(log.contains(QStringLiteral("Index statements written to the side file only :%1").arg(indices)));
        // Exactly one such line, and its count is at least 1.
        QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^Indices recovered :[1-9][0-9]*$"))).size(), 1);
        QVERIFY(!log.filter(QRegularExpression(QStringLiteral("^Repairing process completed on "))).isEmpty());

        // The tree and the model stay, every table marked as copied whole,
        // and the same tables can be repaired again into another target.
        QCOMPARE(app.frame.Tree()->Root()->childCount(), 1);
        QVERIFY(!app.jobs.Engine().model.tables.empty());
        for (const auto& table : app.jobs.Engine().model.tables) {
            QTreeWidgetItem* item = app.Item(QString::fromStdString(table.name));
            QVERIFY(item);
            QCOMPARE(CLeftView::MarkOf(item), CLeftView::RepairMark::Copied);
        }
        QVERIFY(app.frame.Ribbon()->Action(ID_START_REPAIR)->isEnabled());
        QVERIFY(app.frame.Ribbon()->Action(ID_OPEN_FILE)->isEnabled());

        // What landed, read back from the target.
        QCOMPARE(QueryTarget(target, QStringLiteral("SELECT COUNT(*) FROM ORDERS")), QStringLiteral("205"));
        QCOMPARE(QueryTarget(target, QStringLiteral("SELECT TAXRATE FROM ORDERS WHERE ORDERNO = 1003")).toDouble(), 4.5);
        // The side file is named by appending Indices.txt to the target path.
        QVERIFY(QFileInfo::exists(target + QStringLiteral("Indices.txt")));
    }

    // The exact restore chosen in the connection dialog: EMPLOYEE lands with
    // its own column types, its view from its source, every index and its
    // generators, and the job reports success.
    void ExactRestoreChosenInTheConnectionDialog()
    {
        // The skip depends on isql-fb being found on the search path.
        if (QStandardPaths::findExecutable(QStringLiteral("isql-fb")).isEmpty())
            QSKIP("isql-fb is not installed: the repair needs the Firebird utilities");
        const QString path = Sample("ods15/EMPLOYEE.GDB");
        if (!QFileInfo::exists(path))
            QSKIP("sample databases not present");
        Application app;
        QVERIFY(app.Open(path));
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("exact.fdb"));
        QCOMPARE(CreateBlankDatabase(target, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")), QString());
        Dialogs::TakeShown();
        job::ConnectionAnswer answer{target.toStdString(), "SYSDBA", "masterkey"};
        // The only difference from the plain repair's answer is the exactRestore flag.
        answer.exactRestore = true;
        Dialogs::PushConnection(answer, job::kAnswerOk);
        Dialogs::PushAnswer(job::kAnswerOk);
        app.frame.RunCommand(ID_START_REPAIR);
        QVERIFY(app.WaitForJob());

        QStringList texts;
        for (const Dialogs::Shown& shown : Dialogs::TakeShown())
            texts << shown.text;
        QVERIFY2(texts.contains(QStringLiteral("Repair process completed successfully.")), qPrintable(texts.join('|')));
        const QStringList log = app.Log();
        // These counts are of EMPLOYEE: 38 indices, 1 view and 2 generators; the whole log is
        // printed on failure.
        QVERIFY2(log.contains(QStringLiteral("Indices recovered :38")), qPrintable(log.join('\n')));
        QVERIFY(log.contains(QStringLiteral("Views recovered   :1")));
        QVERIFY(log.contains(QStringLiteral("Generators recovered : 2")));
        QCOMPARE(QueryTarget(target, QStringLiteral("SELECT COUNT(*) FROM PHONE_LIST")), QStringLiteral("42"));
        // The generator's value, and the job requirements' texts inside
        // their blob column.
        QCOMPARE(QueryTarget(target, QStringLiteral("SELECT GEN_ID(EMP_NO_GEN, 0) FROM RDB$DATABASE")),
                 QStringLiteral("145"));
        QCOMPARE(QueryTarget(target, QStringLiteral("SELECT COUNT(*) FROM JOB WHERE JOB_REQUIREMENT IS NOT NULL")),
                 QStringLiteral("29"));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("BlobData_exact.fdb"))));
    }

    // A repair through the window on the demo's synthetic database: when
    // everything landed it says so; when a table was refused (the target
    // already holds one of that name) or records were lost (the damaged
    // variant's scrambled record), it warns with each of them instead and
    // never shows the success message. The log ends with the same lines.
    void RepairWarnsOfWhatItDidNotCopy()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("isql-fb")).isEmpty())
            QSKIP("isql-fb is not installed: the repair needs the Firebird utilities");
        // Each case builds its own demo file and target, then checks dialogs, the log's tail and
        // the tree.
        struct Case {
            const char* name;
            bool damaged;
            QStringList inTarget;    // tables the target holds before the repair
            QStringList shortfalls;  // in the warning and at the log's end
            QString lastTableLine;   // the last line of the tables
            QString filesLine;       // the files put in place at the end, between the two (%1: the target)
        };
        const Case cases[] = {
            {"intact into a blank target", false, {}, {}, QStringLiteral("Total Records Recovered : 300"), {}},
            {"damaged into a target holding ORDERS", true, {QStringLiteral("ORDERS")},
             {QStringLiteral("Records not copied: 1 of 40 in CUSTOMER"),
              QStringLiteral("Damaged records set aside: 1 in CUSTOMER, see %1Damaged.csv"),
              QStringLiteral("Table not created: ORDERS")},
             QStringLiteral("Total Records Recovered : 300"), QStringLiteral("Damaged records are set aside in %1Damaged.csv")},
        };
        // Each case uses a fresh temporary directory, so nothing is left from the previous case.
        for (const Case& c : cases) {
            qInfo("%s", c.name);
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("DEMO.GDB"));
            // The damaged variant is the one whose CUSTOMER loses a record.
            ravelin::testing::BuildDemoDatabase(c.damaged).image.WriteTo(path.toStdString());
            const QString target = dir.filePath(QStringLiteral("target.fdb"));
            QStringList shortfalls;
            for (const QString& line : c.shortfalls)
                shortfalls << (line.contains(QStringLiteral("%1")) ? line.arg(target) : line);
            QCOMPARE(CreateBlankDatabase(target, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")), QString());
            // A statement that succeeds prints nothing.
            for (const QString& table : c.inTarget)
                QCOMPARE(QueryTarget(target, QStringLiteral("CREATE TABLE %1 (OLD_ID INTEGER)").arg(table)), QString());

            Application app;
            QVERIFY(app.Open(path));
            QCOMPARE(app.frame.Tree()->DatabaseNode()->child(0)->childCount(), 3);
            Dialogs::TakeShown();
            Dialogs::PushConnection({target.toStdString(), "SYSDBA", "masterkey"}, job::kAnswerOk);
            Dialogs::PushAnswer(job::kAnswerOk);
            app.frame.RunCommand(ID_START_REPAIR);
            QVERIFY(app.WaitForJob());

            QStringList warnings;
            QStringList texts;
            // All texts are kept to look for the success message; warnings alone are compared with
            // the expected one.
            for (const Dialogs::Shown& shown : Dialogs::TakeShown()) {
                texts << shown.text;
                if (shown.kind == Dialogs::Kind::Warning)
                    warnings << shown.text;
            }
            const QString success = QStringLiteral("Repair process completed successfully.");
            // Without shortfalls: success and no warning; with them: no success and a single
            // warning, its header and each shortfall on its own line.
            if (shortfalls.isEmpty()) {
                QVERIFY2(texts.contains(success), qPrintable(texts.join('|')));
                QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('|')));
            } else {
                QVERIFY2(!texts.contains(success), qPrintable(texts.join('|')));
                QCOMPARE(warnings, QStringList{QStringLiteral("Repair process finished, but not everything was copied:\n") +
                                               shortfalls.join(QLatin1Char('\n'))});
            }

            const QStringList log = app.Log();
            // The log gives each refused table a line with its name followed by a reason.
            for (const QString& table : c.inTarget)
                QVERIFY(!log.filter(QRegularExpression(QStringLiteral("^Table not created: %1: .+").arg(table))).isEmpty());
            const qsizetype viewsAt = log.indexOf(QStringLiteral("Views recovered   :0"));
            QVERIFY(viewsAt > 0);
            const qsizetype blankAfter = shortfalls.isEmpty() ? 0 : 1;
            QStringList ending = {c.lastTableLine, QString()};
            if (!c.filesLine.isEmpty())
                ending << c.filesLine.arg(target) << QString();
            // Counts back from the views line to the first shortfall. Intact: 0 shortfalls, no
            // files line, so firstAt is viewsAt and the three lines from viewsAt - 2 are the last
            // table line, a blank and the views line. Damaged: viewsAt - 1 - 3 - 2, so the nine
            // lines from viewsAt - 8 are last, blank, files, blank, three shortfalls, blank,
            // views.
            const qsizetype firstAt = viewsAt - blankAfter - shortfalls.size() - (ending.size() - 2);
            ending << shortfalls;
            if (!shortfalls.isEmpty())
                ending << QString();
            ending << QStringLiteral("Views recovered   :0");
            QCOMPARE(log.mid(firstAt - 2, ending.size()), ending);

            // Either way the repair has ended: the tree stays with each table's
            // outcome, and the window is ready for another repair or scan.
            QCOMPARE(app.frame.Tree()->Root()->childCount(), 1);
            // Item must find the table; the lambda reads the repair mark of that tree entry.
            const auto mark = [&](const char* table) { return CLeftView::MarkOf(app.Item(QString::fromLatin1(table))); };
            QCOMPARE(mark("ITEMS"), CLeftView::RepairMark::Copied);
            // CUSTOMER lost a record only in the damaged case, and ORDERS failed only where the
            // target already held it, with the reason in its tooltip.
            QCOMPARE(mark("CUSTOMER"), c.damaged ? CLeftView::RepairMark::Partial : CLeftView::RepairMark::Copied);
            QCOMPARE(mark("ORDERS"), c.inTarget.isEmpty() ? CLeftView::RepairMark::Copied : CLeftView::RepairMark::Failed);
            if (!c.inTarget.isEmpty())
                QVERIFY(app.Item(QStringLiteral("ORDERS"))->toolTip(0).startsWith(QStringLiteral("Table not created: ORDERS")));
            QVERIFY(app.frame.Ribbon()->Action(ID_START_REPAIR)->isEnabled());
            QVERIFY(app.frame.Ribbon()->Action(ID_OPEN_FILE)->isEnabled());
            QVERIFY(!app.frame.Ribbon()->Action(ID_STOP)->isEnabled());
            // ITEMS reaches the target with all 300 records in both cases.
            QCOMPARE(QueryTarget(target, QStringLiteral("SELECT COUNT(*) FROM ITEMS")), QStringLiteral("300"));
        }
    }

    void InvalidFileIsReportedThroughTheMessageDialog()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("not-a-database.gdb"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 3000 bytes of one repeated letter, which the scan must reject as invalid.
        file.write(QByteArray(3000, 'x'));
        file.close();
        Application app;
        Dialogs::PushFile(path);
        // The OK closes the invalid-file message.
        Dialogs::PushAnswer(job::kAnswerOk);
        app.frame.RunCommand(ID_OPEN_FILE);
        QVERIFY(app.WaitForJob());
        const QList<Dialogs::Shown> shown = Dialogs::TakeShown();
        // Two dialogs, the second being the invalid-file message.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1].kind, Dialogs::Kind::Message);
        QCOMPARE(shown[1].text, QStringLiteral("Invalid Database File."));
        // The log says why, never that the file is in use.
        QCOMPARE(app.Log().last(), QString::fromUtf8(job::kNoPageSizeText));
        QVERIFY(!app.frame.Ribbon()->Action(ID_START_REPAIR)->isEnabled());
        QVERIFY(app.frame.Ribbon()->Action(ID_OPEN_FILE)->isEnabled());
        // No database node was added, and repair stays off.
        QCOMPARE(app.frame.Tree()->Root()->childCount(), 0);
    }

    void StopDuringAScanIsReportedOnce()
    {
        const QString path = Sample("ods16/dbdemos.gdb");
        if (!QFileInfo::exists(path))
            QSKIP("sample databases not present");
        Application app;
        // Stop as soon as the scan reports its first progress.
        bool stopped = false;
        // The handler runs each time the Stop action changes; stopped makes it act only on the
        // first enabling, queueing answers for the confirmation and the abort message before
        // running ID_STOP.
        QObject::connect(app.frame.Ribbon()->Action(ID_STOP), &QAction::changed, &app.frame, [&] {
            if (!stopped && app.frame.Ribbon()->Action(ID_STOP)->isEnabled()) {
                stopped = true;
                Dialogs::PushAnswer(job::kAnswerOk);  // Yes, stop
                Dialogs::PushAnswer(job::kAnswerOk);  // OK to the abort message
                app.frame.RunCommand(ID_STOP);
            }
        });
        Dialogs::PushFile(path);
        app.frame.RunCommand(ID_OPEN_FILE);
        QVERIFY(app.WaitForJob());
        QVERIFY(stopped);
        const QStringList log = app.Log();
        // Exactly one abort line, even though stopping both asks and reports.
        QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^Process aborted by user"))).size(), 1);
        // The scan stopped before it reached counting records.
        QVERIFY(!log.contains(QStringLiteral("Counting table(s) records in database.....................")));
        QStringList texts;
        for (const Dialogs::Shown& shown : Dialogs::TakeShown())
            texts << shown.text;
        // The last dialog shown is the abort message.
        QCOMPARE(texts.last(), QStringLiteral("Process aborted by user."));
        // Nothing was added to the tree, and repair stays off.
        QCOMPARE(app.frame.Tree()->Root()->childCount(), 0);
        QVERIFY(!app.frame.Ribbon()->Action(ID_START_REPAIR)->isEnabled());
    }
};

// QTEST_MAIN supplies main; the moc include is required for Q_OBJECT in a .cpp.
QTEST_MAIN(JobControlImplTest)
#include "jobcontrolimpl_test.moc"
