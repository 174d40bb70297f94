/*
 * Qt Test suite that drives the application's dialogs: question and message boxes, the connection
 * dialog, the database file dialog, the scripted mode of Dialogs, and the About and EULA dialogs.
 * Each slot builds a parentless dialog, drives it with QTest key and mouse events or direct calls,
 * then checks its result, texts, pictures or recorded calls. Dialogs keeps static scripted state:
 * tests that switch it on queue replies with PushFile or PushAnswer, which the next file or
 * question call consumes, and read the record of shown dialogs with TakeShown. cleanup() switches
 * scripted mode off after every test function, so later tests get real dialogs again.
 */
#include "ui/dialogs.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "job/messagedialog.h"
#include "ui/productsettings.h"

using namespace ravelin;
using namespace ravelin::ui;

namespace {

// Matches the caption exactly against every descendant QPushButton and returns the first hit in
// findChildren order, or nullptr, so tests use it both to fetch a button and to assert that one is
// absent.
QPushButton* Button(QWidget* dialog, const QString& text)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Opening for writing creates an empty file, or truncates an existing one; the QFile closes when
// it leaves scope. A failing QVERIFY here returns only from this helper, though the failure is
// still recorded against the calling test.
void Touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function, so scripted mode turned on by one test never reaches
    // QuestionResults, which needs real dialogs that react to clicks.
    void cleanup() { Dialogs::SetScripted(false); }

    // Which result Escape and each button close a question dialog with.
    void QuestionResults_data()
    {
        // dialog selects which class QuestionResults builds, and result is the QDialog::result()
        // expected after the press.
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("press");  // a button caption or "Escape"
        QTest::addColumn<int>("result");
        QTest::newRow("message Yes") << "message" << "Yes" << 1;
        QTest::newRow("message No") << "message" << "No" << 2;
        // On the Yes/No message, Escape closes with the same 1 as Yes, while on the stop and
        // overwrite boxes it gives 2; the plain OK box also gives 2 on Escape, where the warning
        // box gives 1.
        QTest::newRow("message Escape answers Yes") << "message" << "Escape" << 1;
        QTest::newRow("message OK") << "message-ok" << "OK" << 1;
        QTest::newRow("message OK Escape") << "message-ok" << "Escape" << 1;
        QTest::newRow("OK box OK") << "ok" << "OK" << 1;
        QTest::newRow("OK box Escape") << "ok" << "Escape" << 2;
        QTest::newRow("warning OK") << "warning" << "OK" << 1;
        QTest::newRow("warning Escape") << "warning" << "Escape" << 1;
        QTest::newRow("stop Yes") << "stop" << "Yes" << 1;
        QTest::newRow("stop No") << "stop" << "No" << 2;
        QTest::newRow("stop Escape") << "stop" << "Escape" << 2;
        QTest::newRow("overwrite Yes") << "exists" << "Yes" << 1;
        QTest::newRow("overwrite Escape") << "exists" << "Escape" << 2;
    }

