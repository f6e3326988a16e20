/*
 * Turns failures and refusals into the Portuguese text shown to the support staff, one sentence
 * per line. failureMessage picks a fixed message by failure kind and fills it from the failure's
 * facts. For the kinds where the raw words help, it appends them through detail, and any kind
 * without its own case gets a generic message. refusalMessage does the same for a Refusal's text
 * and own words, and sizeText and diskOf are shared with the code that builds refusals.
 */
#include "restore/Messages.h"

#include "platform/Text.h"

namespace vitrano::restore {
namespace {

using platform::FailureKind;

// An empty subject adds nothing; "host:21" becomes " (host:21)".
std::string inParentheses(const std::string& subject) {
    return subject.empty() ? std::string() : " (" + subject + ")";
}

// The words apart, on a line of their own, without the component that said them ("Zeos_FB_CRM").
std::string detail(const char* label, std::string words) {
    // Trailing newlines and spaces go first, so words made only of them give no detail line at
    // all.
    while (!words.empty() && (words.back() == '\n' || words.back() == ' '))
        words.pop_back();
    if (words.empty())
        return {};
    // The Firebird client's code on a line of its own reads as one sentence with its text.
    for (std::size_t at = words.find('\n'); at != std::string::npos; at = words.find('\n', at))
        words.replace(at, 1, " ");
    // With label "Detalhe: " and words "connection lost\nretry\n" the result is "Detalhe:
    // connection lost retry\n".
    return std::string(label) + words + "\n";
}

// A full stop is added only when the text lacks one: "Tente de novo" becomes "Tente de novo.\n".
std::string sentence(const std::string& text) {
    return text + (text.ends_with('.') ? "\n" : ".\n");
}

} // namespace

std::string sizeText(std::uint64_t bytes) {
    // Under 1024 the count is shown exactly, with "byte" only for exactly 1.
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Divides by 1024 until the value is under 1024 or the unit is TB: 1536 bytes is 1.5 KB, while
    // 5 × 1024⁵ bytes stops at 5120 TB.
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    return platform::decimalComma(value, 1) + " " + units[unit];
}

// A path with a drive letter names just the drive, so "C:\Restauro" gives "o disco C:", and any
// other folder is named whole. Callers put "n" before it to make "no disco".
std::string diskOf(const std::string& folder) {
    if (folder.size() >= 2 && folder[1] == ':')
        return "o disco " + folder.substr(0, 2);
    return "o disco de " + folder;
}

std::string failureMessage(const platform::Failure& failure) {
    const platform::FailureFacts& facts = failure.facts();
    switch (failure.kind()) {
    case FailureKind::FirebirdClient:
        // When the loader recorded missing files, the first one is named as the dependency to
        // supply. Otherwise the generic load message follows, with the loader's words as detail.
        if (!facts.files.empty())
            return sentence("O cliente do Firebird em " + facts.subject + " não pôde ser carregado: falta " +
                            facts.files.front() +
                            ", de que ele precisa. Coloque-a na pasta do cliente ou na pasta de sistema do "
                            "Windows e tente de novo");
        return sentence("O cliente do Firebird em " + facts.subject +
                        " não pôde ser carregado. Sem ele não há como consultar o CRM: instale o cliente de 64 "
                        "bits do Firebird 3 ou mais novo nesse lugar e tente de novo") +
               detail("Detalhe: ", facts.ownWords);
    case FailureKind::FirebirdClient32Bit:
        return sentence("O cliente do Firebird em " + facts.subject +
                        " é de 32 bits; o vitrano-restaurar precisa do cliente de 64 bits (fbclient.dll do "
                        "Firebird 3 ou mais novo) nesse mesmo lugar");
    case FailureKind::FirebirdClientOld:
        return sentence("O cliente do Firebird em " + facts.subject +
                        " é antigo demais (anterior ao Firebird 3). Coloque nesse lugar o cliente de 64 bits "
                        "do Firebird 3 ou mais novo");
    case FailureKind::FirebirdClientMissing:
        return sentence("O cliente do Firebird não está em " + facts.subject +
                        ". Sem ele não há como consultar o CRM: coloque nesse lugar o cliente de 64 bits do "
                        "Firebird 3 ou mais novo (fbclient.dll) e tente de novo");
    case FailureKind::FirebirdClientDamaged:
        return sentence("O arquivo " + facts.subject +
                        " não é um cliente do Firebird que possa ser usado (está danificado ou é outro tipo de "
                        "arquivo). Coloque nesse lugar o cliente de 64 bits do Firebird 3 ou mais novo e tente de "
                        "novo");
    case FailureKind::FirebirdClientUnsafe:
        return sentence("O cliente do Firebird não foi usado: a pasta " + facts.subject +
                        " pode ser alterada por usuários que não são administradores, e um programa colocado "
                        "nela rodaria com os direitos de quem usa o vitrano-restaurar. Reinstale o Backup "
                        "Vitrano (a instalação protege essa pasta) ou peça ajuda ao suporte do Vitrano");
    case FailureKind::Crm:
        return sentence("Não foi possível consultar o CRM da Vitrano" + inParentheses(facts.subject) +
                        ". Verifique a conexão com a internet e tente de novo") +
               detail("Detalhe: ", facts.ownWords);
    case FailureKind::HostingServer:
        return sentence("Sem conexão com o servidor de backup" + inParentheses(facts.subject) +
                        ". Verifique a conexão com a internet e tente de novo") +
               detail("Resposta: ", facts.ownWords);
    // No detail line here: the sentence alone tells how to accept a new key.
    case FailureKind::ServerIdentity:
        return sentence("O servidor de backup" + inParentheses(facts.subject) +
                        " não se identificou como o servidor conhecido: a chave de segurança dele mudou ou ele "
                        "deixou de oferecer conexão segura. A conexão pode estar sendo interceptada, por isso nada "
                        "foi enviado, nem a senha. Se a empresa de hospedagem confirmar que trocou o servidor ou o "
                        "certificado dele, aceite a chave nova com: vitrano-restaurar confiar-servidor");
    case FailureKind::Transfer:
        return sentence("O download do backup" + inParentheses(facts.subject) +
                        " foi interrompido. Verifique a conexão com a internet e tente de novo") +
               detail("Resposta: ", facts.ownWords);
    case FailureKind::Settings:
        return sentence("Uma configuração de teste não pode ser usada" + inParentheses(facts.subject) +
                        ". Corrija ou remova essa variável de ambiente") +
               detail("Detalhe: ", facts.ownWords);
    case FailureKind::FileUnreadable:
        return sentence("Não foi possível ler " + facts.subject + ". Confira se o arquivo existe e se outro "
                        "programa não o está usando") +
               detail("Detalhe: ", facts.ownWords);
    // Both the free and the needed amounts pass through sizeText, so large values read in GB or TB
    // rather than bytes.
    case FailureKind::DiskRoom:
        return sentence("Libere espaço n" + diskOf(facts.subject) + " (" + sizeText(facts.freeBytes) +
                        " livres; são necessários " + sizeText(facts.neededBytes) + "). Nada foi gravado");
    // Any kind without a case of its own falls through to the generic message below.
    default:
        break;
    }
    // A fault of the tool's own: its English words say nothing to the person reading.
    return sentence("Ocorreu um erro inesperado no vitrano-restaurar" + inParentheses(facts.subject) +
                    ". Tente de novo; se ele se repetir, avise o suporte do Vitrano") +
           detail("Detalhe: ", facts.ownWords);
}

// The refusal's text becomes one sentence and its own words an optional detail line; empty words
// add nothing.
std::string refusalMessage(const Refusal& refusal) {
    return sentence(refusal.what()) + detail("Detalhe: ", refusal.ownWords());
}

} // namespace vitrano::restore
