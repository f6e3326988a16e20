#include "restore/CommandLine.h"

#include "config/Installation.h"
#include "crm/CrmSettings.h"
#include "platform/Console.h"
#include "platform/DateTime.h"
#include "platform/Failure.h"
#include "restore/BackupArchive.h"
#include "restore/BackupStatus.h"
#include "restore/CrmAccess.h"
#include "restore/HostingServer.h"
#include "restore/RestoreTarget.h"
#include "restore/ShopDownload.h"
#include "restore/TerminalProgress.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <functional>
#include <map>
#include <stdexcept>

namespace vitrano::restore {
namespace {

// situacao: a shop is late without a backup dated today or this many days before.
constexpr int kDefaultDaysAllowed = 2;

constexpr char kUsage[] =
    "Uso: vitrano-restaurar COMANDO ARGUMENTOS\n"
    "\n"
    "Confere e restaura um backup do Sistema Vitrano (BACKUP_Vitrano_<ddMMaaaa>_<empresa>.zip).\n"
    "\n"
    "Comandos:\n"
    "  verificar ARQUIVO         lê todo o arquivo, DADOS.zip e XML.zip (tamanhos, CRCs e o\n"
    "                            tamanho de cada tabela .ADT contra o seu cabeçalho)\n"
    "  listar ARQUIVO            mostra os arquivos de DADOS.zip e XML.zip, com tamanho e data\n"
    "  restaurar ARQUIVO PASTA   confere o backup e restaura as tabelas em PASTA e os cupons\n"
    "                            fiscais em PASTA/XML; PASTA deve ser nova ou vazia e nunca a\n"
    "                            pasta de dados em uso pelo Vitrano\n"
    "  baixar CNPJ PASTA [--data dd/mm/aaaa]\n"
    "                            acha a pasta da loja no CRM, baixa do servidor o backup mais\n"
    "                            novo (ou o dessa data), confere e restaura em PASTA como restaurar\n"
    "  situacao [--dias N]       para cada loja com pasta no servidor, a data e o tamanho do seu\n"
    "                            backup mais novo; as lojas sem backup de hoje nem dos N dias\n"
    "                            anteriores (padrão 2) vêm primeiro, como ATRASADA\n"
    "\n"
    "Códigos de saída:\n"
    "  0  concluído\n"
    "  1  o arquivo está danificado ou incompleto; em situacao, há loja em atraso\n"
    "  2  recusado, uso incorreto, ou o CRM ou o servidor FTP inacessível\n";

// A command's arguments in order, and the values of its options ("--data" -> "12/12/2026").
struct Invocation {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> options;
    std::ostream& out;
    std::ostream& err;
    bool progressBars;

