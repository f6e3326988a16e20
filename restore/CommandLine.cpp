/*
 * Parses vitrano-restaurar's command line and runs one of six commands against backup archives,
 * the CRM and the hosting server. runCommandLine answers general help first. commandNamed then
 * picks the entry in kCommands, suggesting a near name for a typo, and command help is answered
 * before any parsing. parse checks options, flags and the count of positional arguments against
 * that entry before its run function gets the Invocation. Every command passes stopIfInterrupted
 * as its checkpoint, and all errors travel as exceptions that runCommandLine alone turns into a
 * message on err and an exit code.
 */
#include "restore/CommandLine.h"

#include "config/Installation.h"
#include "crm/CrmSettings.h"
#include "ftp/KnownServers.h"
#include "platform/Console.h"
#include "platform/DateTime.h"
#include "platform/Failure.h"
#include "restore/BackupArchive.h"
#include "restore/BackupStatus.h"
#include "restore/CrmAccess.h"
#include "restore/HostingServer.h"
#include "restore/Messages.h"
#include "restore/RestoreTarget.h"
#include "restore/ShopDownload.h"
#include "restore/TerminalProgress.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <stdexcept>

namespace vitrano::restore {
namespace {

// situacao: a shop is late without a backup dated today or this many days before.
constexpr int kDefaultDaysAllowed = 2;

// Printed whole for a first argument of --help, -h or ajuda; each command's own help lives in
// kCommands.
constexpr char kUsage[] =
    "Uso: vitrano-restaurar COMANDO ARGUMENTOS\n"
    "\n"
    "Confere e restaura um backup do Sistema Vitrano (BACKUP_Vitrano_<ddMMaaaa>_<empresa>.zip).\n"
    "\n"
    "Comandos:\n"
    "  verificar ARQUIVO         lê todo o arquivo, DADOS.zip e XML.zip (tamanhos, CRCs e o\n"
    "                            tamanho de cada tabela .ADT contra o seu cabeçalho)\n"
    "  listar ARQUIVO            mostra os arquivos de DADOS.zip e XML.zip, com tamanho e data\n"
    "  restaurar ARQUIVO PASTA [--aceitar-incompleto]\n"
    "                            confere o backup e restaura as tabelas em PASTA e os cupons\n"
    "                            fiscais em PASTA/XML; PASTA deve ser nova ou vazia\n"
    "  baixar CNPJ PASTA [--data dd/mm/aaaa] [--aceitar-incompleto]\n"
    "                            acha a pasta da loja no CRM, baixa do servidor o backup completo\n"
    "                            mais novo (ou o dessa data), confere e restaura em PASTA\n"
    "  situacao [--dias N] [--csv]\n"
    "                            para cada loja com pasta no servidor, a data e o tamanho do seu\n"
    "                            backup mais novo; as lojas sem backup de hoje nem dos N dias\n"
    "                            anteriores (padrão 2) vêm primeiro, como ATRASADA\n"
    "  confiar-servidor          depois de uma troca real do servidor de backup ou do seu\n"
    "                            certificado: mostra a chave nova do servidor e a guarda, para\n"
    "                            que o Backup Vitrano e o vitrano-restaurar deste computador a aceitem\n"
    "\n"
    "COMANDO --help mostra a ajuda de um comando.\n"
    "\n"
    "Códigos de saída:\n"
    "  0  concluído (também um backup incompleto conferido sem defeito)\n"
    "  1  o arquivo está danificado, ou é incompleto e nada foi restaurado; em situacao, há loja\n"
    "     em atraso\n"
    "  2  recusado, uso incorreto, interrompido (Ctrl+C), ou o CRM ou o servidor FTP inacessível\n";

// A command's arguments in order, the values of its options ("--data" -> "12/12/2026") and the flags
// given ("--aceitar-incompleto" -> "").
struct Invocation {
    // Positional arguments only, without the command word, whose count parse has already checked
    // against Command::arguments.
    std::vector<std::string> arguments;
    // Flags are stored with an empty value, so flag() tests presence and option() is meant for
    // options that take a value; a repeated option keeps its last value.
    std::map<std::string, std::string> options;
    // Referenced, not owned: the streams given to runCommandLine must outlive the command's run.
    std::ostream& out;
    std::ostream& err;
    bool progressBars;

