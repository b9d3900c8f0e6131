#pragma once

#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <string>
#include <vector>

// Every written form of the dictionary with the readings of its entries, held
// in memory in a few flat arrays, so the analyser's compound check needs no
// query per candidate.
namespace sorvane::language {

class WrittenReadings {
public:
    // Filled in two passes: every entry's readings, entries in ascending id
    // order and each entry's readings in its own order; then every written
    // form, each with its entries in the order they are to be answered.
    class Builder {
    public:
        void add_reading(std::int64_t entry_id, QByteArrayView utf8);
        // Entries without a reading are left out; a form left with none is
        // no form.
        void add_form(QStringView written, const std::vector<std::int64_t>& entry_ids);
        WrittenReadings finish() &&;

    private:
        struct Place {
            std::uint64_t hash;
            std::uint32_t where;
        };
        std::int64_t last_entry_ = -1;
        std::vector<std::pair<std::int64_t, std::uint32_t>> entries_;  // id, offset in readings_
        std::string readings_;
        std::vector<std::uint32_t> many_;
        std::vector<Place> places_;
    };

    // The readings of each entry written `written`, as Dictionary::readings_of
    // gives them; empty when no entry is.
    QList<QStringList> readings_of(QStringView written) const;

private:
    static constexpr int kBucketBits = 16;
    // A place with this bit set indexes many_ (a count, then offsets);
    // otherwise it is the offset of its one entry's readings.
    static constexpr std::uint32_t kMany = 0x80000000u;

    void append_entry(std::uint32_t offset, QList<QStringList>& out) const;

    std::vector<std::uint32_t> buckets_;  // by the hash's top bits: first index into hashes_
    std::vector<std::uint64_t> hashes_;   // sorted
    std::vector<std::uint32_t> places_;   // beside hashes_
    std::vector<std::uint32_t> many_;
    std::string readings_;  // coded: see written_readings.cpp
};

}  // namespace sorvane::language
