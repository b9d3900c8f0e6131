#include "live_audio/transcribers.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <type_traits>

#include "live_audio/asr.h"
#include "live_audio/live_audio.h"
#include "live_audio/vad.h"
#include "scripted_scorer.h"
#include "support/test_helpers.h"

using namespace sorvane::live_audio;
using sorvane::core::Config;
using sorvane::testing::ScriptedScorerScope;
using namespace std::chrono_literals;

namespace {

// ---- Decisions of plain values ----

TEST(LiveAudioTuning, BacklogAndTrimThresholds) {
    EXPECT_FALSE(detail::should_drop_segmented_backlog(399));
    EXPECT_TRUE(detail::should_drop_segmented_backlog(400));
    EXPECT_TRUE(detail::should_drop_segmented_backlog(3000));
    EXPECT_FALSE(detail::should_trim_interim_window(128'000, 128'000));
    EXPECT_TRUE(detail::should_trim_interim_window(128'001, 128'000));
    EXPECT_TRUE(detail::should_trim_interim_window(128'512, 128'000));
}

TEST(LiveAudioTuning, StreamingDecision) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        detail::StreamingFrame frame;
        detail::StreamingDecision expected;  // interim, finalize, severely behind
    } cases[] = {
        {"small backlog, interval reached", {1000, 320'000, 99, false, 1.0, 1.0}, {true, false, false}},
        {"100 waiting skips the pass", {1000, 320'000, 100, false, 1.0, 1.0}, {false, false, false}},
        {"399 waiting still only skips", {1000, 320'000, 399, false, 5.0, 1.0}, {false, false, false}},
        {"400 waiting cuts", {1000, 320'000, 400, false, 5.0, 1.0}, {false, true, true}},
        {"an end finalizes, no pass", {1000, 320'000, 0, true, 5.0, 1.0}, {false, true, false}},
        {"window full", {320'000, 320'000, 0, false, 5.0, 1.0}, {false, true, false}},
        {"window one short", {319'999, 320'000, 0, false, 5.0, 1.0}, {true, false, false}},
        {"interval not reached", {1000, 320'000, 0, false, 0.999, 1.0}, {false, false, false}},
        {"no pass yet", {1000, 320'000, 0, false, inf, 1.0}, {true, false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::streaming_decision(c.frame), c.expected) << c.name;
}

TEST(LiveAudioTuning, LocalAgreementOnlyGrowsTheStableText) {
    using detail::Agreement;
    // Passes one after another, as a live utterance sends them.
    const struct {
        QString current;
        QString confirmed;  // expected after this pass
    } passes[] = {
        {QStringLiteral("あいう"), QString()},
        {QStringLiteral("あいうえお"), QStringLiteral("あいう")},
        {QStringLiteral("あいうえか"), QStringLiteral("あいうえ")},
        {QStringLiteral("あいか"), QStringLiteral("あいうえ")},
    };
    Agreement state;
    for (const auto& pass : passes) {
        state = detail::apply_local_agreement(state.confirmed, state.previous_pass, pass.current);
        EXPECT_EQ(state.confirmed, pass.confirmed) << pass.current.toStdString();
        EXPECT_EQ(state.previous_pass, pass.current);
    }
    // Longer, agreed by both passes, but not an extension of what is shown.
    EXPECT_EQ(
        detail::apply_local_agreement(QStringLiteral("あい"), QStringLiteral("かきくけ"), QStringLiteral("かきくこ")),
        (Agreement{QStringLiteral("あい"), QStringLiteral("かきくこ")}));
    // Characters outside the basic plane count as one each.
    EXPECT_EQ(detail::apply_local_agreement({}, QStringLiteral("𠮷野家"), QStringLiteral("𠮷野屋")).confirmed,
              QStringLiteral("𠮷野"));
    EXPECT_EQ(detail::apply_local_agreement({}, QStringLiteral("𠮷"), QStringLiteral("𠮟")).confirmed, QString())
        << "same high surrogate, different character";
}

TEST(LiveAudioTuning, DropBacklogKeepsTheNewestTwelve) {
    for (const auto& [queued, dropped] : {std::pair{13, 1}, {12, 0}, {0, 0}, {500, 488}}) {
        ChunkQueue queue;
        for (int i = 0; i < queued; ++i) queue.put(AudioBlock{static_cast<float>(i)});
        EXPECT_EQ(detail::drop_backlog(queue), static_cast<std::size_t>(dropped)) << queued;
        if (queued > 12) {
            EXPECT_EQ(queue.get_nowait(), AudioBlock{static_cast<float>(queued - 12)}) << queued;
        }
    }
}

// ---- The listening loops on a real queue, a scripted detector and a fake
// speech engine ----

constexpr float kSpeech = 0.9f;
constexpr float kQuiet = 0.0f;

// One recognition as the engine saw it.
struct Call {
    bool window;              // the speed profile
    std::vector<int> frames;  // indices of the frames it covered
    std::size_t queued;       // blocks waiting meanwhile
};

// What the engine answers: texts, or an error text to throw.
struct Reply {
    QStringList texts;
    QString failure;
};

struct Engine {
    std::mutex mutex;
    std::vector<Call> calls;
    std::deque<Reply> window_replies;   // the last one repeats
    std::deque<Reply> segment_replies;  // the last one repeats
    std::shared_ptr<ChunkQueue> queue;
};

class FakeModel : public WhisperModel {
public:
    explicit FakeModel(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}
    std::vector<RunnerSegment> transcribe(std::span<const float> audio, const DecodeOptions& options) override {
        std::lock_guard lock(engine_->mutex);
        Call call{options.beam_size == 1, {}, engine_->queue->size()};
        // Sample 1 of every frame holds its index.
        for (std::size_t at = 1; at < audio.size(); at += VAD_FRAME_SAMPLES)
            call.frames.push_back(static_cast<int>(audio[at]));
        engine_->calls.push_back(call);
        std::deque<Reply>& replies = call.window ? engine_->window_replies : engine_->segment_replies;
        if (replies.empty()) return {};
        const Reply reply = replies.front();
        if (replies.size() > 1) replies.pop_front();
        if (!reply.failure.isEmpty()) throw std::runtime_error(reply.failure.toStdString());
        std::vector<RunnerSegment> segments;
        for (const QString& text : reply.texts) segments.push_back(RunnerSegment{text, 0.0, 1.0, -0.2, 0.1});
        return segments;
    }

private:
    std::shared_ptr<Engine> engine_;
};

class FakeRunner : public WhisperRunner {
public:
    explicit FakeRunner(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}
    bool load_fails = false;
    bool available() const override { return true; }
    QString name() const override { return QStringLiteral("fake-runner"); }
    std::optional<QString> repository_for(const QString&) const override { return QStringLiteral("org/model"); }
    std::shared_ptr<WhisperModel> load(const ModelLoad&) override {
        if (load_fails) throw std::runtime_error("weights are corrupt");
        return std::make_shared<FakeModel>(engine_);
    }

private:
    std::shared_ptr<Engine> engine_;
};

// The signals in the order they came, one line each.
struct Record {
    std::mutex mutex;
    QStringList lines;
    void add(const QString& line) {
        std::lock_guard lock(mutex);
        lines.append(line);
    }
};

QString window_line(const QString& confirmed, const QString& tail) {
    return QStringLiteral("window ") + confirmed + QLatin1Char('|') + tail;
}

class Transcribers : public ::testing::Test {
protected:
    std::shared_ptr<ChunkQueue> queue = std::make_shared<ChunkQueue>();
    std::shared_ptr<Engine> engine = std::make_shared<Engine>();
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>(engine);
    ScriptedScorerScope scripted;
    Config cfg;
    Record record;
    int next_frame = 0;
    std::deque<AudioBlock> pending;  // blocks that run() feeds

    void SetUp() override {
        engine->queue = queue;
        detail::reset_engine();
        set_whisper_runner(runner);
        cfg.live_audio_vad_silence_ms = 64;  // an end on the second quiet frame
    }
    void TearDown() override {
        detail::reset_engine();
        set_whisper_runner(nullptr);
    }

    // Adds `count` frames of one kind, each its own block; sample 0 is the
    // detector's score, the others the frame's index.
    void frames(int count, float score) {
        for (int i = 0; i < count; ++i) {
            AudioBlock frame(VAD_FRAME_SAMPLES, static_cast<float>(next_frame));
            frame[0] = score;
            pending.push_back(std::move(frame));
            ++next_frame;
        }
    }
    void queue_all() {
        for (AudioBlock& block : pending) queue->put(std::move(block));
        pending.clear();
    }
    // Speech then the two quiet frames that end it.
    void utterance(int speech_frames) {
        frames(speech_frames, kSpeech);
        frames(2, kQuiet);
    }

    template <class T>
    std::unique_ptr<T> make() {
        auto t = std::make_unique<T>(queue, cfg);
        QObject::connect(t.get(), &Transcriber::ready, [this] { record.add(QStringLiteral("ready")); });
        QObject::connect(t.get(), &Transcriber::error,
                         [this](const QString& m) { record.add(QStringLiteral("error ") + m); });
        QObject::connect(t.get(), &Transcriber::utterance_finalized,
                         [this](const QString& text) { record.add(QStringLiteral("final ") + text); });
        if constexpr (std::is_same_v<T, StreamingTranscriber>)
            QObject::connect(t.get(), &StreamingTranscriber::window_updated,
                             [this](const QString& c, const QString& tail) { record.add(window_line(c, tail)); });
        return t;
    }

    enum class Feed { Live, AllAtOnce };
    // Feeds the blocks, live (never more than 20 waiting, so no backlog rule
    // applies) or all before the start, and stops once every block has been
    // taken: the block in hand is finished before the stop is seen.
    void run(Transcriber& t, Feed feed = Feed::Live) {
        if (feed == Feed::AllAtOnce) queue_all();
        t.start();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        auto running = [&] { return !t.isFinished() && std::chrono::steady_clock::now() < deadline; };
        for (AudioBlock& block : pending) {
            while (queue->size() >= 20 && running()) std::this_thread::sleep_for(1ms);
            queue->put(std::move(block));
        }
        pending.clear();
        while (queue->size() > 0 && running()) std::this_thread::sleep_for(2ms);
        t.stop();
        ASSERT_TRUE(sorvane::testing::joined(t));
    }

    std::vector<Call> calls(bool window) {
        std::vector<Call> out;
        for (const Call& c : engine->calls)
            if (c.window == window) out.push_back(c);
        return out;
    }
};

std::vector<int> range(int first, int last) {  // both included
    std::vector<int> out;
    for (int i = first; i <= last; ++i) out.push_back(i);
    return out;
}

TEST_F(Transcribers, SegmentedPutsThePreRollBeforeTheStartFrameAndJoinsSegments) {
    engine->segment_replies = {{{QStringLiteral("こんにちは"), QStringLiteral("世界")}, {}}};
    frames(20, kQuiet);  // frames 0..19
    utterance(5);        // 20..24 speech, 25..26 quiet
    auto t = make<SegmentedTranscriber>();
    run(*t);
    EXPECT_EQ(record.lines, (QStringList{QStringLiteral("ready"), QStringLiteral("final こんにちは世界")}));
    ASSERT_EQ(engine->calls.size(), 1u);
    EXPECT_FALSE(engine->calls[0].window);
    EXPECT_EQ(engine->calls[0].frames, range(8, 26)) << "the newest 12 quiet frames, then the utterance";
}

TEST_F(Transcribers, SegmentedReframesCaptureSizedBlocks) {
    // The same stream cut into 341-sample blocks, as a 48 kHz device gives.
    std::vector<float> stream;
    for (int i = 0; i < 30; ++i) {
        AudioBlock frame(VAD_FRAME_SAMPLES, static_cast<float>(i));
        frame[0] = (i >= 15 && i < 25) ? kSpeech : kQuiet;
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    for (std::size_t at = 0; at < stream.size(); at += 341)
        queue->put(AudioBlock(stream.begin() + at, stream.begin() + std::min(at + 341, stream.size())));
    engine->segment_replies = {{{QStringLiteral("はい")}, {}}};
    auto t = make<SegmentedTranscriber>();
    run(*t);
    ASSERT_EQ(engine->calls.size(), 1u);
    EXPECT_EQ(engine->calls[0].frames, range(3, 26));
}

TEST_F(Transcribers, SegmentedCutsALongUtteranceAtItsLimitAndResetsOnlyThen) {
    engine->segment_replies = {{{QStringLiteral("長い")}, {}}};
    frames(1000, kSpeech);  // never a pause
    frames(2, kQuiet);      // then a natural end
    auto t = make<SegmentedTranscriber>();
    run(*t);
    const std::vector<Call> got = calls(false);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].frames.size() * VAD_FRAME_SAMPLES, 480'256u) << "the 938th frame brings it to 480,000 samples";
    EXPECT_EQ(got[0].frames.back(), 937);
    EXPECT_EQ(got[1].frames, range(938, 1001)) << "speech that goes on opens a new utterance";
    EXPECT_EQ(scripted.log->resets, 1) << "after the cut, not after the natural end";
}

TEST_F(Transcribers, SegmentedEmitsNothingForBlankText) {
    engine->segment_replies = {{{QStringLiteral(" "), QStringLiteral("\u3000")}, {}}, {{}, {}}};
    utterance(3);
    utterance(3);
    auto t = make<SegmentedTranscriber>();
    run(*t);
    EXPECT_EQ(engine->calls.size(), 2u);
    EXPECT_EQ(record.lines, QStringList{QStringLiteral("ready")});
}

TEST_F(Transcribers, FailedRecognitionIsReportedAndListeningGoesOn) {
    engine->segment_replies = {{{}, QStringLiteral("decoder crashed")}, {{QStringLiteral("次")}, {}}};
    utterance(3);
    utterance(3);
    auto t = make<SegmentedTranscriber>();
    run(*t);
    EXPECT_EQ(record.lines,
              (QStringList{QStringLiteral("ready"), QStringLiteral("error Transcription failed: decoder crashed"),
                           QStringLiteral("final 次")}));
}

TEST_F(Transcribers, StopMidUtteranceEmitsNothing) {
    frames(40, kSpeech);
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming);
        cfg.live_audio_streaming_interval_s = 1e9;  // one live pass at most
        if (streaming) {
            frames(40, kSpeech);
            auto t = make<StreamingTranscriber>();
            run(*t);
        } else {
            auto t = make<SegmentedTranscriber>();
            run(*t);
        }
        EXPECT_TRUE(calls(false).empty()) << "no final recognition";
    }
    EXPECT_FALSE(record.lines.join('\n').contains(QStringLiteral("final")));
}

TEST_F(Transcribers, StartUpFailures) {
    const struct {
        const char* name;
        bool model_fails;
        bool detector_fails;
        QStringList expected;
    } cases[] = {
        {"model", true, false, {QStringLiteral("error Could not load the Whisper model.")}},
        {"detector",
         false,
         true,
         {QStringLiteral("ready"), QStringLiteral("error Could not load speech detection: no detector model")}},
    };
    for (const auto& c : cases) {
        for (const bool streaming : {false, true}) {
            detail::reset_engine();
            record.lines.clear();
            runner->load_fails = c.model_fails;
            if (c.detector_fails)
                speech_scorers().replace(
                    []() -> std::unique_ptr<SpeechScorer> { throw std::runtime_error("no detector model"); });
            utterance(3);
            queue_all();
            std::unique_ptr<Transcriber> t;
            if (streaming)
                t = make<StreamingTranscriber>();
            else
                t = make<SegmentedTranscriber>();
            t->start();
            ASSERT_TRUE(sorvane::testing::joined(*t)) << c.name << ": the run ends by itself";
            EXPECT_EQ(record.lines, c.expected) << c.name << (streaming ? ", streaming" : ", segmented");
            EXPECT_TRUE(engine->calls.empty());
            speech_scorers().reset();
            while (queue->get_nowait()) {
            }
        }
    }
}

TEST_F(Transcribers, SegmentedDropsTheBacklogOnlyAfterARecognition) {
    // No speech: every waiting block is heard, however many.
    frames(460, kQuiet);
    {
        auto t = make<SegmentedTranscriber>();
        run(*t, Feed::AllAtOnce);
    }
    EXPECT_EQ(scripted.log->frames, 460);

    // After a recognition with 450 waiting, only the newest 12 are heard.
    scripted.log->frames = 0;
    utterance(3);
    frames(450, kQuiet);
    auto t = make<SegmentedTranscriber>();
    run(*t, Feed::AllAtOnce);
    ASSERT_EQ(engine->calls.size(), 1u);
    EXPECT_EQ(scripted.log->frames, 5 + 12);
}

TEST_F(Transcribers, StreamingWindowSequenceAndResetAfterFinalizing) {
    cfg.live_audio_streaming_interval_s = 0.0;  // a live pass on every in-speech frame
    auto text = [](const char* s) { return Reply{{QString::fromUtf8(s)}, {}}; };
    engine->window_replies = {text("あいう"), text("あいうえお"), text("あいうえか"), text("あいか"),
                              text("あいか"), text("かきく"),     text("かきく")};
    engine->segment_replies = {text("あいうえか。"), text("かきく。")};
    utterance(4);  // passes on frames 0..4; frame 5 ends it
    utterance(1);
    auto t = make<StreamingTranscriber>();
    run(*t);
    EXPECT_EQ(record.lines, (QStringList{
                                QStringLiteral("ready"),
                                window_line({}, QStringLiteral("あいう")),
                                window_line(QStringLiteral("あいう"), QStringLiteral("えお")),
                                window_line(QStringLiteral("あいうえ"), QStringLiteral("か")),
                                window_line(QStringLiteral("あいうえ"), {}),
                                window_line(QStringLiteral("あいうえ"), {}),
                                QStringLiteral("final あいうえか。"),
                                window_line({}, QStringLiteral("かきく")),
                                window_line(QStringLiteral("かきく"), {}),
                                QStringLiteral("final かきく。"),
                            }));
    EXPECT_EQ(calls(false).at(0).frames, range(0, 5));
    EXPECT_EQ(calls(true).at(4).frames, range(0, 4));
}

TEST_F(Transcribers, StreamingTrimsTheLiveWindowToItsNewerHalf) {
    cfg.live_audio_streaming_interval_s = 0.0;
    engine->window_replies = {{{QStringLiteral("あいう")}, {}}};
    frames(254, kSpeech);
    auto t = make<StreamingTranscriber>();
    run(*t);
    const std::vector<Call> passes = calls(true);
    ASSERT_EQ(passes.size(), 254u);
    EXPECT_EQ(passes[250].frames, range(0, 250)) << "251 frames: 128,512 samples, over the limit";
    EXPECT_EQ(passes[251].frames, range(125, 251)) << "126 kept, then the new frame";
    // The trimming pass locks what was confirmed and shows the whole pass as
    // the tail; agreement then starts afresh over the shorter window.
    // lines[0] is "ready", lines[k + 1] the pass on frame k.
    ASSERT_EQ(record.lines.size(), 1u + 254u);
    EXPECT_EQ(record.lines[250], window_line(QStringLiteral("あいう"), {}));
    EXPECT_EQ(record.lines[251], window_line(QStringLiteral("あいう"), QStringLiteral("あいう")));
    EXPECT_EQ(record.lines[252], window_line(QStringLiteral("あいう"), QStringLiteral("あいう")));
    EXPECT_EQ(record.lines[253], window_line(QStringLiteral("あいうあいう"), {}));
    EXPECT_TRUE(calls(false).empty());
}

TEST_F(Transcribers, StreamingCutsAtTheWindowLimitAndResets) {
    cfg.live_audio_streaming_interval_s = 1e9;  // only the very first in-speech frame
    frames(700, kSpeech);
    frames(2, kQuiet);
    auto t = make<StreamingTranscriber>();
    run(*t);
    const std::vector<Call> finals = calls(false);
    ASSERT_EQ(finals.size(), 2u);
    EXPECT_EQ(finals[0].frames.size() * VAD_FRAME_SAMPLES, 320'000u);
    EXPECT_EQ(finals[1].frames, range(625, 701));
    EXPECT_EQ(scripted.log->resets, 1);
    EXPECT_EQ(calls(true).size(), 1u)
        << "the first pass needs no earlier one; the clock is not reset between utterances";
}

TEST_F(Transcribers, StreamingDropsASevereBacklogBeforeRecognising) {
    cfg.live_audio_streaming_interval_s = 0.0;
    frames(3, kSpeech);
    frames(450, kQuiet);
    auto t = make<StreamingTranscriber>();
    run(*t, Feed::AllAtOnce);
    ASSERT_FALSE(engine->calls.empty());
    const Call& first = engine->calls.front();
    EXPECT_FALSE(first.window) << "no live pass that far behind";
    EXPECT_EQ(first.frames, std::vector<int>{0});
    EXPECT_EQ(first.queued, 12u);
    EXPECT_EQ(scripted.log->resets, 1);
    EXPECT_EQ(scripted.log->frames, 1 + 12);
}

TEST_F(Transcribers, StreamingSendsNoUpdateForAFailedPass) {
    cfg.live_audio_streaming_interval_s = 0.0;
    engine->window_replies = {{{}, QStringLiteral("out of memory")}, {{QStringLiteral("あ")}, {}}};
    frames(3, kSpeech);
    auto t = make<StreamingTranscriber>();
    run(*t);
    EXPECT_EQ(record.lines,
              (QStringList{QStringLiteral("ready"), QStringLiteral("error Transcription failed: out of memory"),
                           window_line({}, QStringLiteral("あ")), window_line(QStringLiteral("あ"), {})}));
}

}  // namespace
