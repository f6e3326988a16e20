/*
 * Checks that failureDisplayText adds a full stop only when the last character sorts after '.',
 * leaving endings such as '!' and '-' alone and passing the empty message through.
 */
#include "platform/Failure.h"

#include <gtest/gtest.h>

using vitrano::platform::failureDisplayText;

TEST(FailureDisplay, AppendsAFullStopOnlyAfterCharactersSortingAfterIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"Table1: Field 'CNPJ' not found", "Table1: Field 'CNPJ' not found."},
        {"Already ends with a full stop.", "Already ends with a full stop."},
        {"Ends with an exclamation!", "Ends with an exclamation!"}, // '!' sorts before '.'
        {"Ends with a hyphen -", "Ends with a hyphen -"},           // '-' sorts before '.'
        {"Ends with a slash /", "Ends with a slash /."},            // '/' sorts after '.'
        {"Sem conexão", "Sem conexão."},
        {"Conexão perdida: ç", "Conexão perdida: ç."},
        {"", ""},
    };
    // The last UTF-8 byte of 'ç' is above 127, so 'ç' must sort after '.' as an unsigned value to
    // get its full stop.
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(failureDisplayText(message), shown) << message;
}
