/*
 * Support for the CRM tests on a local Firebird server: a reachability probe, a runner that feeds
 * scripts to isql-fb, and CrmTestDatabase. CrmTestDatabase makes a temporary folder holding a new
 * database file and an installation root whose client library links to the system's. execute,
 * queryValue and attachments each run through runIsql against path_, so every call is a separate
 * isql process with its own attachment. The server creates the file at path_ inside the folder, so
 * the destructor's removal deletes the database too.
 */
#include "CrmTestDatabase.h"

#include "platform/Text.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vitrano::testing {
namespace {

constexpr int serverPort = 3050;
const char* const serverHost = "127.0.0.1";
const char* const password = "tqvznh41";

// Returns empty when the text is all blanks. For example, "  42\n" becomes "42".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

std::string missingFirebirdServer() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(serverPort);
    inet_pton(AF_INET, serverHost, &address.sin_addr);
    // Only a TCP connect is tried. Any listener on the port counts as a server.
    const bool answers = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    if (answers)
        return {};
    return "No Firebird server answers on 127.0.0.1:3050. The CRM tests need the private test server: "
           "run ./test.sh, or tools/firebird-server.sh start before ctest and tools/firebird-server.sh stop "
           "after.";
}

std::string runIsql(const std::string& script, const std::string& database) {
    std::string scriptPath = (std::filesystem::temp_directory_path() / "vitrano-isql-XXXXXX").string();
    // mkstemp replaces XXXXXX in place, which is why the writable data() buffer is passed. The
    // descriptor is closed, and the file is then rewritten by name.
    const int descriptor = mkstemp(scriptPath.data());
    if (descriptor < 0)
        throw std::runtime_error("cannot create an isql script file");
    ::close(descriptor);
    // Converted to LATIN1 to match the -ch LATIN1 given to isql.
    std::ofstream(scriptPath, std::ios::binary) << platform::latin1FromUtf8(script) << "\n";
    std::string command =
        std::string("isql-fb -q -bail -ch LATIN1 -user SYSDBA -password ") + password + " -i " + scriptPath;
    // With no database, the script must create or connect to one itself, as the constructor's
    // script does.
    if (!database.empty())
        command += " '" + std::string(serverHost) + ":" + database + "'";
    // stderr is merged so that error text reaches the exception. stdin from /dev/null keeps isql
    // from waiting on a terminal.
    command += " 2>&1 </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char chunk[4096];
    for (size_t read; pipe && (read = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, read);
    // If popen fails, status becomes -1, which throws. Otherwise pclose gives isql's wait status,
    // and -bail makes the first failed statement end isql with a nonzero status.
    const int status = pipe ? pclose(pipe) : -1;
    // Removed before the status check, so a failing script leaves no file behind.
    std::filesystem::remove(scriptPath);
    output = platform::utf8FromLatin1(output);
    if (status != 0)
        throw std::runtime_error("isql-fb failed (" + std::to_string(status) + "): " + output +
                                 "\nscript:\n" + script);
    return output;
}

CrmTestDatabase::CrmTestDatabase(const std::string& setupSql) {
    folder_ = (std::filesystem::temp_directory_path() / "vitrano-crm-XXXXXX").string();
    if (!mkdtemp(folder_.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = folder_ + "/crm.fdb";
    std::filesystem::create_directories(installRoot() + "/Firebird/lib");
    // The client path is the one the lookup gets through settings().
    std::filesystem::create_symlink(VITRANO_SYSTEM_FBCLIENT, clientLibrary());
    // Creation and setup run as one script, ended by a single COMMIT.
    runIsql("CREATE DATABASE '" + std::string(serverHost) + ":" + path_ + "' USER 'SYSDBA' PASSWORD '" +
            password + "' DEFAULT CHARACTER SET LATIN1;\n" + setupSql + "\nCOMMIT;");
}

CrmTestDatabase::~CrmTestDatabase() {
    std::filesystem::remove_all(folder_);
}

crm::CrmSettings CrmTestDatabase::settings() const {
    crm::CrmSettings settings;
    settings.host = serverHost;
    settings.port = serverPort;
    settings.database = path_;
    settings.clientLibrary = clientLibrary();
    return settings;
}

void CrmTestDatabase::execute(const std::string& sql) const {
    runIsql(sql + "\nCOMMIT;", path_);
}

std::string CrmTestDatabase::queryValue(const std::string& sql) const {
    // With headings off, the output holds only the value.
    return trimmed(runIsql("SET HEADING OFF;\n" + sql, path_));
}

int CrmTestDatabase::attachments() const {
    // System attachments and isql's own are excluded. stoi throws if isql printed something other
    // than a number.
    return std::stoi(queryValue("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0 "
                                "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION;"));
}

void CrmTestDatabase::dropOtherAttachments() const {
    // In Firebird, deleting rows from MON$ATTACHMENTS disconnects those attachments.
    execute(
        "DELETE FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0 AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION;");
}

} // namespace vitrano::testing
