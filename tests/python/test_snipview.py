# The widget as a PyQt6 program meets it: properties and refusals, signals, a drag, the region's
# pixels, a Designer form, and who owns the C++ object.
import gc
import math
import os

import pytest
from PyQt6 import sip, uic
from PyQt6.QtCore import QPoint, QPointF, QRect, QSize, Qt
from PyQt6.QtGui import QColor, QImage, QTransform
from PyQt6.QtTest import QTest
from PyQt6.QtWidgets import QWidget

import snipview
from conftest import assert_pixels_of, pattern

SnipViewWidget = snipview.SnipViewWidget
CORPUS = os.environ.get("SNIPVIEW_CORPUS_DIR", "/work/shared/corpus")
SOURCE = os.environ.get("SNIPVIEW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def setter_of(name: str) -> str:
    return "set" + name[0].upper() + name[1:]


# name, default, a value taken, a value refused (None: every value of the type is taken)
PROPERTIES = [
    ("border", False, True, None),
    ("borderWidth", 3, 10, 11),
    ("noFlicker", False, True, None),
    ("toolColor", QColor(255, 0, 0), QColor(0, 0, 255), QColor()),
    ("toolWidth", 1, 5, 4),
    ("aspectRatio", 0.0, 1.5, -1.0),
    ("minimumCropSize", QSize(0, 0), QSize(64, 48), QSize(-1, 5)),
    ("guides", False, True, None),
    ("shadeOutside", False, True, None),
    ("smoothing", False, True, None),
    ("autoOrient", True, False, None),
    ("loupe", True, False, None),
    ("asynchronous", False, True, None),
    ("rotation", 0.0, 90.0, math.nan),
    ("mirrored", False, True, None),
]


@pytest.mark.parametrize("name,default,taken,refused", PROPERTIES, ids=[row[0] for row in PROPERTIES])
def test_property_reads_sets_signals_and_refuses(qtbot, name, default, taken, refused):
    widget = SnipViewWidget()
    qtbot.addWidget(widget)
    getter, setter = getattr(widget, name), getattr(widget, setter_of(name))
    changed = getattr(widget, name + "Changed")
    assert getter() == default
    assert widget.property(name) == default, "the Qt property reads the same value"

    with qtbot.waitSignal(changed) as blocker:
        setter(taken)
    assert blocker.args == [taken]
    assert getter() == taken
    with qtbot.assertNotEmitted(changed):
        setter(taken)  # no change, no signal
    assert widget.setProperty(name, default) and getter() == default

    if refused is not None:
        with qtbot.assertNotEmitted(changed), qtbot.waitSignal(widget.errorOccurred) as error:
            setter(refused)
        assert getter() == default, "a refused value changes nothing"
        assert error.args == [widget.errorString()] and widget.errorString()


def test_refusals_of_the_picture_and_the_selection(qtbot):
    widget = SnipViewWidget()
    qtbot.addWidget(widget)
    assert widget.errorString() == ""
    for refuse in (lambda: widget.setCropRect(QRect(1, 1, 5, 5)),
                   lambda: widget.setAspectRatio(math.nan),
                   lambda: widget.setProperty("borderWidth", 2)):
        with qtbot.waitSignal(widget.errorOccurred):
            refuse()
    assert widget.cropRect().isNull() and not widget.hasImage()

    missing = os.path.join(CORPUS, "no-such-picture.bmp")
    with qtbot.waitSignal(widget.errorOccurred) as error:
        assert widget.loadFile(missing) is False
    assert "no-such-picture.bmp" in error.args[0]

    # Read-only Qt properties stay so.
    assert not widget.setProperty("hasImage", True) and not widget.setProperty("scale", 2.0)


def test_constructor_keywords_set_properties_and_connect_signals(qtbot):
    rects = []
    widget = SnipViewWidget(toolWidth=3, guides=True, cropRectChanged=rects.append)
    qtbot.addWidget(widget)
    assert (widget.toolWidth(), widget.guides()) == (3, True)
    widget.setImage(pattern(40, 30))
    widget.setCropRect(QRect(5, 6, 7, 8))
    assert rects == [QRect(0, 0, 40, 30), QRect(5, 6, 7, 8)]


def test_picture_signals_zoom_and_view(qtbot):
    widget = SnipViewWidget()
    qtbot.addWidget(widget)
    widget.resize(425, 337)
    with qtbot.waitSignal(widget.imageChanged):
        widget.setImage(pattern(850, 674))
    assert widget.hasImage() and widget.image().size() == QSize(850, 674)
    fitted = widget.zoom()
    assert fitted == pytest.approx(0.5) and widget.scale() == fitted

    with qtbot.waitSignals([widget.zoomChanged, widget.scaleChanged]):
        widget.zoomIn()
    assert widget.zoom() == pytest.approx(fitted * math.sqrt(2))
    widget.setZoom(100.0)
    assert widget.zoom() == 32.0, "kept at 32 at most"
    with qtbot.waitSignal(widget.viewCenterChanged):
        widget.setViewCenter(QPointF(10, 10))
    widget.ensureVisible(QRect(800, 600, 10, 10))
    assert widget.metaObject().property(widget.metaObject().indexOfProperty("zoom")).reset(widget)
    assert widget.zoom() == fitted, "the reset of zoom is fitToView"

    with qtbot.waitSignal(widget.imageChanged):
        widget.clear()
    assert not widget.hasImage() and widget.region().isNull() and widget.scale() == 0


def test_a_drag_by_events_moves_the_edge_and_the_region_follows(qtbot, view):
    rects = []
    view.cropRectChanged.connect(rects.append)
    left_edge = QPoint(112, 168)
    QTest.mouseMove(view, left_edge)
    with qtbot.waitSignal(view.editingStarted):
        QTest.mousePress(view, Qt.MouseButton.LeftButton, Qt.KeyboardModifier.NoModifier, left_edge)
    QTest.mouseMove(view, QPoint(130, 168))
    QTest.mouseMove(view, QPoint(150, 168))
    with qtbot.waitSignal(view.editingFinished):
        QTest.mouseRelease(view, Qt.MouseButton.LeftButton, Qt.KeyboardModifier.NoModifier, QPoint(150, 168))
    assert rects == [QRect(18, 0, 182, 100), QRect(38, 0, 162, 100)]
    assert_pixels_of(view.region(), pattern(200, 100), QRect(38, 0, 162, 100))

    # The keyboard edits the same selection: Home selects the whole picture.
    view.setFocus()
    with qtbot.waitSignal(view.cropRectChanged) as blocker:
        QTest.keyClick(view, Qt.Key.Key_Home)
    assert blocker.args == [QRect(0, 0, 200, 100)]


def test_a_python_subclass_receives_the_events(qtbot):
    class Counting(SnipViewWidget):
        presses = 0

        def mousePressEvent(self, event):
            self.presses += 1
            super().mousePressEvent(event)

    widget = Counting()
    qtbot.addWidget(widget)
    widget.setImage(pattern(50, 50))
    widget.show()
    qtbot.waitExposed(widget)
    with qtbot.waitSignal(widget.editingStarted):
        QTest.mousePress(widget, Qt.MouseButton.LeftButton, Qt.KeyboardModifier.NoModifier, QPoint(2, 2))
    QTest.mouseRelease(widget, Qt.MouseButton.LeftButton, Qt.KeyboardModifier.NoModifier, QPoint(2, 2))
    assert widget.presses == 1


@pytest.mark.parametrize("size,rect", [
    (QSize(200, 100), QRect(10, 20, 130, 50)),
    (QSize(200, 100), QRect(199, 99, 1, 1)),
    (QSize(900, 700), QRect(238, 93, 613, 564)),  # reduced to fit: the region is still full size
], ids=["scale 1", "one pixel", "reduced"])
def test_region_is_the_picture_pixels_of_the_selection(qtbot, size, rect):
    picture = pattern(size.width(), size.height())
    widget = SnipViewWidget()
    qtbot.addWidget(widget)
    widget.resize(425, 337)
    widget.setImage(picture)
    widget.setCropRect(rect)
    assert_pixels_of(widget.region(), picture, rect)


def test_turns_mirror_and_straightening_are_bound(qtbot):
    picture = pattern(60, 40)
    widget = SnipViewWidget()
    qtbot.addWidget(widget)
    widget.resize(300, 200)
    widget.setImage(picture)
    widget.setCropRect(QRect(5, 6, 20, 10))
    with qtbot.waitSignal(widget.rotationChanged) as turned:
        widget.rotateRight()
    assert turned.args == [90.0] and widget.cropRect() == QRect(24, 5, 10, 20)
    widget.mirror()
    assert widget.mirrored()
    expected = picture.mirrored(True, False).transformed(QTransform().rotate(90))
    assert_pixels_of(widget.croppedImage(), expected, widget.cropRect())
    # Straightened: the selection's corners in the stored picture, inside it.
    widget.resetMirrored()
    widget.setRotation(93)
    polygon = widget.cropPolygon()
    assert polygon.size() == 4
    for i in range(4):
        p = polygon.at(i)
        assert -1e-6 <= p.x() <= 60 + 1e-6 and -1e-6 <= p.y() <= 40 + 1e-6
    back = widget.pictureTransform().map(polygon.at(0))
    assert abs(back.x() - widget.cropRect().x()) < 1e-6 and abs(back.y() - widget.cropRect().y()) < 1e-6


def test_a_loaded_file_gives_the_reference_pixels(qtbot):
    widget = SnipViewWidget()
    qtbot.addWidget(widget)
    with qtbot.waitSignal(widget.imageChanged):
        assert widget.loadFile(os.path.join(CORPUS, "bmp/bmpsuite/g/rgb24.bmp"))
    reference = QImage(os.path.join(CORPUS, "bmp/bmpsuite/reference-png/rgb24.png"))
    widget.setCropRect(QRect(10, 20, 100, 40))
    assert_pixels_of(widget.region(), reference, QRect(10, 20, 100, 40))


def test_a_designer_form_loads_with_its_properties(qtbot):
    uic.widgetPluginPath.append(os.path.join(SOURCE, "python", "uic"))
    form = uic.loadUi(os.path.join(SOURCE, "tests", "data", "snipview-form.ui"))
    qtbot.addWidget(form)
    view = form.cropView
    assert type(view) is SnipViewWidget
    assert (view.border(), view.borderWidth(), view.toolWidth()) == (True, 7, 5)
    assert view.toolColor() == QColor(0, 0, 255) and view.aspectRatio() == 1.5
    assert view.minimumCropSize() == QSize(64, 48) and not view.autoOrient()
    assert form.findChild(SnipViewWidget, "cropView") is view

    # The README's dialog: the widget, and the form's connections to the dialog's slots.
    dialog = uic.loadUi(os.path.join(SOURCE, "examples", "python", "crop.ui"))
    qtbot.addWidget(dialog)
    assert dialog.view.aspectRatio() == 1.5 and dialog.view.shadeOutside()
    dialog.view.setImage(pattern(60, 40))
    dialog.buttons.accepted.emit()
    assert dialog.result() == 1 and dialog.view.region().size() == QSize(60, 40)


def test_the_parent_deleted_first_then_the_python_reference(qtbot):
    parent = QWidget()
    view = SnipViewWidget(parent)
    view.setImage(pattern(20, 20))
    sip.delete(parent)
    assert sip.isdeleted(view), "the parent destroyed the widget, as in C++"
    with pytest.raises(RuntimeError):
        view.cropRect()  # the wrapper says so rather than touching freed memory
    del view
    gc.collect()


def test_the_python_reference_dropped_first_then_the_parent(qtbot):
    class Tagged(SnipViewWidget):
        tag = "kept"

    parent = QWidget()
    Tagged(parent).setImage(pattern(20, 20))  # no Python reference left
    gc.collect()
    child = parent.findChild(SnipViewWidget)
    assert isinstance(child, Tagged) and child.tag == "kept", "the parent keeps the Python object"
    assert child.cropRect() == QRect(0, 0, 20, 20)
    del child
    gc.collect()
    destroyed = []
    parent.findChild(SnipViewWidget).destroyed.connect(lambda: destroyed.append(True))
    del parent
    gc.collect()
    assert destroyed == [True]


def test_an_unparented_widget_is_owned_by_python(qtbot):
    view = SnipViewWidget()
    destroyed = []
    view.destroyed.connect(lambda: destroyed.append(True))
    assert sip.ispyowned(view)
    del view
    gc.collect()
    assert destroyed == [True]


def test_resets_copy_and_status_are_bound(qtbot):
    widget = SnipViewWidget()
    qtbot.addWidget(widget)
    widget.setToolWidth(5)
    widget.resetToolWidth()
    assert widget.toolWidth() == 1
    assert widget.status() == SnipViewWidget.Status.Null
    widget.setImage(QImage(8, 4, QImage.Format.Format_ARGB32))
    assert widget.status() == SnipViewWidget.Status.Ready and widget.progress() == 1.0
    assert widget.croppedImage().size() == QSize(8, 4)
    assert widget.croppedImage().format() == QImage.Format.Format_ARGB32