    const std::string* option(const std::string& name) const {
        const auto found = options.find(name);
        return found == options.end() ? nullptr : &found->second;
    }
};

// Ctrl+C, noted at the program's start (platform::noteInterruptions) and acted on at the next
// checkpoint: what was begun is removed as the exception leaves.
class Interrupted : public std::exception {};

void stopIfInterrupted() {
    if (platform::interrupted())
        throw Interrupted();
}

// The text with a full stop at its end, where it has none (the servers' words often do).
std::string asSentence(std::string text) {
    if (!text.ends_with('.'))
        text += '.';
    return text;
}

// Bad usage: the message, then the usage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int reportFaults(const Faults& faults, const std::string& archive, std::ostream& err) {
    for (const std::string& fault : faults)
        err << fault << '\n';
    err << "O arquivo " << archive << " está danificado ou incompleto (" << faults.size()
        << (faults.size() == 1 ? " problema).\n" : " problemas).\n");
    return kDamaged;
}

// The entry's date in the agent's forms ("dd/MM/yyyy HH:MM"): zip dates are the local time of the
// computer that wrote them.
std::string dateText(std::time_t modified) {
    const std::tm* local = std::localtime(&modified);
    if (!local)
        return {};
    return platform::Date::fromYmd(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday).text() + " " +
           platform::hourMinuteText(platform::LocalDateTime::msecs(local->tm_hour, local->tm_min, 0));
}

int verify(const Invocation& call) {
    const std::string& archive = call.arguments[0];
    const auto stopWhenInterrupted = [](std::uint64_t, std::uint64_t) { stopIfInterrupted(); };
    if (const Faults faults = checkBackup(archive, std::nullopt, stopWhenInterrupted); !faults.empty())
        return reportFaults(faults, archive, call.err);
    call.out << "O arquivo " << archive << " está íntegro.\n";
    return kDone;
}

int list(const Invocation& call) {
    const std::string& archive = call.arguments[0];
    Faults faults;
    for (const EntryInfo& entry : listBackup(archive, faults))
        call.out << entry.name << "  " << entry.size << "  " << dateText(entry.modified) << '\n';
    return faults.empty() ? kDone : reportFaults(faults, archive, call.err);
}

int restoreDamaged(const Faults& faults, const std::string& archive, std::ostream& err) {
    reportFaults(faults, archive, err);
    err << "Nada foi restaurado.\n";
    return kDamaged;
}

int restore(const Invocation& call) {
    const std::string &archive = call.arguments[0], &folder = call.arguments[1];
    TerminalProgress bar(call.err, call.progressBars, "Restaurando");
    const Faults faults =
        restoreBackup(archive, folder, liveDataFolders(), [&bar](std::uint64_t done, std::uint64_t total) {
            stopIfInterrupted();
            bar.update(done, static_cast<std::int64_t>(total));
        });
    bar.finish();
    if (!faults.empty())
        return restoreDamaged(faults, archive, call.err);
    call.out << "Backup restaurado em " << folder << ": tabelas na pasta, cupons fiscais em XML.\n";
    return kDone;
}

int download(const Invocation& call) {
    DownloadRequest request{call.arguments[0], call.arguments[1], std::nullopt};
    if (const std::string* date = call.option("--data")) {
        request.date = platform::Date::fromText(*date);
        if (!request.date)
            throw UsageError("Data inválida em --data: " + *date + " (use dd/mm/aaaa).");
    }
    const DownloadSources sources{crm::installedCrmSettings(), config::ftpServer(), liveDataFolders(),
                                  stopIfInterrupted};
    const DownloadedBackup backup =
        downloadAndRestore(request, sources, call.err, call.err, call.progressBars);
    if (!backup.faults.empty())
        return restoreDamaged(backup.faults, backup.name, call.err);
    call.out << "Backup " << backup.name << " restaurado em " << request.folder
             << ": tabelas na pasta, cupons fiscais em XML.\n";
    return kDone;
}

int status(const Invocation& call) {
    int days = kDefaultDaysAllowed;
    if (const std::string* text = call.option("--dias")) {
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), days);
        if (text->empty() || error != std::errc() || end != text->data() + text->size() || days < 0 ||
            days > 3650)
            throw UsageError("Número de dias inválido em --dias: " + *text + ".");
    }
    const net::NetworkWait wait{stopIfInterrupted, {}};
    const std::vector<crm::ShopFolder> shops = shopsWithRemoteFolders(crm::installedCrmSettings(), wait);
    const platform::Date today = platform::SystemClock().now().date;
    HostingServer hosting(config::ftpServer(), wait);
    const std::vector<ShopBackupStatus> statuses =
        backupStatus(shops, hosting, today, days, stopIfInterrupted);
    printBackupStatus(statuses, today, days, call.out);
    const bool anyLate = std::any_of(statuses.begin(), statuses.end(), [](const auto& s) { return s.late; });
    return anyLate ? kShopsLate : kDone;
}

struct Command {
    std::size_t arguments;
    std::vector<std::string> options; // each takes a value
    std::function<int(const Invocation&)> run;
};

const std::map<std::string, Command> kCommands = {
    {"verificar", {1, {}, verify}},        {"listar", {1, {}, list}},
    {"restaurar", {2, {}, restore}},       {"baixar", {2, {"--data"}, download}},
    {"situacao", {0, {"--dias"}, status}},
};

Invocation parse(const std::string& name, const Command& command, const std::vector<std::string>& arguments,
                 std::ostream& out, std::ostream& err, bool progressBars) {
    Invocation call{{}, {}, out, err, progressBars};
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!argument.starts_with("--")) {
            call.arguments.push_back(argument);
            continue;
        }
        if (std::find(command.options.begin(), command.options.end(), argument) == command.options.end())
            throw UsageError("Opção desconhecida para " + name + ": " + argument + ".");
        if (i + 1 == arguments.size())
            throw UsageError("A opção " + argument + " pede um valor.");
        call.options[argument] = arguments[++i];
    }
    if (call.arguments.size() != command.arguments)
        throw UsageError("Número errado de argumentos para " + name + ".");
    return call;
}

} // namespace

int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   bool progressBars) {
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "ajuda")) {
        out << kUsage;
        return kDone;
    }
    try {
        const auto command = arguments.empty() ? kCommands.end() : kCommands.find(arguments[0]);
        if (command == kCommands.end())
            throw UsageError("Comando desconhecido ou ausente.");
        return command->second.run(parse(command->first, command->second, arguments, out, err, progressBars));
    } catch (const Interrupted&) {
        err << "\nInterrompido: nada foi alterado.\n";
    } catch (const UsageError& usage) {
        err << usage.what() << "\n\n" << kUsage;
    } catch (const Refusal& refusal) {
        err << "Recusado: " << asSentence(refusal.what()) << '\n';
    } catch (const platform::Failure& failure) {
        err << asSentence(failure.what()) << '\n';
    }
    return kRefused;
}

} // namespace vitrano::restore
