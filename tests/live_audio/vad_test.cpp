#include "live_audio/vad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "scripted_scorer.h"

using namespace sorvane::live_audio;
using sorvane::testing::ScriptedScorerScope;

namespace {

using Answers = std::vector<std::optional<VadEvent>>;

constexpr double kFrameSeconds = static_cast<double>(VAD_FRAME_SAMPLES) / VAD_SAMPLE_RATE;

// A vowel-like sound: a 140 Hz voice with its harmonics, gently wavering.
std::vector<float> voiced(double seconds) {
    const int n = static_cast<int>(seconds * VAD_SAMPLE_RATE);
    std::vector<float> out(static_cast<std::size_t>(n));
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / VAD_SAMPLE_RATE;
        const double f0 = 140.0 + 15.0 * std::sin(2 * std::numbers::pi * 3.0 * t);
        phase += 2 * std::numbers::pi * f0 / VAD_SAMPLE_RATE;
        double s = 0.0;
        for (int h = 1; h <= 12; ++h) s += std::sin(h * phase) / h;
        out[static_cast<std::size_t>(i)] = static_cast<float>(0.25 * s);
    }
    return out;
}

// A harmonic tone: `f0` with 8 harmonics at 1/h, `amplitude` for the first.
void add_tone(std::vector<float>& out, std::size_t from, std::size_t count, double f0, double amplitude) {
    for (std::size_t i = 0; i < count && from + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / VAD_SAMPLE_RATE;
        double s = 0.0;
        for (int h = 1; h <= 8; ++h) s += std::sin(2 * std::numbers::pi * f0 * h * t) / h;
        out[from + i] += static_cast<float>(amplitude * s);
    }
}

// Gaussian noise of standard deviation `sigma` added over the whole signal.
std::vector<float> with_noise(std::vector<float> audio, float sigma, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, sigma);
    for (float& s : audio) s += noise(random);
    return audio;
}

std::vector<float> silence(double seconds) {
    return std::vector<float>(static_cast<std::size_t>(seconds * VAD_SAMPLE_RATE), 0.0f);
}

std::vector<float> join(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Every answer of `vad` over the whole frames of `audio`.
Answers feed(StreamingVad& vad, const std::vector<float>& audio) {
    Answers answers;
    for (std::size_t at = 0; at + VAD_FRAME_SAMPLES <= audio.size(); at += VAD_FRAME_SAMPLES)
        answers.push_back(vad.process_frame(std::span(audio).subspan(at, VAD_FRAME_SAMPLES)));
    return answers;
}

// The frame indices that carried an answer of `kind`.
std::vector<std::size_t> frames_with(const Answers& answers, VadEvent::Kind kind) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < answers.size(); ++i)
        if (answers[i] && answers[i]->kind == kind) at.push_back(i);
    return at;
}

TEST(FrameAccumulator, CutsAnyChunksIntoWholeFramesInOrder) {
    const struct {
        const char* name;
        std::vector<std::size_t> pushes;
        std::vector<std::size_t> frames;  // returned by each push
        std::vector<std::size_t> left;    // buffered after each push
    } cases[] = {
        {"empty chunk", {0}, {0}, {0}},
        {"empty chunk keeps the buffer", {300, 0}, {0, 0}, {300, 300}},
        {"511 then 1", {511, 1}, {0, 1}, {511, 0}},
        {"1300 at once", {1300}, {2}, {276}},
        {"capture-sized chunks",
         {341, 341, 341, 341, 341, 341, 341, 341},
         {0, 1, 0, 1, 1, 0, 1, 1},
         {341, 170, 511, 340, 169, 510, 339, 168}},
        {"exact frames", {1024}, {2}, {0}},
    };
    for (const auto& c : cases) {
        FrameAccumulator accumulator;
        std::vector<float> pushed;
        std::vector<float> joined;
        for (std::size_t i = 0; i < c.pushes.size(); ++i) {
            std::vector<float> chunk(c.pushes[i]);
            std::iota(chunk.begin(), chunk.end(), static_cast<float>(pushed.size()));
            pushed.insert(pushed.end(), chunk.begin(), chunk.end());
            const std::vector<AudioBlock> frames = accumulator.push(chunk);
            EXPECT_EQ(frames.size(), c.frames[i]) << c.name << ", push " << i;
            EXPECT_EQ(accumulator.buffered().size(), c.left[i]) << c.name << ", push " << i;
            for (const AudioBlock& frame : frames) {
                EXPECT_EQ(frame.size(), static_cast<std::size_t>(VAD_FRAME_SAMPLES)) << c.name;
                joined.insert(joined.end(), frame.begin(), frame.end());
            }
        }
        joined.insert(joined.end(), accumulator.buffered().begin(), accumulator.buffered().end());
        EXPECT_EQ(joined, pushed) << c.name << ": frames and rest must be the input, in order";
    }
}

