// The private HOME every test and benchmark runs in, and its check that the
// user's own sorvane2 folders got nothing new.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/paths.h"
#include "support/private_home.h"

namespace {

using sorvane::testing::PrivateHome;

// Puts the variables back as they were when the test ends.
class KeptEnvironment {
public:
    KeptEnvironment() {
        for (const char* name : kNames) kept_.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    }
    ~KeptEnvironment() {
        for (const Kept& k : kept_) k.set ? qputenv(k.name, k.value) : qunsetenv(k.name);
    }

private:
    static constexpr const char* kNames[] = {"HOME", "APPDATA", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
    struct Kept {
        const char* name;
        bool set;
        QByteArray value;
    };
    QList<Kept> kept_;
};

bool write(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

TEST(PrivateHome, OnlyNewEntriesInTheUsersOwnFoldersFailTheRun) {
    const KeptEnvironment kept;
    // A stand-in for the user's account: a home with a data folder, an
    // earlier export and a config folder of its own.
    QTemporaryDir user;
    const QString home = user.filePath("home");
    const QString appdata = user.filePath("roaming");
    const QString config = user.filePath("config");
    qputenv("HOME", QFile::encodeName(home));
    qputenv("APPDATA", QFile::encodeName(appdata));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(user.filePath("cache")));
    ASSERT_TRUE(write(home + "/sorvane2/history.sqlite3"));
    ASSERT_TRUE(write(home + "/Documents/sorvane2/Batch Output/1_old/page_001.png"));
    ASSERT_TRUE(write(appdata + "/sorvane2/config.json"));

    const PrivateHome run;
    // The run's own folders, which the export folder follows too.
    EXPECT_EQ(QDir::homePath(), run.home_path());
    EXPECT_EQ(qEnvironmentVariable("APPDATA"), run.appdata_path());
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_CACHE_HOME"));
    EXPECT_TRUE(sorvane::core::batch_output_dir().startsWith(run.home_path() + '/'));
    ASSERT_TRUE(write(run.home_path() + "/Documents/sorvane2/Batch Output/1_job/page_001.png"));
    ASSERT_TRUE(write(run.appdata_path() + "/sorvane2/config.json"));
    ASSERT_TRUE(write(run.home_path() + "/.config/autostart/Sorvane2.desktop"));
    // What a sorvane2 of the user's own does meanwhile.
    ASSERT_TRUE(write(home + "/sorvane2/history.sqlite3", "changed"));
    ASSERT_TRUE(write(home + "/sorvane2/history.sqlite3-journal"));
    EXPECT_EQ(run.new_entries(), QStringList());
    EXPECT_EQ(run.finish(0), 0);
    EXPECT_EQ(run.finish(3), 3);

    // Written where the user's own data folder, exports and autostart
    // entry live.
    ASSERT_TRUE(write(home + "/Documents/sorvane2/Batch Output/1_old/page_002.png"));
    ASSERT_TRUE(write(appdata + "/sorvane2/history.sqlite3"));
    ASSERT_TRUE(write(config + "/autostart/Sorvane2.desktop"));
    const QStringList expected = {
        config + "/autostart/Sorvane2.desktop",
        home + "/Documents/sorvane2/Batch Output/1_old/page_002.png",
        appdata + "/sorvane2/history.sqlite3",
    };
    EXPECT_EQ(run.new_entries(), expected);
    EXPECT_EQ(run.finish(0), 1);
}
