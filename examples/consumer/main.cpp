// The application a Qt developer writes around SnipViewWidget: open a picture of any format Qt
// reads (or drop one on the window, or paste one), drag the lines, save the region in any format
// Qt writes (or copy it).
//
//   snipview-consumer [PICTURE [--aspect free|1:1|4:3|16:9|3:2] [--crop X,Y,WIDTH,HEIGHT] [--save OUT.png]]
//
// With --save it takes the region (after --crop, when given), writes it and exits.
#include <SnipView/SnipViewWidget.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {

// The ratios a cropper offers, width over height; the name is also the --aspect value.
struct TAspectChoice {
    const char* Name;
    double Ratio;
};

constexpr TAspectChoice AspectChoices[] = {
    {"Free", 0}, {"1:1", 1}, {"4:3", 4.0 / 3.0}, {"16:9", 16.0 / 9.0}, {"3:2", 3.0 / 2.0},
};

// A file dialog's filter for every format of a list, with one entry for all of them first.
QString FormatFilter(const QString& allName, QList<QByteArray> formats)
{
    std::sort(formats.begin(), formats.end());
    QStringList patterns, entries;
    for (const QByteArray& format : formats) {
        const QString pattern = QStringLiteral("*.") + QString::fromLatin1(format);
        patterns << pattern;
        entries << QString::fromLatin1(format).toUpper() + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return allName + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(");;") +
           entries.join(QStringLiteral(";;"));
}

// What the widget opens: every format of Qt's image plugins, and the metafiles of its own readers.
QString OpenFilter()
{
    QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const char* own : {"bmp", "ico", "jpg", "jpeg", "wmf", "emf"})
        if (!formats.contains(own))
            formats << own;
    return FormatFilter(QStringLiteral("Pictures"), formats) + QStringLiteral(";;All files (*)");
}

bool SaveRegion(const SnipViewWidget& view, const QString& fileName, QString& error)
{
    const QImage region = view.croppedImage();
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
    // Files and images dropped on the view, and Ctrl+V, become the picture; Ctrl+C copies the region.
    view->setAcceptDrops(true);
    auto* open = new QPushButton(QStringLiteral("Open…"));
    auto* save = new QPushButton(QStringLiteral("Save region…"));
    save->setEnabled(false);
    auto* aspect = new QComboBox;
    for (const TAspectChoice& choice : AspectChoices)
        aspect->addItem(QString::fromUtf8(choice.Name), choice.Ratio);
    auto* aspectLabel = new QLabel(QStringLiteral("&Aspect:"));
    aspectLabel->setBuddy(aspect);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(open);
    buttons->addStretch(1);
    buttons->addWidget(aspectLabel);
    buttons->addWidget(aspect);
    buttons->addStretch(1);
    buttons->addWidget(save);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(view, 1);
    layout->addLayout(buttons);

    QObject::connect(view, &SnipViewWidget::imageChanged, save, [=] { save->setEnabled(view->hasImage()); });
    QObject::connect(aspect, &QComboBox::currentIndexChanged, view,
                     [=] { view->setAspectRatio(aspect->currentData().toDouble()); });
    QObject::connect(view, &SnipViewWidget::errorOccurred, &window,
                     [&](const QString& message) { QMessageBox::warning(&window, window.windowTitle(), message); });
    QObject::connect(open, &QPushButton::clicked, &window, [&] {
        const QString fileName = QFileDialog::getOpenFileName(
            &window, QStringLiteral("Open picture"), QString(), OpenFilter());
        if (!fileName.isEmpty())
            view->loadFile(fileName);
    });
    QObject::connect(save, &QPushButton::clicked, &window, [&] {
        const QString fileName =
            QFileDialog::getSaveFileName(&window, QStringLiteral("Save region"), QString(),
                                         FormatFilter(QStringLiteral("Pictures"), QImageWriter::supportedImageFormats()));
        QString error;
        if (!fileName.isEmpty() && !SaveRegion(*view, fileName, error))
            QMessageBox::warning(&window, window.windowTitle(), error);
    });

    const QStringList args = app.arguments().mid(1);
    QString picture, crop, output;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--aspect") && i + 1 < args.size()) {
            const int index = aspect->findText(args[++i], Qt::MatchFixedString);
            if (index < 0) {
                std::fprintf(stderr, "unknown aspect %s\n", qPrintable(args[i]));
                return 2;
            }
            aspect->setCurrentIndex(index);
        } else if (args[i] == QLatin1String("--crop") && i + 1 < args.size()) {
            crop = args[++i];
        } else if (args[i] == QLatin1String("--save") && i + 1 < args.size()) {
            output = args[++i];
        } else {
            picture = args[i];
        }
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
