// The catalogue walk over files whose system relations are read by their
// declared shapes (catalogue/systemshapes.h): every record of a system
// relation is decompressed whole and its fields are taken by field id, so
// the readers need no knowledge of how the runs fell.

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/fielddefinitions.h"
#include "catalogue/fielddimensions.h"
#include "catalogue/generators.h"
#include "catalogue/readers.h"
#include "catalogue/recordformats.h"
#include "catalogue/relationfieldwalk.h"
#include "catalogue/systemrecord.h"
#include "catalogue/systemshapes.h"
#include "catalogue/triggers.h"
#include "ods/constants.h"
#include "ods/slotwalk.h"
#include "ods/textcodec.h"

namespace ravelin::catalogue {
namespace {

// The declared field types (RDB$FIELD_TYPE) of these servers.
constexpr std::int64_t kDeclaredShort = 7;
// These codes are matched only in StoredFieldOf's switch; a declared type not listed here gets no
// stored form, so its field never reaches the model.
constexpr std::int64_t kDeclaredLong = 8;
constexpr std::int64_t kDeclaredFloat = 10;
constexpr std::int64_t kDeclaredDate = 12;
constexpr std::int64_t kDeclaredTime = 13;
constexpr std::int64_t kDeclaredText = 14;
constexpr std::int64_t kDeclaredInt64 = 16;
constexpr std::int64_t kDeclaredBoolean = 23;
constexpr std::int64_t kDeclaredDouble = 27;
constexpr std::int64_t kDeclaredTimestamp = 35;
constexpr std::int64_t kDeclaredVarying = 37;
constexpr std::int64_t kDeclaredBlob = 261;

// A relation of type 1 is a view.
constexpr std::int64_t kViewRelationType = 1;
// RDB$SYSTEM_FLAG of a trigger that enforces a CHECK constraint.
constexpr std::int64_t kCheckConstraintTrigger = 3;
// RDB$PARAMETER_TYPE of an output parameter.
constexpr std::int64_t kOutputParameter = 1;

// Relation, column, view-column, index, constraint, parameter and exception names pass through
// this before they become model entries or lookup keys, so keys built from them must use it too;
// field sources, domain names, generator names and procedure names are stored as read.
std::string Shown(const std::string& name) { return ods::SpacesToUnderscores(name); }

// Every record of the relation's data pages that opens by the relation's
// shape, in page-list order; nothing when the version has no shape for it.
void ForEachSystemRecord(CatalogueContext& scan, std::uint32_t relationId,
                         const std::function<void(const SystemRecord&)>& take)
{
    // Without a shape for this version there are no records and no progress reports at all.
    const SystemShape* shape = FindSystemShape(scan.ods, relationId);
    if (!shape)
        return;
    // A first pass over the page lists only counts this relation's data pages, which gives the
    // progress total; each finished page then reports one step.
    std::size_t pages = 0;
    for (const ods::PageListNode& node : scan.pageLists) {
        if (node.relationId == relationId && node.pageType == ods::kDataPage)
            pages += node.pagePositions.size();
    }
    scan.link.Progress(job::kProgressStart, static_cast<std::intptr_t>(pages));
    ods::SlotWalkHooks hooks;
    hooks.pageEnd = [&scan] { scan.link.Progress(job::kProgressStep); };
    // One buffer serves every record: Open expands each record into it, so the SystemRecord handed
    // to take reads bytes that the next record overwrites, and take must copy out whatever it
    // keeps.
    ods::RecordImage image;
    for (const ods::PageListNode& node : scan.pageLists) {
        if (scan.link.Stopped())
            return;
        if (node.relationId != relationId || node.pageType != ods::kDataPage)
            continue;
        ods::ForEachRecordSlot(
            scan.context, node, scan.link.stopRequested,
            [&](ods::RecordStream& record) {
                // Records that fail to open are skipped without notice.
                if (const auto row = SystemRecord::Open(scan.context, record, *shape, image))
                    take(*row);
            },
            hooks);
    }
    scan.link.Progress(job::kProgressEnd);
}

// The relations: tables into model.relations, views' sources into
// model.viewSources. Yields the names of the views.
std::set<std::string> ReadRelationsByShape(CatalogueContext& scan)
{
    std::set<std::string> views;
    std::vector<std::pair<std::string, ods::BlobId>> sources;
    ForEachSystemRecord(scan, ods::kRelRelations, [&](const SystemRecord& row) {
        const auto name = row.Name(relations::kName);
        const auto id = row.Integer(relations::kRelationId);
        // Rows without a name or id, or with a negative id, are dropped.
        if (!name || !id || *id < 0)
            return;
        // Either a stored view BLR or relation type 1 is enough to count the row as a view; a view
        // never enters model.relations.
        if (row.Present(relations::kViewBlr) || row.Integer(relations::kRelationType) == kViewRelationType) {
            views.insert(Shown(*name));
            const auto source = row.Blob(relations::kViewSource, ods::kRelRelations);
            // Only views with ids from kFirstUserRelation up keep their source text, so system
            // views are named but their sources are not read.
            if (source && *id >= ods::kFirstUserRelation)
                sources.emplace_back(Shown(*name), *source);
            return;
        }
        TABLEIDNAME relation;
        relation.name = Shown(*name);
        relation.relationId = static_cast<std::uint32_t>(*id);
        // A missing or negative field-id count is stored as 0.
        relation.fieldIdCount = static_cast<std::uint32_t>(std::max<std::int64_t>(0, row.Integer(relations::kFieldId).value_or(0)));
        // Only user relations are counted in tableCount, though system tables still enter
        // model.relations.
        if (relation.relationId >= ods::kFirstUserRelation)
            ++scan.tableCount;
        scan.model.relations.push_back(std::move(relation));
    });
    // The blob texts are read after the walk, in one batch, and replace viewSources whole.
    if (!sources.empty() && !scan.link.Stopped())
        scan.model.viewSources = ReadStoredTexts(scan, ods::kRelRelations, sources);
    return views;
}

// The columns of tables and views, with their defaults' texts.
void ReadRelationFieldsByShape(CatalogueContext& scan, const std::set<std::string>& views)
{
    // Remembers, per default, which field source it belongs to and whether its owner is a view, so
    // each text can be filed in the right list once it arrives.
    struct Default {
        std::string fieldSource;
        bool view = false;
    };
    // A key looks like "ORDERS.QTY", with both parts after Shown.
    std::map<std::string, Default> defaults;  // by "relation.column"
    std::vector<std::pair<std::string, ods::BlobId>> defaultSources;
    ForEachSystemRecord(scan, ods::kRelRelationFields, [&](const SystemRecord& row) {
        const auto name = row.Name(relationfields::kName);
        const auto relationName = row.Name(relationfields::kRelationName);
        if (!name || !relationName)
            return;
        const std::string relation = Shown(*relationName);
        const std::string fieldSource = row.Name(relationfields::kFieldSource).value_or("");
        // The stored position is zero-based and becomes one-based here: a stored 2 gives 3, and a
        // missing position gives -1 + 1 = 0.
        const std::int32_t position =
            static_cast<std::int32_t>(row.Integer(relationfields::kPosition).value_or(-1)) + 1;
        // The views set holds Shown names, and relation is Shown too, so both sides compare in the
        // same form.
        const bool view = views.count(relation) != 0;
        if (view) {
            VIEWCOLUMN column;
            column.columnName = Shown(*name);
            column.fieldSource = fieldSource;
            column.sourceText = Shown(row.Name(relationfields::kBaseField).value_or(""));
            // Only a stored position below -1 gives a negative sum; it is clamped to 0 so it fits
            // the unsigned field.
            column.position = static_cast<std::uint16_t>(std::max(position, 0));
            scan.model.AddViewColumn(relation, column);
        } else {
            COLUMN column;
            column.name = Shown(*name);
            column.fieldSource = fieldSource;
            column.notNull = row.Integer(relationfields::kNullFlag).value_or(0) != 0 ? 1 : 0;
            column.hasDefault = row.Present(relationfields::kDefaultSource) ? 1 : 0;
            column.position = position;
            column.fieldId = static_cast<std::int32_t>(row.Integer(relationfields::kFieldId).value_or(-1));
            // A false return is only logged; the walk goes on with the next row.
            if (!scan.model.AddColumn(relation, column))
                scan.link.Log("Relation " + relation + " has no entry in the relations catalogue; created with id 0");
        }
        // Defaults are gathered for both views and tables; Blob yields nothing unless the blob id
        // names the relation-fields relation.
        if (const auto source = row.Blob(relationfields::kDefaultSource, ods::kRelRelationFields)) {
            const std::string key = relation + "." + Shown(*name);
            defaults[key] = Default{fieldSource, view};
            defaultSources.emplace_back(key, *source);
        }
    });
    // Columns are put in field-id order once every row is in, before any default text is read.
    OrderColumnsByFieldId(scan.model);
    if (defaultSources.empty() || scan.link.Stopped())
        return;
    for (const auto& [key, text] : ReadStoredTexts(scan, ods::kRelRelationFields, defaultSources)) {
        const std::optional<std::string> value = DefaultValueText(text);
        const auto found = defaults.find(key);
        // Texts that DefaultValueText rejects, or whose key is unknown, are skipped; the size
        // guard keeps each index within 16 bits, so at most 65536 texts are stored.
        if (!value || found == defaults.end() || scan.model.defaultTexts.size() > 0xFFFF)
            continue;
        // The index is the text's position in defaultTexts, which is how a column default entry
        // points at its text.
        const auto index = static_cast<std::uint16_t>(scan.model.defaultTexts.size());
        scan.model.defaultTexts.push_back(*value);
        if (found->second.view)
            scan.model.viewColumnDefaults.push_back(VIEWCOLIDANDDEFINDEX{found->second.fieldSource, index});
        else
            scan.model.columnDefaults.push_back(COLIDANDDEFINDEX{found->second.fieldSource, index});
    }
}

// The stored form of a declared field type; nullopt for types no column of
// a table takes.
std::optional<ods::FormatField> StoredFieldOf(const SystemRecord& row)
{
    const auto declared = row.Integer(fields::kType);
    const auto length = row.Integer(fields::kLength);
    // A missing type or length, or a length outside 0..65535, yields nullopt.
    if (!declared || !length || *length < 0 || *length > 0xFFFF)
        return std::nullopt;
    ods::FormatField field;
    field.length = static_cast<std::uint16_t>(*length);
    field.scale = static_cast<std::int8_t>(row.Integer(fields::kScale).value_or(0));
    field.precision = static_cast<std::uint8_t>(row.Integer(fields::kPrecision).value_or(0));
    const auto subType = static_cast<std::uint16_t>(row.Integer(fields::kSubType).value_or(0));
    // Only the low byte of the character set id is kept.
    const auto characterSet = static_cast<std::uint16_t>(row.Integer(fields::kCharacterSet).value_or(0) & 0xFF);
    // Integer and blob types carry the subtype, text types carry the character set in the subtype
    // slot, and the other types carry none.
    switch (*declared) {
    case kDeclaredShort: field.type = ods::kStoredShort; field.subType = subType; break;
    case kDeclaredLong: field.type = ods::kStoredLong; field.subType = subType; break;
    case kDeclaredInt64: field.type = ods::kStoredInt64; field.subType = subType; break;
    case kDeclaredFloat: field.type = ods::kStoredFloat; break;
    case kDeclaredDouble: field.type = ods::kStoredDouble; break;
    case kDeclaredDate: field.type = ods::kStoredDate; break;
    case kDeclaredTime: field.type = ods::kStoredTime; break;
    case kDeclaredTimestamp: field.type = ods::kStoredTimestamp; break;
    case kDeclaredBoolean: field.type = ods::kStoredBoolean; break;
    case kDeclaredText: field.type = ods::kStoredText; field.subType = characterSet; break;
    case kDeclaredVarying:
        field.type = ods::kStoredVarying;
        // A varying field is stored behind a 2-byte length prefix, so a declared length of 10
        // becomes 12; SystemRecord::Text reads that prefix.
        field.length = static_cast<std::uint16_t>(field.length + 2);
        field.subType = characterSet;
        break;
    case kDeclaredBlob: field.type = ods::kStoredBlob; field.subType = subType; break;
    default: return std::nullopt;
    }
    return field;
}

// The field definitions: every field's type into model.fieldTypes and onto
// its column, user domains into model.domains with their sources, computed
// and NOT NULL fields.
void ReadFieldsByShape(CatalogueContext& scan)
{
    std::vector<std::pair<std::string, ods::BlobId>> computedSources;
    std::vector<std::pair<std::string, ods::BlobId>> checkSources;
    std::vector<std::pair<std::string, ods::BlobId>> defaultSources;
    ForEachSystemRecord(scan, ods::kRelFields, [&](const SystemRecord& row) {
        const auto name = row.Name(fields::kName);
        // StoredFieldOf is only asked when the row has a name.
        const auto stored = name ? StoredFieldOf(row) : std::nullopt;
        if (!stored)
            return;
        // Fields that ColumnOfField leaves without a type code or type name are dropped.
        COLUMN typed = ColumnOfField(COLUMN{}, *stored);
        if (typed.typeCode == 0 || typed.typeName.empty())
            return;
        typed.name = *name;
        typed.dimensions = static_cast<std::uint16_t>(std::max<std::int64_t>(0, row.Integer(fields::kDimensions).value_or(0)));
        typed.blobSegmentByte =
            static_cast<std::uint8_t>(std::clamp<std::int64_t>(row.Integer(fields::kSegmentLength).value_or(0), 0, 255));
        // A later record with the same name overwrites the earlier type.
        scan.model.fieldTypes[*name] = typed;

        // Names that do not start with "RDB$" are taken as user domains.
        const bool userDomain = name->rfind("RDB$", 0) != 0;
        // Computed fields are recorded whether or not they are user domains.
        if (row.Present(fields::kComputedBlr)) {
            scan.model.computedFields.insert(*name);
            if (const auto source = row.Blob(fields::kComputedSource, ods::kRelFields))
                computedSources.emplace_back(*name, *source);
        }
        if (row.Integer(fields::kNullFlag).value_or(0) != 0)
            scan.model.notNullFields.insert(*name);
        // Check and default sources are only gathered for user domains.
        if (userDomain) {
            if (const auto source = row.Blob(fields::kValidationSource, ods::kRelFields))
                checkSources.emplace_back(*name, *source);
            if (const auto source = row.Blob(fields::kDefaultSource, ods::kRelFields))
                defaultSources.emplace_back(*name, *source);
            COLDOMAIN domain;
            domain.name = *name;
            domain.typeCode = typed.typeCode;
            domain.length = typed.length;
            domain.typeName = typed.typeName;
            domain.precision = typed.precision;
            domain.scale = typed.scale;
            domain.blobSubTypeName = typed.blobSubTypeName;
            domain.blobSegmentByte = typed.blobSegmentByte;
            domain.dimensions = typed.dimensions;
            scan.model.domains.push_back(std::move(domain));
        }
        FieldDefinition definition;
        definition.name = *name;
        definition.userDomain = userDomain;
        definition.typeCode = typed.typeCode;
        definition.length = typed.length;
        definition.typeName = typed.typeName;
        definition.precision = typed.precision;
        definition.scale = typed.scale;
        definition.blobSegmentByte = typed.blobSegmentByte;
        definition.blobSubTypeName = typed.blobSubTypeName;
        definition.dimensions = typed.dimensions;
        ApplyFieldDefinition(scan.model, definition, scan.link.stopRequested);
    });
    // Each list is read as one batch; nothing happens when it is empty or a stop was asked for,
    // and a name that appears twice keeps the last text.
    const auto readTexts = [&scan](const std::vector<std::pair<std::string, ods::BlobId>>& sources,
                                   std::map<std::string, std::string>& into) {
        if (sources.empty() || scan.link.Stopped())
            return;
        for (auto& [name, text] : ReadStoredTexts(scan, ods::kRelFields, sources))
            into[name] = std::move(text);
    };
    readTexts(computedSources, scan.model.computedSources);
    readTexts(checkSources, scan.model.domainChecks);
    readTexts(defaultSources, scan.model.domainDefaults);
    // Runs only after the computed, check and default texts are in the model.
    if (!scan.link.Stopped())
        ApplyUserDomains(scan);
    // The character set of each text column, from its field definition (the
    // record formats confirm it later, where they survive).
    for (TableNode& table : scan.model.tables) {
        for (COLUMN& column : table.columns) {
            // A column whose field source has no entry in fieldTypes keeps its character set
            // unchanged.
            const auto type = scan.model.fieldTypes.find(column.fieldSource);
            if (type != scan.model.fieldTypes.end())
                column.characterSet = type->second.characterSet;
        }
    }
}

// Index segments, indices and the relation constraints that name them.
void ReadKeysByShape(CatalogueContext& scan)
{
    // Segments are grouped by index name as pairs of position and column, because their records
    // need not arrive in position order.
    std::map<std::string, std::vector<std::pair<std::int64_t, std::string>>> segments;
    ForEachSystemRecord(scan, ods::kRelIndexSegments, [&](const SystemRecord& row) {
        const auto index = row.Name(indexsegments::kIndexName);
        const auto column = row.Name(indexsegments::kFieldName);
        if (index && column)
            segments[Shown(*index)].emplace_back(row.Integer(indexsegments::kPosition).value_or(0), Shown(*column));
    });
    // Equal positions keep their record order; the indices themselves are taken in name order.
    for (auto& [index, columns] : segments) {
        std::stable_sort(columns.begin(), columns.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& column : columns)
            scan.model.AddIndexSegment(index, column.second);
    }
    // This walk must come after the segments, since FindIndex only finds indices that
    // AddIndexSegment has created.
    ForEachSystemRecord(scan, ods::kRelIndices, [&](const SystemRecord& row) {
        const auto name = row.Name(indices::kName);
        if (!name)
            return;
        IndexNode* node = scan.model.FindIndex(Shown(*name));
        if (!node)
            return;  // only indices with segments enter the model
        node->relationName = Shown(row.Name(indices::kRelationName).value_or(""));
        node->foreignKey = Shown(row.Name(indices::kForeignKey).value_or(""));
        node->attributesRead = true;
        node->unique = row.Integer(indices::kUnique).value_or(0) != 0;
        node->inactive = row.Integer(indices::kInactive).value_or(0) != 0;
        // A nonzero index type is taken as descending.
        node->descending = row.Integer(indices::kType).value_or(0) != 0;
    });
    ForEachSystemRecord(scan, ods::kRelRelationConstraints, [&](const SystemRecord& row) {
        const auto name = row.Name(constraints::kName);
        // Text, unlike Name, returns an empty string for a blank value, so only a null type drops
        // the row.
        const auto type = row.Text(constraints::kType);
        const auto relation = row.Name(constraints::kRelationName);
        const auto index = row.Name(constraints::kIndexName);
        // NOT NULL and CHECK constraints name no index: the columns and the
        // triggers carry them.
        if (!name || !type || !relation || !index)
            return;
        // The constraint type and name are kept as read; the relation and index names go through
        // Shown.
        scan.model.keyConstraints.push_back(KEYSCONTRAINTS{*type, *name, Shown(*relation), Shown(*index)});
    });
}

// Generator definitions first, then the values on the generator pages.
void ReadGeneratorsByShape(CatalogueContext& scan)
{
    ForEachSystemRecord(scan, ods::kRelGenerators, [&](const SystemRecord& row) {
        const auto name = row.Name(generators::kName);
        const auto id = row.Integer(generators::kId);
        // Ids outside 0..65535 are dropped so that each id fits its 16-bit field.
        if (!name || !id || *id < 0 || *id > 0xFFFF)
            return;
        // A name already in the model, whether it was added before this walk or earlier in it,
        // keeps its first entry.
        const bool known = std::any_of(scan.model.generators.begin(), scan.model.generators.end(),
                                       [&](const GENERATOR& other) { return other.name == *name; });
        if (!known)
            scan.model.generators.push_back(
                GENERATOR{*name, static_cast<std::uint16_t>(*id), row.Integer(generators::kSystemFlag).value_or(0) != 0});
    });
    // Generator pages are listed under relation 0; a stop request is checked before each one.
    for (const ods::PageListNode& node : scan.pageLists) {
        if (node.relationId == 0 && node.pageType == ods::kGeneratorPage && !scan.link.Stopped())
            ReadGeneratorValues(scan, node);
    }
}

void ReadDimensionsByShape(CatalogueContext& scan)
{
    // Dimension numbers 0..15 are accepted.
    constexpr std::int64_t kMostDimensions = 16;
    std::map<std::string, std::map<std::uint32_t, ods::ArrayBound>> found;
    ForEachSystemRecord(scan, ods::kRelFieldDimensions, [&](const SystemRecord& row) {
        const auto name = row.Name(dimensions::kFieldName);
        const auto dimension = row.Integer(dimensions::kDimension);
        const auto lower = row.Integer(dimensions::kLower);
        const auto upper = row.Integer(dimensions::kUpper);
        // Rows with a missing value, a dimension out of range or an upper bound below the lower
        // bound are dropped.
        if (!name || !dimension || !lower || !upper || *dimension < 0 || *dimension >= kMostDimensions || *upper < *lower)
            return;
        // emplace keeps the first bound seen for a repeated dimension, and the inner map keeps
        // dimensions in ascending order.
        found[*name].emplace(static_cast<std::uint32_t>(*dimension),
                             ods::ArrayBound{static_cast<std::int32_t>(*lower), static_cast<std::int32_t>(*upper)});
    });
    AddFieldBounds(scan.model, found);
}

// Triggers, procedures, their parameters and exceptions of the user's own
// (system ones, and those of packages, are left out).
void ReadCodeByShape(CatalogueContext& scan)
{
    std::vector<TriggerRecord> triggers;
    ForEachSystemRecord(scan, ods::kRelTwelve, [&](const SystemRecord& row) {
        TriggerRecord trigger;
        trigger.name = row.Name(triggers::kName).value_or("");
        trigger.relationName = row.Name(triggers::kRelationName).value_or("");
        // The triggers that enforce a CHECK constraint carry system flag 3;
        // they are kept, as the constraint.
        const std::int64_t systemFlag = row.Integer(triggers::kSystemFlag).value_or(0);
        // Only triggers with system flag 0 or 3 pass, and each of them needs both a name and a
        // relation name.
        if (trigger.name.empty() || trigger.relationName.empty() ||
            (systemFlag != 0 && systemFlag != kCheckConstraintTrigger))
            return;
        trigger.sequence = static_cast<std::uint16_t>(row.Integer(triggers::kSequence).value_or(0));
        trigger.type = static_cast<std::uint16_t>(row.Integer(triggers::kType).value_or(0));
        trigger.inactive = row.Integer(triggers::kInactive).value_or(0) != 0;
        // The source is optional; it is empty when the field is null or its blob id names another
        // relation.
        trigger.source = row.Blob(triggers::kSource, ods::kRelTwelve);
        triggers.push_back(std::move(trigger));
    });
    // All kept triggers are handed over at once, after the walk.
    if (!triggers.empty() && !scan.link.Stopped())
        AddTriggers(scan, triggers);

    std::vector<std::string> names;
    std::vector<std::pair<std::string, ods::BlobId>> sources;
    ForEachSystemRecord(scan, ods::kRelProcedures, [&](const SystemRecord& row) {
        const auto name = row.Name(procedures::kName);
        // Package procedures and system procedures are skipped; a procedure without a source is
        // still named.
        if (!name || row.Present(procedures::kPackageName) || row.Integer(procedures::kSystemFlag).value_or(0) != 0)
            return;
        // Procedure names are kept as read here, while parameters store their procedure name
        // through Shown.
        names.push_back(*name);
        if (const auto source = row.Blob(procedures::kSource, ods::kRelProcedures))
            sources.emplace_back(*name, *source);
    });
    if (!names.empty() && !scan.link.Stopped())
        AddProcedures(scan, names, sources);

    ForEachSystemRecord(scan, ods::kRelProcedureParameters, [&](const SystemRecord& row) {
        PROCEDUREPARAMETER parameter;
        parameter.name = Shown(row.Name(parameters::kName).value_or(""));
        parameter.procedureName = Shown(row.Name(parameters::kProcedureName).value_or(""));
        if (parameter.name.empty() || parameter.procedureName.empty() || row.Present(parameters::kPackageName) ||
            row.Integer(parameters::kSystemFlag).value_or(0) != 0)
            return;
        parameter.number = static_cast<std::uint16_t>(row.Integer(parameters::kNumber).value_or(0));
        // Only parameter type 1 counts as output; anything else, missing included, is input.
        parameter.output = row.Integer(parameters::kType).value_or(0) == kOutputParameter;
        parameter.fieldSource = row.Name(parameters::kFieldSource).value_or("");
        scan.model.procedureParameters.push_back(std::move(parameter));
    });

    ForEachSystemRecord(scan, ods::kRelExceptions, [&](const SystemRecord& row) {
        const auto name = row.Name(exceptions::kName);
        if (!name || row.Integer(exceptions::kSystemFlag).value_or(0) != 0)
            return;
        // A null message gives an empty string.
        scan.model.exceptions.push_back(EXCEPTION{Shown(*name), row.Text(exceptions::kMessage).value_or("")});
    });
}

}  // namespace

// Relations are read first, because the column step needs the set of view names; the other steps
// run in a fixed order, and a stop request is checked before each of them.
void ReadCatalogueByShape(CatalogueContext& scan)
{
    const std::set<std::string> views = ReadRelationsByShape(scan);
    const std::vector<std::function<void()>> steps = {
        [&] { ReadRelationFieldsByShape(scan, views); },
        [&] { ReadFieldsByShape(scan); },
        [&] {
            // Record formats are read straight from their data pages rather than by shape; this
            // comes after the field definitions so that the formats can confirm the character sets
            // set there.
            for (std::size_t i = 0; i < scan.pageLists.size() && !scan.link.Stopped(); ++i) {
                if (scan.pageLists[i].relationId == ods::kRelFormats && scan.pageLists[i].pageType == ods::kDataPage)
                    ReadRecordFormats(scan, scan.pageLists[i]);
            }
        },
        [&] { ReadKeysByShape(scan); },
        [&] { ReadGeneratorsByShape(scan); },
        [&] { ReadDimensionsByShape(scan); },
        [&] { ReadCodeByShape(scan); },
    };
    for (const auto& step : steps) {
        if (scan.link.Stopped())
            return;
        step();
    }
}

}  // namespace ravelin::catalogue
