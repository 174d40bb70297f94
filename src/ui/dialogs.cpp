/*
 * Builds the application's message boxes, the target connection dialog, the non-modal skip dialog,
 * and the EULA and About boxes, plus the Dialogs functions that show them. Each Dialogs function
 * first consults one process-wide Script. When scripted, it appends what would be shown to a
 * record, calls the show hook, and returns the next queued answer or file; with the queue empty it
 * returns No or an empty string. Otherwise it runs the real dialog with exec. CSimpleDialog
 * underlies the message boxes: selectable text lines, an optional standard icon, and buttons that
 * each end the dialog with their own result.
 */
#include "ui/dialogs.h"

#include <deque>
#include <utility>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QSysInfo>
#include <QTextStream>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/productsettings.h"
#include "ui/uitext.h"

namespace ravelin::ui {

namespace {

// Sets the window colour and turns on background filling, so the dialog is painted white instead
// of in the style's colour.
void MakeWhite(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// The icon takes the style's message-box icon size and is top-aligned so it sits beside the first
// text line.
QLabel* MessagePicture(QWidget* parent, QStyle::StandardPixmap icon)
{
    auto* picture = new QLabel(parent);
    const int size = parent->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, parent);
    picture->setPixmap(parent->style()->standardIcon(icon).pixmap(size, size));
    picture->setAlignment(Qt::AlignTop);
    return picture;
}

QLabel* InformationPicture(QWidget* parent)
{
    return MessagePicture(parent, QStyle::SP_MessageBoxInformation);
}

// The script of a test run.
struct Script {
    // When set, the Dialogs functions answer from the queues below instead of executing a window.
    bool scripted = false;
    // Results for the message-type dialogs and the blob viewer, taken front first.
    std::deque<int> answers;
    // One shared queue for open, save and folder choices, taken front first.
    std::deque<QString> files;
    // Pairs of filled answer and dialog result, consumed by Dialogs::Connection.
    std::deque<std::pair<job::ConnectionAnswer, int>> connections;
    // Each dialog that would have been shown, in order, with whether an answer was ready;
    // TakeShown empties it.
    QList<Dialogs::Shown> shown;
    // Called with each record just after it is appended, so a test can act while the dialog would
    // be on screen.
    std::function<void(const Dialogs::Shown&)> showHook;
};

// A function-local static: one script for the whole process, created on first use.
Script& TheScript()
{
    static Script script;
    return script;
}

// Takes the next scripted answer, or the No/Cancel result when none is ready.
int NextAnswer(Dialogs::Kind kind, const QString& text, job::MessageKind says = job::MessageKind::Information)
{
    Script& script = TheScript();
    const bool ready = !script.answers.empty();
    // The record is appended before readiness is checked, so unanswered dialogs are recorded too.
    script.shown.append({kind, text, ready, says});
    if (script.showHook)
        script.showHook(script.shown.back());
    // With nothing queued the No/Cancel path is taken rather than waiting for input.
    if (!ready)
        return job::kAnswerNo;
    const int answer = script.answers.front();
    script.answers.pop_front();
    return answer;
}

// As NextAnswer, but for file and folder choices; an empty string, which callers take as
// cancelled, stands for no queued file.
QString NextFile(Dialogs::Kind kind, const QString& caption)
{
    Script& script = TheScript();
    const bool ready = !script.files.empty();
    script.shown.append({kind, caption, ready});
    if (script.showHook)
        script.showHook(script.shown.back());
    if (!ready)
        return {};
    QString file = script.files.front();
    script.files.pop_front();
    return file;
}

}  // namespace

// The toolkit's own dialog is used so the filter matches without regard to
// case on every desktop.
QFileDialog* CreateDatabaseFileDialog(QWidget* parent, const QString& caption, bool target)
{
    // Opens where the last database file was chosen, at first in the home folder.
    static QString lastFolder = QDir::homePath();
    // lastFolder is one static shared by every dialog this function makes, for open and new,
    // source and target alike.
    auto* dialog = new QFileDialog(parent, caption, lastFolder);
    // The dialog is the connection's context, so the connection ends with it; each chosen file's
    // folder becomes the next start folder.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [](const QString& file) { lastFolder = QFileInfo(file).absolutePath(); });
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // The file model is read-only; NewDatabaseFile turns this off again.
    dialog->setOption(QFileDialog::ReadOnly, true);
    // The database or target filter comes first and is the one selected when the dialog opens; All
    // Files is the fallback.
    dialog->setNameFilters({QString::fromLatin1(target ? text::kTargetFilter : text::kDatabaseFilter),
                            QStringLiteral("All Files (*)")});
    // Without QDir::CaseSensitive the name filters match in any letter case.
    dialog->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
    // The caller owns the dialog and deletes it after exec, as OpenExistingFile and
    // NewDatabaseFile do.
    return dialog;
}

// ---------------------------------------------------------------------------

CSimpleDialog::CSimpleDialog(QWidget* parent, const QStringList& lines, Picture picture)
    : QDialog(parent), shownPicture(picture)
{
    setWindowTitle(QString::fromLatin1(text::kAppTitle));
    MakeWhite(this);
    auto* outer = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    // Picture::None leaves out the icon column entirely.
    if (picture != Picture::None) {
        // Warning, Question and Error get their own standard icons; any other value shows the
        // information icon.
        const QStyle::StandardPixmap icon = picture == Picture::Warning    ? QStyle::SP_MessageBoxWarning
                                            : picture == Picture::Question ? QStyle::SP_MessageBoxQuestion
                                            : picture == Picture::Error    ? QStyle::SP_MessageBoxCritical
                                                                           : QStyle::SP_MessageBoxInformation;
        pictureLabel = MessagePicture(this, icon);
        body->addWidget(pictureLabel);
    }
    auto* texts = new QVBoxLayout;
    // Each string becomes its own wrapped, mouse-selectable label at least 260 pixels wide, so
    // short messages do not make a narrow box.
    for (const QString& line : lines) {
        auto* label = new QLabel(line, this);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setMinimumWidth(260);
        textLabels.append(label);
        texts->addWidget(label);
    }
    // The stretch keeps the text at the top when the icon is taller.
    texts->addStretch();
    body->addLayout(texts, 1);
    outer->addLayout(body);
    // The row starts with a stretch so the buttons sit at the right; AddButton counts it as the
    // row's first item.
    buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    outer->addLayout(buttonRow);
}

// After adding, a count of 2 means the stretch plus this button, so only the first button added is
// the default that Enter chooses, such as Yes in a Yes/No box.
QPushButton* CSimpleDialog::AddButton(const QString& caption, int result)
{
    auto* button = new QPushButton(caption, this);
    // exec returns the button's own result, such as job::kAnswerOk or job::kAnswerNo.
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    buttonRow->addWidget(button);
    if (buttonRow->count() == 2)
        button->setDefault(true);
    return button;
}

// Joins the labels with line breaks, which reverses CWarningOk's splitting of its text into lines.
QString CSimpleDialog::Text() const
{
    QStringList lines;
    for (const QLabel* label : textLabels)
        lines << label->text();
    return lines.join(QLatin1Char('\n'));
}

// Escape and closing the window both reach reject, which ends the dialog with escapeResult instead
// of QDialog's Rejected.
void CSimpleDialog::reject()
{
    done(escapeResult);
}

namespace {

// A message's picture: a Yes/No question shows the question mark.
CSimpleDialog::Picture MessagePictureFor(job::MessageButtons buttons, job::MessageKind kind)
{
    // A Yes/No message always shows the question mark, even when its kind is Error; an OK message
    // with kind Error shows the error icon, and any other kind shows information.
    if (buttons == job::MessageButtons::YesNo || kind == job::MessageKind::Question)
        return CSimpleDialog::Picture::Question;
    return kind == job::MessageKind::Error ? CSimpleDialog::Picture::Error : CSimpleDialog::Picture::Information;
}

}  // namespace

CMessageDialog::CMessageDialog(QWidget* parent, const QString& text, job::MessageButtons buttons,
                               job::MessageKind kind)
    : CSimpleDialog(parent, {text}, MessagePictureFor(buttons, kind))
{
    setObjectName(QStringLiteral("CMessageDialog"));
    // Any button set other than YesNo gets a single OK.
    if (buttons == job::MessageButtons::YesNo) {
        AddButton(QStringLiteral("Yes"), job::kAnswerOk);
        AddButton(QStringLiteral("No"), job::kAnswerNo);
    } else {
        AddButton(QStringLiteral("OK"), job::kAnswerOk);
    }
    // Escape closes the message dialog as Yes does.
    SetEscapeResult(job::kAnswerOk);
}

// The whole text goes into one label, with no splitting at line breaks.
CMessageOk::CMessageOk(QWidget* parent, const QString& text) : CSimpleDialog(parent, {text})
{
    setObjectName(QStringLiteral("CMessageOk"));
    AddButton(QStringLiteral("OK"), job::kAnswerOk);
}

// Splits the text at each line break so every line is its own wrapped label; Escape answers OK.
CWarningOk::CWarningOk(QWidget* parent, const QString& text)
    : CSimpleDialog(parent, text.split(QLatin1Char('\n')), Picture::Warning)
{
    setObjectName(QStringLiteral("CWarningOk"));
    AddButton(QStringLiteral("OK"), job::kAnswerOk);
    SetEscapeResult(job::kAnswerOk);
}

// Yes comes first and so is the default; it answers job::kAnswerOk and No answers job::kAnswerNo.
CStopDialog::CStopDialog(QWidget* parent, const QString& text) : CSimpleDialog(parent, {text})
{
    setObjectName(QStringLiteral("CStopDialog"));
    AddButton(QStringLiteral("Yes"), job::kAnswerOk);
    AddButton(QStringLiteral("No"), job::kAnswerNo);
}

// Two fixed lines of text; Yes is the default answer.
CFileExist::CFileExist(QWidget* parent)
    : CSimpleDialog(parent, {QString::fromLatin1(text::kFileExists), QString::fromLatin1(text::kOverwrite)})
{
    setObjectName(QStringLiteral("CFileExist"));
    AddButton(QStringLiteral("Yes"), job::kAnswerOk);
    AddButton(QStringLiteral("No"), job::kAnswerNo);
}

// ---------------------------------------------------------------------------

CConnectionDlg::CConnectionDlg(QWidget* parent, std::function<void()> openHelp, BlankDatabaseCreator createBlank)
    : QDialog(parent), openHelp(std::move(openHelp)), createBlank(std::move(createBlank))
{
    setObjectName(QStringLiteral("CConnectionDlg"));
    setWindowTitle(QString::fromLatin1(text::kConnectionTitle));
    MakeWhite(this);

    auto* outer = new QHBoxLayout(this);
    outer->addWidget(InformationPicture(this));
    auto* column = new QVBoxLayout;
    outer->addLayout(column, 1);

    auto* fileGroup = new QGroupBox(QStringLiteral("Selected Blank File Path"), this);
    auto* fileRow = new QHBoxLayout(fileGroup);
    // Read-only: only Browse and New put a path here.
    pathField = new QLineEdit(fileGroup);
    pathField->setReadOnly(true);
    pathField->setMinimumWidth(320);
    auto* browse = new QPushButton(QStringLiteral("Browse"), fileGroup);
    auto* newFile = new QPushButton(QStringLiteral("New"), fileGroup);
    newFile->setToolTip(QStringLiteral("Create a new blank database file"));
    fileRow->addWidget(pathField, 1);
    fileRow->addWidget(browse);
    fileRow->addWidget(newFile);
    column->addWidget(fileGroup);

    auto* loginGroup = new QGroupBox(QStringLiteral("User login Information"), this);
    auto* form = new QFormLayout(loginGroup);
    userField = new QLineEdit(loginGroup);
    passwordField = new QLineEdit(loginGroup);
    passwordField->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("User Name"), userField);
    form->addRow(QStringLiteral("Password"), passwordField);
    userField->setText(QString::fromLatin1(text::kDefaultUser));
    passwordField->setPlaceholderText(QStringLiteral("optional for a file on this computer"));
    auto* hint = new QLabel(QString::fromLatin1(text::kPasswordHint), loginGroup);
    hint->setObjectName(QStringLiteral("passwordHint"));
    hint->setWordWrap(true);
    form->addRow(hint);
    column->addWidget(loginGroup);

