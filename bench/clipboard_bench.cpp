// From another program's copy of a Japanese sentence (xclip taking the X11
// clipboard) to the lookup popup mapped on screen, in the built program on a
// private Xvfb display with trayer as the tray. The time includes the fixed
// 150 ms read delay after the change signal, the breakdown of the sentence
// over the dictionary data in the source tree, and the warning balloon that
// a missing DeepL key brings (no key: nothing goes out to a translator).
//
// The first copy of a fresh process is reported apart from later copies: it
// is made a set time after the "Ready" balloon (the argument, in ms), each
// time in a new process. Later copies rotate over different sentences.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/process_memory.h"
#include "support/program_desk.h"
#include "support/private_home.h"

namespace {

using sorvane::bench::mapped_files_mib;
using sorvane::bench::memory_mib;
using sorvane::bench::resident_mib;

const char* const kSentences[] = {
    "昨日は友達と新しい映画を見に行ったが、とても面白かったです。",
    "明日は雨が降るかもしれないから、傘を持って行ったほうがいいよ。",
    "このアプリは画面が分かりやすく、初心者にも使いやすいと評判だ。",
    "静かな森の中を歩いていると、遠くから鳥の鳴き声が聞こえてきた。",
    "会議は午後三時から始まる予定でしたが、部長の到着が遅れた。",
    "新しい携帯電話を買ったけれど、設定がよく分からなくて困っている。",
    "もし時間があれば、週末に一緒に美術館へ行きませんか。",
    "先生に質問したかったのに、授業が終わるとすぐに帰ってしまった。",
    "冷蔵庫の中に牛乳と卵が残っているか、確かめてくれる？",
    "試験の結果が発表されるまで、落ち着かない日々を過ごした。",
    "図書館で借りた小説を、返却期限までに読み終えられなかった。",
    "山の頂上から見下ろす景色は、言葉にできないほど美しかった。",
    "病院の待合室は混んでいて、診察まで二時間近くかかった。",
    "市役所で住民票を取るには、本人確認の書類が必要です。",
    "彼は緊張のあまり、用意していた挨拶の言葉を忘れてしまった。",
    "この薬は食後に一錠ずつ、一日三回飲んでください。",
    "姉は趣味で陶芸を始め、自分で焼いた茶碗を使っている。",
    "電車が遅れたせいで、大事な面接に間に合わなかった。",
    "母が作ってくれた弁当には、いつも卵焼きが入っていた。",
    "この地域では、冬になると雪が二メートル以上積もることもある。",
    "新入社員の歓迎会は、会社の近くの居酒屋で開かれた。",
    "天気予報によると、週末は全国的に晴れて暖かくなるそうだ。",
    "議論が白熱して、会議は予定より一時間も長引いてしまった。",
    "この橋は百年以上前に建てられ、今も多くの人が渡っている。",
    "空港の売店で、家族へのお土産にお菓子をたくさん買った。",
    "選挙の投票率は、前回を大きく下回る結果となった。",
    "海岸に打ち上げられたごみを、ボランティアが拾い集めた。",
    "渋滞を避けるために、いつもより一時間早く家を出た。",
    "体育館の屋根が古くなって、雨漏りがするようになった。",
    "工場の移転に伴い、多くの従業員が転勤を余儀なくされた。",
};

struct Setting : sorvane::bench::ProgramDesk {
    QProcess program;

    ~Setting() {
        program.kill();
        program.waitForFinished();
    }

    bool copy(const QByteArray& text) const {
        QProcess xclip;
        xclip.setProcessEnvironment(environment());
        xclip.start(QStandardPaths::findExecutable("xclip"), {"-selection", "clipboard"});
        if (!xclip.waitForStarted()) return false;
        xclip.write(text);
        xclip.closeWriteChannel();
        return xclip.waitForFinished();
    }

    // Starts the program; empty when it came up, else why not. Without
    // `ocr_data` its OCR engine finds no language data, so none is loaded
    // at start.
    QString start(bool ocr_data = true) {
        if (!desk.error().isEmpty()) return desk.error();
        if (QStandardPaths::findExecutable("xclip").isEmpty()) return "xclip is needed";
        QProcessEnvironment env = environment();
        if (!ocr_data) env.insert("TESSDATA_PREFIX", root.filePath("no-ocr-data"));
        program.setProcessEnvironment(env);
        program.start(SORVANE2_PROGRAM);
        QElapsedTimer wait;
        wait.start();
        // Seen once is enough: a second look may miss it while windows come and go.
        quint32 ready = 0;
        while ((ready = balloon()) == 0 && wait.elapsed() < 60000) QThread::msleep(2);
        return ready == 0 ? "no Ready balloon within 60 s" : QString();
    }

    void stop() {
        program.kill();
        program.waitForFinished();
        while (balloon() != 0) QThread::msleep(5);
    }

    int stray_popups = 0;  // open before a copy: not made by it

