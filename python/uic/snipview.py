# PyQt6.uic's widget plugin for SnipViewWidget: loadUi() and pyuic6 take the class from the
# module snipview, whatever header the form names (Designer writes the C++ one).
pluginType = MODULE  # noqa: F821 (the plugin loader defines MODULE)


def moduleInformation():
    return "snipview", ("SnipViewWidget",)
