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

// Animals, whose cry is 鳴く and which one keeps, 飼う; what one wears, 着る.
const Words kAnimals = {"鳥",   "小鳥", "犬",   "猫",       "蝉",   "セミ", "虫",   "鶏",   "蛙",
                        "カエル", "烏",   "カラス", "牛",       "馬",   "羊",   "鈴虫", "鶯",   "ウグイス",
                        "鳩",   "ハト", "雀",   "スズメ",   "子猫", "子犬", "狼",   "ライオン", "猿",
                        "ペット", "金魚", "兎", "うさぎ", "ウサギ", "ハムスター", "インコ", "ねこ", "いぬ"};
const Words kGarments = {"服",   "洋服",     "シャツ",     "着物",   "浴衣",       "セーター", "コート",
                         "上着", "ジャケット", "水着",       "ドレス", "スーツ",     "制服",     "ワンピース",
                         "ブラウス", "パジャマ", "和服",     "喪服",   "ユニフォーム", "ジャンパー", "カーディガン",
                         "白衣", "背広",     "パーカー"};

// Verbs written in kana whose headword the noun they go with decides: by the
// reading of the analyser's dictionary form, the headword with the particles
// that mark the noun ("" for a noun right before the verb) and the nouns; a
// row without nouns takes any noun so marked. The first row that fits wins;
// the analyser's own headword stays where none does.
struct ObjectVerb {
    std::string_view base;  // katakana reading of the analyser's dictionary form
    std::string_view lemma;
    std::string_view kana;  // reading of the headword's dictionary form
    Words particles;
    Words nouns;
};
const ObjectVerb kObjectVerbs[] = {
    {"ヒク", "弾く", "ヒク", {"を", "も"},
     {"ピアノ", "ギター", "バイオリン", "ヴァイオリン", "琴", "三味線", "チェロ", "ハープ", "オルガン", "ベース", "曲",
      "鍵盤", "ウクレレ"}},
    {"ヒク", "挽く", "ヒク", {"を"}, {"コーヒー", "豆", "コーヒー豆", "胡麻", "ごま"}},
    // 着る; き of a garment is 着る, not the 来る the analyser takes it for.
    {"キル", "着る", "キル", {"を", "も"}, kGarments},
    {"クル", "着る", "キル", {"を", "も"}, kGarments},
    {"ハク", "吐く", "ハク", {"を"}, {"息", "血", "唾", "つば", "嘘", "うそ", "弱音", "本音", "ため息", "溜め息", "溜息"}},
    {"ハク", "掃く", "ハク", {"を"}, {"床", "庭", "部屋", "ごみ", "ゴミ", "落ち葉", "道", "玄関", "廊下", "階段", "塵"}},
    {"トル", "撮る", "トル", {"を", "も"}, {"写真", "ビデオ", "動画", "映画", "記念写真", "写メ", "自撮り", "画像", "映像"}},
    {"トル", "捕る", "トル", {"を"}, {"魚", "虫", "鼠", "ネズミ", "獲物", "蝉", "セミ", "蝶", "蜻蛉", "トンボ"}},
    {"サス", "刺す", "サス", {"を", "で", "に", "が"}, {"針", "ナイフ", "包丁", "刀", "蚊", "蜂", "ハチ", "棘", "とげ", "串"}},
    {"サス", "指す", "サス", {"を", "で", "が"}, {"指", "時計", "方向", "方角", "北", "南", "東", "西", "時"}},
    {"キク", "聞く", "キク", {"を", "も", "が"},
     {"話", "音楽", "声", "音", "ラジオ", "ニュース", "歌", "意見", "道", "名前", "質問", "説明", "曲", "噂", "講義",
      "授業", "返事", "理由", "事情", "話し"}},
    {"タツ", "経つ", "タツ", {"が", "は", "も", ""},
     {"時間", "月日", "年月", "時", "日にち", "年", "月", "日", "週間", "ヶ月", "か月", "カ月", "分", "秒", "年間", "日間"}},
    {"タツ", "建つ", "タツ", {"が", "は", "も"},
     {"家", "ビル", "建物", "塔", "マンション", "寺", "像", "銅像", "小屋", "学校", "ホテル", "病院", "工場"}},
    // The analyser's 経つ is for time only: after any other noun, 立つ.
    {"タツ", "立つ", "タツ", {"を", "に", "で", "が", "は", "も", "から"}, {}},
    {"フク", "吹く", "フク", {"が", "は", "も"}, {"風", "嵐", "北風", "春風", "木枯らし", "そよ風", "突風"}},
    {"フク", "吹く", "フク", {"を"}, {"笛", "口笛", "トランペット", "ハーモニカ", "フルート", "ラッパ", "サックス", "ほら"}},
    {"ツケル", "点ける", "ツケル", {"を"},
     {"電気", "テレビ", "火", "ライト", "エアコン", "明かり", "電灯", "ラジオ", "ストーブ", "暖房", "冷房", "照明",
      "灯り", "ヒーター"}},
    {"シメル", "閉める", "シメル", {"を"},
     {"ドア", "窓", "戸", "扉", "カーテン", "店", "蓋", "ふた", "門", "引き出し", "雨戸", "シャッター", "障子", "襖"}},
    {"シメル", "締める", "シメル", {"を"}, {"ネクタイ", "ベルト", "シートベルト", "帯", "ねじ", "紐", "鉢巻き"}},
    {"ハカル", "測る", "ハカル", {"を"},
     {"長さ", "距離", "身長", "高さ", "深さ", "温度", "熱", "血圧", "体温", "速さ", "面積", "サイズ", "時間", "タイム",
      "重さ", "体重", "量"}},
    {"ハル", "貼る", "ハル", {"を"},
     {"切手", "ポスター", "シール", "紙", "写真", "絆創膏", "テープ", "ステッカー", "壁紙", "ラベル", "付箋", "タイル"}},
    {"ハル", "張る", "ハル", {"を"}, {}},  // not the auxiliary はる the analyser may take it for
    {"カワク", "渇く", "カワク", {"が"}, {"喉", "のど"}},
    {"アケル", "空ける", "アケル", {"を"}, {"席", "家", "予定", "場所", "間隔"}},
    {"ウツ", "撃つ", "ウツ", {"を", "で"}, {"銃", "鉄砲", "ピストル", "拳銃", "弾", "ライフル"}},
    {"ナク", "鳴く", "ナク", {"が", "は", "も"}, kAnimals},
    {"カウ", "飼う", "カウ", {"を", "も"}, kAnimals},
    {"オクル", "贈る", "オクル", {"を"}, {"プレゼント", "贈り物", "花束", "ギフト", "記念品", "お祝い", "祝い"}},
    {"アウ", "合う", "アウ", {"が", "に"},
     {"サイズ", "口", "気", "話", "色", "計算", "答え", "寸法", "好み", "趣味", "体", "服", "靴", "息", "目", "波長", "ピント"}},
    {"ツク", "着く", "ツク", {"に", "へ"},
     {"駅", "空港", "家", "学校", "目的地", "ホテル", "港", "会社", "東京", "大阪", "京都", "現地", "席", "病院", "店"}},
    {"ツク", "点く", "ツク", {"が", "は", "も"}, {"電気", "明かり", "火", "テレビ", "ライト", "電灯", "照明", "エアコン"}},
    {"オル", "折る", "オル", {"を"}, {"紙", "折り紙", "枝", "骨", "鶴", "腕", "足", "指", "箸", "膝"}},
    {"オル", "織る", "オル", {"を"}, {"布", "絨毯", "反物", "機", "着物", "帯"}},
};

