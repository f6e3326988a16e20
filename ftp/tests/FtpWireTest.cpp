// The upload's conversation with scripted FTP servers: commands, their order and conditions,
// the replies accepted, and how each ending shows to the user.
#include "ftp/tests/ScriptedFtpServer.h"
#include "ftp/tests/UploadFixture.h"
#include "ftp/FtpUpload.h"
#include "platform/Digest.h"
#include "platform/Failure.h"

#include <cstdint>
#include <gmock/gmock.h>

namespace vitrano::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using Lines = std::vector<std::string>;

constexpr char kArchiveName[] = "BACKUP_Vitrano_12122026_Mercado Central.zip";
constexpr char kRemoteFolder[] = "lojas/mercado";
// The remote folder with a leading slash, plus the archive name. This is the absolute path the
// upload sends for its final name.
constexpr char kRemotePath[] = "/lojas/mercado/BACKUP_Vitrano_12122026_Mercado Central.zip";
// The listing command for the remote folder, as it appears in the server's command log.
constexpr char kListedFolder[] = "NLST /lojas/mercado";
// Short, so that a silent server fails a test case quickly.
constexpr auto kShortReplyLimit = 1000ms;

// Completed and Failed are what `run` returns. Raised means it threw `platform::Failure` instead.
enum class Ending { Completed, Failed, Raised };

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `securingCommands` comes from the fixture and holds whatever goes before USER, then the login.
const Lines kLogin = securingCommands() + Lines{"USER zelmarsys", "PASS 72#m5Tqa"};
const Lines kPrepare{"FEAT", "TYPE I", "SYST", "TYPE I"};
// Everything up to and including the store under the temporary name. Cases that end during or
// right after the transfer start from this.
const Lines kUntilStore = kLogin + kPrepare + Lines{"SIZE {archive}", "PASV", kListedFolder, "PASV", "STOR {temporary}"};
// SIZE of the local path comes first, then listing the folder and storing under the temporary name
// over passive connections. Next, SIZE of the temporary copy checks it before the rename onto the
// final name, and QUIT ends the session.
const Lines kUploadTail =
    Lines{"SIZE {archive}", "PASV", kListedFolder, "PASV", "STOR {temporary}", "SIZE {temporary}",
          "RNFR {temporary}", "RNTO {remote}", "QUIT"};
const Lines kMainPath = kLogin + kPrepare + kUploadTail;
// The rename refused where the server holds no archive of that name: the archive goes again,
// straight under its own name.
const Lines kStoredAgain{"PASV", "STOR {remote}", "DELE {temporary}", "QUIT"};
const std::string kRenameRefusedNote =
    "the FTP server refused to rename the archive from its temporary name (Permission denied.)";
const std::string kStoredAgainNote = kRenameRefusedNote + "; it was stored under its final name instead";

struct WireCase {
    std::string name;
    FtpScript script;
    // "{archive}" stands for the local path, "{remote}" for the remote path, "{temporary}" for the
    // remote path while the archive goes out (its name with the archive's digest)
    Lines commands;
    // The note the transfer report must carry. Empty unless the case expects an explanation.
    Ending ending;
    std::string note = {};
};

std::ostream& operator<<(std::ostream& out, const WireCase& c) {
    return out << c.name;
}

// A multi-line FEAT reply that lists SIZE and UTF8.
const std::string kUtf8Features = "211-Features:\r\n SIZE\r\n UTF8\r\n211 End";

