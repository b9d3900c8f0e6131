// The packaged build carries the live-audio packages itself: its own
// process, since the packaged mark stays for the rest of a run.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/paths.h"
#include "live_audio/asr.h"
#include "support/test_helpers.h"

using namespace sorvane::live_audio;

TEST(AsrPackaged, OnlyTheGpuAddOnIsInstalled) {
    sorvane::core::record_install_folder(QCoreApplication::applicationDirPath());
    ASSERT_TRUE(sorvane::core::is_frozen());
    bool started = false;
    detail::set_live_audio_installer({[&](const QStringList&) {
        started = true;
        return QStringList{"/bin/sh", "-c", "exit 0"};
    }});
    QStringList events;
    LiveAudioInstallWorker worker(false);
    QObject::connect(
        &worker, &LiveAudioInstallWorker::failed, &worker, [&](const QString& r) { events << "failed:" + r; },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &LiveAudioInstallWorker::done, &worker, [&] { events << "done"; }, Qt::DirectConnection);
    worker.start();
    ASSERT_TRUE(sorvane::testing::joined(worker));
    EXPECT_EQ(events, QStringList({"failed:Already included in this build."}));
    EXPECT_FALSE(started);
    detail::set_live_audio_installer({});
}
