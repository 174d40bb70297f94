/*
 * Tests the update wizard against a local TestHttpServer, with no real network. Each test builds a
 * Setup: a server, a temporary folder, a settings map read through a lambda, an updater, an
 * UpdateState and a record of opened URLs. The test either drives a shown CUpdatePropertySheet
 * directly, or runs RunUpdateCommand modally while DriveModal clicks its buttons from a timer.
 * Every run follows the same order: show the sheet, click Next to reach the check page, wait until
 * CheckResult leaves -1, then click Next again for the download page. The tests then check labels,
 * button states, result codes, the downloaded file and the updater's internet state.
 */
#include "update/cupdatepropertysheet.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "testhttpserver.h"
#include "update/versioncheck.h"

using namespace ravelin::update;
using namespace ravelin::update::testing;

namespace {

// The version file the check fetches, matching the ExeName value rvtest in Setup; each test serves
// it with SetRoute, or leaves it unrouted to get the no-file case.
const QByteArray kVersionPath = "/upgrade/rvtest/rvtest.txt";
// The installer route; a finished download is expected as rvtest.deb in the temporary folder, and
// CancelStartsNothing asserts that no request ever reaches this path.
const QByteArray kInstallerPath = "/upgrade/rvtest/rvtest.deb";

// Members initialize in declaration order, so server and values exist before reader uses them and
// reader exists before updater is built from it; reordering them would hand the updater an empty
// reader.
struct Setup {
    TestHttpServer server;
    QTemporaryDir temp;
    QHash<QString, QString> values;
    // Looks up values at call time through this, so a test may change s.values after construction
    // (as CheckPageByResult does with Version) and the updater still sees the new value.
    CAutoUpdater::SettingReader reader = [this](const QString& name) { return values.value(name); };
    CAutoUpdater updater{reader};
    UpdateState state;
    QList<QUrl> opened;
    // Records each URL instead of opening a browser and reports success, so
    // LinkOpensTheUpgradePage can compare the exact list of URLs.
    UrlOpener opener = [this](const QUrl& url) {
        opened << url;
        return true;
    };

    Setup()
    {
        values = {{QStringLiteral("Version"), QStringLiteral("1.0.0.5")},
                  {QStringLiteral("ExeName"), QStringLiteral("rvtest")},
                  {QStringLiteral("UpdateServer"), server.Address()},
                  {QStringLiteral("Update"), QStringLiteral("https://updates.example.org/upgrade.html")}};
        // Points TMPDIR at this Setup's folder, so a downloaded installer lands where
        // DownloadEndsTheWizard looks for it and is removed with the folder; the variable is
        // process-wide, so each Setup overrides the previous one.
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        // Forces the connection probe to succeed so results do not depend on the machine; the
        // no-connection row replaces this lambda.
        updater.connectionAvailable = [] { return true; };
        updater.transferTimeout = 10000;
    }
};

// findChildren searches recursively, so labels in nested layouts are included; the order is
// irrelevant because callers only use contains.
QStringList LabelTexts(const QWidget* page)
{
    QStringList texts;
    for (const QLabel* label : page->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// Condenses each button to hidden, on or off, testing visibility first so a hidden button never
// reads as off; for example "back off, next on, cancel on".
QString ButtonStates(const CUpdatePropertySheet& sheet)
{
    const auto state = [](const QPushButton* button) {
        return !button->isVisible() ? QStringLiteral("hidden") : button->isEnabled() ? QStringLiteral("on") : QStringLiteral("off");
    };
    return QStringLiteral("back %1, next %2, cancel %3")
        .arg(state(sheet.BackButton()), state(sheet.NextButton()), state(sheet.CancelButton()));
}

// Runs step on the open wizard every 20 ms until it returns true.
void DriveModal(const std::function<bool(CUpdatePropertySheet*)>& step)
{
    // The timer has no parent because RunUpdateCommand blocks in the wizard's modal loop, which
    // still fires timers; it deletes itself later once step returns true.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        // Ticks before the wizard appears, or while another modal widget is active, give null and
        // are skipped.
        auto* sheet = qobject_cast<CUpdatePropertySheet*>(QApplication::activeModalWidget());
        if (sheet && step(sheet))
            timer->deleteLater();
    });
    timer->start();
}

}  // namespace

