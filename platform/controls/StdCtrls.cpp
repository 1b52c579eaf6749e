/*
 * Realises buttons, check boxes, labels, group boxes and single-line edits on Qt widgets. Each
 * constructor creates the widget, sets its default size and connects its signals where it has any;
 * property setters then push their values into it. What the user does comes back through signals
 * run inside RunGuarded, while changes made by the program block the signal and raise the event
 * directly. Labels, group boxes and check boxes use local widget classes that paint a layout of
 * their own, so a control and its widget class have to be changed together.
 */
#include "controls/StdCtrls.h"

#include "base/Boundary.h"
#include "controls/WidgetBridge.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace {

// The label's painting splits on the line feed alone, so a carriage return left in would stay at
// the end of a line.
QString PlainLines(const std::string& caption)
{
    QString text = ToQString(caption);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Gives the horizontal part only; callers add the vertical flag themselves.
Qt::Alignment ToQtAlignment(TAlignment alignment)
{
    switch (alignment) {
    case taRightJustify:
        return Qt::AlignRight;
    case taCenter:
        return Qt::AlignHCenter;
    case taLeftJustify:
        break;
    }
    return Qt::AlignLeft;
}

// The label follows its font, which it only learns from its parents once placed.
class TLabelWidget : public QLabel {
public:
    explicit TLabelWidget(TLabel* label) : FLabel(label) {}

    // Cleared by the label's destructor, so it may be null while the widget still exists.
    TLabel* FLabel;

protected:
    // Line by line at the platform's line height, which Qt's own layout would not keep.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        const int step = TextLineHeight(font());
        // Empty lines are kept and take a row of their own: with a line height of 13, "a\n\nb"
        // puts the b at y 26.
        const QStringList lines = text().split(QLatin1Char('\n'));
        const int horizontal = static_cast<int>(alignment() & Qt::AlignHorizontal_Mask);
        int y = 0;
        for (const QString& line : lines) {
            const QRect row(0, y, width(), step);
            // Without the mnemonic flag an ampersand in the caption is drawn as it stands.
            painter.drawText(row, horizontal | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += step;
        }
    }

    // An auto-sized label is measured in its font, so a new font calls for new bounds. The call
    // comes from Qt's event delivery, which exceptions must not pass through, hence RunGuarded.
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange && FLabel)
            RunGuarded([this] { FLabel->AdjustBounds(); });
    }
};

// The desktop's group box: an etched frame whose top runs through the middle of the caption's
// line, the caption drawn on it at 8 pixels in, over the box's colour. The frame takes no room:
// children stay where their stored positions put them.
class TGroupBoxWidget : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const int step = TextLineHeight(font());
        // Puts the two frame lines on the middle rows of the caption: a line height of 16 gives 7
        // for the shadow and 8 for the highlight.
        const int top = step / 2 - 1;
        const int w = width();
        const int h = height();
        // Highlight first, the shadow one pixel up and left over it.
        const auto frame = [&](TColor color, int left, int frameTop, int right, int bottom) {
            painter.setPen(ToQColor(color));
            // Right and bottom are exclusive, and the pen adds a pixel to the size, hence the - 1.
            // At a width of 185 the highlight spans columns 1 to 184 and the shadow 0 to 183.
            painter.drawRect(left, frameTop, right - left - 1, bottom - frameTop - 1);
        };
        frame(clBtnHighlight, 1, top + 1, w, h);
        frame(clBtnShadow, 0, top, w - 1, h - 1);
        if (title().isEmpty())
            return;
        const QRect caption(CaptionLeft, 0, fontMetrics().horizontalAdvance(title()), step);
        // Wipes out the stretch of frame behind the caption, so it has to come after the frame and
        // before the text.
        painter.fillRect(caption, palette().color(QPalette::Window));
        painter.setFont(font());
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
    }

private:
    static constexpr int CaptionLeft = 8;
};

