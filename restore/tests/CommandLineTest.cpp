// vitrano-restaurar as the support staff run it: its messages and exit codes.
#include "restore/CommandLine.h"

#include "restore/tests/ShopBackup.h"
#include "tests/support/SystemAids.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace vitrano::testing;
using vitrano::platform::utf8Path;

namespace {

// A file's modification time to the minute, as Explorer shows it: "dd/MM/yyyy HH:mm", local time.
std::string localMinute(const std::filesystem::path& file) {
    const std::time_t modified = std::chrono::system_clock::to_time_t(
        std::chrono::file_clock::to_sys(std::filesystem::last_write_time(file)));
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M", std::localtime(&modified));
    return text;
}

class CommandLine : public ShopBackup {
protected:
    struct Run {
        int exitCode;
        std::string out, err;
    };
    Run run(const std::vector<std::string>& arguments) {
        std::ostringstream out, err;
        const int code = vitrano::restore::runCommandLine(arguments, out, err);
        return {code, out.str(), err.str()};
    }
};

TEST_F(CommandLine, ExitCodesAndMessages) {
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
        {{}, 2, "Comando desconhecido ou ausente"},
        {{"apagar", sound}, 2, "Comando desconhecido ou ausente"},
        {{"verificar"}, 2, "Número errado de argumentos para verificar"},
        {{"restaurar", sound}, 2, "Número errado de argumentos para restaurar"},
        {{"verificar", sound}, 0, "está íntegro"},
        {{"verificar", damaged}, 1, "cortado.zip: não pode ser aberto: "},
        {{"verificar", utf8Path(staging / "nenhum.zip")}, 2, "nenhum.zip: arquivo não encontrado"},
        {{"listar", sound},
         0,
         "DADOS.zip/Vendas.ADT  " + std::to_string(std::filesystem::file_size(data / "Vendas.ADT")) + "  " +
             localMinute(data / "Vendas.ADT") + "\n"},
        {{"listar", damaged}, 1, "está danificado ou incompleto (1 problema)"},
        {{"restaurar", sound, utf8Path(root / "ocupada")}, 2, "Recusado: a pasta "},
        {{"restaurar", damaged, utf8Path(root / "nova")}, 1, "Nada foi restaurado"},
        {{"restaurar", sound, utf8Path(root / "nova")}, 0, "Backup restaurado em "},
    };
    for (const auto& c : cases) {
        const Run result = run(c.arguments);
        const std::string shown = result.out + result.err;
        EXPECT_EQ(result.exitCode, c.exitCode) << shown;
        EXPECT_NE(shown.find(c.expected), std::string::npos) << "expected \"" << c.expected << "\" in\n"
                                                             << shown;
    }
}

// The program itself, as support staff run it: the entry at fault named, its exit code.
TEST_F(CommandLine, TheProgramTellsTheDamageAndEndsWithOne) {
    const std::filesystem::path archive = backup();
    const std::filesystem::path program = vitrano::platform::fsPath(VITRANO_RESTORE_PROGRAM);
    const ProgramRun sound = runProgram(program, {"verificar", utf8Path(archive)});
    EXPECT_EQ(sound.exitCode, 0) << sound.output;
    EXPECT_NE(sound.output.find("BACKUP_Vitrano_10122026_MercadoBomPreçoLtda.zip está íntegro."),
              std::string::npos)
        << sound.output;

    std::string bytes = readFile(archive);
    bytes[entryDataOffset(bytes, "Clientes.ADT") + 50] ^= 0x10;
    writeFile(archive, bytes);
    const ProgramRun damaged = runProgram(program, {"verificar", utf8Path(archive)});
    EXPECT_EQ(damaged.exitCode, 1) << damaged.output;
    EXPECT_NE(damaged.output.find("DADOS.zip/Clientes.ADT: "), std::string::npos) << damaged.output;
}

} // namespace
