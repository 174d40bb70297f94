/*
 * Builds the blob folder's and blob files' names from table names, tells a blob's content type
 * from its first bytes, opens the blob folder without following a link, and streams one blob into
 * a fresh file. BlobFileWriter holds back the first kBlobTypeBytes bytes until the type, and with
 * it the extension and file name, can be told. It then creates the FreshFile, writes the held
 * bytes and every later piece, and Finish either commits the file or discards it. Type detection
 * goes through PictureOffset, which looks past an 8-byte graphic header only when the picture
 * behind it is recognised.
 */
#include "extract/blobfiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin::extract {
namespace {

// Little-endian: bytes[at] is the lowest byte. Bytes past the span's end count as zero, so a
// two-byte span 42 4D gives 0x4D42.
std::uint32_t ReadLong(std::span<const std::byte> bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
        value |= std::to_integer<std::uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

bool UnsafeInFileName(unsigned char c)
{
    // Control characters and DEL are replaced just like the listed punctuation.
    if (c < 0x20 || c == 0x7F)
        return true;
    switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return true;
    default:
        return false;
    }
}

std::string NumberedName(std::string_view tableName, std::uint32_t number)
{
    // Table "Orders", number 3 gives "OrdersBlob3"; the stem, not the raw name, is used.
    return BlobFileNameStem(tableName) + "Blob" + std::to_string(number);
}

// The content type of a picture's first bytes; length: the picture's bytes.
std::string PictureType(std::span<const std::byte> head, std::uint64_t length)
{
    // Fewer than four bytes cannot match the four-byte table, nor the six-byte bitmap test.
    if (head.size() < 4)
        return {};
    // The four-byte table comes first; only when it gives nothing is the length-checked bitmap
    // header tried.
    if (std::string type = DetectBlobType(ReadLong(head, 0)); !type.empty())
        return type;
    // A bitmap file starts with "BM" and its own size.
    if (head.size() >= 6 && head[0] == std::byte{'B'} && head[1] == std::byte{'M'} && length >= 6 &&
        ReadLong(head, 2) == length) {
        return "bmp";
    }
    return {};
}

std::string SystemText(int error)
{
    return std::generic_category().message(error);
}

}  // namespace

std::filesystem::path BlobFolderPath(const std::filesystem::path& targetPath)
{
    // Only the file name is prefixed; the folder sits in the target's own parent folder.
    return targetPath.parent_path() / (std::string(kBlobFolderPrefix) + targetPath.filename().string());
}

std::string BlobFileNameStem(std::string_view tableName)
{
    std::string stem;
    // Stays true through leading replacements, so "/.x" gives "__x": the point after the replaced
    // slash still counts as leading.
    bool leading = true;
    for (const char ch : tableName) {
        const auto c = static_cast<unsigned char>(ch);
        // "..a/b" gives "__a_b": both leading points and the slash become "_", and the point test
        // stops after "a".
        if (UnsafeInFileName(c) || (leading && c == '.')) {
            stem += '_';
        } else {
            stem += ch;
            leading = false;
        }
    }
    if (stem.size() > kMaxNameStemBytes) {
        // stem[cut] is valid here because the stem is longer than the limit; the byte at the cut
        // is the first one dropped.
        std::size_t cut = kMaxNameStemBytes;
        // Step back over continuation bytes so no UTF-8 character is split.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0u) == 0x80u)
            --cut;
        // When a two-byte character starts at byte 199, the cut steps back to 199 and the whole
        // character is dropped, leaving 199 bytes.
        stem.resize(cut);
    }
    if (stem.empty())
        stem = "_";
    return stem;
}

std::filesystem::path BlobValuePath(const std::filesystem::path& folder, std::string_view tableName,
                                    std::uint32_t number)
{
    return folder / NumberedName(tableName, number);
}

std::filesystem::path BlobFilePath(const std::filesystem::path& folder, std::string_view tableName,
                                   std::uint32_t number, std::string_view extension)
{
    // An empty extension still leaves the point: "OrdersBlob3.".
    return folder / (NumberedName(tableName, number) + "." + std::string(extension));
}

std::string DetectBlobType(std::uint32_t firstBytes)
{
    switch (firstBytes) {
    case 0x00364D42u:  // "BM6" 00
    case 0xFCB64D42u:  // "BM" B6 FC
        return "bmp";
    case 0x38464947u:  // "GIF8"
        return "gif";
    case 0x46445025u:  // "%PDF"
        return "pdf";
    case 0x474E5089u:  // 89 "PNG"
        return "png";
    case 0xE0FFD8FFu:  // FF D8 FF E0
    case 0xE1FFD8FFu:  // FF D8 FF E1
        return "jpeg";
    default:
        return {};
    }
}

