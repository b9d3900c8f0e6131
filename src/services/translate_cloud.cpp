// The DeepL and Google cloud engines behind translate().
#include "services/translate.h"

#include "core/json.h"

#include <QUrl>

namespace sorvane::services::detail {
namespace {

constexpr double kCloudTimeoutSeconds = 10.0;

// A 200 answer whose body is not of the expected form.
struct BadShape {
    // Appended after the engine's own prefix, so it must read as the end of a sentence: "DeepL
    // returned an unexpected response: the body is not JSON".
    QString description;
};

core::Json parse_body(const HttpResponse& resp) {
    try {
        return core::parse_json(resp.body);
    } catch (const Error&) {
        // Turns the parser's Error into BadShape, so one handler in each engine covers both broken
        // JSON and JSON of the wrong form.
        throw BadShape{QStringLiteral("the body is not JSON")};
    }
}

// `member` of a JSON object, or null when absent; anything but an object
// where one is needed is a shape error.
const core::Json& member(const core::Json& object, const char* name, const QString& what) {
    // Static because the result is a reference: an absent member needs a null value that outlives
    // the call. A found member points into `object`, so callers keep the parsed body alive while
    // they use it.
    static const core::Json null_value;
    if (!object.is_object()) throw BadShape{what + QStringLiteral(" is not a JSON object")};
    auto it = object.find(name);
    return it == object.end() ? null_value : *it;
}

// The text member `name` of the first element of `list`.
QString first_text(const core::Json& list, const char* name) {
    if (!list.is_array()) throw BadShape{QStringLiteral("'translations' is not a list")};
    // front() needs at least one element, so callers test the list with json_empty first. Later
    // elements are ignored.
    const core::Json& first = list.front();
    const core::Json& value = member(first, name, QStringLiteral("the first translation"));
    if (!value.is_string())
        throw BadShape{QStringLiteral("the first translation has no text member '%1'").arg(QLatin1String(name))};
    return core::to_q(value.get<std::string>());
}

}  // namespace

// `secrets` is used only in the default case, the one that passes on the peer's own answer; the
// other texts are fixed.
QString deepl_problem(const HttpResponse& resp, const QStringList& secrets) {
    switch (resp.status) {
    case 429: return QString::fromUtf8(DEEPL_RATE_LIMITED);
    case 456:
        return QStringLiteral(
            "Your DeepL quota for this billing period is used up (the free plan allows 500,000 characters a month). "
            "It resets with your billing period.");
    case 403:
        return QStringLiteral(
            "DeepL rejected your API key. Check it in Settings, and that the free-plan box matches your key type.");
    default:
        return peer_error_text(QStringLiteral("DeepL request failed (%1)").arg(resp.status), resp.text(), secrets);
    }
}

QString translate_deepl(const QString& text, const core::Config& cfg, const QString& source_lang,
                        const QString& target_lang) {
    // Tested before the cache, so without an API key even a text translated earlier is refused.
    if (cfg.deepl_api_key.isEmpty())
        throw TranslateError(QStringLiteral("No DeepL API key configured. Add one in Settings."));
    // The languages go in as passed, before upper-casing. Neither the API key nor the plan is part
    // of the cache key, so an entry still serves after either one changes.
    const CacheKey key{QStringLiteral("deepl"), source_lang, target_lang, text};
    if (auto hit = cache_get(key)) return *hit;

    const TranslateBackends backends = translate_backends();
    const QString base = cfg.deepl_free_tier ? backends.deepl_free_base : backends.deepl_paid_base;
    HttpFields fields{{QStringLiteral("text"), text}, {QStringLiteral("target_lang"), target_lang.toUpper()}};
    // DeepL detects the source language when this field is left out, so "auto" must not be sent as
    // a code. A real code such as "ja" goes out as "JA".
    if (source_lang != QLatin1String("auto")) fields.emplaceBack(QStringLiteral("source_lang"), source_lang.toUpper());
    HttpRequest request = form_post(QUrl(base + QStringLiteral("/v2/translate")), fields, kCloudTimeoutSeconds);
    request.headers.emplaceBack("Authorization", "DeepL-Auth-Key " + cfg.deepl_api_key.toUtf8());

    HttpResponse resp;
    try {
        resp = post_with_backoff(QStringLiteral("deepl"), request);
    } catch (const RateLimited&) {
        throw TranslateError(QString::fromUtf8(DEEPL_RATE_LIMITED));
    } catch (const HttpTransportError& e) {
        throw TranslateError(QStringLiteral("Couldn't reach DeepL: ") + e.message());
    }
    // A rate limit may arrive as RateLimited above or as status 429 here; both end in the
    // DEEPL_RATE_LIMITED text.
    if (resp.status != 200) throw TranslateError(deepl_problem(resp, {cfg.deepl_api_key}));

    try {
        const core::Json body = parse_body(resp);
        const core::Json& translations = member(body, "translations", QStringLiteral("the answer"));
        // An absent member arrives here as null. TranslateError is unrelated to BadShape, so this
        // message passes the handler below unchanged.
        if (json_empty(translations)) throw TranslateError(QStringLiteral("DeepL returned no translation."));
        const QString result = first_text(translations, "text");
        // Reached only with a complete result, so a failure is not cached and the next call asks
        // again.
        cache_put(key, result);
        return result;
    } catch (const BadShape& bad) {
        throw TranslateError(QStringLiteral("DeepL returned an unexpected response: ") + bad.description);
    }
}

QString translate_google(const QString& text, const core::Config& cfg, const QString& source_lang,
                         const QString& target_lang) {
    const QString& api_key = cfg.google_translate_api_key;
    if (api_key.isEmpty())
        throw TranslateError(QStringLiteral("No Google Translate API key configured. Add one in Settings."));
    const CacheKey key{QStringLiteral("google"), source_lang, target_lang, text};
    if (auto hit = cache_get(key)) return *hit;

    // Google's default format is HTML, which can return characters such as quotes as entities;
    // "text" keeps the result plain.
    HttpFields fields{{QStringLiteral("q"), text},
                      {QStringLiteral("target"), target_lang.toLower()},
                      {QStringLiteral("format"), QStringLiteral("text")}};
    if (source_lang != QLatin1String("auto")) fields.emplaceBack(QStringLiteral("source"), source_lang.toLower());
    HttpRequest request = form_post(QUrl(translate_backends().google_base + QStringLiteral("/language/translate/v2")),
                                    fields, kCloudTimeoutSeconds);
    // The API key travels in the URL's query, unlike DeepL's header, so a message that quoted the
    // URL would show it.
    request.query = {{QStringLiteral("key"), api_key}};

    HttpResponse resp;
    try {
        resp = post_with_backoff(QStringLiteral("google"), request);
    } catch (const RateLimited&) {
        throw TranslateError(QString::fromUtf8(GOOGLE_RATE_LIMITED));
    } catch (const HttpTransportError& e) {
        // Transport messages never carry the URL, so the key stays out.
        throw TranslateError(QStringLiteral("Couldn't reach Google Translate: ") + e.message());
    }
    if (resp.status == 429) throw TranslateError(QString::fromUtf8(GOOGLE_RATE_LIMITED));
    if (resp.status != 200) {
        throw TranslateError(peer_error_text(QStringLiteral("Google Translate request failed (%1)").arg(resp.status),
                                             resp.text(), {api_key}));
    }

    try {
        const core::Json body = parse_body(resp);
        const core::Json& data = member(body, "data", QStringLiteral("the answer"));
        // An absent or null `data` is handed on as null to the json_empty test, since member()
        // would reject it as not an object. A `data` of another wrong type, such as a string,
        // still ends as BadShape.
        const core::Json& translations =
            data.is_null() ? data : member(data, "translations", QStringLiteral("'data'"));
        if (json_empty(translations))
            throw TranslateError(QStringLiteral("Google Translate returned no translation."));
        const QString result = first_text(translations, "translatedText");
        cache_put(key, result);
        return result;
    } catch (const BadShape& bad) {
        throw TranslateError(QStringLiteral("Google Translate returned an unexpected response: ") + bad.description);
    }
}

}  // namespace sorvane::services::detail
