#include "core/addons.h"

#include <gtest/gtest.h>

#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/qt_printers.h"

using namespace sorvane::core;
using sorvane::testing::ScopedEnv;

namespace {

void make_dir(const QString& path) { ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString(); }

void write_script(const QString& path, const QByteArray& body) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// One add-on call in a fresh process, as the packaged build installed in
// `install_folder`, with every engine component present.
QStringList probe_packaged(const QString& install_folder, const QStringList& args,
                           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                           const QString& working_dir = QDir::tempPath()) {
    return sorvane::testing::on_own_thread([install_folder, args, env, working_dir] {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(working_dir);
        p.start(QStringLiteral(ADDONS_PROBE), QStringList{"--engines", "--record", install_folder} + args);
        EXPECT_TRUE(p.waitForFinished(20000));
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    });
}

}  // namespace

TEST(Addons, TableAndFolders) {
    ASSERT_EQ(ADDONS.size(), 2u);
    EXPECT_EQ(ADDONS.begin()->second, (Addon{"paddle", "paddleocr", PADDLE_ENGINE}));
    EXPECT_EQ(std::next(ADDONS.begin())->second, (Addon{"gpu", "nvidia", SPEECH_ENGINE}));

    ScopedEnv guard("SORVANE2_ADDONS_DIR");
    EXPECT_EQ(addons_dir(), app_dir() + "/addons");
    qputenv("SORVANE2_ADDONS_DIR", "");  // present but empty counts as absent
    EXPECT_EQ(addons_dir(), app_dir() + "/addons");
    qputenv("SORVANE2_ADDONS_DIR", "/srv/addons");
    EXPECT_EQ(prefix_dir(GPU), "/srv/addons/gpu");
    EXPECT_EQ(runtime_dir(), app_root() + "/runtime");
    EXPECT_EQ(runtime_python(), app_root() + "/runtime/python3");

    // The package folder is where an install with a prefix puts it on Linux.
    QTemporaryDir addons;
    qputenv("SORVANE2_ADDONS_DIR", QFile::encodeName(addons.path()));
    EXPECT_EQ(site_dir(PADDLE), QString());
    make_dir(addons.filePath("paddle/Lib/site-packages"));
    make_dir(addons.filePath("paddle/lib/python3.9/site-packages"));
    make_dir(addons.filePath("paddle/lib/python3.11/site-packages"));
    make_dir(addons.filePath("paddle/lib/python3.12"));  // no package folder in it
    make_dir(addons.filePath("paddle/lib/python3.x/site-packages"));
    EXPECT_EQ(site_dir(PADDLE), addons.filePath("paddle/lib/python3.11/site-packages"));
}

// Installed means: this build has the engine component and the files are in
// place. Asking never starts a process and never throws, whatever python3
// on PATH does.
TEST(Addons, InstalledNeedsTheEngineComponentAndTheFiles) {
    QTemporaryDir bin, addons;
    write_script(bin.filePath("python3"), "touch \"$0.ran\"\necho 'pyenv: python3: command not found' >&2\nexit 127\n");
    ScopedEnv path_guard("PATH"), dir_guard("SORVANE2_ADDONS_DIR");
    qputenv("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");
    qputenv("SORVANE2_ADDONS_DIR", QFile::encodeName(addons.path()));
    ASSERT_FALSE(is_frozen());

    struct Case {
        const char* name;
        const char* folder;  // made under the add-ons folder
        bool engine;
        bool installed;
    };
    const Case cases[] = {
        {"nothing there, no engine", nullptr, false, false},
        {"nothing there", nullptr, true, false},
        {"Windows layout", "paddle/Lib/site-packages/paddleocr", true, false},
        {"files without the engine", "paddle/lib/python3.11/site-packages/paddleocr", false, false},
        {"files and engine", "paddle/lib/python3.11/site-packages/paddleocr", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folder) make_dir(addons.filePath(c.folder));
        set_engine_component(PADDLE_ENGINE, c.engine);
        EXPECT_EQ(is_installed(PADDLE), c.installed);
        EXPECT_FALSE(is_installed(GPU));
    }
    EXPECT_FALSE(is_installed("cuda"));
    EXPECT_FALSE(QFile::exists(bin.filePath("python3.ran")));

    // The install command puts the files into the add-on's own prefix, never
    // into that Python's environment.
    EXPECT_EQ(pip_install_command(PADDLE, {"paddleocr==3.0.0"}),
              QStringList({bin.filePath("python3"), "-m", "pip", "install", "--prefix", addons.filePath("paddle"),
                           "--only-binary", ":all:", "--disable-pip-version-check", "--no-warn-script-location",
                           "--no-input", "paddleocr==3.0.0"}));
    set_engine_component(PADDLE_ENGINE, false);
}

