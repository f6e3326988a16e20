#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vitrano::archive {

// The final archive tells in its comment how many files its run left out, so that a later run of
// the same day, the copy in the data folder and support staff can tell a complete backup from one
// with files missing ("unzip -z" shows it).
// The files' names follow the count, one a line ("Vendas.ADT", "XML/CFe1.xml"), as many as the zip
// comment's room holds; an agent that reads only the count reads these comments as before.
std::string completenessComment(std::size_t filesLeftOut, const std::vector<std::string>& names = {});

// How many files an archive lacks, as its comment tells: 0 for an archive without such a comment
// (written before archives told it, or by hand); none when it is missing or is no readable archive.
std::optional<std::size_t> filesLeftOutOf(const std::string& archivePath);

// The names of the files an archive lacks, as its comment tells them: none for an archive whose
// comment gives only their number (written before comments named them), or that lacks nothing.
std::vector<std::string> filesNamedLeftOutOf(const std::string& archivePath);

// Whether `candidate` may replace `existing`: it lacks no more files than that one does; anything
// replaces an archive that is missing or cannot be read.
bool atLeastAsComplete(const std::string& candidate, const std::string& existing);

} // namespace vitrano::archive
