#include "language/written_readings.h"

#include <QHash>
#include <QString>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <algorithm>
#include <stdexcept>

namespace sorvane::language {
namespace {

// Readings are coded a byte per kana: U+3041..U+30FF as 0x01..0xBF; any
// other UTF-16 unit as kOther and its two bytes, high first. A reading ends
// with kNext when its entry has another, else with kLast.
constexpr char16_t kKanaBase = 0x3040;
constexpr unsigned char kOther = 0xC0;
constexpr unsigned char kNext = 0xFE;
constexpr unsigned char kLast = 0xFF;

void append_coded(QStringView text, std::string& out) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u > kKanaBase && u <= kKanaBase + 0xBF) {
            out.push_back(char(u - kKanaBase));
        } else {
            out.push_back(char(kOther));
            out.push_back(char(u >> 8));
            out.push_back(char(u & 0xFF));
        }
    }
}

std::uint64_t form_hash(QStringView text) { return std::uint64_t(qHash(text, 0)); }

}  // namespace

void WrittenReadings::Builder::add_reading(std::int64_t entry_id, QByteArrayView utf8) {
    if (entry_id != last_entry_) {
        if (last_entry_ >= 0 && entry_id < last_entry_) throw std::logic_error("entries out of order");
        if (!readings_.empty()) readings_.back() = char(kLast);
        if (readings_.size() >= kMany) throw std::length_error("too many readings");
        entries_.emplace_back(entry_id, std::uint32_t(readings_.size()));
        last_entry_ = entry_id;
    }
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QVarLengthArray<QChar, 64> text(decode.requiredSpace(utf8.size()));
    const QChar* end = decode.appendToBuffer(text.data(), utf8);
    append_coded(QStringView(text.data(), end), readings_);
    readings_.push_back(char(kNext));  // the entry's last is marked when the next entry begins
}

void WrittenReadings::Builder::add_form(QStringView written, const std::vector<std::int64_t>& entry_ids) {
    if (!readings_.empty()) readings_.back() = char(kLast);
    QVarLengthArray<std::uint32_t, 8> offsets;
    for (const std::int64_t id : entry_ids) {
        const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                         [](const auto& entry, std::int64_t key) { return entry.first < key; });
        if (it != entries_.end() && it->first == id) offsets.append(it->second);
    }
    if (offsets.isEmpty()) return;
    std::uint32_t where = offsets.first();
    if (offsets.size() > 1) {
        where = kMany | std::uint32_t(many_.size());
        many_.push_back(std::uint32_t(offsets.size()));
        many_.insert(many_.end(), offsets.begin(), offsets.end());
    }
    places_.push_back({form_hash(written), where});
}

WrittenReadings WrittenReadings::Builder::finish() && {
    if (!readings_.empty()) readings_.back() = char(kLast);
    WrittenReadings out;
    std::stable_sort(places_.begin(), places_.end(), [](const Place& a, const Place& b) { return a.hash < b.hash; });
    out.hashes_.reserve(places_.size());
    out.places_.reserve(places_.size());
    for (const Place& p : places_) {
        out.hashes_.push_back(p.hash);
        out.places_.push_back(p.where);
    }
    std::vector<Place>().swap(places_);
    std::vector<std::pair<std::int64_t, std::uint32_t>>().swap(entries_);
    out.buckets_.resize((std::size_t(1) << kBucketBits) + 1);
    std::size_t i = 0;
    for (std::size_t b = 0; b < out.buckets_.size(); ++b) {
        while (i < out.hashes_.size() && (out.hashes_[i] >> (64 - kBucketBits)) < b) ++i;
        out.buckets_[b] = std::uint32_t(i);
    }
    readings_.shrink_to_fit();
    many_.shrink_to_fit();
    out.readings_ = std::move(readings_);
    out.many_ = std::move(many_);
    return out;
}

QList<QStringList> WrittenReadings::readings_of(QStringView written) const {
    if (buckets_.empty()) return {};
    const std::uint64_t hash = form_hash(written);
    const std::size_t bucket = std::size_t(hash >> (64 - kBucketBits));
    const auto first = hashes_.begin() + buckets_[bucket], last = hashes_.begin() + buckets_[bucket + 1];
    const auto found = std::find(first, last, hash);
    if (found == last) return {};
    const std::uint32_t where = places_[std::size_t(found - hashes_.begin())];
    QList<QStringList> out;
    if (!(where & kMany)) {
        append_entry(where, out);
        return out;
    }
    const std::uint32_t* many = many_.data() + (where & ~kMany);
    out.reserve(qsizetype(many[0]));
    for (std::uint32_t k = 1; k <= many[0]; ++k) append_entry(many[k], out);
    return out;
}

void WrittenReadings::append_entry(std::uint32_t offset, QList<QStringList>& out) const {
    QStringList entry;
    QVarLengthArray<char16_t, 64> reading;
    const auto* p = reinterpret_cast<const unsigned char*>(readings_.data()) + offset;
    for (;; ++p) {
        if (*p == kNext || *p == kLast) {
            entry.append(QString(reinterpret_cast<const QChar*>(reading.data()), reading.size()));
            if (*p == kLast) break;
            reading.clear();
        } else if (*p == kOther) {
            reading.append(char16_t(p[1] << 8 | p[2]));
            p += 2;
        } else {
            reading.append(char16_t(kKanaBase + *p));
        }
    }
    out.append(std::move(entry));
}

}  // namespace sorvane::language
