/*
 * Builds and prints a per-shop report of the newest backup on the hosting server. backupStatus
 * asks the hosting for each shop folder's archives and the newest one's size, marks shops late and
 * orders them. printBackupStatus then writes aligned text columns, and printBackupStatusCsv writes
 * a semicolon-separated sheet of the same rows. A folder the hosting refuses to read does not stop
 * the report: the refusal's words are kept in unreadable and shown in the backup column or the
 * note column.
 */
#include "restore/BackupStatus.h"

#include "restore/RestoreTarget.h"
#include "restore/TerminalProgress.h"

#include <algorithm>
#include <tuple>

namespace vitrano::restore {
namespace {

// Characters, not bytes, so that accented folder names keep the columns straight.
std::size_t characters(const std::string& text) {
    // Counts each byte that is not a UTF-8 continuation byte, so "Situação", 10 bytes, counts as
    // 8.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string padded(const std::string& text, std::size_t width) {
    const std::size_t shown = characters(text);
    // Text already as wide as the column, or wider, is returned unpadded.
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::string newestText(const ShopBackupStatus& status) {
    if (!status.newest)
        return status.unreadable.empty()
                   ? "nenhum backup"
                   : "nenhum backup (a pasta não pôde ser lida; Resposta: " + status.unreadable + ")";
    // A negative size prints as unknown instead of a megabyte figure.
    return status.newest->date.text() + "  " +
           (status.size >= 0 ? megabytesText(static_cast<std::uint64_t>(status.size))
                             : "tamanho desconhecido") +
           "  " + status.newest->name;
}

// A field as the spreadsheet reads it: quoted when it holds a separator, a quote or a line break.
std::string csvField(const std::string& text) {
    // Text with none of these characters goes out as it is. Otherwise it is quoted and inner
    // quotes are doubled, so a"b becomes "a""b".
    if (text.find_first_of(";\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

} // namespace

void printBackupStatusCsv(const std::vector<ShopBackupStatus>& statuses, std::ostream& out) {
    out << "\xEF\xBB\xBF" << "Situação;CNPJ;Loja;Pasta no servidor;Data do backup;Tamanho (MB);Arquivo;Observação\r\n";
    for (const ShopBackupStatus& status : statuses) {
        std::string size;
        if (status.newest && status.size >= 0) {
            size = megabytesText(static_cast<std::uint64_t>(status.size));
            // Keeps only what precedes the first space, so the column holds the figure alone.
            size = size.substr(0, size.find(' '));
        }
        out << (status.late ? "ATRASADA" : "em dia") << ';' << csvField(status.shop.taxId) << ';'
            << csvField(status.shop.name) << ';'
            << csvField(status.shop.folder) << ';' << (status.newest ? status.newest->date.text() : "") << ';'
            << size << ';' << csvField(status.newest ? status.newest->name : "") << ';'
            << csvField(status.newest ? "" : status.unreadable.empty() ? "nenhum backup"
                                                                       : "a pasta não pôde ser lida; Resposta: " +
                                                                             status.unreadable)
            << "\r\n";
    }
}

std::vector<ShopBackupStatus> backupStatus(const std::vector<crm::ShopFolder>& shops, HostingServer& hosting,
                                           const platform::Date& today, int days,
                                           const std::function<void()>& checkpoint) {
    // The comparison below is strict, so a backup dated exactly on oldestOnTime is on time: with
    // today the 10th and days 3, the 7th is on time and the 6th is late.
    const platform::Date oldestOnTime = today.addDays(-days);
    std::vector<ShopBackupStatus> statuses;
    for (const crm::ShopFolder& shop : shops) {
        // Called before each shop, and so before every request to the hosting.
        checkpoint();
        ShopBackupStatus& status = statuses.emplace_back();
        status.shop = shop;
        try {
            const std::vector<RemoteArchive> archives = hosting.archives(shop.folder);
            if (!archives.empty()) {
                // The first archive the hosting lists is taken as the newest.
                status.newest = archives.front();
                status.size = hosting.size(shop.folder, status.newest->name);
            }
        } catch (const Refusal& refusal) {
            // Prefers the refusal's own words and falls back to what().
            status.unreadable = refusal.ownWords().empty() ? refusal.what() : refusal.ownWords();
        }
        // A shop without a backup, including one whose folder could not be read, is late.
        status.late = !status.newest || status.newest->date < oldestOnTime;
    }
    std::stable_sort(statuses.begin(), statuses.end(),
                     [](const ShopBackupStatus& a, const ShopBackupStatus& b) {
                         // Late shops sort first, and among them shops without any backup. Dates
                         // then run oldest first, and stable_sort keeps the input order among
                         // ties.
                         const auto key = [](const ShopBackupStatus& s) {
                             return std::make_tuple(!s.late, s.newest.has_value(),
                                                    s.newest ? s.newest->date : platform::Date());
                         };
                         return key(a) < key(b);
                     });
    return statuses;
}

void printBackupStatus(const std::vector<ShopBackupStatus>& statuses, const platform::Date& today, int days,
                       std::ostream& out) {
    out << "Backups no servidor em " << today.text() << " (em atraso: sem backup de "
        << today.addDays(-days).text() << " em diante)\n";
    if (statuses.empty()) {
        out << "Nenhuma loja tem pasta no servidor no CRM.\n";
        return;
    }
    // Widths are measured in characters so that padded aligns accented names.
    std::size_t taxIdWidth = 0, nameWidth = 0, folderWidth = 0;
    for (const ShopBackupStatus& status : statuses) {
        taxIdWidth = std::max(taxIdWidth, characters(status.shop.taxId));
        nameWidth = std::max(nameWidth, characters(status.shop.name));
        folderWidth = std::max(folderWidth, characters(status.shop.folder));
    }
    out << '\n';
    for (const ShopBackupStatus& status : statuses)
        out << (status.late ? "ATRASADA  " : "em dia    ") << padded(status.shop.taxId, taxIdWidth) << "  "
            << padded(status.shop.name, nameWidth) << "  "
            << padded(status.shop.folder, folderWidth) << "  " << newestText(status) << '\n';
    const auto late = std::count_if(statuses.begin(), statuses.end(), [](const auto& s) { return s.late; });
    out << '\n'
        << statuses.size() << (statuses.size() == 1 ? " loja, " : " lojas, ") << late << " em atraso.\n";
}

} // namespace vitrano::restore
