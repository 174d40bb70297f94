/*
 * Tests the blob output helpers: the folder named beside a target file, the sanitised stems of
 * blob value and blob file names, content-type detection from leading bytes and total length,
 * BlobFileWriter, and OpenBlobFolder. The writer tests open the blob folder once with
 * OpenBlobFolder and pass its descriptor to each BlobFileWriter. Each writer then takes its data
 * in pieces through Write and ends with Finish, after which filePath and errorText are read. Every
 * test works inside a ScratchDir and lists the whole folder at the end, so a stray extra or
 * temporary file fails it.
 */
#include "extract/blobfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "fixture/fixturewriter.h"
#include "ods/scratchdir.h"

namespace ravelin::extract {
namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using ods::testing::ScratchDir;

// Reads a whole file. A failed read gives empty bytes, so a missing file compares equal to an
// empty blob instead of stopping the test.
Bytes FileBytes(const fs::path& path)
{
    return fixture::ReadFileBytes(path).value_or(Bytes{});
}

// Every file below root, as paths relative to it.
std::vector<std::string> FilesBelow(const fs::path& root)
{
    std::vector<std::string> files;
    // The iterator yields folders as well as files, so a folder left in place shows up as its own
    // entry, as TBlob5./inside does below. Sorting makes comparisons independent of directory
    // order.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files.push_back(fs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

bool ValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Classifies each lead byte by its top bits: below 0x80 is one byte, 110xxxxx two,
        // 1110xxxx three and 11110xxx four. Anything else, such as a stray 10xxxxxx byte, gives 0
        // and fails. For \xC3\xA9, 0xC3 >> 5 is 6, so n is 2, and 0xA9 & 0xC0 is 0x80, a valid
        // continuation.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A lead byte promising more bytes than remain, as a character cut at the end would, also
        // fails.
        if (n == 0 || i + n > text.size())
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

TEST(BlobFolderPath, BesideTheTarget)
{
    // The folder is the target's own file name prefixed with BlobData_ and placed in the target's
    // parent. Spaces are kept, and a bare relative name gives a relative folder.
    EXPECT_EQ(BlobFolderPath("/data/new.ib"), fs::path("/data/BlobData_new.ib"));
    EXPECT_EQ(BlobFolderPath("/data/Repaired Target.gdb"), fs::path("/data/Repaired Target.gdb").parent_path() /
                                                               "BlobData_Repaired Target.gdb");
    EXPECT_EQ(BlobFolderPath("new.ib"), fs::path("BlobData_new.ib"));
}

TEST(BlobFileNames, FormsOfTheValueAndTheFile)
{
    const fs::path folder("/data/BlobData_new.ib");
    // A value path is table name, Blob and the value number with no extension. A file path adds a
    // point and the detected content type.
    EXPECT_EQ(BlobValuePath(folder, "T1", 6), folder / "T1Blob6");
    EXPECT_EQ(BlobFilePath(folder, "BIOLIFE", 12, "bmp"), folder / "BIOLIFEBlob12.bmp");
    // No content type: the name ends with the point.
    EXPECT_EQ(BlobFilePath(folder, "JOB", 1, ""), folder / "JOBBlob1.");
}

// Table names read from a damaged file may hold anything.
TEST(BlobFileNames, HostileTableNamesStayInsideTheFolder)
{
    struct Case {
        std::string name;
        std::string stem;
    };
    // 199 bytes of A followed by the two-byte é puts the character across the cut. The expected
    // stem is just the 199 A's, so the cut drops the whole character and what follows rather than
    // keeping half of it.
    const std::string longName = std::string(199, 'A') + "\xC3\xA9" + "tail";  // é across the 200-byte cut
    // The dots of ., .. and ../../ and the leading dot of .hidden become underscores, while the
    // inner dots of A..B stay. Slashes, backslashes, control bytes, DEL and :*?"<>| also become
    // underscores. UTF-8 letters and plain underscores pass unchanged, and an empty name becomes a
    // single underscore.
    const Case cases[] = {
        {"../../etc/passwd", "______etc_passwd"},
        {"..", "__"},
        {".", "_"},
        {"", "_"},
        {"/absolute", "_absolute"},
        {"a\\b", "a_b"},
        {"line\nbreak\x01\x7f", "line_break__"},
        {".hidden", "_hidden"},
        {"A..B", "A..B"},
        {"C:*?\"<>|", "C_______"},
        {"NOM_\xC3\xA9T\xC3\xA9", "NOM_\xC3\xA9T\xC3\xA9"},
        {"EMPLOYEE_PROJECT", "EMPLOYEE_PROJECT"},
        {longName, std::string(199, 'A')},
    };
    const fs::path folder("/data/BlobData_new.ib");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = BlobFileNameStem(c.name);
        EXPECT_EQ(stem, c.stem);
        // Whatever the input, every stem must stay valid UTF-8 and within kMaxNameStemBytes.
        EXPECT_TRUE(ValidUtf8(stem));
        EXPECT_LE(stem.size(), kMaxNameStemBytes);
        // Both path forms must land directly in the folder and never be . or .., so no table name
        // can climb out of the folder or name the folder itself.
        for (const fs::path& path : {BlobValuePath(folder, c.name, 1), BlobFilePath(folder, c.name, 1, "png")}) {
            EXPECT_EQ(path.parent_path(), folder);
            EXPECT_NE(path.filename(), "..");
            EXPECT_NE(path.filename(), ".");
        }
    }
}

TEST(DetectBlobType, TheFourByteTable)
{
    struct Case {
        std::uint32_t value;
        const char* extension;
    };
    // The last four values must give no type. 0xDBFFD8FF differs from the two jpeg words only in
    // its top byte, and 0x424D0036 holds the bytes of the first bmp word in reverse order.
    const Case cases[] = {
        {0x00364D42u, "bmp"}, {0xFCB64D42u, "bmp"}, {0x38464947u, "gif"}, {0x46445025u, "pdf"},
        {0x474E5089u, "png"}, {0xE0FFD8FFu, "jpeg"}, {0xE1FFD8FFu, "jpeg"},
        {0x00000000u, ""},    {0x01000001u, ""},     {0xDBFFD8FFu, ""},   {0x424D0036u, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DetectBlobType(c.value), c.extension);
    }
}

TEST(DetectBlobType, FromTheFirstBytesAndTheLength)
{
    struct Case {
        const char* name;
        const char* hex;
        std::uint64_t length;
        const char* extension;
    };
    // A bitmap counts only when the length it carries matches the blob's. The four bytes after the
    // first two, f63e0000 read low byte first, are 0x3ef6, so length 0x3ef6 gives bmp and 0x3ef7
    // gives nothing. With the eight-byte prefix 01000001f63e0000 in front, the blob must be 0x3ef6
    // + 8 long, and the type comes from the bytes after the prefix. Text after the prefix, a wrong
    // total, or fewer than four bytes give no type.
    const Case cases[] = {
        {"png", "89504e470d0a1a0a", 100, "png"},
        {"pdf", "255044462d312e34", 100, "pdf"},
        {"jpeg", "ffd8ffe000104a46", 100, "jpeg"},
        {"bitmap of the length it names", "424df63e0000", 0x3ef6, "bmp"},
        {"bitmap naming another length", "424df63e0000", 0x3ef7, ""},
        {"graphic field header before a bitmap", "01000001f63e0000424df63e0000", 0x3ef6 + 8, "bmp"},
        {"graphic field header before a png", "01000001f63e000089504e47", 0x3ef6 + 8, "png"},
        {"graphic field header of another size", "01000001f63e0000424df63e0000", 0x3ef6 + 9, ""},
        {"graphic field header before text", "010000010500000048656c6c6f", 13, ""},
        {"text", "4d4241207265717569726564", 14, ""},
        {"three bytes", "424d36", 3, ""},
        {"nothing", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DetectBlobType(fixture::FromHex(c.hex), c.length), c.extension);
    }
}

TEST(BlobFileWriter, WritesThePiecesUnderTheDetectedType)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    struct Case {
        const char* name;
        Bytes data;
        std::size_t piece;
        const char* file;
    };
    // A png header padded with 0x5a to 5000 bytes. Written both in 7-byte pieces and in one piece,
    // it must come out identical and named .png, so detection cannot depend on how the data was
    // split.
    Bytes png = fixture::FromHex("89504e470d0a1a0a0000000d49484452");
    png.resize(5000, std::byte{0x5a});
    const Case cases[] = {
        {"png in pieces of 7 bytes", png, 7, "TBlob1.png"},
        {"png in one piece", png, png.size(), "TBlob2.png"},
        {"text shorter than the bytes held back", fixture::ToBytes("short"), 2, "TBlob3."},
        {"empty blob", Bytes{}, 1, "TBlob4."},
    };
    // One folder descriptor serves every writer in the loop and is closed only at the end.
    const int folderFd = OpenBlobFolder(dir.path());
    ASSERT_GE(folderFd, 0);
    std::uint32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ++number gives 1 to 4, matching the expected file names. The blob's full length is
        // passed before any bytes are written.
        BlobFileWriter writer(folderFd, dir.path(), "T", ++number, c.data.size());
        // subspan takes min(piece, what remains), so the last piece may be shorter. For the empty
        // blob the loop never runs, and Finish alone must still produce an empty TBlob4. with no
        // type.
        for (std::size_t at = 0; at < c.data.size(); at += c.piece)
            ASSERT_TRUE(writer.Write(std::span<const std::byte>(c.data).subspan(at, std::min(c.piece, c.data.size() - at))));
        ASSERT_TRUE(writer.Finish()) << writer.errorText();
        EXPECT_EQ(writer.filePath(), dir.path() / c.file);
        EXPECT_EQ(FileBytes(dir.path() / c.file), c.data);
    }
    // The exact listing shows that no temporary or extra file is left in the folder.
    EXPECT_EQ(FilesBelow(dir.path()),
              (std::vector<std::string>{"TBlob1.png", "TBlob2.png", "TBlob3.", "TBlob4."}));
    ::close(folderFd);
}

