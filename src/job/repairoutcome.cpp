/*
 * Turns what a repair collected about its shortfalls into text. RepairShortfallLines builds one
 * line per shortfall, and RepairIncompleteMessage puts kRepairIncompleteText above the first of
 * those lines to form the warning.
 */
#include "job/repairoutcome.h"

namespace ravelin::job {

std::vector<std::string> RepairShortfallLines(const std::vector<RepairedTable>& tables,
                                              std::uint64_t recordsLostAtCommit,
                                              const std::vector<ObjectNotCreated>& objects)
{
    std::vector<std::string> lines;
    for (const RepairedTable& table : tables) {
        // A table that was not created yields only this line, because every record, blob and array
        // check below requires created.
        if (!table.created) {
            lines.push_back(kTableNotCreatedText + table.name);
        } else if (table.recovered < table.present) {
            // For example, present 100 and recovered 97 gives "Records not copied: 3 of 100 in T".
            // The set-aside lines appear only under this line.
            lines.push_back(kRecordsNotCopiedText + std::to_string(table.present - table.recovered) + " of " +
                            std::to_string(table.present) + " in " + table.name);
            if (table.setAside != 0)
                lines.push_back(kRecordsSetAsideLineText + std::to_string(table.setAside) + " in " + table.name +
                                ", see " + table.setAsideFile);
            // With damaged 5 and setAside 2, three records are reported lost. An empty
            // setAsideFile means none were to be kept, so no line is added.
            if (table.damaged > table.setAside && !table.setAsideFile.empty())
                lines.push_back(kRecordsNotSetAsideLineText + std::to_string(table.damaged - table.setAside) +
                                " in " + table.name + ", " + table.setAsideFile + " could not be written");
        }
        if (table.created && table.blobsLost != 0)
            lines.push_back(kBlobsNotCopiedText + std::to_string(table.blobsLost) + " in " + table.name);
        if (table.created && table.blobsPartial != 0)
            lines.push_back(kBlobsCopiedInPartText + std::to_string(table.blobsPartial) + " in " + table.name);
        if (table.created && table.arraysLost != 0)
            lines.push_back(kArraysNotCopiedText + std::to_string(table.arraysLost) + " in " + table.name);
    }
    for (const ObjectNotCreated& object : objects)
        lines.push_back(object.what + ": " + object.name);
    // Records lost at commit belong to no table, so they come last, after every object line.
    if (recordsLostAtCommit != 0) {
        lines.push_back(kRecordsNotCopiedText + std::to_string(recordsLostAtCommit) +
                        " whose batch the target could not commit");
    }
    return lines;
}

std::string RepairIncompleteMessage(const std::vector<std::string>& shortfalls)
{
    std::string text = kRepairIncompleteText;
    // With 13 shortfalls, the warning holds the first 10 and then "... and 3 more".
    for (std::size_t i = 0; i < shortfalls.size() && i < kWarningShortfallLines; ++i)
        text += "\n" + shortfalls[i];
    if (shortfalls.size() > kWarningShortfallLines) {
        text += "\n... and " + std::to_string(shortfalls.size() - kWarningShortfallLines) +
                " more, listed at the end of the log";
    }
    return text;
}

}  // namespace ravelin::job