    // What the target receives: the salvage repair keeps every value in
    // columns any target takes; the exact restore gives the tables their
    // own types and brings the rest of the schema along.
    auto* modeGroup = new QGroupBox(QStringLiteral("Restore Mode"), this);
    auto* modes = new QVBoxLayout(modeGroup);
    salvageChoice = new QRadioButton(
        QStringLiteral("Salvage repair: dates and times as TIMESTAMP, blobs as files beside the target"), modeGroup);
    salvageChoice->setObjectName(QStringLiteral("salvageChoice"));
    exactChoice = new QRadioButton(QStringLiteral("Exact restore: each column of its own type, blobs inside their "
                                                  "columns, views, indices, foreign keys and generators"),
                                   modeGroup);
    exactChoice->setObjectName(QStringLiteral("exactChoice"));
    // Salvage starts checked; Dialogs::Connection then checks the choice the caller's answer last
    // held.
    salvageChoice->setChecked(true);
    modes->addWidget(salvageChoice);
    modes->addWidget(exactChoice);
    column->addWidget(modeGroup);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* help = new QPushButton(QStringLiteral("Help"), this);
    buttons->addWidget(okButton);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    column->addLayout(buttons);

    // Opening: no file yet, the default account, OK disabled.
    okButton->setEnabled(false);