// A blob file replaces what an earlier run left under its name, a link
// included (the link itself, never the file it points at); a folder in its
// place is reported and left as it is. No temporary file stays behind.
TEST(BlobFileWriter, ReplacesWhatIsInItsPlaceOrSaysWhyNot)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path outside = dir.path() / "outside.txt";
    std::ofstream(outside) << "keep";
    // The blob folder sits beside new.ib inside the scratch dir, so outside.txt lies outside it.
    const fs::path folder = BlobFolderPath(dir.path() / "new.ib");
    const int folderFd = OpenBlobFolder(folder);
    ASSERT_GE(folderFd, 0);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        bool written;
    };
    // Each case plants something under the blob's future name before the writer starts. written
    // says whether Finish must succeed.
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, true},
        {"an older, longer file", [](const fs::path& file) { std::ofstream(file) << std::string(500, 'o'); }, true},
        {"a link to a file outside", [&outside](const fs::path& file) { fs::create_symlink(outside, file); }, true},
        {"a link to nowhere",
         [&dir](const fs::path& file) { fs::create_symlink(dir.path() / "nowhere", file); }, true},
        {"a folder", [](const fs::path& file) { fs::create_directories(file / "inside"); }, false},
    };
    const Bytes data = fixture::ToBytes("the blob's bytes, more than sixteen of them");
    std::uint32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected path is built independently with an empty type, since this text gets none,
        // and must equal writer.filePath().
        const fs::path file = BlobFilePath(folder, "T", ++number, "");
        c.plant(file);
        BlobFileWriter writer(folderFd, folder, "T", number, data.size());
        ASSERT_TRUE(writer.Write(data));
        EXPECT_EQ(writer.Finish(), c.written) << writer.errorText();
        EXPECT_EQ(writer.filePath(), file);
        if (c.written) {
            // The name must now hold a plain file with the new data, not a link that was written
            // through.
            EXPECT_FALSE(fs::is_symlink(file));
            EXPECT_EQ(FileBytes(file), data);
        } else {
            // The error names the path followed by the system's text for a folder in the way, and
            // the folder keeps its contents.
            EXPECT_NE(writer.errorText().find(file.string() + ": Is a directory"), std::string::npos)
                << writer.errorText();
            EXPECT_TRUE(fs::is_directory(file / "inside"));
        }
    }
    // outside.txt still says keep, and nothing appeared at the dangling link's target, so each
    // write replaced the link itself.
    EXPECT_EQ(FileBytes(outside), fixture::ToBytes("keep"));
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
    // TBlob5. stays a folder with its inside entry, and no temporary file remains.
    EXPECT_EQ(FilesBelow(folder), (std::vector<std::string>{"TBlob1.", "TBlob2.", "TBlob3.", "TBlob4.", "TBlob5.",
                                                            "TBlob5./inside"}));
    ::close(folderFd);
}

