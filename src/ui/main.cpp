#include <QApplication>

#include "ui/cravelinapp.h"
#include "writer/targetconnection.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Target paths in any UTF-8 file name reach the file system as they are
    // (after Qt has set the user's locale).
    ravelin::writer::UseUtf8FileNames();
    ravelin::ui::SetUpApplication();
    ravelin::ui::CRavelinApp ravelin;
    if (!ravelin.InitInstance(QApplication::arguments()))
        return 0;
    return QApplication::exec();
}