std::size_t PictureOffset(std::span<const std::byte> head, std::uint64_t length)
{
    // A blob whose first bytes are already a known picture starts at 0, even if they could also be
    // read as a graphic header.
    if (!PictureType(head, length).empty())
        return 0;
    // Graphic field header: count 1, a kind, the picture's size; the picture follows.
    constexpr std::size_t kGraphicHeader = 8;
    // The header is taken only when the size field equals the length less 8 and a recognised
    // picture follows it; otherwise the offset stays 0.
    if (head.size() > kGraphicHeader && head[0] == std::byte{1} && head[1] == std::byte{0} &&
        length > kGraphicHeader && ReadLong(head, 4) == length - kGraphicHeader &&
        !PictureType(head.subspan(kGraphicHeader), length - kGraphicHeader).empty())
        return kGraphicHeader;
    return 0;
}

std::string DetectBlobType(std::span<const std::byte> head, std::uint64_t length)
{
    const std::size_t offset = PictureOffset(head, length);
    // The min keeps subspan in range; offset is 8 only when length exceeds 8, so the subtraction
    // cannot wrap.
    return PictureType(head.subspan(std::min(offset, head.size())), length - offset);
}

int OpenBlobFolder(const std::filesystem::path& folder, std::string* errorText)
{
    // mkdir neither follows a link nor replaces anything in the folder's place.
    int error = ::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST ? 0 : errno;
    if (error == 0) {
        // O_NOFOLLOW with O_DIRECTORY makes a link or a non-folder in the folder's place fail here
        // instead of being opened.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        error = errno;
    }
    // The error text is built only when the caller asks for it; the descriptor result alone
    // reports failure.
    if (errorText) {
        std::string reason = SystemText(error);
        struct stat status {};
        // A link is checked with lstat first, so its message wins over the errno-based one.
        if (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            reason = "a link is in the folder's place, nothing is written through it";
        else if (error == ENOTDIR || error == EEXIST)
            reason = "something that is not a folder is in its place";
        *errorText = folder.string() + ": " + reason;
    }
    return -1;
}

BlobFileWriter::BlobFileWriter(int folderFd, std::filesystem::path folder, std::string tableName, std::uint32_t number,
                               std::uint64_t length, std::optional<std::string> extension)
    : folderFd_(folderFd),
      folder_(std::move(folder)),
      tableName_(std::move(tableName)),
      number_(number),
      length_(length),
      fixedExtension_(std::move(extension))
{
}

BlobFileWriter::~BlobFileWriter() = default;

std::filesystem::path BlobFileWriter::filePath() const
{
    return BlobFilePath(folder_, tableName_, number_, extension_);
}

bool BlobFileWriter::Open()
{
    // Set before anything can fail, so Finish never calls Open a second time after a failed open.
    opened_ = true;
    // Before this line extension_ is empty, so filePath() names a file ending in a bare point.
    extension_ = fixedExtension_ ? *fixedExtension_ : DetectBlobType(head_, length_);
    const std::filesystem::path path = filePath();
    file_ = std::make_unique<FreshFile>(folderFd_, path.filename().string(), path.string());
    std::vector<std::byte> held;
    // Swapping leaves head_ empty, so the held bytes are written once and their storage is
    // released afterwards.
    held.swap(head_);
    return WriteOut(held);
}

bool BlobFileWriter::WriteOut(std::span<const std::byte> bytes)
{
    if (file_->Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        return true;
    failed_ = true;
    errorText_ = file_->ErrorText();
    return false;
}

bool BlobFileWriter::Write(std::span<const std::byte> bytes)
{
    if (failed_)
        return false;
    if (!opened_) {
        // Pieces of 10 and 20 bytes: the first is held whole (10 < 16); the second gives 6 more,
        // Open writes the 16 held bytes, and the remaining 14 are written below.
        const std::size_t take = std::min(bytes.size(), kBlobTypeBytes - head_.size());
        head_.insert(head_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (head_.size() < kBlobTypeBytes)
            return true;
        if (!Open())
            return false;
    }
    return WriteOut(bytes);
}

bool BlobFileWriter::Finish()
{
    // A blob shorter than kBlobTypeBytes, empty ones included, never triggered Open in Write, so
    // its file is created here from what is held.
    if (!failed_ && !opened_)
        Open();
    // A failed open or write discards the partial file instead of committing it.
    if (failed_) {
        Abandon();
        return false;
    }
    if (!file_->Commit()) {
        failed_ = true;
        errorText_ = file_->ErrorText();
        return false;
    }
    return true;
}

void BlobFileWriter::Abandon()
{
    // Nothing to discard when the file was never opened.
    if (file_)
        file_->Discard();
}

}  // namespace ravelin::extract
