// The public header first and alone: it compiles with nothing before it, under the strictest
// warnings and Qt's strict defines, as an application may build.
#include <SnipView/SnipViewWidget.h>

// One use, so that the class is complete and its inline parts are compiled.
QSize SnipViewWidgetHint(const SnipViewWidget& widget)
{
    return widget.sizeHint();
}
