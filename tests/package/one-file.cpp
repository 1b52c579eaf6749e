// Built with nothing but pkg-config's flags for snipview.
#include <SnipView/SnipViewWidget.h>

#include <QApplication>

// Exits with 0 if a 10 by 10 crop of a blue picture keeps its size and colour, else 1.
int main(int argc, char** argv)
{
    // Qt aborts if a widget is made before this.
    QApplication app(argc, argv);
    SnipViewWidget view;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    view.setImage(picture);
    view.setCropRect(QRect(5, 5, 10, 10));
    const QImage region = view.croppedImage();
    return region.size() == QSize(10, 10) && region.pixel(0, 0) == qRgb(0, 0, 255) ? 0 : 1;
}
