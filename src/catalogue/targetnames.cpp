/*
 * Decides how each name read from a file is written into the target's SQL: unchanged, with the
 * salvage suffix, or replaced by a generated name of its kind and number. The free functions test
 * a name against the target's limits, and UnholdableNameReason reports the first failing test as
 * text. TargetNames's constructor first records every model name in taken_, then passes each
 * object to Add, which fills replaced_ and renames_ with generated names that collide with nothing
 * in taken_. Stored and Sql only look names up afterwards, so every replacement is decided in the
 * constructor.
 */
#include "catalogue/targetnames.h"

#include <algorithm>
#include <array>
#include <span>

#include "ods/textcodec.h"

namespace ravelin::catalogue {
namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether text is well-formed UTF-8 (no stray, overlong or surrogate
// sequences), as the text decoder tells it.
bool IsWellFormedUtf8(std::string_view text)
{
    bool wellFormed = false;
    // Only the flag DecodeUtf8Text sets is used; the decoded text is discarded.
    ods::DecodeUtf8Text(std::as_bytes(std::span<const char>(text.data(), text.size())), wellFormed);
    return wellFormed;
}

// A C0 control, DEL or a C1 control (U+0080..U+009F as UTF-8).
bool HoldsControlCharacter(std::string_view text)
{
    // Scans raw bytes. Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so the first
    // test matches only real C0 controls and DEL. A C1 control is the lead byte 0xC2 followed by
    // 0x80..0x9F.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        // A final 0xC2 with no following byte is skipped here; it never reaches this check from
        // UnholdableNameReason, because the UTF-8 test runs first.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

// The reserved words of the Firebird 3 parser: a dialect 1 statement cannot
// use them as names.
constexpr std::string_view kReservedWords[] = {
    "ADD", "ADMIN", "ALL", "ALTER", "AND", "ANY", "AS", "AT", "AVG", "BEGIN", "BETWEEN", "BIGINT", "BIT_LENGTH", "BLOB",
    "BOOLEAN", "BOTH", "BY", "CASE", "CAST", "CHAR", "CHAR_LENGTH", "CHARACTER", "CHARACTER_LENGTH", "CHECK", "CLOSE",
    "COLLATE", "COLUMN", "COMMIT", "CONNECT", "CONSTRAINT", "CORR", "COUNT", "COVAR_POP", "COVAR_SAMP", "CREATE",
    "CROSS", "CURRENT", "CURRENT_CONNECTION", "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_TRANSACTION", "CURRENT_USER", "CURSOR", "DATE", "DAY", "DEC", "DECIMAL", "DECLARE", "DEFAULT", "DELETE",
    "DELETING", "DETERMINISTIC", "DISCONNECT", "DISTINCT", "DOUBLE", "DROP", "ELSE", "END", "ESCAPE", "EXECUTE",
    "EXISTS", "EXTERNAL", "EXTRACT", "FALSE", "FETCH", "FILTER", "FLOAT", "FOR", "FOREIGN", "FROM", "FULL",
    "FUNCTION", "GDSCODE", "GLOBAL", "GRANT", "GROUP", "HAVING", "HOUR", "IN", "INDEX", "INNER", "INSENSITIVE",
    "INSERT", "INSERTING", "INT", "INTEGER", "INTO", "IS", "JOIN", "LEADING", "LEFT", "LIKE", "LONG", "LOWER", "MAX",
    "MERGE", "MIN", "MINUTE", "MONTH", "NATIONAL", "NATURAL", "NCHAR", "NO", "NOT", "NULL", "NUMERIC",
    "OCTET_LENGTH", "OF", "OFFSET", "ON", "ONLY", "OPEN", "OR", "ORDER", "OUTER", "OVER", "PARAMETER", "PLAN",
    "POSITION", "POST_EVENT", "PRECISION", "PRIMARY", "PROCEDURE", "RDB$DB_KEY", "RDB$RECORD_VERSION", "REAL",
    "RECORD_VERSION", "RECREATE", "RECURSIVE", "REFERENCES", "REGR_AVGX", "REGR_AVGY", "REGR_COUNT",
    "REGR_INTERCEPT", "REGR_R2", "REGR_SLOPE", "REGR_SXX", "REGR_SXY", "REGR_SYY", "RELEASE", "RETURN",
    "RETURNING_VALUES", "RETURNS", "REVOKE", "RIGHT", "ROLLBACK", "ROW", "ROW_COUNT", "ROWS", "SAVEPOINT", "SCROLL",
    "SECOND", "SELECT", "SENSITIVE", "SET", "SIMILAR", "SMALLINT", "SOME", "SQLCODE", "SQLSTATE", "START",
    "STDDEV_POP", "STDDEV_SAMP", "SUM", "TABLE", "THEN", "TIME", "TIMESTAMP", "TO", "TRAILING", "TRIGGER", "TRIM",
    "TRUE", "UNION", "UNIQUE", "UNKNOWN", "UPDATE", "UPDATING", "UPPER", "USER", "USING", "VALUE", "VALUES",
    "VAR_POP", "VAR_SAMP", "VARCHAR", "VARIABLE", "VARYING", "VIEW", "WHEN", "WHERE", "WHILE", "WITH", "YEAR"};

// The column names the salvage repair writes with "1" appended.
constexpr std::array<std::string_view, 6> kSalvageRenamedColumns = {"YEAR",      "GROUP", "FROM",
                                                                   "CHARACTER", "VALUE", "VALUES"};

std::string SalvageColumnName(std::string_view name)
{
    // Matches in any letter case but keeps the name's own case: "Year" becomes "Year1".
    std::string written(name);
    for (std::string_view word : kSalvageRenamedColumns) {
        if (EqualsNoCase(name, word))
            return written + "1";
    }
    return written;
}

bool IsScoped(NameKind kind)
{
    // Only these kinds are keyed by their table, view or procedure, so two tables may each have a
    // column ID. Every other kind uses one name space per kind, with an empty scope.
    return kind == NameKind::Column || kind == NameKind::ViewColumn || kind == NameKind::Parameter;
}

// The replacement's stem: TABLE, COLUMN, ...
std::string ReplacementStem(NameKind kind)
{
    // NameKindWord is uppercased with blanks turned to underscores; a view column's replacement
    // uses COLUMN rather than VIEW_COLUMN.
    std::string stem(NameKindWord(kind));
    if (kind == NameKind::ViewColumn)
        stem = "COLUMN";
    for (char& c : stem)
        c = c == ' ' ? '_' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return stem;
}

}  // namespace

std::string_view NameKindWord(NameKind kind)
{
    switch (kind) {
    case NameKind::Table:
        return "table";
    case NameKind::Column:
        return "column";
    case NameKind::View:
        return "view";
    case NameKind::ViewColumn:
        return "view column";
    case NameKind::Index:
        return "index";
    case NameKind::Constraint:
        return "constraint";
    case NameKind::Domain:
        return "domain";
    case NameKind::Generator:
        return "generator";
    case NameKind::Exception:
        return "exception";
    case NameKind::Trigger:
        return "trigger";
    case NameKind::Procedure:
        return "procedure";
    case NameKind::Parameter:
        return "parameter";
    }
    // Reached only by a value outside the enumerators.
    return "name";
}

bool IsPlainIdentifier(std::string_view name)
{
    // '_' and '$' may follow the first character but not begin the name: "A$1" passes, while "_A"
    // and "1A" fail.
    if (name.empty() || !IsAsciiLetter(name.front()))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return IsAsciiLetter(c) || IsDigit(c) || c == '_' || c == '$'; });
}

