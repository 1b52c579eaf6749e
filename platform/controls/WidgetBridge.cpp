#include "controls/WidgetBridge.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QWidget>

#include <algorithm>

namespace {

// At 96 per cent width this face matches the design font's advances ("Border width" is 59
// pixels, the description's widest line 432), so stored label sizes hold.
constexpr int StandInStretch = 96;

} // namespace

QFont ToQFont(const TFont& font)
{
    QFont result;
    if (font.Name == "MS Sans Serif") {
        result.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                            QStringLiteral("Helvetica"), QStringLiteral("Nimbus Sans")});
        result.setStretch(StandInStretch);
    } else {
        result.setFamilies({ToQString(font.Name), QStringLiteral("Liberation Sans")});
    }
    // Negative heights are character heights without the leading; Qt's pixel size is the same.
    const int32_t height = font.Height < 0 ? -font.Height : font.Height;
    result.setPixelSize(std::max<int32_t>(height, 1));
    result.setBold((font.Style & fsBold) != 0);
    result.setItalic((font.Style & fsItalic) != 0);
    result.setUnderline((font.Style & fsUnderline) != 0);
    result.setStrikeOut((font.Style & fsStrikeOut) != 0);
    return result;
}

int TextLineHeight(const QFont& font)
{
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
    return (pixels * 13 + 5) / 11;
}

QSize TextExtent(const QWidget& widget, const std::string& text)
{
    const QFontMetrics metrics(widget.font());
    QString all = ToQString(text);
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = all.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    return QSize(width, TextLineHeight(widget.font()) * static_cast<int>(lines.size()));
}

void SetWidgetBackground(QWidget& widget, TColor color)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

namespace {

// The application's style, except that no combo box drops its list as a menu.
class TDropDownStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Qt lays the list over the box's last row (or, above it, its first); the desktop's list starts
// just past the box. Moved as it is shown, before it reaches the screen.
class TDropDownPlacer : public QObject {
public:
    explicit TDropDownPlacer(QComboBox& combo) : QObject(&combo), FCombo(combo) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* list = static_cast<QWidget*>(watched);
            const QRect box(FCombo.mapToGlobal(QPoint(0, 0)), FCombo.size());
            if (list->y() == box.bottom())
                list->move(list->x(), box.bottom() + 1);
            else if (list->geometry().bottom() == box.top())
                list->move(list->x(), list->y() - 1);
        }
        return false;
    }

private:
    QComboBox& FCombo;
};

} // namespace

void UseDropDownList(QComboBox& combo)
{
    // One for the application, going with it.
    static QPointer<TDropDownStyle> style;
    if (!style) {
        style = new TDropDownStyle;
        style->setParent(qApp);
    }
    combo.setStyle(style);
    combo.setMaxVisibleItems(DropDownCount);
    // The list's frame is the view's parent, created with the view.
    static const char* const placed = "dropDownPlaced";
    if (!combo.property(placed).toBool()) {
        combo.view()->parentWidget()->installEventFilter(new TDropDownPlacer(combo));
        combo.setProperty(placed, true);
    }
}
