/*
 * Connects the extraction layer's table transfer to the target database. TransferTableData wraps
 * the target in a statement sink and a blob handler and runs extract::TransferTableData with them.
 * It also keeps one blob extraction and one set-aside file per target path, so every table of a
 * repair shares them. EndRepair then finishes the set-aside file and zeroes the set-aside counts
 * of tables if that fails. It lists a blob folder that could not be opened and drops both objects,
 * so the next repair builds them anew.
 */
#include "writer/recordtransfer.h"

#include "extract/blobextractor.h"
#include "extract/tabletransfer.h"
#include "writer/damagedrecords.h"
#include "writer/sqlnames.h"
#include "writer/targetconnection.h"

namespace ravelin::writer {
namespace {

// Passes each form of INSERT straight to the TargetDatabase call of the same kind. The
// parameterised form maps to ExecuteInsertWithParameters.
class TargetSink final : public extract::StatementSink {
public:
    explicit TargetSink(TargetDatabase& target) : target_(target) {}
    bool ExecuteInsert(const std::string& sqlUtf8) override { return target_.ExecuteInsert(sqlUtf8); }
    bool ExecuteInsert(const std::string& sqlUtf8, std::span<const extract::InsertParameter> parameters) override
    {
        return target_.ExecuteInsertWithParameters(sqlUtf8, parameters);
    }
    bool PrepareInsert(const std::string& sqlUtf8) override { return target_.PrepareInsert(sqlUtf8); }
    bool ExecutePrepared(std::span<const extract::InsertValue> values,
                         std::span<const extract::InsertParameter> parameters) override
    {
        return target_.ExecutePrepared(values, parameters);
    }

private:
    TargetDatabase& target_;
};

// Sets to NULL the columns of table that name the files of values (blob
// files that were not written), a hundred values a statement. The table and
// its BLOB columns are named as the INSERTs named them (names). Yields false
// when the target refused a statement.
bool ClearBlobValues(TargetDatabase& target, const catalogue::TargetNames& names, const catalogue::TableNode& table,
                     const std::vector<std::string>& values)
{
    // With 250 values a BLOB column gets three statements of 100, 100 and 50 values. A table with
    // two BLOB columns gets six.
    constexpr std::size_t kValuesPerStatement = 100;
    bool cleared = true;
    for (const catalogue::COLUMN& column : table.columns) {
        if (column.typeCode != catalogue::kTypeBlob)
            continue;
        const std::string name = names.Sql(catalogue::NameKind::Column, column.name, table.name);
        for (std::size_t first = 0; first < values.size(); first += kValuesPerStatement) {
            std::string list;
            for (std::size_t k = first; k < values.size() && k < first + kValuesPerStatement; ++k)
                list += (list.empty() ? "'" : ",'") + extract::EscapeSqlText(values[k]) + "'";
            // The statement runs before cleared is read, so one refused statement does not skip
            // the rest. Once any statement fails, cleared stays false.
            cleared = target.ExecuteInsert("UPDATE " + names.Sql(catalogue::NameKind::Table, table.name) + " SET " + name + " = NULL WHERE " + name +
                                           " IN (" + list + ")") &&
                      cleared;
        }
    }
    return cleared;
}

class TargetBlobs final : public extract::BlobHandler {
public:
    TargetBlobs(extract::BlobExtraction& extraction, const job::RecoveryEngine& engine, TargetDatabase& target)
        : extraction_(extraction), engine_(engine), target_(target)
    {
    }
    // Uses the engine's context and page lists stored at construction. ExtractTableBlobs instead
    // uses those of the job passed to it.
    std::string BlobValuePath(const catalogue::TableNode& table, std::uint32_t valueNumber,
                              const extract::BlobId& id) override
    {
        return extraction_.BlobValuePath(engine_.context, engine_.pageLists, table, valueNumber, id);
    }
    extract::BlobShortfall ExtractTableBlobs(job::JobContext& job, const catalogue::TableNode& table) override
    {
        const extract::TableBlobSummary summary =
            extraction_.ExtractTableBlobs(job.engine.context, job.engine.pageLists, table, job.link, &job.dialogs);
        // The columns of blobs whose file is not there must not name it.
        if (!summary.unwrittenValues.empty() && !ClearBlobValues(target_, job.engine.targetNames, table, summary.unwrittenValues) &&
            !target_.Lost()) {
            job.link.Log("Columns of table " + LoggableName(table.name) +
                         " still name blob files that were not written: " + target_.FailureText());
        }
        // Missing and failed blobs are counted together, partial ones apart. For example, 2
        // missing, 1 failed and 3 partial give {3, 3}.
        return {summary.missing + summary.failed, summary.partial};
    }
    ods::BlobReadStatus ReadBlobValue(const catalogue::TableNode& table, const extract::BlobId& id,
                                      std::vector<std::byte>& bytes) override
    {
        return extraction_.ReadBlobValue(engine_.context, engine_.pageLists, table, id, bytes);
    }
    void FitBlobNumbering(const catalogue::TableNode& table, std::span<const extract::BlobId> ids) override
    {
        extraction_.FitValueNumbering(engine_.context, engine_.pageLists, table, ids);
    }

private:
    extract::BlobExtraction& extraction_;
    const job::RecoveryEngine& engine_;
    TargetDatabase& target_;
};

}  // namespace

RecordTransfer::RecordTransfer() = default;

RecordTransfer::~RecordTransfer() = default;

void RecordTransfer::TransferTableData(job::JobContext& job, TargetDatabase& target, const std::string& targetPath)
{
    // The blob folder sits beside the target's file, also when a server
    // holds the target.
    if (!blobs_ || blobTarget_ != targetPath) {
        blobs_ = std::make_unique<extract::BlobExtraction>(LocalTargetPath(targetPath));
        blobTarget_ = targetPath;
    }
    // Kept while the path is the same, so the tables of one repair append to one file and Finish
    // commits it once.
    if (!damaged_ || damaged_->Location() != DamagedRecordsPath(targetPath))
        damaged_ = std::make_unique<DamagedRecordFile>(DamagedRecordsPath(targetPath));
    // The link is set only while the transfer runs, so write failures are logged to this job's
    // link. It is cleared afterwards so that no pointer to the job's link outlives the call.
    damaged_->SetLink(&job.link);
    TargetSink sink(target);
    TargetBlobs blobs(*blobs_, job.engine, target);
    extract::TransferHooks hooks;
    hooks.statements = &sink;
    hooks.blobs = &blobs;
    hooks.damaged = damaged_.get();
    extract::TransferTableData(job, hooks);
    damaged_->SetLink(nullptr);
}

void RecordTransfer::EndRepair(job::JobContext& job)
{
    if (damaged_) {
        damaged_->SetLink(&job.link);
        // The link is set again so that Finish can log where the file went or why it failed.
        if (!damaged_->Finish()) {
            // None of the records set aside is kept.
            for (job::RepairedTable& table : job.engine.repairedTables) {
                // Only tables whose records went to this file, matched by its path, lose their
                // set-aside count.
                if (table.setAsideFile == damaged_->Location())
                    table.setAside = 0;
            }
        }
        damaged_.reset();
    }
    // A folder error becomes an entry in objectsNotCreated, named by the folder's path.
    if (blobs_ && !blobs_->folderError().empty())
        job.engine.objectsNotCreated.push_back({"Blob folder not created", LoggableName(blobs_->folder().string())});
    // Both are dropped even after a failure, so nothing carries over into the next repair.
    blobs_.reset();
    blobTarget_.clear();
}

}  // namespace ravelin::writer
