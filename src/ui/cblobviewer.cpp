/*
 * A dialog that shows one blob's bytes as a picture, as text or as a hex dump, and writes them to
 * a file on request. The constructor decides once what the bytes can be: it tries Qt's image
 * loading past any graphic field header and tests the leading bytes for text. Those two results,
 * held in image and textReadable, switch the mode buttons on or off and choose the first view.
 * ShowMode() keeps the stacked pages and the radio buttons in step. Summary() and SaveAs() work
 * from the same bytes.
 */
#include "ui/cblobviewer.h"

#include <algorithm>

#include <QBuffer>
#include <QButtonGroup>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "extract/blobfiles.h"
#include "ods/textcodec.h"
#include "ui/dialogs.h"
#include "ui/uitext.h"

namespace ravelin::ui {
namespace {

// The views hold the first bytes of a large blob only; Save As writes all.
constexpr std::size_t kShownTextBytes = 4u << 20;
// The summary's note about large blobs is tested against this limit, which is smaller than the
// text view's.
constexpr std::size_t kShownHexBytes = 1u << 20;

QByteArray Raw(const std::vector<std::byte>& bytes)
{
    // No bytes are copied: the array points into bytes, which must stay alive and unchanged while
    // the array is in use.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Text: no zero byte and hardly any control byte other than tab, line feed
// and carriage return; well-formed UTF-8 is read as UTF-8, anything else in
// the code page the file's texts are read in.
bool ReadAsText(const std::vector<std::byte>& bytes, QString& text)
{
    // Only the shown head is tested and decoded, so a blob that turns binary past the first 4 MiB
    // still opens as text.
    const std::size_t length = std::min(bytes.size(), kShownTextBytes);
    const std::span<const std::byte> head(bytes.data(), length);
    std::size_t controls = 0;
    for (const std::byte b : head) {
        const auto c = std::to_integer<unsigned char>(b);
        // A single zero byte marks the bytes as binary.
        if (c == 0)
            return false;
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
            ++controls;
    }
    // More than 2% control bytes rejects the text. For example, 1000 bytes with 21 controls gives
    // 1050 > 1000 and is rejected, while 20 controls gives exactly 1000 and passes. Empty bytes
    // give 0 > 0, so they count as text.
    if (controls * 50 > length)
        return false;
    bool wellFormed = false;
    std::string utf8 = ods::DecodeUtf8Text(head, wellFormed);
    // The UTF-8 result is thrown away unless every byte formed valid UTF-8.
    if (!wellFormed)
        utf8 = ods::DecodeText(head);
    text = QString::fromStdString(utf8);
    return true;
}

}  // namespace

CBlobViewer::CBlobViewer(QWidget* parent, BlobView shownView) : QDialog(parent), view(std::move(shownView))
{
    setObjectName(QStringLiteral("CBlobViewer"));
    setWindowTitle(QString::fromLatin1(text::kBlobViewerTitle));
    resize(760, 560);

    {
        // A graphic field keeps a short header before its picture.
        const QByteArray raw = Raw(view.bytes);
        // Only the first kBlobTypeBytes bytes are passed for the header test, together with the
        // full size.
        pictureOffset = extract::PictureOffset(
            std::span<const std::byte>(view.bytes.data(), std::min(view.bytes.size(), extract::kBlobTypeBytes)),
            view.bytes.size());
        image = QImage::fromData(raw.mid(static_cast<qsizetype>(pictureOffset)));
        // When nothing decodes after the header, the whole blob is tried as a picture and the
        // offset is reset. This keeps Summary() and the view in agreement about where the picture
        // starts.
        if (image.isNull() && pictureOffset != 0) {
            pictureOffset = 0;
            image = QImage::fromData(raw);
        }
    }
    QString text;
    // Both tests must finish before the buttons are built, because their enabled state and the
    // first view depend on them.
    textReadable = ReadAsText(view.bytes, text);

    auto* outer = new QVBoxLayout(this);
    auto* caption = new QLabel(view.caption, this);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(caption);
    summaryLabel = new QLabel(this);
    summaryLabel->setWordWrap(true);
    outer->addWidget(summaryLabel);

    auto* modeRow = new QHBoxLayout;
    imageButton = new QRadioButton(QStringLiteral("&Picture"), this);
    textButton = new QRadioButton(QStringLiteral("&Text"), this);
    hexButton = new QRadioButton(QStringLiteral("He&x"), this);
    auto* group = new QButtonGroup(this);
    for (QRadioButton* button : {imageButton, textButton, hexButton}) {
        group->addButton(button);
        modeRow->addWidget(button);
    }
    modeRow->addStretch();
    outer->addLayout(modeRow);
    // The Hex button is never disabled: the dump can show any bytes.
    imageButton->setEnabled(HasImage());
    textButton->setEnabled(HasText());

    pages = new QStackedWidget(this);
    imageLabel = new QLabel(this);
    imageLabel->setAlignment(Qt::AlignCenter);
    // A blob that is no picture leaves the label empty; its page can still be reached only through
    // ShowMode, which redirects to Hex.
    if (HasImage())
        imageLabel->setPixmap(QPixmap::fromImage(image));
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(imageLabel);
    scroll->setWidgetResizable(true);
    pages->addWidget(scroll);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    textView = new QPlainTextEdit(this);
    textView->setReadOnly(true);
    textView->setPlainText(text);
    pages->addWidget(textView);
    hexView = new QPlainTextEdit(this);
    hexView->setReadOnly(true);
    hexView->setFont(fixed);
    hexView->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The dump is built once, up front, from at most kShownHexBytes bytes.
    hexView->setPlainText(HexDump(view.bytes, kShownHexBytes));
    pages->addWidget(hexView);
    outer->addWidget(pages, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    saveButton = new QPushButton(QStringLiteral("&Save As…"), this);
    auto* closeButton = new QPushButton(QStringLiteral("&Close"), this);
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    outer->addLayout(buttons);

    // Checking one button in the group unchecks another, which sends toggled(false); only the true
    // signal switches the view.
    connect(imageButton, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ShowMode(Mode::Image);
    });
    connect(textButton, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ShowMode(Mode::Text);
    });
    connect(hexButton, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ShowMode(Mode::Hex);
    });
    connect(saveButton, &QPushButton::clicked, this, [this] { SaveAs(); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);

    summaryLabel->setText(Summary());
    // The first view is the picture when there is one, then the text, and otherwise the dump.
    ShowMode(HasImage() ? Mode::Image : HasText() ? Mode::Text : Mode::Hex);
    closeButton->setDefault(true);
}

QRadioButton* CBlobViewer::ModeButton(Mode shown) const
{
    return shown == Mode::Image ? imageButton : shown == Mode::Text ? textButton : hexButton;
}

void CBlobViewer::ShowMode(Mode shown)
{
    // A mode the bytes do not allow falls back to the hex dump.
    if ((shown == Mode::Image && !HasImage()) || (shown == Mode::Text && !HasText()))
        shown = Mode::Hex;
    mode = shown;
    // The page indexes follow the order in which the constructor added them: scroll area 0, text
    // 1, hex 2.
    pages->setCurrentIndex(shown == Mode::Image ? 0 : shown == Mode::Text ? 1 : 2);
    QRadioButton* button = ModeButton(shown);
    // setChecked emits toggled, which calls ShowMode again with the same mode. At that point the
    // button is already checked, so the call ends there.
    if (!button->isChecked())
        button->setChecked(true);
}

QString CBlobViewer::Summary() const
{
    QString summary = QStringLiteral("%1 bytes").arg(view.bytes.size());
    if (HasImage()) {
        // QBuffer needs a modifiable array, so the slice is held in a local array.
        QByteArray raw = Raw(view.bytes).mid(static_cast<qsizetype>(pictureOffset));
        QBuffer buffer(&raw);
        buffer.open(QIODevice::ReadOnly);
        // The format is detected from the same bytes image was loaded from, starting at
        // pictureOffset.
        const QString format = QString::fromLatin1(QImageReader::imageFormat(&buffer)).toUpper();
        summary += QStringLiteral(", a %1 x %2 %3 picture").arg(image.width()).arg(image.height()).arg(format);
        if (pictureOffset != 0)
            summary += QStringLiteral(" after a graphic field header of %1 bytes").arg(pictureOffset);
    } else if (HasText()) {
        // HasText is true for empty bytes, so that case is named apart.
        summary += view.bytes.empty() ? QStringLiteral(", empty") : QStringLiteral(", text");
    } else {
        summary += QStringLiteral(", binary");
    }
    if (view.bytes.size() > kShownHexBytes)
        summary += QStringLiteral("; the views show the first bytes, Save As writes them all");
    if (view.partial)
        summary += QStringLiteral("\n") + QString::fromLatin1(text::kBlobPartialText);
    return summary;
}

bool CBlobViewer::SaveAs()
{
    // An empty path means the user cancelled, and nothing is written.
    const QString path = Dialogs::SaveBlobFile(this, view.suggestedName);
    if (path.isEmpty())
        return false;
    QFile file(path);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (written) {
        const QByteArray raw = Raw(view.bytes);
        written = file.write(raw) == raw.size();
        // flush runs even after a short write, so a failure from either one makes the save fail.
        written = file.flush() && written;
    }
    if (!written) {
        // The reason is read while the file is still open.
        const QString reason = file.errorString();
        file.close();
        Dialogs::Warning(this, QString::fromLatin1(text::kBlobSaveFailedText) + QStringLiteral("\n") + path +
                                   QStringLiteral("\n") + reason);
        return false;
    }
    file.close();
    return true;
}

QString CBlobViewer::HexDump(const std::vector<std::byte>& bytes, std::size_t limit)
{
    const std::size_t shown = std::min(bytes.size(), limit);
    QString out;
    // About 80 characters a line are reserved, with two extra lines for the tail and rounding.
    out.reserve(static_cast<qsizetype>((shown / 16 + 2) * 80));
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t line = 0; line < shown; line += 16) {
        QString hex;
        QString ascii;
        // Past the last byte, a short final line is padded with blanks so the ASCII column stays
        // aligned.
        for (std::size_t i = line; i < line + 16; ++i) {
            if (i < shown) {
                const auto c = std::to_integer<unsigned char>(bytes[i]);
                hex += QLatin1Char(digits[c >> 4]);
                hex += QLatin1Char(digits[c & 15]);
                ascii += c >= 0x20 && c < 0x7F ? QLatin1Char(static_cast<char>(c)) : QLatin1Char('.');
            } else {
                hex += QStringLiteral("  ");
            }
            // After the eighth byte of a line, an extra space splits the sixteen into two halves.
            // For example, 0x41 at position 0 writes "41 " in the hex part and 'A' in the ASCII
            // part.
            hex += i == line + 7 ? QStringLiteral("  ") : QStringLiteral(" ");
        }
        // The offset is written as 8 uppercase hex digits padded with zeros, such as "00000010"
        // for the second line.
        out += QStringLiteral("%1  ").arg(static_cast<qulonglong>(line), 8, 16, QLatin1Char('0')).toUpper();
        out += hex;
        out += QLatin1Char(' ');
        out += ascii;
        out += QLatin1Char('\n');
    }
    if (bytes.size() > shown)
        out += QStringLiteral("... %1 more bytes\n").arg(bytes.size() - shown);
    return out;
}

}  // namespace ravelin::ui
