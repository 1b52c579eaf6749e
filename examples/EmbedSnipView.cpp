// Embedding TSnipView in an ordinary Qt window: a small host widget takes part in the Qt layout
// and keeps the control on its whole area; everything else is plain Qt.
//
//   embed-snipview [PICTURE] [--save-region OUT.png]
//
// With --save-region the program takes the region between the lines as they start, writes it and
// exits, which makes it usable from a script.
#include "Bitmap.h"
#include "Boundary.h"
#include "SnipView.h"
#include "SysUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Qt's layout sizes the host; the host gives the control its bounds. The control is a member, so
// it goes (and takes its widget with it) before the host's own widget is torn down.
class SnipViewHost : public QWidget {
public:
    explicit SnipViewHost(QWidget* parent = nullptr) : QWidget(parent)
    {
        View.SetParentWidget(this);
        // The control refuses to be smaller than 50 pixels either way.
        setMinimumSize(50, 50);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    QSize sizeHint() const override { return QSize(425, 337); }

    TSnipView View{nullptr};

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        RunGuarded([&] { View.SetBounds(0, 0, width(), height()); });
    }
};

QImage ToImage(const TBitmap& bitmap)
{
    if (bitmap.Empty() || bitmap.PixelFormat() != pf32bit)
        return QImage();
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        std::memcpy(image.scanLine(y), bitmap.ConstScanLine32(y), static_cast<size_t>(bitmap.Width()) * 4);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    SilenceQtMessages();
    QApplication app(argc, argv);
    SetExceptionHandler([](const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Snip view"), QString::fromUtf8(error.what()));
    });

    std::string picture;
    std::string saveRegion;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--save-region") == 0 && i + 1 < argc)
            saveRegion = argv[++i];
        else
            picture = argv[i];
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("TSnipView in a Qt layout"));
    auto* host = new SnipViewHost;
    TSnipView& view = host->View;
    view.SetBorder(true);
    view.SetToolWidth(3);
    view.SetNoFlicker(true);

    auto* open = new QPushButton(QStringLiteral("Open…"));
    auto* border = new QCheckBox(QStringLiteral("Border"));
    border->setChecked(view.Border());
    auto* take = new QPushButton(QStringLiteral("Take region"));
    auto* region = new QLabel(QStringLiteral("The region appears here."));
    auto* scroll = new QScrollArea;
    scroll->setWidget(region);
    scroll->setWidgetResizable(false);
    scroll->setMinimumHeight(150);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(open);
    buttons->addWidget(border);
    buttons->addStretch(1);
    buttons->addWidget(take);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(host, 1);
    layout->addLayout(buttons);
    layout->addWidget(scroll);

    const auto load = [&](const std::string& fileName) {
        RunGuarded([&] { view.Picture()->LoadFromFile(fileName); });
    };
    const auto takeRegion = [&]() -> QImage {
        QImage image;
        RunGuarded([&] {
            // The caller owns the bitmap; the image is a copy, so it goes at once.
            const std::unique_ptr<TBitmap> bitmap = view.GetRegion();
            if (bitmap)
                image = ToImage(*bitmap);
        });
        return image;
    };

    QObject::connect(open, &QPushButton::clicked, &window, [&] {
        const QString fileName = QFileDialog::getOpenFileName(
            &window, QStringLiteral("Open picture"), QString(),
            QStringLiteral("Pictures (*.bmp *.ico *.emf *.wmf *.jpg *.jpeg)"));
        if (!fileName.isEmpty())
            load(fileName.toStdString());
    });
    QObject::connect(border, &QCheckBox::toggled, &window, [&](bool on) { RunGuarded([&] { view.SetBorder(on); }); });
    QObject::connect(take, &QPushButton::clicked, &window, [&] {
        const QImage image = takeRegion();
        if (image.isNull()) {
            region->setText(QStringLiteral("No region: load a picture, and keep the lines apart."));
        } else {
            region->setPixmap(QPixmap::fromImage(image));
        }
        region->adjustSize();
    });

    if (!picture.empty())
        load(picture);
    window.show();

    if (!saveRegion.empty()) {
        // The first paint lays the picture out.
        QApplication::processEvents();
        view.Update();
        const QImage image = takeRegion();
        if (image.isNull() || !image.save(QString::fromStdString(saveRegion)))
            return 1;
        return 0;
    }
    return app.exec();
}
