/*
 * Wraps Qt widgets as controls that keep their own copy of caption, alignment and checked state.
 * Setters compare with that copy first, so an unchanged value costs nothing and raises nothing;
 * otherwise they store it and then update the widget. In the other direction, Qt's signals and
 * font events come in through RunGuarded, so no exception travels back into Qt. Labels also refit
 * their bounds whenever something that affects the text's size or placement changes.
 */
#include "StdCtrls.h"

#include "Boundary.h"
#include "WidgetBridge.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// Turns CR LF into the single LF that separates lines in the widget; FCaption itself keeps the CR
// LF.
QString PlainLines(const std::string& caption)
{
    QString text = ToQString(caption);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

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

protected:
    void changeEvent(QEvent* event) override
    {
        // QLabel handles the event first, so the label is measured after the widget has dealt with
        // its new font.
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            RunGuarded([this] { FLabel->AdjustBounds(); });
    }

private:
    TLabel* FLabel;
};

} // namespace

// ---------------------------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TWinControl(owner, new QPushButton)
{
    // Qt reports the click itself, from the mouse and from the keyboard alike.
    SetControlStyle(ControlStyle() & ~(csClickEvents | csDoubleClicks));
    SetBounds(0, 0, 75, 25);
    SetTabStop(true);
    // The lambda captures this, so the button widget must not emit clicked once the control is
    // gone.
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

// The cast holds because the constructor hands the base a QPushButton.
QPushButton* TButton::Button() const
{
    return static_cast<QPushButton*>(Widget());
}

// ---------------------------------------------------------------------------------------------

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner, new QCheckBox)
{
    // Click is raised by SetChecked and UserToggled when the state changes, so the base's click
    // styles are cleared here too.
    SetControlStyle(ControlStyle() & ~(csClickEvents | csDoubleClicks));
    SetBounds(0, 0, 97, 17);
    SetTabStop(true);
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

// Only taLeftJustify mirrors the box; taCenter is laid out like taRightJustify.
void TCheckBox::SetAlignment(TAlignment value)
{
    if (FAlignment == value)
        return;
    FAlignment = value;
    // Mirrored, the box goes to the right and the caption before it.
    Box()->setLayoutDirection(value == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

void TCheckBox::SetChecked(bool value)
{
    if (FChecked == value)
        return;
    // Stored before Click, so a handler that reads Checked sees the new state.
    FChecked = value;
    {
        // Keeps toggled silent while the box follows FChecked. The inner scope lifts the block
        // before Click runs its handlers.
        const QSignalBlocker blocker(Box());
        Box()->setChecked(value);
    }
    Click();
}

QCheckBox* TCheckBox::Box() const
{
    return static_cast<QCheckBox*>(Widget());
}

void TCheckBox::UserToggled(bool checked)
{
    // Qt has already changed the box by now, so only FChecked has to catch up.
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
    AttachWidget(label);
    SetBounds(0, 0, 65, 17);
    // Calls the base version directly, bypassing the override that would measure the still empty
    // caption.
    TControl::SetAutoSize(true);
}

TLabel::~TLabel() = default;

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
    // setAlignment replaces the vertical flag as well, so AlignTop has to be given again.
    Label()->setAlignment(ToQtAlignment(value) | Qt::AlignTop);
    AdjustBounds();
}

void TLabel::SetAutoSize(bool value)
{
    TControl::SetAutoSize(value);
    AdjustBounds();
}

void TLabel::AdjustBounds()
{
    // While loading, the stored bounds are left alone; Loaded makes up for it with one resize.
    if (IsLoading() || !AutoSize())
        return;
    const QSize extent = TextExtent(*Label(), FCaption);
    // Moves the left edge to hold the right one: at Left 100 and Width 65, a 40 wide text gives
    // 100 + 65 - 40 = 125, and the right edge stays at 165. Centred labels keep their left edge.
    const int32_t left = FAlignment == taRightJustify ? Left() + Width() - extent.width() : Left();
    SetBounds(left, Top(), extent.width(), extent.height());
}

void TLabel::Loaded()
{
    TControl::Loaded();
    AdjustBounds();
}

QLabel* TLabel::Label() const
{
    return static_cast<QLabel*>(Widget());
}

// ---------------------------------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner, new QGroupBox)
{
    Widget()->setFocusPolicy(Qt::NoFocus);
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
