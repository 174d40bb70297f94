/*
 * Builds the side-file paths and statement bytes, and keeps one extract::FreshFile per path for
 * the repair. Append opens each file lazily through Open, later Appends to the same path reuse
 * that file, and Finish commits them all.
 */
#include "writer/sidefile.h"

#include "ods/textcodec.h"
#include "writer/targetconnection.h"

namespace ravelin::writer {

std::string SideFilePath(const std::string& targetPath, SideFileKind kind)
{
    return LocalTargetPath(targetPath) + (kind == SideFileKind::Views ? "Views.txt" : "Indices.txt");
}

std::string SideFileText(const std::string& statement)
{
    return ods::Utf8ToUtf16Le(statement + ";\r\n\r\n");
}

bool SideFiles::Open(const std::string& path)
{
    std::unique_ptr<extract::FreshFile>& file = files_[path];
    if (!file)
        file = std::make_unique<extract::FreshFile>(path);
    return file->Open();
}

bool SideFiles::Append(const std::string& path, const std::string& statement)
{
    return Open(path) && files_[path]->Write(SideFileText(statement));
}

bool SideFiles::Finish()
{
    bool finished = true;
    // Commit is called first so that every file is committed even after one has failed; the &&
    // keeps an earlier false.
    for (auto& [path, file] : files_)
        finished = file->Commit() && finished;
    return finished;
}

std::string SideFiles::FailureText(const std::string& path) const
{
    const auto found = files_.find(path);
    return found == files_.end() || !found->second->Failed() ? std::string() : found->second->ErrorText();
}

}  // namespace ravelin::writer
