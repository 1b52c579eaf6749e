/*
 * Presents the picture widget to assistive technology as a single canvas without children, whose
 * value is one sentence giving the crop's place and size. Watch is the way in: it registers the
 * factory through which Qt obtains the accessible object and hangs an announcer on the widget.
 * ValueText builds the sentence for the value, the text interface and the announcer alike, so that
 * what is announced matches what is read back. Actions run the other way: a name is looked up in
 * the key table and sent to the widget as a key press and release.
 */
#include "SnipViewAccessible.h"

#include "SnipView/SnipViewWidget.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace {

// The widget's keys that assistive technology can also trigger as actions.
struct TKeyAction {
    // Serves as the action's identifier too: it is listed and matched untranslated, so renaming it
    // changes what clients must ask for.
    const char* Name;
    const char* Description;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
};

// Rows may share a key and differ in modifiers: Left alone moves the selection, Ctrl+Left narrows
// it. The macro merely marks a string for translation, so the lookup must use the same
// "SnipViewWidget" context. The order here is the order in which the actions are listed.
const TKeyAction KeyActions[] = {
    {QT_TRANSLATE_NOOP("SnipViewWidget", "Move left"),
     QT_TRANSLATE_NOOP("SnipViewWidget", "Moves the selection left by a picture pixel"),
     Qt::Key_Left, Qt::NoModifier},
    {QT_TRANSLATE_NOOP("SnipViewWidget", "Move right"),
     QT_TRANSLATE_NOOP("SnipViewWidget", "Moves the selection right by a picture pixel"),
     Qt::Key_Right, Qt::NoModifier},
    {QT_TRANSLATE_NOOP("SnipViewWidget", "Move up"),
     QT_TRANSLATE_NOOP("SnipViewWidget", "Moves the selection up by a picture pixel"),
     Qt::Key_Up, Qt::NoModifier},
    {QT_TRANSLATE_NOOP("SnipViewWidget", "Move down"),
     QT_TRANSLATE_NOOP("SnipViewWidget", "Moves the selection down by a picture pixel"),
     Qt::Key_Down, Qt::NoModifier},
    {QT_TRANSLATE_NOOP("SnipViewWidget", "Narrow"),
     QT_TRANSLATE_NOOP("SnipViewWidget", "Moves the right edge left by a picture pixel"),
     Qt::Key_Left, Qt::ControlModifier},
    {QT_TRANSLATE_NOOP("SnipViewWidget", "Widen"),
     QT_TRANSLATE_NOOP("SnipViewWidget", "Moves the right edge right by a picture pixel"),
     Qt::Key_Right, Qt::ControlModifier},
    {QT_TRANSLATE_NOOP("SnipViewWidget", "Shorten"),
     QT_TRANSLATE_NOOP("SnipViewWidget", "Moves the bottom edge up by a picture pixel"),
     Qt::Key_Up, Qt::ControlModifier},
    {QT_TRANSLATE_NOOP("SnipViewWidget", "Lengthen"),
     QT_TRANSLATE_NOOP("SnipViewWidget", "Moves the bottom edge down by a picture pixel"),
     Qt::Key_Down, Qt::ControlModifier},
    {QT_TRANSLATE_NOOP("SnipViewWidget", "Select all"),
     QT_TRANSLATE_NOOP("SnipViewWidget", "Selects the whole picture"),
     Qt::Key_Home, Qt::NoModifier},
    {QT_TRANSLATE_NOOP("SnipViewWidget", "Zoom in"),
     QT_TRANSLATE_NOOP("SnipViewWidget", "Zooms in"),
     Qt::Key_Plus, Qt::ControlModifier},
    {QT_TRANSLATE_NOOP("SnipViewWidget", "Zoom out"),
     QT_TRANSLATE_NOOP("SnipViewWidget", "Zooms out"),
     Qt::Key_Minus, Qt::ControlModifier},
    {QT_TRANSLATE_NOOP("SnipViewWidget", "Fit to view"),
     QT_TRANSLATE_NOOP("SnipViewWidget", "Zooms back to the whole picture in view"),
     Qt::Key_0, Qt::ControlModifier},
};

// The match is exact and case-sensitive. Null means the name is not from this table, and the
// callers then turn to QAccessibleWidget. The pointer refers to the static table and is not to be
// freed.
const TKeyAction* FindKeyAction(const QString& name)
{
    for (const TKeyAction& action : KeyActions)
        if (name == QLatin1String(action.Name))
            return &action;
    return nullptr;
}

// Qt asks with the class names of an object, from its own up through its bases; null leaves the
// object to other factories. The key test is what lets View() cast the widget without a check of
// its own.
QAccessibleInterface* Factory(const QString& key, QObject* object)
{
    if (key == QLatin1String("SnipViewWidget") && object && object->isWidgetType())
        return new SnipViewAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

// Sends the crop's text when it changed since it last did; a drag and a held key once, at their
// end, a change by the program at once. A child of the widget, so that it ends with it.
class TAnnouncer : public QObject {
public:
    // Starts from the text as it stands, so that the first event reports a real change.
    explicit TAnnouncer(SnipViewWidget* widget)
        : QObject(widget), Widget(widget), Text(SnipViewAccessible::ValueText(widget))
    {
        connect(widget, &SnipViewWidget::editingStarted, this, [this] { Editing = true; });
        // Editing is cleared before the text is compared. A drag from x 10 to x 40 thus gives one
        // event however many steps it took, and one that ends where it began gives none.
        connect(widget, &SnipViewWidget::editingFinished, this, [this] {
            Editing = false;
            Announce();
        });
        connect(widget, &SnipViewWidget::cropRectChanged, this, [this] {
            if (!Editing)
                Announce();
        });
    }

private:
    void Announce()
    {
        const QString text = SnipViewAccessible::ValueText(Widget);
        if (text == Text)
            return;
        // The whole sentence is reported as replaced from offset 0, not just the digits that
        // differ.
        QAccessibleTextUpdateEvent event(Widget, 0, Text, text);
        Text = text;
        QAccessible::updateAccessibility(&event);
    }

    SnipViewWidget* Widget;
    QString Text;
    bool Editing = false;
};

} // namespace