    const std::string* option(const std::string& name) const {
        const auto found = options.find(name);
        return found == options.end() ? nullptr : &found->second;
    }
    bool flag(const std::string& name) const { return options.contains(name); }
};

// Ctrl+C, noted at the program's start (platform::noteInterruptions) and acted on at the next
// checkpoint: what was begun is removed as the exception leaves.
class Interrupted : public std::exception {};

// Passed as the checkpoint or progress callback of every long step, so an interruption takes
// effect only at the next call, never in the middle of one.
void stopIfInterrupted() {
    if (platform::interrupted())
        throw Interrupted();
}

// Bad usage: one line saying what was typed and what is wrong; the command it concerns, when known,
// for the pointer to its help.
class UsageError : public std::runtime_error {
public:
    // An empty command makes runCommandLine point at the general help rather than a command's.
    explicit UsageError(const std::string& message, std::string command = {})
        : std::runtime_error(message), command_(std::move(command)) {}
    const std::string& command() const { return command_; }

private:
    std::string command_;
};

// Where the shop keeps copies of its backups, for the person who holds a damaged one.
std::string otherCopiesHint() {
    // The --data form given here is the baixar command's, so the hint works from any command that
    // found damage.
    return "Use outro backup: o de outra data no servidor (vitrano-restaurar baixar CNPJ PASTA --data "
           "dd/mm/aaaa), ou uma das cópias que a loja guarda em C:\\Vitrano\\Backup e na sua pasta de dados.\n";
}

// Prints every fault, then a count in singular or plural ("1 problema", "3 problemas"), then the
// hint, and always returns kDamaged so callers can return it directly.
int reportFaults(const Faults& faults, const std::string& archive, std::ostream& err) {
    for (const std::string& fault : faults)
        err << fault << '\n';
    err << "O arquivo " << archive << " está danificado (" << faults.size()
        << (faults.size() == 1 ? " problema).\n" : " problemas).\n");
    err << otherCopiesHint();
    return kDamaged;
}

// The entry's date in the agent's forms ("dd/MM/yyyy HH:MM"): zip dates are the local time of the
// computer that wrote them.
std::string dateText(std::time_t modified) {
    // std::localtime returns null for a time it cannot convert; the entry is then shown with an
    // empty date instead of failing the listing.
    const std::tm* local = std::localtime(&modified);
    if (!local)
        return {};
    return platform::Date::fromYmd(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday).text() + " " +
           platform::hourMinuteText(platform::LocalDateTime::msecs(local->tm_hour, local->tm_min, 0));
}

// Characters, not bytes, so that accented names keep the columns straight.
std::size_t characters(const std::string& text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx): "ção" is five bytes but
    // three characters.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string padded(const std::string& text, std::size_t width, bool right = false) {
    const std::size_t shown = characters(text);
    // Text already as wide as the column is returned unpadded, so one overlong name pushes its own
    // line's later columns right.
    if (shown >= width)
        return text;
    return right ? std::string(width - shown, ' ') + text : text + std::string(width - shown, ' ');
}

int verify(const Invocation& call) {
    const std::string& archive = call.arguments[0];
    // The byte counts are ignored: verification draws no progress bar and only gives Ctrl+C a
    // checkpoint.
    const auto stopWhenInterrupted = [](std::uint64_t, std::uint64_t) { stopIfInterrupted(); };
    if (const Faults faults = checkBackup(archive, std::nullopt, stopWhenInterrupted); !faults.empty())
        return reportFaults(faults, archive, call.err);
    // Completeness is asked only once the archive is free of faults, so an incomplete and damaged
    // backup is reported as damaged.
    if (const Completeness completeness = backupCompleteness(archive); completeness.filesLeftOut > 0) {
        call.out << "O arquivo " << archive << " está íntegro, mas é um backup incompleto: faltam "
                 << missingText(completeness) << ".\n"
                 << "O que ele tem pode ser restaurado com --aceitar-incompleto; os arquivos que faltam "
                    "estão no backup completo mais novo da loja.\n";
        // Exits 0 for an incomplete backup as well, as the usage text promises; only damage gives
        // kDamaged.
        return kDone;
    }
    call.out << "O arquivo " << archive << " está íntegro.\n";
    return kDone;
}

int list(const Invocation& call) {
    const std::string& archive = call.arguments[0];
    Faults faults;
    // listBackup collects faults while still returning the entries it could read, so those are
    // listed before the faults are reported.
    const std::vector<EntryInfo> entries = listBackup(archive, faults);
    // A first pass finds the widest name and size so the second pass can align both columns, sizes
    // to the right.
    std::size_t nameWidth = 0, sizeWidth = 0;
    std::uint64_t total = 0;
    for (const EntryInfo& entry : entries) {
        nameWidth = std::max(nameWidth, characters(entry.name));
        sizeWidth = std::max(sizeWidth, characters(sizeText(entry.size)));
        total += entry.size;
    }
    for (const EntryInfo& entry : entries)
        call.out << padded(entry.name, nameWidth) << "  " << padded(sizeText(entry.size), sizeWidth, true) << "  "
                 << dateText(entry.modified) << '\n';
    // An empty listing gets no total line; with faults it ends in the damage report alone.
    if (!entries.empty())
        call.out << entries.size() << (entries.size() == 1 ? " arquivo, " : " arquivos, ") << sizeText(total)
                 << " no total.\n";
    return faults.empty() ? kDone : reportFaults(faults, archive, call.err);
}

int restoreDamaged(const Faults& faults, const std::string& archive, std::ostream& err) {
    // reportFaults' code is not used here; restoreDamaged returns the same kDamaged after adding
    // that nothing was restored.
    reportFaults(faults, archive, err);
    err << "Nada foi restaurado.\n";
    return kDamaged;
}

// The steps that put the restored files into use, with the real folders.
void printNextSteps(const std::string& folder, std::ostream& out) {
    const std::vector<std::string> live = liveDataFolders();
    // The last of the live data folders is the one named in the instructions, so this relies on
    // liveDataFolders returning at least one.
    const std::string data = live.back();
    // Restoring straight into a live data folder needs no copying, so only the check of the latest
    // sales is suggested.
    if (isLiveDataFolder(folder, live)) {
        out << "Os arquivos já estão na pasta de dados do Vitrano (" << data
            << "). Abra o sistema Vitrano e confira as últimas vendas.\n";
        return;
    }
    out << "Para pôr os arquivos em uso:\n"
        << "  1. feche o sistema Vitrano (o ponto de venda) em todos os computadores da loja;\n"
        << "  2. copie tudo o que está em " << folder << " para a pasta de dados " << data
        << ", substituindo os arquivos de lá;\n"
        << "  3. abra o sistema Vitrano de novo e confira as últimas vendas.\n";
}

void printRestored(const std::string& what, const std::string& folder, const RestoreResult& result,
                   std::ostream& out) {
    out << what << " restaurado em " << folder << ": tabelas na pasta, cupons fiscais em XML.\n";
    // Only an incomplete backup gets the list of missing files and where to find them.
    if (result.completeness.filesLeftOut > 0)
        out << "Backup incompleto: faltam " << missingText(result.completeness)
            << ". Pegue cada um deles do backup completo mais novo da loja (vitrano-restaurar baixar CNPJ "
               "PASTA --data dd/mm/aaaa) ou das cópias em C:\\Vitrano\\Backup e na pasta de dados da loja.\n";
    printNextSteps(folder, out);
}

int restore(const Invocation& call) {
    const std::string &archive = call.arguments[0], &folder = call.arguments[1];
    TerminalProgress bar(call.err, call.progressBars, "Restaurando");
    // Without this flag restoreBackup is left to decide about an incomplete backup; runCommandLine
    // turns an IncompleteBackup into exit code 1.
    const bool acceptIncomplete = call.flag("--aceitar-incompleto");
    // Braced initialisers run left to right, so completeness is read from the archive only after
    // the restore has returned.
    const RestoreResult result{restoreBackup(
                                   archive, folder, liveDataFolders(),
                                   [&bar](std::uint64_t done, std::uint64_t total) {
                                       // Checked on every progress report, so Ctrl+C stops the
                                       // restore between chunks and the exception leaves through
                                       // restoreBackup.
                                       stopIfInterrupted();
                                       bar.update(done, static_cast<std::int64_t>(total));
                                   },
                                   acceptIncomplete),
                               backupCompleteness(archive)};
    // Ends the bar before anything else is written to err or out, so messages do not share its
    // line.
    bar.finish();
    if (!result.faults.empty())
        return restoreDamaged(result.faults, archive, call.err);
    printRestored("Backup", folder, result, call.out);
    return kDone;
}

// dd/mm/aaaa, or the usage error that says what is wrong with it.
platform::Date dateOption(const std::string& text, const std::string& command) {
    // A date the platform accepts is used as it stands; the rest of the function only chooses the
    // error message.
    if (const std::optional<platform::Date> date = platform::Date::fromText(text))
        return *date;
    int day = 0, month = 0, year = 0;
    char slash1 = 0, slash2 = 0, extra = 0;
    // Exactly five conversions and a length of ten mean the text has the dd/mm/aaaa shape with
    // nothing after it. For example "31/02/2026" has the shape but fromText refused it, so it is
    // reported as not on the calendar, while "1/2/26" gets the format message.
    if (text.size() == 10 &&
        std::sscanf(text.c_str(), "%2d%c%2d%c%4d%c", &day, &slash1, &month, &slash2, &year, &extra) == 5 &&
        slash1 == '/' && slash2 == '/')
        throw UsageError("A data " + text + " em --data não existe no calendário.", command);
    throw UsageError("Data inválida em --data: \"" + text + "\"; use dd/mm/aaaa, como 10/12/2026.", command);
}

int download(const Invocation& call) {
    // Positional order is CNPJ then folder; the date stays empty for the newest complete backup
    // unless --data sets it.
    DownloadRequest request{call.arguments[0], call.arguments[1], std::nullopt, call.flag("--aceitar-incompleto")};
    if (const std::string* date = call.option("--data"))
        request.date = dateOption(*date, "baixar");
    // The CRM settings, the FTP server and the live folders are read only here, after the options
    // were checked, so bad usage fails before any configuration is touched.
    const DownloadSources sources{crm::installedCrmSettings(), config::ftpServer(), liveDataFolders(),
                                  stopIfInterrupted};
    const DownloadedBackup backup =
        downloadAndRestore(request, sources, call.err, call.err, call.progressBars);
    // Faults name the downloaded archive, whose name only downloadAndRestore knows.
    if (!backup.faults.empty())
        return restoreDamaged(backup.faults, backup.name, call.err);
    printRestored("Backup " + backup.name, request.folder, {backup.faults, backup.completeness}, call.out);
    return kDone;
}

int status(const Invocation& call) {
    int days = kDefaultDaysAllowed;
    if (const std::string* text = call.option("--dias")) {
        // from_chars must consume the whole text: "3d" stops after the 3 and is refused, as are
        // negative numbers and anything above 3650.
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), days);
        if (text->empty() || error != std::errc() || end != text->data() + text->size() || days < 0 ||
            days > 3650)
            throw UsageError("Número de dias inválido em --dias: \"" + *text + "\"; use um número de 0 a 3650.",
                             "situacao");
    }
    // One wait, with interruption as its checkpoint, serves both the CRM query and the FTP
    // connection.
    const net::NetworkWait wait{stopIfInterrupted, {}};
    const std::vector<crm::ShopFolder> shops = shopsWithRemoteFolders(crm::installedCrmSettings(), wait);
    // The date is read once and shared by backupStatus and the table, so the lateness of a shop
    // and the summary line agree.
    const platform::Date today = platform::SystemClock().now().date;
    HostingServer hosting(config::ftpServer(), wait);
    const std::vector<ShopBackupStatus> statuses =
        backupStatus(shops, hosting, today, days, stopIfInterrupted);
    if (call.flag("--csv"))
        printBackupStatusCsv(statuses, call.out);
    else
        printBackupStatus(statuses, today, days, call.out);
    // The exit code depends on lateness only, whatever the output format.
    const bool anyLate = std::any_of(statuses.begin(), statuses.end(), [](const auto& s) { return s.late; });
    return anyLate ? kShopsLate : kDone;
}

