// Resident memory of a process from /proc, in MiB: the whole, one field of
// smaps_rollup, and each mapped file's share.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace sorvane::bench {

// "self" or a process id.
inline QString proc_dir(qint64 pid) {
    return pid > 0 ? QStringLiteral("/proc/%1").arg(pid) : QStringLiteral("/proc/self");
}

// A field of smaps_rollup ("Rss:", "Anonymous:").
inline double memory_mib(const char* field, qint64 pid = 0) {
    QFile rollup(proc_dir(pid) + QStringLiteral("/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

inline double resident_mib(qint64 pid = 0) { return memory_mib("Rss:", pid); }

// Each mapped file's resident share (anonymous memory under ""), largest first.
inline std::vector<std::pair<double, QByteArray>> mapped_files_mib(qint64 pid = 0) {
    QFile smaps(proc_dir(pid) + QStringLiteral("/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return {};
    QHash<QByteArray, double> kib;
    QByteArray file;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        // A mapping's header starts with its address range, its fields with "Name:".
        const QByteArray first = line.left(line.indexOf(' '));
        if (!first.endsWith(':')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            file = parts.size() >= 6 ? parts.mid(5).join(' ') : QByteArray();
        } else if (first == "Rss:") {
            kib[file] += line.mid(4).trimmed().split(' ').value(0).toDouble();
        }
    }
    std::vector<std::pair<double, QByteArray>> out;
    for (auto it = kib.cbegin(); it != kib.cend(); ++it) out.emplace_back(it.value() / 1024.0, it.key());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return out;
}

inline double mapped_file_mib(const std::vector<std::pair<double, QByteArray>>& files, const QByteArray& suffix) {
    double mib = 0;
    for (const auto& [size, file] : files)
        if (file.endsWith(suffix)) mib += size;
    return mib;
}

}  // namespace sorvane::bench