const WireCase kWireCases[] = {
    {"main_path", {}, kMainPath, Ending::Completed},
    {"utf8_accepted", replying({{"FEAT", kUtf8Features}, {"OPTS UTF8 ON", "200 UTF8 set to on"}}),
     kLogin + Lines{"FEAT", "OPTS UTF8 ON", "TYPE I", "SYST", "TYPE I"} + kUploadTail, Ending::Completed},
    {"utf8_second_form", replying({{"FEAT", kUtf8Features}, {"OPTS UTF-8 NLST", "200 OK"}}),
     kLogin + Lines{"FEAT", "OPTS UTF8 ON", "OPTS UTF-8 NLST", "TYPE I", "SYST", "TYPE I"} + kUploadTail,
     Ending::Completed},
    {"utf8_features_in_lower_case",
     replying({{"FEAT", "211-Extensions:\r\n utf8\r\n211 END"}, {"OPTS UTF8 ON", "200 OK"}}),
     kLogin + Lines{"FEAT", "OPTS UTF8 ON", "TYPE I", "SYST", "TYPE I"} + kUploadTail, Ending::Completed},
    {"pret_listed", replying({{"FEAT", "211-Features:\r\n PRET\r\n SIZE\r\n211 End"}}),
     kLogin + kPrepare +
         Lines{"SIZE {archive}", "PRET NLST /lojas/mercado", "PASV", kListedFolder, "PRET STOR {temporary}", "PASV",
               "STOR {temporary}", "SIZE {temporary}", "RNFR {temporary}", "RNTO {remote}", "QUIT"},
     Ending::Completed},
    {"site_zone_listed", replying({{"FEAT", "211-Features:\r\n SITE ZONE\r\n211 End"}}),
     kLogin + Lines{"FEAT", "TYPE I", "SYST", "SITE ZONE", "TYPE I"} + kUploadTail, Ending::Completed},
    {"features_named_only_by_first_word",
     replying({{"FEAT", "211-Features:\r\n SIZEUTF8\r\n MLST size*;UTF8;PRET\r\n211 End"}}), kMainPath,
     Ending::Completed},
    {"features_refused", replying({{"FEAT", "500 FEAT not understood."}}), kMainPath, Ending::Completed},
    {"features_single_line_211", replying({{"FEAT", "211 No features."}}), kMainPath, Ending::Completed},
    {"logged_in_at_user_230", replying({{"USER", "230 Logged in."}}),
     securingCommands() + Lines{"USER zelmarsys"} + kPrepare + kUploadTail, Ending::Completed},
    {"logged_in_at_user_232", replying({{"USER", "232 Logged in, authorized by security data exchange."}}),
     securingCommands() + Lines{"USER zelmarsys"} + kPrepare + kUploadTail, Ending::Completed},
    {"user_refused", replying({{"USER", "530 Not allowed."}}), securingCommands() + Lines{"USER zelmarsys", "QUIT"},
     Ending::Raised},
    {"password_refused", replying({{"PASS", "530 Login incorrect."}}), kLogin + Lines{"QUIT"},
     Ending::Raised},
    {"account_wanted", replying({{"PASS", "332 Need account for login."}}), kLogin + Lines{"QUIT"},
     Ending::Raised},
    {"greeting_after_a_preliminary_reply", greeting("120 Service ready in 1 minute.\r\n220 Ready."),
     kMainPath, Ending::Completed},
    {"greeting_refused", greeting("421 Too many connections."), Lines{}, Ending::Raised},
    {"greeting_garbled", greeting("Hello there"), Lines{}, Ending::Raised},
    {"multi_line_replies",
     [] {
         // The third line starts with a space, so its "220 " is not at the start of a line and
         // does not end the reply. Only the last line ends it.
         FtpScript script = greeting("220-Welcome\r\n220-to the\r\n 220 look-alike inside\r\n220 server.");
         // Multi-line replies to USER and to SIZE must be read whole before the next command.
         script.replies = {{"USER", "331-Password\r\n required\r\n331 for zelmarsys."},
                           {"SIZE", "550-No\r\n550 such file."}};
         return script;
     }(),
     kMainPath, Ending::Completed},
    {"type_refused", replying({{"TYPE", "504 Type not implemented."}}),
     kLogin + Lines{"FEAT", "TYPE I", "QUIT"}, Ending::Raised},
    {"size_answered", replying({{"SIZE", "213 1234<then>213 4194321"}}), kMainPath, Ending::Completed},
    {"passive_address_without_parentheses", replying({{"PASV", "227 Entering Passive Mode {pasv}"}}),
     kMainPath, Ending::Completed},
    {"passive_address_unusable", replying({{"PASV", "227 Entering Passive Mode (127,0,0,1,300,1)"}}),
     kLogin + kPrepare + Lines{"SIZE {archive}", "PASV", "PASV", "QUIT"}, Ending::Failed},
    {"passive_address_missing", replying({{"PASV", "227 Entering Passive Mode"}}),
     kLogin + kPrepare + Lines{"SIZE {archive}", "PASV", "PASV", "QUIT"}, Ending::Failed},
    {"passive_refused", replying({{"PASV", "500 PASV not understood."}}),
     kLogin + kPrepare + Lines{"SIZE {archive}", "PASV", "PASV", "QUIT"}, Ending::Failed},
    // Nothing was begun on the server: nothing to remove.
    {"store_refused_550", replying({{"STOR", "550 No such directory."}}), kUntilStore + Lines{"QUIT"},
     Ending::Failed},
    {"store_refused_553", replying({{"STOR", "553 File name not allowed."}}), kUntilStore + Lines{"QUIT"},
     Ending::Failed},
    {"store_accepted_125", replying({{"STOR", "125 Data connection already open."}}), kMainPath,
     Ending::Completed},
    {"transfer_confirmed_250", transferReply("250 Done."), kMainPath, Ending::Completed},
    {"transfer_confirmed_225", transferReply("225 Data connection open."), kMainPath, Ending::Completed},
    // What the server kept of a failed transfer stays, for the next attempt to continue.
    {"transfer_refused_451", transferReply("451 Local error in processing."), kUntilStore + Lines{"QUIT"},
     Ending::Failed},
    {"data_connection_dropped", readingData(DataReading::FirstBytesThenDrop), kUntilStore + Lines{"QUIT"},
     Ending::Failed},
    {"data_connection_dropped_without_reply", readingData(DataReading::FirstBytesThenDropSilently),
     kUntilStore + Lines{"QUIT"}, Ending::Failed},
    // Without the final reply nothing proves that the server kept the whole file.
    {"hang_up_before_transfer_confirmed", transferReply(kHangUp), kUntilStore, Ending::Failed},
    {"hang_up_after_store", replying({{"STOR", kHangUp}}), kUntilStore, Ending::Failed},
    // A server that let a reply's wait run out is asked nothing more.
    {"no_transfer_confirmation", transferReply(kSilence), kUntilStore + Lines{"QUIT"}, Ending::Failed},
    {"no_reply_to_the_rename", replying({{"RNTO", kSilence}}),
     kUntilStore + Lines{"SIZE {temporary}", "RNFR {temporary}", "RNTO {remote}", "QUIT"}, Ending::Failed},
    {"hang_up_at_the_rename", replying({{"RNFR", kHangUp}}),
     kUntilStore + Lines{"SIZE {temporary}", "RNFR {temporary}"}, Ending::Failed},
    // The server holds no archive of that name: the archive goes straight under it.
    {"rename_refused_at_its_source", replying({{"RNFR", "550 Permission denied."}}),
     kUntilStore + Lines{"SIZE {temporary}", "RNFR {temporary}"} + kStoredAgain, Ending::Completed,
     kStoredAgainNote},
    {"rename_refused_at_its_target", replying({{"RNTO", "550 Permission denied."}}),
     kUntilStore + Lines{"SIZE {temporary}", "RNFR {temporary}", "RNTO {remote}"} + kStoredAgain,
     Ending::Completed, kStoredAgainNote},
    {"rename_refused_for_now", replying({{"RNTO", "450 Permission denied."}}),
     kUntilStore + Lines{"SIZE {temporary}", "RNFR {temporary}", "RNTO {remote}"} + kStoredAgain,
     Ending::Completed, kStoredAgainNote},
    {"rename_refused_with_pret_listed",
     replying({{"FEAT", "211-Features:\r\n PRET\r\n211 End"}, {"RNFR", "550 Permission denied."}}),
     kLogin + kPrepare +
         Lines{"SIZE {archive}", "PRET NLST /lojas/mercado", "PASV", kListedFolder, "PRET STOR {temporary}",
               "PASV", "STOR {temporary}", "SIZE {temporary}", "RNFR {temporary}", "PRET STOR {remote}", "PASV",
               "STOR {remote}", "DELE {temporary}", "QUIT"},
     Ending::Completed, kStoredAgainNote},
    {"rename_refused_then_store_refused",
     replying({{"RNFR", "550 Permission denied."},
               {std::string("STOR ") + kRemotePath, "553 File name not allowed."}}),
     // The complete temporary file stays: the archive is nowhere else on the server.
     kUntilStore + Lines{"SIZE {temporary}", "RNFR {temporary}", "PASV", "STOR {remote}", "QUIT"},
     Ending::Failed, kRenameRefusedNote},
    // The day's earlier archive is never removed before its replacement is under its name.
    {"rename_refused_with_the_days_archive_on_the_server",
     [] {
         // The listing holds the archive's own name, so the server already has the day's archive.
         // After the refused rename the client does not store over it: it deletes its temporary
         // copy and fails.
         FtpScript script = replying({{"RNFR", "550 Permission denied."}});
         script.listing = {kArchiveName};
         return script;
     }(),
     kUntilStore + Lines{"SIZE {temporary}", "RNFR {temporary}", "RNFR {remote}", "DELE {temporary}", "QUIT"},
     Ending::Failed, kRenameRefusedNote},
    // What earlier attempts left: other attempts' temporary files go, an archive set aside gets its
    // name back unless a newer one took it; other files stay.
    {"leftovers_of_earlier_attempts",
     [] {
         // The listing mixes temporary files of the same archive, one plain and one with a digest,
         // with a temporary file of another file. It also holds an archive with its set-aside
         // copy, and a set-aside copy whose archive is missing.
         FtpScript script;
         // The expected commands delete both archive temporaries and the set-aside copy whose
         // archive is listed. The set-aside copy with no archive is renamed back, and
         // "notas.txt.parcial" is left alone.
         script.listing = {"BACKUP_Vitrano_11122026_Mercado Central.zip.parcial",
                           "BACKUP_Vitrano_11122026_Mercado Central.zip.0123456789ab.parcial",
                           "notas.txt.parcial",
                           "BACKUP_Vitrano_11122026_Mercado Central.zip",
                           "BACKUP_Vitrano_11122026_Mercado Central.zip.anterior",
                           "BACKUP_Vitrano_10122026_Mercado Central.zip.anterior"};
         return script;
     }(),
     kLogin + kPrepare +
         Lines{"SIZE {archive}", "PASV", kListedFolder,
               "DELE /lojas/mercado/BACKUP_Vitrano_11122026_Mercado Central.zip.parcial",
               "DELE /lojas/mercado/BACKUP_Vitrano_11122026_Mercado Central.zip.0123456789ab.parcial",
               "DELE /lojas/mercado/BACKUP_Vitrano_11122026_Mercado Central.zip.anterior",
               "RNFR /lojas/mercado/BACKUP_Vitrano_10122026_Mercado Central.zip.anterior",
               "RNTO /lojas/mercado/BACKUP_Vitrano_10122026_Mercado Central.zip", "PASV", "STOR {temporary}",
               "SIZE {temporary}", "RNFR {temporary}", "RNTO {remote}", "QUIT"},
     Ending::Completed},
    {"listing_refused", replying({{"NLST", "550 No files found."}}), kMainPath, Ending::Completed},
    // The server's copy checked before the rename: a copy that differs is removed.
    {"server_holds_another_size", replying({{"SIZE", "213 5"}}),
     kUntilStore + Lines{"SIZE {temporary}", "DELE {temporary}", "QUIT"}, Ending::Failed},
    {"server_hash_differs",
     replying({{"FEAT", "211-Features:\r\n SIZE\r\n HASH SHA-256*;CRC32\r\n211 End"},
               {"OPTS HASH SHA-256", "200 SHA-256"},
               {"HASH", "213 SHA-256 0-4194321 " + std::string(64, '0') + " archive.zip"}}),
     kUntilStore + Lines{"SIZE {temporary}", "OPTS HASH SHA-256", "HASH {temporary}", "DELE {temporary}", "QUIT"},
     Ending::Failed},
    {"server_crc_differs", replying({{"FEAT", "211-Features:\r\n SIZE\r\n XCRC\r\n211 End"}, {"XCRC", "250 0000abcd"}}),
     kUntilStore + Lines{"SIZE {temporary}", "XCRC {temporary}", "DELE {temporary}", "QUIT"}, Ending::Failed},
    {"no_reply_while_logging_in", replying({{"FEAT", kSilence}}), kLogin + Lines{"FEAT", "QUIT"},
     Ending::Raised},
};

