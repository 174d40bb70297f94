// Writes the seed corpus of the fuzz targets, built with the test fixture
// writer, into the folder named first on the command line:
//   open/       whole database files
//   catalogue/  a selector byte (page size, file generation), then the
//               files' pages from page 80 on (fuzz/fuzzinput.h)
//   extract/    the same inputs as catalogue/
//   record/     single stored records (header and compressed runs)
// The files hold small catalogues of the three file generations, with the
// shapes that real files show (fragments, views, defaults, domains, keys)
// and a few that damage makes; a table of every column type with a blob, and
// a table with a history of versions and formats over a transaction
// inventory.
//
// A second folder, when given, is searched for real database files (*.gdb,
// *.ib): each gives the open target its first 64 KiB and the catalogue-depth
// targets 64 KiB from the first page of each catalogue relation and of the
// first user table (the pages shift, so references between pages mostly
// break; the records on them stay real).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <algorithm>
#include <map>
#include <set>

#include "fixture/blobrecords.h"
#include "fixture/fielddefinitionrecords.h"
#include "fixture/fixturewriter.h"
#include "fixture/formatrecords.h"
#include "fixture/generatorrecords.h"
#include "fixture/indexrecords.h"
#include "fixture/relationfieldrecords.h"
#include "fixture/relationrecords.h"
#include "fixture/tablerecords.h"
#include "fixture/transactioninventory.h"
#include "fixture/versionrecords.h"
#include "fuzz/fuzzinput.h"
#include "job/frame.h"
#include "ods/constants.h"
#include "ods/pagescan.h"
#include "ods/pagesource.h"
#include "ods/odsversion.h"
#include "ods/readingcontext.h"

