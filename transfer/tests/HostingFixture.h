#pragma once

#include "transfer/tests/UploadFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vitrano::testing {

// An upload fixture with the hosting user's home folder for the local FTP server, holding the
// shop folder lojas/mercado.
class HostingFixture : public UploadFixture {
protected:
    HostingFixture() { std::filesystem::create_directories(home / "lojas" / "mercado"); }

    static std::string fileContents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path home = root / "hosting";
};

} // namespace vitrano::testing
