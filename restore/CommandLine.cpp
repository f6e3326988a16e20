#include "restore/CommandLine.h"

#include "platform/DateTime.h"
#include "platform/Failure.h"
#include "restore/BackupArchive.h"
#include "restore/RestoreTarget.h"

#include <ctime>
#include <functional>
#include <map>

namespace vitrano::restore {
namespace {

constexpr char kUsage[] =
    "Uso: vitrano-restaurar COMANDO ARQUIVO [PASTA]\n"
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
    "\n"
    "Códigos de saída:\n"
    "  0  concluído\n"
    "  1  o arquivo está danificado ou incompleto\n"
    "  2  recusado, ou uso incorreto\n";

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

int verify(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const std::string& archive = arguments[0];
    if (const Faults faults = checkBackup(archive); !faults.empty())
        return reportFaults(faults, archive, err);
    out << "O arquivo " << archive << " está íntegro.\n";
    return kDone;
}

int list(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const std::string& archive = arguments[0];
    Faults faults;
    for (const EntryInfo& entry : listBackup(archive, faults))
        out << entry.name << "  " << entry.size << "  " << dateText(entry.modified) << '\n';
    return faults.empty() ? kDone : reportFaults(faults, archive, err);
}

int restore(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const std::string &archive = arguments[0], &folder = arguments[1];
    if (const Faults faults = restoreBackup(archive, folder, liveDataFolders()); !faults.empty()) {
        reportFaults(faults, archive, err);
        err << "Nada foi restaurado.\n";
        return kDamaged;
    }
    out << "Backup restaurado em " << folder << ": tabelas na pasta, cupons fiscais em XML.\n";
    return kDone;
}

struct Command {
    std::size_t arguments;
    std::function<int(const std::vector<std::string>&, std::ostream&, std::ostream&)> run;
};

const std::map<std::string, Command> kCommands = {
    {"verificar", {1, verify}},
    {"listar", {1, list}},
    {"restaurar", {2, restore}},
};

} // namespace

int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "ajuda")) {
        out << kUsage;
        return kDone;
    }
    const auto command = arguments.empty() ? kCommands.end() : kCommands.find(arguments[0]);
    if (command == kCommands.end() || arguments.size() != command->second.arguments + 1) {
        err << (arguments.empty() || command == kCommands.end()
                    ? std::string("Comando desconhecido ou ausente.")
                    : "Número errado de argumentos para " + arguments[0] + ".")
            << "\n\n"
            << kUsage;
        return kRefused;
    }
    try {
        return command->second.run({arguments.begin() + 1, arguments.end()}, out, err);
    } catch (const Refusal& refusal) {
        err << "Recusado: " << refusal.what() << ".\n";
    } catch (const platform::Failure& failure) {
        err << failure.what() << ".\n";
    }
    return kRefused;
}

} // namespace vitrano::restore
