# The module from the build tree (CTest puts it on PYTHONPATH), under the offscreen platform.
import os

import pytest
from PyQt6.QtCore import QRect
from PyQt6.QtGui import QImage, qRgb

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

import snipview  # noqa: E402


def pattern(width: int, height: int) -> QImage:
    """A picture whose every pixel tells where it is."""
    image = QImage(width, height, QImage.Format.Format_RGB32)
    for y in range(height):
        for x in range(width):
            image.setPixel(x, y, qRgb(x & 255, y & 255, (x * 7 + y * 13) & 255))
    return image


def assert_pixels_of(region: QImage, picture: QImage, rect: QRect) -> None:
    """region is exactly the pixels of picture in rect (pixel by pixel: a file's picture carries
    a colour space that the region does not, which QImage's == counts)."""
    assert region.format() == QImage.Format.Format_RGB32 and region.size() == rect.size()
    for y in range(rect.height()):
        for x in range(rect.width()):
            if region.pixel(x, y) != picture.pixel(rect.x() + x, rect.y() + y):
                pytest.fail(f"region pixel ({x}, {y}) differs from the picture's")


@pytest.fixture
def view(qtbot):
    """A shown widget of 425 by 337 with a 200 by 100 picture at scale 1, all of it selected:
    the picture, and so the lines, in (112, 118) to (312, 218)."""
    widget = snipview.SnipViewWidget()
    qtbot.addWidget(widget)
    widget.resize(425, 337)
    widget.setImage(pattern(200, 100))
    widget.show()
    qtbot.waitExposed(widget)
    assert widget.cropRect() == QRect(0, 0, 200, 100)
    return widget
