#pragma once

#include "platform/Failure.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// What vitrano-restaurar tells the support staff, in Portuguese: what failed and what to do, and
// apart, after "Detalhe: " or "Resposta: ", the words of whoever refused (a server, the system, the
// Firebird client), untranslated. The lower folders' failures carry only a kind and facts; their
// English what() is for logs and never shown here.
namespace vitrano::restore {

// A request the tool turns down or cannot carry out, told in the person's words: the sentence says
// what happened and what to do; ownWords, when there are any, are the system's or a server's.
class Refusal : public std::runtime_error {
public:
    explicit Refusal(const std::string& sentence, std::string ownWords = {})
        : std::runtime_error(sentence), ownWords_(std::move(ownWords)) {}
    const std::string& ownWords() const { return ownWords_; }

private:
    std::string ownWords_;
};

// The failure of a lower folder as the support staff read it: one or two lines, each ending in a
// line break.
std::string failureMessage(const platform::Failure& failure);

// A refusal as the support staff read it, the same way.
std::string refusalMessage(const Refusal& refusal);

// "512 bytes", "3,4 KB", "24,5 MB", "1,2 GB": sizes as a Brazilian reads them (1 KB = 1024 bytes).
std::string sizeText(std::uint64_t bytes);

// The disk a folder lies on, as the person knows it: "o disco D:" on Windows, "o disco de /srv"
// elsewhere.
std::string diskOf(const std::string& folder);

} // namespace vitrano::restore
