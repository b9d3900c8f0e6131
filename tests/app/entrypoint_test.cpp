/*
 * Unit tests of the start-up helpers: whether output needs a log file, whether the self-test
 * switch was given, which model cache variables get a default, and how the launch banner reads.
 * Each helper is called directly on prepared input, so no program is started. The model cache test
 * works through the environment of the test process itself and leaves its values set.
 */
#include "app/entrypoint.h"

#include <gtest/gtest.h>

#include <QDir>

#include "core/paths.h"
#include "support/qt_printers.h"

namespace ep = sorvane::app::entrypoint::detail;

TEST(Entrypoint, LogFileWhenNoTerminalSeesTheOutput) {
    struct Case {
        ep::ConsoleState state;
        bool expected;
    };
    // Flags run stdout open, stderr open, stdout terminal, stderr terminal. With both streams open
    // one terminal is enough to do without the log; a closed stream needs it even if the other is
    // a terminal.
    const Case cases[] = {
        {{true, true, true, true}, false},   // run from a terminal
        {{true, true, false, true}, false},  // stdout piped, errors still on the terminal
        {{true, true, true, false}, false},  // stderr piped
        {{true, true, false, false}, true},  // desktop launcher, autostart, service manager
        {{false, true, false, true}, true},  // stdout closed
        {{true, false, true, false}, true},  // stderr closed
        {{false, false, false, false}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ep::needs_log_file(c.state), c.expected)
            << c.state.stdout_open << c.state.stderr_open << c.state.stdout_terminal << c.state.stderr_terminal;
    }
}

TEST(Entrypoint, SelftestSwitchIsOneWholeArgument) {
    EXPECT_TRUE(ep::has_selftest_switch({"--selftest"}));
    EXPECT_TRUE(ep::has_selftest_switch({"-v", "--selftest"}));
    EXPECT_TRUE(ep::has_selftest_switch({"--selftest", "-v"}));
    EXPECT_FALSE(ep::has_selftest_switch({}));
    // Near misses: a prefix or substring match would wrongly accept this one and the next.
    EXPECT_FALSE(ep::has_selftest_switch({"--selftest=1"}));
    EXPECT_FALSE(ep::has_selftest_switch({"--selftests"}));
    EXPECT_FALSE(ep::has_selftest_switch({"-selftest"}));
}

TEST(Entrypoint, ModelCacheDefaultsOnlyFillWhatIsAbsent) {
    qunsetenv("HF_HOME");
    qputenv("PADDLE_PDX_CACHE_HOME", "");  // present but empty: kept
    qputenv("PADDLE_PDX_DISABLE_MODEL_SOURCE_CHECK", "False");
    ep::apply_model_cache_defaults();
    const QString models = QDir(sorvane::core::app_dir()).filePath("models");
    EXPECT_EQ(qEnvironmentVariable("HF_HOME"), models + "/huggingface");
    // An unset variable also reads as an empty string, so only this check tells kept from removed.
    EXPECT_TRUE(qEnvironmentVariableIsSet("PADDLE_PDX_CACHE_HOME"));
    EXPECT_EQ(qEnvironmentVariable("PADDLE_PDX_CACHE_HOME"), QString());
    EXPECT_EQ(qEnvironmentVariable("PADDLE_PDX_DISABLE_MODEL_SOURCE_CHECK"), "False");

    qunsetenv("PADDLE_PDX_CACHE_HOME");
    qunsetenv("PADDLE_PDX_DISABLE_MODEL_SOURCE_CHECK");
    ep::apply_model_cache_defaults();
    EXPECT_EQ(qEnvironmentVariable("PADDLE_PDX_CACHE_HOME"), models + "/paddlex");
    EXPECT_EQ(qEnvironmentVariable("PADDLE_PDX_DISABLE_MODEL_SOURCE_CHECK"), "True");
}

TEST(Entrypoint, BannerLayout) {
    // Single-digit parts show the zero padding: 9:05:07 becomes 09:05:07.
    const QDateTime t(QDate(2026, 3, 1), QTime(9, 5, 7));
    EXPECT_EQ(ep::banner(t), QByteArray("\n=== sorvane2 launched 2026-03-01T09:05:07 ===\n"));
}
