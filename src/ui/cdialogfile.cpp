/*
 * A frameless modal panel where the user picks a database file, either directly or from a folder
 * search, and then starts a scan of it. Run() opens the file chooser first; only when the user
 * cancels does the panel stay open to search. A search runs on worker and shares the search state
 * with it. The worker reports progress and results through HandleMessage, which updates the bar
 * and fills resultList. scanButton has two roles: its text reads kStop while a search runs and
 * kScanFile otherwise, and several methods test that text to tell which role it has. Scanning
 * hands databasePath to JobControl and closes the panel with an Ok result.
 */
#include "ui/cdialogfile.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/dialogs.h"
#include "ui/jobcontrol.h"
#include "ui/uitext.h"

namespace ravelin::ui {

namespace {

constexpr char kIntroText[] =
    "Click 'Select File' button to repair corrupted InterBase file.Click 'Search File' button to search InterBase "
    "file(s) from a drive.All files found in the drive are listed below.Click on the file name to scan.";
// The search matches both extensions InterBase files carry.
constexpr char kFileTypeText[] = "InterBase File(*.IB;*.GDB)";
constexpr char kScanFile[] = "Scan File";
constexpr char kStop[] = "Stop";
// Each step moves the bar by two units.
constexpr int kProgressStepSize = 2;
constexpr int kBannerHeight = 64;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Advances a progress bar by one step; past the end it starts over from the
// beginning, as a stepping bar does.
void StepProgress(QProgressBar* bar)
{
    // For example, with range 1..10 and value 9: 9 + 2 = 11 > 10, the span is 9, and the new value
    // is 1 + 10 % 9 = 2.
    const int minimum = bar->minimum();
    const int maximum = bar->maximum();
    int position = std::max(bar->value(), minimum) + kProgressStepSize;
    if (position > maximum) {
        // A range of a single value would make the span zero, so the span is at least 1.
        const int span = std::max(1, maximum - minimum);
        position = minimum + (position - minimum) % span;
    }
    bar->setValue(position);
}

// Date and time in the user's locale, short form.
std::string LocaleTime(const std::tm& t)
{
    // std::tm counts years from 1900 and months from 0.
    const QDateTime when(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec));
    return QLocale::system().toString(when, QLocale::ShortFormat).toStdString();
}

// The banner across the top of the panel.
class Banner final : public QWidget {
public:
    explicit Banner(QWidget* parent) : QWidget(parent) { setFixedHeight(kBannerHeight); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, QColor(0x1d, 0x3f, 0x6e));
        gradient.setColorAt(1, QColor(0x6f, 0x9c, 0xd4));
        painter.fillRect(rect(), gradient);
        // The icon fills the banner height less 8 pixels above and below. The title starts 12
        // pixels to the right of the icon's right edge.
        const int iconSize = kBannerHeight - 16;
        painter.drawPixmap(12, 8, QApplication::windowIcon().pixmap(iconSize, iconSize));
        QFont font = painter.font();
        font.setPointSizeF(font.pointSizeF() * 1.8);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(iconSize + 24, 0, width() - iconSize - 24, height()), Qt::AlignVCenter,
                         QString::fromLatin1(text::kAppTitle));
    }
};

// Long paths lose their middle, so the file name stays in sight.
class PathDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The base class fills the option first, and only then is the elide mode replaced.
        option->textElideMode = Qt::ElideMiddle;
    }
};

}  // namespace

