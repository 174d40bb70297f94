// Recovery from damaged copies of the real samples: the header page zeroed,
// pages 5 to 7 zeroed, every pointer page of the user tables zeroed, a
// relation-fields page zeroed, the relations pages zeroed, 5% of the pages
// zeroed or overwritten with random bytes, the file cut short, bytes of the
// data pages flipped. For each: the scan and the table walks end, and every
// row whose record lies on a page the damage left intact comes out with the
// values the intact file gives it. Rows are matched by table (relation id),
// data page and slot, so tables and columns rebuilt under other names still
// count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <utility>
#include <iterator>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "catalogue/readers.h"
#include "cli/demodatabase.h"
#include "extract/extractharness.h"
#include "extract/tabletransfer.h"
#include "fixture/fixturewriter.h"
#include "fixture/samplefile.h"
#include "ods/constants.h"
#include "ods/odsversion.h"
#include "ods/littleendian.h"

namespace ravelin::extract {
namespace {

using fixture::Bytes;
using testing::Harness;

// A row: the table's relation id, its data page and its place among the
// page's slots (slots left when it was read).
using RowKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
// Its values by the columns' field ids, as its INSERT statement writes them.
using RowValues = std::map<std::int32_t, std::string>;
using Rows = std::map<RowKey, RowValues>;

// The values of an INSERT statement: NULL, numbers, quoted texts (a quote
// doubled inside), texts with a character set introducer.
std::vector<std::string> SplitValues(const std::string& sql)
{
    std::vector<std::string> values;
    const std::string marker = ") VALUES (";
    std::size_t at = sql.find(marker);
    if (at == std::string::npos)
        return values;
    at += marker.size();
    std::string value;
    bool quoted = false;
    for (; at < sql.size(); ++at) {
        const char c = sql[at];
        if (quoted) {
            value += c;
            if (c == '\'' && at + 1 < sql.size() && sql[at + 1] == '\'') {
                value += sql[++at];
            } else if (c == '\'') {
                quoted = false;
            }
        } else if (c == '\'') {
            quoted = true;
            value += c;
        } else if (c == ',' || (c == ')' && at + 1 == sql.size())) {
            values.push_back(value);
            value.clear();
        } else {
            value += c;
        }
    }
    return values;
}

// Captures each INSERT with the place of its record.
class RowSink final : public StatementSink {
public:
    RowSink(job::RecoveryEngine& engine, const catalogue::TableNode& table, Rows& rows)
        : engine_(engine), table_(table), rows_(rows)
    {
    }
    bool ExecuteInsert(const std::string& sql) override
    {
        const std::uint32_t page = engine_.dataPageNumbers.at(engine_.currentDataPage);
        const std::vector<std::string> values = SplitValues(sql);
        RowValues& row = rows_[{table_.relationId, page, engine_.slotsLeft}];
        for (std::size_t i = 0; i < values.size() && i < table_.columns.size(); ++i) {
            const std::int32_t fieldId = table_.columns[i].fieldId;
            row[fieldId >= 0 ? fieldId : 100000 + static_cast<std::int32_t>(i)] = values[i];
        }
        return true;
    }

private:
    job::RecoveryEngine& engine_;
    const catalogue::TableNode& table_;
    Rows& rows_;
};

// What a recovery of an image gives: whether the file opened, its rows, and
// per table the field ids a recovered row may lack: those of computed
// columns (no stored value) and of array columns (a column whose record was
// lost cannot be declared again from the record format, which does not name
// an array's element type).
struct Recovery {
    bool opened = false;
    std::uint32_t pageSize = 0;
    Rows rows;
    std::map<std::uint32_t, std::set<std::int32_t>> computed;
    // Per table: the number of its columns that know their field id and type.
    std::map<std::uint32_t, std::size_t> columns;
    // The pages of the column records (relation 5), of the record formats
    // (relation 8), of the relations (relation 6) and of the field
    // definitions (relation 2) the scan found.
    std::set<std::uint32_t> schemaPages[4];
    // Per table: its columns' field ids and declared types, as text.
    std::map<std::uint32_t, std::string> declared;
    // Per table: the number of its newest record format.
    std::map<std::uint32_t, std::uint16_t> newestFormat;
};

// The little-endian value of width bytes at offset at of page; 0 where the
// page or the value lies outside the image.
std::uint32_t PageValue(const Bytes& image, std::uint32_t pageSize, std::uint32_t page, std::uint32_t at,
                        std::size_t width)
{
    const std::uint64_t place = std::uint64_t{page} * pageSize + at;
    return page < image.size() / pageSize && at + width <= pageSize
               ? ods::LittleEndian(image, static_cast<std::size_t>(place), width)
               : 0;
}

// The format number in the header of the record a row came from: the row's
// page and the slots its page had left when the row was inserted.
std::uint8_t RecordFormatOf(const Bytes& image, std::uint32_t pageSize, std::uint32_t page, std::uint16_t slotsLeft)
{
    const std::uint32_t slots = PageValue(image, pageSize, page, ods::kDataPageSlotCountOffset, 2);
    const std::uint32_t offset =
        PageValue(image, pageSize, page, ods::kDataPageSlotArrayOffset + 4 * (slots - slotsLeft), 2);
    return static_cast<std::uint8_t>(PageValue(image, pageSize, page, offset + ods::kRecordFormatOffset, 1));
}

Recovery Recover(const Bytes& image)
{
    Recovery recovery;
    Harness h;
    if (!h.engine.context.OpenSource(std::make_unique<ods::MemoryPageSource>(image)))
        return recovery;
    // Pages shifted by bytes lost or added are read where they stand, as the
    // job driver reads them.
    h.engine.context.FollowShiftedPages();
    recovery.opened = true;
    recovery.pageSize = h.engine.context.pageSize;
    h.engine.pageLists.clear();
    // The family and version, as the job driver tells them before a scan.
    catalogue::CatalogueContext scan{h.engine.context, h.engine.pageLists, h.engine.model, h.link,
                                     h.engine.tableCount, {}, ods::DetectOdsVersion(h.engine.context)};
    catalogue::ScanDatabase(scan);
    for (const ods::PageListNode& node : h.engine.pageLists) {
        const int kind = node.relationId == ods::kRelRelationFields ? 0
                         : node.relationId == ods::kRelFormats      ? 1
                         : node.relationId == ods::kRelRelations    ? 2
                         : node.relationId == ods::kRelFields       ? 3
                                                                    : -1;
        if (kind < 0)
            continue;
        for (const std::uint64_t position : node.pagePositions)
            recovery.schemaPages[kind].insert(static_cast<std::uint32_t>(position / h.engine.context.pageSize));
    }
    h.state.repairing = true;
    h.state.previewRequested = false;
    // Tables are walked by relation id; a relation id is walked once.
    std::set<std::uint32_t> walked;
    const std::vector<catalogue::TableNode> tables = h.engine.model.tables;
    for (const catalogue::TableNode& table : tables) {
        if (table.relationId < ods::kFirstUserRelation || !walked.insert(table.relationId).second)
            continue;
        recovery.columns[table.relationId] = static_cast<std::size_t>(std::count_if(
            table.columns.begin(), table.columns.end(),
            [](const catalogue::COLUMN& c) { return c.fieldId >= 0 && c.typeCode != 0; }));
        std::string& declared = recovery.declared[table.relationId];
        for (const catalogue::COLUMN& c : table.columns)
            declared += std::to_string(c.fieldId) + ":" + std::to_string(c.typeCode) + "/" + std::to_string(c.length) +
                        "/" + std::to_string(c.scale) + "/" + std::to_string(c.characterSet) + " ";
        const ods::RecordFormat* newest = h.engine.model.NewestRecordFormat(table.relationId);
        if (newest != nullptr)
            recovery.newestFormat[table.relationId] = newest->number;
        for (const catalogue::COLUMN& column : table.columns) {
            const auto id = static_cast<std::size_t>(column.fieldId);
            if (newest != nullptr && column.fieldId >= 0 &&
                (id >= newest->fields.size() || !newest->Stored(newest->fields[id]) ||
                 newest->fields[id].type == ods::kStoredArray))
                recovery.computed[table.relationId].insert(column.fieldId);
        }
        RowSink sink(h.engine, table, recovery.rows);
        TransferHooks hooks;
        hooks.statements = &sink;
        h.state.repairedTableName = table.name;
        h.engine.recordsPresent = 0;
        h.engine.recordsRecovered = 0;
        TransferTableData(h.job, hooks);
    }
    return recovery;
}

const std::set<std::int32_t>& ComputedOf(const Recovery& recovery, std::uint32_t relationId)
{
    static const std::set<std::int32_t> none;
    const auto it = recovery.computed.find(relationId);
    return it == recovery.computed.end() ? none : it->second;
}

// Whether a recovered row carries the intact row's values: every value it
// has equals the intact one, and the only values it lacks are those of
// computed columns (a table rebuilt from its record format has none).
bool SameValues(const RowValues& intact, const RowValues& recovered, const std::set<std::int32_t>& computed)
{
    for (const auto& [fieldId, value] : recovered) {
        const auto it = intact.find(fieldId);
        if (it == intact.end() || it->second != value)
            return false;
    }
    for (const auto& [fieldId, value] : intact) {
        if (recovered.count(fieldId) == 0 && computed.count(fieldId) == 0)
            return false;
    }
    return !recovered.empty();
}

std::string Show(const RowValues& row)
{
    std::string text;
    for (const auto& [fieldId, value] : row)
        text += (text.empty() ? "" : ",") + value;
    return text;
}

// One way of damaging a copy: changes the image and yields the pages it
// damaged.
using Damage = std::function<std::set<std::uint32_t>(Bytes& image, std::uint32_t pageSize)>;

// The pages the records of a page continue on: a record too long for one
// page is stored as a first fragment (flags 8) whose forward pointer names
// the next fragment. A row is on intact pages only when these are intact too.
std::set<std::uint32_t> ContinuationPages(const Bytes& image, std::uint32_t pageSize, std::uint32_t page)
{
    std::set<std::uint32_t> pages;
    const std::uint64_t pageCount = image.size() / pageSize;
    const auto value = [&](std::uint32_t p, std::uint32_t at, std::size_t width) {
        return PageValue(image, pageSize, p, at, width);
    };
    const std::uint32_t slots = std::min<std::uint32_t>(value(page, ods::kDataPageSlotCountOffset, 2), pageSize / 4);
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        std::uint32_t at = page;
        std::uint32_t line = slot;
        for (int hop = 0; hop < 16; ++hop) {
            const std::uint32_t offset = value(at, ods::kDataPageSlotArrayOffset + 4 * line, 2);
            if (offset == 0 || (value(at, offset + ods::kRecordFlagsOffset, 1) & ods::kFlagFirstFragment) == 0)
                break;
            const std::uint32_t next = value(at, offset + ods::kRecordForwardPageOffset, 4);
            line = value(at, offset + ods::kRecordForwardLineOffset, 2);
            if (next >= pageCount || !pages.insert(next).second)
                break;
            at = next;
        }
    }
    return pages;
}

std::uint32_t PageCount(const Bytes& image, std::uint32_t pageSize)
{
    return static_cast<std::uint32_t>(image.size() / pageSize);
}

unsigned TypeOf(const Bytes& image, std::uint32_t pageSize, std::uint32_t page)
{
    return std::to_integer<unsigned>(image[std::size_t{page} * pageSize]);
}

std::uint32_t WordOf(const Bytes& image, std::uint32_t pageSize, std::uint32_t page, std::size_t at)
{
    return ods::LittleEndian(std::span<const std::byte>(image).subspan(std::size_t{page} * pageSize, pageSize), at, 2);
}

void ZeroPage(Bytes& image, std::uint32_t pageSize, std::uint32_t page)
{
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(std::size_t{page} * pageSize), pageSize, std::byte{0});
}

