// The yardstick for the demo's start-up: a Qt program that shows one empty window and runs.
// With --text the window holds one line of text, so that the start-up includes what loading and
// rendering a font costs.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv)
{
    const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(text ? QStringLiteral("Minimal Window With Text") : QStringLiteral("Minimal Window"));
    window.resize(896, 662);
    if (text)
        (new QLabel(QStringLiteral("Load Image"), &window))->move(8, 352);
    window.show();
    return app.exec();
}