// After a real change of the hosting server or of its certificate: the key it shows now replaces the
// one this computer's agent and tool remembered, which they would refuse it for.
int trustServer(const Invocation& call) {
    const config::ServerAddress server = config::ftpServer();
    const std::string address = server.host + ":" + std::to_string(server.port);
    // An empty key means the server offered no TLS, which is refused before the known-servers file
    // is opened.
    const std::optional<std::string> key = presentedServerKey(server, {stopIfInterrupted, {}});
    if (!key)
        throw Refusal("O servidor de backup " + address +
                      " não oferece conexão segura (TLS), por isso não há chave para guardar. Nada foi mudado");
    const std::string file = config::knownServersFile();
    ftp::KnownServers known(file);
    // Empty when this computer has never stored a key for the server, shown as "nenhuma".
    const std::optional<std::string> previous = known.keyOf(server);
    call.out << "Servidor de backup " << address << "\n"
             << "Chave guardada (SHA-256): " << previous.value_or("nenhuma") << "\n"
             << "Chave atual (SHA-256):    " << *key << "\n";
    // Comparing the optionals is true only when a key was stored and equals the current one, so a
    // first trust always stores it.
    if (previous == key) {
        call.out << "A chave não mudou. Nada foi mudado.\n";
        return kDone;
    }
    // remember returns the reason when the file could not be written and nothing when it
    // succeeded.
    if (const std::optional<std::string> unwritten = known.remember(server, *key))
        throw Refusal("A chave nova não pôde ser guardada em " + file + ". Nada foi mudado", *unwritten);
    call.out << "Chave nova guardada em " << file
             << ": o Backup Vitrano e o vitrano-restaurar deste computador aceitam o servidor com ela.\n";
    return kDone;
}

