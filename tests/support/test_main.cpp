// Test entry: an offscreen application object, HOME and APPDATA inside a
// temporary folder, and an emptied data folder before every test.
#include "core/application.h"
#include "core/paths.h"

#ifdef SORVANE_TEST_WIDGETS
#include "ui/application.h"
using TestApplication = sorvane::ui::Application;
#else
#include <QGuiApplication>
using TestApplication = sorvane::core::GuardedApplication<QGuiApplication>;
#endif

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class FreshDataFolder : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        QDir dir(sorvane::core::app_dir());
        dir.removeRecursively();
    }
};

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/sorvane2-test-XXXXXX"));
    QDir(root.path()).mkpath(QStringLiteral("home"));
    qputenv("HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
    qputenv("APPDATA", QFile::encodeName(root.filePath(QStringLiteral("appdata"))));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("SORVANE2_DASHBOARD_URL");
    qunsetenv("SORVANE2_ADDONS_DIR");

    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshDataFolder);
    return RUN_ALL_TESTS();
}
