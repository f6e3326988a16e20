// vitrano-restaurar as the support staff run it: its messages and exit codes.
#include "restore/CommandLine.h"
#include "restore/Messages.h"

#include "restore/tests/ShopBackup.h"
#include "restore/tests/ToolRun.h"
#include "tests/support/SystemAids.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

using namespace vitrano::testing;
using vitrano::platform::utf8Path;

namespace {

// A file's modification time to the minute, as Explorer shows it: "dd/MM/yyyy HH:mm", local time.
std::string localMinute(const std::filesystem::path& file) {
    // last_write_time gives a file_clock point; moved to the system clock and to time_t, it is
    // formatted in local time so that it matches the listing's column for the entry.
    const std::time_t modified = std::chrono::system_clock::to_time_t(
        std::chrono::file_clock::to_sys(std::filesystem::last_write_time(file)));
    // 32 bytes hold the 16 characters of the formatted minute and the terminator strftime writes.
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M", std::localtime(&modified));
    return text;
}

class CommandLine : public ShopBackup {
protected:
    using Run = ToolRun;
    // Runs the tool inside this process through runTool, unlike the tests that start the built
    // program.
    static Run run(const std::vector<std::string>& arguments) { return runTool(arguments); }
};

TEST_F(CommandLine, ExitCodesAndMessages) {
    // A sound backup, its first 5000 bytes as a copy that cannot be opened, and a folder that
    // already holds a file, into which a restore is refused.
    const std::string sound = utf8Path(backup());
    const std::string damaged = utf8Path(staging / "cortado.zip");
    writeFile(damaged, readFile(sound).substr(0, 5000));
    std::filesystem::create_directory(root / "ocupada");
    writeFile(root / "ocupada" / "a.txt", "a");
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string expected; // in what it wrote
    } cases[] = {
        {{"--help"}, 0, "Uso: vitrano-restaurar"},
        {{}, 2, "Falta o comando (verificar, listar, restaurar, baixar, situacao ou confiar-servidor).\nVeja: vitrano-restaurar --help\n"},
        {{"apagar", sound}, 2, "Comando desconhecido: \"apagar\". Os comandos são verificar"},
        {{"situação"}, 2, "Comando desconhecido: \"situação\". Você quis dizer \"situacao\"?\n"},
        {{"VERIFICAR", sound}, 2, "Você quis dizer \"verificar\"?"},
        {{"restaura", sound}, 2, "Você quis dizer \"restaurar\"?"},
        {{"verificar", "--help"}, 0, "Uso: vitrano-restaurar verificar ARQUIVO\n"},
        {{"baixar", "-h"}, 0, "Uso: vitrano-restaurar baixar CNPJ PASTA"},
        {{"verificar"}, 2, "Faltam argumentos para verificar.\nVeja: vitrano-restaurar verificar --help\n"},
        {{"restaurar", sound}, 2, "Faltam argumentos para restaurar."},
        {{"listar", sound, "outro"}, 2, "Argumentos demais para listar (a mais: \"outro\")."},
        {{"restaurar", sound, "x", "--forcar"}, 2, "Opção desconhecida para restaurar: \"--forcar\"."},
        {{"verificar", sound}, 0, "está íntegro"},
        {{"verificar", damaged}, 1, "cortado.zip: não pode ser aberto: "},
        {{"verificar", damaged}, 1, "baixar CNPJ PASTA --data dd/mm/aaaa), ou uma das cópias que a loja guarda em "
                                    "C:\\Vitrano\\Backup e na sua pasta de dados.\n"},
        {{"verificar", utf8Path(staging / "nenhum.zip")}, 2, "nenhum.zip não foi encontrado; confira o nome e a pasta.\n"},
        {{"listar", sound},
         0,
         "DADOS.zip/Vendas.ADT    " + vitrano::restore::sizeText(std::filesystem::file_size(data / "Vendas.ADT")) +
             "  " + localMinute(data / "Vendas.ADT") + "\n"},
        {{"listar", sound}, 0, " arquivos, "},
        {{"listar", damaged}, 1, "está danificado (1 problema)"},
        {{"restaurar", sound, utf8Path(root / "ocupada")}, 2, "não está vazia; nada foi restaurado. Restaure em uma pasta"},
        {{"restaurar", damaged, utf8Path(root / "nova")}, 1, "Nada foi restaurado"},
        {{"restaurar", sound, utf8Path(root / "nova")}, 0, "Backup restaurado em "},
        {{"restaurar", sound, utf8Path(root / "nova2")}, 0, "Para pôr os arquivos em uso:\n  1. feche o sistema Vitrano"},
    };
    for (const auto& c : cases) {
        const Run result = run(c.arguments);
        // Standard output and error are searched together, so a case need not say which stream its
        // message goes to, and its text may sit anywhere in them.
        const std::string shown = result.out + result.err;
        EXPECT_EQ(result.exitCode, c.exitCode) << shown;
        EXPECT_NE(shown.find(c.expected), std::string::npos) << "expected \"" << c.expected << "\" in\n"
                                                             << shown;
    }
}