// Zeroes every page of the type whose relation id (at its place for that
// type) satisfies the predicate.
Damage ZeroPagesOf(std::uint8_t type, std::function<bool(std::uint32_t)> relation, bool firstOnly = false)
{
    return [=](Bytes& image, std::uint32_t pageSize) {
        std::set<std::uint32_t> damaged;
        const std::size_t at = type == ods::kPointerPage ? ods::kPointerPageRelationOffset : ods::kDataPageRelationOffset;
        for (std::uint32_t page = ods::kFirstScannedPage; page < PageCount(image, pageSize); ++page) {
            if (TypeOf(image, pageSize, page) != type || !relation(WordOf(image, pageSize, page, at)))
                continue;
            ZeroPage(image, pageSize, page);
            damaged.insert(page);
            if (firstOnly)
                break;
        }
        return damaged;
    };
}

Damage ZeroPages(std::vector<std::uint32_t> pages)
{
    return [=](Bytes& image, std::uint32_t pageSize) {
        for (const std::uint32_t page : pages)
            ZeroPage(image, pageSize, page);
        return std::set<std::uint32_t>(pages.begin(), pages.end());
    };
}

// 5% of the pages (never fewer than one), chosen by the seed; each zeroed or
// overwritten with random bytes.
Damage HitPages(unsigned seed, bool randomise)
{
    return [=](Bytes& image, std::uint32_t pageSize) {
        std::mt19937 random(seed);
        const std::uint32_t pages = PageCount(image, pageSize);
        std::set<std::uint32_t> damaged;
        const std::uint32_t hits = std::max<std::uint32_t>(1, pages / 20);
        std::uniform_int_distribution<std::uint32_t> pick(0, pages - 1);
        while (damaged.size() < hits)
            damaged.insert(pick(random));
        for (const std::uint32_t page : damaged) {
            ZeroPage(image, pageSize, page);
            if (randomise) {
                for (std::size_t i = 0; i < pageSize; ++i)
                    image[std::size_t{page} * pageSize + i] = static_cast<std::byte>(random() & 0xff);
            }
        }
        return damaged;
    };
}