// The window has no frame, so the panel draws its own border in paintEvent and offers its own
// close button.
CDialogFile::CDialogFile(QWidget* parent, JobControl& jobs)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), jobs(jobs)
{
    setObjectName(QStringLiteral("CDialogFile"));
    setWindowTitle(QString::fromLatin1(text::kAppTitle));
    setModal(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    bridge.Bind(this, this);

    auto* outer = new QVBoxLayout(this);
    // The one-pixel margins leave room for the frame that paintEvent draws.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);

    // Banner with the small Close button at its top right.
    auto* banner = new Banner(this);
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(0, 4, 4, 0);
    bannerRow->addStretch();
    closeButton = new QToolButton(banner);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setText(QStringLiteral("X"));
    closeButton->setToolTip(QStringLiteral("Close"));
    closeButton->setAutoRaise(true);
    closeButton->setStyleSheet(QStringLiteral("QToolButton { color: white; font-weight: bold; }"));
    bannerRow->addWidget(closeButton, 0, Qt::AlignTop);
    outer->addWidget(banner);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(14, 10, 14, 12);
    body->setSpacing(8);
    outer->addLayout(body, 1);

    auto* intro = new QLabel(QString::fromLatin1(kIntroText), this);
    intro->setWordWrap(true);
    body->addWidget(intro);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    selectFileButton = new QPushButton(QStringLiteral("Select File"), this);
    lookIn = new QComboBox(this);
    lookIn->setMinimumWidth(240);
    lookIn->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    fileType = new QLineEdit(QString::fromLatin1(kFileTypeText), this);
    fileType->setReadOnly(true);
    searchButton = new QPushButton(QStringLiteral("Search File(s)"), this);
    selectFolderButton = new QPushButton(QStringLiteral("Select Folder"), this);
    subfolders = new QCheckBox(QStringLiteral("Search in subfolders"), this);
    grid->addWidget(selectFileButton, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Look in "), this), 0, 1, Qt::AlignRight);
    grid->addWidget(lookIn, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("File Type"), this), 0, 3, Qt::AlignRight);
    grid->addWidget(fileType, 0, 4);
    grid->addWidget(searchButton, 1, 0);
    grid->addWidget(selectFolderButton, 1, 2, Qt::AlignLeft);
    grid->addWidget(subfolders, 1, 4);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(4, 1);
    body->addLayout(grid);

    // The list has five columns: path, size, modified, created and accessed. ListResults fills
    // them in that order.
    resultList = new QTableWidget(0, 5, this);
    resultList->setObjectName(QStringLiteral("resultList"));
    resultList->setHorizontalHeaderLabels(
        {QStringLiteral("InterBase File Path"), QStringLiteral("Size(KB)"), QStringLiteral("Modified"),
         QStringLiteral("Created"), QStringLiteral("Accessed")});
    resultList->verticalHeader()->hide();
    resultList->setShowGrid(true);
    resultList->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultList->setSelectionMode(QAbstractItemView::SingleSelection);
    resultList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultList->setWordWrap(false);
    resultList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    resultList->horizontalHeader()->setHighlightSections(false);
    resultList->verticalHeader()->setDefaultSectionSize(resultList->fontMetrics().height() + 6);
    resultList->setItemDelegateForColumn(0, new PathDelegate(resultList));
    resultList->setMinimumHeight(220);
    body->addWidget(resultList, 1);

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(QStringLiteral("Selected File Path"), this));
    selectedPath = new QLineEdit(this);
    selectedPath->setReadOnly(true);
    pathRow->addWidget(selectedPath, 1);
    body->addLayout(pathRow);

    auto* bottomRow = new QHBoxLayout;
    progress = new QProgressBar(this);
    progress->setTextVisible(false);
    progress->setFixedHeight(14);
    bottomRow->addWidget(progress, 1);
    bottomRow->addStretch();
    scanButton = new QPushButton(QString::fromLatin1(kScanFile), this);
    scanButton->setDefault(true);
    clearButton = new QPushButton(QStringLiteral("Clear List"), this);
    bottomRow->addWidget(scanButton);
    bottomRow->addWidget(clearButton);
    body->addLayout(bottomRow);

    resize(900, 580);

    connect(selectFileButton, &QPushButton::clicked, this, &CDialogFile::SelectFile);
    connect(searchButton, &QPushButton::clicked, this, &CDialogFile::SearchFiles);
    connect(selectFolderButton, &QPushButton::clicked, this, &CDialogFile::SelectFolder);
    connect(scanButton, &QPushButton::clicked, this, &CDialogFile::ScanFile);
    connect(clearButton, &QPushButton::clicked, this, &CDialogFile::ClearList);
    connect(closeButton, &QToolButton::clicked, this, &CDialogFile::CloseDialog);
    // A click on any cell of a row picks that row's path from column 0.
    connect(resultList, &QTableWidget::cellClicked, this, [this](int row, int) { PickResult(row); });

    // Opening: the places to search, the home folder selected; subfolders
    // checked; Scan File disabled; Clear List and the bar hidden.
    mounts = job::ReadMountTable();
    for (const std::string& entry : job::LookInEntries(mounts, QDir::homePath().toStdString()))
        lookIn->addItem(Q(entry));
    lookIn->setCurrentIndex(0);
    subfolders->setChecked(true);
    scanButton->setEnabled(false);
    clearButton->hide();
    progress->hide();
}

