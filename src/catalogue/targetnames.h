#pragma once

// How the names read from a file are written into the SQL and the scripts
// of a repair. A name from a damaged or hostile file can hold any bytes:
// every statement takes its names from here, never from the model directly.
// In a dialect 3 target a name is a delimited identifier ("NAME", inner
// quotes doubled), so that blanks, quotes, comment marks, reserved words and
// non-ASCII letters are names and nothing else. A name the target cannot
// hold at all (empty, control characters, longer than the target allows;
// in a dialect 1 target anything but a plain identifier that is no reserved
// word) is replaced by one of its kind and number (TABLE_130, COLUMN_4,
// INDEX_2), and Renames lists each replacement for the log.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "catalogue/schemamodel.h"

namespace ravelin::catalogue {

enum class NameKind {
    Table,
    Column,      // scoped by its table
    View,
    ViewColumn,  // scoped by its view
    Index,
    Constraint,
    Domain,
    Generator,
    Exception,
    Trigger,
    Procedure,
    Parameter,  // scoped by its procedure
};

// "table", "column", ... as a log line names the kind.
std::string_view NameKindWord(NameKind kind);

// An ASCII letter followed by ASCII letters, digits, "_" and "$".
bool IsPlainIdentifier(std::string_view name);

// A word the Firebird 3 parser reserves (any letter case): such a name can
// only be written as a delimited identifier.
bool IsReservedWord(std::string_view name);

// name between double quotes, each double quote inside doubled.
std::string DelimitedIdentifier(std::string_view name);

// The longest name, in bytes of UTF-8, a Firebird 3 target holds.
inline constexpr std::size_t kTargetNameBytes = 31;

// Why a target of this dialect cannot hold name as it is; empty when it can.
std::string UnholdableNameReason(std::string_view name, unsigned dialect);

class TargetNames {
public:
    struct Options {
        unsigned dialect = 3;
        // The salvage repair writes the columns YEAR, GROUP, FROM,
        // CHARACTER, VALUE and VALUES with "1" appended (YEAR1).
        bool salvageColumnNames = false;
    };
    struct Rename {
        NameKind kind = NameKind::Table;
        std::string scope;     // the table, view or procedure of a scoped name; empty otherwise
        std::string original;  // as the file holds it (UTF-8)
        std::string written;   // as the target holds it
        std::string reason;
    };

    // No model: every name is written as it is, delimited (dialect 3).
    TargetNames() = default;
    // Names every object of model for a target with options.
    TargetNames(const SchemaModel& model, Options options);

    // The name as the target stores it: the file's own, its salvage rewrite
    // or its replacement. scope is the table, view or procedure of a
    // column, view column or parameter.
    std::string Stored(NameKind kind, std::string_view name, std::string_view scope = {}) const;
    // The name as SQL text: Stored, delimited in a dialect 3 target.
    std::string Sql(NameKind kind, std::string_view name, std::string_view scope = {}) const;

    const std::vector<Rename>& Renames() const { return renames_; }
    const Options& Settings() const { return options_; }

private:
    using Key = std::tuple<NameKind, std::string, std::string>;  // kind, scope, name
    // The file's name, or its salvage rewrite: what the target is asked
    // to hold before any replacement.
    std::string Written(NameKind kind, std::string_view name) const;
    void Add(NameKind kind, const std::string& name, const std::string& scope, std::string_view replacement);

    Options options_;
    std::map<Key, std::string> replaced_;
    std::vector<Rename> renames_;
    std::vector<std::string> taken_;  // every name of the model and every replacement given
};

}  // namespace ravelin::catalogue
