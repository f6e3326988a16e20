#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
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

// Reads entries of an open archive through the decompressor: each one's size and CRC, and a table
// (".ADT") against the size its own header declares. Given a folder, each entry is written there as
// it is read, under its own name (subfolders kept) and with its date; an entry whose name would reach outside
// the folder is a fault; a file that cannot be written there throws Refusal. Faults are named under
// label ("DADOS.zip"). One per thread: an archive is read by one thread at a time.
class EntryChecker {
public:
    EntryChecker(zip_t* archive, std::string label, std::optional<std::string> unpackInto);

    // The faults of the entry at index; none when it is sound.
    Faults check(std::uint64_t index);

private:
    void read(std::uint64_t index);
    std::filesystem::path target(const std::string& name) const;
    [[noreturn]] void cannotWrite(const std::string& name, const std::string& reason = {}) const;
    void keepDate(const std::string& name, std::time_t modified) const;
    void unpackFolder(const std::string& name);
    void openOutput(const std::string& name, std::ofstream& out);

    zip_t* archive_;
    std::string label_;
    std::optional<std::string> unpackInto_;
    std::vector<char> block_;
    Faults faults_;
};

} // namespace vitrano::restore