struct Command {
    // The exact number of positional arguments; parse refuses both fewer and more.
    std::size_t arguments;
    std::vector<std::string> options; // each takes a value
    std::vector<std::string> flags;   // each stands alone
    const char* help;
    std::function<int(const Invocation&)> run;
};

// std::map keeps the names in alphabetical order, which is the order closeCommand tries them for a
// suggestion.
const std::map<std::string, Command> kCommands = {
    {"verificar",
     {1, {}, {},
      "Uso: vitrano-restaurar verificar ARQUIVO\n\n"
      "Lê todo o backup, DADOS.zip e XML.zip dentro dele (tamanhos, CRCs e o tamanho de cada tabela .ADT\n"
      "contra o seu cabeçalho) e nomeia cada arquivo com defeito. Um backup incompleto sem defeito\n"
      "(arquivos que não puderam ser lidos na loja) é dito como tal, com os nomes do que falta.\n"
      "Sai com 0 quando o backup não tem defeito, 1 quando está danificado.\n",
      verify}},
    {"listar",
     {1, {}, {},
      "Uso: vitrano-restaurar listar ARQUIVO\n\n"
      "Mostra os arquivos de DADOS.zip e XML.zip do backup, com tamanho e data, e o total.\n",
      list}},
    {"restaurar",
     {2, {}, {"--aceitar-incompleto"},
      "Uso: vitrano-restaurar restaurar ARQUIVO PASTA [--aceitar-incompleto]\n\n"
      "Confere o backup e restaura as tabelas em PASTA e os cupons fiscais em PASTA/XML, com as datas\n"
      "que tinham na loja. PASTA deve ser nova ou vazia (a pasta de dados do Vitrano só quando vazia).\n"
      "Um backup danificado não restaura nada. Um backup incompleto só é restaurado com\n"
      "--aceitar-incompleto, e os arquivos que faltam são nomeados.\n",
      restore}},
    {"baixar",
     {2, {"--data"}, {"--aceitar-incompleto"},
      "Uso: vitrano-restaurar baixar CNPJ PASTA [--data dd/mm/aaaa] [--aceitar-incompleto]\n\n"
      "Acha a pasta da loja no CRM pelo CNPJ (com ou sem pontuação), baixa do servidor o backup\n"
      "completo mais novo da loja (ou o da data de --data), confere e restaura em PASTA como restaurar.\n"
      "Um backup incompleto só é restaurado com --aceitar-incompleto.\n",
      download}},
    {"situacao",
     {0, {"--dias"}, {"--csv"},
      "Uso: vitrano-restaurar situacao [--dias N] [--csv]\n\n"
      "Para cada loja com pasta no servidor no CRM, o nome, a data e o tamanho do seu backup mais novo.\n"
      "As lojas sem backup de hoje nem dos N dias anteriores (padrão 2) vêm primeiro, como ATRASADA.\n"
      "Com --csv, uma planilha (UTF-8, separada por ponto e vírgula) para o Excel.\n"
      "Sai com 1 quando há loja atrasada.\n",
      status}},
    {"confiar-servidor",
     {0, {}, {},
      "Uso: vitrano-restaurar confiar-servidor\n\n"
      "O Backup Vitrano guarda a chave de segurança (TLS) que o servidor de backup mostrou na primeira\n"
      "conexão e recusa, sem enviar a senha nem o backup, um servidor que mostre outra chave ou deixe de\n"
      "oferecer conexão segura: a conexão pode estar sendo interceptada. Quando a empresa de hospedagem\n"
      "confirmar que trocou o servidor ou o certificado dele, rode este comando em cada computador que\n"
      "deve aceitar a chave nova: ele se conecta ao servidor, mostra a chave guardada e a atual (SHA-256\n"
      "da chave pública) e guarda a atual. Compare a atual com a que a hospedagem informar.\n",
      trustServer}},
};