// The file cut at the share of its length (not on a page boundary).
Damage Truncate(double share)
{
    return [=](Bytes& image, std::uint32_t pageSize) {
        const auto keep = static_cast<std::size_t>(static_cast<double>(image.size()) * share) + 123;
        std::set<std::uint32_t> damaged;
        for (std::uint32_t page = static_cast<std::uint32_t>(keep / pageSize); page < PageCount(image, pageSize); ++page)
            damaged.insert(page);
        image.resize(keep);
        return damaged;
    };
}

// count bytes lost (count < 0) or added (count > 0, of value 0xA5) at the
// share of the file's length, inside a page: the pages after it stand
// shifted, read where they stand; only the page that held the break is
// damaged.
Damage Shift(double share, int count)
{
    return [=](Bytes& image, std::uint32_t pageSize) {
        const auto at = static_cast<std::size_t>(static_cast<double>(image.size()) * share) / pageSize * pageSize + 345;
        if (count < 0)
            image.erase(image.begin() + static_cast<std::ptrdiff_t>(at),
                        image.begin() + static_cast<std::ptrdiff_t>(at) + static_cast<std::ptrdiff_t>(-count));
        else
            image.insert(image.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::size_t>(count), std::byte{0xA5});
        return std::set<std::uint32_t>{static_cast<std::uint32_t>(at / pageSize)};
    };
}