    // A cancelled file dialog gives an empty string, which ChooseExisting ignores, so the previous
    // choice stays.
    connect(browse, &QPushButton::clicked, this, [this] {
        ChooseExisting(Dialogs::OpenTargetFile(this, QStringLiteral("Select Blank Database File")));
    });
    connect(newFile, &QPushButton::clicked, this, [this] {
        ChooseNew(Dialogs::NewDatabaseFile(this, QStringLiteral("New Blank Database File")));
    });
    connect(userField, &QLineEdit::textChanged, this, &CConnectionDlg::LoginChanged);
    connect(passwordField, &QLineEdit::textChanged, this, &CConnectionDlg::LoginChanged);
    connect(okButton, &QPushButton::clicked, this, &CConnectionDlg::Confirm);
    // Cancel gives job::kAnswerNo; Escape gives QDialog's Rejected, which Dialogs::Connection also
    // turns into No.
    connect(cancel, &QPushButton::clicked, this, [this] { done(job::kAnswerNo); });
    // this-> names the member, because the constructor's parameter of the same name was moved into
    // it.
    connect(help, &QPushButton::clicked, this, [this] {
        if (this->openHelp)
            this->openHelp();
    });
}

// Stores the absolute path and clears createNew, so Browse after New picks an existing file again.
// The account goes back to the default user with an empty password before OK is re-evaluated.
void CConnectionDlg::ChooseExisting(const QString& path)
{
    if (path.isEmpty())
        return;
    createNew = false;
    targetPath = QFileInfo(path).absoluteFilePath();
    pathField->setText(targetPath);
    // Each file starts from the default account again.
    userField->setText(QString::fromLatin1(text::kDefaultUser));
    passwordField->clear();
    LoginChanged();
}

