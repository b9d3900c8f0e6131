/*
 * Builds a compact index from written forms to the kana readings of their dictionary entries, and
 * looks forms up in it. The builder takes the forms first, each with its entry ids, then the
 * readings in ascending order of entry id; finish() turns ids into byte offsets and sorts the
 * forms by hash. A lookup hashes the text, searches one bucket and decodes the readings of each
 * entry found. Once any step finds a limit or the order broken, complete_ stays false, later
 * additions are ignored and the result is an empty index.
 */
#include "language/written_readings.h"

#include <QHash>
#include <QString>
#include <QVarLengthArray>
#include <algorithm>

namespace sorvane::language {
namespace {

// Readings are coded a byte per kana: U+3041..U+30FF as 0x01..0xBF; any
// other UTF-16 unit as kOther and its two bytes, high first. A reading ends
// with kNext when its entry has another, else with kLast.
constexpr char16_t kKanaBase = 0x3040;
constexpr unsigned char kOther = 0xC0;
constexpr unsigned char kNext = 0xFE;
constexpr unsigned char kLast = 0xFF;

// か (U+304B) becomes the single byte 0x0B, while A (U+0041) becomes 0xC0 0x00 0x41. The two bytes
// after kOther may hold any value, even kNext or kLast, so a reader has to step over them
// unexamined.
void append_unit(char16_t u, std::string& out) {
    if (u > kKanaBase && u <= kKanaBase + 0xBF) {
        out.push_back(char(u - kKanaBase));
    } else {
        out.push_back(char(kOther));
        out.push_back(char(u >> 8));
        out.push_back(char(u & 0xFF));
    }
}

// Codes `utf8` as QString::fromUtf8 would read it.
void append_coded(QByteArrayView utf8, std::string& out) {
    // Readings are nearly always kana and plain ASCII: those are read here,
    // anything else by Qt.
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    const qsizetype n = utf8.size();
    const std::size_t start = out.size();
    for (qsizetype i = 0; i < n;) {
        if (b[i] < 0x80) {
            append_unit(b[i++], out);
        } else if (b[i] == 0xE3 && i + 2 < n && (b[i + 1] & 0xC0) == 0x80 && (b[i + 2] & 0xC0) == 0x80) {
            // E3 81 8B gives 0x3000 | 0x01 << 6 | 0x0B = 0x304B, か.
            append_unit(char16_t(0x3000 | (b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F)), out);
            i += 3;
        } else {
            // Drops what this call has already written, since Qt decodes the whole text again from
            // its start.
            out.resize(start);
            for (QChar c : QString::fromUtf8(utf8)) append_unit(c.unicode(), out);
            return;
        }
    }
}

// The fixed seed makes a form hash alike when it is added and when it is looked up. Only the hash
// is stored, not the text.
std::uint64_t form_hash(QStringView text) { return std::uint64_t(qHash(text, 0)); }

}  // namespace

// The table may have up to 8 slots a form plus 65536: with 1000 forms, a last id above 73536 gives
// up. Ids also stay below kMany, so that bit is free to mark a place as an index into many_.
WrittenReadings::Builder::Builder(std::size_t forms, std::int64_t last_entry_id) {
    // Entry ids are dense: a table by id costs less than searching.
    if (last_entry_id >= std::int64_t(kMany) ||
        (last_entry_id > 0 && std::uint64_t(last_entry_id) > 8 * std::uint64_t(forms) + 65536)) {
        complete_ = false;
        return;
    }
    entry_offsets_.assign(std::size_t(std::max<std::int64_t>(last_entry_id + 1, 0)), kNone);
    // Reserved, not shrunk after: pages never written take no memory, and
    // growing would copy.
    hashes_.reserve(forms);
    places_.reserve(forms);
    readings_.reserve(forms * 8);  // about six bytes a form in the shipped data
}

void WrittenReadings::Builder::add_form(QStringView written, const std::vector<std::int64_t>& entry_ids) {
    if (!complete_ || entry_ids.empty()) return;
    if (hashes_.size() >= kMany || many_.size() >= kMany - entry_ids.size() - 1) {
        complete_ = false;
        return;
    }
    for (const std::int64_t id : entry_ids) {
        if (id < 0 || id >= std::int64_t(entry_offsets_.size())) {
            complete_ = false;
            return;
        }
        // Marks the entry as one whose readings are to be kept. This would overwrite an offset
        // already recorded, so forms have to be added before readings.
        entry_offsets_[std::size_t(id)] = kWanted;
    }
    std::uint32_t where = std::uint32_t(entry_ids.front());
    if (entry_ids.size() > 1) {
        where = kMany | std::uint32_t(many_.size());
        // A form with several entries gets a block in many_: the count, then the ids in the order
        // given, which is also the order a lookup returns. Ids 5 and 9 are stored as 2, 5, 9.
        many_.push_back(std::uint32_t(entry_ids.size()));
        for (const std::int64_t id : entry_ids) many_.push_back(std::uint32_t(id));
    }
    hashes_.push_back(form_hash(written));
    places_.push_back(where);
}

void WrittenReadings::Builder::add_reading(std::int64_t entry_id, QByteArrayView utf8) {
    if (!complete_ || !wants(entry_id)) return;
    if (entry_id != last_id_) {
        // All readings of an entry have to come together, because only the offset of its first is
        // recorded. That offset must stay below kMany to be told from an index into many_.
        if (entry_id < last_id_ || entry_offsets_[std::size_t(entry_id)] != kWanted || readings_.size() >= kMany) {
            complete_ = false;  // out of order
            return;
        }
        if (!readings_.empty()) readings_.back() = char(kLast);
        entry_offsets_[std::size_t(entry_id)] = std::uint32_t(readings_.size());
        last_id_ = entry_id;
    }
    append_coded(utf8, readings_);
    readings_.push_back(char(kNext));  // the entry's last is marked when the next entry begins
}

// Consumes the builder: its arrays are reworked in place and moved into the result.
WrittenReadings WrittenReadings::Builder::finish() && {
    if (!complete_) return {};
    if (!readings_.empty()) readings_.back() = char(kLast);
    // Entry ids become where their readings begin; kNone for an entry
    // without any.
    const auto offset_of = [&](std::uint32_t id) {
        const std::uint32_t offset = entry_offsets_[id];
        return offset == kWanted ? kNone : offset;
    };
    for (std::uint32_t& place : places_)
        if (!(place & kMany)) place = offset_of(place);
    // Steps from block to block by their counts, so the counts themselves are never taken for ids.
    for (std::size_t i = 0; i < many_.size(); i += 1 + many_[i])
        for (std::size_t k = i + 1; k <= i + many_[i]; ++k) many_[k] = offset_of(many_[k]);
    // Swapping with an empty vector gives the memory back now, which clear() would not.
    std::vector<std::uint32_t>().swap(entry_offsets_);
    WrittenReadings out;
    out.complete_ = true;
    // Sorted in place: the forms are moved into their buckets (by the hash's
    // top bits), then each small bucket is sorted.
    const auto bucket_of = [](std::uint64_t hash) { return std::size_t(hash >> (64 - kBucketBits)); };
    std::vector<std::uint32_t>& starts = out.buckets_;
    // One slot more than there are buckets, so that bucket b always spans starts[b] to starts[b +
    // 1]. Counts of 2, 0 and 1 become 0, 2, 2, 3.
    starts.assign((std::size_t(1) << kBucketBits) + 1, 0);
    for (const std::uint64_t hash : hashes_) ++starts[bucket_of(hash) + 1];
    for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
    {
        // next[b] is the first slot of bucket b not yet known to hold one of its own forms. Each
        // pass settles one form in its home bucket; after a swap, slot i is looked at again with
        // the form it received.
        std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
        for (std::size_t b = 0; b + 1 < starts.size(); ++b) {
            while (next[b] < starts[b + 1]) {
                const std::size_t i = next[b];
                const std::size_t home = bucket_of(hashes_[i]);
                if (home != b) {
                    std::swap(hashes_[i], hashes_[next[home]]);
                    std::swap(places_[i], places_[next[home]]);
                }
                ++next[home];
            }
        }
    }
    for (std::size_t b = 0; b + 1 < starts.size(); ++b) {
        for (std::size_t i = starts[b] + 1; i < starts[b + 1]; ++i) {
            const std::uint64_t hash = hashes_[i];
            const std::uint32_t place = places_[i];
            std::size_t j = i;
            // Insertion sort, moving hash and place together. Equal hashes are ordered by place,
            // so the result does not depend on how the swaps above left them.
            for (; j > starts[b] && (hashes_[j - 1] > hash || (hashes_[j - 1] == hash && places_[j - 1] > place)); --j) {
                hashes_[j] = hashes_[j - 1];
                places_[j] = places_[j - 1];
            }
            hashes_[j] = hash;
            places_[j] = place;
        }
    }
    out.hashes_ = std::move(hashes_);
    out.places_ = std::move(places_);
    out.readings_ = std::move(readings_);
    out.many_ = std::move(many_);
    return out;
}

QList<QStringList> WrittenReadings::readings_of(QStringView written) const {
    // An index that was not completed has no buckets and knows no form.
    if (buckets_.empty()) return {};
    const std::uint64_t hash = form_hash(written);
    const std::size_t bucket = std::size_t(hash >> (64 - kBucketBits));
    const auto first = hashes_.begin() + buckets_[bucket], last = hashes_.begin() + buckets_[bucket + 1];
    const auto found = std::find(first, last, hash);
    if (found == last) return {};
    const std::uint32_t where = places_[std::size_t(found - hashes_.begin())];
    QList<QStringList> out;
    // The form is known but its only entry has no readings. This is tested before the kMany bit so
    // that kNone is never used as an index.
    if (where == kNone) return out;
    if (!(where & kMany)) {
        append_entry(where, out);
        return out;
    }
    const std::uint32_t* many = many_.data() + (where & ~kMany);
    for (std::uint32_t k = 1; k <= many[0]; ++k)
        if (many[k] != kNone) append_entry(many[k], out);
    return out;
}

// Decodes from `offset` up to the kLast that closes the entry, and adds its readings to `out` as
// one list.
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