namespace {

namespace fs = std::filesystem;
using namespace ravelin;
using fixture::Bytes;
using fixture::FixtureWriter;

// Truncates any earlier seed of the same name. A failed open or write leaves the stream failed and
// throws, which main catches and turns into exit status 1.
void Write(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// The field id is set equal to the position, so a column's id and its position always match;
// columns default to nullable.
fixture::RelationFieldOptions Column(int ods, std::uint16_t position, bool notNull = false)
{
    fixture::RelationFieldOptions options;
    options.ods = ods;
    options.position = position;
    options.fieldId = position;
    options.notNull = notNull;
    return options;
}

// Two tables with a key between them, a view, a domain, a default and a
// record stored in two fragments, in the shapes of one file generation.
FixtureWriter Catalogue(std::uint32_t pageSize, int ods)
{
    // Three columns for CUSTOMER (positions 0 to 2) and ORDER_NO at position 0 of ORDERS; ORDERS
    // gets its second column at position 1 from the fragmented record below.
    FixtureWriter writer(pageSize, static_cast<std::uint16_t>(ods));
    fixture::AddRelationFieldRecord(writer, "CUST_NO", "CUSTOMER", "CUSTNO", Column(ods, 0, true));
    fixture::RelationFieldOptions name = Column(ods, 1);
    name.defaultValue = 1;
    name.defaultSource = 0;
    fixture::AddRelationFieldRecord(writer, "NAME", "CUSTOMER", "RDB$1", name);
    fixture::AddRelationFieldRecord(writer, "NOTES", "CUSTOMER", "RDB$2", Column(ods, 2));
    fixture::AddRelationFieldRecord(writer, "ORDER_NO", "ORDERS", "RDB$3", Column(ods, 0, true));
    // The continuation page is added first, as a data page of the relation-field relation, so the
    // fragmented record's forward pointer has a page of that relation to lead to.
    const std::uint32_t continuationPage = writer.AddDataPage(ods::kRelRelationFields);
    fixture::AddFragmentedRelationFieldRecord(writer, continuationPage, 300, "CUST_NO", "ORDERS", "CUSTNO",
                                              Column(ods, 1));
    // A column with a base field makes CUSTOMER_NAMES read as a view column over NAME; it shares
    // NAME's field source RDB$1.
    fixture::RelationFieldOptions viewColumn = Column(ods, 0);
    viewColumn.baseField = "NAME";
    fixture::AddRelationFieldRecord(writer, "NAME", "CUSTOMER_NAMES", "RDB$1", viewColumn);

    fixture::RelationRecordOptions relation;
    relation.ods = ods;
    // Relation ids 128 and 129 are the ids the index, pointer, data and blob-index pages below
    // refer to.
    fixture::AddRelationRecord(writer, "CUSTOMER", 128, 3, relation);
    fixture::AddRelationRecord(writer, "ORDERS", 129, 2, relation);

    // One definition for each field source named by the columns above: CUSTNO, RDB$1, RDB$2 and
    // RDB$3.
    fixture::AddFieldDefinition(writer, "CUSTNO", fixture::FixedField(8, 4, ods));
    fixture::AddFieldDefinition(writer, "RDB$1", fixture::CharacterField(37, 30, ods));
    fixture::AddFieldDefinition(writer, "RDB$2", fixture::BlobField(1, 80, ods));
    fixture::AddFieldDefinition(writer, "RDB$3", fixture::ScaledField(16, 1, -2, 15, ods));

    // One header serves every catalogue record of this generation; the lambda takes it and the
    // writer by reference.
    const fixture::RecordHeaderOptions header = fixture::CatalogueRecordHeader(ods);
    const auto add = [&](std::uint16_t relationId, const Bytes& data) {
        fixture::AddCatalogueRecord(writer, relationId, data, header);
    };
    // Segments, indices and constraints meet by index name: RDB$PRIMARY1 keys CUSTOMER,
    // RDB$PRIMARY2 keys ORDERS, and RDB$FOREIGN3 on ORDERS names RDB$PRIMARY1 as its foreign key,
    // which makes the key between the tables. The NOT NULL constraint has an empty index name.
    add(ods::kRelIndexSegments, fixture::IndexSegmentData("RDB$PRIMARY1", "CUST_NO", 0, ods));
    add(ods::kRelIndexSegments, fixture::IndexSegmentData("RDB$PRIMARY2", "ORDER_NO", 0, ods));
    add(ods::kRelIndexSegments, fixture::IndexSegmentData("RDB$FOREIGN3", "CUST_NO", 0, ods));
    add(ods::kRelIndices, fixture::IndexData("RDB$PRIMARY1", "CUSTOMER"));
    add(ods::kRelIndices, fixture::IndexData("RDB$PRIMARY2", "ORDERS"));
    fixture::IndexOptions foreign;
    foreign.foreignKey = "RDB$PRIMARY1";
    add(ods::kRelIndices, fixture::IndexData("RDB$FOREIGN3", "ORDERS", foreign));
    add(ods::kRelRelationConstraints, fixture::RelationConstraintData("INTEG_1", "PRIMARY KEY", "CUSTOMER", "RDB$PRIMARY1"));
    add(ods::kRelRelationConstraints, fixture::RelationConstraintData("PK_ORDERS", "PRIMARY KEY", "ORDERS", "RDB$PRIMARY2"));
    add(ods::kRelRelationConstraints, fixture::RelationConstraintData("INTEG_3", "FOREIGN KEY", "ORDERS", "RDB$FOREIGN3"));
    add(ods::kRelRelationConstraints, fixture::RelationConstraintData("INTEG_4", "NOT NULL", "ORDERS", ""));
    add(ods::kRelGenerators, fixture::GeneratorRecordData("RDB$SECURITY_CLASS", 1, true));
    add(ods::kRelGenerators, fixture::GeneratorRecordData("CUST_NO_GEN", 10, false));
    // The page's entries pair generator ids 1 and 10, the ids given to the two generator records
    // above, with values.
    fixture::AddGeneratorPage(writer, 0, {{1, 4}, {10, 1015}});

    // The default source blobs are stored on a type-12 page filed under the relation-field
    // relation.
    const std::uint32_t defaults = writer.AddType12Page(ods::kRelRelationFields);
    writer.PlaceRecord(defaults, fixture::DefaultSourceBlobRecord("DEFAULT 'X'"));
    writer.PlaceRecord(defaults, fixture::DefaultSourceBlobRecord("DEFAULT 0"));
    // One data page for table 128, listed by a one-entry pointer page, with a blob index page of
    // the same table.
    const std::uint32_t data = writer.AddDataPage(128);
    const std::uint32_t entries[] = {data};
    writer.AddPointerPage(128, entries);
    writer.AddBlobIndexPage(128);

    // A table of types only the catalogue names (no record format): BOOLEAN,
    // an array, a NUMERIC wider than 8 bytes, with rows.
    fixture::AddRelationFieldRecord(writer, "OK", "FLAGS", "RDB$5", Column(ods, 0));
    // FLAGS (relation 130) gets three columns at positions 0 to 2, defined by RDB$5, RDB$6 and
    // RDB$7 below.
    fixture::AddRelationFieldRecord(writer, "ARR", "FLAGS", "RDB$6", Column(ods, 1));
    fixture::AddRelationFieldRecord(writer, "WIDE", "FLAGS", "RDB$7", Column(ods, 2));
    fixture::AddRelationRecord(writer, "FLAGS", 130, 3, relation);
    fixture::AddFieldDefinition(writer, "RDB$5", fixture::FixedField(17, 2, ods));
    // The array's field definition carries one dimension.
    fixture::FieldDefinitionOptions array = fixture::FixedField(8, 4, ods);
    array.dimensions = 1;
    // The null flags hold one bit per field, byte field/8 and bit field%8; e.g. for a field number
    // of 11, byte 1 loses bit 3.
    array.nullFlags[ods::kFieldDimensionsFieldNumber / 8] &= static_cast<std::uint8_t>(
        ~(1u << (ods::kFieldDimensionsFieldNumber % 8)));  // the dimensions are not NULL
    fixture::AddFieldDefinition(writer, "RDB$6", array);
    fixture::FieldDefinitionOptions wide = fixture::ScaledField(16, 1, -2, 18, ods);
    // The scaled field's length is set to 16 bytes after ScaledField builds it.
    wide.fieldLength = 16;
    fixture::AddFieldDefinition(writer, "RDB$7", wide);
    // The row layout mirrors the catalogue: one dimension on the array column and a 16-byte third
    // column.
    fixture::FieldSpec arrayField{8, 4};
    arrayField.dimensions = 1;
    const fixture::TableRecordBuilder flags({{17, 2}, arrayField, {1, 16}});
    fixture::UserTableWriter rows(writer, 130);
    // Values follow the builder's field order; the second row leaves the array and wide columns
    // NULL through nullopt.
    rows.Add(flags.Record({fixture::BooleanBytes(true), fixture::BlobIdBytes(130, 3), fixture::ScaledBytes(-12345, 8)}));
    rows.Add(flags.Record({fixture::BooleanBytes(false), std::nullopt, std::nullopt}));
    rows.Finish();
    return writer;
}

// The catalogue with slot arrays, slot counts and forward pointers that lead
// off the page or out of the file.
FixtureWriter Misleading(std::uint32_t pageSize)
{
    // Built on the ODS 13 catalogue of the given page size, so the damaged pages sit beside intact
    // ones.
    FixtureWriter writer = Catalogue(pageSize, 13);
    for (const std::uint16_t relation : {ods::kRelRelationFields, ods::kRelRelations, ods::kRelFields,
                                         ods::kRelIndexSegments, ods::kRelIndices, ods::kRelRelationConstraints}) {
        const std::uint32_t page = writer.AddDataPage(relation);
        // A slot count of 0xFFFF is more than a page can hold. With 1024-byte pages, slot 0 starts
        // at byte 1022 and claims 65535 bytes, far past the page end.
        writer.SetSlotCount(page, 0xFFFF);
        writer.SetSlot(page, 0, static_cast<std::uint16_t>(pageSize - 2), 0xFFFF);
        writer.SetSlot(page, 1, 24, 400);
    }
    // A first fragment whose forward page lies far beyond any page the writer makes, holding only
    // the first half of its compressed runs, so a run may be cut; e.g. 41 compressed bytes keep
    // 20.
    fixture::RecordHeaderOptions first = fixture::RelationFieldRecordHeader(13);
    first.flags = ods::kFlagFirstFragment;
    first.forwardPage = 0xFFFFFFF0;
    const Bytes column = fixture::Compress(fixture::RelationFieldRecordData("LOST", "ORDERS", "RDB$9"));
    writer.AddStoredRecord(ods::kRelRelationFields, fixture::BuildStoredRecord(first, Bytes(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(column.size() / 2))));
    // Pointer-page entries that name pages far past the file's end, filed under FLAGS.
    const std::uint32_t entries[] = {0xFFFFFFFF, 0x7FFFFFFF};
    writer.AddPointerPage(130, entries);
    return writer;
}

// A table of every column type a record format stores (relation 128, no
// catalogue records: the scan rebuilds it from its record format), rows
// with values, NULLs and a blob; then a table (relation 129) whose rows have
// a history: two formats, updates stored whole and as differences, a
// deletion, versions of rolled-back, active and limbo transactions, over a
// transaction inventory.
FixtureWriter Typed(std::uint32_t pageSize, int ods)
{
    using fixture::FieldSpec;
    FixtureWriter writer(pageSize, static_cast<std::uint16_t>(ods));
    FieldSpec numeric{1, 4};
    numeric.scale = -2;
    numeric.precision = 9;
    FieldSpec wide{2, 8};
    wide.scale = -3;
    wide.precision = 18;
    FieldSpec utf8{37, 20};
    utf8.characterSet = 59;
    FieldSpec text{14, 6};
    FieldSpec blob{5, 8};
    blob.blobSubType = 1;
    // Thirteen field specs; each row below gives thirteen values in the same order.
    const fixture::TableRecordBuilder all({{7, 2}, {8, 4}, {16, 8}, numeric, wide, {10, 4}, {27, 8}, {12, 4}, {13, 4},
                                           {35, 8}, text, utf8, blob});
    const fixture::TableRecordBuilder before({{8, 4}, {37, 10}});
    // after extends before with a third field; they become formats 1 and 2 of relation 129.
    const fixture::TableRecordBuilder after({{8, 4}, {37, 10}, {37, 20}});

    // Format records are written for relation 128 (format 1) and 129 (formats 1 and 2), since the
    // scan rebuilds these tables from their formats.
    fixture::FormatWriter formats(writer, ods);
    formats.Add(128, 1, fixture::FormatFieldsOf(all));
    formats.Add(129, 1, fixture::FormatFieldsOf(before));
    formats.Add(129, 2, fixture::FormatFieldsOf(after));
    formats.Finish();

    // ODS 13 images keep blobs on data pages, the others on header pages.
    fixture::BlobTableWriter blobs(writer, 128,
                                   {ods == 13 ? fixture::BlobLayout::Place::DataPages
                                              : fixture::BlobLayout::Place::HeaderPages});
    const fixture::StoredBlob note = blobs.AddBlob(fixture::ToBytes("a text blob of two segments"), {8});
    // Two pages' worth of bytes, so this blob cannot fit on one page.
    const fixture::StoredBlob image = blobs.AddBlob(fixture::Bytes(pageSize * 2, std::byte{0x42}));
    blobs.Finish();

    fixture::UserTableWriter table(writer, 128);
    // The blob column holds the record number the blob writer gave the note blob.
    table.Add(all.Record({fixture::SmallintBytes(-7), fixture::IntegerBytes(123456), fixture::ScaledBytes(-9, 8),
                          fixture::IntegerBytes(12345), fixture::ScaledBytes(1234567, 8), fixture::FloatBytes(1.5f),
                          fixture::DoubleBytes(-2.25), fixture::DateBytes(fixture::DayNumber(1999, 12, 31)),
                          fixture::TimeBytes(235959 * 10), fixture::TimestampBytes(fixture::DayNumber(1, 1, 1), 0),
                          fixture::CharBytes("abc", 6), fixture::VarcharBytes("gr\xc3\xbc\xc3\x9f", 20),
                          fixture::BlobIdBytes(128, note.recordNumber)}));
    // A row that is NULL except for the integer and the large blob.
    table.Add(all.Record({std::nullopt, fixture::IntegerBytes(2), std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          fixture::BlobIdBytes(128, image.recordNumber)}));
    table.Finish();

    using fixture::VersionHeader;
    // All the versions of relation 129 share this one data page.
    const std::uint32_t page = writer.AddDataPage(129);
    const auto header = [&](std::uint32_t transaction, std::uint8_t format, std::uint16_t backLine = 0,
                            bool differences = false) {
        VersionHeader h;
        h.transaction = transaction;
        h.format = format;
        h.backPage = backLine != 0 ? page : 0;
        h.backLine = backLine;
        h.backHoldsDifferences = differences;
        return h;
    };
    // Rows built with after carry format 2.
    const auto row = [&](std::int32_t id, std::string_view name, std::string_view note) {
        return after.Record({fixture::IntegerBytes(id), fixture::VarcharBytes(name, 10), fixture::VarcharBytes(note, 20)});
    };
    const auto place = [&](std::uint16_t slot, const Bytes& stored) { writer.PlaceRecordAt(page, slot, stored); };
    // Slot 0 is a primary version by transaction 2 in the older two-field format 1.
    place(0, fixture::PrimaryVersion(header(2, 1), before.Record({fixture::IntegerBytes(1), fixture::VarcharBytes("old", 10)})));
    const Bytes three = row(3, "three", "now");
    // Slot 1, by transaction 10, points back to slot 8, an older version by transaction 5 stored
    // as differences from the row three.
    place(1, fixture::PrimaryVersion(header(10, 2, 8, true), three));
    place(8, fixture::DifferenceOldVersion(header(5, 2), three, row(3, "three", "before")));
    // Slot 2 is the version of transaction 20, which the inventory marks dead; its whole older
    // version by transaction 6 sits in slot 9.
    place(2, fixture::PrimaryVersion(header(20, 2, 9), row(4, "rolled", "back")));
    place(9, fixture::WholeOldVersion(header(6, 2), row(4, "four", "")));
    // Slot 3 deletes the row through transaction 8; the deleted version by transaction 4 sits
    // whole in slot 10.
    place(3, fixture::DeletionStub(header(8, 2, 10)));
    place(10, fixture::WholeOldVersion(header(4, 2), row(6, "six", "")));
    // Slots 4 and 5 belong to transactions 22 and 23, set active and limbo in the inventory below;
    // slots 6 and 7 get no record here.
    place(4, fixture::PrimaryVersion(header(22, 2), row(8, "active", "")));
    place(5, fixture::PrimaryVersion(header(23, 2), row(9, "limbo", "")));
    writer.AddPointerPage(129, std::vector<std::uint32_t>{page});
    using fixture::TransactionState;
    // Transactions up to 30 are given states, with 20 dead, 22 active and 23 limbo; 2, 4, 5, 6, 8
    // and 10 take the state CommittedExcept gives the rest.
    fixture::AddTransactionInventory(writer, fixture::CommittedExcept(30, {{20, TransactionState::Dead},
                                                                          {22, TransactionState::Active},
                                                                          {23, TransactionState::Limbo}}));
    return writer;
}

// The catalogue-depth input of an image: its selector byte, then its pages
// from page 80 on.
Bytes PagesInput(const Bytes& image, std::uint32_t pageSize, std::uint16_t odsVersion, std::uint64_t firstPage,
                 std::size_t maxBytes)
{
    // Both ends are clamped to the image. E.g. pageSize 1024, firstPage 80, a 100-page image and a
    // large maxBytes: from 81920 and to 102400. A firstPage past the end gives the selector byte
    // alone.
    const std::uint64_t from = std::min<std::uint64_t>(firstPage * pageSize, image.size());
    const std::uint64_t to = std::min<std::uint64_t>(from + maxBytes, image.size());
    Bytes input(1 + (to - from));
    // The selector byte lets the target know the page size and generation without a header page.
    input[0] = static_cast<std::byte>(fuzz::PagesInputSelector(pageSize, odsVersion));
    std::copy(image.begin() + static_cast<std::ptrdiff_t>(from), image.begin() + static_cast<std::ptrdiff_t>(to),
              input.begin() + 1);
    return input;
}

// Seeds from the real database files under folder (see the top).
int WriteSampleSeeds(const fs::path& folder, const fs::path& root)
{
    // The extension test ignores case and also takes .fdb files.
    constexpr std::size_t kSeedBytes = 64 * 1024;
    int written = 0;
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.is_regular_file() && (extension == ".gdb" || extension == ".ib" || extension == ".fdb"))
            files.push_back(entry.path());
    }
    // Sorting fixes the order, and so the seed names and counts, which directory iteration does
    // not.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        // Unreadable files and files that do not open as a database are skipped.
        const std::optional<Bytes> image = fixture::ReadFileBytes(file);
        if (!image)
            continue;
        ods::ReadingContext context;
        if (!context.OpenSource(std::make_unique<ods::MemoryPageSource>(*image)))
            continue;
        const std::string name = file.stem().string();
        // The open seed is the first 64 KiB, or the whole file when it is shorter.
        Write(root / "open" / name, Bytes(image->begin(), image->begin() + static_cast<std::ptrdiff_t>(
                                                                             std::min(image->size(), kSeedBytes))));
        fuzz::QuietLink quiet;
        ods::PageList lists;
        // The generation is detected before the scan, which reads with it.
        context.ods = ods::DetectOdsVersion(context);
        ods::ScanPages(context, lists, quiet.link);
        // Little-endian from two header bytes; e.g. 0x34 then 0x12 give 0x1234.
        const std::uint16_t odsVersion = static_cast<std::uint16_t>(
            std::to_integer<unsigned>((*image)[ods::kHeaderOdsVersionOffset]) |
            (std::to_integer<unsigned>((*image)[ods::kHeaderOdsVersionOffset + 1]) << 8));
        std::set<std::uint64_t> starts;
        std::set<std::uint32_t> seen;
        // Among data pages of the four catalogue relations and of user tables, the first page met
        // in scan order is kept for each catalogue relation and one for all user tables together
        // (key 0). starts is a set, so a page reached twice gives one seed.
        for (const ods::PageListNode& node : lists) {
            const bool user = node.relationId >= ods::kFirstUserRelation;
            const bool catalogue = node.relationId == ods::kRelFields || node.relationId == ods::kRelRelationFields ||
                                   node.relationId == ods::kRelRelations || node.relationId == ods::kRelFormats;
            if (node.pageType != ods::kDataPage || node.pagePositions.empty() || !(user || catalogue))
                continue;
            if (!seen.insert(user ? 0u : node.relationId).second)
                continue;
            starts.insert(node.pagePositions.front() / context.pageSize);
        }
        for (const std::uint64_t start : starts) {
            // One byte less than 64 KiB, so with the selector byte the input is at most 64 KiB.
            const Bytes input = PagesInput(*image, context.pageSize, odsVersion, start, kSeedBytes - 1);
            const std::string seed = name + "-p" + std::to_string(start);
            Write(root / "catalogue" / seed, input);
            Write(root / "extract" / seed, input);
            // written counts slices, not files; each slice is written under catalogue and extract
            // alike.
            ++written;
        }
    }
    return written;
}

}  // namespace

