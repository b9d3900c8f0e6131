#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/guarded_thread.h"

// The one shape of a worker that runs a single job and reports how it went.
namespace sorvane::core {

// Which errors a job expects: for one of those, the text its failure shows;
// nothing for any other, which leaves work() for the guard (logged, then
// report_unexpected).
using OwnFailure = std::function<std::optional<QString>(const std::exception& error)>;

// The errors of type E (and its subclasses), shown by their own text.
template <class E>
OwnFailure failures_of() {
    return [](const std::exception& error) -> std::optional<QString> {
        if constexpr (!std::is_same_v<E, std::exception>)
            if (!dynamic_cast<const E*>(&error)) return std::nullopt;
        return QString::fromUtf8(error.what());
    };
}

// Runs `job` and hands its result to `done`, or the text of an error `own`
// expects to `fail`. Any other error is rethrown for the guard.
template <class Job, class Done, class Fail>
void run_job(Job&& job, const OwnFailure& own, Done&& done, Fail&& fail) {
    std::optional<decltype(job())> result;
    std::optional<QString> message;
    try {
        result.emplace(job());
    } catch (const std::exception& error) {
        if (own) message = own(error);
        if (!message) throw;
    }
    if (message)
        fail(*message);
    else
        done(std::move(*result));
}

// A worker with one text as its result; exactly one of its signals comes.
// The job holds copies of all it reads (settings included): a parked worker
// may outlive the window that made it.
class TextWorker : public GuardedThread {
    Q_OBJECT
public:
    using Job = std::function<QString()>;

    // An error that `own` does not name ends in
    // failed(unexpected_prefix + its text), after the guard has logged it.
    TextWorker(Job job, OwnFailure own, QString unexpected_prefix = {}, QObject* parent = nullptr);

signals:
    void done(const QString& text);
    void failed(const QString& message);

protected:
    void work() override;
    void report_unexpected(const QString& message) override;

private:
    Job job_;
    OwnFailure own_;
    QString unexpected_prefix_;
};

}  // namespace sorvane::core
