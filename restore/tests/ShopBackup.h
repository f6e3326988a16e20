#pragma once

#include "archive/ArchiveBuilder.h"
#include "archive/Completeness.h"
#include "archive/ZipWriter.h"
#include "archive/tests/ZipReading.h"
#include "platform/FileSystem.h"
#include "store/AdtFormat.h"
#include "store/tools/AdtWriter.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeStoreTable.h"
#include "tests/support/RecordingDesktop.h"
#include "tests/support/SandboxRoot.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <zip.h>

namespace vitrano::testing {

// A table of the engine's format holding records products.
inline std::string productsTable(int records) {
    const AdtWriter writer({{"Produto", store::AdtType::Character, 40}, {"Valor", store::AdtType::Double}});
    std::vector<AdtWriterRow> rows;
    for (int i = 0; i < records; ++i)
        rows.push_back(
            {{"Produto " + std::to_string(i) + " " + std::string(i % 30, 'x'), std::to_string(i) + ".5"}});
    return writer.bytes(rows);
}

// A zip archive of entries under any names (a name ending in "/" is a folder), each deflated, as
// only a tool other than the agent's would write it.
inline std::string zipHolding(const std::map<std::string, std::string>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(memory);
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    for (const auto& [name, content] : entries)
        if (name.ends_with('/'))
            zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
        else
            zip_file_add(archive, name.c_str(), zip_source_buffer(archive, content.data(), content.size(), 0),
                         ZIP_FL_ENC_UTF_8);
    zip_close(archive);
    zip_source_open(memory);
    zip_stat_t stat;
    zip_source_stat(memory, &stat);
    std::string bytes(stat.size, '\0');
    zip_source_read(memory, bytes.data(), bytes.size());
    zip_source_close(memory);
    zip_source_free(memory);
    zip_error_fini(&error);
    return bytes;
}

// Where an entry's data begins inside an archive file: after its local header, found by its name.
inline std::size_t entryDataOffset(const std::string& archiveBytes, const std::string& entryName) {
    const std::size_t name = archiveBytes.find(entryName);
    const std::size_t header = name - 30;
    const auto field = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(archiveBytes[header + at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(archiveBytes[header + at + 1])) << 8;
    };
    return name + field(26) + field(28);
}

// The archive's bytes with an entry's declared (uncompressed) size set to size in both its local and its
// central header, as a forged or damaged archive declares it: the entry's data then inflates past it.
inline std::string declaringSize(std::string bytes, const std::string& entryName, std::uint32_t size) {
    const auto put = [&](std::size_t at) {
        for (std::size_t i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    for (std::size_t name = bytes.find(entryName); name != std::string::npos; name = bytes.find(entryName, name + 1))
        if (name >= 30 && bytes.compare(name - 30, 4, "PK\x03\x04") == 0)
            put(name - 30 + 22);
        else if (name >= 46 && bytes.compare(name - 46, 4, "PK\x01\x02") == 0)
            put(name - 46 + 24);
    return bytes;
}

// What a forged entry declares, and what its data inflates to: far more than any reading may take.
inline constexpr std::uint32_t kDeclaredSize = 1000;
inline constexpr std::size_t kInflatedSize = 50u << 20;

// A shop's data folder with tables and receipts, and its day's backup as the agent's archive stages
// write it: DADOS.zip and XML.zip inside BACKUP_Vitrano_10122026_<company>.zip.
class ShopBackup : public SandboxRoot {
protected:
    ShopBackup() {
        table.folder = platform::utf8Path(data);
        table.opened = true;
        std::filesystem::create_directory(data / "XML");
        writeFile(data / "Vendas.ADT", productsTable(2000));
        writeFile(data / "Clientes.ADT", productsTable(40));
        writeFile(data / "Clientes.ADI", tableContent(30'000));
        for (int i = 0; i < 3; ++i)
            writeFile(data / "XML" / ("CFe" + std::to_string(i) + ".xml"),
                      "<CFe n=\"" + std::to_string(i) + "\"/>");
    }

    // The backup as a run of the agent writes it; its path.
    std::filesystem::path backup() {
        builder.writeTablesArchive();
        builder.cleanStagedTables();
        builder.writeReceiptsArchive();
        builder.writeFinalArchive();
        return platform::fsPath(builder.finalArchivePath());
    }

    // A final archive of the given data folder files, packed by the agent's zip writer stage by
    // stage, for contents the stages would refuse (a torn table).
    std::filesystem::path backupOf(const std::vector<std::string>& tables,
                                   const std::vector<std::string>& receipts, std::size_t filesLeftOut = 0,
                                   const std::vector<std::string>& missing = {}) {
        const archive::ZipWriter writer;
        std::vector<std::string> inner;
        const auto pack = [&](const char* name, const std::vector<std::string>& files,
                              const std::filesystem::path& from) {
            if (files.empty())
                return;
            std::vector<std::string> paths;
            for (const std::string& file : files)
                paths.push_back(platform::utf8Path(from / file));
            inner.push_back(platform::utf8Path(staging / name));
            writer.add(inner.back(), paths);
        };
        pack(archive::kTablesArchive, tables, data);
        pack(archive::kXmlArchive, receipts, data / "XML");
        const std::filesystem::path final = staging / "BACKUP_Vitrano_10122026_Loja.zip";
        writer.add(platform::utf8Path(final), inner, nullptr, archive::completenessComment(filesLeftOut, missing));
        return final;
    }

    // A final archive of the agent's whose DADOS.zip holds Vendas.ADT declaring kDeclaredSize bytes
    // while its data inflates to kInflatedSize.
    std::filesystem::path backupWithInflatingTable() {
        writeFile(staging / "DADOS.zip",
                  declaringSize(zipHolding({{"Vendas.ADT", std::string(kInflatedSize, '\0')}}), "Vendas.ADT",
                                kDeclaredSize));
        writeFile(staging / "XML.zip", zipHolding({{"CFe0.xml", "<CFe/>"}}));
        const std::filesystem::path final = staging / "BACKUP_Vitrano_10122026_Loja.zip";
        archive::ZipWriter().add(platform::utf8Path(final), {platform::utf8Path(staging / "DADOS.zip"),
                                                              platform::utf8Path(staging / "XML.zip")});
        return final;
    }

    RecordingDesktop desktop;
    FakeClock clock;
    FakeStoreTable table;
    archive::ShopSource shop{[this] { return table.dataFolder(); }, [this] { return table.companyName(); }};
    archive::ArchiveBuilder builder{shop, [](archive::ArchiveStep) {}, desktop.eventLoop(), clock,
                                    store::adtDeclaredFileSize};
};

// Every file under a folder with its bytes, by its path inside it ("XML/CFe1.xml" on both systems).
inline std::map<std::string, std::string> contentsOf(const std::filesystem::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::u8string name = std::filesystem::relative(entry.path(), folder).generic_u8string();
        contents[std::string(name.begin(), name.end())] =
            entry.is_directory() ? "<pasta>" : readFile(entry.path());
    }
    return contents;
}

} // namespace vitrano::testing
