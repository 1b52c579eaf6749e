// A picture cropper in QML: open a picture, pick an aspect ratio, drag the lines, save the crop.
// Runs with the qml tool (qml main.qml [picture]) or as the small application beside it.
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import SnipView

ApplicationWindow {
    id: window
    width: 800
    height: 600
    visible: true
    title: "Quick Crop"

    // Options after the QML file (after "--" for the qml tool): --picture FILE, --save-to FILE
    // (saves there without asking, for scripts and the smoke test), --tool-color COLOR.
    function option(name) {
        const args = Qt.application.arguments
        const i = args.indexOf(name)
        return i >= 0 && i + 1 < args.length ? args[i + 1] : ""
    }
    readonly property string saveTo: option("--save-to")

    function fileUrl(path) {
        return path.startsWith("/") ? "file://" + path : path
    }

    function save() {
        if (saveTo !== "")
            crop.saveCroppedImage(fileUrl(saveTo), 90)
        else
            saveDialog.open()
    }

    Shortcut {
        sequence: StandardKey.Save
        enabled: crop.status === SnipView.Ready
        onActivated: window.save()
    }
    Shortcut {
        sequence: StandardKey.Open
        onActivated: openDialog.open()
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                text: "Open…"
                onClicked: openDialog.open()
            }
            ToolButton {
                text: "Save…"
                enabled: crop.status === SnipView.Ready
                onClicked: window.save()
            }
            Label { text: "Aspect ratio:" }
            ComboBox {
                id: ratios
                textRole: "text"
                valueRole: "value"
                model: [
                    { text: "Free", value: 0 },
                    { text: "1:1", value: 1 },
                    { text: "4:3", value: 4 / 3 },
                    { text: "3:2", value: 3 / 2 },
                    { text: "16:9", value: 16 / 9 },
                ]
                onActivated: crop.aspectRatio = currentValue
            }
            Item { Layout.fillWidth: true }
            Label {
                text: crop.status === SnipView.Loading ? "Loading " + Math.round(crop.progress * 100) + " %"
                    : crop.status === SnipView.Error ? crop.errorString
                    : crop.cropRect.width + " × " + crop.cropRect.height + " at " + crop.cropRect.x + ", " + crop.cropRect.y
            }
        }
    }

    SnipView {
        id: crop
        anchors.fill: parent
        focus: true
        guides: true
        shadeOutside: true
        toolColor: window.option("--tool-color") || "black"
        source: window.option("--picture") !== "" ? window.fileUrl(window.option("--picture")) : ""
    }

    FileDialog {
        id: openDialog
        title: "Open a picture"
        nameFilters: ["Pictures (*.jpg *.jpeg *.png *.bmp *.ico *.wmf *.emf *.gif *.webp *.tif *.tiff)", "All files (*)"]
        onAccepted: crop.source = selectedFile
    }

    FileDialog {
        id: saveDialog
        title: "Save the crop"
        fileMode: FileDialog.SaveFile
        nameFilters: ["JPEG (*.jpg)", "PNG (*.png)"]
        onAccepted: crop.saveCroppedImage(selectedFile, 90)
    }
}