// The program itself, as support staff run it: the entry at fault named, its exit code.
TEST_F(CommandLine, TheProgramTellsTheDamageAndEndsWithOne) {
    const std::filesystem::path archive = backup();
    // The program's path comes from a macro the build supplies; it runs as its own process, so the
    // exit code checked is the one the process ends with.
    const std::filesystem::path program = vitrano::platform::fsPath(VITRANO_RESTORE_PROGRAM);
    const ProgramRun sound = runProgram(program, {"verificar", utf8Path(archive)});
    EXPECT_EQ(sound.exitCode, 0) << sound.output;
    EXPECT_NE(sound.output.find("BACKUP_Vitrano_10122026_MercadoBomPreçoLtda.zip está íntegro."),
              std::string::npos)
        << sound.output;

    std::string bytes = readFile(archive);
    // One bit flipped 50 bytes into the Clientes.ADT data: the program must name that table and
    // end with 1.
    bytes[entryDataOffset(bytes, "Clientes.ADT") + 50] ^= 0x10;
    writeFile(archive, bytes);
    const ProgramRun damaged = runProgram(program, {"verificar", utf8Path(archive)});
    EXPECT_EQ(damaged.exitCode, 1) << damaged.output;
    EXPECT_NE(damaged.output.find("DADOS.zip/Clientes.ADT: "), std::string::npos) << damaged.output;
}

// A backup whose run could not read some files: refused unless accepted, with the option that restores
// it named; restored with it, the missing files listed.
TEST_F(CommandLine, APartialBackupIsRestoredOnlyWhenAccepted) {
    // The last argument names the files the run left out and 2 gives their count, so the refusal
    // can list them by name.
    const std::string partial =
        utf8Path(backupOf({"Clientes.ADT"}, {"CFe0.xml"}, 2, {"Vendas.ADT", "XML/CFe1.xml"}));
    // The restore targets a folder inside restauros, so an empty restauros afterwards shows the
    // refusal created nothing, not even the target.
    std::filesystem::create_directory(root / "restauros");
    const std::filesystem::path folder = root / "restauros" / "Loja";

    const Run refused = run({"restaurar", partial, utf8Path(folder)});
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("é incompleto: faltam Vendas.ADT, XML/CFe1.xml. Nada foi restaurado. Para restaurar o "
                               "que ele tem, repita o comando com --aceitar-incompleto"),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(std::filesystem::is_empty(root / "restauros"));

    // With the option, the same command restores what the backup holds and repeats the missing
    // names on standard output.
    const Run accepted = run({"restaurar", partial, utf8Path(folder), "--aceitar-incompleto"});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.out << accepted.err;
    EXPECT_NE(accepted.out.find("Backup incompleto: faltam Vendas.ADT, XML/CFe1.xml."), std::string::npos)
        << accepted.out;
    // contentsOf gives a folder as "<pasta>", so the map also proves the XML folder was made, with
    // only the receipt the backup has.
    EXPECT_EQ(contentsOf(folder), (std::map<std::string, std::string>{
                                      {"Clientes.ADT", readFile(data / "Clientes.ADT")},
                                      {"XML", "<pasta>"},
                                      {"XML/CFe0.xml", readFile(data / "XML" / "CFe0.xml")}}));
}

// A table whose data inflates far past what it declares: named, nothing restored, and the reading
// stopped at the declared size (well within the time inflating it all would take on a slow disk).
TEST_F(CommandLine, TheProgramStopsAtAnEntrysDeclaredSize) {
    const std::filesystem::path archive = backupWithInflatingTable();
    const std::filesystem::path program = vitrano::platform::fsPath(VITRANO_RESTORE_PROGRAM);
    const ProgramRun checked = runProgram(program, {"verificar", utf8Path(archive)});
    EXPECT_EQ(checked.exitCode, 1) << checked.output;
    EXPECT_NE(checked.output.find("DADOS.zip/Vendas.ADT: arquivo danificado: os dados descomprimidos passam dos "
                                  "1000 bytes"),
              std::string::npos)
        << checked.output;
    std::filesystem::create_directory(root / "restauros");
    // The target lies inside restauros; restauros left empty shows the reading stopped before
    // anything was written or the target made.
    const ProgramRun restored = runProgram(program, {"restaurar", utf8Path(archive), utf8Path(root / "restauros" / "nova")});
    EXPECT_EQ(restored.exitCode, 1) << restored.output;
    EXPECT_NE(restored.output.find("Nada foi restaurado"), std::string::npos) << restored.output;
    EXPECT_TRUE(std::filesystem::is_empty(root / "restauros"));
}

} // namespace
