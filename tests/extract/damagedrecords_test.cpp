// Damaged records told apart from sound ones: a table stored in a record
// format, sound rows beside rows with one defect each. The preview shows the
// damaged rows marked with their readable cells; the repair inserts only the
// sound rows and hands the damaged ones, with their page, slot and readable
// cells, to the set-aside file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/recordformats.h"
#include "extract/extractharness.h"
#include "extract/tabletransfer.h"
#include "fixture/fixturewriter.h"
#include "fixture/formatrecords.h"
#include "fixture/tablerecords.h"
#include "ods/constants.h"

namespace ravelin::extract {
namespace {

using fixture::Bytes;
using fixture::TableRecordBuilder;
using testing::Harness;

// Relation id shared by the stored records, the registered format and the catalogue table, tying
// the three together.
constexpr std::uint16_t kRelation = 128;

// Character set id given to NAME both in the fixture format and in the catalogue column, so the
// UTF-8 defect is judged against it.
constexpr std::uint8_t kUtf8 = 59;

// ID INTEGER at 4, NAME VARCHAR(10) CHARACTER SET UTF8 at 8..19, an
// alignment gap at 20..23, PRICE DOUBLE PRECISION at 24, SOLD DATE at 32.
TableRecordBuilder Format()
{
    // The fields mirror the catalogue columns built in Open. Format() makes a new builder on each
    // call, so Build keeps one copy for the lambdas that need offsets.
    fixture::FieldSpec name{37, 10};
    name.characterSet = kUtf8;
    return TableRecordBuilder({{8, 4}, name, {27, 8}, {12, 4}}, 8);
}

Bytes Row(int id, const std::string& name, double price, std::int32_t soldDay)
{
    // The double's bits are laid out low byte first whatever the host's byte order. 1.5 is
    // 0x3FF8000000000000, so priceBytes[7] is 0x3F, [6] is 0xF8 and the rest are zero.
    Bytes priceBytes(8);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &price, 8);
    for (std::size_t i = 0; i < 8; ++i)
        priceBytes[i] = static_cast<std::byte>((bits >> (8 * i)) & 0xFF);
    return Format().Record({fixture::IntegerBytes(id), fixture::VarcharBytes(name, 10), priceBytes,
                            fixture::IntegerBytes(soldDay)});
}

// Positions of the columns in a grid row and among the set-aside cells; kPrice also serves as
// PRICE's bit number in the record's first byte. kNone marks a defect that empties no cell.
enum ColumnIndex { kId, kName, kPrice, kSold, kNone };

struct Defect {
    const char* name;
    std::function<Bytes(Bytes data)> stored;  // the stored bytes after the header, from the record's data
    ColumnIndex unreadable = kNone;           // the column whose cell stays empty
};

Bytes Stored(const Bytes& compressed)
{
    // Format 1 is the one version Build registers for kRelation, so every record is decoded
    // against Format().
    fixture::RecordHeaderOptions header;
    header.format = 1;
    return fixture::BuildStoredRecord(header, compressed);
}

// The file: sound rows 1, 3, 5, ... and between them one row per defect.
struct Built {
    std::unique_ptr<fixture::FixtureWriter> writer;
    std::vector<std::string> defects;     // in row order
    std::vector<ColumnIndex> unreadable;  // per defect
    // Page of the last damaged record. The repair test expects every set-aside line to name it, so
    // all records must share that page.
    std::uint32_t page = 0;
};

Built Build()
{
    Built built;
    built.writer = std::make_unique<fixture::FixtureWriter>(4096, 16);
    fixture::FormatWriter formats(*built.writer, 16);
    formats.Add(kRelation, 1, fixture::FormatFieldsOf(Format()));
    formats.Finish();
    const TableRecordBuilder format = Format();
    // Each defect spoils one record in one way. unreadable names the cell that must then read
    // empty; defects without one keep every cell readable yet still mark the row damaged.
    const Defect defects[] = {
        {"runs left after the format's length",
         [](Bytes data) {
             Bytes compressed = fixture::Compress(data);
             // Bytes appended after a complete record form a further run that decodes past the
             // format's length.
             compressed.insert(compressed.end(), {std::byte{2}, std::byte{'x'}, std::byte{'y'}});
             return compressed;
         }},
        {"runs ending before the format's length",
         [](Bytes data) {
             // Dropping the last four bytes leaves SOLD without data.
             data.resize(data.size() - 4);
             return fixture::Compress(data);
         },
         kSold},
        {"a literal run cut by the record's end",
         [](Bytes data) {
             data.resize(data.size() - 4);
             Bytes compressed = fixture::Compress(data);
             // The appended run announces four literal bytes, but only two follow before the
             // record ends, so SOLD is cut.
             compressed.insert(compressed.end(), {std::byte{4}, std::byte{0x50}, std::byte{0xC3}});
             return compressed;
         },
         kSold},
        {"runs reaching past the format's length",
         [](Bytes data) {
             // Six extra zero bytes make the decoded data longer than the format.
             data.resize(data.size() + 6);
             return fixture::Compress(data);
         }},
        {"a byte in the alignment gap",
         [&format](Bytes data) {
             // Offset(1) is NAME's 8, so 8 + 12 is byte 20, the first byte of the gap at 20..23.
             data[format.Offset(1) + 12] = std::byte{0x41};
             return fixture::Compress(data);
         }},
        {"a null field's bytes set",
         [](Bytes data) {
             // Sets bit 2 of the first byte, marking PRICE null while its eight bytes still hold
             // 2.5.
             data[0] |= std::byte{1u << kPrice};
             return fixture::Compress(data);
         }},
        {"a VARCHAR length beyond its column",
         [&format](Bytes data) {
             // The two-byte length before NAME's text claims 60 bytes in a 10-byte column.
             fixture::PutWord(data, format.Offset(kName), 60);
             return fixture::Compress(data);
         },
         kName},
        {"a date of year 10000",
         [&format](Bytes data) {
             // SOLD gets a day count in year 10000, so that cell cannot be shown.
             fixture::PutLong(data, format.Offset(kSold), 2973484);
             return fixture::Compress(data);
         },
         kSold},
        {"a UTF8 text that is not UTF-8",
         [&format](Bytes data) {
             // 8 + 3 is byte 11, just past the two-byte length and the 'h'.
             data[format.Offset(kName) + 3] = std::byte{0x8A};  // "hurt": 'u' -> a stray continuation byte
             return fixture::Compress(data);
         },
         kName},
    };
    // IDs alternate: sound rows take the odd IDs and each damaged row the even one after. A sound
    // last row ends the table, giving 19 records for 9 defects.
    int id = 0;
    for (const Defect& defect : defects) {
        built.writer->AddStoredRecord(kRelation, Stored(fixture::Compress(Row(++id, "sound", 1.5, 50000))));
        // AddStoredRecord reports where the record landed; only its page is kept.
        const auto at = built.writer->AddStoredRecord(kRelation, Stored(defect.stored(Row(++id, "hurt", 2.5, 50000))));
        built.page = at.page;
        built.defects.push_back(defect.name);
        built.unreadable.push_back(defect.unreadable);
    }
    built.writer->AddStoredRecord(kRelation, Stored(fixture::Compress(Row(++id, "last", 3.5, 50000))));
    return built;
}

void Open(Harness& h, const fixture::FixtureWriter& writer)
{
    // Reads the record formats from the fixture and registers table T with catalogue columns
    // mirroring Format(), with NAME carrying the UTF8 character set.
    h.Open(writer);
    h.ReadRecordFormats();
    catalogue::COLUMN name = testing::Column("NAME", 37, 10);
    name.characterSet = kUtf8;
    h.AddTable("T", kRelation,
               testing::NumberedColumns({testing::Column("ID", 8, 4), name, testing::Column("PRICE", 27, 8),
                                         testing::Column("SOLD", 12, 4)}));
}

// Collects what the transfer sends. Each INSERT is accepted, and each damaged record becomes table
// name, page, slot and its cells. keep decides what SetAside reports back, so a test can act as a
// set-aside file that cannot be written.
class CapturingSink final : public StatementSink, public DamagedRecordSink {
public:
    std::vector<std::string> statements;
    std::vector<std::vector<std::string>> setAside;  // page, slot, cells
    bool keep = true;
    bool ExecuteInsert(const std::string& sql) override
    {
        statements.push_back(sql);
        return true;
    }
    bool SetAside(const catalogue::TableNode& table, std::uint32_t page, std::uint16_t slot,
                  const std::vector<std::string>& cells) override
    {
        std::vector<std::string> line{table.name, std::to_string(page), std::to_string(slot)};
        line.insert(line.end(), cells.begin(), cells.end());
        setAside.push_back(line);
        return keep;
    }
    // The repair report records this location as the set-aside file.
    const std::string& Location() const override { return location; }
    std::string location = "t.fdbDamaged.csv";
};

TEST(DamagedRecords, PreviewMarksEveryDamagedRowAndOnlyThose)
{
    const Built built = Build();
    Harness h;
    Open(h, *built.writer);
    h.StartPreview("T");
    TransferTableData(h.job);
    const auto rows = h.grid.Rows();
    const auto& damaged = h.grid.damaged();
    // One grid row per record, 2 × 9 + 1 = 19, each with its own damaged flag.
    ASSERT_EQ(rows.size(), 2 * built.defects.size() + 1);
    ASSERT_EQ(damaged.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Damaged records sit at odd positions, so defect i / 2 belongs to row i: row 1 is defect
        // 0, row 3 is defect 1.
        const bool hurt = i % 2 == 1;
        SCOPED_TRACE(hurt ? built.defects[i / 2] : "sound row " + rows[i][0]);
        EXPECT_EQ(damaged[i], hurt);
        // Every row shows its identity: damage elsewhere leaves it readable.
        EXPECT_EQ(rows[i][kId], std::to_string(i + 1));
        if (!hurt) {
            // The last row, index 18, is the one added after the loop.
            EXPECT_EQ(rows[i][kName], i + 1 == rows.size() ? "last" : "sound");
            EXPECT_EQ(rows[i][kPrice], i + 1 == rows.size() ? "3.5" : "1.5");
            continue;
        }
        // The cell that cannot be read stays empty, the others show.
        const ColumnIndex unreadable = built.unreadable[i / 2];
        if (unreadable != kNone) {
            EXPECT_EQ(rows[i][unreadable], "");
        }
        if (unreadable != kName) {
            EXPECT_EQ(rows[i][kName], "hurt");
        }
    }
}

TEST(DamagedRecords, RepairInsertsTheSoundRowsAndSetsTheDamagedAside)
{
    const Built built = Build();
    // Runs twice, once with SetAside succeeding and once failing. Only setAside and the log line
    // may differ between the runs.
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "the set-aside file takes them" : "the set-aside file cannot be written");
        Harness h;
        Open(h, *built.writer);
        CapturingSink sink;
        sink.keep = kept;
        // Switches the transfer to repair for table T, with the capturing sink attached for both
        // statements and damaged records.
        h.state.repairing = true;
        h.state.repairedTableName = "T";
        TransferHooks hooks;
        hooks.statements = &sink;
        hooks.damaged = &sink;
        TransferTableData(h.job, hooks);