bool IsReservedWord(std::string_view name)
{
    // Each call does a linear, case-insensitive scan of the whole list.
    return std::any_of(std::begin(kReservedWords), std::end(kReservedWords),
                       [name](std::string_view word) { return EqualsNoCase(name, word); });
}

std::string DelimitedIdentifier(std::string_view name)
{
    // A name a"b becomes "a""b", so a name holding quotes still ends only at the closing quote.
    std::string out = "\"";
    for (char c : name) {
        out.push_back(c);
        if (c == '"')
            out.push_back('"');
    }
    out.push_back('"');
    return out;
}

std::string UnholdableNameReason(std::string_view name, unsigned dialect)
{
    // The tests run in this order and the first failure is the reason. A name of only blanks is
    // empty even in dialect 3. The length is counted in bytes after the UTF-8 test, so 16 two-byte
    // letters (32 bytes) fail on length.
    if (name.find_first_not_of(' ') == std::string_view::npos)
        return "it is empty";
    if (!IsWellFormedUtf8(name))
        return "it is not well-formed text";
    if (HoldsControlCharacter(name))
        return "it holds control characters";
    if (name.size() > kTargetNameBytes)
        return "it is longer than " + std::to_string(kTargetNameBytes) + " bytes";
    if (dialect == 1 && !IsPlainIdentifier(name))
        return "a dialect 1 target takes only letters, digits, _ and $, starting with a letter";
    if (dialect == 1 && IsReservedWord(name))
        return "it is a reserved word, which a dialect 1 target cannot use as a name";
    return {};
}

