// The QML example as an application of its own: main.qml from beside the program (or where it
// was built), the module SnipView from Qt's QML folder or QML_IMPORT_PATH.
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    const QUrl qml = QUrl::fromLocalFile(QStringLiteral(QUICK_CROP_QML));
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(qml);
    return app.exec();
}
