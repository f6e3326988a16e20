#pragma once

#include <string>

// Fixed places and peers of the installed agent. Everything below derives from the
// installation root, so that a sandbox (VITRANO_ROOT) moves all of it at once.
namespace vitrano::platform {

// The separator the agent puts between a folder and a name ("\" on Windows, "/" on Linux).
char pathSeparator();

// The installation root: C:\Vitrano on Windows; on Linux /opt/vitrano unless the
// environment variable VITRANO_ROOT names another folder. No trailing separator.
std::string installRoot();

// folder + separator + name, exactly: nothing added, removed or normalised.
std::string joinPath(const std::string& folder, const std::string& name);

std::string stagingFolder();      // <root>/Backup
std::string stagingPrefix();      // <root>/Backup/ : staged files are named prefix + file name
std::string standardDataFolder(); // <root>/Dados

// A staged file's name: path with every occurrence of stagingPrefix() removed (exact match).
std::string fileNameInStaging(std::string path);

// The Firebird client library, loaded from here and nowhere else.
std::string firebirdClientLibrary();

struct ServerAddress {
    std::string host;
    int port = 0;
};

// The CRM database server: a built-in host unless VITRANO_CRM_HOST names one; port 3050
// unless VITRANO_CRM_PORT names another.
ServerAddress crmServer();

// The hosting FTP server: a built-in host unless VITRANO_FTP_HOST names one; port 21
// unless VITRANO_FTP_PORT names another.
ServerAddress ftpServer();

// The folder of the running program.
std::string executableFolder();

// The major version of the operating system, as the compact window height needs it
// (Linux reports 6).
int osMajorVersion();

} // namespace vitrano::platform
