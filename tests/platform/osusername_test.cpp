/*
 * Tests choosing a user's display name from the GECOS text: the part before the first comma, or
 * the login name when that part is empty or only blanks, as in "  ,x".
 */
#include <gtest/gtest.h>

#include "platform/osusername.h"

TEST(OSuserName, FirstGecosFieldElseLogin) {
    struct Case {
        const char* gecos;
        const char* login;
        const char* expected;
    } cases[] = {
        {"Ann Lee,Room 4,555-1234,", "ann", "Ann Lee"},
        {"Ann Lee", "ann", "Ann Lee"},
        {",,,", "ann", "ann"},
        {"", "ann", "ann"},
        {"  ,x", "ann", "ann"},
        {"J\xc3\xb6rg M\xc3\xbcller,,,", "jm", "J\xc3\xb6rg M\xc3\xbcller"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OSuserName::fullNameOf(c.gecos, c.login), QString::fromUtf8(c.expected)) << c.gecos;
}

TEST(OSuserName, CurrentUserHasAName) { EXPECT_FALSE(OSuserName::OSUserName().isEmpty()); }
