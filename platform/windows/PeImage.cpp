/*
 * Reads a whole file into memory and walks its PE headers to report the target machine and the
 * names in its import table. A byte holder bounds-checks every read and returns nothing when a
 * structure would run past the end, so each step stops cleanly on a truncated or damaged file.
 * Virtual addresses from the import directory are mapped to file offsets through the section table
 * before they are read.
 */
#include "platform/windows/PeImage.h"

#include <windows.h>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vitrano::platform::windows {
namespace {

// The file's bytes, read with every offset checked: a damaged file yields nothing, never a crash.
class Bytes {
public:
    explicit Bytes(std::string bytes) : bytes_(std::move(bytes)) {}

    template <typename T> std::optional<T> at(std::uint64_t offset) const {
        // The offset is checked first, so the subtraction cannot wrap. Example: with 100 bytes,
        // offset 96 and an 8-byte T, only 4 bytes remain, so nothing is returned.
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T))
            return std::nullopt;
        // Copied rather than cast, since the offset need not be aligned for T.
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }
    std::optional<std::string> textAt(std::uint64_t offset) const {
        if (offset >= bytes_.size())
            return std::nullopt;
        // A name runs to its zero byte; one with no zero before the end of the file is refused.
        const std::size_t end = bytes_.find('\0', offset);
        if (end == std::string::npos)
            return std::nullopt;
        return bytes_.substr(offset, end - offset);
    }

private:
    std::string bytes_;
};

// The file offset of a relative virtual address, through the section that holds it.
std::optional<std::uint64_t> fileOffset(const Bytes& file, std::uint64_t sections, unsigned count,
                                        std::uint32_t address) {
    for (unsigned i = 0; i < count; ++i) {
        const auto section = file.at<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER));
        if (!section)
            return std::nullopt;
        // The larger of the in-memory and on-disk sizes bounds the section. The offset found may
        // still lie past the end of the file, and the later read catches that.
        const std::uint32_t size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
        // Written as a difference so the addition cannot overflow. Example: a section at 0x1000
        // with raw data at 0x400 maps address 0x1234 to offset 0x634.
        if (address >= section->VirtualAddress && address - section->VirtualAddress < size)
            return std::uint64_t{section->PointerToRawData} + (address - section->VirtualAddress);
    }
    return std::nullopt;
}

std::vector<std::string> importsOf(const Bytes& file, std::uint64_t headers,
                                   const IMAGE_FILE_HEADER& header) {
    // The optional header follows the 4-byte PE signature and the file header.
    const std::uint64_t optional = headers + 4 + sizeof(IMAGE_FILE_HEADER);
    const auto magic = file.at<WORD>(optional);
    std::optional<IMAGE_DATA_DIRECTORY> directory;
    // The data directories lie at different offsets in 32- and 64-bit optional headers; any other
    // magic leaves directory empty and so gives no imports.
    if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        directory =
            file.at<IMAGE_DATA_DIRECTORY>(optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
                                          IMAGE_DIRECTORY_ENTRY_IMPORT * sizeof(IMAGE_DATA_DIRECTORY));
    else if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        directory =
            file.at<IMAGE_DATA_DIRECTORY>(optional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) +
                                          IMAGE_DIRECTORY_ENTRY_IMPORT * sizeof(IMAGE_DATA_DIRECTORY));
    std::vector<std::string> imports;
    if (!directory || directory->VirtualAddress == 0)
        return imports;
    // The section table starts where the file header's SizeOfOptionalHeader says, not at the size
    // of either struct.
    const std::uint64_t sections = optional + header.SizeOfOptionalHeader;
    auto entry = fileOffset(file, sections, header.NumberOfSections, directory->VirtualAddress);
    // entry stays set once found, so only the breaks end the loop: a descriptor that cannot be
    // read, a zero Name (the table's end), or a name that cannot be read.
    for (; entry; *entry += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto descriptor = file.at<IMAGE_IMPORT_DESCRIPTOR>(*entry);
        if (!descriptor || descriptor->Name == 0)
            break;
        const auto name = fileOffset(file, sections, header.NumberOfSections, descriptor->Name);
        // A name that cannot be mapped or read stops the list, and the names found before it are
        // kept.
        if (const auto text = name ? file.textAt(*name) : std::nullopt)
            imports.push_back(*text);
        else
            break;
    }
    return imports;
}

} // namespace

std::optional<PeImage> readPeImage(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in)
        return std::nullopt;
    const Bytes file{std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    const auto dos = file.at<IMAGE_DOS_HEADER>(0);
    // e_lfanew is signed; a negative value is refused before it becomes an unsigned offset.
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0)
        return std::nullopt;
    const std::uint64_t headers = static_cast<std::uint64_t>(dos->e_lfanew);
    const auto signature = file.at<DWORD>(headers);
    const auto header = file.at<IMAGE_FILE_HEADER>(headers + 4);
    // A signature that could not be read compares as unequal, so a short file fails here too.
    if (signature != IMAGE_NT_SIGNATURE || !header)
        return std::nullopt;
    return PeImage{header->Machine, importsOf(file, headers, *header)};
}

} // namespace vitrano::platform::windows