TargetNames::TargetNames(const SchemaModel& model, Options options) : options_(options)
{
    // Every name the model holds, so that no replacement takes one of them.
    const auto take = [this](const std::string& name) { taken_.push_back(name); };
    // Every model name enters taken_ before any Add, so a replacement such as TABLE_4 cannot take
    // a name that a later object of the model already uses.
    for (const TableNode& table : model.tables) {
        take(table.name);
        for (const COLUMN& column : table.columns)
            take(column.name);
    }
    for (const ViewNode& view : model.views) {
        take(view.name);
        for (const VIEWCOLUMN& column : view.columns)
            take(column.columnName);
    }
    for (const IndexNode& index : model.indices)
        take(index.name);
    for (const KEYSCONTRAINTS& constraint : model.keyConstraints)
        take(constraint.constraintName);
    for (const COLDOMAIN& domain : model.domains)
        take(domain.name);
    for (const GENERATOR& generator : model.generators)
        take(generator.name);
    for (const EXCEPTION& exception : model.exceptions)
        take(exception.name);
    for (const TRIGGER& trigger : model.triggers)
        take(trigger.name);
    for (const PROCEDURE& procedure : model.procedures)
        take(procedure.name);
    for (const PROCEDUREPARAMETER& parameter : model.procedureParameters)
        take(parameter.name);

    // The replacement numbers: a relation's id, a column's field id, a
    // generator's id; otherwise the object's place in its list, from 1.
    for (const TableNode& table : model.tables) {
        // Tables are numbered by relation id: an unholdable table with relation id 130 becomes
        // TABLE_130.
        Add(NameKind::Table, table.name, {}, std::to_string(table.relationId));
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const COLUMN& column = table.columns[i];
            // A column takes its field id when that id is not negative, otherwise its index i in
            // the table's list.
            Add(NameKind::Column, column.name, table.name,
                std::to_string(column.fieldId >= 0 ? static_cast<std::size_t>(column.fieldId) : i));
        }
    }
    for (std::size_t v = 0; v < model.views.size(); ++v) {
        const ViewNode& view = model.views[v];
        // Views are numbered by their place in the list, so the first view becomes VIEW_1.
        Add(NameKind::View, view.name, {}, std::to_string(v + 1));
        for (std::size_t i = 0; i < view.columns.size(); ++i)
            Add(NameKind::ViewColumn, view.columns[i].columnName, view.name, std::to_string(i + 1));
    }
    const auto number = [](std::size_t i) { return std::to_string(i + 1); };
    for (std::size_t i = 0; i < model.indices.size(); ++i)
        Add(NameKind::Index, model.indices[i].name, {}, number(i));
    for (std::size_t i = 0; i < model.keyConstraints.size(); ++i)
        Add(NameKind::Constraint, model.keyConstraints[i].constraintName, {}, number(i));
    for (std::size_t i = 0; i < model.domains.size(); ++i)
        Add(NameKind::Domain, model.domains[i].name, {}, number(i));
    for (const GENERATOR& generator : model.generators)
        Add(NameKind::Generator, generator.name, {}, std::to_string(generator.id));
    for (std::size_t i = 0; i < model.exceptions.size(); ++i)
        Add(NameKind::Exception, model.exceptions[i].name, {}, number(i));
    for (std::size_t i = 0; i < model.triggers.size(); ++i)
        Add(NameKind::Trigger, model.triggers[i].name, {}, number(i));
    for (std::size_t i = 0; i < model.procedures.size(); ++i)
        Add(NameKind::Procedure, model.procedures[i].name, {}, number(i));
    for (const PROCEDUREPARAMETER& parameter : model.procedureParameters)
        Add(NameKind::Parameter, parameter.name, parameter.procedureName, std::to_string(parameter.number + 1));
}

