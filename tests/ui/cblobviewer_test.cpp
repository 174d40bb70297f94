/*
 * Checks that CBlobViewer picks its view from the blob's bytes. Pictures open as an image,
 * including a picture behind an 8-byte graphic field header. UTF-8 or code-page bytes open as
 * text, and bytes with zeros or control codes open as a hex dump. Each table row builds a viewer
 * and compares its mode, enabled buttons, summary and view content, then forces the hex view and
 * checks that a view the content doesn't allow cannot be chosen. Further cases pin HexDump's line
 * layout and limit, and SaveAs, whose file dialog and warning are answered and recorded through
 * scripted Dialogs.
 */
#include "ui/cblobviewer.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/dialogs.h"
#include "ui/uitext.h"

using namespace ravelin;
using namespace ravelin::ui;

namespace {

// Copies the QByteArray's bytes into the std::byte vector that BlobView takes; an empty array
// gives an empty vector.
std::vector<std::byte> Bytes(const QByteArray& data)
{
    return {reinterpret_cast<const std::byte*>(data.constData()),
            reinterpret_cast<const std::byte*>(data.constData()) + data.size()};
}

QByteArray PictureBytes(const char* format)
{
    // Encodes a 4 x 3 solid picture in the named Qt image format, so the summaries can expect "4 x
    // 3" and the exact encoded size.
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return data;
}

// A file that cannot be opened yields an empty array, so a failed save shows up as a byte mismatch
// in the comparison.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Registered so CBlobViewer::Mode can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(CBlobViewer::Mode)

class CBlobViewerTest : public QObject {
    Q_OBJECT
private slots:
    // Scripted mode makes dialogs take queued answers and record what they show instead of
    // blocking; cleanup turns it off after each test.
    void init() { Dialogs::SetScripted(true); }
    void cleanup() { Dialogs::SetScripted(false); }

    void ViewFollowsTheContent_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<CBlobViewer::Mode>("mode");
        QTest::addColumn<QString>("text");     // the text view's content, when the bytes read as text
        QTest::addColumn<QString>("summary");  // the start of the summary line
        QTest::newRow("BMP picture") << PictureBytes("BMP") << CBlobViewer::Mode::Image << QString()
                                     << QStringLiteral("%1 bytes, a 4 x 3 BMP picture").arg(PictureBytes("BMP").size());
        QTest::newRow("PNG picture") << PictureBytes("PNG") << CBlobViewer::Mode::Image << QString()
                                     << QStringLiteral("%1 bytes, a 4 x 3 PNG picture").arg(PictureBytes("PNG").size());
        // Four fixed bytes, then the picture's length as a quint32 in host byte order, then the
        // picture; the summary counts everything, the picture size plus the 8 header bytes.
        QTest::newRow("picture behind a graphic field header")
            << QByteArray("\x01\x00\x00\x01", 4) +
                   QByteArray::fromRawData(reinterpret_cast<const char*>(std::array<quint32, 1>{
                                               static_cast<quint32>(PictureBytes("BMP").size())}.data()), 4) +
                   PictureBytes("BMP")
            << CBlobViewer::Mode::Image << QString()
            << QStringLiteral("%1 bytes, a 4 x 3 BMP picture after a graphic field header of 8 bytes")
                   .arg(PictureBytes("BMP").size() + 8);
        // 2 letters, 4 multi-byte bytes, 1 letter, CR LF, 8, tab and 3 make 21 bytes; the text
        // view shows the CR LF pair as one newline while the summary counts the raw bytes.
        QTest::newRow("UTF-8 text") << QByteArray("Gr\xC3\xBC\xC3\x9F" "e\r\nline two\ttab") << CBlobViewer::Mode::Text
                                    << QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e\nline two\ttab")
                                    << QStringLiteral("21 bytes, text");
        // Bytes that are not valid UTF-8 are read through a single-byte code page, so the expected
        // text is their UTF-8 rendering while the summary still counts 14 raw bytes.
        QTest::newRow("code-page text") << QByteArray("caf\xE9 au lait \x80") << CBlobViewer::Mode::Text
                                        << QString::fromUtf8("caf\xC3\xA9 au lait \xE2\x82\xAC")
                                        << QStringLiteral("14 bytes, text");
        QTest::newRow("zero bytes make it binary") << QByteArray("ab\0cd", 5) << CBlobViewer::Mode::Hex << QString()
                                                   << QStringLiteral("5 bytes, binary");
        // Eight control bytes plus five letters make 13; the control bytes alone make the blob
        // binary.
        QTest::newRow("control bytes make it binary")
            << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08words") << CBlobViewer::Mode::Hex << QString()
            << QStringLiteral("13 bytes, binary");
        // Empty input counts as text, so its text button stays enabled and the fallback check at
        // the end is skipped.
        QTest::newRow("empty") << QByteArray() << CBlobViewer::Mode::Text << QString() << QStringLiteral("0 bytes, empty");
    }

