/*
 * Checks, and when asked unpacks, the entries of an open zip archive, one entry per call to
 * EntryChecker::check, and lists an archive's directory without reading any data. check clears the
 * fault list, runs read, and hands the list back by move. read streams an entry through one reused
 * block, compares the bytes received with the directory's size, and keeps the first bytes as a
 * table header. When a destination folder is set it also writes the bytes there, and a write
 * failure throws instead of adding a fault.
 */
#include "restore/EntryCheck.h"

#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "restore/Messages.h"
#include "restore/ZipArchive.h"
#include "store/AdtFormat.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <zip.h>

namespace vitrano::restore {
namespace {

// Size of the single buffer each EntryChecker allocates once and reuses for every entry it reads.
constexpr std::size_t kReadBlock = 1024 * 1024;

// There must be at least one character before the extension, which is compared without regard to
// ASCII case: "CLIENTES.adt" is a table, a bare ".ADT" is not.
bool isTable(std::string_view name) {
    return name.size() > 4 && platform::equalsIgnoringAsciiCase(name.substr(name.size() - 4), ".ADT");
}

// A name that stays inside the folder it is unpacked into on either system: relative, with
// forward slashes only, no drive and no ".." step.
bool staysInside(const std::string& name) {
    // A leading slash, any backslash and any colon (a drive such as "C:") are refused before the
    // name is split into steps.
    if (name.empty() || name.front() == '/' || name.find_first_of("\\:") != std::string::npos)
        return false;
    // Walks each slash-separated step, an empty last one included: "A/../B" is refused at its
    // second step, while "A/..B" passes because only a step equal to ".." counts.
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

EntryChecker::EntryChecker(zip_t* archive, std::string label, std::optional<std::string> unpackInto)
    : archive_(archive), label_(std::move(label)), unpackInto_(std::move(unpackInto)), block_(kReadBlock) {}

// faults_ is cleared first because the previous call moved it out, so each result holds only this
// entry's faults.
Faults EntryChecker::check(std::uint64_t index) {
    faults_.clear();
    read(index);
    return std::move(faults_);
}

void EntryChecker::read(std::uint64_t index) {
    zip_stat_t stat;
    if (zip_stat_index(archive_, index, 0, &stat) != 0) {
        faults_.push_back(label_ + ": a entrada " + std::to_string(index) +
                          " não pode ser lida: " + zipErrorText(zip_error_code_zip(zip_get_error(archive_))));
        return;
    }
    const std::string name = stat.name ? stat.name : "";
    const std::string where = label_ + "/" + name;
    // Checked before anything is created or opened, so an escaping name becomes a fault and writes
    // nothing.
    if (unpackInto_ && !staysInside(name)) {
        faults_.push_back(where + ": nome fora da pasta de destino");
        return;
    }
    // A name ending in a slash is a folder entry: it has no data to check and becomes a directory
    // only when unpacking.
    if (name.ends_with('/')) {
        unpackFolder(name);
        return;
    }
    const ZipFile entry(zip_fopen_index(archive_, index, 0));
    if (!entry) {
        faults_.push_back(
            where + ": não pode ser aberto: " + zipErrorText(zip_error_code_zip(zip_get_error(archive_))));
        return;
    }
    std::ofstream out;
    if (unpackInto_)
        openOutput(name, out);
    std::uint64_t size = 0;
    std::string header;
    for (;;) {
        const zip_int64_t got =
            zip_fread(entry.get(), block_.data(), nextReadLength(size, stat.size, block_.size()));
        if (got < 0) {
            faults_.push_back(where + ": " +
                              zipErrorText(zip_error_code_zip(zip_file_get_error(entry.get()))));
            return;
        }
        if (got == 0)
            break;
        const auto length = static_cast<std::size_t>(got);
        // Checked before the block is counted or written, so bytes past the declared size never
        // reach the destination file.
        if (size + length > stat.size) {
            faults_.push_back(where + ": " + beyondDeclaredText(stat.size));
            return;
        }
        // Only the first store::AdtHeader::length bytes are kept, possibly gathered across several
        // blocks, for the table check below.
        if (header.size() < store::AdtHeader::length)
            header.append(block_.data(), std::min(length, store::AdtHeader::length - header.size()));
        size += length;
        if (out.is_open() && !out.write(block_.data(), static_cast<std::streamsize>(length)))
            cannotWrite(name);
    }
    // Catches an entry that ends early, since the loop stops on any zero-length read whatever the
    // declared size.
    if (size != stat.size) {
        faults_.push_back(where + ": " + std::to_string(size) + " bytes lidos, o arquivo zip indica " +
                          std::to_string(stat.size));
        return;
    }
    if (isTable(name))
        if (const std::optional<std::uint64_t> declared = store::adtDeclaredFileSize(header);
            !declared || *declared != size)
            faults_.push_back(where + ": a tabela tem " + std::to_string(size) + " bytes, " +
                              (declared ? "o cabeçalho declara " + std::to_string(*declared)
                                        : std::string("sem cabeçalho de tabela válido")));
    // The date is set only after the stream is flushed and closed, so that no later write changes
    // it again.
    if (out.is_open()) {
        if (!out.flush())
            cannotWrite(name);
        out.close();
        keepDate(name, stat.mtime);
    }
}

std::filesystem::path EntryChecker::target(const std::string& name) const {
    return platform::fsPath(*unpackInto_) / platform::fsPath(name);
}

// The destination's fault, not the archive's: it ends the unpacking.
void EntryChecker::cannotWrite(const std::string& name, const std::string& reason) const {
    // A failed stream leaves the system's reason in errno ("No space left on device").
    const std::string why = reason.empty() ? std::generic_category().message(errno) : reason;
    // The message names the destination's disk: for "C:\Restauro" diskOf gives "o disco C:", and
    // the "n" before it makes "no disco C:".
    const std::string folder = platform::utf8Path(platform::fsPath(*unpackInto_));
    throw Refusal("Não foi possível gravar " + platform::utf8Path(target(name)) +
                      ". Confira se há espaço livre n" + diskOf(folder) +
                      " e se a pasta pode ser gravada, e tente de novo; nada foi restaurado",
                  why);
}

// The file keeps the date it had in the shop, as Explorer shows it. A file system that cannot take
// it changes nothing that matters: the restored bytes are what counts.
void EntryChecker::keepDate(const std::string& name, std::time_t modified) const {
    std::error_code ignored;
    std::filesystem::last_write_time(
        target(name), std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(modified)),
        ignored);
}

void EntryChecker::unpackFolder(const std::string& name) {
    std::error_code error;
    if (unpackInto_ && (std::filesystem::create_directories(target(name), error), error))
        cannotWrite(name, error.message());
}

void EntryChecker::openOutput(const std::string& name, std::ofstream& out) {
    const std::filesystem::path path = target(name);
    std::error_code error;
    // A failure to create the parent folders is not reported by itself; its message is used only
    // if the file then cannot be opened, and otherwise errno supplies the reason.
    std::filesystem::create_directories(path.parent_path(), error);
    out.open(path, std::ios::binary | std::ios::trunc);
    if (!out)
        cannotWrite(name, error ? error.message() : std::string());
}

std::vector<EntryInfo> listEntries(zip_t* archive, const std::string& label) {
    std::vector<EntryInfo> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        // An entry whose directory record cannot be read is left out of the list, not reported.
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) == 0)
            entries.push_back({label + "/" + (stat.name ? stat.name : ""), stat.size, stat.mtime});
    }
    return entries;
}

} // namespace vitrano::restore
