// Platform-internal glue for the standard controls: colours, fonts and text in Qt's terms.
#pragma once

#include "base/SystemColors.h"
#include "graphics/Canvas.h"

#include <QColor>
#include <QFont>
#include <QString>

class QComboBox;
class QWidget;

inline QColor ToQColor(TColor color)
{
    return QColor::fromRgb(ColorToRGB(color));
}

inline QString ToQString(const std::string& s)
{
    return QString::fromStdString(s);
}

// The stored face names are those of another desktop; a metric-compatible sans face stands in.
QFont ToQFont(const TFont& font);

// The height of a line of text: the character height plus the design font's internal leading
// (2 of 11), whatever the stand-in face's own metrics, so stored layouts hold everywhere.
int TextLineHeight(const QFont& font);

// The size a caption takes in the widget's font: widest line by lines of TextLineHeight.
QSize TextExtent(const QWidget& widget, const std::string& text);

// Sets a widget's background to a colour, the children keeping theirs.
void SetWidgetBackground(QWidget& widget, TColor color);

// The drop-down count of the platform's lists.
constexpr int DropDownCount = 8;

// Makes a combo box drop a list below itself (above when the screen has no room below), at least
// as wide as the box, DropDownCount entries high with a scroll bar and the chosen entry in view:
// styles whose list instead covers the box as a menu, sized to every entry, ignore the count.
void UseDropDownList(QComboBox& combo);
