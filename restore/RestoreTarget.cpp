#include "restore/RestoreTarget.h"

#include "config/Installation.h"
#include "platform/Environment.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"
#include "restore/BackupArchive.h"
#include "store/AdsIni.h"

#include <algorithm>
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

bool isLive(const fs::path& folder, const std::vector<std::string>& live) {
    return std::any_of(live.begin(), live.end(), [&folder](const std::string& data) {
        return !data.empty() && sameFolder(folder, platform::fsPath(data));
    });
}

// The point of sale's live data folder is taken only when empty (its disk died and the folder was made
// again): the restore then puts nothing over the shop's files.
void refuseUnsafeFolder(const fs::path& folder, const std::string& shown,
                        const std::vector<std::string>& live) {
    std::error_code error;
    if (!fs::exists(folder, error)) {
        if (const fs::path parent = folder.parent_path(); !parent.empty() && !fs::is_directory(parent, error))
            throw Refusal("A pasta " + platform::utf8Path(parent) + ", onde " + shown +
                          " seria criada, não existe; crie-a ou escolha outra pasta");
        return;
    }
    if (!fs::is_directory(folder, error))
        throw Refusal(shown + " não é uma pasta, é um arquivo; escolha uma pasta nova ou vazia");
    const bool empty = fs::is_empty(folder, error) && !error;
    if (!empty && isLive(folder, live))
        throw Refusal("A pasta " + shown +
                      " é a pasta de dados em uso pelo Vitrano e tem arquivos; nada foi restaurado. Restaure em "
                      "uma pasta nova ou vazia e copie os arquivos para lá com o sistema Vitrano fechado");
    if (!empty)
        throw Refusal("A pasta " + shown + " não está vazia; nada foi restaurado. Restaure em uma pasta nova "
                      "ou vazia");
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
        throw Refusal("Não foi possível criar a pasta temporária " + platform::utf8Path(temporary) +
                          "; confira se a pasta pode ser gravada ou escolha outra",
                      error.message());
    return temporary;
}

// Room kept free beyond the restored files: the folders' entries, and whatever else the disk is
// given meanwhile.
std::uint64_t spareRoom(std::uint64_t needed) {
    return needed / 20 + (16u << 20);
}

// Refuses, before anything is written, a restore whose files (as their archives declare them) do not
// fit on the disk of the folder's parent.
void refuseWithoutRoom(const std::string& archivePath, const fs::path& target) {
    std::uint64_t needed = 0;
    try {
        needed = declaredRestoreSize(archivePath);
    } catch (const platform::Failure&) {
        return; // an archive that cannot be opened restores nothing; the check names it
    }
    needed += spareRoom(needed);
    std::error_code error;
    const fs::space_info space = fs::space(target.parent_path(), error);
    if (error || space.available >= needed)
        return; // a disk that does not tell its room is found out by the writing
    throw Refusal("Libere espaço n" + diskOf(platform::utf8Path(target.parent_path())) + ": há " +
                  sizeText(space.available) + " livres, a restauração precisa de " + sizeText(needed) +
                  ". Nada foi restaurado");
}

} // namespace

bool isLiveDataFolder(const std::string& folder, const std::vector<std::string>& liveFolders) {
    return isLive(targetPath(folder), liveFolders);
}

std::string missingText(const Completeness& completeness) {
    if (completeness.missing.empty())
        return std::to_string(completeness.filesLeftOut) +
               (completeness.filesLeftOut == 1 ? " arquivo que não pôde ser lido na loja (este backup não diz qual)"
                                               : " arquivos que não puderam ser lidos na loja (este backup não "
                                                 "diz quais)");
    std::string names;
    for (const std::string& name : completeness.missing)
        names += (names.empty() ? "" : ", ") + name;
    if (completeness.filesLeftOut > completeness.missing.size())
        names += " e mais " + std::to_string(completeness.filesLeftOut - completeness.missing.size());
    return names;
}

std::string incompleteRefusal(const std::string& name, const Completeness& completeness) {
    return "O backup " + name + " é incompleto: faltam " + missingText(completeness) +
           ". Nada foi restaurado. Para restaurar o que ele tem, repita o comando com --aceitar-incompleto; "
           "para ter tudo, use um backup completo de outra data (baixar CNPJ PASTA --data dd/mm/aaaa)";
}

std::vector<std::string> liveDataFolders() {
    std::vector<std::string> folders = {config::standardDataFolder()};
    if (const std::optional<store::AdsAlias> alias = store::resolveAdsAlias(kAlias, config::adsIniFolder()))
        folders.push_back(store::adsDataFolder(alias->path));
    return folders;
}

fs::path downloadPathBeside(const std::string& folder, const std::string& archiveName) {
    const fs::path target = targetPath(folder);
    return target.parent_path() /
           platform::fsPath("." + platform::utf8Path(target.filename()) + ".baixando." + archiveName);
}

void checkRestoreTarget(const std::string& folder, const std::vector<std::string>& liveFolders) {
    refuseUnsafeFolder(targetPath(folder), folder, liveFolders);
}

Faults restoreBackup(const std::string& archivePath, const std::string& folder,
                     const std::vector<std::string>& liveFolders, const CheckProgress& progress,
                     bool acceptIncomplete) {
    const fs::path target = targetPath(folder);
    refuseUnsafeFolder(target, folder, liveFolders);
    if (const Completeness completeness = backupCompleteness(archivePath);
        completeness.filesLeftOut > 0 && !acceptIncomplete)
        throw IncompleteBackup(incompleteRefusal(platform::utf8Path(platform::fsPath(archivePath).filename()),
                                                 completeness));
    refuseWithoutRoom(archivePath, target);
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
        throw Refusal("A pasta " + folder + " recebeu arquivos durante a restauração; nada foi restaurado. "
                      "Restaure em uma pasta nova ou vazia");
    }
    if (const std::optional<std::string> failed =
            platform::renameFolder(platform::utf8Path(temporary), platform::utf8Path(target))) {
        discard();
        throw Refusal("Os arquivos restaurados não puderam ser colocados em " + folder +
                          "; nada foi restaurado. Feche os programas que usam essa pasta e tente de novo",
                      *failed);
    }
    return {};
}

} // namespace vitrano::restore
