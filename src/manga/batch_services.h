#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "stores/batch_archive.h"

namespace sorvane::core {
struct Config;
}

namespace sorvane::manga {

class BatchScanWorker;
class TypesetRenderWorker;

// What the Batch Translate window asks of the desktop and the engines;
// installed() is the real thing, tests give fakes.
struct BatchTranslateServices {
    // One page's typeset render, not started.
    std::function<TypesetRenderWorker*(const stores::batch_archive::BatchPage& page)> make_typeset_worker;
    // Typeset renders running at once; the rest wait their turn.
    int typeset_render_limit = 0;
    // A job's worker over its page files, not started.
    std::function<BatchScanWorker*(qint64 job_id, const QStringList& pages, const core::Config& cfg)> make_scan_worker;
    // The folder the user picked; empty when the dialog was cancelled.
    std::function<QString(QWidget* parent)> choose_folder;
    std::function<bool()> detector_installed;
    // A modal box with its one OK button.
    std::function<void(QWidget* parent, bool warning, const QString& title, const QString& text)> show_box;
    // A Yes/No question with No the default: true for Yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> ask_yes_no;
    // Opens a folder in the file manager; false when that failed.
    std::function<bool(const QString& folder)> open_folder;

    static BatchTranslateServices installed();
};

}  // namespace sorvane::manga