// The archive's temporary path on the server.
std::string temporaryPath(const std::string& archive) {
    // As the accented-name test spells out, this gives the final path followed by ".", the first
    // 12 hex digits of the local file's SHA-256, and ".parcial".
    return std::string("/lojas/mercado/") +
           ftp::temporaryName(kArchiveName, platform::sha256HexOfFile(archive));
}

class FtpWire : public UploadFixture, public ::testing::WithParamInterface<WireCase> {
protected:
    // Only the first occurrence of each placeholder in a line is replaced. 9, 8 and 11 are the
    // lengths of "{archive}", "{remote}" and "{temporary}". So "RNFR {temporary}" becomes "RNFR "
    // plus `temporaryPath(archive)`.
    Lines expected(const Lines& lines, const std::string& archive) const {
        Lines out;
        for (std::string line : lines) {
            if (auto at = line.find("{archive}"); at != std::string::npos)
                line.replace(at, 9, archive);
            if (auto at = line.find("{remote}"); at != std::string::npos)
                line.replace(at, 8, kRemotePath);
            if (auto at = line.find("{temporary}"); at != std::string::npos)
                line.replace(at, 11, temporaryPath(archive));
            out.push_back(line);
        }
        return out;
    }
};

TEST_P(FtpWire, SendsTheCommandsAndEndsAsTheRepliesSay) {
    const WireCase& c = GetParam();
    // 4 MiB + 17 = 4194321 bytes, so the transfer spans many blocks with an odd tail. The scripted
    // replies in "size_answered" and "server_hash_differs" use this same number.
    const std::string bytes = patternBytes(4 * 1024 * 1024 + 17);
    const std::string archive = stageArchive(kArchiveName, bytes);
    ScriptedFtpServer server(c.script);
    auto upload = uploadTo(server.address(), kShortReplyLimit);

    // Stays Raised unless `run` returns normally.
    Ending ending = Ending::Raised;
    try {
        ending = upload->run(archive, kRemoteFolder, true, progress) == ftp::UploadOutcome::Completed
                     ? Ending::Completed
                     : Ending::Failed;
    } catch (const platform::Failure&) {
        // After a raise the connection can be left open, so the test quits it as the caller would.
        // This gives the command list its final QUIT.
        upload->quit(); // as the next check does with a connection left open
    }
    const ftp::TransferReport report = upload->lastTransfer();
    // The upload is destroyed before the checks, so its session is over before the server's
    // commands are compared.
    upload.reset();

    EXPECT_THAT(server.commands(), ElementsAreArray(expected(c.commands, archive)));
    EXPECT_EQ(ending, c.ending);
    EXPECT_EQ(report.note, c.note);
    // Only what the server confirmed under the archive's own name counts as sent.
    EXPECT_EQ(report.bytesSent, c.ending == Ending::Completed ? static_cast<std::int64_t>(bytes.size()) : 0);
    switch (c.ending) {
    case Ending::Completed:
        EXPECT_THAT(progress.endings(), ElementsAre("sent"));
        // The server's data received must equal the archive byte for byte.
        EXPECT_EQ(server.received(), bytes);
        break;
    case Ending::Failed:
        EXPECT_THAT(progress.endings(), ElementsAre("failed"));
        break;
    case Ending::Raised:
        // A raised upload reports no ending.
        EXPECT_THAT(progress.endings(), IsEmpty());
        // It never reached the sending phase.
        EXPECT_THAT(progress.log, Not(Contains("sending")));
        break;
    }
}