// The first argument is the output folder; the others may be folders of real database files.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER [SAMPLES...]\n";
        return 1;
    }
    try {
        const fs::path root = argv[1];
        // The five target folders are made up front, including names, which only the name sets
        // below fill.
        for (const char* target : {"open", "catalogue", "record", "extract", "names"})
            fs::create_directories(root / target);

        struct Image {
            const char* name;
            FixtureWriter writer;
        };
        // Seven images: the catalogue in three generations, the misleading catalogue at 1 KiB, and
        // three typed images.
        const Image images[] = {
            {"ods13-1k", Catalogue(1024, 13)},
            {"ods15-1k", Catalogue(1024, 15)},
            {"ods16-4k", Catalogue(4096, 16)},
            {"misleading-1k", Misleading(1024)},
            {"typed-ods13-2k", Typed(2048, 13)},
            {"typed-ods16-8k", Typed(8192, 16)},
            {"typed-ods15-4k", Typed(4096, 15)},
        };
        for (const Image& image : images) {
            Write(root / "open" / image.name, image.writer.image());
            const Bytes& bytes = image.writer.image();
            // The generation is read little-endian from bytes 18 and 19 of the image.
            const std::uint16_t odsVersion = static_cast<std::uint16_t>(
                std::to_integer<unsigned>(bytes[18]) | (std::to_integer<unsigned>(bytes[19]) << 8));
            // maxBytes is the image size, so every page from the first scanned page to the end
            // goes in.
            const Bytes pages = PagesInput(bytes, image.writer.pageSize(), odsVersion, ods::kFirstScannedPage, bytes.size());
            Write(root / "catalogue" / image.name, pages);
            Write(root / "extract" / image.name, pages);
        }

        int count = 0;
        // Record seeds are numbered from record-0; count ends as the number written, nine per
        // generation and four more after the loop.
        const auto record = [&](const Bytes& stored) {
            Write(root / "record" / ("record-" + std::to_string(count++)), stored);
        };
        for (const int ods : {13, 15, 16}) {
            fixture::RelationRecordOptions relation;
            relation.ods = ods;
            record(fixture::RelationStoredRecord("CUSTOMER", 128, 3, relation));
            record(fixture::BuildStoredRecord(fixture::RelationFieldRecordHeader(ods),
                                              fixture::Compress(fixture::RelationFieldRecordData(
                                                  "CUST_NO", "CUSTOMER", "CUSTNO", Column(ods, 0, true)))));
            fixture::RelationFieldOptions view = Column(ods, 0);
            view.baseField = "NAME";
            record(fixture::BuildStoredRecord(
                fixture::RelationFieldRecordHeader(ods),
                fixture::Compress(fixture::RelationFieldRecordData("NAME", "NAMES", "RDB$1", view))));
            record(fixture::FieldDefinitionStoredRecord("RDB$1", fixture::CharacterField(37, 30, ods)));
            record(fixture::FieldDefinitionStoredRecord("SALARY", fixture::ScaledField(8, 2, -2, 9, ods)));
            record(fixture::FieldDefinitionStoredRecord("RDB$2", fixture::BlobField(1, 80, ods)));
            const fixture::RecordHeaderOptions header = fixture::CatalogueRecordHeader(ods);
            record(fixture::BuildStoredRecord(header, fixture::Compress(fixture::IndexSegmentData("RDB$PRIMARY1", "CUST_NO", 0, ods))));
            fixture::IndexOptions foreign;
            foreign.foreignKey = "RDB$PRIMARY1";
            record(fixture::BuildStoredRecord(header, fixture::Compress(fixture::IndexData("RDB$FOREIGN3", "ORDERS", foreign))));
            record(fixture::BuildStoredRecord(
                header, fixture::Compress(fixture::RelationConstraintData("UQ_NAME", "UNIQUE", "CUSTOMER", "RDB$4"))));
        }
        record(fixture::DefaultSourceBlobRecord("DEFAULT 'new'"));
        fixture::RecordHeaderOptions first = fixture::RelationFieldRecordHeader(13);
        // The fragments are written as two seeds, first fragment and continuation.
        const fixture::Fragments fragments =
            fixture::BuildFragments(first, fixture::RelationFieldRecordData("CUST_NO", "ORDERS", "CUSTNO"), 200, 90, 1);
        record(fragments.first);
        record(fragments.continuation);
        // Runs that claim more than the record holds.
        record(fixture::FromHex("01000000 00000000 0000 00 00 01 7f 41 42 43 80 20"));
        // The names target: fields split at zero bytes (table, columns,
        // view, view column, view source, index, domain, domain check,
        // generator, exception, message, trigger, trigger source,
        // procedure, procedure source, parameter, table check, computed
        // source, constraint).
        const std::vector<std::vector<std::string>> nameSets = {
            {"EMPLOYEE", "EMP_NO", "FIRST_NAME", "PHONE_LIST", "EMP_NO", "SELECT emp_no FROM employee", "NAMEX",
             "FIRSTNAME", "CHECK (VALUE > '')", "EMP_NO_GEN", "UNKNOWN_EMP_ID", "Invalid employee", "SET_EMP_NO",
             "AS BEGIN new.emp_no = gen_id(emp_no_gen, 1); END", "GET_EMP_PROJ", "BEGIN SUSPEND; END", "EMP_NO",
             "CHECK (emp_no > 0)", "(first_name || ' ')", "INTEG_1"},
            {"COUNTR\xC3\xA9", "A\"B;C", "ORDER", "V--/*", "X) AS SELECT 1 FROM T --", "SELECT 1 FROM T; DROP T",
             "I^", "D\n", "CHECK (VALUE > 0), DROP B", "G\x1b[2J", "E^SET TERM ; ^--", "it's; ^",
             "T^SHELL\ttouch\tR^--", "AS BEGIN END^\nSHELL touch R^", "SUB\nSHELL R\n;-",
             "BEGIN X = '^'; END -- done", "P\"", "CHECK (A = 'x)", "(a) + (b)", "USER"},
        };
        // The strings of a set are joined with one zero byte between them and none at the end;
        // e.g. {"A", "BC"} gives 'A', 0, 'B', 'C'.
        for (std::size_t set = 0; set < nameSets.size(); ++set) {
            Bytes input;
            for (std::size_t i = 0; i < nameSets[set].size(); ++i) {
                if (i != 0)
                    input.push_back(std::byte{0});
                for (const char c : nameSets[set][i])
                    input.push_back(static_cast<std::byte>(c));
            }
            Write(root / "names" / ("names-" + std::to_string(set)), input);
        }
        int samples = 0;
        // Arguments that are not folders are skipped without a message.
        for (int arg = 2; arg < argc; ++arg) {
            if (fs::is_directory(argv[arg]))
                samples += WriteSampleSeeds(argv[arg], root);
        }
        // files counts the fixture images only; the sample slices are counted apart.
        std::cout << "wrote " << std::size(images) << " files, " << count << " records and " << samples
                  << " sample slices under " << root.string() << '\n';
    } catch (const std::exception& error) {
        // Any error from writing or from walking a samples folder ends the run with status 1.
        std::cerr << argv[0] << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