// A check box whose caption may stand left of the box, the box then at the right edge: a
// mirrored layout would also right-align the text, which the stored layouts do not expect.
class TCheckBoxWidget : public QCheckBox {
public:
    // Both painting and hit testing read this; setting it does not repaint, so the one who changes
    // it must call update.
    bool CaptionLeft = false;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!CaptionLeft) {
            QCheckBox::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const int boxWidth = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this);
        const int boxHeight = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);
        QStyleOptionButton box = option;
        // At 97 by 17 with a 13-pixel indicator the box lands at (84, 2), and the text gets the 80
        // pixels left after a gap of 4.
        box.rect = QRect(width() - boxWidth, (height() - boxHeight) / 2, boxWidth, boxHeight);
        painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);
        // A widget narrower than its indicator would give a negative width, so it stops at 0.
        const QRect textRect(0, 0, std::max(0, width() - boxWidth - 4), height());
        painter.drawItemText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, option.palette,
                             isEnabled(), text(), QPalette::WindowText);
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            // The focus frame surrounds the text itself, one pixel wider on each side, and not the
            // whole widget.
            focus.rect = painter.fontMetrics().boundingRect(textRect, Qt::AlignLeft | Qt::AlignVCenter, text())
                             .adjusted(-1, 0, 1, 0);
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }

    // Qt's own hit area follows its usual layout with the box on the left. With the caption on the
    // left the whole widget takes the click.
    bool hitButton(const QPoint& pos) const override
    {
        return CaptionLeft ? rect().contains(pos) : QCheckBox::hitButton(pos);
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TWinControl(owner, new QPushButton)
{
    // Qt reports the click itself, from the mouse and from the keyboard alike.
    SetControlStyle(ControlStyle() & ~(csClickEvents | csDoubleClicks));
    SetBounds(0, 0, 75, 25);
    SetTabStop(true);
    // Otherwise a button in a Qt dialog would become the default button on gaining focus and
    // answer Enter.
    Button()->setAutoDefault(false);
    QObject::connect(Button(), &QPushButton::clicked, [this] { RunGuarded([this] { Click(); }); });
}

TButton::~TButton() = default;

void TButton::SetCaption(const std::string& value)
{
    if (FCaption == value)
        return;
    FCaption = value;
    Button()->setText(ToQString(value));
}

void TButton::Click()
{
    TWinControl::Click();
}

QPushButton* TButton::Button() const
{
    // The cast holds because the constructor always hands a QPushButton to the base.
    return static_cast<QPushButton*>(Widget());
}

// ---------------------------------------------------------------------------------------------

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner, new TCheckBoxWidget)
{
    SetControlStyle(ControlStyle() & ~(csClickEvents | csDoubleClicks));
    SetBounds(0, 0, 97, 17);
    SetTabStop(true);
    // Qt emits toggled for changes made in code as well, which is why SetChecked blocks signals
    // around its own.
    QObject::connect(Box(), &QCheckBox::toggled, [this](bool checked) { RunGuarded([&] { UserToggled(checked); }); });
}

TCheckBox::~TCheckBox() = default;

void TCheckBox::SetCaption(const std::string& value)
{
    if (FCaption == value)
        return;
    FCaption = value;
    Box()->setText(ToQString(value));
}

void TCheckBox::SetAlignment(TAlignment value)
{
    if (FAlignment == value)
        return;
    FAlignment = value;
    // Left-justified means the caption stands left and the box right. No Qt property changes here,
    // so the repaint has to be asked for.
    static_cast<TCheckBoxWidget*>(Box())->CaptionLeft = value == taLeftJustify;
    Box()->update();
}

// A change from code raises Click just as one by the user does; setting the same value raises
// nothing. The state and the widget are both up to date before Click, so a handler reads the new
// value.
void TCheckBox::SetChecked(bool value)
{
    if (FChecked == value)
        return;
    FChecked = value;
    {
        const QSignalBlocker blocker(Box());
        Box()->setChecked(value);
    }
    Click();
}

QCheckBox* TCheckBox::Box() const
{
    return static_cast<QCheckBox*>(Widget());
}

// The widget has already switched, so only the stored state follows before Click is raised.
void TCheckBox::UserToggled(bool checked)
{
    if (FChecked == checked)
        return;
    FChecked = checked;
    Click();
}

