/*
 * Checks the log pane and the helpers it uses to save a report. The checks cover how a chosen file
 * name is turned into a report path, the exact bytes a saved report holds, the reason given when a
 * save fails, the order lines are kept in, and whether the view follows new lines. The data
 * functions feed rows into their checks through QFETCH. The scrolling check shows a real window
 * and lets the event loop run between batches of lines, as lines from a running job arrive.
 */
#include "ui/clogwindow.h"

#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace ravelin::ui;

class CLogWindowTest : public QObject {
    Q_OBJECT
private slots:
    // The ".log" suffix is matched without regard to letter case. Any other name gets ".log"
    // appended, even one that already has another extension or ends in "log" without the dot.
    void ReportPath_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no extension") << "/tmp/report" << "/tmp/report.log";
        QTest::newRow("already .log") << "/tmp/report.log" << "/tmp/report.log";
        QTest::newRow(".log in other letter case") << "/tmp/Report.LoG" << "/tmp/Report.LoG";
        QTest::newRow("other extension") << "/tmp/report.txt" << "/tmp/report.txt.log";
        QTest::newRow("log without the dot") << "/tmp/catalog" << "/tmp/catalog.log";
        // A name made only of the suffix is kept as it is.
        QTest::newRow("just .log") << ".log" << ".log";
    }

    void ReportPath()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        QCOMPARE(LogReportPath(chosen), expected);
    }

    // Each row pairs the lines handed to SaveLogReport with the whole expected file. As the ASCII
    // row shows, each UTF-16 unit is written as two bytes, low byte first, and CR LF follows every
    // line, the last one included.
    void ReportBytes_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("bytes");
        // An empty list writes a file of zero bytes.
        QTest::newRow("empty log") << QStringList{} << QByteArray();
        QTest::newRow("an empty line is CR LF alone") << QStringList{QString()} << QByteArray("\x0D\0\x0A\0", 4);
        QTest::newRow("ASCII") << QStringList{"Ab", "c"} << QByteArray("A\0b\0\x0D\0\x0A\0c\0\x0D\0\x0A\0", 14);
        QTest::newRow("beyond Latin-1") << QStringList{QString::fromUtf8("\xE2\x82\xAC")}
                                        << QByteArray("\xAC\x20\x0D\0\x0A\0", 6);
        // A character outside the 16-bit range is written as its two UTF-16 units of two bytes
        // each, followed by CR LF, so 8 bytes in all.
        QTest::newRow("surrogate pair stays two units") << QStringList{QString::fromUtf8("\xF0\x9F\x98\x80")}
                                                        << QByteArray("\x3D\xD8\x00\xDE\x0D\0\x0A\0", 8);
    }

    void ReportBytes()
    {
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, bytes);
        // The directory and everything in it are removed when the test function returns.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.log"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // This content is longer than every expected report. If the save did not truncate the
        // file, its tail would remain after the new bytes and the comparison below would fail.
        old.write("an older, longer report that must not show through");
        old.close();
        QString reason;
        // reason is the out-parameter that a failed save fills; it is not checked here.
        QVERIFY(SaveLogReport(path, lines, reason));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), bytes);
    }

    void SaveFailsWithAReason()
    {
        QTemporaryDir dir;
        QString reason;
        // The subfolders do not exist, so the file cannot be created. The reason must name the
        // missing part of the path, so the user can see what was wrong.
        QVERIFY(!SaveLogReport(dir.filePath(QStringLiteral("missing/folder/report.log")), {"x"}, reason));
        QVERIFY(reason.contains(QStringLiteral("missing/folder")));
    }

    void LinesKeepArrivalOrder()
    {
        // The pane works without being shown; only the scrolling check needs a visible window.
        CLogWindow pane;
        QCOMPARE(pane.windowTitle(), QStringLiteral("Log window"));
        // The empty line in the middle shows that empty strings are kept, not dropped.
        for (const char* line : {"one", "", "two"})
            pane.List()->AppendLine(QString::fromLatin1(line));
        QCOMPARE(pane.List()->Lines(), (QStringList{"one", "", "two"}));
    }

    void ThePaneFollowsNewLinesUnlessScrolledUp()
    {
        CLogWindow pane;
        // At 150 pixels high, 200 lines overflow the view, so the scroll bar gets a maximum above
        // zero.
        pane.resize(400, 150);
        pane.show();
        // The scroll bar's range is known only once the window is laid out, hence the wait for
        // exposure.
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        COutputList* list = pane.List();
        QScrollBar* bar = list->verticalScrollBar();
        // Lines arrive while the event loop runs, as a job's do.
        const auto append = [&](const QString& prefix, int count) {
            for (int i = 0; i < count; ++i)
                list->AppendLine(prefix + QString::number(i));
            // Waiting 50 ms after each batch lets layout and any queued scrolling run before the
            // bar is read.
            QTest::qWait(50);
        };
        append(QStringLiteral("scan line "), 200);
        // Without overflow, maximum and value would both be 0 and the following checks would prove
        // nothing.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        // A second file's lines: shown as they come.
        const int before = bar->maximum();
        append(QStringLiteral("second file "), 50);
        QVERIFY(bar->maximum() > before);
        QCOMPARE(bar->value(), bar->maximum());
        // The user scrolls up to read: new lines leave the view where it is.
        bar->setValue(10);
        // Lines still arrive while the bar is held at 10, well above the end.
        append(QStringLiteral("more "), 50);
        // The position the user chose is kept, even though the maximum grew.
        QCOMPARE(bar->value(), 10);
        // Back at the end, the pane follows again.
        bar->setValue(bar->maximum());
        // Once the bar sits at the maximum again, new lines move it to the new end.
        append(QStringLiteral("last "), 5);
        QCOMPARE(bar->value(), bar->maximum());
    }
};

QTEST_MAIN(CLogWindowTest)
#include "clogwindow_test.moc"
