// Runs the QML tests in tests/quick with the module built in this tree, so that the item runs in
// a program built as it is (with the sanitizers in their build).
#include <QtQuickTest>

QUICK_TEST_MAIN(snipview_quick)
