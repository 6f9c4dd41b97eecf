#include "model/year_parse.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Two-digit years are read against the current year; fix it so the
    // expected years hold in every year.
    tolvaris::set_current_year_for_testing(2026);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