class CUpdatePropertySheetTest : public QObject {
    Q_OBJECT
private slots:
    void StartPage()
    {
        Setup s;
        CUpdatePropertySheet sheet(nullptr, s.updater, s.state, s.reader, s.opener);
        sheet.show();
        QCOMPARE(sheet.windowTitle(), QStringLiteral("Ravelin Update Wizard"));
        QCOMPARE(sheet.CurrentPage(), int(CUpdatePropertySheet::kStartPage));
        const QStringList texts = LabelTexts(sheet.StartPage());
        for (const char* text :
             {"Welcome to the Varentis Korvane update wizard",
              "Update wizard checks for the latest updates available and updates product if a newer version is "
              "available online.",
              "It is strongly recommended that you close all other running applications before clicking 'Next'. This "
              "will help prevent any conflict during the update process.",
              "Click Next to continue..."})
            QVERIFY2(texts.contains(QString::fromLatin1(text)), text);
        // On the first page Back is disabled rather than hidden.
        QCOMPARE(ButtonStates(sheet), QStringLiteral("back off, next on, cancel on"));
        // No Help button.
        for (const QPushButton* button : sheet.findChildren<QPushButton*>())
            QVERIFY(button->text() != QLatin1String("Help"));
    }

    // Each row name begins with the expected result code, and the "-" file means no route at all,
    // so the server has nothing at that path.
    void CheckPageByResult_data()
    {
        QTest::addColumn<QByteArray>("file");  // "-": no version file on the server
        QTest::addColumn<QString>("installed");
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<bool>("next");
        QTest::addColumn<bool>("animating");
        const QString searching = "Varentis Korvane Update Wizard is searching for latest updates available online.";
        const QString allUpdates = "Application has all latest updates. Click cancel to close the window.";
        QTest::newRow("1: a new update") << QByteArray("1.0.0.6 fixes\r\n") << "1.0.0.5" << true << 1
                                         << "A new update 1.0.0.6 is available. Click Next to proceed further."
                                         << false << true << false;
        QTest::newRow("2: a new major release") << QByteArray("2.0.0.0 major\r\n") << "1.0.0.5" << true << 2
                                                << allUpdates << true << true << false;
        QTest::newRow("3: both lines") << QByteArray("1.0.0.6 a\r\n1.0.0.7 b\r\n") << "1.0.0.5" << true << 3
                                       << "A new update 1.0.0.7 is available. Click Next to proceed further." << true
                                       << true << false;
        QTest::newRow("4: no connection") << QByteArray("1.0.0.6 x\r\n") << "1.0.0.5" << false << 4
                                          << "Connection to server could not be established. Please try later."
                                          << false << false << false;
        QTest::newRow("5: no version file") << QByteArray("-") << "1.0.0.5" << true << 5 << allUpdates << false
                                            << false << false;
        QTest::newRow("8: no installed version") << QByteArray("1.0.0.6 x\r\n") << "" << true << 8 << allUpdates
                                                 << false << false << false;
        QTest::newRow("9: an empty file") << QByteArray("") << "1.0.0.5" << true << 9
                                          << "This application is updated." << false << false << false;
        // A letter in the version yields code 0: the status stays on searching and the animation
        // keeps playing.
        QTest::newRow("0: a letter") << QByteArray("1.0.a.6 typo\r\n") << "1.0.0.5" << true << 0 << searching
                                     << false << false << true;
    }

