// SnipViewWidget with an undo stack: one command per finished edit (a drag, a cancelled drag
// changes nothing, a held key), undone with Ctrl+Z and redone with Ctrl+Shift+Z.
//
//   undo-crop PICTURE
#include <SnipView/SnipViewWidget.h>

#include <QAction>
#include <QApplication>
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

    QAction* undo = stack.createUndoAction(&view);
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = stack.createRedoAction(&view);
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence::Redo});
    view.addAction(undo);
    view.addAction(redo);

    view.setWindowTitle(QStringLiteral("Undo crop"));
    view.resize(800, 600);
    view.show();
    return app.exec();
}
