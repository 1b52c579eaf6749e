// Embedding TSnipView in an ordinary Qt window: a small host widget takes part in the Qt layout
// and keeps the control on its whole area; everything else is plain Qt.
//
// It hosts the bare control rather than SnipViewWidget on purpose: it is the example for code that
// uses the class library's own API (TPicture, SetBounds, the Set... properties, RunGuarded at each
// entry from Qt), and the smoke tests drive the control through it. A Qt application
// uses the widget instead, as examples/consumer/ does.
//
//   embed-snipview [PICTURE] [--save-region OUT.png] [--aspect W:H] [--minimum WxH] [--guides]
//                  [--shade] [--region-file OUT.png] [--move] [--new] [--loupe]
//
// With --save-region the program takes the region between the lines as they start, writes it and
// exits, which makes it usable from a script. --aspect, --minimum, --guides and --shade set the
// control's crop tools (a ratio of 16:9 or 1.5; a minimum in picture pixels); --region-file writes
// the region after every release of a mouse button, with the control's Scale in the PNG's text, so
// that a script driving the mouse can check each drag. --move, --new and --loupe turn on the
// control's opt-in drags of the whole selection and its loupe; Esc then cancels a drag.
#include "SnipView.h"
#include "base/Boundary.h"
#include "base/SysUtils.h"
#include "graphics/Bitmap.h"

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
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// "16:9" or "1.5"; anything else gives -1, which the control refuses with its message.
double ParseRatio(const std::string& text)
{
    const size_t colon = text.find(':');
    char* end = nullptr;
    if (colon == std::string::npos) {
        const double value = std::strtod(text.c_str(), &end);
        return end != text.c_str() && *end == '\0' ? value : -1;
    }
    const double w = std::strtod(text.substr(0, colon).c_str(), nullptr);
    const double h = std::strtod(text.substr(colon + 1).c_str(), nullptr);
    return w > 0 && h > 0 ? w / h : -1;
}

// "300x200"; anything else gives a negative size, which the control refuses.
TSize ParseSize(const std::string& text)
{
    int width = -1, height = -1;
    if (std::sscanf(text.c_str(), "%dx%d", &width, &height) != 2)
        return TSize{-1, -1};
    return TSize{width, height};
}

// Calls the action after every mouse button release that reached the widget, once the widget has
// handled it.
class ReleaseWatcher : public QObject {
public:
    ReleaseWatcher(QWidget* widget, std::function<void()> action) : QObject(widget), FAction(std::move(action))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, this, [this] { FAction(); });
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FAction;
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
    std::string regionFile;
    std::string aspect;
    std::string minimum;
    bool guides = false;
    bool shade = false;
    bool move = false, draw = false, loupe = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--save-region") == 0 && i + 1 < argc)
            saveRegion = argv[++i];
        else if (std::strcmp(argv[i], "--region-file") == 0 && i + 1 < argc)
            regionFile = argv[++i];
        else if (std::strcmp(argv[i], "--aspect") == 0 && i + 1 < argc)
            aspect = argv[++i];
        else if (std::strcmp(argv[i], "--minimum") == 0 && i + 1 < argc)
            minimum = argv[++i];
        else if (std::strcmp(argv[i], "--guides") == 0)
            guides = true;
        else if (std::strcmp(argv[i], "--shade") == 0)
            shade = true;
        else if (std::strcmp(argv[i], "--move") == 0)
            move = true;
        else if (std::strcmp(argv[i], "--new") == 0)
            draw = true;
        else if (std::strcmp(argv[i], "--loupe") == 0)
            loupe = true;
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
    RunGuarded([&] {
        if (!aspect.empty())
            view.SetAspectRatio(ParseRatio(aspect));
        if (!minimum.empty())
            view.SetMinimumCropSize(ParseSize(minimum));
        view.SetGuides(guides);
        view.SetShadeOutside(shade);
        view.SetMoveSelection(move);
        view.SetNewSelection(draw);
        view.SetLoupe(loupe);
    });
    // A graphic control takes no keys: the window passes Esc on.
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    QObject::connect(cancel, &QShortcut::activated, &window, [&] { RunGuarded([&] { view.CancelDrag(); }); });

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

    if (!regionFile.empty())
        new ReleaseWatcher(view.Widget(), [&] {
            QImage image = takeRegion();
            if (image.isNull())
                image = QImage(0, 0, QImage::Format_RGB32);
            image.setText(QStringLiteral("Scale"), QString::number(view.Scale(), 'g', 17));
            image.setText(QStringLiteral("AspectRatio"), QString::number(view.AspectRatio(), 'g', 17));
            // Written whole under another name and renamed, so that a reader never sees half a file.
            const QString target = QString::fromStdString(regionFile);
            const QString partial = target + QStringLiteral(".part");
            if (!image.isNull() && image.save(partial, "PNG"))
                std::rename(partial.toLocal8Bit().constData(), target.toLocal8Bit().constData());
        });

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
