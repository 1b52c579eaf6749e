/*
 * Describes the SnipViewWidget class to Qt Designer: its name, palette group, help texts, header,
 * icon and starting XML, and a factory for live instances. The icon is built on each request from
 * a bitmap resource that is completed in memory, decoded by Qt and given transparency. The only
 * state kept here is the flag that initialize() sets and isInitialized() reports.
 */
#include "SnipViewDesignerPlugin.h"

#include "SnipView/SnipViewWidget.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

namespace {

// The glyph is stored as a bitmap resource is: info header, palette and rows without the file
// header that Qt's BMP reader needs, so one is put in front.
QImage GlyphImage()
{
    QFile file(QStringLiteral(":/snipviewdesigner/TSNIPVIEW"));
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray dib = file.readAll();
    // A BITMAPINFOHEADER takes 40 bytes; anything shorter could not supply the fields read below
    // at offsets 0 and 14.
    if (dib.size() < 40)
        return QImage();
    const quint32 infoSize = qFromLittleEndian<quint32>(dib.constData());
    const quint16 bits = qFromLittleEndian<quint16>(dib.constData() + 14);
    // Only depths up to 8 bits count a palette here, at four bytes an entry.
    const quint32 colours = bits <= 8 ? (1u << bits) : 0u;
    QByteArray bmp(14, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    qToLittleEndian<quint32>(static_cast<quint32>(14 + dib.size()), bmp.data() + 2);
    // Offset 10 holds where the pixel rows start: a 40-byte header at 4 bits has 16 colours,
    // giving 14 + 40 + 64 = 118.
    qToLittleEndian<quint32>(14 + infoSize + 4 * colours, bmp.data() + 10);
    QImage image;
    image.loadFromData(bmp + dib, "BMP");
    return image;
}

} // namespace

SnipViewDesignerPlugin::SnipViewDesignerPlugin(QObject* parent) : QObject(parent) {}

QString SnipViewDesignerPlugin::name() const
{
    return QStringLiteral("SnipViewWidget");
}

QString SnipViewDesignerPlugin::group() const
{
    return QStringLiteral("Pictures");
}

QString SnipViewDesignerPlugin::toolTip() const
{
    return QStringLiteral("A picture with crop lines that hands out the region between them");
}

QString SnipViewDesignerPlugin::whatsThis() const
{
    return QStringLiteral("Shows a picture scaled to fit, with four crop lines the user drags or moves with the "
                          "keyboard; croppedImage() returns the picture pixels between them.");
}

QString SnipViewDesignerPlugin::includeFile() const
{
    return QStringLiteral("SnipView/SnipViewWidget.h");
}

QIcon SnipViewDesignerPlugin::icon() const
{
    // Magenta is the glyph's transparent colour.
    QImage image = GlyphImage().convertToFormat(QImage::Format_ARGB32);
    // A null glyph has height 0, so the loop is skipped and the icon comes out empty.
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] & 0xFFFFFFu) == 0xFF00FFu)
                row[x] = 0;
    }
    return QIcon(QPixmap::fromImage(image));
}

bool SnipViewDesignerPlugin::isContainer() const
{
    return false;
}

QWidget* SnipViewDesignerPlugin::createWidget(QWidget* parent)
{
    return new SnipViewWidget(parent);
}

bool SnipViewDesignerPlugin::isInitialized() const
{
    return FInitialized;
}

void SnipViewDesignerPlugin::initialize(QDesignerFormEditorInterface*)
{
    FInitialized = true;
}

QString SnipViewDesignerPlugin::domXml() const
{
    // The class attribute must match name(), by which Designer finds the plugin.
    return QStringLiteral(R"(<ui language="c++">
 <widget class="SnipViewWidget" name="snipViewWidget">
  <property name="geometry">
   <rect><x>0</x><y>0</y><width>425</width><height>337</height></rect>
  </property>
 </widget>
</ui>
)");
}
