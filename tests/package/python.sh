#!/usr/bin/env bash
# The Python module as a user meets it: installed with the rest into a temporary prefix and
# imported from there alone (its library, its stubs, the uic plugin for Designer forms); then
# built by pip from a copy of python/ against that prefix's pkg-config file, and imported from
# pip's folder alone.
. "$(dirname "$0")/common.sh"

python=$(sed -n 's/^SNIPVIEW_PYTHON_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")
pythondir=$prefix/$(sed -n 's/^SNIPVIEW_INSTALL_PYTHONDIR:PATH=//p' "$build/CMakeCache.txt")
export PYTHONDONTWRITEBYTECODE=1 PYTHONNOUSERSITE=1 SOURCE=$source

# Run from the work folder, so that nothing of the trees is on the path; the module must come
# from the folder given and load the library from the prefix.
import_from() {
  (cd "$work" && PYTHONPATH=$1 LD_LIBRARY_PATH=$libdir "$python" - "$1" "$libdir" <<'PY'
import os, sys
from PyQt6 import uic
from PyQt6.QtCore import QRect
from PyQt6.QtGui import QImage
from PyQt6.QtWidgets import QApplication
import snipview

folder, libdir = sys.argv[1], sys.argv[2]
assert snipview.__file__.startswith(folder + "/"), snipview.__file__
assert os.path.isfile(os.path.join(folder, "snipview.pyi")), "no stubs beside the module"
with open("/proc/self/maps") as maps:
    loaded = {line.split()[-1] for line in maps if "libsnipview.so" in line}
assert loaded == {os.path.realpath(os.path.join(libdir, "libsnipview.so.1"))}, loaded

app = QApplication([])
view = snipview.SnipViewWidget(toolWidth=5)
picture = QImage(30, 20, QImage.Format.Format_RGB32)
picture.fill(0xff204080)
view.setImage(picture)
view.setCropRect(QRect(2, 3, 4, 5))
assert view.region().size().width() == 4 and view.toolWidth() == 5
plugins = os.path.join(folder, "PyQt6", "uic", "widget-plugins")
if os.path.isdir(plugins):
    uic.widgetPluginPath.append(plugins)
    form = uic.loadUi(os.path.join(os.environ["SOURCE"], "tests", "data", "snipview-form.ui"))
    assert type(form.cropView) is snipview.SnipViewWidget and form.cropView.borderWidth() == 7
print("imported", snipview.__file__)
PY
  )
}

import_from "$pythondir"

cp -r "$source/python" "$work/python-source"
PKG_CONFIG_PATH=$libdir/pkgconfig "$python" -m pip install --quiet --no-build-isolation --no-deps \
  --no-index --target "$work/pip" "$work/python-source" >"$work/pip.log" 2>&1 || { cat "$work/pip.log"; exit 1; }
import_from "$work/pip"
