# Finds the library for the bindings: the folders named in the environment (the CMake build
# names its own tree), else the installed package through pkg-config. CXXFLAGS and LDFLAGS from
# the environment are added, as Debian's builds pass their hardening flags.
import os
import shlex
import shutil
import subprocess

from pyqtbuild import PyQtBindings, PyQtProject


class SnipViewProject(PyQtProject):
    def __init__(self):
        super().__init__()
        self.bindings_factories = [SnipViewBindings]

    def apply_user_defaults(self, tool):
        # Debian's Qt 6 names its qmake so; PyQt-builder looks for plain qmake.
        if self.builder.qmake is None:
            self.builder.qmake = shutil.which('qmake6') or shutil.which('qmake')
        # PyQt6's own .sip files, where the interpreter's PyQt6 keeps them (pyqt6-dev).
        import PyQt6
        self.sip_include_dirs.append(os.path.join(os.path.dirname(PyQt6.__file__), 'bindings'))
        super().apply_user_defaults(tool)


class SnipViewBindings(PyQtBindings):
    def __init__(self, project):
        super().__init__(project, 'snipview')

    def apply_user_defaults(self, tool):
        include_dirs = os.environ.get('SNIPVIEW_INCLUDE_DIRS')
        library_dir = os.environ.get('SNIPVIEW_LIBRARY_DIR')
        if include_dirs and library_dir:
            self.include_dirs.extend(include_dirs.split(os.pathsep))
            self.library_dirs.append(library_dir)
        else:
            flags = subprocess.run(['pkg-config', '--cflags-only-I', '--libs-only-L', 'snipview'],
                                   check=True, capture_output=True, text=True).stdout
            for flag in shlex.split(flags):
                (self.include_dirs if flag.startswith('-I') else self.library_dirs).append(flag[2:])
        self.extra_compile_args.extend(shlex.split(os.environ.get('CXXFLAGS', '')))
        self.extra_link_args.extend(shlex.split(os.environ.get('LDFLAGS', '')))
        super().apply_user_defaults(tool)