TEST(FrameAccumulator, FramesOutliveLaterPushes) {
    FrameAccumulator accumulator;
    const std::vector<float> first(600, 1.0f);
    std::vector<AudioBlock> frames = accumulator.push(first);
    ASSERT_EQ(frames.size(), 1u);
    accumulator.push(std::vector<float>(1000, 2.0f));
    EXPECT_EQ(frames[0], AudioBlock(512, 1.0f));
}

// The rule over scores alone: start at the threshold, end only after the
// minimum silence below threshold - 0.15; scores in between change nothing.
TEST(StreamingVadRule, StartsAtThresholdAndEndsAfterMinimumSilence) {
    ScriptedScorerScope scripted;
    const std::vector<float> nineteen_quiet(19, 0.1f);
    std::vector<float> long_silence{0.9f};
    long_silence.insert(long_silence.end(), nineteen_quiet.begin(), nineteen_quiet.end());
    // Expected answers, one character a frame: S start, E end, . none.
    const struct {
        const char* name;
        int min_silence_ms;
        std::vector<float> scores;
        std::string expected;
    } cases[] = {
        {"below threshold never starts", 64, {0.0f, 0.49f, 0.3f}, "..."},
        {"start at the threshold, once", 64, {0.5f, 0.9f, 0.6f}, "S.."},
        {"end after 1024 samples of silence", 64, {0.9f, 0.1f, 0.1f, 0.1f}, "S.E."},
        {"a between score holds the state", 64, {0.9f, 0.4f, 0.4f, 0.4f, 0.3f, 0.3f}, "S....E"},
        {"speech again restarts the silence", 64, {0.9f, 0.1f, 0.8f, 0.1f, 0.1f}, "S...E"},
        {"a between score does not restart it", 64, {0.9f, 0.1f, 0.45f, 0.1f}, "S..E"},
        {"600 ms takes 19 quiet frames", 600, long_silence, "S" + std::string(18, '.') + "E"},
        {"start again after an end", 64, {0.9f, 0.1f, 0.1f, 0.9f}, "S.ES"},
    };
    for (const auto& c : cases) {
        StreamingVad vad(c.min_silence_ms);
        std::string got;
        for (const float score : c.scores) {
            const std::optional<VadEvent> answer = vad.process_frame(std::vector<float>(VAD_FRAME_SAMPLES, score));
            got += !answer ? '.' : answer->kind == VadEvent::Kind::Start ? 'S' : 'E';
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(StreamingVadRule, ResetReachesTheScorerAndLeavesSpeech) {
    ScriptedScorerScope scripted;
    StreamingVad vad(64);
    const std::vector<float> speech(VAD_FRAME_SAMPLES, 0.9f);
    ASSERT_TRUE(vad.process_frame(speech));
    EXPECT_FALSE(vad.process_frame(speech)) << "still in speech";
    vad.reset();
    EXPECT_EQ(scripted.log->resets, 1);
    const std::optional<VadEvent> again = vad.process_frame(speech);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, VadEvent::Kind::Start);
    EXPECT_EQ(again->seconds, 0.0) << "stream time starts over";
}

TEST(StreamingVadRule, ScorerFailureReachesTheCaller) {
    sorvane::live_audio::speech_scorers().replace(
        []() -> std::unique_ptr<SpeechScorer> { throw std::runtime_error("model file missing"); });
    EXPECT_THROW(StreamingVad{}, std::runtime_error);
    sorvane::live_audio::speech_scorers().reset();
}

// The built-in WebRTC scorer on synthetic sound.
TEST(StreamingVad, SilenceStartsNothing) {
    StreamingVad vad;
    const std::vector<float> zeros(VAD_FRAME_SAMPLES, 0.0f);
    EXPECT_FALSE(vad.process_frame(zeros));
    const Answers answers = feed(vad, silence(2.0));
    EXPECT_TRUE(frames_with(answers, VadEvent::Kind::Start).empty());
}

TEST(StreamingVad, VoicedBurstStartsAndEndsAfterTheMinimumSilence) {
    const double burst_seconds = 0.8;
    const std::vector<float> audio = join({silence(0.5), voiced(burst_seconds), silence(2.0)});
    for (const int min_silence_ms : {300, 600}) {
        StreamingVad vad(min_silence_ms);
        const Answers answers = feed(vad, audio);
        const auto starts = frames_with(answers, VadEvent::Kind::Start);
        const auto ends = frames_with(answers, VadEvent::Kind::End);
        ASSERT_EQ(starts.size(), 1u) << min_silence_ms;
        ASSERT_EQ(ends.size(), 1u) << min_silence_ms;
        const double started = starts[0] * kFrameSeconds;
        EXPECT_GE(started, 0.5 - kFrameSeconds) << "not before the burst";
        EXPECT_LT(started, 0.5 + 0.3) << "early in the burst";
        // The frame that says "end" finishes at least the minimum silence
        // after the burst, and not long after that.
        const double ended = (ends[0] + 1) * kFrameSeconds;
        const double burst_end = 0.5 + burst_seconds;
        EXPECT_GE(ended, burst_end + min_silence_ms / 1000.0) << min_silence_ms;
        EXPECT_LT(ended, burst_end + min_silence_ms / 1000.0 + 0.5) << min_silence_ms;
    }
}

TEST(StreamingVad, ResetEqualsANewDetector) {
    const std::vector<float> recorded = join({silence(0.3), voiced(0.6), silence(0.8), voiced(0.4), silence(1.0)});
    StreamingVad fresh;
    const Answers expected = feed(fresh, recorded);
    ASSERT_FALSE(frames_with(expected, VadEvent::Kind::Start).empty());

    StreamingVad reused;
    feed(reused, join({voiced(0.5), silence(0.1)}));  // left in speech, mid-piece
    reused.process_frame(std::vector<float>(VAD_FRAME_SAMPLES, 0.0f));
    reused.reset();
    EXPECT_EQ(feed(reused, recorded), expected);
}

TEST(StreamingVad, InstancesDoNotShareState) {
    const std::vector<float> a = join({voiced(0.6), silence(1.0), voiced(0.6), silence(1.0)});
    const std::vector<float> b = join({silence(0.7), voiced(1.0), silence(1.5)});
    StreamingVad solo_a;
    StreamingVad solo_b;
    const Answers expected_a = feed(solo_a, a);
    const Answers expected_b = feed(solo_b, b);

    StreamingVad left;
    StreamingVad right;
    Answers got_a;
    Answers got_b;
    for (std::size_t at = 0; at + VAD_FRAME_SAMPLES <= a.size() || at + VAD_FRAME_SAMPLES <= b.size();
         at += VAD_FRAME_SAMPLES) {
        if (at + VAD_FRAME_SAMPLES <= a.size())
            got_a.push_back(left.process_frame(std::span(a).subspan(at, VAD_FRAME_SAMPLES)));
        if (at + VAD_FRAME_SAMPLES <= b.size())
            got_b.push_back(right.process_frame(std::span(b).subspan(at, VAD_FRAME_SAMPLES)));
    }
    EXPECT_EQ(got_a, expected_a);
    EXPECT_EQ(got_b, expected_b);
}

}  // namespace

namespace {

std::size_t samples(double seconds) { return static_cast<std::size_t>(seconds * VAD_SAMPLE_RATE); }

std::vector<float> white_noise(double seconds, float sigma) { return with_noise(silence(seconds), sigma, 7); }

std::vector<float> held_chord(double seconds) {
    std::vector<float> out = silence(seconds);
    for (const double f : {261.6, 329.6, 392.0}) add_tone(out, 0, out.size(), f, 0.08);
    return out;
}

// Legato notes of a third of a second, each a step of a scale.
std::vector<float> melody(double seconds) {
    std::vector<float> out = silence(seconds);
    const double scale[] = {261.6, 293.7, 329.6, 349.2, 392.0, 440.0, 493.9, 523.3};
    const std::size_t note = samples(1.0 / 3);
    for (std::size_t at = 0, i = 0; at < out.size(); at += note, ++i)
        add_tone(out, at, note, scale[(i * 5) % 8], 0.2);
    return out;
}

// Speech-like: utterances of four to six voiced syllables (120-250 ms, a
// gliding pitch, soft edges) with short dips between them, and pauses of
// `pause` seconds between utterances. Returns the utterances' spans too.
struct Speech {
    std::vector<float> audio;
    std::vector<std::pair<double, double>> utterances;
};
Speech speech_like(int count, double pause) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> syllable_s(0.12, 0.25), dip_s(0.04, 0.12), pitch(110, 180);
    Speech out;
    out.audio = silence(pause);
    for (int u = 0; u < count; ++u) {
        const double begin = static_cast<double>(out.audio.size()) / VAD_SAMPLE_RATE;
        const int syllables = 4 + u % 3;
        for (int k = 0; k < syllables; ++k) {
            const std::size_t n = samples(syllable_s(random));
            std::vector<float> syllable(n, 0.0f);
            double phase = 0.0;
            const double f_start = pitch(random), f_end = pitch(random);
            for (std::size_t i = 0; i < n; ++i) {
                const double x = static_cast<double>(i) / static_cast<double>(n);
                phase += 2 * std::numbers::pi * (f_start + (f_end - f_start) * x) / VAD_SAMPLE_RATE;
                double v = 0.0;
                for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
                syllable[i] = static_cast<float>(0.25 * std::sin(std::numbers::pi * x) * v);
            }
            out.audio.insert(out.audio.end(), syllable.begin(), syllable.end());
            if (k + 1 < syllables) out.audio.resize(out.audio.size() + samples(dip_s(random)), 0.0f);
        }
        out.utterances.emplace_back(begin, static_cast<double>(out.audio.size()) / VAD_SAMPLE_RATE);
        out.audio.resize(out.audio.size() + samples(pause), 0.0f);
    }
    return out;
}

// Seconds spent in speech by the answers, and whether every start ended.
struct Held {
    double seconds = 0;
    bool all_ended = true;
};
Held held_as_speech(const Answers& answers) {
    Held held;
    std::optional<std::size_t> since;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (!answers[i]) continue;
        if (answers[i]->kind == VadEvent::Kind::Start) since = i;
        if (answers[i]->kind == VadEvent::Kind::End && since) {
            held.seconds += static_cast<double>(i - *since) * kFrameSeconds;
            since.reset();
        }
    }
    if (since) {
        held.all_ended = false;
        held.seconds += static_cast<double>(answers.size() - *since) * kFrameSeconds;
    }
    return held;
}

}  // namespace

