#pragma once

#include "ftp/tests/UploadFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

    static std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& folder) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        return files;
    }

    std::filesystem::path home = root / "hosting";
};

} // namespace vitrano::testing
