#include "restore/RestoreTarget.h"

#include "config/Installation.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"
#include "restore/BackupArchive.h"
#include "store/AdsIni.h"

#include <filesystem>

namespace vitrano::restore {
namespace {

namespace fs = std::filesystem;

const std::string kAlias = "VITRANO";
constexpr char kReceiptsFolder[] = "XML";

// The same folder however it is spelled: the file system says when both exist, their absolute
// forms otherwise.
bool sameFolder(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error))
        return fs::equivalent(a, b, error);
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

void refuseUnsafeFolder(const fs::path& folder, const std::string& shown,
                        const std::vector<std::string>& live) {
    for (const std::string& data : live)
        if (!data.empty() && sameFolder(folder, platform::fsPath(data)))
            throw Refusal("a pasta " + shown + " é a pasta de dados em uso pelo Vitrano (" + data +
                          "); restaure em uma pasta nova ou vazia");
    std::error_code error;
    if (!fs::exists(folder, error)) {
        if (const fs::path parent = folder.parent_path(); !parent.empty() && !fs::is_directory(parent, error))
            throw Refusal("a pasta " + platform::utf8Path(parent) + ", onde " + shown +
                          " seria criada, não existe");
        return;
    }
    if (!fs::is_directory(folder, error))
        throw Refusal(shown + " não é uma pasta");
    if (!fs::is_empty(folder, error) || error)
        throw Refusal("a pasta " + shown + " não está vazia; restaure em uma pasta nova ou vazia");
}

fs::path targetPath(const std::string& folder) {
    return fs::absolute(platform::fsPath(platform::withoutTrailingSeparators(folder)));
}

fs::path besideTarget(const fs::path& target, const std::string& work, const std::string& extension) {
    return target.parent_path() /
           platform::fsPath("." + platform::utf8Path(target.filename()) + "." + work + "-" +
                            std::to_string(platform::currentProcessId()) + extension);
}

// A new folder beside the target, so that the final rename stays on one disk.
fs::path temporaryFolderBeside(const fs::path& folder) {
    const fs::path temporary = besideTarget(folder, "restaurando", {});
    std::error_code error;
    fs::remove_all(temporary, error); // one left by an earlier restore cut short that had this process id
    if (!fs::create_directory(temporary, error))
        throw Refusal("a pasta temporária " + platform::utf8Path(temporary) +
                      " não pode ser criada: " + error.message());
    return temporary;
}

} // namespace

std::vector<std::string> liveDataFolders() {
    std::vector<std::string> folders = {config::standardDataFolder()};
    if (const std::optional<store::AdsAlias> alias = store::resolveAdsAlias(kAlias, config::adsIniFolder()))
        folders.push_back(store::adsDataFolder(alias->path));
    return folders;
}

fs::path workPathBeside(const std::string& folder, const std::string& work, const std::string& extension) {
    return besideTarget(targetPath(folder), work, extension);
}

void checkRestoreTarget(const std::string& folder, const std::vector<std::string>& liveFolders) {
    refuseUnsafeFolder(targetPath(folder), folder, liveFolders);
}

Faults restoreBackup(const std::string& archivePath, const std::string& folder,
                     const std::vector<std::string>& liveFolders, const CheckProgress& progress) {
    const fs::path target = targetPath(folder);
    refuseUnsafeFolder(target, folder, liveFolders);
    const fs::path temporary = temporaryFolderBeside(target);
    const auto discard = [&temporary] {
        std::error_code ignored;
        fs::remove_all(temporary, ignored);
    };
    Faults faults;
    try {
        faults = checkBackup(
            archivePath,
            UnpackFolders{platform::utf8Path(temporary), platform::utf8Path(temporary / kReceiptsFolder)},
            progress);
    } catch (...) {
        discard();
        throw;
    }
    if (!faults.empty()) {
        discard();
        return faults;
    }
    std::error_code error;
    // An empty target gives way to the unpacked folder; checked again, as the rename needs it gone.
    if (fs::exists(target, error) && !fs::remove(target, error)) {
        discard();
        throw Refusal("a pasta " + folder + " não está mais vazia; nada foi restaurado");
    }
    if (const std::optional<std::string> failed =
            platform::renameFolder(platform::utf8Path(temporary), platform::utf8Path(target))) {
        discard();
        throw Refusal("os arquivos não puderam ser colocados em " + folder + ": " + *failed);
    }
    return {};
}

} // namespace vitrano::restore