// Each instantiated test takes its case's name.
INSTANTIATE_TEST_SUITE_P(Replies, FtpWire, ::testing::ValuesIn(kWireCases),
                         [](const auto& info) { return info.param.name; });

using FtpUploadStep = UploadFixture;

TEST_F(FtpUploadStep, TellsItsProgressBlockByBlockThenTheSuccess) {
    const std::string archive = stageArchive(kArchiveName, patternBytes(100000));
    ScriptedFtpServer server({});
    auto upload = uploadTo(server.address());
    // The new counts the event loop saw; the waits for a slow reply also run it, at counts already
    // seen.
    std::vector<std::int64_t> pumpedPositions;
    // Runs on every pump, but a position is recorded only when it differs from the last one
    // recorded. Pumps during reply waits therefore add no duplicates.
    desktop.atEveryPump([this, &pumpedPositions] {
        const std::int64_t position = progress.sent;
        if (position != (pumpedPositions.empty() ? 0 : pumpedPositions.back()))
            pumpedPositions.push_back(position);
    });

    EXPECT_EQ(upload->run(archive, kRemoteFolder, true, progress), ftp::UploadOutcome::Completed);
    EXPECT_FALSE(upload->connected());
    // 100000 bytes in 32768-byte blocks report 32768, 65536 and 98304, then the 1696-byte tail
    // brings the count to 100000.
    EXPECT_THAT(progress.log,
                ElementsAreArray(Lines{"connected", "sending", "to send: 100000", "sent: 32768",
                                       "sent: 65536", "sent: 98304", "sent: 100000", "ended: sent"}));
    // All progress goes through the progress observer; the desktop records nothing.
    EXPECT_THAT(desktop.log, IsEmpty()) << "the upload shows nothing itself";
    EXPECT_THAT(pumpedPositions, ElementsAre(32768, 65536, 98304, 100000)); // once per block
}

