#pragma once

// What the catalogue readers work with during a scan.

#include <cstdint>

#include "catalogue/schemamodel.h"
#include "job/frame.h"
#include "ods/odsversion.h"
#include "ods/pagelist.h"
#include "ods/pagescan.h"
#include "ods/readingcontext.h"

namespace ravelin::catalogue {

struct CatalogueContext {
    ods::ReadingContext& context;
    ods::PageList& pageLists;
    SchemaModel& model;
    job::WorkerLink& link;
    std::uint16_t& tableCount;  // user tables met by the relation pre-pass
    // The note the page scan takes of each data page of a user table.
    ods::PageNote dataPageNote{};
    // The family and version the header page names: Firebird files are
    // read by the system relations' declared shapes, others by their walks.
    ods::OdsVersion ods{};
};

}  // namespace ravelin::catalogue