        const std::size_t sound = built.defects.size() + 1;
        ASSERT_EQ(sink.statements.size(), sound);
        // rfind(prefix, 0) == 0 checks that the statement starts with the prefix. The i-th insert
        // must carry ID 2i + 1, so the sound IDs arrive in order.
        for (std::size_t i = 0; i < sound; ++i)
            EXPECT_EQ(sink.statements[i].rfind("INSERT INTO \"T\"(\"ID\",\"NAME\",\"PRICE\",\"SOLD\") VALUES (" + std::to_string(2 * i + 1) + ",", 0),
                      0u)
                << sink.statements[i];
        // Every damaged record reaches SetAside, even when it returns false.
        ASSERT_EQ(sink.setAside.size(), built.defects.size());
        for (std::size_t i = 0; i < built.defects.size(); ++i) {
            SCOPED_TRACE(built.defects[i]);
            const std::vector<std::string>& line = sink.setAside[i];
            // Three leading fields, then one cell for each of the four columns.
            ASSERT_EQ(line.size(), 3u + 4u);
            EXPECT_EQ(line[0], "T");
            EXPECT_EQ(line[1], std::to_string(built.page));
            EXPECT_EQ(line[2], std::to_string(2 * i + 1));  // its slot
            EXPECT_EQ(line[3 + kId], std::to_string(2 * i + 2));  // its ID, readable
            if (built.unreadable[i] != kNone) {
                EXPECT_EQ(line[3 + built.unreadable[i]], "");
            }
            if (built.unreadable[i] != kName) {
                EXPECT_EQ(line[3 + kName], "hurt");
            }
        }
        ASSERT_EQ(h.engine.repairedTables.size(), 1u);
        const job::RepairedTable& table = h.engine.repairedTables[0];
        // present counts all 19 records, recovered the 10 inserts and damaged all 9. setAside
        // counts only the records SetAside accepted.
        EXPECT_EQ(table.present, 2 * built.defects.size() + 1);
        EXPECT_EQ(table.recovered, sound);
        EXPECT_EQ(table.setAside, kept ? built.defects.size() : 0u);
        EXPECT_EQ(table.damaged, built.defects.size());
        EXPECT_EQ(table.setAsideFile, "t.fdbDamaged.csv");
        // The log line with the set-aside count must appear only when the sink kept the records.
        const bool logged = std::find(h.frame.logLines.begin(), h.frame.logLines.end(),
                                      std::string(kRecordsSetAsideText) + std::to_string(built.defects.size())) !=
                            h.frame.logLines.end();
        EXPECT_EQ(logged, kept);
    }
}