// `reportedSize` keeps the local-path SIZE answer as 32 bits. 4294967298 is 2^32 + 2, so 2 is
// kept. A refusal or a non-number gives 4294967295, the largest 32-bit value.
TEST_F(FtpUploadStep, KeepsTheLow32BitsOfTheSizeReportedForTheLocalPath) {
    const std::string archive = stageArchive(kArchiveName, "zip");
    for (const auto& [reply, expected] :
         std::vector<std::pair<std::string, std::uint32_t>>{{"550 No such file.", 4294967295u},
                                                            {"213 1234", 1234u},
                                                            {"213 4294967298", 2u},
                                                            {"213 not a number", 4294967295u},
                                                            {"500 SIZE not understood.", 4294967295u}}) {
        // The temporary file's size, asked after the transfer, is none.
        ScriptedFtpServer server(replying({{"SIZE", reply + kThen + "550 No such file."}}));
        auto upload = uploadTo(server.address());
        EXPECT_EQ(upload->run(archive, kRemoteFolder, true, progress), ftp::UploadOutcome::Completed)
            << reply;
        EXPECT_EQ(upload->reportedSize, expected) << reply;
    }
}

TEST_F(FtpUploadStep, AnArchiveMissingAtTheStepSendsNoTransferCommands) {
    // The staging path is built but no file is written there.
    const std::string archive = config::stagingPrefix() + kArchiveName;
    ScriptedFtpServer server({});
    auto upload = uploadTo(server.address());

    EXPECT_EQ(upload->run(archive, kRemoteFolder, true, progress), ftp::UploadOutcome::Failed);
    upload.reset();
    // The SIZE of the missing local path is the last command before QUIT: no passive connection
    // and no store.
    EXPECT_THAT(server.commands(), ElementsAreArray(kLogin + kPrepare + Lines{"SIZE " + archive, "QUIT"}));
    EXPECT_THAT(progress.endings(), ElementsAre("failed"));
}

