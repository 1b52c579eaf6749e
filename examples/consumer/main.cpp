// The application a Qt developer writes around SnipViewWidget: open a picture of any format Qt
// reads (or drop one on the window, or paste one), turn it by quarters, mirror it, straighten it
// with a slider, drag the lines, save the region in any format Qt writes (or copy it).
//
//   snipview-consumer [PICTURE [--aspect free|1:1|4:3|16:9|3:2] [--rotate DEGREES] [--mirror]
//                     [--crop X,Y,WIDTH,HEIGHT] [--save OUT.png] [--region-file OUT.png]]
//
// With --save it takes the region (after the turn and --crop, when given), writes it and exits.
// With --region-file it keeps writing the region there as it changes, and beside it OUT.png.txt
// with "x y width height rotation mirrored", for scripts that drive the window.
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
#include <QSignalBlocker>
#include <QSlider>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>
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

// The straightening slider's steps: a tenth of a degree, up to 45 either way.
constexpr int SliderSteps = 10;
constexpr int SliderLimit = 45 * SliderSteps;

// The part of the rotation that the slider shows: what is left after the nearest quarter.
int SliderValueOf(double rotation)
{
    return int(std::lround((rotation - 90 * std::round(rotation / 90)) * SliderSteps));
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
    // Quarter turns and the mirror move the picture's pixels; the slider straightens within a
    // quarter, the selection shrinking to stay on the picture.
    auto* left = new QPushButton(QStringLiteral("Turn &left"));
    auto* right = new QPushButton(QStringLiteral("Turn &right"));
    auto* mirror = new QPushButton(QStringLiteral("&Mirror"));
    auto* straighten = new QSlider(Qt::Horizontal);
    straighten->setRange(-SliderLimit, SliderLimit);
    straighten->setPageStep(SliderSteps);
    straighten->setAccessibleName(QStringLiteral("Straighten"));
    auto* straightenLabel = new QLabel(QStringLiteral("&Straighten:"));
    straightenLabel->setBuddy(straighten);
    auto* angle = new QLabel(QStringLiteral("0.0°"));
    angle->setMinimumWidth(angle->fontMetrics().horizontalAdvance(QStringLiteral("-45.0°")));
    auto* turns = new QHBoxLayout;
    turns->addWidget(left);
    turns->addWidget(right);
    turns->addWidget(mirror);
    turns->addWidget(straightenLabel);
    turns->addWidget(straighten, 1);
    turns->addWidget(angle);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(open);
    buttons->addStretch(1);
    buttons->addWidget(aspectLabel);
    buttons->addWidget(aspect);
    buttons->addStretch(1);
    buttons->addWidget(save);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(view, 1);
    layout->addLayout(turns);
    layout->addLayout(buttons);

    QObject::connect(left, &QPushButton::clicked, view, &SnipViewWidget::rotateLeft);
    QObject::connect(right, &QPushButton::clicked, view, &SnipViewWidget::rotateRight);
    QObject::connect(mirror, &QPushButton::clicked, view, &SnipViewWidget::mirror);
    QObject::connect(straighten, &QSlider::valueChanged, view, [=](int value) {
        const double quarter = 90 * std::round(view->rotation() / 90);
        if (SliderValueOf(view->rotation()) != value)
            view->setRotation(quarter + double(value) / SliderSteps);
    });
    QObject::connect(view, &SnipViewWidget::rotationChanged, straighten, [=](double rotation) {
        const QSignalBlocker quiet(straighten);
        straighten->setValue(SliderValueOf(rotation));
        angle->setText(QString::number(double(SliderValueOf(rotation)) / SliderSteps, 'f', 1) + QStringLiteral("°"));
    });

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
    QString picture, crop, output, regionFile;
    double rotation = 0;
    bool mirrored = false;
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
        } else if (args[i] == QLatin1String("--region-file") && i + 1 < args.size()) {
            regionFile = args[++i];
        } else if (args[i] == QLatin1String("--rotate") && i + 1 < args.size()) {
            rotation = args[++i].toDouble();
        } else if (args[i] == QLatin1String("--mirror")) {
            mirrored = true;
        } else {
            picture = args[i];
        }
    }
    view->setRotation(rotation);
    view->setMirrored(mirrored);
    if (!regionFile.isEmpty()) {
        const auto write = [=] {
            QString error;
            if (!view->hasImage() || !SaveRegion(*view, regionFile, error))
                return;
            QFile state(regionFile + QStringLiteral(".txt"));
            if (!state.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return;
            const QRect r = view->cropRect();
            QTextStream(&state) << r.x() << ' ' << r.y() << ' ' << r.width() << ' ' << r.height() << ' '
                                << view->rotation() << ' ' << int(view->mirrored()) << '\n';
        };
        QObject::connect(view, &SnipViewWidget::cropRectChanged, view, write);
        QObject::connect(view, &SnipViewWidget::rotationChanged, view, write);
        QObject::connect(view, &SnipViewWidget::mirroredChanged, view, write);
        QObject::connect(view, &SnipViewWidget::imageChanged, view, write);
    }
    window.resize(560, 460);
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
