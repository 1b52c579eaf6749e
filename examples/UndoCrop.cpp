// SnipViewWidget with an undo stack: one command per finished edit (a drag, a cancelled drag
// changes nothing, a held key), undone with Ctrl+Z and redone with Ctrl+Shift+Z.
//
//   undo-crop PICTURE [--state-file FILE] [--region-file FILE.png]
//
// For the smoke test: --state-file keeps "x y width height zoom centre-x centre-y" of the view
// current, and --region-file holds the region after each finished edit.
#include <SnipView/SnipViewWidget.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeySequence>
#include <QUndoCommand>
#include <QUndoStack>

#include <cstdio>

namespace {

class CropCommand : public QUndoCommand {
public:
    CropCommand(SnipViewWidget* view, const QRect& before, const QRect& after)
        : QUndoCommand(QStringLiteral("Crop")), View(view), Before(before), After(after)
    {
    }
    // The edit is on screen already when the command is pushed; redo at the push sets it again.
    void undo() override { View->setCropRect(Before); }
    void redo() override { View->setCropRect(After); }

private:
    SnipViewWidget* View;
    QRect Before;
    QRect After;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: undo-crop PICTURE\n");
        return 2;
    }
    SnipViewWidget view;
    if (!view.loadFile(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "%s\n", qPrintable(view.errorString()));
        return 1;
    }
    QUndoStack stack;
    QRect atStart = view.cropRect();
    QObject::connect(&view, &SnipViewWidget::editingStarted, &view, [&] { atStart = view.cropRect(); });
    QObject::connect(&view, &SnipViewWidget::editingFinished, &view, [&] {
        if (view.cropRect() != atStart)
            stack.push(new CropCommand(&view, atStart, view.cropRect()));
    });
    QObject::connect(&view, &SnipViewWidget::imageChanged, &stack, &QUndoStack::clear);

    QString stateFile, regionFile;
    for (int i = 2; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        (option == QLatin1String("--state-file") ? stateFile : regionFile) = QString::fromLocal8Bit(argv[i + 1]);
    }
    const auto writeState = [&] {
        if (stateFile.isEmpty())
            return;
        QFile file(stateFile + QStringLiteral(".new"));
        if (!file.open(QIODevice::WriteOnly))
            return;
        const QRect r = view.cropRect();
        file.write(QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height())
                       .arg(view.zoom(), 0, 'g', 17)
                       .arg(view.viewCenter().x(), 0, 'g', 17)
                       .arg(view.viewCenter().y(), 0, 'g', 17)
                       .toUtf8());
        file.close();
        QFile::remove(stateFile);
        file.rename(stateFile);
    };
    QObject::connect(&view, &SnipViewWidget::cropRectChanged, &view, writeState);
    QObject::connect(&view, &SnipViewWidget::zoomChanged, &view, writeState);
    QObject::connect(&view, &SnipViewWidget::viewCenterChanged, &view, writeState);
    QObject::connect(&view, &SnipViewWidget::editingFinished, &view, [&] {
        writeState();
        if (!regionFile.isEmpty())
            view.croppedImage().save(regionFile);
    });

    QAction* undo = stack.createUndoAction(&view);
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = stack.createRedoAction(&view);
    // The platform's redo keys and Ctrl+Shift+Z, each once: a sequence listed twice is ambiguous.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    const QKeySequence ctrlShiftZ(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    if (!redoKeys.contains(ctrlShiftZ))
        redoKeys.prepend(ctrlShiftZ);
    redo->setShortcuts(redoKeys);
    view.addAction(undo);
    view.addAction(redo);

    view.setWindowTitle(QStringLiteral("Undo crop"));
    view.resize(800, 600);
    view.show();
    writeState();
    return app.exec();
}
