/*
 * Opens zip archives from a path, a byte buffer or a stored entry of another archive, always
 * read-only and with consistency checks. libzip error codes become Portuguese reasons, thrown as
 * platform::Failure. openBytes and openStoredEntry build a source and pass it to openSource, which
 * finishes the error and frees a source that failed to open.
 */
#include "restore/ZipArchive.h"

#include "platform/Failure.h"
#include "restore/StoredEntrySource.h"

#include <algorithm>
#include <zip.h>

namespace vitrano::restore {
namespace {

[[noreturn]] void cannotOpen(int code) {
    throw platform::Failure("não pode ser aberto: " + zipErrorText(code));
}

} // namespace

std::string zipErrorText(int code) {
    switch (code) {
    case ZIP_ER_CRC:
        return "CRC não confere";
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_ZLIB:
        return "dados comprimidos danificados";
    case ZIP_ER_NOZIP:
        return "não é um arquivo zip, ou está incompleto";
    case ZIP_ER_INCONS:
        return "a estrutura do zip é inconsistente (arquivo danificado ou incompleto)";
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        return "o arquivo termina antes do esperado";
    case ZIP_ER_NOENT:
        return "arquivo não encontrado";
    case ZIP_ER_OPEN:
        return "o arquivo não pode ser aberto";
    case ZIP_ER_MEMORY:
        return "memória insuficiente";
    }
    // Codes not listed above fall back to libzip's own text, untranslated.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::uint64_t nextReadLength(std::uint64_t done, std::uint64_t declared, std::uint64_t block) {
    // Below declared, reads at most block: declared 100, done 96 and block 64 give 4. Once done
    // reaches declared it asks for 1 byte, to find data running past the declared size.
    return done < declared ? std::min(block, declared - done) : 1;
}

std::string beyondDeclaredText(std::uint64_t declared) {
    return "arquivo danificado: os dados descomprimidos passam dos " + std::to_string(declared) +
           " bytes que o arquivo zip indica; a leitura parou aí";
}

void ZipArchive::Closer::operator()(zip_t* archive) const {
    // zip_discard closes the archive without writing anything back.
    zip_discard(archive);
}

void ZipFileCloser::operator()(zip_file_t* entry) const {
    zip_fclose(entry);
}

ZipArchive ZipArchive::openFile(const std::string& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive)
        cannotOpen(code);
    return ZipArchive(archive);
}

ZipArchive ZipArchive::openSource(zip_source_t* source, zip_error_t& error) {
    // A null source means creation already failed, and its code is read from error.
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (!archive) {
        // A source that failed to open is still the caller's, so it is freed here before throwing.
        if (source)
            zip_source_free(source);
        cannotOpen(code);
    }
    return ZipArchive(archive);
}

ZipArchive ZipArchive::openBytes(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The buffer is not copied, so bytes must outlive the returned archive.
    return openSource(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error), error);
}

ZipArchive ZipArchive::openStoredEntry(zip_t* holder, std::uint64_t index) {
    zip_error_t error;
    zip_error_init(&error);
    return openSource(storedEntrySource(holder, index, error), error);
}

} // namespace vitrano::restore
