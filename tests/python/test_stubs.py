# The type stubs beside the module: mypy --strict takes the example, and holds a wrong call to
# the widget's API against it, so the stubs are read rather than taken as Any.
import os
import subprocess
import sys

import snipview

SOURCE = os.environ.get("SNIPVIEW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
STUBS = os.path.dirname(snipview.__file__)


def mypy(*paths):
    env = dict(os.environ, MYPYPATH=STUBS)
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir=/dev/null", *paths],
                          env=env, capture_output=True, text=True)


def test_the_example_type_checks_with_the_stubs():
    assert os.path.isfile(os.path.join(STUBS, "snipview.pyi"))
    result = mypy(os.path.join(SOURCE, "examples", "python", "crop.py"))
    assert result.returncode == 0, result.stdout + result.stderr


def test_a_wrong_call_is_caught(tmp_path):
    wrong = tmp_path / "wrong.py"
    wrong.write_text("from snipview import SnipViewWidget\n"
                     "SnipViewWidget().setToolWidth('3')\n"
                     "rect: int = SnipViewWidget().cropRect()\n")
    result = mypy(str(wrong))
    assert result.returncode == 1
    assert 'Argument 1 to "setToolWidth"' in result.stdout
    assert 'expression has type "QRect"' in result.stdout
