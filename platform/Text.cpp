/*
 * Converts text between UTF-8 and the two single-byte code pages, checks UTF-8 and folds ASCII
 * case. A private encoder, appendUtf8, and a forgiving decoder, decodeAt, carry the conversions.
 * The decoder passes any byte that does not begin a complete sequence through as its own value, so
 * the conversions and lastCodePoint never fail. isValidUtf8 runs its own strict check instead.
 */
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace vitrano::platform {
namespace {

// Emits 1 to 4 bytes, chosen by the range of cp; e.g. U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Windows-1252 differs from ISO-8859-1 only in 0x80..0x9F; its five unassigned codes
// map to the C1 controls, as Windows' own conversion does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 sequence at text[i]; advances i. Broken sequences yield the byte itself.
char32_t decodeAt(std::string_view text, size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The lead byte gives the count of continuation bytes; 0x80..0xBF, a stray continuation byte,
    // counts as 0 and is returned as it stands.
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
    // A sequence cut off by the end of the text is not decoded: i + extra must still index a byte.
    if (extra == 0 || i + extra >= text.size()) {
        ++i;
        return b0;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra + 1;
    return cp;
}

} // namespace

char32_t lastCodePoint(std::string_view utf8) {
    if (utf8.empty())
        return 0;
    size_t start = utf8.size() - 1;
    // Steps back over at most three continuation bytes to reach the lead byte of the last
    // character.
    while (start > 0 && utf8.size() - start < 4 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80)
        --start;
    size_t i = start;
    char32_t cp = decodeAt(utf8, i);
    // Only a sequence that ends exactly at the text's end counts; e.g. C3 A9 gives U+00E9, while
    // "a" followed by a lone A9 decodes only 'a', so 0xA9 is returned.
    return i == utf8.size() ? cp : static_cast<unsigned char>(utf8.back());
}

std::string utf8FromWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes 0x80..0x9F take their code point from the table at index b - 0x80; every other
        // byte is its own code point, as in ISO-8859-1.
        appendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
    }
    return out;
}

std::string utf8FromLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes)
        appendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string latin1FromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = decodeAt(utf8, i);
        // Characters past U+00FF become '?'; broken bytes come through decodeAt unchanged, so a
        // lone 0xE9 stays 0xE9.
        out += cp < 0x100 ? static_cast<char>(cp) : '?';
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        // A continuation byte, or a lead byte of 0xF8 and above, gives length 0 and fails.
        const size_t length = b0 < 0x80             ? 1
                              : (b0 & 0xE0) == 0xC0 ? 2
                              : (b0 & 0xF0) == 0xE0 ? 3
                              : (b0 & 0xF8) == 0xF0 ? 4
                                                    : 0;
        if (length == 0 || i + length > bytes.size())
            return false;
        char32_t cp = length == 1 ? b0 : b0 & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // E.g. C0 80 decodes to 0, which is below 0x80, so it is the overlong form of U+0000 and
        // is rejected.
        if (cp < kSmallest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

std::string asciiUpper(std::string_view text) {
    std::string out(text);
    // Only the bytes a..z change, so UTF-8 multi-byte characters pass through as they are.
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // The size test comes first and spares both copies when the lengths differ.
    return a.size() == b.size() && asciiUpper(a) == asciiUpper(b);
}

std::string decimalComma(double value, int decimals) {
    char text[64];
    // %.*f rounds to the given number of decimals and adds no thousands separator: 1234.5 with 2
    // decimals prints 1234.50, which is shown as 1234,50.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), '.', ',');
    return shown;
}

} // namespace vitrano::platform
