/*
 * Checks the conversions between UTF-8 and UTF-16 and the case folding. Text from every plane
 * survives a round trip, each bad byte sequence becomes U+FFFD, and folded strings match for ASCII
 * and Latin-1 letters of either case while other letters stay apart.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

using namespace velkoran::platform;

TEST(Text, RoundTripsAllPlanes) {
    const std::u16string text = u"Profil \u00e9\u4e2d\U0001F600 end";
    EXPECT_EQ(fromUtf8(toUtf8(text)), text);
    EXPECT_EQ(toUtf8(u"abc"), "abc");
}

TEST(Text, BadSequencesBecomeReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string expected;
    };
    const Case cases[] = {
        {"a\xff"
         "b",
         u"a\ufffdb"},
        {"\xc3", u"\ufffd"},                     // cut at the end
        {"\xc0\xaf", u"\ufffd\ufffd"},           // overlong
        {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"}, // encoded surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromUtf8(c.utf8), c.expected) << c.utf8;
    EXPECT_EQ(toUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

TEST(Text, FoldCaseComparesLikeTheRegistry) {
    EXPECT_EQ(foldCase(u"Software\\VelkoranGMMouse"), foldCase(u"SOFTWARE\\velkorangmmouse"));
    EXPECT_EQ(foldCase(u"\u00c9"), u"\u00e9");
    EXPECT_NE(foldCase(u"a"), foldCase(u"b"));
}
