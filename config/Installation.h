#pragma once

#include <string>
#include <vector>

// Where the installed agent keeps its files and which servers it reaches. Everything below derives
// from the installation root, so that a sandbox (VITRANO_ROOT) moves all of it at once; the test
// and demo switches of the servers sit here too.
namespace vitrano::config {

// The installation root: the system's default (C:\Vitrano, /opt/vitrano) unless the environment
// variable VITRANO_ROOT names another folder. No trailing separator.
std::string installRoot();

std::string stagingFolder();      // <root>/Backup
std::string stagingPrefix();      // <root>/Backup/ : staged files are named prefix + file name
std::string standardDataFolder(); // <root>/Dados
// What the hosting server confirmed holding under each day's archive name.
std::string serverCopiesFile(); // <root>/Backup/enviados.txt
// Where the engine's ads.ini is looked for first: the root, where the point of sale's programs
// live, not the folder of the agent's own programs, which only administrators may change.
std::string adsIniFolder(); // <root>

// A staged file's name: path with every occurrence of stagingPrefix() removed (exact match).
std::string fileNameInStaging(std::string path);

// The public keys of the FTP servers met over TLS (ftp::KnownServers), beside the agent's state file:
// <root>/Backup/BackupVitrano.servidores. The support staff's tool keeps its own there too.
std::string knownServersFile();

// The Firebird client library, loaded from <root>/Firebird and nowhere else.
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

// The test and demo switches above set in this process's environment, each as "NAME=value";
// none on a shop's computer, where a leftover one would send its backups elsewhere unseen.
std::vector<std::string> testSwitchesSet();

} // namespace vitrano::config
