// The views' tests run in one QApplication on the offscreen platform with the software renderer
// (the platform scripts/with-tray.sh sets up takes precedence).

#include "ui/SymbolTable.hpp"

#include <QApplication>
#include <QQuickStyle>

#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    qputenv("QT_QUICK_BACKEND", "software");
    // The English texts, whatever the machine's language.
    qputenv("LANGUAGE", "en");
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    quillmark::SymbolTable::prepareIconTheme();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
