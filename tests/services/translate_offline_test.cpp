/*
 * Checks offline translation and its installer against a FakeOfflinePackage, which the fixture
 * puts in place of the real package through setters in svc::detail. Those settings and the cached
 * list of installed pairs outlive a single test, so they are set before and cleared after each
 * test of the fixture. The first half covers translate_offline(), the translate() front end and
 * the cache. The second half runs OfflineInstallWorker with a shell script as installer and
 * compares its signals, in order, as strings.
 */
#include "services/translate_offline.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QTemporaryDir>
#include <thread>

#include "core/config.h"
#include "core/paths.h"
#include "fake_offline_package.h"
#include "services/translate.h"
#include "support/qt_printers.h"
#include "support/test_helpers.h"

namespace svc = sorvane::services;
using svc::LanguagePair;

namespace {

// The user-facing texts are spelled out here and not taken from the code under test, so a change
// of wording shows up. The escapes are UTF-8 bytes, hence fromUtf8().
const QString kNotInstalled =
    QString::fromUtf8("Offline translation isn't installed yet \xE2\x80\x94 install it from Settings > Translation.");
const QString kLowConfidence = QString::fromUtf8(
    "Offline translation isn't sure about this one \xE2\x80\x94 common with short reactions or slang. Try DeepL or "
    "Google instead.");

QString direction_missing(const char* direction) {
    return QString::fromUtf8(
               "The offline %1 language package isn't installed yet \xE2\x80\x94 install it from Settings > "
               "Translation.")
        .arg(QLatin1String(direction));
}

const LanguagePair kJaEn{"ja", "en"};
const LanguagePair kEnJa{"en", "ja"};

class OfflineTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = std::make_shared<FakeOfflinePackage>();
        fake->installed = {kJaEn, kEnJa};
        svc::detail::set_offline_package(fake);
        // Without this, a listing cached by an earlier test would be reported for the new fake.
        svc::detail::reset_installed_pairs_cache();
    }
    void TearDown() override {
        svc::detail::set_offline_package(nullptr);
        svc::detail::reset_installed_pairs_cache();
        // Drops the script and the time limit that run_install() may have left behind.
        svc::detail::set_offline_installer({});
    }

    std::shared_ptr<FakeOfflinePackage> fake;
};

// The message and kind of what `fn` throws.
template <class Fn>
std::pair<QString, const char*> error_of(Fn&& fn) {
    // Handlers are tried in order, so the two specific kinds stand before std::exception, which
    // would also take any error derived from it.
    try {
        fn();
    } catch (const svc::OfflineLowConfidenceError& e) {
        return {e.message(), "low confidence"};
    } catch (const svc::OfflineTranslateError& e) {
        return {e.message(), "cannot translate"};
    } catch (const std::exception& e) {
        return {QString::fromUtf8(e.what()), "other"};
    }
    // Reached only when nothing was thrown, so a test that expects an error fails on the kind
    // "none".
    return {QString(), "none"};
}

}  // namespace

