/*
 * Turns a Failure into the Portuguese text the shop reads. A switch on its kind picks a fixed
 * sentence, fills in the facts' subject, byte counts or file names, and builds a separate details
 * text from the refusing party's own words. Small helpers keep empty facts from leaving stray
 * punctuation: an empty subject adds no parentheses, and empty words add no label. messageBoxText
 * joins the sentence, an optional next-attempt time and the details, while opensMessageBox decides
 * which kinds get a box at all.
 */
#include "app/FailureText.h"

#include "platform/Text.h"

#include <string_view>

namespace vitrano::app {
namespace {

using platform::FailureKind;

// "1,5 GB": the shop's own way of writing numbers.
std::string gigabytes(std::uint64_t bytes) {
    // Decimal gigabytes with one decimal: 1 500 000 000 bytes gives 1.5, written "1,5 GB".
    return platform::decimalComma(static_cast<double>(bytes) / 1e9, 1) + " GB";
}

// "o disco C:" for a Windows path, "o disco de /srv/backup" elsewhere.
std::string diskOf(const std::string& folder) {
    // A drive is recognised only by a colon in the second character, so "C:\Backup" gives "o disco
    // C:" and "/srv/backup" keeps the whole folder.
    if (folder.size() >= 2 && folder[1] == ':')
        return "o disco " + folder.substr(0, 2);
    return "o disco de " + folder;
}

std::string fileName(const std::string& path) {
    // Both separators count, so Windows and POSIX paths alike give their last part; a path without
    // one is returned whole.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// At most ten names: a box that lists a whole data folder helps nobody.
std::string fileNames(const std::vector<std::string>& files) {
    constexpr std::size_t kShown = 10;
    std::string names;
    // With 13 files, this lists the first 10 and then appends " e mais 3".
    for (std::size_t i = 0; i < files.size() && i < kShown; ++i)
        names += (names.empty() ? "" : ", ") + fileName(files[i]);
    if (files.size() > kShown)
        names += " e mais " + std::to_string(files.size() - kShown);
    return names;
}

std::string componentMessage(const platform::FailureFacts& facts) {
    // No words of its own means no details, even when a component is named.
    if (facts.ownWords.empty())
        return {};
    // With a component, details read "component: words"; without one, just the words.
    return facts.component.empty() ? facts.ownWords : facts.component + ": " + facts.ownWords;
}

std::string inParentheses(const std::string& subject) {
    // An empty subject adds nothing, so the sentence closes straight after its noun.
    return subject.empty() ? std::string() : " (" + subject + ")";
}

std::string labelled(std::string_view label, const std::string& words) {
    // The label appears only together with words, so no bare "Detalhe: " is ever shown.
    return words.empty() ? std::string() : std::string(label) + words;
}

} // namespace

FailureText failureText(const platform::Failure& failure) {
    const platform::FailureFacts& facts = failure.facts();
    // Each listed kind returns inside its case.
    switch (failure.kind()) {
    case FailureKind::Unexpected:
        return {"Ocorreu um erro inesperado no Backup Vitrano. Se ele se repetir, avise o suporte do Vitrano.", {}};
    case FailureKind::Settings:
        return {"Uma configuração de teste do Backup Vitrano não pode ser usada" + inParentheses(facts.subject) +
                    ". Corrija ou remova essa variável de ambiente e abra o Backup Vitrano de novo.",
                labelled("Detalhe: ", facts.ownWords)};
    case FailureKind::AdsAlias:
        return {"O arquivo ads.ini não indica a pasta de dados do Vitrano (alias VITRANO). Confira a instalação "
                "do sistema Vitrano.",
                facts.ownWords};
    case FailureKind::StoreTable:
        return {"Não foi possível usar a tabela da loja (CadLojas.adt). Confira se o sistema Vitrano está "
                "instalado e se a pasta de dados está acessível.",
                componentMessage(facts)};
    case FailureKind::StoreRecord:
        return {"O cadastro da loja" + inParentheses(facts.subject) +
                    " não tem a loja ou tem uma data de próximo backup inválida. Corrija o cadastro da loja no "
                    "sistema Vitrano.",
                {}};
    case FailureKind::DataFolder:
        return {"A pasta de dados" + inParentheses(facts.subject) +
                    " não tem as tabelas do Vitrano ou é a própria pasta de backup. Confira a pasta indicada no "
                    "ads.ini (alias VITRANO).",
                {}};
    case FailureKind::StagingFolder:
        return {"Não foi possível apagar " + facts.subject +
                    ", deixado por um backup anterior. Feche o programa que o estiver usando.",
                labelled("Detalhe: ", facts.ownWords)};
    case FailureKind::DiskRoom:
        // The sentence ends in "n" so that diskOf's "o disco" contracts: "Libere espaço no disco
        // C: (1,5 GB livres; ...".
        return {"Libere espaço n" + diskOf(facts.subject) + " (" + gigabytes(facts.freeBytes) +
                    " livres; o backup precisa de " + gigabytes(facts.neededBytes) + "). Nada foi gravado.",
                {}};
    case FailureKind::FileUnreadable:
        return {"Não foi possível ler " + facts.subject + ".", labelled("Detalhe: ", facts.ownWords)};
    case FailureKind::FilesLeftOut:
        // The count picks singular or plural: one file gives "1 arquivo que não pôde ser lido".
        // With no files, the colon and the list are left out.
        return {"O backup não inclui " + std::to_string(facts.files.size()) +
                    (facts.files.size() == 1 ? " arquivo que não pôde ser lido" : " arquivos que não puderam ser lidos") +
                    (facts.files.empty() ? std::string() : ": " + fileNames(facts.files)) +
                    ". Feche os programas que os estiverem usando (ou reinicie o computador) e use \"Forçar "
                    "Backup Agora\".",
                {}};
    case FailureKind::Archive:
        return {"O arquivo de backup " + fileName(facts.subject) +
                    " não pôde ser gravado ou conferido, e nada dele foi enviado. Confira o espaço em disco e se "
                    "um antivírus bloqueia a pasta de backup.",
                labelled("Detalhe: ", facts.ownWords)};
    case FailureKind::FirebirdClient:
        // When a missing dependency is named, only the first one is mentioned and no details are
        // added.
        if (!facts.files.empty())
            return {"O cliente do Firebird em " + facts.subject + " não pôde ser carregado: falta " +
                        facts.files.front() +
                        ", de que ele precisa. Ela deve estar na pasta do cliente ou na pasta de sistema do Windows.",
                    {}};
        // Without a named dependency, the system's reason goes into the details.
        return {"O cliente do Firebird em " + facts.subject +
                    " não pôde ser carregado. Reinstale o Backup Vitrano ou peça ajuda ao suporte do Vitrano.",
                labelled("Detalhe: ", facts.ownWords)};
    case FailureKind::FirebirdClient32Bit:
        return {"O cliente do Firebird em " + facts.subject +
                    " é de 32 bits; o Backup Vitrano é de 64 bits e precisa do cliente de 64 bits (fbclient.dll "
                    "do Firebird 3 ou mais novo) nesse mesmo lugar.",
                {}};
    case FailureKind::FirebirdClientOld:
        return {"O cliente do Firebird em " + facts.subject +
                    " é antigo demais (anterior ao Firebird 3). Coloque nesse lugar o cliente de 64 bits do "
                    "Firebird 3 ou mais novo.",
                {}};
    case FailureKind::FirebirdClientMissing:
        return {"O cliente do Firebird não está em " + facts.subject +
                    ". Sem ele o backup não chega ao servidor: coloque nesse lugar o cliente de 64 bits do "
                    "Firebird 3 ou mais novo (fbclient.dll), ou peça ajuda ao suporte do Vitrano.",
                {}};
    case FailureKind::FirebirdClientDamaged:
        return {"O arquivo " + facts.subject +
                    " não é um cliente do Firebird que possa ser usado (está danificado ou é outro tipo de "
                    "arquivo). Coloque nesse lugar o cliente de 64 bits do Firebird 3 ou mais novo, ou peça ajuda "
                    "ao suporte do Vitrano.",
                {}};
    case FailureKind::FirebirdClientUnsafe:
        // Here the subject is the folder whose permissions were judged, not the client file
        // itself.
        return {"O cliente do Firebird não foi usado: a pasta " + facts.subject +
                    " pode ser alterada por usuários que não são administradores, e um programa colocado nela "
                    "rodaria para todos os usuários. Reinstale o Backup Vitrano (a instalação protege essa "
                    "pasta) ou peça ajuda ao suporte do Vitrano.",
                {}};
    case FailureKind::Crm:
        return {"Não foi possível consultar o CRM da Vitrano" + inParentheses(facts.subject) +
                    " para achar a pasta de backup da loja. Verifique a conexão com a internet.",
                componentMessage(facts)};
    case FailureKind::NoRemoteFolder:
        // The subject is the shop's CNPJ, shown bare and not in parentheses.
        return {"O CRM não tem pasta de backup cadastrada para o CNPJ " + facts.subject +
                    ". Peça ao suporte do Vitrano que cadastre a pasta da loja.",
                {}};
    case FailureKind::HostingServer:
        return {"Sem conexão com o servidor de backup" + inParentheses(facts.subject) +
                    ". Verifique a conexão com a internet.",
                labelled("Resposta: ", facts.ownWords)};
    case FailureKind::ServerIdentity:
        return {"O servidor de backup" + inParentheses(facts.subject) +
                    " não se identificou como o servidor conhecido: a chave de segurança dele mudou ou ele deixou de "
                    "oferecer conexão segura. A conexão pode estar sendo interceptada, por isso nada foi enviado, nem "
                    "a senha. Avise o suporte do Vitrano.",
                {}};
    case FailureKind::Transfer:
        return {"O envio do backup para o servidor" + inParentheses(facts.subject) + " falhou.",
                labelled("Resposta: ", facts.ownWords)};
    }
    // Reached only by a kind value outside the listed cases, and gives the same text as
    // Unexpected.
    return {"Ocorreu um erro inesperado no Backup Vitrano. Se ele se repetir, avise o suporte do Vitrano.", {}};
}

bool opensMessageBox(platform::FailureKind kind) {
    // Every kind other than these two opens a box.
    return kind != FailureKind::Transfer && kind != FailureKind::NoRemoteFolder;
}

std::string messageBoxText(const FailureText& text, const std::string& nextAttempt) {
    std::string shown = text.sentence;
    if (!nextAttempt.empty())
        shown += " Nova tentativa às " + nextAttempt + ".";
    if (!text.details.empty())
        shown += "\n\n" + text.details;
    return shown;
}

} // namespace vitrano::app