// Blob values are numbered in record order as the repair meets them; a
// record found damaged after its blob was numbered keeps that number, and
// the set-aside pass numbers nothing again.
TEST(DamagedRecords, SetAsideRecordsLeaveTheBlobNumberingAlone)
{
    // ID INTEGER, PICTURE BLOB, NAME VARCHAR(10).
    const TableRecordBuilder format({{8, 4}, {5, 8}, {37, 10}});
    auto writer = std::make_unique<fixture::FixtureWriter>(4096, 16);
    fixture::FormatWriter formats(*writer, 16);
    formats.Add(kRelation, 1, fixture::FormatFieldsOf(format));
    formats.Finish();
    // Each row's blob id names record 100 + id, and NAME's length is overwritten; 60 makes row 2
    // damaged while rows 1 and 3 stay sound.
    const auto row = [&format](int id, std::uint16_t nameLength) {
        Bytes data = format.Record({fixture::IntegerBytes(id), fixture::BlobIdBytes(kRelation, 100u + id),
                                    fixture::VarcharBytes("n", 10)});
        fixture::PutWord(data, format.Offset(2), nameLength);
        return Stored(fixture::Compress(data));
    };
    writer->AddStoredRecord(kRelation, row(1, 1));
    writer->AddStoredRecord(kRelation, row(2, 60));  // its NAME is longer than the column
    writer->AddStoredRecord(kRelation, row(3, 1));

    // Records each value number it receives together with the blob's record number, and answers
    // blobN as the value's path. It extracts no blobs.
    class Blobs final : public BlobHandler {
    public:
        std::vector<std::pair<std::uint32_t, std::uint32_t>> numbered;  // value number, blob record number
        std::string BlobValuePath(const catalogue::TableNode&, std::uint32_t valueNumber, const BlobId& id) override
        {
            numbered.emplace_back(valueNumber, id.recordNumber);
            return "blob" + std::to_string(valueNumber);
        }
        BlobShortfall ExtractTableBlobs(job::JobContext&, const catalogue::TableNode&) override { return {}; }
    };
    Harness h;
    h.Open(*writer);
    h.ReadRecordFormats();
    h.AddTable("T", kRelation,
               testing::NumberedColumns(
                   {testing::Column("ID", 8, 4), testing::Column("PICTURE", 5, 8), testing::Column("NAME", 37, 10)}));

    CapturingSink sink;
    Blobs blobs;
    h.state.repairing = true;
    h.state.repairedTableName = "T";
    TransferHooks hooks;
    hooks.statements = &sink;
    hooks.damaged = &sink;
    hooks.blobs = &blobs;
    TransferTableData(h.job, hooks);

    // Row 2's PICTURE comes before its NAME, so its blob is numbered 2 before the damage shows.
    // Row 2 keeps that number and row 3 gets 3, with no pair repeated by the set-aside pass.
    EXPECT_EQ(blobs.numbered, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 101}, {2, 102}, {3, 103}}));
    ASSERT_EQ(sink.statements.size(), 2u);
    // The second INSERT is row 3's and carries blob3 as its value.
    EXPECT_NE(sink.statements[1].find("'blob3'"), std::string::npos) << sink.statements[1];
    ASSERT_EQ(sink.setAside.size(), 1u);
    // The first cell after table, page and slot is the damaged record's ID.
    EXPECT_EQ(sink.setAside[0][3], "2");
}

}  // namespace
}  // namespace ravelin::extract
