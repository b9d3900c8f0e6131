#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "core/error.h"
#include "core/install_process.h"
#include "services/offline_package.h"

// Japanese <-> English translation on the user's own computer through the
// offline translation package, with a per-word confidence gate, and the
// worker that installs the package and its two language packages.
namespace sorvane::services {

// The two directions the program uses: ja->en, then en->ja.
extern const QList<LanguagePair> LANGUAGE_PAIRS;

// What the package installer is asked to install: the package, unpinned.
extern const QStringList OFFLINE_PACKAGE_SPEC;

// The engine cannot translate the request: the package or the language
// package for the direction is not installed. Fit to show as is.
class OfflineTranslateError : public Error {
public:
    using Error::Error;
};

// The engine translated, but judged the output too unreliable to show.
class OfflineLowConfidenceError : public OfflineTranslateError {
public:
    using OfflineTranslateError::OfflineTranslateError;
};

// Whether the package is present; never loads it and caches nothing.
bool is_installed();

// The directions of the installed language packages; empty when the package
// is absent. Served from memory once listed, until an install run resets it.
LanguagePairs installed_language_pairs();

// Translates between the package's language codes and returns the result
// trimmed. One translation uses the package at a time. Throws
// OfflineTranslateError or OfflineLowConfidenceError; other failures of the
// package pass through. Call it on worker threads.
QString translate_offline(const QString& text, const QString& source_lang, const QString& target_lang);

// Installs the package when it is missing (not in the packaged build), then
// the language packages of LANGUAGE_PAIRS that are not installed yet.
class OfflineInstallWorker : public core::InstallWorker {
    Q_OBJECT
public:
    using core::InstallWorker::InstallWorker;

protected:
    void work() override;

private:
    void install_language_packages();
};

namespace detail {

// The lowest accepted score per output word.
inline constexpr double MIN_NORMALIZED_SCORE = -2.6;

// The listing behind installed_language_pairs, without the presence test.
LanguagePairs installed_pairs();
void reset_installed_pairs_cache();

// How the package installer is run. An empty command function means the
// development environment's installer.
struct OfflineInstaller {
    std::function<QStringList(const QStringList& packages)> command;
    int timeout_ms = core::kInstallTimeoutMs;
};
void set_offline_installer(const OfflineInstaller& installer);

}  // namespace detail
}  // namespace sorvane::services