// ChooseExisting clears createNew, so the flag must be set after it; the file itself is created
// only at Confirm.
void CConnectionDlg::ChooseNew(const QString& path)
{
    if (path.isEmpty())
        return;
    ChooseExisting(path);
    createNew = true;
}

// Example: clearing the user name disables OK, even with a file chosen.
void CConnectionDlg::LoginChanged()
{
    // The password may stay empty: a file on this computer needs none.
    okButton->setEnabled(!pathField->text().isEmpty() && !userField->text().isEmpty());
}

// Returns without effect while the path or the user name is missing.
void CConnectionDlg::Confirm()
{
    if (!okButton->isEnabled())
        return;
    if (createNew) {
        // The creator yields an empty string on success and a message on failure; without a
        // creator a fixed message is used. On failure the message is shown and the dialog stays
        // open.
        const QString failure =
            createBlank ? createBlank(targetPath, userField->text(), passwordField->text())
                        : QStringLiteral("Creating a new database is not available.");
        if (!failure.isEmpty()) {
            Dialogs::MessageOk(this, failure);
            return;
        }
        createNew = false;
    }
    // The account is copied on confirmation; TakeAnswer reads these copies, not the fields.
    storedUser = userField->text();
    storedPassword = passwordField->text();
    // The field shows a single blank from here on; targetPath keeps the chosen path for
    // TakeAnswer.
    pathField->setText(QStringLiteral(" "));
    done(job::kAnswerOk);
}

