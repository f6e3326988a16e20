#pragma once

#include "archive/ParallelDeflate.h"
#include "archive/ProgressHook.h"

#include <cstddef>
#include <vector>
#include <zip.h>

namespace vitrano::archive {

// An entry whose data the workers deflate, as the zip library reads it: the compressed pieces are
// passed on as they are, announced as deflated data, which libzip copies without compressing again
// while it writes the local header, the sizes (ZIP64 where they need it) and the central
// directory. It reads on the window's thread: while the next piece is not ready, it waits in short
// spells and calls the progress hook between them.
class DeflatedEntrySource {
public:
    // fileStat and attributes: those libzip's own source gives for the file, so that the entry has
    // the time and the attributes it had when libzip compressed it.
    DeflatedEntrySource(const zip_stat_t& fileStat, const zip_file_attributes_t& attributes,
                        ProgressHook& progress);
    ~DeflatedEntrySource();
    DeflatedEntrySource(const DeflatedEntrySource&) = delete;
    DeflatedEntrySource& operator=(const DeflatedEntrySource&) = delete;

    // A source for zip_file_add; libzip owns it, this object must outlive it.
    zip_source_t* source(zip_t* archive);
    // Where the data come from: the given file of pieces. Set before libzip reads.
    void readFrom(ParallelDeflate& pieces, std::size_t file);
    std::uint64_t size() const { return fileStat_.size; }

private:
    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t open();
    zip_int64_t read(unsigned char* data, zip_uint64_t length);
    zip_int64_t stat(zip_stat_t& stat) const;
    zip_int64_t attributes(zip_file_attributes_t& attributes) const;
    // Waits for the next piece; false, with the error set, when the add is to end.
    bool nextPiece();
    zip_int64_t fail(int zipError);

    const zip_stat_t fileStat_;
    const zip_file_attributes_t attributes_;
    ProgressHook& progress_;
    ParallelDeflate* pieces_ = nullptr;
    std::size_t file_ = 0;

    bool opened_ = false;
    DeflatedPiece piece_;
    std::size_t offset_ = 0;
    bool finished_ = false;
    std::uint64_t size_ = 0;
    std::uint32_t crc_ = 0;
    zip_error_t error_;
};

} // namespace vitrano::archive
