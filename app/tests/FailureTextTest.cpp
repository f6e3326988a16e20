// Every kind of failure as the shop reads it: Portuguese of our own, the facts in their places, the
// English of the log never in a box.
#include "app/FailureText.h"
#include "app/RunPresenter.h"

#include "tests/support/FakeClock.h"
#include "tests/support/RecordingDesktop.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string_view>

using vitrano::platform::Failure;
using vitrano::platform::FailureFacts;
using vitrano::platform::FailureKind;

namespace {

// The log text every failure carries; each test looks for this exact string to prove that log text
// never reaches a message box or a sentence.
constexpr char kLogText[] = "LOG TEXT FOR SUPPORT STAFF";
// Stands for the words a lower layer quoted; the guillemets make it easy to find, and the first
// test wants it only in the details, never in the sentence.
constexpr char kOwnWords[] = "«own words»";

// A failure of the kind with every fact set, as a lower layer would raise it.
Failure withEveryFact(FailureKind kind) {
    // Every fact is filled, so whatever facts a kind's text draws on are present. 523,000,000 free
    // against 1,520,000,000 needed bytes are the figures the disk text shows as 0,5 and 1,5 GB.
    return Failure(kind, kLogText,
                   FailureFacts{.subject = "C:\\Vitrano\\Backup\\DADOS.zip",
                                .component = "Component1",
                                .ownWords = kOwnWords,
                                .files = {"C:\\Vitrano\\Dados\\Vendas.ADT", "C:\\Vitrano\\Dados\\XML\\a.xml"},
                                .freeBytes = 523'000'000,
                                .neededBytes = 1'520'000'000});
}

// Words that give away an English sentence of the project's own.
bool readsEnglish(std::string text) {
    // Lower-casing first lets "The" or "Error" match the lower-case list. The unsigned char cast
    // keeps tolower defined for bytes above 127, such as those of accented Portuguese letters.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The padding lets a word at the very start or end of the text match the space-bounded entries
    // below.
    text = " " + text + " ";
    // Punctuation and line breaks become spaces, so "error:" or "(file)" still count as whole
    // words. For example, "Failed to open file." turns into " failed to open file  ", which hits "
    // failed ".
    for (const char* c : {".", ",", ":", ";", "(", ")", "\n"})
        for (std::size_t at = 0; (at = text.find(c, at)) != std::string::npos; ++at)
            text[at] = ' ';
    // Each entry is bounded by spaces so that only whole words hit, e.g. " not " does not fire
    // inside "nota". The declared size 17 matches the 17 words listed.
    static constexpr std::array<std::string_view, 17> kEnglish = {
        " the ", " cannot ", " could ", " not ", " failed ", " is ", " was ", " of ", " file ",
        " folder ", " server ", " error ", " and ", " to ", " with ", " backup's ", " free "};
    // A single hit of any word is enough to call the text English.
    for (std::string_view word : kEnglish)
        if (text.find(word) != std::string::npos)
            return true;
    return false;
}

} // namespace

// For every kind, the sentence must be non-empty and hold no English word or quoted own words, and
// the box must leave out the log text but carry the retry line. Details, when a kind has them,
// must quote the own words.
TEST(FailureText, EveryKindIsToldInPortugueseWithTheOwnWordsOnlyInTheDetails) {
    // Walks the kinds by number from 0 to kFailureKinds - 1, converting each value to a
    // FailureKind.
    for (int kind = 0; kind < vitrano::platform::kFailureKinds; ++kind) {
        const Failure failure = withEveryFact(static_cast<FailureKind>(kind));
        const vitrano::app::FailureText text = vitrano::app::failureText(failure);
        // The second argument is the retry time; the box is expected to carry it as " Nova
        // tentativa às 16:05.", with the leading space joining it to the text before.
        const std::string box = vitrano::app::messageBoxText(text, "16:05");
        EXPECT_FALSE(text.sentence.empty()) << kind;
        EXPECT_FALSE(readsEnglish(text.sentence)) << kind << ": " << text.sentence;
        EXPECT_EQ(text.sentence.find(kOwnWords), std::string::npos) << kind << ": " << text.sentence;
        EXPECT_EQ(box.find(kLogText), std::string::npos) << kind << ": " << box;
        EXPECT_NE(box.find(" Nova tentativa às 16:05."), std::string::npos) << kind << ": " << box;
        // A kind with empty details skips this check, so there the own words appear nowhere, which
        // the test allows.
        if (!text.details.empty()) {
            EXPECT_NE(text.details.find(kOwnWords), std::string::npos) << kind << ": " << text.details;
        }
    }
}

// Compares whole boxes for chosen facts, so each kind's facts are seen in the exact place the shop
// reads them.
TEST(FailureText, TheFactsThatTellTheShopWhatToDoAreInTheSentence) {
    struct Case {
        Failure failure;
        std::string box;
    };
    // Disk figures show one decimal with a comma: 523,000,000 bytes read "0,5 GB" and 0 reads "0,0
    // GB". A path starting with a drive names "disco C:", while a path without one is named whole
    // after "disco de". Details are either the own words as given, "Resposta: " before the
    // server's reply, or the component's own log line. Files appear by name only, without their
    // folder.
    const Case cases[] = {
        {Failure(FailureKind::DiskRoom, kLogText,
                 {.subject = "C:\\Vitrano\\Backup", .freeBytes = 523'000'000, .neededBytes = 1'520'000'000}),
         "Libere espaço no disco C: (0,5 GB livres; o backup precisa de 1,5 GB). Nada foi gravado."},
        {Failure(FailureKind::DiskRoom, kLogText,
                 {.subject = "/srv/vitrano/Backup", .freeBytes = 0, .neededBytes = 2'000'000'000}),
         "Libere espaço no disco de /srv/vitrano/Backup (0,0 GB livres; o backup precisa de 2,0 GB). Nada foi "
         "gravado."},
        {Failure(FailureKind::StoreTable, "Table1: Error 7008: the folder cannot be listed",
                 {.component = "Table1", .ownWords = "Error 7008: the folder cannot be listed"}),
         "Não foi possível usar a tabela da loja (CadLojas.adt). Confira se o sistema Vitrano está instalado e "
         "se a pasta de dados está acessível.\n\nTable1: Error 7008: the folder cannot be listed"},
        {Failure(FailureKind::Crm, "Zeos_FB_CRM: Unable to complete network request to host",
                 {.component = "Zeos_FB_CRM", .ownWords = "Unable to complete network request to host"}),
         "Não foi possível consultar o CRM da Vitrano para achar a pasta de backup da loja. Verifique a conexão "
         "com a internet.\n\nZeos_FB_CRM: Unable to complete network request to host"},
        {Failure(FailureKind::AdsAlias, kLogText, {.ownWords = "TAdsConnection.AliasName is not valid"}),
         "O arquivo ads.ini não indica a pasta de dados do Vitrano (alias VITRANO). Confira a instalação do "
         "sistema Vitrano.\n\nTAdsConnection.AliasName is not valid"},
        {Failure(FailureKind::HostingServer, kLogText, {.subject = "127.0.0.1:2121", .ownWords = "530 Login incorrect."}),
         "Sem conexão com o servidor de backup (127.0.0.1:2121). Verifique a conexão com a internet.\n\nResposta: "
         "530 Login incorrect."},
        {Failure(FailureKind::ServerIdentity, kLogText, {.subject = "ftp.hospedagem.com.br:21"}),
         "O servidor de backup (ftp.hospedagem.com.br:21) não se identificou como o servidor conhecido: a chave de "
         "segurança dele mudou ou ele deixou de oferecer conexão segura. A conexão pode estar sendo interceptada, por "
         "isso nada foi enviado, nem a senha. Avise o suporte do Vitrano."},
        {Failure(FailureKind::FilesLeftOut, kLogText, {.files = {"C:\\Vitrano\\Dados\\Vendas.ADT"}}),
         "O backup não inclui 1 arquivo que não pôde ser lido: Vendas.ADT. Feche os programas que os estiverem "
         "usando (ou reinicie o computador) e use \"Forçar Backup Agora\"."},
        {Failure(FailureKind::FirebirdClient, kLogText,
                 {.subject = "C:\\Vitrano\\Firebird\\fbclient.dll", .files = {"msvcr100.dll"}}),
         "O cliente do Firebird em C:\\Vitrano\\Firebird\\fbclient.dll não pôde ser carregado: falta msvcr100.dll, "
         "de que ele precisa. Ela deve estar na pasta do cliente ou na pasta de sistema do Windows."},
    };
    // Called without a retry time, so these boxes end with no "Nova tentativa" line.
    for (const Case& c : cases)
        EXPECT_EQ(vitrano::app::messageBoxText(vitrano::app::failureText(c.failure)), c.box);

    // Twelve files, two more than the sentence lists by name: the first ten names, then "e mais
    // 2", in the plural form.
    std::vector<std::string> many;
    for (int i = 1; i <= 12; ++i)
        many.push_back("C:\\Vitrano\\Dados\\T" + std::to_string(i) + ".ADT");
    EXPECT_NE(vitrano::app::failureText(Failure(FailureKind::FilesLeftOut, kLogText, {.files = many}))
                  .sentence.find("12 arquivos que não puderam ser lidos: T1.ADT, T2.ADT, T3.ADT, T4.ADT, T5.ADT, "
                                 "T6.ADT, T7.ADT, T8.ADT, T9.ADT, T10.ADT e mais 2."),
              std::string::npos);
}

// Through the window: every kind is logged in English; those the run told already in its failure
// notice open no box, every other one a box with the Portuguese text.
TEST(FailureText, ThePresenterOpensABoxForEveryKindButThoseToldInTheFailureNotice) {
    // A fresh desktop, clock and presenter for each kind, so the boxes and log lines of one kind
    // never carry into the next.
    for (int kind = 0; kind < vitrano::platform::kFailureKinds; ++kind) {
        vitrano::testing::RecordingDesktop desktop;
        vitrano::testing::FakeClock clock;
        std::string forcedBackup;
        std::vector<std::string> logged;
        // The third field is the logger, recorded as kind, then ": ", then text, so the test can
        // check what goes to the log.
        vitrano::app::RunPresenter presenter{
            desktop,
            {desktop.notices(), clock, [&](const std::string& k, const std::string& t) { logged.push_back(k + ": " + t); },
             {}, forcedBackup, {}}};
        const Failure failure = withEveryFact(static_cast<FailureKind>(kind));
        presenter.failed(failure);
        // Transfer and NoRemoteFolder are the kinds expected to be told through the failure
        // notice, so for them the presenter must open no box.
        const bool told = failure.kind() == FailureKind::Transfer || failure.kind() == FailureKind::NoRemoteFolder;
        EXPECT_EQ(desktop.boxes().size(), told ? 0u : 1u) << kind;
        // The expected box is built the same way the presenter's is, with messageBoxText passed
        // through failureDisplayText.
        for (const std::string& box : desktop.boxes())
            EXPECT_EQ(box, vitrano::platform::failureDisplayText(
                               vitrano::app::messageBoxText(vitrano::app::failureText(failure))))
                << kind;
        // Exactly one log line for each kind: "failure: ", then the log text and a full stop,
        // whether or not a box opened.
        EXPECT_EQ(logged, std::vector<std::string>{std::string("failure: ") + kLogText + "."}) << kind;
    }
}