// The word as ASCII lower case, accents taken off: "Situação" -> "situacao".
std::string plainWord(const std::string& word) {
    // Each accented letter is matched as its UTF-8 byte sequence and replaced by one ASCII letter.
    static const std::pair<const char*, char> accented[] = {
        {"á", 'a'}, {"à", 'a'}, {"â", 'a'}, {"ã", 'a'}, {"é", 'e'}, {"ê", 'e'}, {"í", 'i'}, {"ó", 'o'},
        {"ô", 'o'}, {"õ", 'o'}, {"ú", 'u'}, {"ü", 'u'}, {"ç", 'c'}, {"Á", 'a'}, {"À", 'a'}, {"Â", 'a'},
        {"Ã", 'a'}, {"É", 'e'}, {"Ê", 'e'}, {"Í", 'i'}, {"Ó", 'o'}, {"Ô", 'o'}, {"Õ", 'o'}, {"Ú", 'u'},
        {"Ç", 'c'}};
    std::string plain;
    for (std::size_t i = 0; i < word.size();) {
        bool replaced = false;
        for (const auto& [from, to] : accented)
            if (word.compare(i, std::strlen(from), from) == 0) {
                plain += to;
                i += std::strlen(from);
                replaced = true;
                break;
            }
        if (!replaced) {
            const char c = word[i++];
            plain += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return plain;
}

// Levenshtein distance kept in a single row: diagonal holds the previous row's value at j-1 before
// it is overwritten. "listr" against "listar" gives 1, one insertion.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The command meant by a word that is none: typed with accents, in capitals or a letter or two off.
std::optional<std::string> closeCommand(const std::string& word) {
    const std::string plain = plainWord(word);
    // The first name within two edits wins, so a word close to two commands gets only the
    // alphabetically first.
    for (const auto& [name, command] : kCommands)
        if (editDistance(plain, name) <= 2)
            return name;
    return std::nullopt;
}

// The command a word names; a usage error naming it otherwise.
std::map<std::string, Command>::const_iterator commandNamed(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        throw UsageError("Falta o comando (verificar, listar, restaurar, baixar, situacao ou confiar-servidor).");
    const std::string& word = arguments[0];
    // The exact, case-sensitive name is tried first; "Listar" reaches closeCommand and is
    // suggested as "listar" rather than run.
    if (const auto command = kCommands.find(word); command != kCommands.end())
        return command;
    if (const std::optional<std::string> meant = closeCommand(word))
        throw UsageError("Comando desconhecido: \"" + word + "\". Você quis dizer \"" + *meant + "\"?");
    throw UsageError("Comando desconhecido: \"" + word +
                     "\". Os comandos são verificar, listar, restaurar, baixar, situacao e confiar-servidor.");
}

Invocation parse(const std::string& name, const Command& command, const std::vector<std::string>& arguments,
                 std::ostream& out, std::ostream& err, bool progressBars) {
    Invocation call{{}, {}, out, err, progressBars};
    // Starts at 1 to skip the command word, which commandNamed has already matched.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Anything not starting with "--" is positional, so a single-dash word such as "-x" counts
        // as an argument.
        if (!argument.starts_with("--")) {
            call.arguments.push_back(argument);
            continue;
        }
        if (std::find(command.flags.begin(), command.flags.end(), argument) != command.flags.end()) {
            // operator[] inserts the flag with an empty value; repeating a flag changes nothing.
            call.options[argument];
            continue;
        }
        if (std::find(command.options.begin(), command.options.end(), argument) == command.options.end())
            throw UsageError("Opção desconhecida para " + name + ": \"" + argument + "\".", name);
        if (i + 1 == arguments.size())
            throw UsageError("A opção " + argument + " pede um valor.", name);
        // The next word is taken as the value even when it starts with "--", so "--data --csv"
        // sets the date to "--csv".
        call.options[argument] = arguments[++i];
    }
    if (call.arguments.size() != command.arguments) {
        std::string given;
        // Only the surplus is quoted. With restaurar given a b c, given is ' (a mais: "c"' and the
        // message ends with ')'; a shortage quotes nothing.
        for (std::size_t i = command.arguments; i < call.arguments.size(); ++i)
            given += (given.empty() ? " (a mais: \"" : ", \"") + call.arguments[i] + "\"";
        throw UsageError(std::string(call.arguments.size() < command.arguments ? "Faltam argumentos"
                                                                                 : "Argumentos demais") +
                             " para " + name + given + (given.empty() ? "" : ")") + ".",
                         name);
    }
    return call;
}

bool asksForHelp(const std::string& argument) {
    // Matched anywhere after the command too, so "baixar x --help" shows the command's help
    // without checking its arguments.
    return argument == "--help" || argument == "-h" || argument == "ajuda";
}

} // namespace

