#pragma once

// A small damaged-file stand-in that the Firebird 3 engine writes through
// isql-fb, holding what makes a repair write each of its files beside the
// target, and the objects an exact restore creates after the tables:
//
//   domain D_NAME, generator G_PARTS (at 7), table PARTS (ID primary key,
//   MARK CHAR(8), MADE DATE, NAME D_NAME, NOTE text blob) with three rows
//   and the index IX_PARTS_NAME, the view V_PARTS and the trigger
//   T_PARTS_BI.
//
// The salvage repair of it writes <target>Views.txt, <target>Indices.txt
// and the blob folder; the exact restore <target>Views.txt and
// <target>Procedures.sql. SpoilDate makes the second row a damaged record
// (its date lies past the year 9999), which both set aside in
// <target>Damaged.csv.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ravelin::cli::testing {

// Written just before the second row's date, which follows it in the record.
inline constexpr const char* kSpoiltRowMark = "Q7x9K2p4";

// Creates the database at path (SYSDBA, masterkey); false when isql-fb
// failed.
inline bool MakeSource(const std::string& path)
{
    const std::string script = path + ".sql";
    {
        std::ofstream sql(script, std::ios::trunc);
        sql << "CREATE DATABASE '" << path << "' USER 'SYSDBA' PASSWORD 'masterkey' PAGE_SIZE 4096;\n"
            << "CREATE DOMAIN D_NAME AS VARCHAR(20);\n"
               "CREATE GENERATOR G_PARTS;\n"
               "SET GENERATOR G_PARTS TO 7;\n"
               "CREATE TABLE PARTS (ID INTEGER NOT NULL PRIMARY KEY, MARK CHAR(8), MADE DATE, NAME D_NAME,\n"
               "    NOTE BLOB SUB_TYPE TEXT);\n"
               "CREATE INDEX IX_PARTS_NAME ON PARTS (NAME);\n"
               "CREATE VIEW V_PARTS (ID, NAME) AS SELECT ID, NAME FROM PARTS;\n"
               "SET TERM ^ ;\n"
               "CREATE TRIGGER T_PARTS_BI FOR PARTS BEFORE INSERT AS BEGIN NEW.NAME = UPPER(NEW.NAME); END^\n"
               "SET TERM ; ^\n"
               "COMMIT;\n"
               "INSERT INTO PARTS VALUES (1, 'A1b2C3d4', '2020-01-02', 'bolt', 'a note on the bolt');\n"
               "INSERT INTO PARTS VALUES (2, '"
            << kSpoiltRowMark
            << "', '2021-03-04', 'nut', 'a note on the nut');\n"
               "INSERT INTO PARTS VALUES (3, 'Z5y6X7w8', '2022-05-06', 'washer', 'a note on the washer');\n"
               "COMMIT;\n";
    }
    const int status = std::system(("isql-fb -q -i '" + script + "' >/dev/null 2>&1").c_str());
    std::filesystem::remove(script);
    return status == 0 && std::filesystem::exists(path);
}

// Overwrites the date stored after kSpoiltRowMark with a day number past
// the year 9999; false unless the mark is found exactly once.
inline bool SpoilDate(const std::string& path)
{
    std::string image;
    {
        std::ifstream in(path, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t at = image.find(kSpoiltRowMark);
    if (at == std::string::npos || image.find(kSpoiltRowMark, at + 1) != std::string::npos)
        return false;
    image.replace(at + 8, 4, "\xff\xff\xff\x7f", 4);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << image;
    return static_cast<bool>(out);
}

}  // namespace ravelin::cli::testing