CDialogFile::~CDialogFile()
{
    // From here on, the worker's message requests are answered Ok without showing any dialog.
    closing = true;
    if (search.searchRunning) {
        search.searchStop = true;
        // The worker may be waiting in a send to this thread: keep serving it.
        while (search.searchRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Join runs only once the worker has left the search, so it cannot wait on a send that nobody
    // serves.
    worker.Join();
}

int CDialogFile::Run(QWidget* parent, JobControl& jobs)
{
    // Open File goes to the file chooser at once, and the file chosen there
    // is scanned at once. Only when the chooser is cancelled does the dialog
    // stay, for its search of the folders.
    CDialogFile dialog(parent, jobs);
    // SelectFile enables scanButton only when a file was chosen, so that is how cancelling is told
    // apart.
    dialog.SelectFile();
    if (dialog.ScanButton()->isEnabled()) {
        dialog.ScanFile();
        return dialog.result();
    }
    // In scripted runs the panel is closed with a No result instead of waiting in exec.
    if (Dialogs::Scripted()) {
        dialog.CloseDialog();
        return dialog.result();
    }
    return dialog.exec();
}

// ---------------------------------------------------------------------------
// Buttons

void CDialogFile::SelectFile()
{
    // Everything is cleared before the chooser opens, so a cancelled chooser leaves no file to
    // scan.
    databasePath.clear();
    resultList->setRowCount(0);
    const QString path = Dialogs::OpenDatabaseFile(this, QStringLiteral("Open"));
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // The file's own path: no "." or "..", links followed.
    databasePath = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    databaseName = info.fileName();
    selectedPath->setText(databasePath);
    // The bar runs once through.
    progress->setRange(1, 1);
    progress->show();
    progress->setValue(1);
    progress->hide();
    scanButton->setEnabled(true);
    clearButton->hide();
}

void CDialogFile::SearchFiles()
{
    // The button becomes Stop before the search starts, and it stays clickable so the search can
    // be stopped.
    if (scanButton->text() == QLatin1String(kScanFile)) {
        scanButton->setText(QString::fromLatin1(kStop));
        scanButton->setEnabled(true);
    }
    selectedPath->clear();
    resultList->setRowCount(0);
    // While a search runs, a second one is not started; the list is still emptied.
    if (search.searchRunning)
        return;
    // Results left over from a stopped search are dropped before the new one starts.
    search.results.clear();
    StartSearch(Q(job::StartPathFromEntry(lookIn->currentText().toStdString())));
}

void CDialogFile::SelectFolder()
{
    resultList->setRowCount(0);
    QString folder = Dialogs::SelectFolder(this, QStringLiteral("Select a Folder"));
    if (folder.isEmpty())
        return;
    // A trailing "/" goes; the root folder stays "/" for the walk.
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // The button is enabled here so it can serve as Stop once its text changes below.
    scanButton->setEnabled(true);
    if (search.searchRunning)
        return;
    search.searchStop = false;
    search.results.clear();
    if (scanButton->text() == QLatin1String(kScanFile))
        scanButton->setText(QString::fromLatin1(kStop));
    selectedPath->clear();
    StartSearch(folder);
}

void CDialogFile::StartSearch(const QString& startPath)
{
    // The controls stay disabled until ListResults turns them back on.
    SetSearchControlsEnabled(false);
    subfolders->setEnabled(false);
    job::SearchParams params;
    params.startPath = startPath.toStdString();
    params.subfolders = subfolders->isChecked();
    params.formatTime = LocaleTime;
    params.mounts = mounts;
    // The worker fills search and raises its flags, while the bridge carries its messages back to
    // this thread. search must not be cleared while searchRunning is set.
    worker.Start(std::move(params), job::SearchLink{bridge, bridge, jobs.State().currentLogLine, search});
}

void CDialogFile::ScanFile()
{
    // While a search runs, this button stops it instead of scanning.
    if (scanButton->text() == QLatin1String(kStop)) {
        if (Dialogs::Stop(this, QString::fromLatin1(text::kStopQuestion)) != job::kAnswerOk)
            return;
        // The search may have ended while the question was open: a late Yes
        // must not stop the next search before it starts.
        if (scanButton->text() != QLatin1String(kStop) || !search.searchRunning)
            return;
        // The worker checks the flag; the results it still delivers are dropped by ListResults.
        search.searchStop = true;
        scanButton->setText(QString::fromLatin1(kScanFile));
        scanButton->setEnabled(false);
        subfolders->setEnabled(true);
        return;
    }
    // A scan is started only when no other job is busy and a file was chosen. The panel closes
    // with Ok in every case.
    if (!jobs.State().busy && !databasePath.isEmpty()) {
        scanButton->setEnabled(false);
        jobs.StartScan(databasePath.toStdString(), databaseName.toStdString());
    }
    done(job::kAnswerOk);
}

void CDialogFile::ClearList()
{
    resultList->setRowCount(0);
    search.results.clear();
    clearButton->hide();
    scanButton->setEnabled(false);
    selectFolderButton->setEnabled(true);
    // The stop flag is cleared so that the next results are listed again.
    search.searchStop = false;
}

void CDialogFile::CloseDialog()
{
    // The panel refuses to close while the worker still needs it.
    if (search.searchRunning) {
        Dialogs::Message(this, QString::fromLatin1(text::kStopFirst), job::MessageButtons::Ok);
        return;
    }
    done(job::kAnswerNo);
}

void CDialogFile::reject()
{
    // Escape and the window system's close request behave as Close.
    CloseDialog();
}

void CDialogFile::PickResult(int row)
{
    const QTableWidgetItem* item = resultList->item(row, 0);
    if (!item)
        return;
    databasePath = item->text();
    // Both fields take the full path as it stands in the list.
    databaseName = databasePath;
    selectedPath->setText(databasePath);
    // Picking a row clears any earlier stop, so the next search lists its results.
    search.searchStop = false;
    scanButton->setEnabled(true);
    lookIn->setEnabled(true);
    fileType->setEnabled(true);
}

void CDialogFile::SetSearchControlsEnabled(bool enabled)
{
    for (QWidget* widget : {static_cast<QWidget*>(searchButton), static_cast<QWidget*>(selectFileButton),
                            static_cast<QWidget*>(selectFolderButton), static_cast<QWidget*>(lookIn),
                            static_cast<QWidget*>(fileType)})
        widget->setEnabled(enabled);
}

// ---------------------------------------------------------------------------
// Worker messages

std::intptr_t CDialogFile::HandleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (message) {
    case job::UM_SEARCH_PROGRESS:
        SearchProgress(wParam, lParam);
        break;
    case job::UM_SEARCH_RESULTS:
        ListResults();
        break;
    default:
        break;
    }
    // Every message is answered with 0.
    return 0;
}

void CDialogFile::SearchProgress(std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (lParam) {
    case job::kSearchProgressStart:
        // wParam, the total count, becomes the bar's maximum, held between 1 and INT32_MAX so it
        // fits an int and is never below the minimum.
        progress->setRange(1, static_cast<int>(std::clamp<std::uintptr_t>(wParam, 1, INT32_MAX)));
        progress->setValue(1);
        progress->show();
        // Starting at 1, the first step brings the bar to 3.
        StepProgress(progress);
        break;
    case job::kSearchProgressStep:
        StepProgress(progress);
        break;
    case job::kSearchProgressEnd:
        progress->setValue(10);
        progress->hide();
        break;
    default:
        break;
    }
}

void CDialogFile::ListResults()
{
    const bool any = !search.results.empty() || resultList->rowCount() > 0;
    clearButton->setVisible(any);
    clearButton->setEnabled(any);
    // After a stop, the results received are not shown. They are cleared below with the rest.
    if (search.searchStop) {
        clearButton->setEnabled(false);
        scanButton->setEnabled(false);
        selectFileButton->setEnabled(true);
        searchButton->setEnabled(true);
        selectFolderButton->setEnabled(true);
    } else {
        // Repainting is paused while rows are added and turned back on once all are in.
        resultList->setUpdatesEnabled(false);
        for (const job::FILEPROP& file : search.results) {
            const int row = resultList->rowCount();
            resultList->insertRow(row);
            // The pointers follow the column order of the header.
            const std::string* texts[] = {&file.path, &file.size, &file.modified, &file.created, &file.accessed};
            for (int column = 0; column < 5; ++column) {
                auto* cell = new QTableWidgetItem(Q(*texts[column]));
                if (column == 0)
                    cell->setToolTip(cell->text());
                else if (column == 1)
                    cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                resultList->setItem(row, column, cell);
            }
            StepProgress(progress);
        }
        resultList->setUpdatesEnabled(true);
    }
    progress->setValue(10);
    progress->hide();
    SetSearchControlsEnabled(true);
    // Results are cleared once listed, so the next batch from the worker holds only new files.
    search.results.clear();
    // The button is turned back from Stop to Scan File, and stays disabled until a file is picked.
    if (scanButton->text() == QLatin1String(kStop)) {
        scanButton->setText(QString::fromLatin1(kScanFile));
        scanButton->setEnabled(false);
        subfolders->setEnabled(true);
    }
}

// ---------------------------------------------------------------------------
// The worker's dialogs

int CDialogFile::ShowMessageDialog(const std::string& text, job::MessageButtons buttons)
{
    return ShowMessage(text, buttons, job::MessageKind::Information);
}

int CDialogFile::ShowMessage(const std::string& text, job::MessageButtons buttons, job::MessageKind kind)
{
    // While the panel is being destroyed, the worker gets Ok at once instead of a dialog that
    // would hold it up.
    return closing ? job::kAnswerOk : Dialogs::Message(this, Q(text), buttons, kind);
}

int CDialogFile::ShowMessageOk(const std::string& text)
{
    return closing ? job::kAnswerOk : Dialogs::MessageOk(this, Q(text));
}

int CDialogFile::ShowConnectionDialog(job::ConnectionAnswer&)
{
    // The connection dialog always answers No, and the answer object is left as it was.
    return job::kAnswerNo;
}

// ---------------------------------------------------------------------------
// Look

void CDialogFile::FitColumns()
{
    // W: the list's client width; the four narrow columns get
    // (W + 5) / 5 - 22 pixels, the path (W + 5) / 5 + 96.
    const int width = resultList->viewport()->width();
    // For example, a width of 900 gives fifth 181, a path column of 277, and 159 for each other
    // column.
    const int fifth = (width + 5) / 5;
    resultList->setColumnWidth(0, fifth + 96);
    for (int column = 1; column < 5; ++column)
        resultList->setColumnWidth(column, std::max(20, fifth - 22));
}

void CDialogFile::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The column widths follow every resize of the panel.
    FitColumns();
}

void CDialogFile::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QWidget* owner = parentWidget())
        move(owner->window()->geometry().center() - rect().center());
    // The viewport has its real width only once the panel is shown, so the columns are fitted
    // again here.
    FitColumns();
}

void CDialogFile::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // A thin frame: the panel has no window border of its own.
    QPainter painter(this);
    painter.setPen(QColor(0x1d, 0x3f, 0x6e));
    // The rectangle is shrunk by one pixel on the right and bottom so that its lines fall inside
    // the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace ravelin::ui
