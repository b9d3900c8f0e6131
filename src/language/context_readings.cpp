#include "language/context_readings.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace sorvane::language::detail {

namespace {

constexpr int kPos1 = 0, kPos2 = 1, kCForm = 5, kLemma = 7, kOrthBase = 10, kIForm = 14, kKana = 20, kKanaBase = 21, kFormBase = 23;

using Words = std::initializer_list<std::string_view>;

bool one_of(std::string_view s, Words words) { return std::find(words.begin(), words.end(), s) != words.end(); }

// UniDic's lemma without the loan word's source or the sense after a hyphen.
std::string_view lemma_of(const char* feature) {
    std::string_view lemma = feature_column(feature, kLemma);
    if (const std::size_t dash = lemma.find('-'); dash != std::string_view::npos && dash > 0) lemma = lemma.substr(0, dash);
    return lemma;
}

std::string_view column(const PathWord& w, int n) { return feature_column(w.feature, n); }

const PathWord* word_at(const std::vector<PathWord>& path, std::size_t at, int offset) {
    const auto i = std::ptrdiff_t(at) + offset;
    if (i < 0 || i >= std::ptrdiff_t(path.size())) return nullptr;
    return &path[std::size_t(i)];
}

bool is_particle(const PathWord* w, Words surfaces) {
    return w && column(*w, kPos1) == "助詞" && one_of(w->surface, surfaces);
}

bool ends_phrase(const PathWord& w) {
    const std::string_view pos1 = column(w, kPos1);
    return pos1 == "補助記号" || pos1 == "空白";
}

// Whether a word within `before` words before or `after` words after `at`
// (not past punctuation) has one of `lemmas` as its lemma or dictionary form.
bool near(const std::vector<PathWord>& path, std::size_t at, int before, int after, Words lemmas) {
    auto hit = [&](const PathWord& w) {
        return one_of(lemma_of(w.feature), lemmas) || one_of(feature_column(w.feature, kOrthBase), lemmas);
    };
    for (int k = 1; k <= before; ++k) {
        const PathWord* w = word_at(path, at, -k);
        if (!w || ends_phrase(*w)) break;
        if (hit(*w)) return true;
    }
    for (int k = 1; k <= after; ++k) {
        const PathWord* w = word_at(path, at, k);
        if (!w || ends_phrase(*w)) break;
        if (hit(*w)) return true;
    }
    return false;
}

// The candidate that is the same kind of word in the same inflection as the
// chosen one and meets `wanted`.
template <typename Pred>
const char* candidate(const PathWord& chosen, const std::function<Candidates()>& candidates, Pred wanted) {
    const std::string_view pos1 = column(chosen, kPos1), form = column(chosen, kCForm);
    for (const char* f : candidates()) {
        if (f == chosen.feature) continue;
        if (feature_column(f, kPos1) != pos1 || feature_column(f, kCForm) != form) continue;
        if (wanted(f)) return f;
    }
    return nullptr;
}

// Another candidate with the same lemma read `kana`, else that reading.
ContextChoice reading(const PathWord& chosen, const std::function<Candidates()>& candidates, std::string_view kana) {
    const std::string_view lemma = lemma_of(chosen.feature);
    ContextChoice c;
    c.feature = candidate(chosen, candidates,
                          [&](const char* f) { return lemma_of(f) == lemma && feature_column(f, kKana) == kana; });
    if (!c.feature) c.kana = kana;
    return c;
}

// Another candidate with `lemma` whose dictionary form reads `base` (any
// reading when empty).
ContextChoice word(const PathWord& chosen, const std::function<Candidates()>& candidates, std::string_view lemma,
                   std::string_view base = {}) {
    ContextChoice c;
    c.feature = candidate(chosen, candidates, [&](const char* f) {
        return lemma_of(f) == lemma && (base.empty() || feature_column(f, kKanaBase) == base) &&
               feature_column(f, kIForm) != "濁音形";
    });
    return c;
}

// Words whose formal reading the analyser prefers, with the everyday one.
struct Everyday {
    std::string_view surface, formal, everyday;
};
constexpr std::array<Everyday, 6> kEveryday{{
    {"日本", "ニッポン", "ニホン"},
    {"私", "ワタクシ", "ワタシ"},
    {"明日", "アス", "アシタ"},
    {"明後日", "ミョウゴニチ", "アサッテ"},
    {"一昨年", "イッサクネン", "オトトシ"},
    {"昨夜", "サクヤ", "ユウベ"},
}};

// Words written in kana whose headword the words around decide: by the
// reading of their dictionary form, each headword with the words that go with
// it (the commoner headword first).
struct KanaWord {
    std::string_view base;  // katakana reading of the dictionary form
    std::string_view lemma;
    Words cues;
};
const KanaWord kKanaWords[] = {
    {"カミ", "髪", {"切る", "洗う", "乾かす", "染める", "伸ばす", "結ぶ", "とかす", "梳かす", "セット", "長い", "短い", "ブラシ", "シャンプー", "黒い"}},
    {"カミ", "紙", {"書く", "折る", "貼る", "包む", "印刷", "破る", "コピー", "メモ", "白い"}},
    {"カミ", "神", {"祈る", "信じる", "様", "さま", "願う"}},
    {"ハシ", "箸", {"食べる", "使う", "持つ", "つまむ", "ご飯"}},
    {"ハシ", "橋", {"渡る", "わたる", "架ける", "掛ける", "通る", "落ちる"}},
    {"アメ", "雨", {"降る", "ふる", "止む", "やむ", "強い", "濡れる", "傘"}},
    {"アメ", "飴", {"舐める", "なめる", "しゃぶる"}},
    {"ハナ", "花", {"咲く", "さく", "散る", "飾る", "植える", "枯れる", "綺麗", "きれい"}},
    {"ハナ", "鼻", {"かむ", "擤む", "詰まる", "高い", "低い", "ほじる"}},
    {"クモ", "雲", {"浮かぶ", "流れる", "白い", "空"}},
    {"クモ", "蜘蛛", {"巣", "這う"}},
    {"カキ", "柿", {"食べる", "剥く", "むく", "熟れる"}},
    {"アツイ", "暑い", {"今日", "夏", "部屋", "天気", "日", "外", "今年", "きょう", "なつ", "毎日"}},
    {"アツイ", "熱い", {"茶", "ちゃ", "コーヒー", "湯", "ゆ", "スープ", "風呂", "熱", "鍋"}},
    {"アツイ", "厚い", {"本", "壁", "辞書", "コート"}},
    {"カエル", "帰る", {"家", "いえ", "うち", "国", "くに", "故郷", "実家", "家族", "早い", "はやく"}},
    {"カク", "書く", {"手紙", "てがみ", "字", "名前", "なまえ", "作文", "日記", "漢字", "レポート", "メール"}},
    {"カク", "描く", {"絵", "え", "漫画", "地図"}},
    {"サケ", "酒", {"飲む", "のむ", "酔う", "よう"}},
    {"サケ", "鮭", {"焼く", "釣る", "川"}},
    {"カゼ", "風", {"強い", "つよい", "吹く", "ふく", "冷たい", "涼しい", "すずしい"}},
    {"カゼ", "風邪", {"引く", "ひく", "治る", "なおる", "薬"}},
    {"ボウシ", "帽子", {"被る", "かぶる", "脱ぐ", "ぬぐ"}},
};

bool is_hiragana(std::string_view utf8) {
    // Every character of hiragana is three bytes from E3 81 81 to E3 82 9F.
    if (utf8.empty() || utf8.size() % 3 != 0) return false;
    for (std::size_t i = 0; i < utf8.size(); i += 3) {
        const auto a = static_cast<unsigned char>(utf8[i]), b = static_cast<unsigned char>(utf8[i + 1]);
        if (a != 0xE3 || (b != 0x81 && b != 0x82)) return false;
    }
    return true;
}

// Words of food and eating: they make 辛い hot and 生物 raw food.
const Words kFood = {"カレー", "ラーメン", "料理", "味", "食べ物", "唐辛子", "スープ", "キムチ", "ソース", "山葵",
                         "わさび", "辛子", "胡椒", "食べる", "飲む", "口", "舌", "甘い", "塩", "鍋", "味噌", "醤油",
                         "香辛料", "スパイス", "食事", "刺身", "寿司", "肉", "魚", "野菜", "酒", "冷蔵", "冷蔵庫",
                         "腐る", "早め", "召し上がる", "傷む", "食品", "弁当", "麻婆", "豆腐", "たれ", "タレ", "物", "もの"};

}  // namespace