TEST_F(FtpUploadStep, SendsTheRemotePathWithItsSlashesUnchanged) {
    const std::string archive = stageArchive(kArchiveName, "zip");
    ScriptedFtpServer server({});
    auto upload = uploadTo(server.address());

    // The folder is used as given between a leading and a trailing slash. "/lojas/mercado/"
    // therefore gives "NLST //lojas/mercado/" and "//lojas/mercado//" plus the name.
    EXPECT_EQ(upload->run(archive, "/lojas/mercado/", true, progress), ftp::UploadOutcome::Completed);
    upload.reset();
    const std::string remotePath = "//lojas/mercado//BACKUP_Vitrano_12122026_Mercado Central.zip";
    const std::string temporary = "//lojas/mercado//" + ftp::temporaryName(kArchiveName, platform::sha256HexOfFile(archive));
    EXPECT_THAT(server.commands(), Contains("NLST //lojas/mercado/"));
    EXPECT_THAT(server.commands(), Contains("STOR " + temporary));
    EXPECT_THAT(server.commands(), Contains("RNTO " + remotePath));
}

TEST_F(FtpUploadStep, ARemoteFolderHoldingALineBreakIsAFailedTransferAndSendsNoCommandOfItsOwn) {
    const std::string archive = stageArchive(kArchiveName, "zip");
    // A CR LF pair, a lone LF, and an embedded NUL. The last string is built with an explicit
    // length of 7, so the NUL and the "x" after it stay in the string.
    const std::string folders[] = {"lojas\r\nDELE /lojas/outra.zip", "lojas\nDELE x",
                                   std::string("lojas\0x", 7)};
    for (const std::string& folder : folders) {
        ScriptedFtpServer server({});
        auto upload = uploadTo(server.address());
        EXPECT_EQ(upload->run(archive, folder, true, progress), ftp::UploadOutcome::Failed);
        upload.reset();
        // No DELE or STOR went out, so the text after the line break never became a command. The
        // upload also failed before storing anything.
        for (const std::string& command : server.commands()) {
            EXPECT_NE(command.rfind("DELE", 0), 0u) << command;
            EXPECT_NE(command.rfind("STOR", 0), 0u) << command;
        }
        // The session still ends properly with QUIT.
        EXPECT_EQ(server.commands().back(), "QUIT");
        EXPECT_THAT(progress.endings(), Contains("failed"));
    }
}

TEST_F(FtpUploadStep, SendsAccentedNamesInLatin1UnlessTheServerTookUtf8) {
    const std::string name = "BACKUP_Vitrano_12122026_Padaria São João.zip";
    const std::string archive = stageArchive(name, "zip");
    const std::string utf8Features = "211-Features:\r\n UTF8\r\n211 End";
    // Each accented letter is one Latin-1 byte here, which is the encoding used unless the server
    // accepted UTF-8.
    const std::string latin1Path = "/lojas/BACKUP_Vitrano_12122026_Padaria S\xE3o Jo\xE3o.zip";
    struct Case {
        FtpScript script;
        std::string remotePath; // as sent
    } cases[] = {
        {{}, latin1Path},
        {replying({{"FEAT", utf8Features}}), latin1Path},
        {replying({{"FEAT", utf8Features}, {"OPTS UTF8 ON", "200 OK"}}), "/lojas/" + name},
        {replying({{"FEAT", utf8Features}, {"OPTS UTF-8 NLST", "200 OK"}}), "/lojas/" + name},
    };
    for (const Case& c : cases) {
        ScriptedFtpServer server(c.script);
        auto upload = uploadTo(server.address());
        EXPECT_EQ(upload->run(archive, "lojas", true, progress), ftp::UploadOutcome::Completed);
        upload.reset();
        const Lines& commands = server.commands();
        ASSERT_GE(commands.size(), 5u);
        const std::string temporary = c.remotePath + "." + platform::sha256HexOfFile(archive).substr(0, 12) + ".parcial";
        // The last five commands minus the final QUIT are the store, size check and rename. They
        // show each name in the encoding chosen.
        EXPECT_THAT(Lines(commands.end() - 5, commands.end() - 1),
                    ElementsAre("STOR " + temporary, "SIZE " + temporary, "RNFR " + temporary,
                                "RNTO " + c.remotePath));
    }
}

