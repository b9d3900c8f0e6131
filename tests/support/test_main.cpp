// Test entry: an offscreen application object, HOME and APPDATA inside a
// temporary folder, and before every test the process-wide state of a fresh
// process and an emptied data folder, so tests pass in any order in one run.
// A run that wrote into the user's own sorvane2 folders fails.
#include "core/application.h"
#include "core/paths.h"
#include "core/process_state.h"
#include "core/thread_parking.h"

#ifdef SORVANE_TEST_WIDGETS
#include "ui/application.h"
using TestApplication = sorvane::ui::Application;
#else
#include <QGuiApplication>
using TestApplication = sorvane::core::GuardedApplication<QGuiApplication>;
#endif

#include <QDir>
#include <gtest/gtest.h>

#include "support/private_home.h"

namespace {

class FreshProcessState : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        sorvane::core::process_state::reset_all();
        QDir dir(sorvane::core::app_dir());
        dir.removeRecursively();
    }
};

}  // namespace

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("SORVANE2_DASHBOARD_URL");
    qunsetenv("SORVANE2_ADDONS_DIR");

    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
    const int result = RUN_ALL_TESTS();
    // As the shell does at quit: a worker parked by the last test must not
    // outlive the application object it still uses.
    sorvane::core::wait_for_parked_threads(10000);
    return home.finish(result);
}
