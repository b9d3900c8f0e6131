/*
 * Runs the self-test checks against small controlled inputs and compares the sentence each one
 * reports. A check returns a detail string when it passes and throws when it fails; outcome()
 * turns both into one string, so a test states the result as plain text. Files are laid out in a
 * temporary folder that belongs to one test, while fetches, probes, analyzers and detector
 * sessions are replaced by local fakes. The detector fake is installed through an override that
 * has to be cleared after each test. The last tests run checks on the real libraries of the
 * machine.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>

#include "language/tokenizer.h"
#include "recognition/manga_detector.h"
#include "selftest/checks.h"
#include "support/qt_printers.h"
#include "support/test_helpers.h"

namespace st = sorvane::selftest;
namespace checks = sorvane::selftest::checks;
namespace account = sorvane::account;
using sorvane::testing::write_file;

namespace {

// The check's failure as the runner words it ("Kind: message"), or "passed: <detail>".
QString outcome(const st::Body& body) {
    try {
        // The prefix keeps a pass with no detail apart from a failure: such a check gives "passed:
        // " with nothing after the space, which several tests expect exactly.
        return QStringLiteral("passed: ") + body();
    } catch (...) {
        // This must run inside the handler, where std::current_exception() still refers to the
        // error being handled. With false as the second argument the tests expect the message
        // alone, for example "bad fetch", with no kind in front of it.
        return st::detail::failure_detail(std::current_exception(), false);
    }
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty folder,
// and QTemporaryDir removes it with whatever was put in it.
class Folder : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Only builds the name and creates nothing, so a test can also use it for files that must be
    // absent.
    QString path(const QString& relative) const { return dir.filePath(relative); }
    // Creates the parent folders first, then a file holding the single byte "x": enough for a
    // check that looks for existence, not for one that reads the contents. A failed ASSERT here
    // leaves only this helper; the test itself goes on.
    void touch(const QString& relative) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(relative)).absolutePath()));
        write_file(path(relative), "x");
    }
};

}  // namespace

using SelftestChecks = Folder;

TEST_F(SelftestChecks, PackagedBuildMarkers) {
    EXPECT_EQ(outcome([] { return checks::packaged_build(false, "/nowhere"); }),
              "passed: development build: runs from its source tree, not packaged");
    EXPECT_EQ(outcome([&] { return checks::packaged_build(true, dir.path()); }),
              "passed: packaged, root=" + dir.path());
    EXPECT_EQ(outcome([&] { return checks::packaged_build(true, path("gone")); }),
              "the recorded installation folder is not a folder: " + path("gone"));
}

TEST_F(SelftestChecks, ReferenceDataFiles) {
    const QString data = path("data");
    // Each call runs the check again on the folder as it stands, so the steps below must stay in
    // this order: each one removes just the problem reported before it and brings out the next.
    const auto check = [&] { return outcome([&] { return checks::data_files(data); }); };
    // Both databases missing: named in order, the folders not looked at.
    EXPECT_EQ(check(), "missing ['dict/jamdict.db', 'sentences/tatoeba.db']");
    touch("data/dict/jamdict.db");
    EXPECT_EQ(check(), "missing ['sentences/tatoeba.db']");
    touch("data/sentences/tatoeba.db");
    // A folder that does not exist: the error of listing it.
    EXPECT_FALSE(check().startsWith("passed")) << check().toStdString();
    // Only the folder's name is required in the message; the rest of its wording is left open.
    EXPECT_TRUE(check().contains(path("data/jlpt"))) << check().toStdString();
    ASSERT_TRUE(QDir().mkpath(path("data/jlpt")));
    ASSERT_TRUE(QDir().mkpath(path("data/pitch")));
    // Both folders are empty at this point, and only the first is reported.
    EXPECT_EQ(check(), "data/jlpt is empty");
    ASSERT_TRUE(QDir().mkpath(path("data/jlpt/n5")));  // a folder counts as an entry
    EXPECT_EQ(check(), "data/pitch is empty");
    touch("data/pitch/accents.txt");
    EXPECT_EQ(check(), "passed: ");
}

namespace {

// Stands in for a real analyzer with a known number of words. The symbol sent after them makes a
// miscount visible: for two words the sink is called three times, so a check that counted symbols
// would pass where "only 2 tokens" is expected.
class CountingAnalyzer : public sorvane::language::Analyzer {
public:
    explicit CountingAnalyzer(int words) : words_(words) {}
    void analyze(const QString&, const Sink& sink) const override {
        for (int i = 0; i < words_; ++i)
            sink({QStringLiteral("語"), QStringLiteral("語"), QStringLiteral("ゴ"), {}, {QStringLiteral("名詞")}});
        // Symbols are not tokens.
        sink({QStringLiteral("。"), QStringLiteral("。"), {}, {}, {QStringLiteral("補助記号")}});
    }

private:
    int words_;
};

}  // namespace

// Two and three words sit on either side of the limit.
TEST(SelftestTokenizer, NeedsThreeTokens) {
    EXPECT_EQ(outcome([] { return checks::tokenizer(CountingAnalyzer(2)); }), "only 2 tokens");
    EXPECT_EQ(outcome([] { return checks::tokenizer(CountingAnalyzer(3)); }), "passed: ");
}

TEST(SelftestLogin, EachDecisionIsChecked) {
    // A fetch that answers on call `breaking` turns that case into an online
    // start; every other call fails as the check's own fetches do.
    const struct {
        int breaking;
        const char* outcome;
    } cases[] = {
        {0, "passed: "},
        {1, "fresh saved profile should allow an offline start"},
        {2, "stale saved profile must not"},
        {3, "nothing saved -> login"},
        {4, "a definitively ended login must never start offline"},
    };
    for (const auto& c : cases) {
        // Both fetches made below capture this counter by reference, so calls are numbered across
        // the two of them, in the order the check makes them.
        int calls = 0;
        // The parameter is auto so that each fetch keeps the exact type of its error; the throw
        // then raises that type, which a shared base class parameter would cut down.
        const auto fetch_failing_with = [&](auto error) -> account::ProfileFetch {
            return [&calls, &c, error](const QString& url, const QString& token) -> account::Profile {
                EXPECT_EQ(url, "u");
                EXPECT_FALSE(token.isEmpty());
                // The counter goes up before the comparison, so the first call is number 1 and a
                // breaking value of 0 never matches. With breaking at 3, calls 1 and 2 throw, call
                // 3 returns a profile, and the check must stop with the count at 3.
                if (++calls == c.breaking) return account::Profile{{"email", "a@b"}};
                throw error;
            };
        };
        const QString got = outcome([&] {
            return checks::login_decisions(fetch_failing_with(account::DesktopAuthError("offline")),
                                           fetch_failing_with(account::LoginInvalidError("ended")));
        });
        EXPECT_EQ(got, QString::fromUtf8(c.outcome)) << c.breaking;
        // A failing case ends the check: the later cases make no call.
        EXPECT_EQ(calls, c.breaking == 0 ? 4 : c.breaking) << c.breaking;
    }
}

// A std::logic_error is neither of the two account errors used above, so it must not be taken for
// an offline start or an ended login; its own text comes out as the failure.
TEST(SelftestLogin, AnErrorOfAnotherKindFailsTheCheckWithIt) {
    const account::ProfileFetch broken = [](const QString&, const QString&) -> account::Profile {
        throw std::logic_error("bad fetch");
    };
    EXPECT_EQ(outcome([&] { return checks::login_decisions(broken, broken); }), "bad fetch");
}

using SelftestRuntime = Folder;

TEST_F(SelftestRuntime, DevelopmentAndMissingRuntime) {
    EXPECT_EQ(outcome([] { return checks::addon_runtime({false, "/nowhere/python3"}); }),
              "passed: development checkout: add-ons come from its development environment");
    EXPECT_EQ(outcome([&] { return checks::addon_runtime({true, path("runtime/python3")}); }),
              "missing " + path("runtime/python3"));
}

TEST_F(SelftestRuntime, RunsTheRuntimeTwice) {
    // The failing library run writes "start", 300 letters e and a line break, then a line of two
    // spaces. To get exactly these 300 letters, the blank end has to be trimmed before the last
    // 300 characters are taken; otherwise spaces and line breaks would use up part of them.
    const QString tail(300, u'e');
    // In the first case the library output loses its outer spaces, and the installer's "pip 24.0
    // from /rt/site (python 3.11)" is cut at " from" to give "pip 24.0".
    const struct {
        const char* name;
        QByteArray script;  // body of the fake runtime; "$1" tells the two runs apart
        int timeout_ms;
        QString outcome;
    } cases[] = {
        {"both runs succeed",
         "if [ \"$1\" = -c ]; then echo ' 1.26.4 2.6.1 '; else echo 'pip 24.0 from /rt/site (python 3.11)'; fi",
         10000, "passed: runtime sees 1.26.4 2.6.1; pip 24.0"},
        {"no ' from' in the version", "if [ \"$1\" = -c ]; then echo '1 2'; else echo 'pip 24.0'; fi", 10000,
         "passed: runtime sees 1 2; pip 24.0"},
        {"the library run fails: the last 300 characters of its errors",
         "if [ \"$1\" = -c ]; then printf 'start%0300d\\n' 0 | tr 0 e >&2; echo '  ' >&2; exit 1; fi", 10000,
         tail},
        {"the installer run fails without a word", "if [ \"$1\" = -m ]; then exit 2; fi; echo '1 2'", 10000,
         "failed without saying why"},
        {"a run that takes too long", "sleep 5", 300, "Command '%1 -c import numpy, paddle; "
                                                       "print(numpy.__version__, paddle.__version__)' timed out after 0.3 seconds"},
        // The limit covers starting too: a start slower than it (a busy
        // machine) is a timeout, not a runtime that cannot start.
        {"a limit shorter than starting takes", "sleep 5", 1,
         "Command '%1 -c import numpy, paddle; print(numpy.__version__, paddle.__version__)' timed out after "
         "0.001 seconds"},
    };
    const QString runtime = path("runtime/python3");
    ASSERT_TRUE(QDir().mkpath(path("runtime")));
    for (const auto& c : cases) {
        write_file(runtime, "#!/bin/sh\n" + c.script + "\n");
        // Starting the script needs the execute permission, and write permission has to stay
        // because the next case writes over the same file.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
        // Only the timeout cases name the runtime. QString::arg() on a text without a place marker
        // prints a warning, so the other texts are used as they are.
        const QString expected = c.outcome.contains("%1") ? c.outcome.arg(runtime) : c.outcome;
        EXPECT_EQ(outcome([&] { return checks::addon_runtime({true, runtime, c.timeout_ms}); }), expected) << c.name;
    }
}

TEST(SelftestAddons, LoadsTheProbeOfEachInstalledAddonInTableOrder) {
    QStringList loaded;
    const checks::AddonProbe load = [&](const sorvane::core::Addon& a) {
        // The list is both the record of what was loaded and the switch for failure: once it holds
        // "fail", the paddle probe throws before adding its key.
        if (a.key == "paddle" && loaded.contains("fail")) throw std::runtime_error("paddleocr: cannot load");
        loaded << a.key;
    };
    const auto none = [](const QString&) { return false; };
    const auto both = [](const QString&) { return true; };
    EXPECT_EQ(outcome([&] { return checks::installed_addons(none, load); }), "passed: none installed");
    EXPECT_TRUE(loaded.isEmpty());
    EXPECT_EQ(outcome([&] { return checks::installed_addons(both, load); }), "passed: loaded: paddle, gpu");
    // The add-on that is not installed is passed over without calling its probe.
    EXPECT_EQ(outcome([&] { return checks::installed_addons([](const QString& k) { return k == "gpu"; }, load); }),
              "passed: loaded: gpu");
    // A failing probe stops the check: the add-ons after it are not tried.
    loaded = {"fail"};
    EXPECT_EQ(outcome([&] { return checks::installed_addons(both, load); }), "paddleocr: cannot load");
    EXPECT_EQ(loaded, QStringList{"fail"});
}

namespace {

// Answers one text bubble where the page holds anything dark, nothing on a
// white page; `always` and `never` override that.
class FakeDetector : public sorvane::recognition::DetectorSession {
public:
    // Tests change this through the session pointer they share with the detector, so one installed
    // fake can serve all three behaviours.
    enum class Mode { Looks, Always, Never } mode = Mode::Looks;
    // The size arguments are ignored; only the pixel values decide the answer.
    std::vector<sorvane::recognition::DetectorTensor> run(const std::vector<float>& images, std::int64_t,
                                                          std::int64_t) override {
        const bool dark = std::any_of(images.begin(), images.end(), [](float v) { return v < 0.5f; });
        const bool found = mode == Mode::Always || (mode == Mode::Looks && dark);
        // With nothing found, the tensors keep their shape but have zero entries: {1, 0}, {1, 0,
        // 4} and {1, 0}, with empty data. With one box the data sizes are 1, 4 and 1, matching the
        // shapes.
        const std::int64_t n = found ? 1 : 0;
        std::vector<double> box;
        if (found) box = {250, 300, 650, 800};
        return {{{1, n}, std::vector<double>(size_t(n), 1.0)},
                {{1, n, 4}, box},
                {{1, n}, std::vector<double>(size_t(n), 0.9)}};
    }
};

}  // namespace

// Puts the fake session behind the detector for one test. The override is not part of the fixture
// and its factory captures this, so it must be cleared before the fixture goes away.
class SelftestDetector : public Folder {
protected:
    std::shared_ptr<FakeDetector> session = std::make_shared<FakeDetector>();
    void SetUp() override {
        // The file has to exist even though the fake never reads it, because the check reports a
        // missing model otherwise.
        touch("detector.onnx");
        // The factory hands out the same session each time, so a mode set later in a test also
        // reaches a detector created earlier.
        sorvane::recognition::detail::override_detector(path("detector.onnx"),
                                                        [this](const QString&, int) { return session; });
    }
    void TearDown() override { sorvane::recognition::detail::override_detector({}, {}); }
    QString check(const QStringList& fonts) {
        return outcome([&] { return checks::manga_detector(fonts); });
    }
};

TEST_F(SelftestDetector, BlankPageAndDrawnBubble) {
    ASSERT_TRUE(QFileInfo::exists(checks::kJapaneseFont)) << "fonts-noto-cjk is not installed";
    // The first font that exists is used.
    EXPECT_EQ(check({path("missing.ttc"), checks::kJapaneseFont}), "passed: 1 block(s) found in a drawn bubble");
    // Without a font no text can be drawn, and the check still passes, with a detail saying that
    // part was left out.
    EXPECT_EQ(check({path("missing.ttc")}), "passed: model loads and runs (no Japanese font here for the text check)");

    // Each forced mode breaks one half of the check: Always fails on the blank page, while Never
    // gets past it and fails on the drawn bubble.
    session->mode = FakeDetector::Mode::Always;
    EXPECT_EQ(check({checks::kJapaneseFont}), "found text on a blank page");
    session->mode = FakeDetector::Mode::Never;
    EXPECT_EQ(check({checks::kJapaneseFont}), "found no text in a drawn speech bubble");
}

TEST_F(SelftestDetector, MissingModel) {
    const QString model = path("none.onnx");
    // Replaces the override from SetUp with a path that was never created. The session would still
    // work, so the failure can come only from the absent file.
    sorvane::recognition::detail::override_detector(model, [this](const QString&, int) { return session; });
    EXPECT_EQ(check({checks::kJapaneseFont}), "model missing: " + model);
}

TEST(SelftestUnits, NeedsMoreThanTwentyUnits) {
    // Builds n units with numbered, distinct names and nothing to load, so only the size of the
    // table matters: 20 is still too few, 21 is enough.
    const auto table = [](int n) {
        QList<st::Unit> units;
        for (int i = 0; i < n; ++i) units.append({QStringLiteral("sorvane2.m%1").arg(i, 2, 10, QChar(u'0')), {}});
        return units;
    };
    EXPECT_EQ(outcome([&] { return checks::units(table(20)); }),
              "only found 20 modules -- couldn't enumerate the package");
    EXPECT_EQ(outcome([&] { return checks::units(table(21)); }), "passed: 21 modules");
}

TEST(SelftestUnits, EveryUnitIsTriedAndEachFailureListedInNameOrder) {
    QStringList loads;
    // The name is recorded before the throw, so failed loads are counted too. mid(9) drops
    // "sorvane2.", which is nine characters long, so "sorvane2.zeta" fails with "zeta is broken".
    const auto loader = [&loads](const QString& name, bool fails = false) {
        return st::Unit{name, [&loads, name, fails] {
                            loads << name;
                            if (fails) throw sorvane::Error(name.mid(9) + " is broken");
                        }};
    };
    // The table gets 18 working units and four failing ones, 22 in all; with two skipped, 20 loads
    // are expected.
    QList<st::Unit> table;
    for (int i = 0; i < 18; ++i) table.append(loader(QStringLiteral("sorvane2.m%1").arg(i, 2, 10, QChar(u'0'))));
    // Added ahead of alpha on purpose for the order: the report must list alpha first, so it
    // cannot simply follow the table.
    table.append(loader("sorvane2.zeta", true));
    table.append(loader("sorvane2.alpha", true));
    // This unit and the next would throw if loaded, so loading either would also show up in the
    // failure text.
    table.append(loader("sorvane2.selftest", true));
    table.append(loader("sorvane2.entrypoint", true));
    EXPECT_EQ(outcome([&] { return checks::units(table); }),
              "sorvane2.alpha: alpha is broken; sorvane2.zeta: zeta is broken");
    // The two skipped units are never loaded; every other one is.
    EXPECT_EQ(loads.size(), 20);
    EXPECT_FALSE(loads.contains("sorvane2.selftest"));
    EXPECT_FALSE(loads.contains("sorvane2.entrypoint"));
    // Loaded ones are not loaded again; failed ones are tried again.
    loads.clear();
    (void)outcome([&] { return checks::units(table); });
    EXPECT_EQ(loads, (QStringList{"sorvane2.alpha", "sorvane2.zeta"}));
}

TEST(SelftestUnits, TheProgramsTableNamesEveryModule) {
    const QList<st::Unit> units = st::program_units();
    EXPECT_GT(units.size(), 20);
    QStringList names;
    for (const st::Unit& u : units) names << u.name;
    // removeDuplicates() returns how many entries it removed, so zero means every name is unique.
    EXPECT_EQ(names.removeDuplicates(), 0);
    EXPECT_TRUE(names.contains("sorvane2.selftest"));
    EXPECT_TRUE(names.contains("sorvane2.entrypoint"));
    // Every module that adds itself to its layer has an entry.
    const QDir src(QStringLiteral(SORVANE2_SOURCE_ROOT "/src"));
    // Looks at each .cmake file directly inside a folder of src, not deeper. A file called
    // foo.cmake requires an entry named "sorvane2.foo".
    for (const QString& layer : src.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& fragment : QDir(src.filePath(layer)).entryList({"*.cmake"}, QDir::Files))
            EXPECT_TRUE(names.contains("sorvane2." + QFileInfo(fragment).completeBaseName())) << fragment.toStdString();
}

TEST_F(SelftestChecks, CaBundle) {
    EXPECT_EQ(outcome([] { return checks::ca_bundle(checks::kCaBundle); }), "passed: ");
    EXPECT_EQ(outcome([&] { return checks::ca_bundle(path("none.crt")); }),
              "the certificate bundle is missing: " + path("none.crt"));
    // The file exists but holds only "x", so this failure has to come from its contents and not
    // from a missing path.
    touch("junk.crt");
    EXPECT_FALSE(outcome([&] { return checks::ca_bundle(path("junk.crt")); }).startsWith("passed"));
}

// What Debian ships: these checks pass on any machine set up for the build.
TEST(SelftestChecksOnThisSystem, LibrariesThatShipWithTheSystemPass) {
    const struct {
        const char* name;
        st::Body body;
    } cases[] = {
        {"tokenizer", [] { return checks::tokenizer(sorvane::language::default_analyzer()); }},
        {"qt", checks::qt_modules},
        {"arrays", checks::array_libraries},
        {"model runtime", checks::model_runtime},
        {"vad", checks::voice_activity},
        {"resampling", checks::resampling},
        {"system ocr", checks::system_ocr},
    };
    // The check runs a second time only when the expectation fails, to put its message in the
    // report.
    for (const auto& c : cases) EXPECT_TRUE(outcome(c.body).startsWith("passed: ")) << c.name << ": " << outcome(c.body).toStdString();
    // qVersion() gives the version of the Qt library in use at run time, so the expected text
    // follows the machine.
    EXPECT_EQ(outcome(checks::qt_modules), QStringLiteral("passed: Qt ") + qVersion());
    EXPECT_TRUE(outcome(checks::model_runtime).startsWith("passed: OpenCV dnn 4.")) << outcome(checks::model_runtime).toStdString();
}

// These exact messages hold only for a build without the four engines; a build that includes one
// of them needs a different expectation here.
TEST(SelftestChecksOnThisSystem, AbsentEnginesSayTheyAreNotInstalled) {
    EXPECT_EQ(outcome(checks::speech_engine), "Speech recognition is not included in this build.");
    EXPECT_EQ(outcome(checks::offline_translation), "Offline translation is not included in this build.");
    EXPECT_EQ(outcome(checks::manga_ocr), "Manga OCR is not included in this build.");
    EXPECT_EQ(outcome(checks::online_voices), "Speech synthesis (online voices) is not included in this build.");
}
