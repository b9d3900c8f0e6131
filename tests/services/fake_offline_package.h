/*
 * Plays an offline translation package for tests, with a single object behind all three
 * interfaces, so one mutex and one set of fields serve the whole fake. A test fills the fields and
 * hands the object over as the package; callers reach the translator and the index through it.
 * Installing goes from `offered` through a listing, a download path and install_from_path() into
 * `installed`, which in turn decides which translations can be had. Counters and logs keep what
 * was asked for later checks.
 */
#pragma once

#include <QSemaphore>
#include <QStringList>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "services/offline_package.h"

// A scriptable offline package: installed languages and directions, one
// canned hypothesis per direction, and an index to install from.
class FakeOfflinePackage : public sorvane::services::OfflinePackage,
                           public sorvane::services::OfflineTranslator,
                           public sorvane::services::OfflinePackageIndex {
public:
    using LanguagePair = sorvane::services::LanguagePair;
    using Hypothesis = sorvane::services::OfflineHypothesis;

    // Everything below is guarded by `mutex`.
    mutable std::mutex mutex;
    bool present = true;
    bool present_after_refresh = true;
    QList<LanguagePair> installed;
    QList<LanguagePair> offered;
    Hypothesis answer{QStringLiteral("a translation"), -1.0};
    QList<Hypothesis> forced_hypotheses;  // when set, returned as is
    // The flag and not the list decides, so an empty list can be forced too, as from a package
    // that finds no hypothesis.
    bool use_forced_hypotheses = false;
    QString index_error;  // update() throws this when set
    int package_listings = 0;
    int language_listings = 0;
    int index_updates = 0;
    int refreshes = 0;
    QStringList translated_texts;  // "source->target:text"
    QList<int> hypothesis_counts;
    // Called (without the mutex) inside hypotheses(); lets a test hold a
    // translation in the middle of its use of the package.
    std::function<void()> during_hypotheses;

    bool locate() override {
        std::lock_guard lock(mutex);
        return present;
    }
    OfflineTranslator& translator() override { return *this; }
    OfflinePackageIndex& package_index() override { return *this; }
    void refresh_lookup() override {
        std::lock_guard lock(mutex);
        ++refreshes;
        // Replaces whatever the test had put into `present`, so a package missing before the
        // refresh can be there after it, or the other way round.
        present = present_after_refresh;
    }

    QList<LanguagePair> installed_packages() override {
        std::lock_guard lock(mutex);
        ++package_listings;
        return installed;
    }

    QList<sorvane::services::OfflineLanguage> installed_languages() override {
        std::lock_guard lock(mutex);
        ++language_listings;
        QList<sorvane::services::OfflineLanguage> languages;
        auto add = [&](const QString& code) {
            for (const auto& l : languages)
                if (l.code == code) return;
            languages.append({code, code});
        };
        for (const LanguagePair& pair : installed) {
            add(pair.source);
            add(pair.target);
        }
        return languages;
    }

    std::shared_ptr<sorvane::services::OfflineTranslation> translation(
        const sorvane::services::OfflineLanguage& source, const sorvane::services::OfflineLanguage& target) override {
        std::lock_guard lock(mutex);
        if (!installed.contains(LanguagePair{source.id, target.id})) return nullptr;
        // The translation refers back to this object, which must therefore outlive it.
        return std::make_shared<Translation>(*this, source.id + "->" + target.id);
    }

    void update() override {
        std::lock_guard lock(mutex);
        ++index_updates;
        if (!index_error.isEmpty()) throw std::runtime_error(index_error.toStdString());
    }
    QList<sorvane::services::OfflineAvailablePackage> available_packages() override {
        std::lock_guard lock(mutex);
        QList<sorvane::services::OfflineAvailablePackage> out;
        // The id runs both codes together, ja and en giving "jaen", and is all that the download
        // path carries on.
        for (const LanguagePair& pair : offered) out.append({pair.source, pair.target, pair.source + pair.target});
        return out;
    }
    QString download(const sorvane::services::OfflineAvailablePackage& package) override {
        return "/downloads/" + package.id;
    }
    void install_from_path(const QString& path) override {
        std::lock_guard lock(mutex);
        // Undoes the id made by available_packages(): "/downloads/jaen" gives "jaen", then ja and
        // en. This holds only for a source code of two characters.
        const QString id = path.section('/', -1);
        installed.append(LanguagePair{id.left(2), id.mid(2)});
    }

private:
    class Translation : public sorvane::services::OfflineTranslation {
    public:
        Translation(FakeOfflinePackage& owner, QString direction) : owner_(owner), direction_(std::move(direction)) {}
        QList<Hypothesis> hypotheses(const QString& text, int count) override {
            // The hook is copied under the mutex but called after its release, because a hook that
            // blocks would otherwise keep the test and other threads from the fields.
            std::function<void()> hook;
            {
                std::lock_guard lock(owner_.mutex);
                owner_.translated_texts << direction_ + ":" + text;
                owner_.hypothesis_counts << count;
                hook = owner_.during_hypotheses;
            }
            if (hook) hook();
            // The answer is read after the hook, so a change made while the translation was held
            // still counts.
            std::lock_guard lock(owner_.mutex);
            if (owner_.use_forced_hypotheses) return owner_.forced_hypotheses;
            return {owner_.answer};
        }

    private:
        FakeOfflinePackage& owner_;
        QString direction_;
    };
};
