/*
 * Runs the update wizard: a painted side panel beside three stacked pages (start, check, download)
 * with Back, Next and Cancel below. Next leads from the start page to the check page, whose
 * single-shot timer runs the updater's check on this thread and sets the texts and buttons from
 * its result. From the check page, Next leads to the download page, whose timer starts
 * CUpdateThread; the downloader reports through the final page's setters, which pass each change
 * to the page's own thread. The sheet, the thread and the updater share UpdateState, whose
 * updateCancelled flag carries a cancel in both directions. RunUpdateCommand shows the sheet
 * modally and yields true only after an accepted, uncancelled download.
 */
#include "update/cupdatepropertysheet.h"

#include <algorithm>
#include <climits>

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "update/versioncheck.h"

namespace ravelin::update {

namespace {

// Only the side panel paints this; the title bar shows kPageTitle.
constexpr char kSheetTitle[] = "Update Wizard";
constexpr char kPageTitle[] = "Ravelin Update Wizard";
constexpr char kWelcomeText[] = "Welcome to the Varentis Korvane update wizard";
constexpr char kIntroText[] =
    "Update wizard checks for the latest updates available and updates product if a newer version is available "
    "online.";
constexpr char kAdviceText[] =
    "It is strongly recommended that you close all other running applications before clicking 'Next'. This will "
    "help prevent any conflict during the update process.";
constexpr char kContinueText[] = "Click Next to continue...";
constexpr char kCheckingText[] = "Checking for updates...";
constexpr char kMajorReleaseText[] = "A new major release is available.";
constexpr char kVisitText[] = "Visit upgrade page";
constexpr char kDownloadingHeading[] = "Downloading files...";
constexpr char kSavingText[] = "Saving file:";
// The "Update" value is read with room for this many bytes.
constexpr int kAddressLength = 1024;
// Number of dots in the ring and of animation frames: at one frame per 80 ms tick, the bright dot
// goes round once every 960 ms.
constexpr int kDotCount = 12;

QLabel* Heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

QLabel* Paragraph(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

void MakeWhite(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget->setPalette(palette);
    // Without auto-fill the palette's white Window colour would not be painted behind the widget.
    widget->setAutoFillBackground(true);
}

// The page picture: the application's icon.
QLabel* Picture(QWidget* parent)
{
    auto* picture = new QLabel(parent);
    // With no application icon set, the pixmap is null and the label stays empty.
    picture->setPixmap(QApplication::windowIcon().pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop | Qt::AlignRight);
    return picture;
}

// A page body: the heading with the picture beside it, then the content.
QVBoxLayout* PageLayout(QWidget* page, const QString& heading)
{
    MakeWhite(page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(18, 16, 18, 12);
    auto* top = new QHBoxLayout;
    // The heading takes all spare width, which keeps the picture at the right edge.
    top->addWidget(Heading(heading, page), 1);
    top->addWidget(Picture(page));
    layout->addLayout(top);
    layout->addSpacing(8);
    return layout;
}

// The side panel with the wizard's name.
class SidePanel final : public QWidget {
public:
    // The fixed width leaves every extra pixel of a resize to the pages.
    explicit SidePanel(QWidget* parent) : QWidget(parent) { setFixedWidth(150); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor(0x1d, 0x3f, 0x6e));
        gradient.setColorAt(1, QColor(0x6f, 0x9c, 0xd4));
        painter.fillRect(rect(), gradient);
        painter.drawPixmap(16, 20, QApplication::windowIcon().pixmap(64, 64));
        QFont font = painter.font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.2);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // The text box starts at y 100, below the 64-pixel icon drawn from y 20 to 84; width minus
        // 24 leaves 16 pixels on the left and 8 on the right.
        painter.drawText(QRect(16, 100, width() - 24, 80), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         QString::fromLatin1(kSheetTitle));
    }
};

}  // namespace

// ---------------------------------------------------------------------------

CAnimateCtrl::CAnimateCtrl(QWidget* parent) : QWidget(parent)
{
    // Dots sit 14 pixels from the centre with radius 3, so they reach 17 pixels out, inside the
    // 20-pixel half-width.
    setFixedSize(40, 40);
    timer = new QTimer(this);
    timer->setInterval(80);
    connect(timer, &QTimer::timeout, this, [this] {
        // Each tick moves the head one dot on, wrapping after the last.
        frame = (frame + 1) % kDotCount;
        update();
    });
}

void CAnimateCtrl::Play()
{
    show();
    // Stop hides the control, so Play has to show it again.
    timer->start();
}

void CAnimateCtrl::Stop()
{
    // A check that has ended shows no turning ring, not even a still one.
    timer->stop();
    hide();
}

bool CAnimateCtrl::IsPlaying() const
{
    return timer->isActive();
}

void CAnimateCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < kDotCount; ++i) {
        // Age counts how many steps dot i trails the head. With frame 3, dot 3 has age 0 and alpha
        // 255, dot 1 has age 2 and alpha 219, and the oldest, age 11, has alpha 57. A stopped ring
        // draws every dot at 60.
        const int age = (frame - i + kDotCount) % kDotCount;
        QColor color(0x1d, 0x3f, 0x6e);
        color.setAlpha(IsPlaying() ? 255 - age * 18 : 60);
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        painter.save();
        // Each dot turns by 30 degrees more (360 / 12); save and restore make every rotation start
        // from the centred origin.
        painter.rotate(360.0 * i / kDotCount);
        painter.drawEllipse(QPointF(0, -14), 3, 3);
        painter.restore();
    }
}

