// The Designer plugin loaded from the build tree as Designer loads it, and a form holding the
// widget loaded through QUiLoader with it.
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPluginLoader>
#include <QUiLoader>
#include <QWidget>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

// The glyph's colour at (x, y) as 0xRRGGBB, read straight from the resource bytes: a 24 by 24
// 16-colour bitmap stored bottom-up after its info header and palette.
uint32_t GlyphPixel(const QByteArray& dib, int x, int y)
{
    // The read reaches byte 391 for x = 23, y = 0, so the array must hold at least 40 + 64 + 24 *
    // 12 = 392 bytes.
    const auto* d = reinterpret_cast<const uint8_t*>(dib.constData());
    // A row is 24 pixels of 4 bits, 12 bytes, already a multiple of four and so without padding.
    // For (5, 0) the offset is 104 + 23 * 12 + 2 = 382, the last stored row being the top one.
    const uint8_t byte = d[40 + 64 + (23 - y) * 12 + x / 2];
    // The left pixel of each pair sits in the high four bits, so x = 5 takes the low half of its
    // byte.
    const int index = x % 2 == 0 ? byte >> 4 : byte & 0xF;
    // Palette entries are four bytes in the order blue, green, red, reserved, hence the reversed
    // indices below.
    const uint8_t* entry = d + 40 + 4 * index;
    return uint32_t(entry[2]) << 16 | uint32_t(entry[1]) << 8 | entry[0];
}

// Loads the plugin afresh for each test. A fatal failure in SetUp keeps the test body from
// running, so the tests use Plugin without checking it.
struct TPluginTest : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(Loader.load()) << Loader.errorString().toStdString();
        Plugin = qobject_cast<QDesignerCustomWidgetInterface*>(Loader.instance());
        ASSERT_NE(Plugin, nullptr);
    }
    QPluginLoader Loader{QStringLiteral(SNIPVIEW_DESIGNER_PLUGIN)};
    // Borrowed from the loader's root object; a test must not delete it.
    QDesignerCustomWidgetInterface* Plugin = nullptr;
};

TEST_F(TPluginTest, DescribesTheWidget)
{
    EXPECT_EQ(Plugin->name(), QStringLiteral("SnipViewWidget"));
    EXPECT_EQ(Plugin->group(), QStringLiteral("Pictures"));
    EXPECT_FALSE(Plugin->toolTip().isEmpty());
    EXPECT_FALSE(Plugin->whatsThis().isEmpty());
    EXPECT_EQ(Plugin->includeFile(), QStringLiteral("SnipView/SnipViewWidget.h"));
    EXPECT_FALSE(Plugin->isContainer());
    // There is no form editor here, so initialize has to accept null and still report itself
    // initialized.
    Plugin->initialize(nullptr);
    EXPECT_TRUE(Plugin->isInitialized());
    const QString xml = Plugin->domXml();
    EXPECT_TRUE(xml.contains(QStringLiteral("<widget class=\"SnipViewWidget\" name=\"snipViewWidget\">")));
    // The same size as the widget's own sizeHint, checked in CreatesTheWidget; change both
    // together.
    EXPECT_TRUE(xml.contains(QStringLiteral("<width>425</width><height>337</height>")));
}

