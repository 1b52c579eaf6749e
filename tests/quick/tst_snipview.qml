import QtQuick
import QtTest
import SnipView

// The item's face: properties, pointer, touch and keys reach the model. The geometry itself is
// tested on the model.
Item {
    id: root
    width: 400
    height: 200

    readonly property url picture: Qt.resolvedUrl("data/gradient-200x100.png")

    SnipView {
        id: view
        anchors.fill: parent
        asynchronous: false
        source: root.picture
    }

    // Away from the window's corner, as under a tool bar.
    Component {
        id: placedView
        Item {
            x: 10
            y: 20
            width: 200
            height: 100
            property alias view: inner
            SnipView { id: inner; anchors.fill: parent; asynchronous: false; toolColor: "red" }
        }
    }

    SignalSpy { id: cropSpy; target: view; signalName: "cropRectChanged" }
    SignalSpy { id: startedSpy; target: view; signalName: "editingStarted" }
    SignalSpy { id: finishedSpy; target: view; signalName: "editingFinished" }
    SignalSpy { id: errorSpy; target: view; signalName: "errorOccurred" }
    SignalSpy { id: statusSpy; target: view; signalName: "statusChanged" }

    TestCase {
        name: "SnipView"
        when: windowShown

        // A picture point in the item's coordinates.
        function at(x, y) {
            return Qt.point(view.width / 2 + (x - view.viewCenter.x) * view.zoom,
                            view.height / 2 + (y - view.viewCenter.y) * view.zoom)
        }

        function init() {
            view.asynchronous = false
            view.source = root.picture
            view.aspectRatio = 0
            view.minimumCropSize = Qt.size(0, 0)
            view.cropRect = Qt.rect(0, 0, 200, 100)
            view.fitToView()
            for (const spy of [cropSpy, startedSpy, finishedSpy, errorSpy, statusSpy])
                spy.clear()
        }

        function test_aPictureLoadsWhollySelected() {
            compare(view.status, SnipView.Ready)
            compare(view.progress, 1)
            compare(view.imageSize, Qt.size(200, 100))
            compare(view.cropRect, Qt.rect(0, 0, 200, 100))
            compare(view.viewCenter, Qt.point(100, 50))
        }

        function test_anAsynchronousLoadEndsReady() {
            view.source = ""
            compare(view.status, SnipView.Null)
            view.asynchronous = true
            view.source = root.picture
            compare(view.status, SnipView.Loading)
            tryCompare(view, "status", SnipView.Ready)
            compare(view.imageSize, Qt.size(200, 100))
        }

        function test_aMissingFileIsAnError() {
            view.source = Qt.resolvedUrl("data/no-such-file.png")
            compare(view.status, SnipView.Error)
            compare(errorSpy.count, 1)
            verify(view.errorString.length > 0)
            compare(view.imageSize, Qt.size(0, 0))
        }

        function test_refusedValuesChangeNothing_data() {
            return [
                { tag: "negative ratio", property: "aspectRatio", value: -1 },
                { tag: "negative minimum", property: "minimumCropSize", value: Qt.size(-1, 5) },
                { tag: "zero tool width", property: "toolWidth", value: 0 },
                { tag: "crop outside the picture", property: "cropRect", value: Qt.rect(300, 0, 10, 10) },
            ]
        }
        function test_refusedValuesChangeNothing(row) {
            const before = view[row.property]
            view[row.property] = row.value
            compare(view[row.property], before)
            compare(errorSpy.count, 1)
        }

        function test_anEdgeDraggedByTheMouse() {
            const from = at(0, 50), to = at(50, 50)
            mousePress(view, from.x, from.y)
            compare(startedSpy.count, 1)
            mouseMove(view, (from.x + to.x) / 2, to.y)
            mouseMove(view, to.x, to.y)
            mouseRelease(view, to.x, to.y)
            compare(view.cropRect, Qt.rect(50, 0, 150, 100))
            compare(finishedSpy.count, 1)
            verify(cropSpy.count >= 1)
        }

        function test_theSelectionMovedAndKeptInside() {
            view.cropRect = Qt.rect(50, 25, 100, 50)
            const from = at(100, 50), to = at(180, 50)
            mousePress(view, from.x, from.y)
            mouseMove(view, to.x, to.y)
            mouseRelease(view, to.x, to.y)
            compare(view.cropRect, Qt.rect(100, 25, 100, 50))
        }

        function test_keys_data() {
            return [
                { tag: "right", key: Qt.Key_Right, modifiers: Qt.NoModifier, crop: Qt.rect(51, 25, 100, 50) },
                { tag: "shift up", key: Qt.Key_Up, modifiers: Qt.ShiftModifier, crop: Qt.rect(50, 15, 100, 50) },
                { tag: "ctrl right: the right edge", key: Qt.Key_Right, modifiers: Qt.ControlModifier, crop: Qt.rect(50, 25, 101, 50) },
                { tag: "home: all", key: Qt.Key_Home, modifiers: Qt.NoModifier, crop: Qt.rect(0, 0, 200, 100) },
            ]
        }
        function test_keys(row) {
            view.cropRect = Qt.rect(50, 25, 100, 50)
            view.forceActiveFocus()
            verify(view.activeFocus)
            keyClick(row.key, row.modifiers)
            compare(view.cropRect, row.crop)
            compare(startedSpy.count, 1)
            compare(finishedSpy.count, 1)
        }

        function test_escapeCancelsADrag() {
            const from = at(0, 50), to = at(60, 50)
            mousePress(view, from.x, from.y)
            mouseMove(view, to.x, to.y)
            verify(view.cropRect.x > 0)
            keyClick(Qt.Key_Escape)
            compare(view.cropRect, Qt.rect(0, 0, 200, 100))
            mouseRelease(view, to.x, to.y)
        }

        function test_anAspectRatioFitsTheSelection() {
            view.aspectRatio = 1
            compare(view.cropRect.width, view.cropRect.height)
        }

        function test_zoomStepsAndFit() {
            const fitted = view.zoom
            view.zoomIn()
            fuzzyCompare(view.zoom, fitted * Math.SQRT2, 1e-9)
            view.zoomOut()
            fuzzyCompare(view.zoom, fitted, 1e-9)
            view.zoom = fitted * 4
            view.fitToView()
            compare(view.zoom, fitted)
            compare(view.cropRect, Qt.rect(0, 0, 200, 100))
        }

        function test_ctrlWheelZoomsAboutThePointer() {
            // Filling the view, so that the point under the pointer can stay there.
            view.zoom = view.zoom * 2
            const fitted = view.zoom
            const p = at(50, 25)
            mouseWheel(view, p.x, p.y, 0, 120, Qt.NoButton, Qt.ControlModifier)
            fuzzyCompare(view.zoom, fitted * Math.SQRT2, 1e-9)
            const q = at(50, 25)
            fuzzyCompare(q.x, p.x, 0.5)
            fuzzyCompare(q.y, p.y, 0.5)
        }

        function test_anEdgeDraggedByAFinger() {
            const from = at(200, 50), to = at(150, 50)
            const touch = touchEvent(view)
            touch.press(0, view, from.x, from.y).commit()
            touch.move(0, view, (from.x + to.x) / 2, to.y).commit()
            touch.move(0, view, to.x, to.y).commit()
            touch.release(0, view, to.x, to.y).commit()
            compare(view.cropRect, Qt.rect(0, 0, 150, 100))
            compare(finishedSpy.count, 1)
        }

        function test_twoFingersPinchAboutTheirCentreAndKeepTheCrop() {
            const fitted = view.zoom
            const c = at(100, 50)
            const touch = touchEvent(view)
            touch.press(0, view, c.x - 20, c.y).press(1, view, c.x + 20, c.y).commit()
            touch.move(0, view, c.x - 60, c.y).move(1, view, c.x + 60, c.y).commit()
            // Qt Quick hands touch moves on at the next frame.
            tryVerify(() => Math.abs(view.zoom - fitted * 3) < 1e-9)
            compare(view.viewCenter, Qt.point(100, 50))
            // Both move right: the picture follows them.
            touch.move(0, view, c.x - 40, c.y).move(1, view, c.x + 80, c.y).commit()
            tryVerify(() => Math.abs(view.viewCenter.x - (100 - 20 / view.zoom)) < 1e-9)
            touch.release(0, view, c.x - 40, c.y).release(1, view, c.x + 80, c.y).commit()
            compare(view.cropRect, Qt.rect(0, 0, 200, 100))
            compare(finishedSpy.count, 0)
        }

        function test_nodesAddedAfterTheFirstFrameStayInTheItemsPlace() {
            const holder = createTemporaryObject(placedView, root)
            waitForRendering(holder)
            // The picture, the lines and the guides come after the item was first drawn.
            holder.view.source = root.picture
            holder.view.guides = true
            waitForRendering(holder)
            // At zoom 1 the left and top lines lie on the item's first column and row.
            const image = grabImage(holder)
            verify(Qt.colorEqual(image.pixel(0, 50), "red"), "left line: " + image.pixel(0, 50))
            verify(Qt.colorEqual(image.pixel(100, 0), "red"), "top line: " + image.pixel(100, 0))
            verify(!Qt.colorEqual(image.pixel(100, 50), "red"))
        }

        function test_accessibleRoleNameAndDescription() {
            compare(view.Accessible.role, Accessible.Graphic)
            compare(view.Accessible.name, "Picture crop")
            verify(view.Accessible.description.indexOf("Arrow keys") >= 0)
        }

        function test_savingRefusesWithoutAFolderOrAPicture() {
            verify(!view.saveCroppedImage(Qt.resolvedUrl("data/no-such-folder/crop.png"), 90))
            compare(errorSpy.count, 1)
            view.source = ""
            verify(!view.saveCroppedImage(Qt.resolvedUrl("data/crop.png"), 90))
            compare(errorSpy.count, 2)
        }
    }
}