// The blob folder is made when missing and used when it is a folder;
// anything else in its place (a file, a link, even one to a folder) is
// refused with the folder named and nothing is written through it.
TEST(OpenBlobFolder, MakesOrOpensAFolderAndRefusesAnythingElse)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directory(elsewhere);
    struct Case {
        const char* target;
        std::function<void(const fs::path&)> plant;
        const char* refusal;  // nullptr: opened
    };
    // no-parent/x.ib puts the blob folder under a folder that does not exist. The blob folder is
    // not made along with its parents, and the system's error text is reported.
    const Case cases[] = {
        {"missing.ib", [](const fs::path&) {}, nullptr},
        {"existing.ib", [](const fs::path& folder) { fs::create_directory(folder); }, nullptr},
        {"file.ib", [](const fs::path& folder) { std::ofstream(folder) << "a file"; },
         "something that is not a folder is in its place"},
        {"link.ib", [&elsewhere](const fs::path& folder) { fs::create_directory_symlink(elsewhere, folder); },
         "a link is in the folder's place, nothing is written through it"},
        {"no-parent/x.ib", [](const fs::path&) {}, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const fs::path folder = BlobFolderPath(dir.path() / c.target);
        // plant acts on the blob folder path itself, not on the target.
        c.plant(folder);
        std::string error;
        const int fd = OpenBlobFolder(folder, &error);
        if (c.refusal == nullptr) {
            EXPECT_GE(fd, 0) << error;
            // symlink_status does not follow links, so this passes only for a real folder.
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
            if (fd >= 0)
                ::close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            // Refusals read as the folder path, a colon and a space, then the reason.
            EXPECT_EQ(error, folder.string() + ": " + c.refusal);
        }
    }
    // Nothing was created in the link's target, so the refused link was not written through.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace ravelin::extract
