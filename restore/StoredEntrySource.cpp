/*
 * A libzip source function over one stored entry of an open archive. storedEntrySource checks that
 * the entry is stored uncompressed, allocates a StoredEntry and hands it to
 * zip_source_function_create. From then on libzip drives the object through run by command and
 * deletes it on ZIP_SOURCE_FREE. Reads and seeks go through a zip_file_t opened on the holder, and
 * position_ tracks the offset reported by TELL and used by SEEK.
 */
#include "restore/StoredEntrySource.h"

#include "restore/ZipArchive.h"

#include <zip.h>

namespace vitrano::restore {
namespace {

class StoredEntry {
public:
    // error_ is initialised here and finished in the destructor; it holds the reason that
    // ZIP_SOURCE_ERROR reports.
    StoredEntry(zip_t* holder, zip_uint64_t index, zip_uint64_t size)
        : holder_(holder), index_(index), size_(size) {
        zip_error_init(&error_);
    }
    ~StoredEntry() { zip_error_fini(&error_); }

    // Trampoline from libzip's C callback to the object passed as state on creation.
    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<StoredEntry*>(state)->run(data, length, command);
    }

private:
    zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            // Each OPEN reopens the entry from its start, so position_ goes back to 0.
            entry_.reset(zip_fopen_index(holder_, index_, 0));
            if (!entry_)
                return failWith(zip_get_error(holder_));
            position_ = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const zip_int64_t got = zip_fread(entry_.get(), data, length);
            if (got < 0)
                return failWith(zip_file_get_error(entry_.get()));
            position_ += static_cast<zip_uint64_t>(got);
            return got;
        }
        case ZIP_SOURCE_SEEK: {
            // Resolves SEEK_SET, SEEK_CUR or SEEK_END against size_: SEEK_END -10 on a 100-byte
            // entry gives 90. On failure it has already set error_.
            const zip_int64_t to = zip_source_seek_compute_offset(position_, size_, data, length, &error_);
            if (to < 0)
                return -1;
            if (zip_fseek(entry_.get(), to, SEEK_SET) != 0)
                return failWith(zip_file_get_error(entry_.get()));
            position_ = static_cast<zip_uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(position_);
        case ZIP_SOURCE_CLOSE:
            entry_.reset();
            return 0;
        // Reports only the size; libzip needs it to locate the inner archive's end-of-directory
        // record.
        case ZIP_SOURCE_STAT: {
            zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
            if (!stat)
                return -1;
            zip_stat_init(stat);
            stat->size = size_;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error_, data, length);
        // After this no member may be touched: the object was made with new in storedEntrySource.
        case ZIP_SOURCE_FREE:
            delete this;
            return 0;
        // SEEK and TELL make the source seekable, which lets libzip read the inner archive in
        // place.
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    zip_int64_t failWith(zip_error_t* cause) {
        zip_error_set(&error_, zip_error_code_zip(cause), zip_error_code_system(cause));
        return -1;
    }

    zip_t* holder_;
    zip_uint64_t index_;
    zip_uint64_t size_;
    ZipFile entry_;
    zip_uint64_t position_ = 0;
    zip_error_t error_;
};

} // namespace

zip_source_t* storedEntrySource(zip_t* holder, std::uint64_t index, zip_error_t& error) {
    zip_stat_t stat;
    if (zip_stat_index(holder, index, 0, &stat) != 0) {
        zip_error_set(&error, zip_error_code_zip(zip_get_error(holder)), 0);
        return nullptr;
    }
    // Entries without a known method, or not stored, are refused with ZIP_ER_COMPNOTSUPP.
    if (!(stat.valid & ZIP_STAT_COMP_METHOD) || stat.comp_method != ZIP_CM_STORE) {
        zip_error_set(&error, ZIP_ER_COMPNOTSUPP, 0);
        return nullptr;
    }
    auto* entry = new StoredEntry(holder, index, stat.size);
    zip_source_t* source = zip_source_function_create(StoredEntry::callback, entry, &error);
    // The entry is still ours only when creation fails; otherwise libzip frees it through
    // ZIP_SOURCE_FREE.
    if (!source)
        delete entry;
    return source;
}

} // namespace vitrano::restore
