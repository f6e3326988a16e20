#include "restore/ShopDownload.h"

#include "platform/FileSystem.h"
#include "platform/ScopeExit.h"
#include "restore/CrmAccess.h"
#include "restore/HostingServer.h"
#include "restore/RestoreTarget.h"
#include "restore/TerminalProgress.h"

#include <algorithm>
#include <filesystem>

namespace vitrano::restore {
namespace {

namespace fs = std::filesystem;

const RemoteArchive& chosenArchive(const std::vector<RemoteArchive>& archives, const DownloadRequest& request,
                                   const std::string& remoteFolder) {
    if (archives.empty())
        throw Refusal("a pasta /" + remoteFolder + " do servidor não tem nenhum backup");
    if (!request.date)
        return archives.front();
    const auto found = std::find_if(archives.begin(), archives.end(), [&](const RemoteArchive& archive) {
        return archive.date == *request.date;
    });
    if (found != archives.end())
        return *found;
    std::string dates;
    for (std::size_t i = 0; i < archives.size() && i < 10; ++i)
        dates += (i == 0 ? "" : ", ") + archives[i].date.text();
    throw Refusal("não há backup de " + request.date->text() + " em /" + remoteFolder +
                  "; os mais novos são de " + dates);
}

} // namespace

DownloadedBackup downloadAndRestore(const DownloadRequest& request, const DownloadSources& sources,
                                    std::ostream& out, std::ostream& err, bool progressBars) {
    checkRestoreTarget(request.folder, sources.liveFolders);
    const net::NetworkWait wait{sources.checkpoint, {}};
    const std::string remoteFolder = shopRemoteFolder(request.taxId, sources.crm, wait);

    const fs::path download = workPathBeside(request.folder, "baixando", ".zip");
    const platform::ScopeExit removeDownload([&download] {
        std::error_code ignored;
        fs::remove(download, ignored);
    });
    DownloadedBackup backup;
    {
        HostingServer hosting(sources.hosting, wait);
        backup.name = chosenArchive(hosting.archives(remoteFolder), request, remoteFolder).name;
        out << "Baixando /" << remoteFolder << "/" << backup.name << "\n" << std::flush;
        TerminalProgress bar(err, progressBars, "Baixando");
        hosting.download(remoteFolder, backup.name, platform::utf8Path(download),
                         [&bar, &sources](std::int64_t received, std::int64_t size) {
                             sources.checkpoint();
                             bar.update(static_cast<std::uint64_t>(received), size);
                         });
    }
    out << "Conferindo e restaurando em " << request.folder << "\n" << std::flush;
    TerminalProgress bar(err, progressBars, "Restaurando");
    backup.faults = restoreBackup(platform::utf8Path(download), request.folder, sources.liveFolders,
                                  [&bar, &sources](std::uint64_t done, std::uint64_t total) {
                                      sources.checkpoint();
                                      bar.update(done, static_cast<std::int64_t>(total));
                                  });
    return backup;
}

} // namespace vitrano::restore
