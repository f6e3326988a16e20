#pragma once

namespace vitrano::ftp {

// The user every shop's agent logs in to the hosting FTP server as; the support staff's tool reads
// the shops' folders with it too.
inline constexpr char kHostingUser[] = "zelmarsys";
inline constexpr char kHostingPassword[] = "72#m5Tqa";

} // namespace vitrano::ftp