// Every 97th byte of each user table's data page flipped (from byte 97 on:
// the page header stays).
Damage FlipDataPageBytes()
{
    return [](Bytes& image, std::uint32_t pageSize) {
        std::set<std::uint32_t> damaged;
        for (std::uint32_t page = 1; page < PageCount(image, pageSize); ++page) {
            if (TypeOf(image, pageSize, page) != ods::kDataPage ||
                WordOf(image, pageSize, page, ods::kDataPageRelationOffset) < ods::kFirstUserRelation)
                continue;
            for (std::size_t at = 97; at < pageSize; at += 97)
                image[std::size_t{page} * pageSize + at] ^= std::byte{0xff};
            damaged.insert(page);
        }
        return damaged;
    };
}

constexpr const char* kFlipCase = "bytes of the data pages flipped";

struct DamageCase {
    const char* name;
    Damage damage;
};

std::vector<DamageCase> DamageCases()
{
    const auto user = [](std::uint32_t relation) { return relation >= ods::kFirstUserRelation; };
    return {
        {"header page zeroed", ZeroPages({0})},
        {"pages 5 to 7 zeroed", ZeroPages({5, 6, 7})},
        {"every pointer page of the user tables zeroed", ZeroPagesOf(ods::kPointerPage, user)},
        {"a relation-fields page zeroed",
         ZeroPagesOf(ods::kDataPage, [](std::uint32_t r) { return r == ods::kRelRelationFields; }, true)},
        {"the relations pages zeroed",
         ZeroPagesOf(ods::kDataPage, [](std::uint32_t r) { return r == ods::kRelRelations; })},
        {"the record formats pages zeroed",
         ZeroPagesOf(ods::kDataPage, [](std::uint32_t r) { return r == ods::kRelFormats; })},
        {"5% of pages zeroed, seed 1", HitPages(1, false)},
        {"5% of pages zeroed, seed 2", HitPages(2, false)},
        {"5% of pages zeroed, seed 3", HitPages(3, false)},
        {"5% of pages randomised, seed 1", HitPages(1, true)},
        {"5% of pages randomised, seed 2", HitPages(2, true)},
        {"5% of pages randomised, seed 3", HitPages(3, true)},
        {"file cut at 70%", Truncate(0.7)},
        {"one byte lost at 50%", Shift(0.5, -1)},
        {"three bytes added at 40%", Shift(0.4, 3)},
        {kFlipCase, FlipDataPageBytes()},
    };
}