// Meaningful after the dialog ended with OK; the texts are converted with toStdString, which
// yields UTF-8.
void CConnectionDlg::TakeAnswer(job::ConnectionAnswer& answer) const
{
    answer.targetPath = targetPath.toStdString();
    answer.userName = storedUser.toStdString();
    answer.password = storedPassword.toStdString();
    answer.exactRestore = exactChoice->isChecked();
}

// ---------------------------------------------------------------------------

CSkipDialog::CSkipDialog(QWidget* parent, std::function<void()> onSkip) : QDialog(parent)
{
    setObjectName(QStringLiteral("CSkipDialog"));
    setWindowTitle(QStringLiteral("Ravelin   "));
    // Non-modal: the main window stays usable while this dialog is open.
    setModal(false);
    MakeWhite(this);
    auto* layout = new QVBoxLayout(this);
    for (const char* line : {text::kSkipLine1, text::kSkipLine2, text::kSkipLine3}) {
        auto* label = new QLabel(QString::fromLatin1(line), this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto* row = new QHBoxLayout;
    row->addStretch();
    skipButton = new QPushButton(QString::fromLatin1(text::kSkipButton), this);
    row->addWidget(skipButton);
    layout->addLayout(row);
    setMinimumWidth(420);
    // The callback is moved into the lambda and runs before the dialog hides; the dialog is only
    // hidden, not destroyed.
    connect(skipButton, &QPushButton::clicked, this, [this, onSkip = std::move(onSkip)] {
        if (onSkip)
            onSkip();
        hide();
    });
}

// ---------------------------------------------------------------------------

CEulaDialog::CEulaDialog(QWidget* parent, const QString& filePath) : QDialog(parent)
{
    setObjectName(QStringLiteral("CEulaDialog"));
    setWindowTitle(QString::fromLatin1(text::kAppTitle));
    MakeWhite(this);
    auto* layout = new QVBoxLayout(this);
    // Each line of the file becomes one row of a one-column list.
    list = new QTreeWidget(this);
    list->setHeaderLabels({QStringLiteral("ID")});
    list->setRootIsDecorated(false);
    list->header()->resizeSection(0, 505);
    list->setMinimumSize(530, 360);
    layout->addWidget(list);
    QFile file(filePath);
    // A file that cannot be opened leaves the list empty, with no message.
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream stream(&file);
        while (!stream.atEnd())
            new QTreeWidgetItem(list, {stream.readLine()});
    }
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    row->addWidget(ok);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, [this] { done(job::kAnswerOk); });
}

CAbout::CAbout(QWidget* parent, const ProductSettings& settings) : QDialog(parent)
{
    setObjectName(QStringLiteral("CAbout"));
    setWindowTitle(QString::fromLatin1(text::kAppTitle));
    MakeWhite(this);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QLabel(QStringLiteral("<b>Ravelin</b> recovers the tables, records, views and indices of "
                                          "damaged InterBase database files."),
                           this);
    top->setWordWrap(true);
    layout->addWidget(top);

    auto* system = new QGroupBox(QStringLiteral("System Information"), this);
    auto* systemForm = new QFormLayout(system);
    const QString name = QSysInfo::prettyProductName();
    // An empty product name shows the word Error.
    osName = new QLabel(name.isEmpty() ? QStringLiteral("Error") : name, system);
    systemForm->addRow(QStringLiteral("Operating System :"), osName);
    systemForm->addRow(QStringLiteral("Version"), new QLabel(QSysInfo::productVersion(), system));
    systemForm->addRow(QStringLiteral("Kernel"),
                       new QLabel(QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion(), system));
    systemForm->addRow(QStringLiteral("Computer Name"), new QLabel(QSysInfo::machineHostName(), system));
    layout->addWidget(system);

    auto* product = new QGroupBox(QStringLiteral("Product Information"), this);
    auto* productForm = new QFormLayout(product);
    productForm->addRow(QStringLiteral("Product Name"), new QLabel(QString::fromLatin1(text::kAppTitle), product));
    productVersion = new QLabel(settings.Value(QStringLiteral("Version")), product);
    productForm->addRow(QStringLiteral("Product Version"), productVersion);
    layout->addWidget(product);

    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* eula = new QPushButton(QStringLiteral("EULA"), this);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(eula);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, [this] { done(job::kAnswerOk); });
    // The EULA path is read once, here; each click opens a new modal EULA dialog.
    const QString eulaFile = settings.EulaFile();
    connect(eula, &QPushButton::clicked, this, [this, eulaFile] {
        CEulaDialog dialog(this, eulaFile);
        dialog.exec();
    });
}