    // Copies `text` and waits for the popup; seconds, or a negative value.
    double copy_to_popup(const QByteArray& text) {
        // One left open (a second popup for an earlier copy) would be taken
        // for this copy's own.
        for (quint32 stray = 0; (stray = this->popup()) != 0;) {
            ++stray_popups;
            desk.close_window(stray);
            QElapsedTimer closing;
            closing.start();
            while (this->popup() == stray && closing.elapsed() < 5000) QThread::msleep(5);
        }
        QElapsedTimer t;
        t.start();
        if (!copy(text)) return -1;
        quint32 popup = 0;
        while ((popup = this->popup()) == 0 && t.elapsed() < 30000) QThread::usleep(500);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        if (popup == 0) return -1;
        desk.close_window(popup);
        while (this->popup() != 0) QThread::msleep(5);
        return seconds;
    }
};

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

void BM_FirstCopyToPopup(benchmark::State& state) {
    std::vector<double> ms;
    std::size_t next = 0;
    for (auto _ : state) {
        Setting s;
        if (const QString error = s.start(); !error.isEmpty()) {
            state.SkipWithError(error.toLatin1().constData());
            return;
        }
        QThread::msleep(state.range(0));
        const double seconds = s.copy_to_popup(kSentences[next++ % std::size(kSentences)]);
        s.stop();
        if (seconds < 0) {
            state.SkipWithError("no popup within 30 s");
            return;
        }
        ms.push_back(seconds * 1000);
        state.SetIterationTime(seconds);
    }
    state.counters["median_ms"] = median(ms);
}
BENCHMARK(BM_FirstCopyToPopup)
    ->ArgName("ms_after_ready")
    ->Arg(200)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_LaterCopiesToPopup(benchmark::State& state) {
    Setting s;
    if (const QString error = s.start(); !error.isEmpty()) {
        state.SkipWithError(error.toLatin1().constData());
        return;
    }
    QThread::msleep(1000);
    if (s.copy_to_popup("準備ができました。") < 0) {  // the first copy, not counted here
        state.SkipWithError("no popup within 30 s");
        return;
    }
    std::vector<double> ms;
    std::size_t next = 0;
    for (auto _ : state) {
        // Change signals closer than half a second apart are ignored.
        QThread::msleep(600);
        const double seconds = s.copy_to_popup(kSentences[next++ % std::size(kSentences)]);
        if (seconds < 0) {
            state.SkipWithError("no popup within 30 s");
            return;
        }
        ms.push_back(seconds * 1000);
        state.SetIterationTime(seconds);
    }
    state.counters["median_ms"] = median(ms);
    state.counters["stray_popups"] = s.stray_popups;
}
BENCHMARK(BM_LaterCopiesToPopup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void print_mapped_files(const char* when, qint64 pid) {
    std::fprintf(stderr, "%s:\n", when);
    const auto files = mapped_files_mib(pid);
    for (std::size_t i = 0; i < files.size() && i < 8; ++i)
        std::fprintf(stderr, "%7.1f MiB %s\n", files[i].first,
                     files[i].second.isEmpty() ? "(anonymous)" : files[i].second.constData());
}

// Resident memory of the program three seconds after 100 lookups, each
// popup closed again, and once a minute without lookups has let the
// analyser's dictionary pages go (checked every 15 s); then what the next
// copy costs, against the median of the copies before. With and without the
// OCR engine the start loads.
void BM_IdleMemoryAfterLookups(benchmark::State& state) {
    for (auto _ : state) {
        Setting s;
        if (const QString error = s.start(state.range(0) != 0); !error.isEmpty()) {
            state.SkipWithError(error.toLatin1().constData());
            return;
        }
        std::vector<double> ms;
        for (std::size_t i = 0; i < 100; ++i) {
            QThread::msleep(550);
            const double seconds = s.copy_to_popup(kSentences[i % std::size(kSentences)] + QByteArray::number(int(i)));
            if (seconds < 0) {
                state.SkipWithError("no popup within 30 s");
                return;
            }
            ms.push_back(seconds * 1000);
        }
        const qint64 pid = s.program.processId();
        QThread::msleep(3000);
        state.counters["rss_MiB"] = resident_mib(pid);
        state.counters["anonymous_MiB"] = memory_mib("Anonymous:", pid);
        print_mapped_files("3 s after the last lookup", pid);
        QThread::msleep(80000 - 3000);
        state.counters["rss_after_release_MiB"] = resident_mib(pid);
        print_mapped_files("80 s after the last lookup", pid);
        const double seconds = s.copy_to_popup("久しぶりに図書館で静かに本を読んだ。");
        state.counters["copy_median_ms"] = median(ms);
        state.counters["copy_after_release_ms"] = seconds * 1000;
        s.stop();
    }
}
BENCHMARK(BM_IdleMemoryAfterLookups)
    ->ArgName("ocr_engine")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return home.finish(0);
}
