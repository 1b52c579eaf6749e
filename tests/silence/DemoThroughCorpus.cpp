// The demo started as its program starts it, then led through every picture file under a folder:
// each one chosen in the open dialog (whose preview shows the file before it), painted in the
// control and its region taken, before the window is closed. The error boxes of damaged files
// are counted rather than shown. It prints nothing of its own, so whatever reaches its streams
// came from the platform, Qt or a library.
//   demo-through-corpus FOLDER
#include "base/Boundary.h"
#include "forms/Forms.h"
#include "uSnipViewDemo.h"

#include <QDir>
#include <QDirIterator>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    QStringList files;
    const QStringList patterns = {"*.bmp", "*.ico", "*.emf", "*.wmf", "*.jpg", "*.jpeg"};
    QDirIterator walk(QString::fromLocal8Bit(argv[1]), patterns, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files << walk.next();
    std::sort(files.begin(), files.end());
    if (files.isEmpty())
        return 2;

    Application.Initialize();
    Application.SetMessageBoxHook([](const TMessageBoxRecord&) {});
    Application.CreateForm(frmSnipViewDemo);
    QTimer::singleShot(0, [&files] {
        for (const QString& file : files) {
            const std::string path = file.toStdString();
            TOpenDialog::SetDriver([path](TOpenDialog& dialog) { dialog.Choose(path); });
            // Each step as its own event, so that a failure ends that step alone.
            RunGuarded([] { frmSnipViewDemo->Button1->Click(); });
            RunGuarded([] { frmSnipViewDemo->SnipView1->Repaint(); });
            RunGuarded([] { frmSnipViewDemo->Button3->Click(); });
        }
        TOpenDialog::SetDriver(nullptr);
        frmSnipViewDemo->Close();
    });
    Application.Run();
    return 0;
}