// Twenty seconds of a steady sound are not one endless utterance: whatever
// the detector takes for speech at first it lets go of within a few seconds,
// at every minimum silence.
TEST(StreamingVad, SteadySoundsAreLetGoOf) {
    const struct {
        const char* name;
        std::vector<float> audio;
    } cases[] = {
        {"loud white noise", white_noise(20, 0.2f)},
        {"soft white noise", white_noise(20, 0.01f)},
        {"a held chord", held_chord(20)},
        {"a melody", melody(20)},
        {"a melody over noise", with_noise(melody(20), 0.02f, 5)},
    };
    for (const auto& c : cases) {
        for (const int min_silence_ms : {300, 600, 1500}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(min_silence_ms) + " ms");
            StreamingVad vad(min_silence_ms);
            const Held held = held_as_speech(feed(vad, c.audio));
            EXPECT_TRUE(held.all_ended);
            EXPECT_LT(held.seconds, 1.5 + min_silence_ms / 1000.0);
        }
    }
}

// Speech-like sound is still heard: each utterance starts once and ends once
// its pause has lasted the minimum silence, in silence, over steady noise,
// and after the noise alone has long set the floor.
TEST(StreamingVad, EachSpeechLikeUtteranceStartsAndEnds) {
    const Speech speech = speech_like(6, 1.5);
    const struct {
        const char* name;
        std::vector<float> audio;
        double offset;  // seconds before the speech
    } cases[] = {
        {"in silence", speech.audio, 0},
        {"over noise", with_noise(speech.audio, 0.01f, 9), 0},
        {"after ten seconds of noise", with_noise(join({silence(10), speech.audio}), 0.01f, 9), 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamingVad vad(600);
        const Answers answers = feed(vad, c.audio);
        const auto starts = frames_with(answers, VadEvent::Kind::Start);
        const auto ends = frames_with(answers, VadEvent::Kind::End);
        ASSERT_EQ(starts.size(), speech.utterances.size());
        ASSERT_EQ(ends.size(), speech.utterances.size());
        for (std::size_t u = 0; u < speech.utterances.size(); ++u) {
            const auto [begin, end] = speech.utterances[u];
            const double started = static_cast<double>(starts[u]) * kFrameSeconds - c.offset;
            const double ended = static_cast<double>(ends[u] + 1) * kFrameSeconds - c.offset;
            EXPECT_GT(started, begin - 0.1) << u;
            EXPECT_LT(started, begin + 0.3) << u;
            EXPECT_GE(ended, end + 0.6 - kFrameSeconds) << u;
            EXPECT_LT(ended, end + 1.2) << u;
        }
    }
}