TEST(Addons, EngineWithoutAComponentIsUnavailable) {
    const struct {
        const char* engine;
        const char* text;
    } cases[] = {
        {PADDLE_ENGINE, "Paddle OCR is not included in this build."},
        {OFFLINE_TRANSLATION_ENGINE, "Offline translation is not included in this build."},
        {SPEECH_ENGINE, "Speech recognition is not included in this build."},
        {MANGA_OCR_ENGINE, "Manga OCR is not included in this build."},
        {MANGA_DETECTOR_ENGINE, "Manga text detection is not included in this build."},
        {SPEECH_SYNTHESIS_ENGINE, "Speech synthesis (online voices) is not included in this build."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        ASSERT_FALSE(has_engine_component(c.engine));
        try {
            require_engine_component(c.engine);
            ADD_FAILURE() << "no error";
        } catch (const EngineUnavailableError& e) {
            EXPECT_EQ(e.message(), c.text);
        }
        set_engine_component(c.engine, true);
        EXPECT_NO_THROW(require_engine_component(c.engine));
        set_engine_component(c.engine, false);
    }
}

TEST(Addons, PackagedInstallCommandNeedsTheRuntime) {
    QTemporaryDir install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SORVANE2_ADDONS_DIR", "/data/addons");

    const QString python = install.filePath("runtime/python3");
    EXPECT_EQ(probe_packaged(install.path(), {"pip", "gpu", "nvidia-cublas-cu12"}, env),
              QStringList({"error: The add-on runtime is missing (" + python + ")."}));

    make_dir(install.filePath("runtime"));
    write_script(python, "exit 0\n");
    EXPECT_EQ(probe_packaged(install.path(), {"pip", "gpu", "nvidia-cublas-cu12", "nvidia-cudnn-cu12"}, env),
              QStringList({python, "-m", "pip", "install", "--prefix", "/data/addons/gpu", "--only-binary",
                           ":all:", "--disable-pip-version-check", "--no-warn-script-location", "--no-input",
                           "nvidia-cublas-cu12", "nvidia-cudnn-cu12"}));
}

TEST(Addons, PackagedActivationPutsInstalledAddonsOnChildSearchPaths) {
    // The layout sits where the packaged build looks by itself: the add-ons
    // folder in the data folder under APPDATA.
    QTemporaryDir install, outside;
    const QString data_folder = QDir(qEnvironmentVariable("APPDATA")).filePath("sorvane2");
    const QString addons = data_folder + "/addons";
    const QString gpu_site = addons + "/gpu/lib/python3.11/site-packages";
    const QString paddle_site = addons + "/paddle/lib/python3.11/site-packages";
    // "gpu" installed with two library folders, a package without one, and a
    // link that leads out of the add-ons folder; "paddle" present but without
    // its probe folder, so not installed.
    for (const char* sub : {"nvidia/cublas/lib", "nvidia/cudnn/lib", "nvidia/nccl/include"}) make_dir(gpu_site + "/" + sub);
    make_dir(outside.filePath("lib"));
    ASSERT_TRUE(QFile::link(outside.path(), gpu_site + "/nvidia/planted"));
    make_dir(paddle_site + "/paddle/libs");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("SORVANE2_ADDONS_DIR");
    env.insert("PYTHONPATH", "/opt/own");
    env.remove("LD_LIBRARY_PATH");

    // Library folders in listing order, each registered in front of the last.
    QStringList expected_libs;
    for (const QString& entry : QDir(gpu_site + "/nvidia").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted))
        if (entry == "cublas" || entry == "cudnn") expected_libs.prepend(gpu_site + "/nvidia/" + entry + "/lib");

    EXPECT_EQ(probe_packaged(install.path(), {"installed", "gpu"}, env), QStringList({"1"}));
    EXPECT_EQ(probe_packaged(install.path(), {"installed", "paddle"}, env), QStringList({"0"}));
    EXPECT_EQ(probe_packaged(install.path(), {"activate"}, env),
              QStringList({"PYTHONPATH=/opt/own:" + gpu_site, "LD_LIBRARY_PATH=" + expected_libs.join(':')}));

    // Already on the path: not appended again, but its libraries go in front once more.
    // Installed "paddle" comes first, with its own library folder.
    make_dir(paddle_site + "/paddleocr");
    env.insert("PYTHONPATH", gpu_site);
    env.insert("LD_LIBRARY_PATH", "/usr/local/lib");
    EXPECT_EQ(
        probe_packaged(install.path(), {"activate"}, env),
        QStringList({"PYTHONPATH=" + gpu_site + ":" + paddle_site, "LD_LIBRARY_PATH=" + expected_libs.join(':') + ":" +
                                                                       paddle_site + "/paddle/libs:/usr/local/lib"}));

    // A relative add-ons folder still gives absolute entries.
    env.insert("SORVANE2_ADDONS_DIR", "addons");
    env.remove("PYTHONPATH");
    env.remove("LD_LIBRARY_PATH");
    const QStringList relative = probe_packaged(install.path(), {"activate"}, env, data_folder);
    ASSERT_EQ(relative.size(), 2);
    EXPECT_EQ(relative[0], "PYTHONPATH=" + paddle_site + ":" + gpu_site);
    EXPECT_TRUE(relative[1].startsWith("LD_LIBRARY_PATH=" + expected_libs.first()));

    // Nothing installed: nothing changes.
    env.insert("SORVANE2_ADDONS_DIR", outside.path());
    EXPECT_EQ(probe_packaged(install.path(), {"activate"}, env),
              QStringList({"PYTHONPATH unset", "LD_LIBRARY_PATH unset"}));
}