    void QuestionResults()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, press);
        QFETCH(int, result);
        // Held as the CSimpleDialog base so every row runs the same checks on a different class;
        // any dialog name not matched above, "exists" included, builds a CFileExist.
        std::unique_ptr<CSimpleDialog> shown;
        if (dialog == "message")
            shown = std::make_unique<CMessageDialog>(nullptr, "Do you want to close Application?", job::MessageButtons::YesNo);
        else if (dialog == "message-ok")
            shown = std::make_unique<CMessageDialog>(nullptr, "Connection failed", job::MessageButtons::Ok);
        else if (dialog == "ok")
            shown = std::make_unique<CMessageOk>(nullptr, "Process aborted by user.");
        else if (dialog == "warning")
            shown = std::make_unique<CWarningOk>(nullptr, "Repair process finished, but not everything was copied:");
        else if (dialog == "stop")
            shown = std::make_unique<CStopDialog>(nullptr, "Do you want to stop current process?");
        else
            shown = std::make_unique<CFileExist>(nullptr);
        QCOMPARE(shown->windowTitle(), QStringLiteral("Ravelin"));
        // open() shows the dialog without blocking, unlike exec(), so the test can send the key or
        // click on the next line.
        shown->open();
        if (press == "Escape") {
            QTest::keyClick(shown.get(), Qt::Key_Escape);
        } else {
            QPushButton* button = Button(shown.get(), press);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        // The dialog must be hidden after the press, meaning the press closed it; result() then
        // holds the code it closed with.
        QVERIFY(!shown->isVisible());
        QCOMPARE(shown->result(), result);
    }

    void MessageDialogButtonsAndTexts()
    {
        CMessageDialog question(nullptr, "Do you want to close Application?", job::MessageButtons::YesNo);
        // Checks the exact button set: a Yes/No message has no OK, and an OK message has no Yes.
        QVERIFY(Button(&question, "Yes") && Button(&question, "No") && !Button(&question, "OK"));
        CMessageDialog note(nullptr, "Invalid Database File.", job::MessageButtons::Ok);
        QVERIFY(Button(&note, "OK") && !Button(&note, "Yes"));
        QCOMPARE(note.Text(), QStringLiteral("Invalid Database File."));
        CFileExist exists(nullptr);
        // CFileExist supplies its own two-line text, so its constructor takes none.
        QCOMPARE(exists.Text(), QStringLiteral("File already exists.\nDo you want to overwrite?"));
    }

    // Each message shows the picture of what it says.
    void MessagesShowThePictureOfTheirKind()
    {
        using P = CSimpleDialog::Picture;
        using K = job::MessageKind;
        // The last row shows that Yes/No buttons win over the given kind: an Information kind
        // still gets the Question picture.
        const struct {
            job::MessageButtons buttons;
            K kind;
            P picture;
        } cases[] = {
            {job::MessageButtons::Ok, K::Information, P::Information},
            {job::MessageButtons::Ok, K::Error, P::Error},
            {job::MessageButtons::YesNo, K::Question, P::Question},
            {job::MessageButtons::YesNo, K::Information, P::Question},  // a Yes/No box asks
        };
        for (const auto& c : cases) {
            CMessageDialog dialog(nullptr, QStringLiteral("text"), c.buttons, c.kind);
            QCOMPARE(dialog.ShownPicture(), c.picture);
            // A picture that is chosen but has no loaded pixmap fails here, even when
            // ShownPicture() matched.
            QVERIFY(dialog.PictureLabel() && !dialog.PictureLabel()->pixmap().isNull());
        }
        // The job's messages say what they are.
        job::RecoveryEngine engine;
        // All rows set flags on one engine and none is cleared, so each row runs with every
        // earlier flag still true.
        const struct {
            bool job::RecoveryEngine::*flag;
            K kind;
        } flags[] = {
            {&job::RecoveryEngine::invalidFile, K::Error},
            {&job::RecoveryEngine::closeConfirmation, K::Question},
            {&job::RecoveryEngine::repairSucceeded, K::Information},
            {&job::RecoveryEngine::connectionFailed, K::Error},
        };
        for (const auto& f : flags) {
            engine.*f.flag = true;
            QCOMPARE(job::OpenMessageDialog(engine, std::string()).kind, f.kind);
        }
    }

    // The warning box: the style's warning picture where the other boxes
    // show the information picture, and one text line per line.
    void WarningBoxShowsTheWarningPictureAndEveryLine()
    {
        // Three lines joined by '\n'; the label check below expects one label per line.
        const QString text = QStringLiteral(
            "Repair process finished, but not everything was copied:\nTable not created: ORDERS\n"
            "Records not copied: 1 of 40 in CUSTOMER");
        CWarningOk warning(nullptr, text);
        QCOMPARE(warning.windowTitle(), QStringLiteral("Ravelin"));
        QCOMPARE(warning.Text(), text);
        QVERIFY(Button(&warning, "OK") && !Button(&warning, "Yes"));
        QStringList labels;
        // Labels with empty text are left out, so only text-bearing labels are compared, in
        // findChildren order, against the split lines.
        for (const QLabel* label : warning.findChildren<QLabel*>()) {
            if (!label->text().isEmpty())
                labels << label->text();
        }
        QCOMPARE(labels, text.split(QLatin1Char('\n')));

        CMessageOk note(nullptr, QStringLiteral("Process aborted by user."));
        // Renders the style's standard icon at the message-box icon size for that dialog, giving
        // the exact image its picture label should hold; passing the dialog lets per-widget style
        // metrics apply.
        const auto picture = [](const CSimpleDialog& dialog, QStyle::StandardPixmap icon) {
            const int size = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
            return dialog.style()->standardIcon(icon).pixmap(size, size).toImage();
        };
        QVERIFY(warning.PictureLabel() && note.PictureLabel());
        const QImage warningPicture = warning.PictureLabel()->pixmap().toImage();
        QVERIFY(!warningPicture.isNull());
        QCOMPARE(warningPicture, picture(warning, QStyle::SP_MessageBoxWarning));
        // Guards the comparison above: the warning image must differ from the information image
        // under the current style, not merely match some standard icon.
        QVERIFY(warningPicture != picture(warning, QStyle::SP_MessageBoxInformation));
        QCOMPARE(note.PictureLabel()->pixmap().toImage(), picture(note, QStyle::SP_MessageBoxInformation));
    }

    void ConnectionDialogEnablesOkOnlyWhenComplete()
    {
        // Scripted mode keeps Browse and New from opening real file dialogs; PushFile supplies the
        // path they return.
        Dialogs::SetScripted(true);
        QTemporaryDir dir;
        // The two files differ in suffix case, .ib and .GDB, and both already exist, unlike the
        // target in the creation test.
        const QString first = dir.filePath(QStringLiteral("blank.ib"));
        const QString second = dir.filePath(QStringLiteral("other.GDB"));
        Touch(first);
        Touch(second);
        int helpOpened = 0;
        // The second argument is the help callback, counted here; the third, the creation
        // callback, is null because this test only picks existing files.
        CConnectionDlg dialog(nullptr, [&] { ++helpOpened; }, nullptr);
        dialog.open();
        // It says what it is for, and opens with the default account.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Ravelin - Target Database for the Repair"));
        QCOMPARE(dialog.UserField()->text(), QStringLiteral("SYSDBA"));
        QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("passwordHint"))->text().contains(QStringLiteral("optional")));
        // No file yet: OK stays off.
        QVERIFY(!dialog.OkButton()->isEnabled());
        // A password alone does not enable OK: a path is required.
        QTest::keyClicks(dialog.PasswordField(), QStringLiteral("masterkey"));
        QVERIFY(!dialog.OkButton()->isEnabled());
        QCOMPARE(dialog.PasswordField()->echoMode(), QLineEdit::Password);

        // Browse: the file chosen starts from the default account again, and
        // a file on this computer needs no password.
        Dialogs::PushFile(first);
        // Browse consumes the pushed path, resets the user to SYSDBA and clears the password typed
        // earlier.
        QTest::mouseClick(Button(&dialog, "Browse"), Qt::LeftButton);
        QCOMPARE(dialog.PathField()->text(), first);
        QCOMPARE(dialog.UserField()->text(), QStringLiteral("SYSDBA"));
        QVERIFY(dialog.PasswordField()->text().isEmpty());
        QVERIFY(dialog.OkButton()->isEnabled());
        // Without a user name OK is off.
        dialog.UserField()->clear();
        QVERIFY(!dialog.OkButton()->isEnabled());
        QTest::keyClicks(dialog.UserField(), QStringLiteral("SYSDBA"));
        QVERIFY(dialog.OkButton()->isEnabled());

        // Another file: filled in again from scratch.
        QTest::keyClicks(dialog.PasswordField(), QStringLiteral("masterkey"));
        // Choosing a file directly resets the fields just like a browse: the "masterkey" typed
        // above is gone.
        dialog.ChooseExisting(second);
        QCOMPARE(dialog.UserField()->text(), QStringLiteral("SYSDBA"));
        QVERIFY(dialog.PasswordField()->text().isEmpty());
        // Cleared so that typing "repair" later gives exactly "repair" rather than text appended
        // to SYSDBA.
        dialog.UserField()->clear();
        // A cancelled browse changes nothing.
        Dialogs::PushFile(QString());
        QTest::mouseClick(Button(&dialog, "Browse"), Qt::LeftButton);
        QCOMPARE(dialog.PathField()->text(), second);

        // Help runs the callback exactly once and leaves the dialog open.
        QTest::mouseClick(Button(&dialog, "Help"), Qt::LeftButton);
        QCOMPARE(helpOpened, 1);
        QVERIFY(dialog.isVisible());

        // The salvage repair is chosen unless the user picks the exact restore.
        QVERIFY(dialog.SalvageChoice()->isChecked());
        QVERIFY(!dialog.ExactChoice()->isChecked());
        QTest::mouseClick(dialog.ExactChoice(), Qt::LeftButton);
        QVERIFY(dialog.ExactChoice()->isChecked());
        QVERIFY(!dialog.SalvageChoice()->isChecked());

        QTest::keyClicks(dialog.UserField(), QStringLiteral("repair"));
        QTest::keyClicks(dialog.PasswordField(), QStringLiteral("secret"));
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        QCOMPARE(dialog.result(), 1);
        // After acceptance the path field shows a single space, yet the answer below still carries
        // second, so TakeAnswer does not read the path back from this field.
        QCOMPARE(dialog.PathField()->text(), QStringLiteral(" "));
        job::ConnectionAnswer answer;
        dialog.TakeAnswer(answer);
        QCOMPARE(QString::fromStdString(answer.targetPath), second);
        QCOMPARE(answer.userName, std::string("repair"));
        QCOMPARE(answer.password, std::string("secret"));
        QVERIFY(answer.exactRestore);
    }

    void ConnectionDialogCreatesANewBlankDatabase()
    {
        Dialogs::SetScripted(true);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("new-target.ib"));
        QStringList calls;
        QString failure = QStringLiteral("no server");
        // The lambda captures failure by reference: it returns "no server" on the first OK and,
        // after failure.clear(), an empty string on the second.
        CConnectionDlg dialog(nullptr, nullptr, [&](const QString& path, const QString& user, const QString& password) {
            calls << path + "|" + user + "|" + password;
            return failure;
        });
        dialog.open();
        Dialogs::PushFile(target);
        // New takes the pushed path for a file that does not exist yet and marks the dialog as
        // creating a new file.
        QTest::mouseClick(Button(&dialog, "New"), Qt::LeftButton);
        QVERIFY(dialog.CreatesNewFile());
        QCOMPARE(dialog.PathField()->text(), target);
        QTest::keyClicks(dialog.PasswordField(), QStringLiteral("pw"));

        // A failed creation is reported and the dialog stays open.
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        // The creation callback receives the path, the default user SYSDBA and the typed password.
        QCOMPARE(calls, QStringList{target + "|SYSDBA|pw"});
        QVERIFY(dialog.isVisible());
        const QList<Dialogs::Shown> shown = Dialogs::TakeShown();
        // Scripted mode recorded both the New file prompt and the failure box, in that order.
        QCOMPARE(shown.size(), 2);  // the new-file dialog, then the failure
        QCOMPARE(shown[1].kind, Dialogs::Kind::MessageOk);
        QCOMPARE(shown[1].text, QStringLiteral("no server"));

        failure.clear();
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        // The second OK calls the callback again, and with an empty answer the dialog accepts.
        QCOMPARE(calls.size(), 2);
        QCOMPARE(dialog.result(), 1);
        job::ConnectionAnswer answer;
        dialog.TakeAnswer(answer);
        QCOMPARE(QString::fromStdString(answer.targetPath), target);
    }

    void DatabaseFileDialogMatchesAnyLetterCase()
    {
        QTemporaryDir dir;
        // Names mix letter case and include a non-database suffix, a double suffix ending in .bak,
        // a bare name "gdb" without a dot, and an .FDB file.
        for (const char* name : {"a.ib", "b.IB", "c.Gdb", "d.gdb", "e.txt", "f.gdb.bak", "gdb", "g.FDB"})
            Touch(dir.filePath(QString::fromLatin1(name)));
        // The damaged file is an InterBase file; a repair's target may be a
        // Firebird one too.
        const struct {
            bool target;
            const char* filter;
            QStringList shown;
        } cases[] = {
            {false, "InterBase Files (*.ib *.gdb)", {"a.ib", "b.IB", "c.Gdb", "d.gdb"}},
            {true, "Database Files (*.fdb *.ib *.gdb)", {"a.ib", "b.IB", "c.Gdb", "d.gdb", "g.FDB"}},
        };
        for (const auto& c : cases) {
            // The third argument selects the target filter; the returned dialog is owned by the
            // unique_ptr and deleted after each case.
            std::unique_ptr<QFileDialog> dialog(CreateDatabaseFileDialog(nullptr, QStringLiteral("Open"), c.target));
            QCOMPARE(dialog->nameFilters().first(), QString::fromLatin1(c.filter));
            dialog->setDirectory(dir.path());
            dialog->open();
            // The child named "listView" exists only in Qt's widget-based file dialog; QVERIFY
            // stops the case if it is not found.
            auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
            QVERIFY(list);
            // Reads the names under the list's root index and sorts them, because the model's row
            // order is not fixed.
            const auto visible = [&] {
                QStringList names;
                QAbstractItemModel* model = list->model();
                const QModelIndex root = list->rootIndex();
                for (int r = 0; r < model->rowCount(root); ++r)
                    names << model->index(r, 0, root).data().toString();
                names.sort();
                return names;
            };
            // QTRY_COMPARE polls, because the file system model fills the directory listing
            // asynchronously.
            QTRY_COMPARE(visible(), c.shown);
            // Rejected so the dialog closes before the next case opens another.
            dialog->reject();
        }
    }

    void ScriptedModeRecordsUnansweredQuestions()
    {
        Dialogs::SetScripted(true);
        // Without a queued answer, Stop returns 2 and is recorded as unanswered; the PushAnswer(1)
        // below is consumed by the next question only.
        QCOMPARE(Dialogs::Stop(nullptr, "Do you want to stop current process?"), 2);
        Dialogs::PushAnswer(1);
        QCOMPARE(Dialogs::Message(nullptr, "x", job::MessageButtons::YesNo), 1);
        QCOMPARE(Dialogs::OpenDatabaseFile(nullptr, "Open"), QString());
        // With nothing queued, OpenDatabaseFile returns an empty path and Warning returns 2; both
        // are recorded in call order.
        QCOMPARE(Dialogs::Warning(nullptr, "Table not created: T"), 2);
        const QList<Dialogs::Shown> shown = Dialogs::TakeShown();
        QCOMPARE(shown.size(), 4);
        QVERIFY(!shown[0].answered);
        QVERIFY(shown[1].answered);
        QVERIFY(!shown[2].answered);
        QCOMPARE(shown[3].kind, Dialogs::Kind::Warning);
        QCOMPARE(shown[3].text, QStringLiteral("Table not created: T"));
        // TakeShown drains the record, so a second call finds it empty.
        QVERIFY(Dialogs::TakeShown().isEmpty());
    }

    void AboutShowsSystemAndProductVersion()
    {
        QTemporaryDir dir;
        QFile conf(dir.filePath(QStringLiteral("ravelin.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // INI-style config whose Path points at this directory; the EULA check below passes only
        // if settings.EulaFile() leads to the eula.dat written here.
        conf.write("[Ravelin]\nVersion=2.5.1\nPath=" + dir.path().toUtf8() + "\n");
        conf.close();
        QFile eula(dir.filePath(QStringLiteral("eula.dat")));
        QVERIFY(eula.open(QIODevice::WriteOnly));
        eula.write("First line\nSecond line\n");
        eula.close();
        ProductSettings settings(QStringList{conf.fileName()});
        CAbout about(nullptr, settings);
        QCOMPARE(about.ProductVersionText(), QStringLiteral("2.5.1"));
        QVERIFY(!about.OperatingSystemText().isEmpty());
        CEulaDialog text(nullptr, settings.EulaFile());
        // One top-level item per text line; the trailing newline adds no empty item.
        QCOMPARE(text.List()->topLevelItemCount(), 2);
        QCOMPARE(text.List()->topLevelItem(1)->text(0), QStringLiteral("Second line"));

        // With a missing config, the version text is empty and EulaFile() still returns a default
        // path ending in rvln_Eula.dat.
        ProductSettings none(QStringList{dir.filePath(QStringLiteral("missing.conf"))});
        CAbout bare(nullptr, none);
        QCOMPARE(bare.ProductVersionText(), QString());
        QVERIFY(none.EulaFile().endsWith(QStringLiteral("/rvln_Eula.dat")));
        // A missing EULA file gives an empty list.
        CEulaDialog empty(nullptr, dir.filePath(QStringLiteral("no-such-file")));
        QCOMPARE(empty.List()->topLevelItemCount(), 0);
    }
};

// QTEST_MAIN creates the application object and runs the test slots; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