// ---------------------------------------------------------------------------

CUpdateStartPage::CUpdateStartPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CUpdateStartPage"));
    setWindowTitle(QString::fromLatin1(kPageTitle));
    QVBoxLayout* layout = PageLayout(this, QString::fromLatin1(kWelcomeText));
    layout->addWidget(Paragraph(QString::fromLatin1(kIntroText), this));
    layout->addSpacing(8);
    layout->addWidget(Paragraph(QString::fromLatin1(kAdviceText), this));
    layout->addStretch();
    layout->addWidget(Paragraph(QString::fromLatin1(kContinueText), this));
}

CUpdateProcessPage::CUpdateProcessPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CUpdateProcessPage"));
    setWindowTitle(QString::fromLatin1(kPageTitle));
    QVBoxLayout* layout = PageLayout(this, QString::fromLatin1(kCheckingText));
    auto* row = new QHBoxLayout;
    animation = new CAnimateCtrl(this);
    // EnterCheckPage sets this text again on every visit.
    statusText = Paragraph(QString::fromLatin1(kSearchingText), this);
    statusText->setObjectName(QStringLiteral("statusText"));
    row->addWidget(animation, 0, Qt::AlignTop);
    row->addWidget(statusText, 1);
    layout->addLayout(row);
    layout->addSpacing(12);
    // The notice and the link stay hidden unless RunCheck reports a major release.
    notice = Paragraph(QString::fromLatin1(kMajorReleaseText), this);
    layout->addWidget(notice);
    // The href is never opened as it stands: linkActivated goes to VisitUpgradePage, which reads
    // the address from the settings.
    link = new QLabel(QStringLiteral("<a href=\"upgrade\" style=\"color:#0000ff;\">%1</a>").arg(kVisitText), this);
    link->setTextFormat(Qt::RichText);
    link->setCursor(Qt::PointingHandCursor);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    layout->addWidget(link);
    layout->addStretch();
}

CUpdateFinalPage::CUpdateFinalPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CUpdateFinalPage"));
    setWindowTitle(QString::fromLatin1(kPageTitle));
    QVBoxLayout* layout = PageLayout(this, QString::fromLatin1(kDownloadingHeading));
    statusText = Paragraph(QString::fromLatin1(kSavingText), this);
    // Stays empty until the downloader names a file through SetFileText.
    fileText = Paragraph(QString(), this);
    layout->addWidget(statusText);
    layout->addWidget(fileText);
    layout->addSpacing(8);
    auto* values = new QHBoxLayout;
    values->addWidget(new QLabel(QStringLiteral("Time elapsed:"), this));
    elapsedText = new QLabel(this);
    values->addWidget(elapsedText, 1);
    layout->addLayout(values);
    auto* rates = new QHBoxLayout;
    rates->addWidget(new QLabel(QStringLiteral("Transfer rate:"), this));
    rateText = new QLabel(this);
    rates->addWidget(rateText, 1);
    layout->addLayout(rates);
    layout->addSpacing(8);
    progress = new QProgressBar(this);
    progress->setTextVisible(false);
    layout->addWidget(progress);
    layout->addStretch();
}