    void ViewFollowsTheContent()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(CBlobViewer::Mode, mode);
        QFETCH(QString, text);
        QFETCH(QString, summary);
        CBlobViewer viewer(nullptr, BlobView{QStringLiteral("T.C, record 1"), Bytes(bytes), false, {}});
        QCOMPARE(viewer.windowTitle(), QString::fromLatin1(text::kBlobViewerTitle));
        QCOMPARE(viewer.CurrentMode(), mode);
        QVERIFY2(viewer.Summary().startsWith(summary), qPrintable(viewer.Summary()));
        // Only the view the content allows has its button enabled; the hex button is left out here
        // because every blob has a hex dump.
        QCOMPARE(viewer.ModeButton(CBlobViewer::Mode::Image)->isEnabled(), mode == CBlobViewer::Mode::Image);
        QCOMPARE(viewer.ModeButton(CBlobViewer::Mode::Text)->isEnabled(), mode == CBlobViewer::Mode::Text);
        QVERIFY(viewer.ModeButton(mode)->isChecked());
        if (mode == CBlobViewer::Mode::Text)
            QCOMPARE(viewer.TextView()->toPlainText(), text);
        if (mode == CBlobViewer::Mode::Image)
            QVERIFY(!viewer.ImageLabel()->pixmap().isNull());
        // Every blob has its hex dump; a view the bytes do not allow falls
        // back to it.
        viewer.ModeButton(CBlobViewer::Mode::Hex)->click();
        QCOMPARE(viewer.CurrentMode(), CBlobViewer::Mode::Hex);
        // The hex view equals HexDump with a 1 MiB (1 << 20) limit, the same cap that the save
        // test's 3 MiB blob runs into.
        QCOMPARE(viewer.HexView()->toPlainText(), CBlobViewer::HexDump(Bytes(bytes), std::size_t{1} << 20));
        if (mode != CBlobViewer::Mode::Text) {
            // Asking for text on a blob that doesn't read as text leaves the viewer in hex.
            viewer.ShowMode(CBlobViewer::Mode::Text);
            QCOMPARE(viewer.CurrentMode(), CBlobViewer::Mode::Hex);
        }
    }

    void HexDumpLines()
    {
        // Twenty bytes make one full line of 16 and a last line of 4, whose non-printable byte
        // shows as a dot; the last line's 11 hex characters plus 39 spaces fill the 50 columns
        // that a full line's two groups of 8 and their gaps take.
        const std::vector<std::byte> bytes = Bytes(QByteArray("ABCDEFGHIJKLMNOPQRS\x01"));
        // The last line's ASCII stands in the column of the full lines'.
        QCOMPARE(CBlobViewer::HexDump(bytes, 64),
                 QStringLiteral("00000000  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\n"
                                "00000010  51 52 53 01") +
                     QString(39, QLatin1Char(' ')) + QStringLiteral("QRS.\n"));
        // A limit shows the first lines and says how many bytes remain.
        QCOMPARE(CBlobViewer::HexDump(bytes, 16),
                 QStringLiteral("00000000  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\n"
                                "... 4 more bytes\n"));
    }

    void SaveAsWritesEveryByte()
    {
        QTemporaryDir dir;
        // Larger than the views show: the file still gets every byte.
        QByteArray data(3 << 20, '\0');
        // Each byte is i * 7 truncated to char, so a byte written at a wrong offset changes the
        // compared data.
        for (int i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7);
        // With the third BlobView field true, the summary carries kBlobPartialText; the last field
        // is the file name the save dialog offers.
        CBlobViewer viewer(nullptr, BlobView{QStringLiteral("T.C, record 9"), Bytes(data), true,
                                             QStringLiteral("T_C_9.bin")});
        QVERIFY(viewer.Summary().contains(QString::fromLatin1(text::kBlobPartialText)));
        QVERIFY(viewer.Summary().contains(QStringLiteral("Save As writes them all")));
        // 3 MiB of data against the 1 MiB view limit leaves 2 MiB reported as remaining.
        QVERIFY(viewer.HexView()->toPlainText().endsWith(QStringLiteral("... %1 more bytes\n").arg((3 << 20) - (1 << 20))));

        const QString path = dir.filePath(QStringLiteral("saved.bin"));
        // PushFile queues the path the next scripted file dialog returns; TakeShown hands back the
        // dialogs recorded since the last call and clears them.
        Dialogs::PushFile(path);
        QVERIFY(viewer.SaveAs());
        QCOMPARE(FileBytes(path), data);
        QList<Dialogs::Shown> shown = Dialogs::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, Dialogs::Kind::SaveFile);
        QCOMPARE(shown[0].text, QStringLiteral("T_C_9.bin"));

        // Cancelled: nothing written, nothing said.
        Dialogs::PushFile(QString());
        QVERIFY(!viewer.SaveAs());
        // Only the save dialog itself is recorded, with no warning after a cancel.
        QCOMPARE(Dialogs::TakeShown().size(), 1);

        // A folder that does not exist: a warning names the file.
        const QString nowhere = dir.filePath(QStringLiteral("no such folder/saved.bin"));
        Dialogs::PushFile(nowhere);
        QVERIFY(!viewer.SaveAs());
        shown = Dialogs::TakeShown();
        // The save dialog is recorded first, then the warning.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1].kind, Dialogs::Kind::Warning);
        QVERIFY(shown[1].text.contains(nowhere));
    }
};

QTEST_MAIN(CBlobViewerTest)
#include "cblobviewer_test.moc"
