/*
 * Downloads a shop's backup from the hosting server and restores it. The target folder is checked
 * first, then the CRM gives the shop's remote folder, candidates picks the archives to try, and
 * the loop downloads them one at a time beside the folder until one is complete or accepted. One
 * path, download, is shared by the loop, the scope-exit cleanup and the restore. The file at that
 * path is removed at the end unless a Refusal cut the transfer short with bytes already on disk.
 * The restore then runs with acceptIncomplete set, because completeness was already judged here.
 */
#include "restore/ShopDownload.h"

#include "platform/FileSystem.h"
#include "platform/ScopeExit.h"
#include "restore/CrmAccess.h"
#include "restore/HostingServer.h"
#include "restore/RestoreTarget.h"
#include "restore/TerminalProgress.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>

namespace vitrano::restore {
namespace {

namespace fs = std::filesystem;

// The archives to try, in order: the one of the date asked for, or all from the newest.
std::vector<RemoteArchive> candidates(const std::vector<RemoteArchive>& archives, const DownloadRequest& request,
                                      const std::string& remoteFolder) {
    // Refusing an empty list here means the loop below always has an archive at index 0.
    if (archives.empty())
        throw Refusal("A pasta /" + remoteFolder + " da loja no servidor não tem nenhum backup; confira no CRM "
                      "se é a pasta da loja (caminhobkp) e se o Backup Vitrano da loja está enviando");
    // Without a date, every archive is tried in the order hosting.archives gives them, and the
    // loop takes the first as the newest.
    if (!request.date)
        return archives;
    // Several archives can share one date, and all of them are kept in order.
    std::vector<RemoteArchive> dated;
    std::copy_if(archives.begin(), archives.end(), std::back_inserter(dated),
                 [&](const RemoteArchive& archive) { return archive.date == *request.date; });
    if (!dated.empty())
        return dated;
    // The refusal lists no more than the first ten dates: 14 archives give ten dates joined by ",
    // ".
    std::string dates;
    for (std::size_t i = 0; i < archives.size() && i < 10; ++i)
        dates += (i == 0 ? "" : ", ") + archives[i].date.text();
    throw Refusal("Não há backup de " + request.date->text() + " em /" + remoteFolder +
                  "; os mais novos são de " + dates + ". Escolha uma dessas datas em --data");
}

} // namespace

DownloadedBackup downloadAndRestore(const DownloadRequest& request, const DownloadSources& sources,
                                    std::ostream& out, std::ostream& err, bool progressBars) {
    // The folder is checked before any server is asked, so a refused folder costs no CRM lookup
    // and no download.
    checkRestoreTarget(request.folder, sources.liveFolders);
    const net::NetworkWait wait{sources.checkpoint, {}};
    const std::string remoteFolder = shopRemoteFolder(request.taxId, sources.crm, wait, &out);

    // The download is removed however the command ends, unless the transfer was cut short: the next
    // download of that archive continues it.
    fs::path download;
    // Set only in the catch below, so any other way the command ends removes the download.
    bool cutShort = false;
    // Captures download by reference, so it always removes the current path; an empty path before
    // the first download removes nothing.
    const auto removeDownload = [&download] {
        std::error_code ignored;
        if (!download.empty())
            fs::remove(download, ignored);
    };
    // Runs on return and on any exception, including what checkpoint throws.
    const platform::ScopeExit removeAtTheEnd([&] {
        if (!cutShort)
            removeDownload();
    });
    DownloadedBackup backup;
    {
        // Hosting lives only in this block and goes out of scope before the restore starts.
        HostingServer hosting(sources.hosting, wait);
        const std::vector<RemoteArchive> archives =
            candidates(hosting.archives(remoteFolder), request, remoteFolder);
        // Without a date, the newest complete backup: a newer one that lacks files is passed over, and
        // said so, unless the support staff accept it.
        std::optional<RemoteArchive> newerIncomplete;
        // Has no end condition: it leaves by break or by a throw, and the throw when i + 1 reaches
        // the size keeps i in range.
        for (std::size_t i = 0;; ++i) {
            backup.name = archives[i].name;
            // Removes the file of an incomplete archive that was passed over before the next one
            // is fetched.
            removeDownload(); // an older archive's, passed over
            download = downloadPathBeside(request.folder, backup.name);
            out << "Baixando /" << remoteFolder << "/" << backup.name << "\n" << std::flush;
            TerminalProgress bar(err, progressBars, "Baixando");
            try {
                hosting.download(remoteFolder, backup.name, platform::utf8Path(download),
                                 [&bar, &sources](std::int64_t received, std::int64_t size) {
                                     sources.checkpoint();
                                     bar.update(static_cast<std::uint64_t>(received), size);
                                 });
            } catch (const Refusal&) {
                std::error_code missing;
                // Keeps the partial file only when it exists and holds bytes; on an error the
                // failed size check is overruled by !missing.
                cutShort = fs::file_size(download, missing) > 0 && !missing;
                throw;
            }
            bar.finish();
            backup.completeness = backupCompleteness(platform::utf8Path(download));
            // A complete archive, or any archive when incomplete ones are accepted, ends the
            // search.
            if (backup.completeness.filesLeftOut == 0 || request.acceptIncomplete)
                break;
            // With a date asked for, there is no fallback to an older archive.
            if (request.date)
                throw IncompleteBackup(incompleteRefusal(backup.name, backup.completeness));
            // Remembers only the first incomplete archive met, which is the newest one.
            if (!newerIncomplete)
                newerIncomplete = archives[i];
            out << "O backup " << backup.name << " de " << archives[i].date.text() << " é incompleto (faltam "
                << missingText(backup.completeness) << "); procurando um backup completo mais antigo.\n";
            // When all three archives are incomplete, i = 2 throws here and names archives[0].
            if (i + 1 == archives.size())
                throw IncompleteBackup("Nenhum backup de /" + remoteFolder +
                                       " no servidor está completo; nada foi restaurado. Para restaurar o mais "
                                       "novo, " + newerIncomplete->name + ", repita o comando com "
                                       "--aceitar-incompleto");
        }
        // Tells the staff the exact command that would restore the newer incomplete backup
        // instead.
        if (newerIncomplete)
            out << "Restaurando o backup completo mais novo, " << backup.name << ". Para restaurar o incompleto de "
                << newerIncomplete->date.text() << ": vitrano-restaurar baixar " << request.taxId << " "
                << request.folder << " --data " << newerIncomplete->date.text() << " --aceitar-incompleto\n";
    }
    out << "Conferindo e restaurando em " << request.folder << "\n" << std::flush;
    TerminalProgress bar(err, progressBars, "Restaurando");
    // Passing true keeps restoreBackup from refusing again an archive the loop already accepted.
    backup.faults = restoreBackup(platform::utf8Path(download), request.folder, sources.liveFolders,
                                  [&bar, &sources](std::uint64_t done, std::uint64_t total) {
                                      sources.checkpoint();
                                      bar.update(done, static_cast<std::int64_t>(total));
                                  },
                                  true);
    // The faults name the archive by its own name, not by the hidden one of its download.
    const std::string hidden = platform::utf8Path(download.filename());
    // Only a leading hidden name is replaced, so a fault starting ".Mercado.baixando.X.zip"
    // becomes one starting "X.zip".
    for (std::string& fault : backup.faults)
        if (fault.starts_with(hidden))
            fault.replace(0, hidden.size(), backup.name);
    return backup;
}

} // namespace vitrano::restore
