// The application a Qt developer writes around SnipViewWidget: open a picture, drag the lines,
// save the region.
//
//   snipview-consumer [PICTURE [--crop X,Y,WIDTH,HEIGHT] [--save OUT.png]]
//
// With --save it takes the region (after --crop, when given), writes it and exits.
#include <SnipView/SnipViewWidget.h>

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

bool SaveRegion(const SnipViewWidget& view, const QString& fileName, QString& error)
{
    const QImage region = view.region();
    if (region.isNull()) {
        error = QStringLiteral("There is no region: open a picture first.");
        return false;
    }
    QImageWriter writer(fileName);
    if (!writer.write(region)) {
        error = writer.errorString();
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Crop a picture"));
    auto* view = new SnipViewWidget;
    view->setToolWidth(3);
    auto* open = new QPushButton(QStringLiteral("Open…"));
    auto* save = new QPushButton(QStringLiteral("Save region…"));
    save->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(open);
    buttons->addStretch(1);
    buttons->addWidget(save);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(view, 1);
    layout->addLayout(buttons);

    QObject::connect(view, &SnipViewWidget::imageChanged, save, [=] { save->setEnabled(view->hasImage()); });
    QObject::connect(view, &SnipViewWidget::errorOccurred, &window,
                     [&](const QString& message) { QMessageBox::warning(&window, window.windowTitle(), message); });
    QObject::connect(open, &QPushButton::clicked, &window, [&] {
        const QString fileName = QFileDialog::getOpenFileName(
            &window, QStringLiteral("Open picture"), QString(),
            QStringLiteral("Pictures (*.bmp *.ico *.emf *.wmf *.jpg *.jpeg)"));
        if (!fileName.isEmpty())
            view->loadFile(fileName);
    });
    QObject::connect(save, &QPushButton::clicked, &window, [&] {
        const QString fileName = QFileDialog::getSaveFileName(&window, QStringLiteral("Save region"), QString(),
                                                              QStringLiteral("PNG pictures (*.png)"));
        QString error;
        if (!fileName.isEmpty() && !SaveRegion(*view, fileName, error))
            QMessageBox::warning(&window, window.windowTitle(), error);
    });

    const QStringList args = app.arguments().mid(1);
    QString picture, crop, output;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--crop") && i + 1 < args.size())
            crop = args[++i];
        else if (args[i] == QLatin1String("--save") && i + 1 < args.size())
            output = args[++i];
        else
            picture = args[i];
    }
    window.resize(460, 400);
    window.show();
    if (output.isEmpty()) {
        if (!picture.isEmpty())
            view->loadFile(picture);
        return app.exec();
    }

    // Without the event loop: report on standard error and in the exit code.
    QObject::disconnect(view, &SnipViewWidget::errorOccurred, nullptr, nullptr);
    QApplication::processEvents();
    if (!view->loadFile(picture)) {
        std::fprintf(stderr, "%s\n", qPrintable(view->errorString()));
        return 1;
    }
    const QStringList parts = crop.split(QLatin1Char(','));
    if (parts.size() == 4) {
        view->setCropRect(QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt()));
        if (!view->errorString().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(view->errorString()));
            return 1;
        }
    }
    QString error;
    if (!SaveRegion(*view, output, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
