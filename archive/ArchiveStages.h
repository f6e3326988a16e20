#pragma once

#include <string>
#include <vector>

namespace vitrano::archive {

// The intermediate archives, in the staging folder.
inline constexpr char kTablesArchive[] = "DADOS.zip";
inline constexpr char kXmlArchive[] = "XML.zip";

// The archive stages a backup run calls, in this order: the tables archive, the clean-up of the
// staged copies, the XML archive, and the dated final archive holding both.
class ArchiveStages {
public:
    virtual ~ArchiveStages() = default;
    virtual void CompactaTabelas() = 0;
    virtual void LimpaPastaTemporaria() = 0;
    virtual void CompactaArquivosXML() = 0;
    virtual void MontaBackupFinal() = 0;
    // The final archive's full path, once MontaBackupFinal has run.
    virtual std::string ZipFileName() const = 0;
    // What this run's archives lack, each with the reason: files that could not be read or
    // staged, archives that could not be written. Empty when the archives hold everything.
    virtual std::vector<std::string> leftOut() const = 0;
};

} // namespace vitrano::archive
