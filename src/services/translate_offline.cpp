/*
 * Translates text with a locally installed package, and installs that package and its language
 * packages. A translation passes the presence tests, takes a lock, looks up the direction and is
 * returned only if its score per word is high enough. The install worker fetches the package if it
 * is missing, then the directions of LANGUAGE_PAIRS not yet listed. The listing of installed
 * directions is cached behind its own mutex, and must be reset before newly installed directions
 * can show.
 */
#include "services/translate_offline.h"

#include "core/process_state.h"
#include <QRegularExpression>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "core/addons.h"
#include "core/paths.h"

namespace sorvane::services {

// The install worker takes the pairs in this order and stops at the first missing one that the
// index has no package for.
const QList<LanguagePair> LANGUAGE_PAIRS{
    {QStringLiteral("ja"), QStringLiteral("en")},
    {QStringLiteral("en"), QStringLiteral("ja")},
};

const QStringList OFFLINE_PACKAGE_SPEC{QStringLiteral("argostranslate")};

namespace {

const QString kNotInstalled =
    QStringLiteral("Offline translation isn't installed yet \u2014 install it from Settings > Translation.");
const QString kLowConfidence = QStringLiteral(
    "Offline translation isn't sure about this one \u2014 common with short reactions or slang. Try DeepL or Google "
    "instead.");

QString direction_missing(const QString& source, const QString& target) {
    return QStringLiteral(
               "The offline %1->%2 language package isn't installed yet \u2014 install it from Settings > "
               "Translation.")
        .arg(source, target);
}

// One translation at a time uses the package.
std::mutex translation_lock;

// Unset, or the whole set of installed directions. Each read and each
// replacement is one short locked access; listing happens outside it, so two
// threads that find it unset may both list, the later store winning.
std::mutex cache_mutex;
// An empty set is a real listing with nothing installed and is kept as such; only nullopt makes
// installed_pairs list again.
std::optional<LanguagePairs> installed_pairs_cache;

std::optional<LanguagePairs> cached_pairs() {
    std::lock_guard lock(cache_mutex);
    return installed_pairs_cache;
}

void store_pairs(std::optional<LanguagePairs> pairs) {
    std::lock_guard lock(cache_mutex);
    installed_pairs_cache = std::move(pairs);
}

std::mutex installer_mutex;
detail::OfflineInstaller installer_settings;

// Returns a copy, so the lock is not held while the installer runs, and a later
// set_offline_installer does not affect a run under way.
detail::OfflineInstaller installer() {
    std::lock_guard lock(installer_mutex);
    return installer_settings;
}

std::optional<OfflineLanguage> first_with_code(const QList<OfflineLanguage>& languages, const QString& code) {
    for (const OfflineLanguage& language : languages)
        if (language.code == code) return language;
    return std::nullopt;
}

qsizetype word_count(const QString& value) {
    // With Unicode properties \s also matches the ideographic space U+3000. SkipEmptyParts makes
    // blank text count as 0 words.
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return value.split(space, Qt::SkipEmptyParts).size();
}

}  // namespace

bool is_installed() {
    return core::has_engine_component(QString::fromLatin1(core::OFFLINE_TRANSLATION_ENGINE)) &&
           offline_package()->locate();
}

LanguagePairs installed_language_pairs() {
    // Tested on each call, ahead of the cache, so an earlier listing is not served once the
    // package is found to be gone.
    if (!is_installed()) return {};
    return detail::installed_pairs();
}

QString translate_offline(const QString& text, const QString& source_lang, const QString& target_lang) {
    const QString engine = QString::fromLatin1(core::OFFLINE_TRANSLATION_ENGINE);
    // Settings can install only what this build has a component for.
    if (!core::has_engine_component(engine)) throw OfflineTranslateError(core::engine_unavailable_text(engine));
    // Held until the end of the call, as `translator` is only a reference obtained from it.
    const std::shared_ptr<OfflinePackage> package = offline_package();
    if (!package->locate()) throw OfflineTranslateError(kNotInstalled);
    OfflineTranslator& translator = package->translator();

    std::lock_guard lock(translation_lock);
    const QList<OfflineLanguage> languages = translator.installed_languages();
    const std::optional<OfflineLanguage> source = first_with_code(languages, source_lang);
    const std::optional<OfflineLanguage> target = first_with_code(languages, target_lang);
    // Guards the dereferences below. A language that is not installed and a pair without a
    // translation get the same message.
    if (!source || !target) throw OfflineTranslateError(direction_missing(source_lang, target_lang));
    const std::shared_ptr<OfflineTranslation> translation = translator.translation(*source, *target);
    if (!translation) throw OfflineTranslateError(direction_missing(source_lang, target_lang));

    const QList<OfflineHypothesis> hypotheses = translation->hypotheses(text, 1);
    // Not an OfflineTranslateError, so a handler for missing packages does not take it for one.
    if (hypotheses.isEmpty()) throw std::runtime_error("The offline translation package gave no translation.");
    const QString value = hypotheses.first().value.trimmed();
    const qsizetype words = word_count(value);
    // The score is divided by the word count before it meets the limit of -2.6: a score of -6 over
    // 3 words gives -2 and passes, while -9 gives -3 and is rejected. Zero words is tested first,
    // which also keeps the division from running on 0.
    if (words == 0 || hypotheses.first().score / static_cast<double>(words) < detail::MIN_NORMALIZED_SCORE)
        throw OfflineLowConfidenceError(kLowConfidence);
    return value;
}

void OfflineInstallWorker::work() {
    const QString engine = QString::fromLatin1(core::OFFLINE_TRANSLATION_ENGINE);
    if (!core::has_engine_component(engine)) {
        // Nothing could run what an installer would fetch.
        emit failed(core::engine_unavailable_text(engine));
        return;
    }
    if (!is_installed()) {
        // Only a missing package ends the run here; a packaged build that has it goes on to the
        // language packages.
        if (core::is_frozen()) {
            emit failed(QStringLiteral("Not available in this build."));
            return;
        }
        const detail::OfflineInstaller settings = installer();
        const QStringList command = settings.command ? settings.command(OFFLINE_PACKAGE_SPEC)
                                                     : core::pip_install_command(engine, OFFLINE_PACKAGE_SPEC);
        if (!run_installer(command, QString::fromLatin1(core::kPackageInstallerName), settings.timeout_ms)) return;
        // The lookup found nothing above, so it is refreshed before install_language_packages uses
        // the package.
        offline_package()->refresh_lookup();
    }
    try {
        install_language_packages();
    } catch (const std::exception& e) {
        emit failed(QString::fromUtf8(e.what()));
        return;
    }
    emit done();
}

void OfflineInstallWorker::install_language_packages() {
    emit progress(QStringLiteral("Downloading JA<->EN language packages..."));
    OfflinePackageIndex& index = offline_package()->package_index();
    index.update();
    const QList<OfflineAvailablePackage> available = index.available_packages();
    // Makes the loop's first check list anew, so language packages added or removed since the last
    // listing are seen.
    detail::reset_installed_pairs_cache();
    for (const LanguagePair& pair : LANGUAGE_PAIRS) {
        if (detail::installed_pairs().count(pair)) continue;
        // Points into `available`, which does not change during the loop. The first match wins if
        // the index lists a direction twice.
        const OfflineAvailablePackage* found = nullptr;
        for (const OfflineAvailablePackage& package : available) {
            if (package.source == pair.source && package.target == pair.target) {
                found = &package;
                break;
            }
        }
        if (!found)
            throw OfflineTranslateError(
                QStringLiteral("No offline package found for %1->%2.").arg(pair.source, pair.target));
        emit progress(QStringLiteral("Downloading %1->%2...").arg(pair.source, pair.target));
        index.install_from_path(index.download(*found));
    }
    // The listing made in the loop predates the downloads, so the next caller has to list again.
    detail::reset_installed_pairs_cache();
}

namespace detail {

LanguagePairs installed_pairs() {
    if (std::optional<LanguagePairs> cached = cached_pairs()) return *cached;
    LanguagePairs pairs;
    for (const LanguagePair& pair : offline_package()->translator().installed_packages()) pairs.insert(pair);
    store_pairs(pairs);
    return pairs;
}

void reset_installed_pairs_cache() { store_pairs(std::nullopt); }

void set_offline_installer(const OfflineInstaller& installer) {
    std::lock_guard lock(installer_mutex);
    installer_settings = installer;
}

}  // namespace detail

namespace {
// Back to a fresh process's state between the jobs of one process.
[[maybe_unused]] const bool kResetRegistered = core::process_state::add_reset([] {
    detail::reset_installed_pairs_cache();
    // The default value has no command function, so work() falls back to pip_install_command.
    detail::set_offline_installer({});
});
}  // namespace

}  // namespace sorvane::services
