/*
 * Checks that a null citation text gives no year at all.
 */
#include "index/year_parse.h"

#include <gtest/gtest.h>

TEST(YearParse, EmptyCitationHasNoYear) {
    EXPECT_EQ(tolvaris::_parse_citation_year(QString()), std::nullopt);
}