SnipViewAccessible::SnipViewAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Canvas) {}

void SnipViewAccessible::Watch(SnipViewWidget* widget)
{
    // A static's initializer runs once, so the factory is installed with the first widget watched
    // and not again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
    // The widget owns the announcer as its parent. Call Watch once per widget, since a second
    // announcer would repeat the events.
    new TAnnouncer(widget);
}

QString SnipViewAccessible::ValueText(const SnipViewWidget* widget)
{
    if (!widget->hasImage())
        return QCoreApplication::translate("SnipViewWidget", "no picture");
    const QRect crop = widget->cropRect();
    // A crop of 300 by 200 at (10, 20) reads "x 10, y 20, 300 by 200 pixels" untranslated. The
    // numbered markers let a translation reorder the values.
    return QCoreApplication::translate("SnipViewWidget", "x %1, y %2, %3 by %4 pixels")
        .arg(crop.x())
        .arg(crop.y())
        .arg(crop.width())
        .arg(crop.height());
}

const SnipViewWidget* SnipViewAccessible::View() const
{
    return static_cast<const SnipViewWidget*>(widget());
}

QAccessible::Role SnipViewAccessible::role() const
{
    return QAccessible::Canvas;
}

QString SnipViewAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return ValueText(View());
    return QAccessibleWidget::text(t);
}

int SnipViewAccessible::childCount() const
{
    return 0;
}

QAccessibleInterface* SnipViewAccessible::child(int) const
{
    return nullptr;
}

int SnipViewAccessible::indexOfChild(const QAccessibleInterface*) const
{
    return -1;
}

void* SnipViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast must name the interface: the result travels as a bare void*, and the text base may
    // lie at another address than the object itself.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QStringList SnipViewAccessible::actionNames() const
{
    QStringList names = QAccessibleWidget::actionNames();
    for (const TKeyAction& action : KeyActions)
        names << QLatin1String(action.Name);
    return names;
}

QString SnipViewAccessible::localizedActionDescription(const QString& name) const
{
    if (const TKeyAction* action = FindKeyAction(name))
        return QCoreApplication::translate("SnipViewWidget", action->Description);
    return QAccessibleWidget::localizedActionDescription(name);
}

void SnipViewAccessible::doAction(const QString& name)
{
    const TKeyAction* action = FindKeyAction(name);
    if (!action) {
        QAccessibleWidget::doAction(name);
        return;
    }
    // Through the key handlers, so that the action is one edit with its signals, as the key is.
    QKeyEvent press(QEvent::KeyPress, action->Key, action->Modifiers);
    QCoreApplication::sendEvent(widget(), &press);
    // The release completes the key stroke, so that the widget does not take the key as still
    // held. Both events are handled before sendEvent returns, which is why they can live on the
    // stack.
    QKeyEvent release(QEvent::KeyRelease, action->Key, action->Modifiers);
    QCoreApplication::sendEvent(widget(), &release);
}

QStringList SnipViewAccessible::keyBindingsForAction(const QString& name) const
{
    // Key and modifiers combine into one shortcut, so "Narrow" gives Ctrl+Left in the platform's
    // own notation.
    if (const TKeyAction* action = FindKeyAction(name))
        return {QKeySequence(action->Key | action->Modifiers).toString(QKeySequence::NativeText)};
    return QAccessibleWidget::keyBindingsForAction(name);
}

void SnipViewAccessible::selection(int, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
}

int SnipViewAccessible::selectionCount() const
{
    return 0;
}

// The text is derived from the crop, so selection and cursor requests have nothing to act on.
void SnipViewAccessible::addSelection(int, int) {}

void SnipViewAccessible::removeSelection(int) {}

void SnipViewAccessible::setSelection(int, int, int) {}

int SnipViewAccessible::cursorPosition() const
{
    return 0;
}

void SnipViewAccessible::setCursorPosition(int) {}

QString SnipViewAccessible::text(int startOffset, int endOffset) const
{
    const QString value = ValueText(View());
    // A negative or too large end means the end of the text. In the 29 characters of "x 10, y 20,
    // 300 by 200 pixels", 0 to -1 gives the whole and 6 to 10 gives "y 20".
    if (endOffset < 0 || endOffset > value.size())
        endOffset = int(value.size());
    // Bounded after the end is settled, as the end is its upper limit: 40 to 50 in those 29
    // characters becomes 29 to 29, an empty string.
    startOffset = qBound(0, startOffset, endOffset);
    return value.mid(startOffset, endOffset - startOffset);
}

int SnipViewAccessible::characterCount() const
{
    return int(ValueText(View()).size());
}

QRect SnipViewAccessible::characterRect(int) const
{
    return QRect();
}

int SnipViewAccessible::offsetAtPoint(const QPoint&) const
{
    return -1;
}

void SnipViewAccessible::scrollToSubstring(int, int) {}

// Whatever the offset asked for, the answer is one run over the whole text with no attributes.
QString SnipViewAccessible::attributes(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}
