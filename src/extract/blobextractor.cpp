/*
 * Writes the blob values of table records to files in a folder, and reads single blob values into
 * memory. WriteBlobFile streams one located blob through a BlobFileWriter, and ExtractBlob wraps
 * that for a single id. BlobExtraction keeps state for one table at a time: a folder descriptor
 * opened on first need, a BlobStore for the table, the ids seen so far, and the values noted while
 * BlobValuePath handed out file paths. ExtractTableBlobs then uses those noted values to write
 * files under the same numbers and extensions. When none were noted, it numbers every indexed blob
 * header from 1.
 */
#include "extract/blobextractor.h"

#include <algorithm>

#include <unistd.h>

#include "ods/textcodec.h"

namespace ravelin::extract {

// The file is sized from the header's length, and the store streams pieces into the writer. The
// stop flag can end the read early, and an extension that is given overrides the content type
// test.
BlobFileResult WriteBlobFile(ods::BlobStore& store, const ods::BlobLocation& location, int folderFd,
                             const std::filesystem::path& folder, std::string_view tableName, std::uint32_t number,
                             const std::atomic<bool>* stop, const std::string* extension)
{
    BlobFileResult result;
    const auto header = store.ReadHeader(location);
    // With no readable header, the result is returned as default-constructed and no writer is
    // created.
    if (!header)
        return result;
    BlobFileWriter writer(folderFd, folder, std::string(tableName), number, header->length,
                          extension != nullptr ? std::optional<std::string>(*extension) : std::nullopt);
    const ods::BlobReadResult read =
        store.Read(location, [&writer](std::span<const std::byte> bytes) { return writer.Write(bytes); }, stop);
    result.read = read.status;
    // Missing returns with the writer untouched, Stopped abandons it, and Refused finishes it only
    // to collect its error text. Complete and Partial both go on to be finished and placed, so a
    // partial blob still counts as written.
    switch (read.status) {
    case ods::BlobReadStatus::Missing:
        return result;
    case ods::BlobReadStatus::Stopped:
        writer.Abandon();
        return result;
    case ods::BlobReadStatus::Refused:
        writer.Finish();  // puts nothing in place
        result.errorText = writer.errorText();
        return result;
    case ods::BlobReadStatus::Complete:
    case ods::BlobReadStatus::Partial:
        break;
    }
    // Finishing can fail even after a full read; the writer's error text is then passed back and
    // written stays false.
    if (!writer.Finish()) {
        result.errorText = writer.errorText();
        return result;
    }
    result.written = true;
    result.file = writer.filePath();
    return result;
}

BlobFileResult ExtractBlob(const ods::ReadingContext& context, const ods::PageList& lists, std::uint32_t relationId,
                           const BlobId& id, const std::filesystem::path& folder, std::string_view tableName,
                           std::uint32_t number)
{
    // A fresh store is made for this one call. A blob that cannot be located gives an empty result
    // with no error text.
    ods::BlobStore store(context, lists, relationId);
    const auto location = store.Locate(id);
    if (!location)
        return BlobFileResult{};
    BlobFileResult result;
    // The folder is opened only for this call and closed right after the write.
    const int folderFd = OpenBlobFolder(folder, &result.errorText);
    if (folderFd < 0)
        return result;
    result = WriteBlobFile(store, *location, folderFd, folder, tableName, number);
    ::close(folderFd);
    return result;
}

std::optional<std::string> BlobTypeAt(ods::BlobStore& store, const ods::BlobLocation& location)
{
    // Only the first kBlobTypeBytes bytes are read. DetectBlobType gets those together with the
    // full length taken from the header. The read status is ignored, so a short or damaged blob
    // simply yields fewer head bytes.
    const auto header = store.ReadHeader(location);
    if (!header)
        return std::nullopt;
    std::vector<std::byte> head;
    store.Read(location, [&head](std::span<const std::byte> bytes) {
        // take stops head from growing past kBlobTypeBytes when a piece is larger than what is
        // still needed.
        const std::size_t take = std::min(bytes.size(), kBlobTypeBytes - head.size());
        head.insert(head.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        return head.size() < kBlobTypeBytes;  // enough read: end the read
    });
    return DetectBlobType(head, header->length);
}

ods::BlobReadStatus ReadShownBlob(const ods::ReadingContext& context, const ods::PageList& lists,
                                  const catalogue::TableNode& table, std::span<const BlobId> shown, const BlobId& id,
                                  std::vector<std::byte>& bytes)
{
    // Nothing is written: the extraction's folder is never created.
    BlobExtraction extraction{std::filesystem::path{}};
    // The id being read is added to the shown ids if none of them has the same relation and record
    // number, so the numbering fit below covers it.
    std::vector<BlobId> ids(shown.begin(), shown.end());
    const bool listed = std::any_of(ids.begin(), ids.end(), [&id](const BlobId& other) {
        return other.relationId == id.relationId && other.recordNumber == id.recordNumber;
    });
    if (!listed)
        ids.push_back(id);
    // Fitting with the whole list marks the store as fitted, so LocateValue will not refit on a
    // miss. Because the table name matches, that store is the one ReadBlobValue reuses.
    extraction.FitValueNumbering(context, lists, table, ids);
    return extraction.ReadBlobValue(context, lists, table, id, bytes);
}

// Only the path is set here; the folder is opened on first need by OpenFolder.
BlobExtraction::BlobExtraction(const std::filesystem::path& targetPath) : folder_(BlobFolderPath(targetPath)) {}

BlobExtraction::~BlobExtraction()
{
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

bool BlobExtraction::OpenFolder()
{
    // The open is tried only once. A failure stays in folderError_ and is never retried, and later
    // calls just report whether the descriptor is valid.
    if (!folderTried_) {
        folderTried_ = true;
        folderFd_ = OpenBlobFolder(folder_, &folderError_);
    }
    return folderFd_ >= 0;
}

std::optional<ods::BlobLocation> BlobExtraction::LocateValue(const ods::ReadingContext& context,
                                                             const ods::PageList& lists,
                                                             const catalogue::TableNode& table, const BlobId& id)
{
    // A new table name, a missing store or a differing relation id resets all per-table state,
    // including the noted values.
    if (table.name != notedTable_ || !valueStore_ || valueStore_->relationId() != table.relationId) {
        notedTable_ = table.name;
        notedValues_.clear();
        valueStore_ = std::make_unique<ods::BlobStore>(context, lists, table.relationId);
        valueIds_.clear();
        idsAtLastFit_ = 0;
        fittedWhole_ = false;
    }
    valueIds_.push_back(id);
    std::optional<ods::BlobLocation> location = valueStore_->Locate(id);
    // On a miss the numbering is refitted with every id seen so far, but only when no whole fit
    // was done, the id belongs to this table's relation, and the id count has at least doubled
    // since the last fit. With misses at every step, fits happen at 1, 2, 4 and 8 ids.
    if (!location && !fittedWhole_ && id.relationId == table.relationId && valueIds_.size() >= 2 * idsAtLastFit_) {
        valueStore_->FitRecordNumbering(valueIds_);
        idsAtLastFit_ = valueIds_.size();
        location = valueStore_->Locate(id);
    }
    return location;
}

void BlobExtraction::FitValueNumbering(const ods::ReadingContext& context, const ods::PageList& lists,
                                       const catalogue::TableNode& table, std::span<const BlobId> ids)
{
    notedTable_ = table.name;
    notedValues_.clear();
    valueStore_ = std::make_unique<ods::BlobStore>(context, lists, table.relationId);
    valueIds_.clear();
    idsAtLastFit_ = 0;
    valueStore_->FitRecordNumbering(ids);
    // LocateValue clears fittedWhole_ only when it resets the state for a new table; until then no
    // refit happens on a miss.
    fittedWhole_ = true;
}

std::string BlobExtraction::BlobValuePath(const ods::ReadingContext& context, const ods::PageList& lists,
                                          const catalogue::TableNode& table, std::uint32_t valueNumber,
                                          const BlobId& id)
{
    // The extension stays empty when the blob cannot be located or its type is not recognised.
    const std::optional<ods::BlobLocation> location = LocateValue(context, lists, table, id);
    std::string extension;
    if (location)
        extension = BlobTypeAt(*valueStore_, *location).value_or(std::string());
    // The value is noted before the folder check, so ExtractTableBlobs still visits it even when
    // no path can be given.
    notedValues_.push_back({valueNumber, id, extension});
    // No folder to write into: the column names no file.
    if (!OpenFolder())
        return {};
    return BlobFilePath(folder_, table.name, valueNumber, extension).string();
}

ods::BlobReadStatus BlobExtraction::ReadBlobValue(const ods::ReadingContext& context, const ods::PageList& lists,
                                                  const catalogue::TableNode& table, const BlobId& id,
                                                  std::vector<std::byte>& bytes, const std::atomic<bool>* stop)
{
    // bytes is cleared first, so Missing leaves it empty; for Stopped or Partial it holds whatever
    // pieces arrived.
    bytes.clear();
    const std::optional<ods::BlobLocation> location = LocateValue(context, lists, table, id);
    if (!location)
        return ods::BlobReadStatus::Missing;
    const ods::BlobReadResult result = valueStore_->Read(
        *location,
        [&bytes](std::span<const std::byte> piece) {
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            return true;
        },
        stop);
    return result.status;
}

TableBlobSummary BlobExtraction::ExtractTableBlobs(const ods::ReadingContext& context, const ods::PageList& lists,
                                                   const catalogue::TableNode& table, job::WorkerLink& link,
                                                   job::WorkerDialogs* dialogs)
{
    TableBlobSummary summary;
    std::vector<NotedValue> values;
    // Noted values are taken only when they were noted for this table. All per-table state is then
    // cleared, so a later table starts fresh, and this method works with its own store.
    if (table.name == notedTable_)
        values.swap(notedValues_);
    notedTable_.clear();
    notedValues_.clear();
    valueStore_.reset();
    valueIds_.clear();

    ods::BlobStore store(context, lists, table.relationId);
    // Each blob to write: its number in the file name, its record, and the
    // extension its value was given (none: the content type test decides).
    struct Blob {
        std::uint32_t number = 0;
        std::optional<ods::BlobLocation> location;
        std::optional<std::string> extension;
    };
    std::vector<Blob> blobs;
    if (!values.empty()) {
        std::vector<BlobId> ids;
        ids.reserve(values.size());
        for (const NotedValue& value : values)
            ids.push_back(value.id);
        // The store is fitted with the noted ids before locating them; an id that still cannot be
        // located counts as missing below.
        store.FitRecordNumbering(ids);
        for (const NotedValue& value : values)
            blobs.push_back({value.number, store.Locate(value.id), value.extension});
    } else {
        std::uint32_t number = 0;
        // With nothing noted, every indexed header record is numbered from 1 in the order given,
        // and the content type test picks each extension.
        for (const ods::BlobLocation& location : store.IndexedHeaderRecords(&link.stopRequested))
            blobs.push_back({++number, location, std::nullopt});
    }

    link.Progress(job::kProgressStart, static_cast<std::intptr_t>(blobs.size()));
    bool errorShown = false;
    // Every failure is counted, but only the first is logged and shown in a dialog.
    const auto reportError = [&](const std::string& text) {
        ++summary.failed;
        if (errorShown)
            return;
        errorShown = true;
        link.Log("Blob files could not be written: " + ods::ShownText(text));
        if (dialogs)
            dialogs->ShowMessageOk(text);
    };
    for (const Blob& blob : blobs) {
        const std::uint32_t number = blob.number;
        const std::optional<ods::BlobLocation>& location = blob.location;
        // The stop request is checked before each blob. A stop during a write also breaks out,
        // skipping that blob's progress step.
        if (link.Stopped()) {
            summary.stopped = true;
            break;
        }
        bool written = false;
        if (!location) {
            ++summary.missing;
        } else if (!OpenFolder()) {
            reportError(folderError_);
        } else {
            const BlobFileResult result = WriteBlobFile(store, *location, folderFd_, folder_, table.name, number,
                                                        &link.stopRequested, blob.extension ? &*blob.extension : nullptr);
            if (result.read == ods::BlobReadStatus::Stopped) {
                summary.stopped = true;
                break;
            }
            written = result.written;
            if (result.written) {
                ++summary.written;
                if (result.read == ods::BlobReadStatus::Partial)
                    ++summary.partial;
            } else if (result.read == ods::BlobReadStatus::Missing) {
                ++summary.missing;
            } else {
                reportError(result.errorText);
            }
        }
        // A column that named this blob's file (its value was noted, the
        // folder was open) names a file that does not exist.
        if (!written && blob.extension && folderFd_ >= 0)
            summary.unwrittenValues.push_back(BlobFilePath(folder_, table.name, number, *blob.extension).string());
        // Each blob handled adds one progress step, whether it was written, missing or failed.
        link.Progress(job::kProgressStep);
    }
    // The progress end is sent even when the loop was stopped.
    link.Progress(job::kProgressEnd);
    return summary;
}

}  // namespace ravelin::extract
