#pragma once

#include <string>
#include <string_view>

// Text helpers shared by every part: the agent keeps text as UTF-8 in std::string.
namespace vitrano::platform {

// The last Unicode character of a UTF-8 text (U+0000 for an empty text; a broken
// trailing sequence yields its last byte).
char32_t lastCodePoint(std::string_view utf8);

// Windows-1252 (the POS tables' code page) and ISO-8859-1 (LATIN1, FTP's default) to UTF-8,
// and back. Characters that the target cannot hold become '?'.
std::string utf8FromWindows1252(std::string_view bytes);
std::string utf8FromLatin1(std::string_view bytes);
std::string latin1FromUtf8(std::string_view utf8);

// Whether the bytes are well-formed UTF-8 (ASCII included).
bool isValidUtf8(std::string_view bytes);

// A number with the given decimals and a decimal comma, as Brazil writes it: 1.5 as "1,5".
std::string decimalComma(double value, int decimals);

// ASCII-only case folding, as file-name and column-name matching need.
std::string asciiUpper(std::string_view text);
std::string asciiLower(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

} // namespace vitrano::platform