// ---------------------------------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TControl(owner)
{
    auto* label = new TLabelWidget(this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFocusPolicy(Qt::NoFocus);
    label->setContentsMargins(0, 0, 0, 0);
    label->setIndent(0);
    AttachWidget(label);
    SetBounds(0, 0, 65, 17);
    // Calls the base version on purpose: the label's own SetAutoSize would also run AdjustBounds
    // and measure a caption not yet set.
    TControl::SetAutoSize(true);
}

TLabel::~TLabel()
{
    // The widget can outlast this part of the object, and a font change reaching it then must not
    // call AdjustBounds on a destroyed label.
    static_cast<TLabelWidget*>(Label())->FLabel = nullptr;
}

void TLabel::SetCaption(const std::string& value)
{
    if (FCaption == value)
        return;
    FCaption = value;
    Label()->setText(PlainLines(value));
    AdjustBounds();
}

void TLabel::SetAlignment(TAlignment value)
{
    if (FAlignment == value)
        return;
    FAlignment = value;
    // Qt's setAlignment replaces both directions at once, so the top alignment is given again.
    Label()->setAlignment(ToQtAlignment(value) | Qt::AlignTop);
    AdjustBounds();
}

void TLabel::SetAutoSize(bool value)
{
    TControl::SetAutoSize(value);
    AdjustBounds();
}

// Fits the bounds to the caption. A right-justified label keeps its right edge: at left 100 and
// width 65, a new width of 40 moves left to 125, and the edge stays at 165. Other alignments keep
// the left edge. While loading nothing happens, so stored bounds are not disturbed by half-set
// properties.
void TLabel::AdjustBounds()
{
    if (IsLoading() || !AutoSize())
        return;
    const QSize extent = TextExtent(*Label(), FCaption);
    const int32_t left = FAlignment == taRightJustify ? Left() + Width() - extent.width() : Left();
    SetBounds(left, Top(), extent.width(), extent.height());
}

void TLabel::Loaded()
{
    TControl::Loaded();
    // Makes up for the adjustments skipped while the properties were being loaded.
    AdjustBounds();
}

QLabel* TLabel::Label() const
{
    return static_cast<QLabel*>(Widget());
}

// ---------------------------------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner, new TGroupBoxWidget)
{
    Widget()->setFocusPolicy(Qt::NoFocus);
    // Added to the default style, so the box can hold other controls.
    SetControlStyle(ControlStyle() | csAcceptsControls);
    SetBounds(0, 0, 185, 105);
}

TGroupBox::~TGroupBox() = default;

void TGroupBox::SetCaption(const std::string& value)
{
    if (FCaption == value)
        return;
    FCaption = value;
    static_cast<QGroupBox*>(Widget())->setTitle(ToQString(value));
}

// ---------------------------------------------------------------------------------------------

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner, new QLineEdit)
{
    SetControlStyle(ControlStyle() & ~(csClickEvents | csDoubleClicks));
    SetBounds(0, 0, 121, 21);
    SetTabStop(true);
    Edit()->setTextMargins(1, 0, 1, 0);
    // Fires for typing and for setText alike; SetText blocks it and reports its change itself, so
    // one change raises one event.
    QObject::connect(Edit(), &QLineEdit::textChanged, [this] { RunGuarded([this] { UserChanged(); }); });
}

TCustomEdit::~TCustomEdit() = default;

std::string TCustomEdit::Text() const
{
    // Read from the widget each time, so there is no second copy to keep in step with typing.
    return Edit()->text().toStdString();
}

void TCustomEdit::SetText(const std::string& value)
{
    // Setting the text already shown raises no event, which also ends the recursion when an
    // OnChange handler writes the same text back.
    if (Text() == value)
        return;
    {
        // The change is reported from here, so that whatever OnChange raises reaches the caller.
        const QSignalBlocker blocker(Edit());
        Edit()->setText(ToQString(value));
    }
    Change();
}

// Both ways of changing the text end here, so an override sees typed and assigned text alike.
void TCustomEdit::Change()
{
    if (OnChange)
        OnChange(this);
}

QLineEdit* TCustomEdit::Edit() const
{
    return static_cast<QLineEdit*>(Widget());
}

void TCustomEdit::UserChanged()
{
    Change();
}
