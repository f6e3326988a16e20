/*
 * Feeds libzip one archive entry's data, already deflated, taken piece by piece from a
 * ParallelDeflate through a zip_source_function callback. The caller builds it from the file's
 * stat and attributes, names the file with readFrom, and hands libzip source(). Reads copy out
 * each piece's bytes and ask for the next one with a timeout, so progress keeps being reported
 * meanwhile. The uncompressed size and CRC are combined piece by piece and given to stat only once
 * the last piece has been read.
 */
#include "archive/DeflatedEntrySource.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace vitrano::archive {
namespace {

// General purpose flag bits 1 and 2 of a deflated entry: 01, "maximum compression", what libzip
// writes for level 9 and Info-ZIP shows as "Defl:X".
constexpr zip_uint16_t kMaximumCompression = 0x0002;
// The mask marks which flag bits the value above sets: both compression bits.
constexpr zip_uint16_t kCompressionBits = 0x0006;

} // namespace

DeflatedEntrySource::DeflatedEntrySource(const zip_stat_t& fileStat, const zip_file_attributes_t& attributes,
                                         ProgressHook& progress)
    : fileStat_(fileStat), attributes_(attributes), progress_(progress) {
    // error_ holds the last failure for ZIP_SOURCE_ERROR to hand to libzip; the destructor frees
    // it.
    zip_error_init(&error_);
}

DeflatedEntrySource::~DeflatedEntrySource() {
    zip_error_fini(&error_);
}

zip_source_t* DeflatedEntrySource::source(zip_t* archive) {
    // libzip keeps only the raw pointer, so this object must outlive the source it returns.
    return zip_source_function(archive, callback, this);
}

void DeflatedEntrySource::readFrom(ParallelDeflate& pieces, std::size_t file) {
    pieces_ = &pieces;
    file_ = file;
}

zip_int64_t DeflatedEntrySource::callback(void* state, void* data, zip_uint64_t length,
                                          zip_source_cmd_t command) {
    auto& self = *static_cast<DeflatedEntrySource*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        return self.open();
    case ZIP_SOURCE_READ:
        return self.read(static_cast<unsigned char*>(data), length);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        // Nothing to release here: the pieces and this object are held outside libzip.
        return 0;
    case ZIP_SOURCE_STAT:
        return self.stat(*static_cast<zip_stat_t*>(data));
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
        return self.attributes(*static_cast<zip_file_attributes_t*>(data));
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self.error_, data, length);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_GET_FILE_ATTRIBUTES, ZIP_SOURCE_SUPPORTS, -1);
    default:
        return self.fail(ZIP_ER_OPNOTSUPP);
    }
}

zip_int64_t DeflatedEntrySource::fail(int zipError) {
    zip_error_set(&error_, zipError, 0);
    return -1;
}

// The pieces can be read once only.
zip_int64_t DeflatedEntrySource::open() {
    // A second open, or one before readFrom has named the pieces, fails, because pieces already
    // taken cannot be taken again.
    if (opened_ || !pieces_)
        return fail(ZIP_ER_INTERNAL);
    opened_ = true;
    crc_ = crc32(0, nullptr, 0);
    return 0;
}

zip_int64_t DeflatedEntrySource::read(unsigned char* data, zip_uint64_t length) {
    progress_.reportWhenDue();
    // The first read fetches the first piece, because the default piece has no bytes. An empty
    // piece is skipped the same way. After the last piece is used up, count below is 0, which
    // tells libzip the data has ended.
    while (offset_ == piece_.bytes.size() && !finished_) {
        if (piece_.last) {
            finished_ = true;
            break;
        }
        if (!nextPiece())
            return -1;
    }
    // A progress callback that threw turns into a cancel, which stops libzip's read.
    if (progress_.threw())
        return fail(ZIP_ER_CANCELLED);
    const std::size_t count =
        static_cast<std::size_t>(std::min<zip_uint64_t>(length, piece_.bytes.size() - offset_));
    std::memcpy(data, piece_.bytes.data() + offset_, count);
    offset_ += count;
    return static_cast<zip_int64_t>(count);
}

bool DeflatedEntrySource::nextPiece() {
    for (;;) {
        if (progress_.threw()) {
            fail(ZIP_ER_CANCELLED);
            return false;
        }
        std::optional<DeflatedPiece> next;
        try {
            // take waits at most one interval, and nothing back means no piece is ready yet, so
            // progress is reported and the loop asks again.
            next = pieces_->take(file_, ProgressHook::kInterval);
        } catch (...) {
            // The reason stays with the pieces, for the add to report.
            fail(ZIP_ER_READ);
            return false;
        }
        if (next) {
            size_ += next->size;
            // A piece's size fits z_off_t, 32 bits on Windows.
            crc_ =
                static_cast<std::uint32_t>(crc32_combine(crc_, next->crc, static_cast<z_off_t>(next->size)));
            piece_ = std::move(*next);
            offset_ = 0;
            return true;
        }
        progress_.report();
    }
}

// Deflated data of the announced size; its CRC and its true size once all of it has been read.
zip_int64_t DeflatedEntrySource::stat(zip_stat_t& stat) const {
    zip_stat_init(&stat);
    // The modification time is passed on only when the file's own stat held one.
    stat.valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | (fileStat_.valid & ZIP_STAT_MTIME);
    stat.comp_method = ZIP_CM_DEFLATE;
    stat.mtime = fileStat_.mtime;
    // Until the last piece is read, the size is the one fileStat_ gave and no CRC is claimed.
    stat.size = finished_ ? size_ : fileStat_.size;
    if (finished_) {
        stat.valid |= ZIP_STAT_CRC;
        stat.crc = crc_;
    }
    return sizeof(stat);
}

zip_int64_t DeflatedEntrySource::attributes(zip_file_attributes_t& attributes) const {
    attributes = attributes_;
    attributes.valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
    attributes.general_purpose_bit_flags = kMaximumCompression;
    attributes.general_purpose_bit_mask = kCompressionBits;
    return 0;
}

} // namespace vitrano::archive
