#pragma once

// The blob viewer: one blob of a previewed record, read whole from the
// scanned file, shown as a picture, as text, or as a hex dump, with Save As…
// to write its bytes to a file. It opens on the picture when the bytes are
// an image Qt can read, on the text when they read as text, on the hex dump
// otherwise; the user can switch between the views the bytes allow.

#include <cstddef>
#include <vector>

#include <QDialog>
#include <QImage>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace ravelin::ui {

struct BlobView {
    QString caption;              // "BIOLIFE.GRAPHIC, record 3"
    std::vector<std::byte> bytes;
    bool partial = false;         // damage cut the blob short: bytes is what was read
    QString suggestedName;        // the Save As dialog's first file name
};

class CBlobViewer final : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Image, Text, Hex };

    CBlobViewer(QWidget* parent, BlobView view);

    Mode CurrentMode() const { return mode; }
    void ShowMode(Mode shown);
    bool HasImage() const { return !image.isNull(); }
    bool HasText() const { return textReadable; }
    // The line above the views: size, what the bytes are, damage.
    QString Summary() const;
    const QString& Caption() const { return view.caption; }

    QLabel* ImageLabel() const { return imageLabel; }
    QPlainTextEdit* TextView() const { return textView; }
    QPlainTextEdit* HexView() const { return hexView; }
    QPushButton* SaveButton() const { return saveButton; }
    QRadioButton* ModeButton(Mode shown) const;

    // Asks for a file name and writes every byte there; false when the user
    // cancelled or the write failed (a warning then says why).
    bool SaveAs();

    // The hex dump of bytes: 16 bytes a line, the offset, the bytes in hex
    // and their printable ASCII; at most limit bytes, then a line saying how
    // many more there are.
    static QString HexDump(const std::vector<std::byte>& bytes, std::size_t limit);

private:
    BlobView view;
    QImage image;
    std::size_t pictureOffset = 0;  // where the picture starts in the bytes
    bool textReadable = false;
    Mode mode = Mode::Hex;
    QLabel* summaryLabel = nullptr;
    QStackedWidget* pages = nullptr;
    QLabel* imageLabel = nullptr;
    QPlainTextEdit* textView = nullptr;
    QPlainTextEdit* hexView = nullptr;
    QRadioButton* imageButton = nullptr;
    QRadioButton* textButton = nullptr;
    QRadioButton* hexButton = nullptr;
    QPushButton* saveButton = nullptr;
};

}  // namespace ravelin::ui