std::string_view feature_column(const char* feature, int n) {
    if (!feature) return {};
    const char* p = feature;
    for (int i = 0;; ++i) {
        const char* begin = p;
        std::string_view field;
        if (*p == '"') {
            begin = ++p;
            while (*p && !(*p == '"' && p[1] != '"')) p += (*p == '"') ? 2 : 1;
            field = std::string_view(begin, std::size_t(p - begin));
            if (*p) ++p;
        } else {
            while (*p && *p != ',') ++p;
            field = std::string_view(begin, std::size_t(p - begin));
        }
        if (i == n) return field;
        if (!*p) return {};
        ++p;
    }
}

ContextRule context_rule(const char* feature, std::string_view surface) {
    if (!feature || surface.empty()) return ContextRule::None;
    const std::string_view pos1 = feature_column(feature, kPos1);
    const std::string_view lemma = lemma_of(feature);
    const std::string_view kana = feature_column(feature, kKana);
    if (pos1 == "代名詞" && lemma == "何" && kana == "ナン") return ContextRule::Nani;
    if (pos1 == "動詞") {
        if (lemma == "行う" && surface.starts_with("行")) return ContextRule::Iku;
        if (lemma == "開く" && feature_column(feature, kKanaBase) == "ヒラク") return ContextRule::Aku;
    }
    if (pos1 == "形容詞" && lemma == "辛い" && feature_column(feature, kKanaBase) == "ツライ") return ContextRule::Karai;
    if (surface == "人気" && kana == "ニンキ") return ContextRule::Hitoke;
    if (surface == "上手" && kana == "ジョウズ") return ContextRule::Uwate;
    if (surface == "生物" && kana == "セイブツ") return ContextRule::Namamono;
    for (const Everyday& e : kEveryday)
        if (surface == e.surface && kana == e.formal) return ContextRule::Everyday;
    if (is_hiragana(surface)) {
        const std::string_view base = feature_column(feature, kKanaBase);
        for (const KanaWord& k : kKanaWords)
            if (base == k.base) return ContextRule::KanaWord;
        // A proper noun spelt in hiragana is most likely an ordinary word.
        if (feature_column(feature, kPos2) == "固有名詞") return ContextRule::KanaWord;
        return ContextRule::None;
    }
    if (pos1 != "名詞") return ContextRule::None;
    const std::string_view iform = feature_column(feature, kIForm);
    if (iform == "濁音形" || iform == "半濁音形") return ContextRule::Unvoiced;
    return ContextRule::None;
}

