// Where an exception raised inside a control's own event goes: to that control's hook when it has
// one, to the application's handler otherwise, never to whichever control had an event last.
#include "base/Boundary.h"
#include "controls/Controls.h"

#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

class FailingControl : public TGraphicControl {
public:
    FailingControl(TComponent* owner, std::string message) : TGraphicControl(owner), FMessage(std::move(message)) {}

protected:
    void MouseDown(TMouseButton, TShiftState, int32_t, int32_t) override { throw std::runtime_error(FMessage); }

private:
    std::string FMessage;
};

void Press(TControl& control)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    DeliverWidgetMouseEvent(&control, &press);
}

TEST(ExceptionHooks, EachControlReportsToItsOwnHookAndTheRestToTheApplication)
{
    std::vector<std::string> application, first, second;
    SetExceptionHandler([&](const std::exception& e) { application.push_back(e.what()); });
    QWidget host;
    FailingControl a(nullptr, "a"), b(nullptr, "b"), c(nullptr, "c");
    for (FailingControl* control : {&a, &b, &c}) {
        control->SetParentWidget(&host);
        control->SetBounds(0, 0, 20, 20);
    }
    a.OnException = [&](const std::exception& e) { first.push_back(e.what()); };
    b.OnException = [&](const std::exception& e) { second.push_back(e.what()); };

    // Interleaved, so that a "last control" rule would send some to the wrong place.
    Press(a);
    Press(c);
    Press(b);
    Press(a);
    EXPECT_EQ(first, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(second, (std::vector<std::string>{"b"}));
    EXPECT_EQ(application, (std::vector<std::string>{"c"}));

    // A hook that fails itself is contained.
    a.OnException = [](const std::exception&) { throw std::logic_error("hook"); };
    Press(a);
    EXPECT_EQ(application.size(), 1u);
    SetExceptionHandler(nullptr);
}

} // namespace