    void CheckPageByResult()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, installed);
        QFETCH(bool, online);
        QFETCH(int, code);
        QFETCH(QString, status);
        QFETCH(bool, notice);
        QFETCH(bool, next);
        QFETCH(bool, animating);
        Setup s;
        if (file != "-")
            s.server.SetRoute(kVersionPath, Route{200, file, true, -1});
        // Set after Setup so the reader returns it during the check; row 8 uses an empty string
        // here.
        s.values[QStringLiteral("Version")] = installed;
        if (!online)
            s.updater.connectionAvailable = [] { return false; };
        CUpdatePropertySheet sheet(nullptr, s.updater, s.state, s.reader, s.opener);
        // Zero removes the wait before the check starts, keeping the test within the 15000 ms
        // bound.
        sheet.startDelay = 0;
        sheet.show();
        QTest::mouseClick(sheet.NextButton(), Qt::LeftButton);
        // As the page is shown, before the check.
        QCOMPARE(sheet.CurrentPage(), int(CUpdatePropertySheet::kCheckPage));
        CUpdateProcessPage* page = sheet.CheckPage();
        QCOMPARE(page->StatusText()->text(),
                 QStringLiteral("Varentis Korvane Update Wizard is searching for latest updates available online."));
        // Read before any event processing, so the check has not yet run and both Back and Next
        // are off.
        QCOMPARE(ButtonStates(sheet), QStringLiteral("back off, next off, cancel on"));
        QVERIFY(!page->Notice()->isVisible());
        QVERIFY(!page->Link()->isVisible());
        // QTRY keeps running the event loop until the result leaves -1, which marks a check still
        // in progress.
        QTRY_VERIFY_WITH_TIMEOUT(sheet.CheckResult() != -1, 15000);
        QCOMPARE(sheet.CheckResult(), code);
        QCOMPARE(page->StatusText()->text(), status);
        QCOMPARE(page->Notice()->isVisible(), notice);
        // The link's visibility follows the notice in every row.
        QCOMPARE(page->Link()->isVisible(), notice);
        QCOMPARE(sheet.NextButton()->isEnabled(), next);
        QVERIFY(sheet.BackButton()->isEnabled());
        QCOMPARE(page->Animation()->IsPlaying(), animating);
        QCOMPARE(page->Animation()->isVisible(), animating);
        // The wizard stays open whatever the check returned.
        QVERIFY(sheet.isVisible());
    }

    void BackReturnsToTheStartPage()
    {
        Setup s;
        CUpdatePropertySheet sheet(nullptr, s.updater, s.state, s.reader, s.opener);
        sheet.startDelay = 0;
        sheet.show();
        sheet.NextButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(sheet.CheckResult() != -1, 15000);
        sheet.BackButton()->click();
        QCOMPARE(sheet.CurrentPage(), int(CUpdatePropertySheet::kStartPage));
        // Going back resets the buttons to their start state.
        QCOMPARE(ButtonStates(sheet), QStringLiteral("back off, next on, cancel on"));
    }

    void LinkOpensTheUpgradePage()
    {
        Setup s;
        s.server.SetRoute(kVersionPath, Route{200, "2.0.0.0 major\r\n", true, -1});
        CUpdatePropertySheet sheet(nullptr, s.updater, s.state, s.reader, s.opener);
        sheet.startDelay = 0;
        sheet.show();
        sheet.NextButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(sheet.CheckResult(), 2, 15000);
        QLabel* link = sheet.CheckPage()->Link();
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(link->text().contains(QLatin1String("Visit upgrade page")));
        // Emits the label's signal directly with the link target; the opener must receive the
        // Update setting's URL.
        QMetaObject::invokeMethod(link, "linkActivated", Q_ARG(QString, QStringLiteral("upgrade")));
        QCOMPARE(s.opened, QList<QUrl>{QUrl(QStringLiteral("https://updates.example.org/upgrade.html"))});
    }

    void CancelStartsNothing_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("on the start page") << int(CUpdatePropertySheet::kStartPage);
        QTest::newRow("on the check page") << int(CUpdatePropertySheet::kCheckPage);
    }

    void CancelStartsNothing()
    {
        QFETCH(int, page);
        Setup s;
        s.server.SetRoute(kVersionPath, Route{200, "1.0.0.6 x\r\n", true, -1});
        s.server.SetRoute(kInstallerPath, Route{200, QByteArray(1000, 'i'), true, -1});
        // Clicks Next until the wanted page is reached and, on the check page, waits for a result
        // before cancelling; returning true stops the timer.
        DriveModal([&](CUpdatePropertySheet* sheet) {
            sheet->startDelay = 0;
            if (sheet->CurrentPage() < page) {
                sheet->NextButton()->click();
                return false;
            }
            if (page == CUpdatePropertySheet::kCheckPage && sheet->CheckResult() == -1)
                return false;
            sheet->CancelButton()->click();
            return true;
        });
        // Blocks until the wizard closes; a cancel makes it return false.
        QVERIFY(!RunUpdateCommand(nullptr, s.updater, s.state, s.reader, s.opener));
        QVERIFY(s.state.updateCancelled);
        QVERIFY(s.state.installerPath.isEmpty());
        // After a cancel the updater's internet access stays open, unlike after a finished
        // download.
        QVERIFY(s.updater.InternetOpen());
        for (const Request& request : s.server.Requests())
            QVERIFY(request.path != kInstallerPath);
    }

    void DownloadEndsTheWizard()
    {
        Setup s;
        // Just over 256 KiB; the saved file is compared byte for byte below.
        const QByteArray installer(256 * 1024 + 5, 'i');
        s.server.SetRoute(kVersionPath, Route{200, "1.0.0.6 x\r\n", true, -1});
        s.server.SetRoute(kInstallerPath, Route{200, installer, true, -1});
        QString statesOnTheDownloadPage;
        DriveModal([&](CUpdatePropertySheet* sheet) {
            sheet->startDelay = 0;
            if (sheet->CurrentPage() == CUpdatePropertySheet::kStartPage) {
                sheet->NextButton()->click();
            } else if (sheet->CurrentPage() == CUpdatePropertySheet::kCheckPage && sheet->NextButton()->isEnabled()) {
                sheet->NextButton()->click();
                // The download starts once the event loop runs again.
                statesOnTheDownloadPage = ButtonStates(*sheet);
                // The window refuses to close while the download is due.
                sheet->reject();
                if (!sheet->isVisible())
                    statesOnTheDownloadPage += QStringLiteral(", closed");
                return true;
            }
            return false;
        });
        QVERIFY(RunUpdateCommand(nullptr, s.updater, s.state, s.reader, s.opener));
        // On the download page Back is hidden and both Next and Cancel are off, matching the
        // refused reject.
        QCOMPARE(statesOnTheDownloadPage, QStringLiteral("back hidden, next off, cancel off"));
        QVERIFY(!s.state.updateCancelled);
        QCOMPARE(s.state.installerPath, QDir(s.temp.path()).filePath(QStringLiteral("rvtest.deb")));
        QFile file(s.state.installerPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), installer);
        // The checker's internet access is closed before the hand-over.
        QVERIFY(!s.updater.InternetOpen());
    }

    void FailedDownloadLetsTheUserLeave()
    {
        Setup s;
        s.server.SetRoute(kVersionPath, Route{200, "1.0.0.6 x\r\n", true, -1});
        // This installer route differs from the working one only in its last field, and the test
        // expects it to end in kDownloadFailed.
        s.server.SetRoute(kInstallerPath, Route{200, QByteArray(300 * 1024, 'i'), true, 1000});
        CUpdatePropertySheet sheet(nullptr, s.updater, s.state, s.reader, s.opener);
        sheet.startDelay = 0;
        sheet.show();
        sheet.NextButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(sheet.CheckResult(), 1, 15000);
        sheet.NextButton()->click();
        QCOMPARE(sheet.CurrentPage(), int(CUpdatePropertySheet::kDownloadPage));
        QTRY_COMPARE_WITH_TIMEOUT(sheet.DownloadResult(), kDownloadFailed, 15000);
        QVERIFY(sheet.isVisible());
        QCOMPARE(sheet.DownloadPage()->StatusText()->text(),
                 QStringLiteral("Connection to server could not be established. Please try later."));
        // After a failure Cancel turns back on so the user can leave, while Back stays hidden.
        QCOMPARE(ButtonStates(sheet), QStringLiteral("back hidden, next off, cancel on"));
        QVERIFY(s.state.installerPath.isEmpty());
        sheet.CancelButton()->click();
        QVERIFY(!sheet.isVisible());
        // Leaving after a failure counts as a cancel and leaves no installer path.
        QVERIFY(s.state.updateCancelled);
    }

    // Runs CUpdateThread directly, skipping the check, so only the installer route is needed.
    void DownloadPageShowsTheTransfer()
    {
        Setup s;
        const QByteArray installer(3 * 1024 * 1024, 'i');
        s.server.SetRoute(kInstallerPath, Route{200, installer, true, -1});
        CUpdatePropertySheet sheet(nullptr, s.updater, s.state, s.reader, s.opener);
        CUpdateFinalPage* page = sheet.DownloadPage();
        QCOMPARE(page->StatusText()->text(), QStringLiteral("Saving file:"));
        // The download thread reports to the page from its own thread.
        CUpdateThread thread(s.updater, s.state, *page, nullptr);
        s.state.updateCancelled = true;  // cleared as the thread starts
        thread.start();
        QVERIFY(thread.wait(20000));
        QCOMPARE(thread.Result(), kDownloadDone);
        // Delivers the reports the thread queued, so the page's labels hold their final texts.
        QCoreApplication::processEvents();
        QCOMPARE(page->StatusText()->text(), QStringLiteral("Download completed."));
        QCOMPARE(page->FileText()->text(), QStringLiteral("rvtest.deb from %1").arg(s.server.Address()));
        // 3 * 1024 * 1024 bytes is shown as "3.00 MB of 3.00 MB".
        QVERIFY(page->ElapsedText()->text().endsWith(QLatin1String("sec(3.00 MB of 3.00 MB copied)")));
        QVERIFY(page->RateText()->text().endsWith(QLatin1String("/sec")));
        // A complete transfer leaves the progress bar at its maximum.
        QCOMPARE(page->Progress()->value(), page->Progress()->maximum());
        QVERIFY(!s.state.updateCancelled);
    }
};

// QTEST_MAIN creates the application object these widgets need; the .moc include supplies the code
// for the Q_OBJECT class declared in this file.
QTEST_MAIN(CUpdatePropertySheetTest)
#include "cupdatepropertysheet_test.moc"