TEST_F(FtpUploadStep, AFailedTransferIsReportedAndLeavesItsTemporaryFileForTheNextAttempt) {
    const std::string archive = stageArchive(kArchiveName, patternBytes(100000));
    ScriptedFtpServer server(transferReply("451 Local error in processing."));
    // The 300 ms reply limit keeps the case short.
    auto upload = uploadTo(server.address(), 300ms);

    EXPECT_EQ(upload->run(archive, kRemoteFolder, true, progress), ftp::UploadOutcome::Failed);
    ASSERT_TRUE(upload->lastTransfer().failure);
    EXPECT_EQ(upload->lastTransfer().failure->kind(), vitrano::platform::FailureKind::Transfer);
    // `ownWords` carries the server's reply text without its code.
    EXPECT_EQ(upload->lastTransfer().failure->facts().ownWords, "Local error in processing.");
    EXPECT_EQ(upload->lastTransfer().bytesSent, 0);
    EXPECT_FALSE(upload->connected());
    upload.reset();
    // No DELE at all: the partial temporary file stays on the server for a later attempt to
    // continue.
    for (const std::string& command : server.commands())
        EXPECT_NE(command.rfind("DELE", 0), 0u) << command;
}

// An attempt of the same archive cut short: the server's temporary file is continued.
TEST_F(FtpUploadStep, ContinuesTheTemporaryFileOfTheSameArchive) {
    const std::string bytes = patternBytes(300000);
    const std::string archive = stageArchive(kArchiveName, bytes);
    const std::string temporary = temporaryPath(archive);
    const std::string digest = platform::sha256HexOfFile(archive);
    struct Case {
        std::string name;
        std::map<std::string, std::string> replies;
        Lines transfer; // from the server's first answer to SIZE of the temporary file to the rename
        // The offset the upload continued from: 0 when it started over, the whole size when
        // nothing was left to send.
        std::int64_t resumedFrom;
    } cases[] = {
        {"rest_taken",
         {{"SIZE " + temporary, "213 200000<then>213 300000"}},
         {"SIZE " + temporary, "REST 200000", "PASV", "STOR " + temporary, "SIZE " + temporary},
         200000},
        {"rest_refused",
         {{"SIZE " + temporary, "213 200000<then>213 300000"}, {"REST", "502 Not implemented."}},
         {"SIZE " + temporary, "REST 200000", "PASV", "APPE " + temporary, "SIZE " + temporary},
         200000},
        {"whole_already",
         {{"SIZE " + temporary, "213 300000"}},
         {"SIZE " + temporary, "SIZE " + temporary},
         300000},
        {"server_hash_matches",
         {{"SIZE " + temporary, "213 200000<then>213 300000"},
          {"FEAT", "211-Features:\r\n SIZE\r\n XSHA256\r\n211 End"},
          {"XSHA256 " + temporary, "250 " + digest}},
         {"SIZE " + temporary, "REST 200000", "PASV", "STOR " + temporary, "SIZE " + temporary,
          "XSHA256 " + temporary},
         200000},
        // Larger than the archive: no part of it; the archive goes from its start.
        {"larger_than_the_archive",
         {{"SIZE " + temporary, "213 400000<then>213 300000"}},
         {"SIZE " + temporary, "DELE " + temporary, "PASV", "STOR " + temporary, "SIZE " + temporary},
         0},
    };
    for (const Case& c : cases) {
        FtpScript script = replying(c.replies);
        // The listing shows this archive's temporary file, so the upload asks its size and may
        // continue it.
        script.listing = {ftp::temporaryName(kArchiveName, digest)};
        ScriptedFtpServer server(script);
        auto upload = uploadTo(server.address());
        // `progress` is shared by all cases, so its log is cleared each time.
        progress.log.clear();

        EXPECT_EQ(upload->run(archive, kRemoteFolder, true, progress), ftp::UploadOutcome::Completed) << c.name;
        EXPECT_EQ(upload->lastTransfer().resumedFrom, c.resumedFrom) << c.name;
        EXPECT_EQ(upload->lastTransfer().bytesSent, 300000) << c.name;
        upload.reset();
        const Lines& commands = server.commands();
        // Compares the commands after the folder listing and before the rename. This window is
        // where continuing differs from a fresh upload.
        const auto from = std::find(commands.begin(), commands.end(), kListedFolder) + 1;
        const auto to = std::find(commands.begin(), commands.end(), "RNFR " + temporary);
        EXPECT_THAT(Lines(from, to), ElementsAreArray(c.transfer)) << c.name;
        // The server receives only the bytes past `resumedFrom`. At 200000 these are the last
        // 100000 bytes; at 300000 it receives nothing.
        EXPECT_EQ(server.received(), c.resumedFrom == 300000 ? "" : bytes.substr(static_cast<std::size_t>(c.resumedFrom)))
            << c.name;
        // The gauge goes on from what the server held.
        EXPECT_THAT(progress.log, Contains("to send: 300000")) << c.name;
        EXPECT_THAT(progress.log, Contains("sent: 300000")) << c.name;
    }
}

