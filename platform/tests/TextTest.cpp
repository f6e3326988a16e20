/*
 * Checks UTF-8 conversion to and from the single-byte code pages, the code-point and ASCII case
 * helpers, and number formatting with a decimal comma.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace platform = vitrano::platform;

TEST(Text, Windows1252DecodesAccentsAndTheExtraPunctuation) {
    EXPECT_EQ(platform::utf8FromWindows1252("Pre\xe7o S\xc3O JOS\xc9"), "Preço SÃO JOSÉ");
    EXPECT_EQ(platform::utf8FromWindows1252("\x80 \x93x\x94 \x96"), "€ “x” –");
}

TEST(Text, Latin1RoundTripsAndMarksWhatItCannotHold) {
    EXPECT_EQ(platform::utf8FromLatin1("Mercado Bom Pre\xe7o"), "Mercado Bom Preço");
    EXPECT_EQ(platform::latin1FromUtf8("Mercado Bom Preço"), "Mercado Bom Pre\xe7o");
    // A character that Latin-1 cannot hold becomes a single '?'.
    EXPECT_EQ(platform::latin1FromUtf8("€5"), "?5");
}

TEST(Text, LastCodePoint) {
    // An empty string yields NUL. The other cases show that a multibyte UTF-8 sequence is read
    // back as one code point.
    EXPECT_EQ(platform::lastCodePoint(""), U'\0');
    EXPECT_EQ(platform::lastCodePoint("abc"), U'c');
    EXPECT_EQ(platform::lastCodePoint("conexão"), U'o');
    EXPECT_EQ(platform::lastCodePoint("ç"), U'ç');
    EXPECT_EQ(platform::lastCodePoint("€"), U'€');
}

TEST(Text, AsciiCaseFolding) {
    EXPECT_TRUE(platform::equalsIgnoringAsciiCase("cpfcnpj", "CPFCNPJ"));
    EXPECT_FALSE(platform::equalsIgnoringAsciiCase("CNPJ", "CNPJ "));
    EXPECT_EQ(platform::asciiUpper("Cep_sp.adi"), "CEP_SP.ADI");
}

TEST(Text, DecimalCommaAsBrazilWritesNumbers) {
    // 1.52 at one decimal gives 1,5, and 1234.5 at two decimals gives 1234,50: the value is
    // rounded to the given places, with no thousands grouping.
    EXPECT_EQ(vitrano::platform::decimalComma(1.52, 1), "1,5");
    EXPECT_EQ(vitrano::platform::decimalComma(0, 1), "0,0");
    EXPECT_EQ(vitrano::platform::decimalComma(1234.5, 2), "1234,50");
}