// The files damaged: real samples where the samples folder is present, the
// synthetic demo database (4096-byte pages, no record formats), and the
// Firebird corpus where isql-fb is installed.
struct SourceFile {
    std::string name;
    Bytes image;
    std::uint32_t pageSize;
    // Written by the Firebird engine: every damaged copy must also open
    // with the page size of its pages.
    bool firebird = false;
};

// The Firebird corpus (scripts/firebird-corpus.sh), built once into a
// folder of its own; empty where isql-fb is missing.
std::vector<SourceFile> FirebirdCorpus()
{
    std::vector<SourceFile> files;
    if (std::system("command -v isql-fb >/dev/null 2>&1") != 0)
        return files;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ravelin-fbcorpus-" + std::to_string(::getpid()));
    const std::string build =
        std::string("'") + RAVELIN_SOURCE_DIR + "/scripts/firebird-corpus.sh' '" + folder.string() + "' >/dev/null";
    EXPECT_EQ(std::system(build.c_str()), 0) << "the Firebird corpus could not be built";
    for (const auto& [name, pageSize] : {std::pair{"corpus-4096-NONE.fdb", 4096u}, std::pair{"corpus-8192-UTF8.fdb", 8192u},
                                         std::pair{"corpus-16384-WIN1252.fdb", 16384u}}) {
        std::ifstream in(folder / name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Bytes image(reinterpret_cast<const std::byte*>(bytes.data()),
                    reinterpret_cast<const std::byte*>(bytes.data()) + bytes.size());
        if (!image.empty())
            files.push_back(SourceFile{std::string("Firebird ") + name, std::move(image), pageSize, true});
    }
    std::filesystem::remove_all(folder);
    return files;
}

std::vector<SourceFile> SourceFiles()
{
    std::vector<SourceFile> files;
    for (const char* name : {"ods16/dbdemos.gdb", "ods15/EMPLOYEE.GDB", "ods13/MASTSQL.GDB", "ods16/MEDICINES.IB"}) {
        const auto sample = fixture::SampleFile::Open(name);
        if (!sample)
            continue;
        const std::span<const std::byte> first = sample->Page(0);
        files.push_back(SourceFile{
            name, Bytes(first.data(), first.data() + std::size_t{sample->pageCount()} * sample->pageSize()),
            sample->pageSize()});
    }
    const ravelin::testing::DemoDatabase demo = ravelin::testing::BuildDemoDatabase();
    files.push_back(SourceFile{"synthetic demo database", demo.image.image(), demo.image.pageSize()});
    for (SourceFile& file : FirebirdCorpus())
        files.push_back(std::move(file));
    return files;
}

TEST(DamageSuite, RowsOnIntactPagesComeOutWithTheirValues)
{
    std::uint64_t expectedTotal = 0;
    std::uint64_t foundTotal = 0;
    std::uint64_t excusedTotal = 0;
    // Rows whose record the byte flips changed: copied with wrong values,
    // or not copied (set aside as damaged).
    std::uint64_t flippedWrong = 0;
    std::uint64_t flippedNotCopied = 0;
    for (const SourceFile& file : SourceFiles()) {
        const char* name = file.name.c_str();
        const Bytes& intactImage = file.image;
        const Recovery intact = Recover(intactImage);
        ASSERT_TRUE(intact.opened) << name;
        ASSERT_FALSE(intact.rows.empty()) << name;
        for (const DamageCase& c : DamageCases()) {
            SCOPED_TRACE(std::string(name) + ": " + c.name);
            Bytes image = intactImage;
            const std::set<std::uint32_t> damaged = c.damage(image, file.pageSize);
            const Recovery recovery = Recover(image);
            if (file.firebird) {
                EXPECT_TRUE(recovery.opened);
                EXPECT_EQ(recovery.pageSize, file.pageSize);
            }
            // Where the damage hit the column records, the relations or the
            // field definitions and the file's record formats are hit too (or
            // it has none), a table that came out without its relation id,
            // its columns, or with columns that lost their field ids or types,
            // cannot be decoded: nothing tells where its values lie or what
            // they are. Its rows are counted apart.
            const auto hits = [&damaged](const std::set<std::uint32_t>& pages) {
                return std::any_of(pages.begin(), pages.end(),
                                   [&damaged](std::uint32_t page) { return damaged.count(page) != 0; });
            };
            const bool schemaHit =
                (hits(intact.schemaPages[0]) || hits(intact.schemaPages[2]) || hits(intact.schemaPages[3])) &&
                                   (intact.schemaPages[1].empty() || hits(intact.schemaPages[1]));
            // Where the record formats were hit, a table whose columns'
            // types were told by its formats (the catalogue's own field
            // records read otherwise) cannot be decoded either.
            const bool formatsHit = hits(intact.schemaPages[1]);
            const auto schemaLost = [&](std::uint32_t relationId) {
                const auto it = recovery.columns.find(relationId);
                const auto declared = recovery.declared.find(relationId);
                if (formatsHit && (declared == recovery.declared.end() ||
                                   declared->second != intact.declared.at(relationId)))
                    return true;
                return schemaHit && (it == recovery.columns.end() || it->second < intact.columns.at(relationId));
            };
            // Where the record formats were hit, a record stored in an older
            // format than the table's newest (before a column was dropped or
            // added) cannot be placed: nothing tells where its values lie.
            // Such a row is held back as damaged, counted apart.
            const auto olderFormat = [&](const auto& key) {
                const auto newest = intact.newestFormat.find(std::get<0>(key));
                if (!formatsHit || newest == intact.newestFormat.end())
                    return false;
                return RecordFormatOf(intactImage, file.pageSize, std::get<1>(key), std::get<2>(key)) != newest->second;
            };
            std::uint64_t expected = 0;
            std::uint64_t found = 0;
            std::uint64_t excused = 0;
            std::uint64_t ofOlderFormats = 0;
            std::vector<std::string> missing;
            // A row is on a damaged page when its record's page or a page
            // its page's records continue on was hit.
            std::map<std::uint32_t, bool> pageHit;
            const auto onDamagedPage = [&](std::uint32_t page) {
                const auto [it, inserted] = pageHit.try_emplace(page, damaged.count(page) != 0);
                if (inserted && !it->second) {
                    for (const std::uint32_t next : ContinuationPages(intactImage, file.pageSize, page))
                        it->second = it->second || damaged.count(next) != 0;
                }
                return it->second;
            };
            for (const auto& [key, values] : intact.rows) {
                if (onDamagedPage(std::get<1>(key)))
                    continue;
                if (schemaLost(std::get<0>(key))) {
                    ++excused;
                    continue;
                }
                if (olderFormat(key)) {
                    ++ofOlderFormats;
                    continue;
                }
                ++expected;
                const auto it = recovery.rows.find(key);
                if (it != recovery.rows.end() && SameValues(values, it->second, ComputedOf(intact, std::get<0>(key))))
                    ++found;
                else if (missing.size() < 3)
                    missing.push_back("relation " + std::to_string(std::get<0>(key)) + " page " +
                                      std::to_string(std::get<1>(key)) + ": " + Show(values) +
                                      (it == recovery.rows.end() ? " (not found)" : " came out as " + Show(it->second)));
            }
            // The rows whose record lies on a damaged page: those copied
            // with the intact values, those copied with other values (shown
            // as sound though wrong), those not copied (set aside or lost).
            std::uint64_t same = 0;
            std::uint64_t wrong = 0;
            std::uint64_t notCopied = 0;
            for (const auto& [key, values] : intact.rows) {
                if (!onDamagedPage(std::get<1>(key)))
                    continue;
                const auto it = recovery.rows.find(key);
                if (it == recovery.rows.end())
                    ++notCopied;
                else if (SameValues(values, it->second, ComputedOf(intact, std::get<0>(key))))
                    ++same;
                else
                    ++wrong;
            }
            if (std::string(c.name) == kFlipCase) {
                flippedWrong += wrong;
                flippedNotCopied += notCopied;
            }
            std::cout << "[ figure   ] " << name << ", " << c.name << ": " << found << " of " << expected
                      << " rows on intact pages";
            if (same + wrong + notCopied != 0)
                std::cout << "; on damaged pages " << same << " rows intact, " << wrong << " wrong, " << notCopied
                          << " not copied";
            if (excused != 0)
                std::cout << " (and " << excused << " rows of tables whose columns were lost with their schema or formats)";
            if (ofOlderFormats != 0)
                std::cout << " (and " << ofOlderFormats << " rows stored in an older format that was lost)";
            std::cout << "\n";
            excusedTotal += excused;
            expectedTotal += expected;
            foundTotal += found;
            EXPECT_EQ(found, expected) << "first rows lost: " << ::testing::PrintToString(missing);
        }
    }
    const double caught = static_cast<double>(flippedNotCopied) / static_cast<double>(flippedWrong + flippedNotCopied);
    std::cout << "[ figure   ] byte flips: " << flippedNotCopied << " of " << flippedWrong + flippedNotCopied
              << " changed records held back as damaged (" << static_cast<int>(caught * 100 + 0.5) << "%)\n";
    // Measured: 46% over these files (flips inside a literal run change a
    // value and leave no trace in the record's structure). A lower share
    // means a check of the record walk stopped working.
    EXPECT_GE(caught, 0.40);
    std::cout << "[ figure   ] all damages: " << foundTotal << " of " << expectedTotal
              << " rows on intact pages; " << excusedTotal
              << " more rows on intact pages belong to tables whose columns were lost with their schema or formats\n";
}

}  // namespace
}  // namespace ravelin::extract