// The operating system text exactly as the label shows it.
QString CAbout::OperatingSystemText() const
{
    return osName->text();
}

QString CAbout::ProductVersionText() const
{
    return productVersion->text();
}

// ---------------------------------------------------------------------------

int Dialogs::Message(QWidget* parent, const QString& text, job::MessageButtons buttons, job::MessageKind kind)
{
    // When scripted the message kind goes into the record along with the text.
    if (TheScript().scripted)
        return NextAnswer(Kind::Message, text, kind);
    CMessageDialog dialog(parent, text, buttons, kind);
    // exec returns the clicked button's result, or the escape result set by the dialog's class.
    return dialog.exec();
}

int Dialogs::MessageOk(QWidget* parent, const QString& text)
{
    if (TheScript().scripted)
        return NextAnswer(Kind::MessageOk, text);
    CMessageOk dialog(parent, text);
    return dialog.exec();
}

int Dialogs::Warning(QWidget* parent, const QString& text)
{
    if (TheScript().scripted)
        return NextAnswer(Kind::Warning, text);
    CWarningOk dialog(parent, text);
    return dialog.exec();
}

int Dialogs::Stop(QWidget* parent, const QString& text)
{
    if (TheScript().scripted)
        return NextAnswer(Kind::Stop, text);
    CStopDialog dialog(parent, text);
    return dialog.exec();
}

int Dialogs::FileExist(QWidget* parent)
{
    // When scripted the first fixed line is recorded as the dialog's text.
    if (TheScript().scripted)
        return NextAnswer(Kind::FileExist, QString::fromLatin1(text::kFileExists));
    CFileExist dialog(parent);
    return dialog.exec();
}

namespace {

// An existing database file chosen in the toolkit's open dialog (the next
// preloaded file when scripted); empty when cancelled.
QString OpenExistingFile(QWidget* parent, const QString& caption, bool target)
{
    if (TheScript().scripted)
        return NextFile(Dialogs::Kind::OpenFile, caption);
    // ExistingFile accepts only files that already exist; the dialog is deleted once its choice is
    // read.
    QFileDialog* dialog = CreateDatabaseFileDialog(parent, caption, target);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    QString chosen;
    // Cancelling, or accepting with no selection, leaves the result empty.
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().first();
    delete dialog;
    return chosen;
}

}  // namespace

int Dialogs::Connection(QWidget* parent, job::ConnectionAnswer& answer, std::function<void()> openHelp,
                        BlankDatabaseCreator createBlank)
{
    // When scripted the record has no text; an empty connection queue answers No.
    Script& script = TheScript();
    if (script.scripted) {
        const bool ready = !script.connections.empty();
        script.shown.append({Kind::Connection, QString(), ready});
        if (script.showHook)
            script.showHook(script.shown.back());
        if (!ready)
            return job::kAnswerNo;
        auto [scripted, result] = script.connections.front();
        script.connections.pop_front();
        // The queued answer is copied only with an OK result, so a scripted cancel leaves the
        // caller's answer as it was.
        if (result == job::kAnswerOk)
            answer = scripted;
        return result;
    }
    CConnectionDlg dialog(parent, std::move(openHelp), std::move(createBlank));
    // The choice made last time stays chosen.
    (answer.exactRestore ? dialog.ExactChoice() : dialog.SalvageChoice())->setChecked(true);
    const int result = dialog.exec();
    if (result == job::kAnswerOk)
        dialog.TakeAnswer(answer);
    // Every result other than OK, including Rejected from Escape, becomes job::kAnswerNo.
    return result == job::kAnswerOk ? job::kAnswerOk : job::kAnswerNo;
}

