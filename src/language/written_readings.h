#pragma once

#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <string>
#include <vector>

// Every written form of the dictionary with the readings of its entries, held
// in memory in a few flat arrays (about 3.5 MB for the shipped dictionary), so
// the analyser's compound check needs no query per candidate. Forms are known
// by a 64-bit hash of their text: a text that is no form yet shares a form's
// hash (about one chance in 10^14 per text) would get that form's readings.
namespace sorvane::language {

class WrittenReadings {
public:
    // Filled in two passes: every written form, each with its entries in the
    // order they are to be answered; then the readings of the entries
    // wanted, entries in ascending id order and each entry's readings in its
    // own order.
    class Builder {
    public:
        // `forms` is about the number of forms to come (a reserve, not a
        // cap); entry ids lie in 0..`last_entry_id` (-1: there are none).
        Builder(std::size_t forms, std::int64_t last_entry_id);
        void add_form(QStringView written, const std::vector<std::int64_t>& entry_ids);
        // Whether a form added has entry `entry_id`.
        bool wants(std::int64_t entry_id) const {
            return entry_id >= 0 && entry_id < std::int64_t(entry_offsets_.size()) &&
                   entry_offsets_[std::size_t(entry_id)] != kNone;
        }
        void add_reading(std::int64_t entry_id, QByteArrayView utf8);
        // Entries without a reading are left out; a form left with none is
        // no form.
        WrittenReadings finish() &&;

    private:
        // By id: kNone, kWanted, or where the entry's readings begin.
        std::vector<std::uint32_t> entry_offsets_;
        std::int64_t last_id_ = -1;
        std::string readings_;
        std::vector<std::uint64_t> hashes_;
        std::vector<std::uint32_t> places_;  // entry ids here until finish()
        std::vector<std::uint32_t> many_;
        bool complete_ = true;
    };

    // The readings of each entry written `written`, as Dictionary::readings_of
    // gives them; empty when no entry with a reading is.
    QList<QStringList> readings_of(QStringView written) const;
    // False when the dictionary was beyond the table's reach (entry ids or
    // offsets past 31 bits, ids far more than forms, entries out of order):
    // it answers nothing.
    bool complete() const { return complete_; }

private:
    static constexpr int kBucketBits = 16;
    // A place with this bit set indexes many_ (a count, then offsets);
    // otherwise it is the offset of its one entry's readings. kNone: an
    // entry without readings.
    static constexpr std::uint32_t kMany = 0x80000000u;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr std::uint32_t kWanted = 0xFFFFFFFEu;

    void append_entry(std::uint32_t offset, QList<QStringList>& out) const;

    std::vector<std::uint32_t> buckets_;  // by the hash's top bits: first index into hashes_
    std::vector<std::uint64_t> hashes_;   // sorted
    std::vector<std::uint32_t> places_;   // beside hashes_
    std::vector<std::uint32_t> many_;
    std::string readings_;  // coded: see written_readings.cpp
    bool complete_ = false;
};

}  // namespace sorvane::language
