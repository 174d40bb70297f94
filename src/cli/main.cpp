#include <clocale>
#include <iostream>

#include <unistd.h>

#include "cli/cli.h"
#include "writer/targetconnection.h"

int main(int argc, char** argv)
{
    // Time stamps in the log name days and months in the user's language.
    std::setlocale(LC_TIME, "");
    // Target paths in any UTF-8 file name reach the file system as they are.
    ravelin::writer::UseUtf8FileNames();
    return ravelin::cli::RunCli(argc, argv, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