QString Dialogs::OpenDatabaseFile(QWidget* parent, const QString& caption)
{
    return OpenExistingFile(parent, caption, false);
}

QString Dialogs::OpenTargetFile(QWidget* parent, const QString& caption)
{
    return OpenExistingFile(parent, caption, true);
}

QString Dialogs::NewDatabaseFile(QWidget* parent, const QString& caption)
{
    if (TheScript().scripted)
        return NextFile(Kind::SaveFile, caption);
    QFileDialog* dialog = CreateDatabaseFileDialog(parent, caption, true);
    // The read-only model is turned off so a new name can be entered; AnyFile accepts a file that
    // does not exist yet.
    dialog->setOption(QFileDialog::ReadOnly, false);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // A name without a suffix gets .fdb: "repaired" becomes "repaired.fdb".
    dialog->setDefaultSuffix(QStringLiteral("fdb"));
    QString chosen;
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().first();
    delete dialog;
    return chosen;
}

QString Dialogs::SaveLogFile(QWidget* parent, const QString& initialName)
{
    if (TheScript().scripted)
        return NextFile(Kind::SaveFile, initialName);
    QFileDialog dialog(parent, QStringLiteral("Save Log"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The toolkit's own overwrite question is turned off.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromLatin1(text::kLogFilter));
    // The initial name is preselected in the dialog.
    dialog.selectFile(initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString Dialogs::SaveBlobFile(QWidget* parent, const QString& suggestedName)
{
    if (TheScript().scripted)
        return NextFile(Kind::SaveFile, suggestedName);
    QFileDialog dialog(parent, QString::fromLatin1(text::kBlobSaveTitle));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Starts in the home folder every time, with no remembered folder.
    dialog.setDirectory(QDir::homePath());
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

int Dialogs::BlobViewer(QWidget* parent, BlobView view)
{
    // The viewer is built even when scripted, so the record reads "title: caption; summary" from
    // it.
    CBlobViewer viewer(parent, std::move(view));
    if (TheScript().scripted)
        return NextAnswer(Kind::BlobViewer, viewer.windowTitle() + QStringLiteral(": ") +
                                                viewer.Caption() + QStringLiteral("; ") +
                                                viewer.Summary());
    return viewer.exec();
}

QString Dialogs::SelectFolder(QWidget* parent, const QString& title)
{
    if (TheScript().scripted)
        return NextFile(Kind::Folder, title);
    // A remembered folder of its own, separate from the file dialogs' one, changed only when a
    // folder is chosen.
    static QString lastFolder = QDir::homePath();
    const QString folder = QFileDialog::getExistingDirectory(
        parent, title, lastFolder, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!folder.isEmpty())
        lastFolder = folder;
    return folder;
}

void Dialogs::SetScripted(bool scripted)
{
    // Replaces the whole script, emptying the queues, the record and the hook, so answers must be
    // pushed after this call.
    TheScript() = Script{};
    TheScript().scripted = scripted;
}

bool Dialogs::Scripted()
{
    return TheScript().scripted;
}

void Dialogs::PushAnswer(int answer)
{
    TheScript().answers.push_back(answer);
}

void Dialogs::PushFile(const QString& path)
{
    TheScript().files.push_back(path);
}

void Dialogs::PushConnection(const job::ConnectionAnswer& answer, int result)
{
    TheScript().connections.emplace_back(answer, result);
}

void Dialogs::SetShowHook(std::function<void(const Shown&)> hook)
{
    TheScript().showHook = std::move(hook);
}

QList<Dialogs::Shown> Dialogs::TakeShown()
{
    // Returns the records and leaves the list empty for the next run.
    return std::exchange(TheScript().shown, {});
}

}  // namespace ravelin::ui