TEST_F(OfflineTest, ScorePerOutputWordDecides) {
    struct Case {
        const char* output;
        double score;
        const char* expected;  // nullptr: rejected as low confidence
    };
    // The score is divided by the number of words in the output and must be at least -2.6. For
    // "hello world", -5.2 / 2 = -2.6 passes and -5.3 / 2 = -2.65 does not. A score of -3.0 fails
    // for one word but passes for four, at -0.75. Output without a word is rejected even with a
    // high score. Accepted output is trimmed at the ends only.
    const Case cases[] = {
        {"hello world", -5.2, "hello world"},  // exactly -2.6 per word passes
        {"hello world", -5.3, nullptr},
        {"", 10.0, nullptr},
        {" \t\n ", 10.0, nullptr},
        {"\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF", -3.0, nullptr},  // one unspaced word
        {"it is a cat", -3.0, "it is a cat"},
        {"  padded  output \n", -1.0, "padded  output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        fake->answer = {QString::fromUtf8(c.output), c.score};
        if (c.expected) {
            EXPECT_EQ(svc::translate_offline("  入力 ", "ja", "en"), QString::fromUtf8(c.expected));
        } else {
            const auto [message, kind] = error_of([&] { svc::translate_offline("  入力 ", "ja", "en"); });
            EXPECT_STREQ(kind, "low confidence");
            EXPECT_EQ(message, kLowConfidence);
        }
    }
    // The input reaches the package untrimmed, and one hypothesis is asked for.
    EXPECT_EQ(fake->translated_texts.first(), QString::fromUtf8("ja->en:  入力 "));
    // One entry of 1 for each case, rejected ones included, so a low score does not lead to a
    // second try.
    EXPECT_EQ(fake->hypothesis_counts, QList<int>(std::size(cases), 1));
}

TEST_F(OfflineTest, MissingDirectionNamesItAsAsked) {
    fake->installed = {kJaEn};
    struct Case {
        const char* source;
        const char* target;
        const char* direction;
    };
    // With only ja->en installed, these are the reverse direction, a language that is not there at
    // all, and a code in other letter case, which is not matched to "ja". The message repeats the
    // codes as they were passed.
    const Case cases[] = {{"en", "ja", "en->ja"}, {"ja", "de", "ja->de"}, {"JA", "en", "JA->en"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        const auto [message, kind] = error_of([&] { svc::translate_offline("text", c.source, c.target); });
        EXPECT_STREQ(kind, "cannot translate");
        EXPECT_EQ(message, direction_missing(c.direction));
    }
    // The missing direction is noticed before any text reaches the package.
    EXPECT_TRUE(fake->translated_texts.isEmpty());
}

TEST_F(OfflineTest, NoHypothesisIsAGeneralFailure) {
    // The forced list is left empty, so the package answers with no hypothesis at all. That is
    // neither low confidence nor a missing direction.
    fake->use_forced_hypotheses = true;
    EXPECT_STREQ(error_of([] { svc::translate_offline("text", "ja", "en"); }).second, "other");
}

TEST_F(OfflineTest, FrontEndConvertsTheEngineErrors) {
    sorvane::core::Config cfg;
    cfg.translate_engine = "offline";

    // "auto" becomes the other side of the target.
    fake->answer = {"ok", -1.0};
    EXPECT_EQ(svc::translate("hello", cfg, "auto", "ja"), "ok");
    EXPECT_EQ(fake->translated_texts.last(), "en->ja:hello");

    struct Case {
        bool present;
        double score;
        QString message;
        bool low_confidence;
    };
    // One word at -9.0 is far below the -2.6 limit. In the second case -1.0 would pass, so the
    // error can only come from the missing package.
    const Case cases[] = {
        {true, -9.0, kLowConfidence, true},
        {false, -1.0, kNotInstalled, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        fake->present = c.present;
        fake->answer = {"word", c.score};
        try {
            svc::translate("text", cfg);
            ADD_FAILURE() << "no error";
        } catch (const svc::TranslateError& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.low_confidence(), c.low_confidence);
        }
    }

    // Anything else of the package passes through unconverted.
    fake->present = true;
    // The forced list is empty again, which makes translate_offline() fail with an error of
    // neither offline kind.
    fake->use_forced_hypotheses = true;
    try {
        svc::translate("text", cfg);
        ADD_FAILURE() << "no error";
    } catch (const svc::TranslateError&) {
        ADD_FAILURE() << "converted";
    } catch (const std::runtime_error&) {
    }
}

TEST_F(OfflineTest, OneTranslationUsesThePackageAtATime) {
    QSemaphore entered;
    QSemaphore release;
    // `entered` tells the test that a translation is inside the package, and `release` keeps it
    // there until the test lets go. Both are captured by reference, so the threads have to be
    // joined before the test returns.
    fake->during_hypotheses = [&] {
        entered.release();
        release.acquire();
    };
    QString first;
    QString second;
    auto translate_into = [](QString& out, const char* text) {
        try {
            out = svc::translate_offline(text, "ja", "en");
        } catch (const std::exception& e) {
            out = QString::fromUtf8(e.what());
        }
    };
    std::thread a([&] { translate_into(first, "one"); });
    // Only now is it certain that the first translation holds the package. The wait is bounded so
    // that a failure does not hang the test.
    ASSERT_TRUE(entered.tryAcquire(1, 5000));

    // While the first holds the package, a request with the package absent
    // fails at once.
    {
        // The held translation does not own this mutex, because the fake calls its hook unlocked,
        // so the test can change fields meanwhile.
        std::lock_guard lock(fake->mutex);
        fake->present = false;
    }
    // Runs on the test's own thread: if it queued behind the first translation it would never
    // return, as `release` is given only further down.
    EXPECT_EQ(error_of([] { svc::translate_offline("x", "ja", "en"); }).first, kNotInstalled);
    {
        std::lock_guard lock(fake->mutex);
        // The second request must find the package present, or it would fail at once too instead
        // of waiting.
        fake->present = true;
    }

    // The second waits before it lists the languages.
    std::thread b([&] { translate_into(second, "two"); });
    // Gives the second thread time to get as far as it can. The count stays at 1, from the first
    // translation, as long as the second is kept out.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        std::lock_guard lock(fake->mutex);
        EXPECT_EQ(fake->language_listings, 1);
    }

    // One permit for each translation, so the second passes through the hook without being held.
    release.release(2);
    a.join();
    b.join();
    EXPECT_EQ(first, "a translation");
    EXPECT_EQ(second, "a translation");
    EXPECT_EQ(fake->language_listings, 2);
}

TEST_F(OfflineTest, InstalledPairsAreListedOnceAndEmptyWithoutThePackage) {
    fake->installed = {kJaEn};
    EXPECT_EQ(svc::installed_language_pairs(), svc::LanguagePairs({kJaEn}));
    fake->installed = {kJaEn, kEnJa};  // changed by other means: not seen until reset
    // The answer comes from the cache, as the listing count of 1 confirms.
    EXPECT_EQ(svc::installed_language_pairs(), svc::LanguagePairs({kJaEn}));
    EXPECT_EQ(fake->package_listings, 1);

    fake->present = false;
    // The absence of the package outweighs the cached pair, and finding that out takes no new
    // listing.
    EXPECT_TRUE(svc::installed_language_pairs().empty());
    EXPECT_EQ(fake->package_listings, 1);
}

TEST(OfflineOnThisSystem, ReportsNotInstalled) {
    // This test does not use the fixture, so it takes away the package itself. With none set, the
    // code has to report what this system really offers.
    svc::detail::set_offline_package(nullptr);
    EXPECT_FALSE(svc::is_installed());
    EXPECT_TRUE(svc::installed_language_pairs().empty());
    const auto [message, kind] = error_of([] { svc::translate_offline("text", "ja", "en"); });
    EXPECT_STREQ(kind, "cannot translate");
    // Without a component there is nothing Settings could install.
    EXPECT_EQ(message, "Offline translation is not included in this build.");
}

// ---- installer ----

namespace {

// `events` holds the worker's signals in the order they came, such as "progress:..." or
// "failed:...". `installer_starts` counts how often a command line for the installer was asked
// for.
struct InstallRun {
    QStringList events;
    int installer_starts = 0;
};

// Runs one OfflineInstallWorker with `script` as the package installer.
InstallRun run_install(const QString& script = "exit 0", int timeout_ms = sorvane::core::kInstallTimeoutMs) {
    // The installer callback stays set after this function returns and may be called on the
    // worker's thread, so it shares ownership of an atomic counter instead of referring to a
    // local.
    auto starts = std::make_shared<std::atomic<int>>(0);
    svc::detail::set_offline_installer({[=](const QStringList& packages) {
                                            ++*starts;
                                            // With sh -c, the word after the script becomes $0, so
                                            // "installer" fills that place and the first package
                                            // arrives as $1.
                                            return QStringList{"/bin/sh", "-c", script, "installer"} + packages;
                                        },
                                        timeout_ms});
    InstallRun run;
    svc::OfflineInstallWorker worker;
    // A direct connection runs the slot in the emitting thread at once. A queued one would wait
    // for an event loop in the test's thread. `run` is read only after the worker has been joined.
    QObject::connect(
        &worker, &svc::OfflineInstallWorker::progress, &worker,
        [&](const QString& line) { run.events << "progress:" + line; }, Qt::DirectConnection);
    QObject::connect(
        &worker, &svc::OfflineInstallWorker::done, &worker, [&] { run.events << "done"; }, Qt::DirectConnection);
    QObject::connect(
        &worker, &svc::OfflineInstallWorker::failed, &worker,
        [&](const QString& reason) { run.events << "failed:" + reason; }, Qt::DirectConnection);
    worker.start();
    EXPECT_TRUE(sorvane::testing::joined(worker));
    run.installer_starts = *starts;
    return run;
}

const QString kDownloadingBoth = "progress:Downloading JA<->EN language packages...";

}  // namespace

TEST_F(OfflineTest, InstallerFetchesOnlyTheMissingDirections) {
    struct Case {
        const char* name;
        QList<LanguagePair> installed;
        QList<LanguagePair> offered;
        QStringList events;
        QList<LanguagePair> installed_after;
    };
    // The second case passes over a pair nobody asked for and one that is already there. In the
    // third, ja->en is installed before en->ja turns out to be missing from the index, and it
    // stays installed although the run fails.
    const Case cases[] = {
        {"both installed", {kJaEn, kEnJa}, {kJaEn, kEnJa}, {kDownloadingBoth, "done"}, {kJaEn, kEnJa}},
        {"en->ja missing",
         {kJaEn},
         {{"de", "en"}, kJaEn, kEnJa},
         {kDownloadingBoth, "progress:Downloading en->ja...", "done"},
         {kJaEn, kEnJa}},
        {"index without en->ja",
         {},
         {kJaEn, {"en", "de"}},
         {kDownloadingBoth, "progress:Downloading ja->en...", "failed:No offline package found for en->ja."},
         {kJaEn}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->installed = c.installed;
        fake->offered = c.offered;
        fake->index_updates = 0;
        // A stale cached listing must not hide what is missing.
        svc::installed_language_pairs();

        const InstallRun run = run_install();
        EXPECT_EQ(run.events, c.events);
        // The package itself is present in these cases, so only language packages are fetched and
        // no command is started.
        EXPECT_EQ(run.installer_starts, 0);
        // The index is updated once per run, even when both directions are already installed.
        EXPECT_EQ(fake->index_updates, 1);
        EXPECT_EQ(fake->installed, c.installed_after);
        // The next case changes `installed` by hand, which a cached listing would not show.
        svc::detail::reset_installed_pairs_cache();
    }
    // After a run that ends with done, the new directions are reported.
    fake->installed = {kJaEn};
    fake->offered = {kEnJa};
    // Fills the cache with ja->en alone, so the last check holds only if the run made the listing
    // fresh.
    svc::installed_language_pairs();
    EXPECT_EQ(run_install().events.last(), "done");
    EXPECT_EQ(svc::installed_language_pairs(), svc::LanguagePairs({kJaEn, kEnJa}));
}

TEST_F(OfflineTest, InstallerRunsThePackageInstallerWhenThePackageIsMissing) {
    // The fake's refresh_lookup() sets this to true by default, so the package counts as found
    // once the installer has succeeded.
    fake->present = false;
    fake->installed = {};
    fake->offered = {kJaEn, kEnJa};

    // Blank lines are dropped, trailing white space removed; the package list is
    // handed on; after exit 0 the package is looked for again.
    InstallRun run = run_install("printf 'Collecting \"%s\"  \\n\\n   \\nInstalled\\t\\n' \"$1\"");
    // The script prints four lines, of which the empty one and the one of spaces give no event.
    // The same run then goes straight on to the language packages.
    EXPECT_EQ(run.events, QStringList({"progress:Collecting \"" + svc::OFFLINE_PACKAGE_SPEC.first() + "\"",
                                       "progress:Installed", kDownloadingBoth, "progress:Downloading ja->en...",
                                       "progress:Downloading en->ja...", "done"}));
    EXPECT_EQ(fake->refreshes, 1);

    struct Case {
        const char* script;
        QString failure;
    };
    QStringList last;
    for (int i = 26; i <= 40; ++i) last << QStringLiteral("line %1").arg(i);
    const Case cases[] = {
        {"for i in $(seq 1 40); do echo \"line $i\"; done; exit 1", last.join('\n')},
        {"exit 2", "pip exited with code 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The successful run above has turned this to true, and the installer starts only while
        // the package is missing.
        fake->present = false;
        run = run_install(c.script);
        ASSERT_FALSE(run.events.isEmpty());
        EXPECT_EQ(run.events.last(), "failed:" + c.failure);
        EXPECT_FALSE(run.events.contains(kDownloadingBoth));
    }
    // Still the one refresh of the successful run: a failed installer does not lead to a new
    // lookup.
    EXPECT_EQ(fake->refreshes, 1);
}

TEST_F(OfflineTest, InstallerFailuresAlwaysEndWithFailed) {
    fake->installed = {};
    fake->offered = {kJaEn, kEnJa};
    // The fake throws this text from update(), and the worker passes it on unchanged as the
    // reason.
    fake->index_error = "Network is unreachable";
    EXPECT_EQ(run_install().events, QStringList({kDownloadingBoth, "failed:Network is unreachable"}));
    fake->index_error.clear();

    // A hung installer is stopped; the run still ends with failed.
    fake->present = false;
    // exec puts sleep in the place of the shell, so stopping the started process ends the sleep as
    // well. The limit of 300 ms appears in the message as 0.3 seconds.
    const InstallRun run = run_install("echo working; exec sleep 30", 300);
    EXPECT_EQ(run.events, QStringList({"progress:working",
                                       "failed:The installer did not finish within 0.3 seconds and was stopped."}));

    // This system has no engine component: no installer starts, and the
    // install fails at once.
    svc::detail::set_offline_package(nullptr);
    // The script would succeed if it were run, so the failure and the count of 0 show that it was
    // not.
    const InstallRun none = run_install("exit 0");
    EXPECT_EQ(none.events, QStringList({"failed:Offline translation is not included in this build."}));
    EXPECT_EQ(none.installer_starts, 0);
}

// Last in the file: the packaged-build flag cannot be cleared again.
TEST_F(OfflineTest, PackagedBuildNeverStartsTheInstaller) {
    QTemporaryDir install;
    // Recording an install folder is what makes is_frozen() true, and the rest of the test depends
    // on it.
    sorvane::core::record_install_folder(install.path());
    ASSERT_TRUE(sorvane::core::is_frozen());

    fake->present = false;
    InstallRun run = run_install("echo should not run");
    EXPECT_EQ(run.events, QStringList({"failed:Not available in this build."}));
    EXPECT_EQ(run.installer_starts, 0);

    // With the package present, a packaged build goes through the language package step as usual.
    // Both directions are installed, so nothing is downloaded.
    fake->present = true;
    fake->installed = {kJaEn, kEnJa};
    run = run_install();
    EXPECT_EQ(run.events, QStringList({kDownloadingBoth, "done"}));
}