ContextChoice choose_in_context(ContextRule rule, const std::vector<PathWord>& path, std::size_t at,
                                const std::function<Candidates()>& candidates) {
    const PathWord& self = path[at];
    const PathWord* prev = word_at(path, at, -1);
    const PathWord* next = word_at(path, at, 1);
    switch (rule) {
    case ContextRule::None:
        return {};
    case ContextRule::Nani: {
        // なんで, なんの, なんだ, なんと keep なん.
        const bool fires = !next || ends_phrase(*next) ||
                           is_particle(next, {"を", "が", "も", "か", "に", "へ", "や", "より", "から", "まで", "しか", "さえ"}) ||
                           one_of(column(*next, kPos1), {"動詞", "形容詞"});
        return fires ? reading(self, candidates, "ナニ") : ContextChoice{};
    }
    case ContextRule::Iku:
        if (!is_particle(prev, {"に", "へ", "と", "まで"})) return {};
        return word(self, candidates, "行く");
    case ContextRule::Aku: {
        if (!is_particle(prev, {"が"})) return {};
        // Flowers and umbrellas open out: ひらく.
        const PathWord* subject = word_at(path, at, -2);
        if (subject && one_of(lemma_of(subject->feature), {"花", "蕾", "桜", "傘", "パラシュート", "扇子"})) return {};
        return word(self, candidates, "開く", "アク");
    }
    case ContextRule::Hitoke: {
        const PathWord* after = word_at(path, at, 2);
        if (!after || !one_of(lemma_of(after->feature), {"無い", "少ない"})) return {};
        if (is_particle(next, {"の"})) return reading(self, candidates, "ヒトケ");
        const PathWord* place = word_at(path, at, 3);
        if (is_particle(next, {"が"}) && place &&
            one_of(lemma_of(place->feature), {"道", "通り", "場所", "所", "ところ", "公園", "路地", "夜道", "森", "町",
                                              "街", "部屋", "建物", "駅", "村", "島", "海岸", "浜"}))
            return reading(self, candidates, "ヒトケ");
        return {};
    }
    case ContextRule::Uwate: {
        const PathWord* after = word_at(path, at, 2);
        const bool fires = (prev && prev->surface == "枚") ||
                           (is_particle(next, {"を"}) && after && lemma_of(after->feature) == "行く");
        return fires ? reading(self, candidates, "ウワテ") : ContextChoice{};
    }
    case ContextRule::Namamono:
        return near(path, at, 5, 5, kFood) ? reading(self, candidates, "ナマモノ") : ContextChoice{};
    case ContextRule::Karai:
        return near(path, at, 4, 3, kFood) ? word(self, candidates, "辛い", "カライ") : ContextChoice{};
    case ContextRule::Unvoiced: {
        if (prev && one_of(column(*prev, kPos1), {"名詞", "接頭辞", "接尾辞", "代名詞"})) return {};
        const std::string_view base = column(self, kFormBase);  // the form before voicing
        if (base.empty() || base == column(self, kKana)) return {};
        return reading(self, candidates, base);
    }
    case ContextRule::Everyday:
        for (const Everyday& e : kEveryday)
            if (self.surface == e.surface) return reading(self, candidates, e.everyday);
        return {};
    case ContextRule::KanaWord: {
        const std::string_view base = column(self, kKanaBase);
        for (const KanaWord& k : kKanaWords) {
            if (base != k.base || !near(path, at, 4, 4, k.cues)) continue;
            if (lemma_of(self.feature) == k.lemma) return {};
            ContextChoice c;
            c.feature = candidate(self, candidates, [&](const char* f) { return lemma_of(f) == k.lemma; });
            if (!c.feature) c.lemma = k.lemma;
            return c;
        }
        if (column(self, kPos2) != "固有名詞") return {};
        // No word around decides: an ordinary noun before a name.
        ContextChoice c;
        c.feature = candidate(self, candidates, [&](const char* f) { return feature_column(f, kPos2) == "普通名詞"; });
        return c;
    }
    }
    return {};
}

}  // namespace sorvane::language::detail
