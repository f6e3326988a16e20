#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

typedef struct zip zip_t;

namespace vitrano::restore {

// An entry as its archive's directory describes it, named "DADOS.zip/CLIENTES.ADT" under the
// archive that holds it.
struct EntryInfo {
    std::string name;
    std::uint64_t size = 0;
    std::time_t modified = 0;
};

// What was found at fault, each as "DADOS.zip/CLIENTES.ADT: CRC não confere".
using Faults = std::vector<std::string>;

// The entries of an open archive, without reading their data.
std::vector<EntryInfo> listEntries(zip_t* archive, const std::string& label);

// Reads every entry of an open archive through the decompressor: its size and CRC, and a table
// (".ADT") against the size its own header declares. Given a folder, each entry is written there
// as it is read, under its own name (subfolders kept); an entry whose name would reach outside the
// folder is a fault; a file that cannot be written there throws platform::Failure. Faults are named
// under label ("DADOS.zip").
Faults checkEntries(zip_t* archive, const std::string& label,
                    const std::optional<std::string>& unpackInto = std::nullopt);

} // namespace vitrano::restore
