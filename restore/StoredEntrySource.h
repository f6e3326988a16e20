#pragma once

#include <cstdint>

typedef struct zip zip_t;
typedef struct zip_source zip_source_t;
typedef struct zip_error zip_error_t;

namespace vitrano::restore {

// A seekable zip source over the entry at index of an open archive, which must be stored
// uncompressed (the final archive stores DADOS.zip and XML.zip so): the zip library can then open
// the inner archive where it lies, without a copy in memory or on the disk. Reads go through the
// holder's entry, one open archive per thread. None, with the reason in error, when the entry
// cannot be read so.
zip_source_t* storedEntrySource(zip_t* holder, std::uint64_t index, zip_error_t& error);

} // namespace vitrano::restore