template <typename Call>
void CUpdateFinalPage::OnPageThread(Call call)
{
    // The downloader calls the setters from CUpdateThread, and widgets may only be touched on
    // their own thread. A call from another thread is queued to the page's thread. The lambdas
    // capture their texts and numbers by value, so they stay valid after the caller returns.
    if (QThread::currentThread() == thread())
        call();
    else
        QMetaObject::invokeMethod(this, call, Qt::QueuedConnection);
}

void CUpdateFinalPage::SetStatusText(const QString& text)
{
    OnPageThread([this, text] { statusText->setText(text); });
}

void CUpdateFinalPage::SetFileText(const QString& text)
{
    OnPageThread([this, text] { fileText->setText(text); });
}

void CUpdateFinalPage::SetValueTexts(const QString& elapsed, const QString& rate)
{
    OnPageThread([this, elapsed, rate] {
        elapsedText->setText(elapsed);
        rateText->setText(rate);
    });
}

void CUpdateFinalPage::SetProgressRange(qint64 size)
{
    OnPageThread([this, size] {
        // QProgressBar holds ints, so sizes are divided by scale to fit. For 5,000,000,000 bytes,
        // scale is 5e9 / INT_MAX + 1 = 3 and the range is 0 to 1,666,666,666. For 1000 bytes,
        // scale is 1. The floor of 1 keeps SetProgress from dividing by zero, even for a negative
        // size.
        scale = std::max<qint64>(1, size / INT_MAX + 1);
        progress->setRange(0, static_cast<int>(size / scale));
        progress->setValue(0);
    });
}

void CUpdateFinalPage::SetProgress(qint64 position)
{
    OnPageThread([this, position] {
        // The clamp keeps a position past the announced size at the maximum.
        const qint64 units = position / scale;
        progress->setValue(static_cast<int>(std::min<qint64>(units, progress->maximum())));
    });
}

// ---------------------------------------------------------------------------

CUpdateThread::CUpdateThread(CAutoUpdater& updater, UpdateState& state, DownloadListener& page, QObject* parent)
    : QThread(parent), updater(updater), state(state), page(page)
{
}

void CUpdateThread::run()
{
    // The flag is cleared before each download, so an earlier cancel does not stop this one;
    // DownloadEnded reads the result through Result().
    state.updateCancelled = false;
    result = updater.DownloadUpdate(state, page);
}

// ---------------------------------------------------------------------------