TEST_F(FtpUploadStep, ARefusedStoreAwaitsNoFurtherReply) {
    const std::string archive = stageArchive(kArchiveName, patternBytes(100000));
    ScriptedFtpServer server(replying({{"STOR", "550 No such directory."}}));
    auto upload = uploadTo(server.address(), 5s);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(upload->run(archive, kRemoteFolder, true, progress), ftp::UploadOutcome::Failed);
    // Despite a 5 s reply limit, a 550 to STOR ends the run at once. No transfer reply is awaited
    // after a refused store.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(FtpUploadStep, NoReplyToTheSizeRequestIsRaisedAndLeavesTheConnectionOpen) {
    const std::string archive = stageArchive(kArchiveName, "zip");
    ScriptedFtpServer server(replying({{"SIZE", kSilence}}));
    auto upload = uploadTo(server.address(), 300ms);

    try {
        // A silent SIZE reply makes `run` throw after the 300 ms limit instead of returning an
        // outcome.
        upload->run(archive, kRemoteFolder, true, progress);
        ADD_FAILURE() << "no failure raised";
    } catch (const platform::Failure& timeout) {
        // Read in a message box: which server did not answer.
        EXPECT_EQ(std::string(timeout.what()), "The FTP server " + server.address().host + ":" +
                                                   std::to_string(server.address().port) +
                                                   ": Read timed out.");
    }
    // The connection is left open after the timeout. The caller closes it, and QUIT is the last
    // command the server sees.
    EXPECT_TRUE(upload->connected());
    upload->quit();
    EXPECT_FALSE(upload->connected());
    EXPECT_EQ(server.commands().back(), "QUIT");
    EXPECT_THAT(progress.endings(), IsEmpty());
}

TEST_F(FtpUploadStep, AServerThatCannotBeReachedIsRaised) {
    // A port that was free a moment ago: nothing listens there.
    const config::ServerAddress closed = [] {
        // Binding port 0 gets a free port. The acceptor closes when the lambda returns, so nothing
        // listens there.
        asio::io_context io;
        asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
        return config::ServerAddress{"127.0.0.1", acceptor.local_endpoint().port()};
    }();
    const std::string archive = stageArchive(kArchiveName, "zip");
    auto upload = uploadTo(closed);

    // Failing to reach the server raises. It leaves no connection and no entries in the desktop or
    // progress logs.
    EXPECT_THROW(upload->run(archive, kRemoteFolder, true, progress), platform::Failure);
    EXPECT_FALSE(upload->connected());
    EXPECT_THAT(desktop.log, IsEmpty());
    EXPECT_THAT(progress.log, IsEmpty());
}

TEST_F(FtpUploadStep, TheExitChosenDuringTheTransferEndsItAsAFailedTransfer) {
    const std::string archive = stageArchive(kArchiveName, patternBytes(1000000));
    ScriptedFtpServer server({});
    auto upload = uploadTo(server.address(), 3s);
    // On the second pump the event loop is asked to terminate. The run ends as Failed after
    // exactly those two pumps, without finishing the 1,000,000-byte transfer.
    desktop.atPump(2, [this] { desktop.eventLoop().requestTermination(); });

    EXPECT_EQ(upload->run(archive, kRemoteFolder, true, progress), ftp::UploadOutcome::Failed);
    EXPECT_EQ(desktop.pumps(), 2);
    EXPECT_THAT(progress.endings(), ElementsAre("failed"));
    EXPECT_FALSE(upload->connected());
}

} // namespace
} // namespace vitrano::testing