TEST_F(TPluginTest, TheIconIsTheGlyphWithMagentaTransparent)
{
    QFile file(QStringLiteral(SNIPVIEW_SOURCE_DIR "/control/resources/TSNIPVIEW.bmp"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray dib = file.readAll();
    // ARGB32 is not premultiplied, so an opaque pixel compares directly with 0xFF000000 | glyph.
    const QImage icon = Plugin->icon().pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(icon.size(), QSize(24, 24));
    int transparent = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const uint32_t glyph = GlyphPixel(dib, x, y);
            const QRgb pixel = icon.pixel(x, y);
            // Only alpha counts for magenta pixels, since a fully transparent pixel's colour is
            // not seen.
            if (glyph == 0xFF00FFu) {
                ASSERT_EQ(qAlpha(pixel), 0) << x << ", " << y;
                ++transparent;
            } else {
                ASSERT_EQ(pixel, 0xFF000000u | glyph) << x << ", " << y;
            }
        }
    // Without a single magenta pixel in the glyph, the transparency check above would never have
    // run.
    EXPECT_GT(transparent, 0);
}

TEST_F(TPluginTest, CreatesTheWidget)
{
    // With no parent given, the test owns the widget and frees it.
    const std::unique_ptr<QWidget> widget(Plugin->createWidget(nullptr));
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->metaObject()->className(), "SnipViewWidget");
    EXPECT_EQ(widget->property("toolWidth").toInt(), 1);
    EXPECT_EQ(widget->sizeHint(), QSize(425, 337));
    // Every property Designer shows; the two read-only ones it shows but does not edit.
    for (const char* name : {"border", "borderWidth", "noFlicker", "toolColor", "toolWidth", "cropRect", "aspectRatio",
                             "minimumCropSize", "guides", "shadeOutside", "smoothing", "autoOrient"}) {
        SCOPED_TRACE(name);
        const QMetaObject* meta = widget->metaObject();
        // An unknown name gives index -1 and an invalid property, which is neither writable nor
        // designable, so a missing property fails too.
        const QMetaProperty property = meta->property(meta->indexOfProperty(name));
        EXPECT_TRUE(property.isWritable());
        EXPECT_TRUE(property.isDesignable());
    }
}

// Designer's signal/slot editor lists the public slots of the widget the plugin makes.
TEST_F(TPluginTest, OffersTheWidgetsSlotsToConnect)
{
    const std::unique_ptr<QWidget> widget(Plugin->createWidget(nullptr));
    ASSERT_NE(widget, nullptr);
    const QMetaObject* meta = widget->metaObject();
    for (const char* signature : {"loadFile(QString)", "clear()", "fitToView()", "zoomIn()", "setToolColor(QColor)",
                                  "setCropRect(QRect)", "resetCropRect()"}) {
        SCOPED_TRACE(signature);
        // The lookup needs normalized signatures: QString, not const QString&.
        const int index = meta->indexOfSlot(signature);
        // Rejects both a missing slot, index -1, and one inherited from a base class, whose index
        // lies below methodOffset.
        ASSERT_GE(index, meta->methodOffset());
        EXPECT_EQ(meta->method(index).access(), QMetaMethod::Public);
    }
}

TEST(DesignerForm, LoadsThroughQUiLoaderWithItsValues)
{
    QUiLoader loader;
    // Drops the default plugin directories, so the widget can only come from the build tree's
    // directory added next.
    loader.clearPluginPaths();
    loader.addPluginPath(QFileInfo(QStringLiteral(SNIPVIEW_DESIGNER_PLUGIN)).absolutePath());
    EXPECT_TRUE(loader.availableWidgets().contains(QStringLiteral("SnipViewWidget")));
    QFile file(QStringLiteral(SNIPVIEW_SOURCE_DIR "/tests/data/snipview-form.ui"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::unique_ptr<QWidget> form(loader.load(&file));
    ASSERT_NE(form, nullptr) << loader.errorString().toStdString();
    // The view belongs to the form and is read through named properties alone, so the test needs
    // no header of the widget.
    QWidget* view = form->findChild<QWidget*>(QStringLiteral("cropView"));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->metaObject()->className(), "SnipViewWidget");
    EXPECT_EQ(view->property("border").toBool(), true);
    EXPECT_EQ(view->property("borderWidth").toInt(), 7);
    EXPECT_EQ(view->property("noFlicker").toBool(), true);
    EXPECT_EQ(view->property("toolColor").value<QColor>(), QColor(0, 0, 255));
    // Differs from the default of 1 that CreatesTheWidget expects, which shows that the form's
    // value was applied.
    EXPECT_EQ(view->property("toolWidth").toInt(), 5);
    EXPECT_EQ(view->property("hasImage").toBool(), false);
    // 1.5 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(view->property("aspectRatio").toDouble(), 1.5);
    EXPECT_EQ(view->property("minimumCropSize").toSize(), QSize(64, 48));
    EXPECT_EQ(view->property("guides").toBool(), true);
    EXPECT_EQ(view->property("shadeOutside").toBool(), true);
    EXPECT_EQ(view->property("smoothing").toBool(), true);
    EXPECT_EQ(view->property("autoOrient").toBool(), false);
}

} // namespace