std::string TargetNames::Written(NameKind kind, std::string_view name) const
{
    // The salvage rewrite applies only to table columns, never to view columns or parameters.
    return kind == NameKind::Column && options_.salvageColumnNames ? SalvageColumnName(name) : std::string(name);
}

void TargetNames::Add(NameKind kind, const std::string& name, const std::string& scope, std::string_view replacement)
{
    // For unscoped kinds the key's scope is empty. A later object of the same kind and name
    // returns here and gets the first object's replacement, if it had one.
    Key key{kind, IsScoped(kind) ? scope : std::string(), name};
    if (replaced_.count(key) != 0)
        return;
    // The check runs on the salvage rewrite. In dialect 1 a column YEAR is a reserved word, but
    // YEAR1 is a plain identifier that is not reserved, so it needs no replacement.
    const std::string written = Written(kind, name);
    std::string reason = UnholdableNameReason(written, options_.dialect);
    if (reason.empty())
        return;
    // TABLE_130; TABLE_130_2 and on when the model or an earlier
    // replacement already has that name.
    const std::string stem = ReplacementStem(kind) + "_" + std::string(replacement);
    std::string candidate = stem;
    // Collisions ignore letter case: if TABLE_130 or table_130 is taken, the candidate becomes
    // TABLE_130_2, then TABLE_130_3, until a free name is found.
    for (unsigned n = 2; std::find_if(taken_.begin(), taken_.end(), [&candidate](const std::string& other) {
                             return EqualsNoCase(other, candidate);
                         }) != taken_.end();
         ++n)
        candidate = stem + "_" + std::to_string(n);
    // The chosen name joins taken_ so no later replacement can reuse it.
    taken_.push_back(candidate);
    replaced_.emplace(std::move(key), candidate);
    renames_.push_back({kind, IsScoped(kind) ? scope : std::string(), name, candidate, std::move(reason)});
}

std::string TargetNames::Stored(NameKind kind, std::string_view name, std::string_view scope) const
{
    // Callers must pass the scope the constructor used for scoped kinds; for every other kind the
    // given scope is ignored.
    const auto found = replaced_.find(Key{kind, IsScoped(kind) ? std::string(scope) : std::string(), std::string(name)});
    if (found != replaced_.end())
        return found->second;
    const std::string written = Written(kind, name);
    // A name the model did not list (a key segment naming a column the
    // table lacks): one the target cannot hold still never reaches it.
    if (!UnholdableNameReason(written, options_.dialect).empty())
        return ReplacementStem(kind) + "_UNKNOWN";
    return written;
}

std::string TargetNames::Sql(NameKind kind, std::string_view name, std::string_view scope) const
{
    const std::string stored = Stored(kind, name, scope);
    // Stored names in dialect 1 are plain identifiers, so they go unquoted; any other dialect gets
    // the quoted form.
    return options_.dialect == 1 ? stored : DelimitedIdentifier(stored);
}

}  // namespace ravelin::catalogue
