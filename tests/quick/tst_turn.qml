import QtQuick
import QtTest
import SnipView

// Turning, mirroring and straightening on the item: the properties, invokables and keys reach
// the model, and the region follows. The geometry and the pixels are tested below the faces.
Item {
    id: root
    width: 400
    height: 300

    SnipView {
        id: view
        anchors.fill: parent
        asynchronous: false
        source: Qt.resolvedUrl("data/gradient-200x100.png")
    }

    SignalSpy { id: rotationSpy; target: view; signalName: "pictureRotationChanged" }
    SignalSpy { id: mirrorSpy; target: view; signalName: "mirroredChanged" }

    TestCase {
        name: "SnipViewTurn"
        when: windowShown

        function init() {
            view.pictureRotation = 0
            view.mirrored = false
            view.aspectRatio = 0
            view.cropRect = Qt.rect(0, 0, 200, 100)
            rotationSpy.clear()
            mirrorSpy.clear()
        }

        function test_rotationIsNormalisedWithASignal_data() {
            return [
                { tag: "a quarter right", value: 90, expected: 90 },
                { tag: "three quarters", value: 270, expected: -90 },
                { tag: "a half either way", value: -180, expected: 180 },
                { tag: "a tilt", value: 362.5, expected: 2.5 },
            ]
        }

        function test_rotationIsNormalisedWithASignal(row) {
            view.pictureRotation = row.value
            compare(view.pictureRotation, row.expected)
            compare(rotationSpy.count, 1)
            compare(view.rotation, 0, "the item's own rotation on the screen is untouched")
        }

        function test_quarterTurnsTurnTheSelectionWithThePicture() {
            view.cropRect = Qt.rect(10, 20, 50, 30)
            view.rotateRight()
            compare(view.pictureRotation, 90)
            compare(view.cropRect, Qt.rect(50, 10, 30, 50))
            view.rotateLeft()
            view.rotateLeft()
            compare(view.pictureRotation, -90)
            compare(view.cropRect, Qt.rect(20, 140, 30, 50))
            view.mirror()
            compare(view.mirrored, true)
            compare(mirrorSpy.count, 1)
            compare(view.cropRect, Qt.rect(20, 10, 30, 50), "the picture's left and right, up and down after the turn")
        }

        function test_bracketsTurnByAQuarter() {
            view.forceActiveFocus()
            keyClick(Qt.Key_BracketRight)
            compare(view.pictureRotation, 90)
            keyClick(Qt.Key_BracketLeft)
            keyClick(Qt.Key_BracketLeft)
            compare(view.pictureRotation, -90)
        }

        function test_straighteningShrinksTheSelectionOntoThePicture() {
            view.pictureRotation = 5
            const crop = view.cropRect
            verify(crop.width < 200 && crop.height < 100, "shrunk to stay on the turned picture")
            const polygon = view.cropPolygon()
            compare(polygon.length, 4)
            for (const p of polygon)
                verify(p.x >= -1e-6 && p.y >= -1e-6 && p.x <= 200 + 1e-6 && p.y <= 100 + 1e-6, "inside the picture")
            view.pictureRotation = 0
            compare(view.cropRect, Qt.rect(0, 0, 200, 100), "the angle taken back gives the selection back")
        }
    }
}
