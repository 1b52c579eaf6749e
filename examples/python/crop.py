#!/usr/bin/python3
"""Crop a picture: open it, drag the lines or pick a ratio, save the part selected."""
import sys

from PyQt6.QtCore import Qt
from PyQt6.QtWidgets import (QApplication, QComboBox, QFileDialog, QHBoxLayout, QMessageBox,
                             QPushButton, QVBoxLayout, QWidget)

from snipview import SnipViewWidget

RATIOS = [("Free", 0.0), ("1:1", 1.0), ("4:3", 4 / 3), ("3:2", 3 / 2), ("16:9", 16 / 9)]


class CropWindow(QWidget):
    def __init__(self) -> None:
        super().__init__()
        self.setWindowTitle("Crop")
        # Owned by the window, as in C++: nothing to keep alive by hand.
        self.view = SnipViewWidget(self)
        self.view.setShadeOutside(True)
        self.view.errorOccurred.connect(self.show_error)

        open_button = QPushButton("&Open…", self)
        open_button.clicked.connect(self.open_picture)
        self.save_button = QPushButton("&Save…", self)
        self.save_button.setEnabled(False)
        self.save_button.clicked.connect(self.save_region)
        self.view.imageChanged.connect(
            lambda: self.save_button.setEnabled(self.view.hasImage()))
        self.ratio = QComboBox(self)
        for name, ratio in RATIOS:
            self.ratio.addItem(name, ratio)
        self.ratio.currentIndexChanged.connect(
            lambda: self.view.setAspectRatio(float(self.ratio.currentData())))

        buttons = QHBoxLayout()
        buttons.addWidget(open_button)
        buttons.addWidget(self.save_button)
        buttons.addStretch()
        buttons.addWidget(self.ratio)
        layout = QVBoxLayout(self)
        layout.addWidget(self.view, 1)
        layout.addLayout(buttons)
        self.view.cropRectChanged.connect(
            lambda rect: self.setWindowTitle(f"Crop: {rect.width()} × {rect.height()}"))

    def open_picture(self) -> None:
        name, _ = QFileDialog.getOpenFileName(self, "Open a picture")
        if name:
            self.view.loadFile(name)  # a refusal arrives through errorOccurred

    def save_region(self) -> None:
        name, _ = QFileDialog.getSaveFileName(self, "Save the selection", "crop.png")
        if name and not self.view.region().save(name):
            self.show_error(f"Cannot write {name}.")

    def show_error(self, message: str) -> None:
        QMessageBox.warning(self, "Crop", message)


def main() -> int:
    app = QApplication(sys.argv)
    window = CropWindow()
    if len(sys.argv) > 1:
        window.view.loadFile(sys.argv[1])
    window.resize(640, 520)
    window.show()
    window.view.setFocus(Qt.FocusReason.OtherFocusReason)
    return app.exec()


if __name__ == "__main__":
    sys.exit(main())
