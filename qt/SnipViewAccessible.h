// What assistive technology sees of SnipViewWidget: a canvas named and described as the widget
// is, the crop in picture pixels as its value and its text, the keys as actions, no children.
#pragma once

#include <QAccessibleWidget>
#include <QRect>
#include <QString>
#include <QStringList>

class SnipViewWidget;

class SnipViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit SnipViewAccessible(QWidget* widget);

    // Registers the interface with Qt's accessibility once, and makes the widget send an event
    // at each finished change of its crop, so that a screen reader can announce it.
    static void Watch(SnipViewWidget* widget);
    // The crop as a screen reader reads it: "x 1000, y 500, 3000 by 2000 pixels".
    static QString ValueText(const SnipViewWidget* widget);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    // The focus frame and whatever else the widget is made of are drawing, not content.
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // Each action is a key of the widget's description, done by sending that key.
    QStringList actionNames() const override;
    QString localizedActionDescription(const QString& name) const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

    // The value text, read-only.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    const SnipViewWidget* View() const;
};
