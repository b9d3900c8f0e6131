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

// Restores an environment variable when the test ends.
// One add-on call in a fresh process, as the packaged build installed in
// `install_folder`.
QStringList probe_packaged(const QString& install_folder, const QStringList& args,
                           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                           const QString& working_dir = QDir::tempPath()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(working_dir);
    p.start(QStringLiteral(ADDONS_PROBE), QStringList{"--record", install_folder} + args);
    EXPECT_TRUE(p.waitForFinished(20000));
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

TEST(Addons, TableAndFolders) {
    ASSERT_EQ(ADDONS.size(), 2u);
    EXPECT_EQ(ADDONS.begin()->second, (Addon{"paddle", "paddleocr"}));
    EXPECT_EQ(std::next(ADDONS.begin())->second, (Addon{"gpu", "nvidia"}));

    ScopedEnv guard("SORVANE2_ADDONS_DIR");
    EXPECT_EQ(addons_dir(), app_dir() + "/addons");
    qputenv("SORVANE2_ADDONS_DIR", "");  // present but empty counts as absent
    EXPECT_EQ(addons_dir(), app_dir() + "/addons");
    qputenv("SORVANE2_ADDONS_DIR", "/srv/addons");
    EXPECT_EQ(prefix_dir(GPU), "/srv/addons/gpu");
    EXPECT_EQ(site_dir(PADDLE), "/srv/addons/paddle/Lib/site-packages");
    EXPECT_EQ(runtime_dir(), app_root() + "/runtime");
    EXPECT_EQ(runtime_python(), app_root() + "/runtime/python3");
    EXPECT_THROW(is_installed("cuda"), UnknownAddonError);
}

// A development run installs into and asks the development Python.
TEST(Addons, DevelopmentRunUsesTheDevelopmentPython) {
    QTemporaryDir bin;
    // Knows "nvidia", lacks "paddleocr", and breaks on anything else.
    write_script(bin.filePath("python3"),
                 "case \"$3\" in nvidia) exit 0;; paddleocr) exit 3;; esac\necho broken >&2\nexit 1\n");
    ScopedEnv path_guard("PATH"), pythonpath_guard("PYTHONPATH"), ld_guard("LD_LIBRARY_PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");
    qputenv("PYTHONPATH", "/keep");
    qunsetenv("LD_LIBRARY_PATH");

    ASSERT_FALSE(is_frozen());
    EXPECT_TRUE(is_installed(GPU));
    EXPECT_FALSE(is_installed(PADDLE));
    EXPECT_EQ(
        pip_install_command(PADDLE, {"paddleocr==3.0.0", "paddlepaddle==3.0.0"}),
        QStringList({bin.filePath("python3"), "-m", "pip", "install", "paddleocr==3.0.0", "paddlepaddle==3.0.0"}));

    activate();
    EXPECT_EQ(qgetenv("PYTHONPATH"), "/keep");
    EXPECT_FALSE(qEnvironmentVariableIsSet("LD_LIBRARY_PATH"));
    EXPECT_EQ(qgetenv("PATH"), QFile::encodeName(bin.path()) + ":/usr/bin:/bin");

    write_script(bin.filePath("python3"), "echo 'Traceback: broken site' >&2\nexit 1\n");
    EXPECT_THROW(is_installed(GPU), AddonLookupError);

    // No development Python at all: nothing can be installed in it.
    qputenv("PATH", QFile::encodeName(bin.filePath("empty")));
    EXPECT_FALSE(is_installed(GPU));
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
    const QString gpu_site = addons + "/gpu/Lib/site-packages";
    const QString paddle_site = addons + "/paddle/Lib/site-packages";
    // "gpu" installed with two library folders, a package without one, and a
    // link that leads out of the add-ons folder; "paddle" present but without
    // its probe folder, so not installed.
    for (const char* sub : {"nvidia/cublas/bin", "nvidia/cudnn/bin", "nvidia/nccl/lib"}) make_dir(gpu_site + "/" + sub);
    make_dir(outside.filePath("bin"));
    ASSERT_TRUE(QFile::link(outside.path(), gpu_site + "/nvidia/planted"));
    make_dir(paddle_site + "/paddle/libs");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("SORVANE2_ADDONS_DIR");
    env.insert("PYTHONPATH", "/opt/own");
    env.remove("LD_LIBRARY_PATH");

    // Library folders in listing order, each registered in front of the last.
    QStringList expected_libs;
    for (const QString& entry : QDir(gpu_site + "/nvidia").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted))
        if (entry == "cublas" || entry == "cudnn") expected_libs.prepend(gpu_site + "/nvidia/" + entry + "/bin");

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