CUpdatePropertySheet::CUpdatePropertySheet(QWidget* parent, CAutoUpdater& updater, UpdateState& state,
                                           CAutoUpdater::SettingReader settings, UrlOpener urlOpener)
    : QDialog(parent), updater(updater), state(state), settings(std::move(settings)), urlOpener(std::move(urlOpener))
{
    setObjectName(QStringLiteral("CUpdatePropertySheet"));
    // The pages' own caption stands in the title bar, as in every wizard.
    setWindowTitle(QString::fromLatin1(kPageTitle));
    MakeWhite(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(new SidePanel(this));
    pages = new QStackedWidget(this);
    // CurrentPage and ShowPage compare stack indices with kStartPage, kCheckPage and
    // kDownloadPage, so this order of addWidget must match those constants.
    startPage = new CUpdateStartPage(pages);
    checkPage = new CUpdateProcessPage(pages);
    downloadPage = new CUpdateFinalPage(pages);
    pages->addWidget(startPage);
    pages->addWidget(checkPage);
    pages->addWidget(downloadPage);
    body->addWidget(pages, 1);
    outer->addLayout(body, 1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 8, 12, 10);
    buttons->addStretch();
    backButton = new QPushButton(QStringLiteral("< Back"), this);
    nextButton = new QPushButton(QStringLiteral("Next >"), this);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    nextButton->setDefault(true);
    buttons->addWidget(backButton);
    buttons->addWidget(nextButton);
    buttons->addSpacing(8);
    buttons->addWidget(cancelButton);
    outer->addLayout(buttons);
    resize(620, 400);

    // Both timers defer their work by startDelay, so the page switch first returns to the event
    // loop and the new page is shown before the check or the download begins.
    checkTimer = new QTimer(this);
    checkTimer->setSingleShot(true);
    downloadTimer = new QTimer(this);
    downloadTimer->setSingleShot(true);
    thread = new CUpdateThread(updater, state, *downloadPage, this);

    connect(nextButton, &QPushButton::clicked, this, &CUpdatePropertySheet::Next);
    connect(backButton, &QPushButton::clicked, this, &CUpdatePropertySheet::Back);
    // Cancel reaches the overridden reject, which refuses while a download is pending or running.
    connect(cancelButton, &QPushButton::clicked, this, &CUpdatePropertySheet::reject);
    connect(checkTimer, &QTimer::timeout, this, &CUpdatePropertySheet::RunCheck);
    connect(downloadTimer, &QTimer::timeout, this, &CUpdatePropertySheet::StartDownload);
    // The sheet lives on the UI thread, so DownloadEnded runs there even though the signal comes
    // from the worker's end.
    connect(thread, &QThread::finished, this, &CUpdatePropertySheet::DownloadEnded);
    connect(checkPage->Link(), &QLabel::linkActivated, this, &CUpdatePropertySheet::VisitUpgradePage);

    // The start page; Back is disabled as it is created.
    pages->setCurrentIndex(kStartPage);
    backButton->setEnabled(false);
}

CUpdatePropertySheet::~CUpdatePropertySheet()
{
    // Raising the shared flag asks the downloader to stop. The wait keeps the thread from
    // outliving the updater, the state and the page it uses.
    if (thread->isRunning()) {
        state.updateCancelled = true;
        thread->wait();
    }
}

int CUpdatePropertySheet::CurrentPage() const
{
    return pages->currentIndex();
}

bool CUpdatePropertySheet::Downloading() const
{
    // The timer check also covers the gap between entering the page and the thread starting.
    return thread->isRunning() || downloadTimer->isActive();
}

void CUpdatePropertySheet::ShowPage(int index)
{
    pages->setCurrentIndex(index);
    if (index == kCheckPage)
        EnterCheckPage();
    else if (index == kDownloadPage)
        EnterDownloadPage();
}

void CUpdatePropertySheet::Next()
{
    // Next does nothing on the download page, where it is disabled anyway.
    switch (CurrentPage()) {
    case kStartPage:
        backButton->setEnabled(true);
        ShowPage(kCheckPage);
        break;
    case kCheckPage:
        ShowPage(kDownloadPage);
        break;
    default:
        break;
    }
}

void CUpdatePropertySheet::Back()
{
    // Back acts only on the check page; the download page hides it.
    if (CurrentPage() != kCheckPage)
        return;
    // Stopping the timer keeps a pending check from running after the user has returned to the
    // start page.
    checkTimer->stop();
    backButton->setEnabled(false);
    nextButton->setEnabled(true);
    ShowPage(kStartPage);
}

void CUpdatePropertySheet::EnterCheckPage()
{
    // Resets the texts and hides the notice and link, so a second visit shows nothing of the
    // previous result; both buttons stay disabled until RunCheck ends.
    checkPage->StatusText()->setText(QString::fromLatin1(kSearchingText));
    nextButton->setEnabled(false);
    backButton->setEnabled(false);
    checkPage->Notice()->hide();
    checkPage->Link()->hide();
    checkTimer->start(startDelay);
}

void CUpdatePropertySheet::RunCheck()
{
    CAnimateCtrl* animation = checkPage->Animation();
    animation->Play();
    checkResult = updater.CheckForUpdate();
    QLabel* status = checkPage->StatusText();
    bool next = false;
    bool notice = false;
    // Next is enabled only for the three results that report a newer version; the notice and link
    // appear for a major release or for both lines new.
    switch (checkResult) {
    case kCheckNewVersion:
        status->setText(QString::fromStdString(NewUpdateText(updater.NewVersion().toStdString())));
        next = true;
        break;
    case kCheckNewMajorRelease:
        status->setText(QString::fromLatin1(kAllUpdatesText));
        notice = true;
        next = true;
        break;
    case kCheckBothLinesNew:
        status->setText(QString::fromStdString(NewUpdateText(updater.NewVersion().toStdString())));
        notice = true;
        next = true;
        break;
    case kCheckNoConnection:
        status->setText(QString::fromLatin1(kNoConnectionText));
        break;
    case kCheckFileUnavailable:
    case kCheckNoInstalledVersion:
        status->setText(QString::fromLatin1(kAllUpdatesText));
        break;
    case kCheckUpToDate:
        status->setText(QString::fromLatin1(kUpdatedText));
        break;
    default:
        // An unreadable version: the text stays and the animation runs on.
        break;
    }
    // Every result except an unreadable version stops and hides the ring.
    if (checkResult != kCheckUnreadable)
        animation->Stop();
    checkPage->Notice()->setVisible(notice);
    checkPage->Link()->setVisible(notice);
    nextButton->setEnabled(next);
    // Back is enabled whatever the result, so the user can return and check again.
    backButton->setEnabled(true);
}

void CUpdatePropertySheet::VisitUpgradePage()
{
    // The address is cut to kAddressLength characters; an empty value or a missing opener does
    // nothing.
    const QString address = settings(QStringLiteral("Update")).left(kAddressLength);
    if (!address.isEmpty() && urlOpener)
        urlOpener(QUrl::fromUserInput(address));
}

void CUpdatePropertySheet::EnterDownloadPage()
{
    // With Back hidden and Next and Cancel disabled, the user can only wait until DownloadEnded.
    backButton->hide();
    nextButton->setEnabled(false);
    cancelButton->setEnabled(false);
    // A placeholder range until the downloader calls SetProgressRange.
    downloadPage->Progress()->setRange(0, 100);
    downloadPage->Progress()->setValue(0);
    // -1 marks that there is no result yet.
    downloadResult = -1;
    downloadTimer->start(startDelay);
}

void CUpdatePropertySheet::StartDownload()
{
    thread->start();
}

void CUpdatePropertySheet::DownloadEnded()
{
    downloadResult = thread->Result();
    // Accepts only when all four hold: the download finished, nothing cancelled it, an installer
    // path was set and that file exists.
    if (downloadResult == kDownloadDone && !state.updateCancelled && !state.installerPath.isEmpty() &&
        QFileInfo::exists(state.installerPath)) {
        accept();
        return;
    }
    // No installer: the user learns it and can leave.
    if (downloadResult != kDownloadDone)
        downloadPage->SetStatusText(QString::fromLatin1(kNoConnectionText));
    // The thread has ended and the timer is idle, so reject now passes. A finished download that
    // was cancelled or left no file keeps its status text.
    cancelButton->setEnabled(true);
}

void CUpdatePropertySheet::reject()
{
    if (Downloading())
        return;
    // Marks the cancel so RunUpdateCommand reports false.
    state.updateCancelled = true;
    QDialog::reject();
}

bool RunUpdateCommand(QWidget* parent, CAutoUpdater& updater, UpdateState& state,
                      const CAutoUpdater::SettingReader& settings, const UrlOpener& urlOpener)
{
    CUpdatePropertySheet sheet(parent, updater, state, settings, urlOpener);
    sheet.exec();
    // The updater's CloseInternet is reached only on the accepted, uncancelled path.
    if (state.updateCancelled || sheet.result() != QDialog::Accepted)
        return false;
    updater.CloseInternet();
    return true;
}

}  // namespace ravelin::update