bool is_object_verb(std::string_view base) {
    return std::any_of(std::begin(kObjectVerbs), std::end(kObjectVerbs),
                       [&](const ObjectVerb& v) { return v.base == base; });
}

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

// The noun the verb at `at` goes with: the word before one of `particles`
// right before the verb, adverbs (and a na-adjective with に) between them
// left aside; "" among them: a noun right before the verb.
const PathWord* noun_of(const std::vector<PathWord>& path, std::size_t at, Words particles) {
    std::ptrdiff_t k = std::ptrdiff_t(at) - 1;
    for (;;) {
        if (k < 0) return nullptr;
        const PathWord& w = path[std::size_t(k)];
        if (column(w, kPos1) == "副詞")
            --k;
        else if (k > 0 && is_particle(&w, {"に"}) && column(path[std::size_t(k - 1)], kPos1) == "形状詞")
            k -= 2;
        else
            break;
    }
    const PathWord& w = path[std::size_t(k)];
    const auto noun = [](const PathWord& n) {
        return one_of(column(n, kPos1), {"名詞", "代名詞", "接尾辞"}) ? &n : nullptr;
    };
    if (column(w, kPos1) == "助詞") {
        if (k == 0 || !one_of(w.surface, particles)) return nullptr;
        return noun(path[std::size_t(k - 1)]);
    }
    return one_of("", particles) ? noun(w) : nullptr;
}

bool is_one_of_words(const PathWord& w, Words words) {
    return one_of(lemma_of(w.feature), words) || one_of(feature_column(w.feature, kOrthBase), words) ||
           one_of(w.surface, words);
}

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
    if (pos1 == "形容詞" && lemma == "無い" && surface == "ない") return ContextRule::Naku;
    if (is_hiragana(surface)) {
        const std::string_view base = feature_column(feature, kKanaBase);
        if ((pos1 == "動詞" || pos1 == "助動詞") && is_object_verb(base)) return ContextRule::ObjectVerb;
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
    case ContextRule::ObjectVerb: {
        const std::string_view base = column(self, kKanaBase);
        for (const ObjectVerb& v : kObjectVerbs) {
            if (v.base != base) continue;
            if (v.particles.size() != 0) {
                const PathWord* noun = noun_of(path, at, v.particles);
                if (!noun || (v.nouns.size() != 0 && !is_one_of_words(*noun, v.nouns))) continue;
            }
            if (lemma_of(self.feature) == v.lemma) return {};
            // A verb in the same form; the analyser may have taken it for an
            // auxiliary (切手をはる).
            const auto verb = [&](auto wanted) -> const char* {
                for (const char* f : candidates())
                    if (f != self.feature && feature_column(f, kPos1) == "動詞" &&
                        feature_column(f, kCForm) == column(self, kCForm) && wanted(f))
                        return f;
                return nullptr;
            };
            ContextChoice c;
            c.feature = verb([&](const char* f) { return lemma_of(f) == v.lemma; });
            // Else the headword alone, where it conjugates as the word found does.
            if (!c.feature && v.kana == base) {
                if (column(self, kPos1) != "動詞")
                    c.feature = verb([&](const char* f) { return feature_column(f, kKanaBase) == base; });
                c.lemma = v.lemma;
            }
            return c;
        }
        return {};
    }
    case ContextRule::Naku: {
        // 無い never takes て or た straight after ない (なくて, なかった).
        if (!next || !one_of(next->surface, {"て", "た"}) || !one_of(column(*next, kPos1), {"助詞", "助動詞"})) return {};
        const PathWord* noun = noun_of(path, at, {"が", "は", "も"});
        const bool animal = noun && is_one_of_words(*noun, kAnimals);
        const std::string_view verb = animal ? "鳴く" : "泣く";
        ContextChoice c;
        for (const char* f : candidates())
            if (feature_column(f, kPos1) == "動詞" && lemma_of(f) == verb) c.feature = f;
        return c;
    }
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