int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   bool progressBars) {
    // General help only as the first word; anywhere else it selects the named command's help.
    if (!arguments.empty() && asksForHelp(arguments[0])) {
        out << kUsage;
        return kDone;
    }
    try {
        const auto command = commandNamed(arguments);
        // Checked before parse, so a help request succeeds even beside unknown options or a wrong
        // argument count.
        if (std::any_of(arguments.begin() + 1, arguments.end(), asksForHelp)) {
            out << command->second.help;
            return kDone;
        }
        return command->second.run(parse(command->first, command->second, arguments, out, err, progressBars));
    } catch (const Interrupted&) {
        // A Ctrl+C during any command ends here with kRefused.
        err << "\nInterrompido (Ctrl+C): nada foi alterado.\n";
    } catch (const UsageError& usage) {
        err << usage.what() << '\n'
            << "Veja: vitrano-restaurar " << (usage.command().empty() ? "" : usage.command() + " ") << "--help\n";
    } catch (const IncompleteBackup& incomplete) {
        err << refusalMessage(incomplete);
        return kDamaged;
    } catch (const Refusal& refusal) {
        err << refusalMessage(refusal);
    } catch (const platform::Failure& failure) {
        err << failureMessage(failure);
    } catch (const std::exception& unexpected) {
        // Any other standard exception is turned into a platform failure so it is described like
        // the rest, and also exits with kRefused.
        err << failureMessage(platform::asFailure(unexpected));
    }
    return kRefused;
}

} // namespace vitrano::restore
