// Fuzz target, second depth: the catalogue. The input is a selector byte
// (page size 1024 to 16384, file generation) and the file's pages from page
// 80 on, read in place behind a fixed front section (fuzz/fuzzinput.h), so
// every input reaches the readers. Runs the scan driver (page scan,
// relation pre-pass, catalogue readers, record formats and the rebuild from
// them), then what the schema's users do with the model: the key derivation
// of every table, the schema command's JSON and text, and each table's
// CREATE TABLE statement.

#include <cstddef>
#include <cstdint>

#include "catalogue/readers.h"
#include "cli/schemacommand.h"
#include "fuzz/fuzzinput.h"
#include "ods/odsversion.h"
#include "ods/readingcontext.h"
#include "ods/sqltext.h"
#include "writer/tabledefinition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ravelin;
    const auto input = fuzz::DecodePagesInput(data, size);
    if (!input)
        return 0;
    ods::ReadingContext context;
    if (!context.OpenSource(fuzz::PagesInputSource(*input)))
        return 0;
    fuzz::QuietLink quiet;
    ods::PageList lists;
    catalogue::SchemaModel model;
    std::uint16_t tableCount = 0;
    catalogue::CatalogueContext scan{context, lists, model, quiet.link, tableCount, {},
                                     ods::DetectOdsVersion(context)};
    catalogue::ScanDatabase(scan);

    // Whatever names the file holds, each statement is one statement whose
    // names are delimited identifiers: read back by the SQL splitter, every
    // piece is closed, no ";" stands outside them, and the table's name is
    // one whole delimited piece.
    for (const bool exact : {false, true}) {
        const catalogue::TargetNames names(model, {3, !exact});
        for (const catalogue::TableNode& table : model.tables) {
            catalogue::DeriveColumnKeys(model, table.name);
            std::vector<std::string> notes;
            const std::string statement = exact ? writer::BuildExactCreateTable(model, names, table, nullptr, &notes)
                                                : writer::BuildCreateTable(model, names, table, nullptr, &notes);
            const std::vector<ods::SqlPiece> pieces = ods::SplitSqlText(statement);
            bool tableNamed = false;
            for (const ods::SqlPiece& piece : pieces) {
                if (!piece.closed || piece.kind == ods::SqlPieceKind::LineComment ||
                    piece.kind == ods::SqlPieceKind::BlockComment ||
                    (piece.kind == ods::SqlPieceKind::Text && piece.text.find(';') != std::string_view::npos))
                    __builtin_trap();
                if (piece.kind == ods::SqlPieceKind::DelimitedIdentifier &&
                    piece.text == names.Sql(catalogue::NameKind::Table, table.name))
                    tableNamed = true;
            }
            if (!tableNamed || pieces.size() < 2 || pieces[1].kind != ods::SqlPieceKind::DelimitedIdentifier)
                __builtin_trap();
        }
    }
    cli::SchemaJson(model, context.pageSize);
    cli::SchemaText(model, context.pageSize);
    return 0;
}
