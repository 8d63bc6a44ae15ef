/*
 * Checks how text pages are measured and fitted to printed sheets. Text goes through
 * measure_pages, which gives line widths and a form-feed flag per page. fit_pages takes those with
 * a sheet area and a layout and reports a setting, or the first page that cannot fit. filled_lines
 * serves as the yardstick for the chosen setting, and layout_from_options supplies a layout while
 * also changing the area passed to it.
 */
#include "app/sheet_fit.h"

#include <gtest/gtest.h>

#include <string>

namespace foliator {
namespace {

std::string lines(int count, std::size_t width) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(width, 'x') + "\n";
    return text;
}

// A4 with the 12 pt margins of a driverless queue: 68 lines of 79 columns
// at the filter's 6 lines and 10 characters per inch.
constexpr SheetArea a4{595, 842, 12, 12, 12, 12};

TEST(MeasurePages, LineWidthsFollowTheFiltersLayout) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::vector<std::uint32_t>> widths;
        std::vector<bool> form_feeds;
    } cases[] = {
        {"plain lines", "ab\ncde\n", {{2, 3}}, {false}},
        {"tabs to multiples of 8", "\tx\nabcdefgh\ty\n", {{9, 17}}, {false}},
        {"a carriage return overprints", "abcdef\rxy\n", {{6}}, {false}},
        {"a backspace steps back", "a\bab\n", {{2}}, {false}},
        {"characters, not bytes", "caf\xC3\xA9\n", {{4}}, {false}},
        {"pages end at form feeds", "a\fb\n\f", {{1}, {1}}, {true, true}},
        {"a last line without its end", "a\nbc", {{1, 2}}, {false}},
        {"an empty page between two", "a\f\fb", {{1}, {}, {1}}, {true, true, false}},
        {"nothing after the last form feed", "a\f", {{1}}, {true}},
    };
    // Widths are the furthest column reached, not the characters sent. In "abcdefgh\ty" the tab at
    // column 8 moves on to 16, so y makes 17; after a carriage return, "xy" leaves the width of
    // "abcdef" at 6.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pages = measure_pages(c.text);
        ASSERT_EQ(pages.size(), c.widths.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].line_widths, c.widths[i]) << "page " << i + 1;
            EXPECT_EQ(pages[i].form_feed, c.form_feeds[i]) << "page " << i + 1;
        }
    }
}

TEST(FilledLines, WrappedLinesFillALineForEveryPart) {
    // The widths sit on both sides of the 79-column edge: 79 takes one line and 80 takes two, 158
    // takes two and 159 takes three. The empty line still takes one.
    const PageShape page{{0, 79, 80, 158, 159}, true};
    EXPECT_EQ(filled_lines(page, 79, true), 1u + 1 + 2 + 2 + 3);
    EXPECT_EQ(filled_lines(page, 79, false), 5u);
}

TEST(FitPages, ChoosesTheLeastDenseSettingThatPutsEveryPageOnOneSheet) {
    struct Case {
        const char* name;
        std::string text;
        double lpi, cpi;
    } cases[] = {
        {"pages that fit as they are", lines(67, 79), 6, 10},
        {"a page of a full sheet's lines", lines(68, 10), 7, 10},
        {"a long page", lines(40, 10) + "\f" + lines(100, 10), 9, 10},
        {"wide lines widen the columns, not the lines", lines(60, 100), 6, 13},
        {"wide lines that wrap on a long page", lines(120, 150), 11, 19},
    };
    // The printable 818 by 571 points give the expected values. At 9 lines per inch 818 * 9 / 72
    // is 102 lines, enough for 100, while 8 gives only 90. At 13 characters per inch there are 103
    // columns for a width of 100, while 12 gives 95.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SheetFit fit = fit_pages(measure_pages(c.text), a4, TextLayout{});
        ASSERT_TRUE(fit.fits);
        EXPECT_EQ(fit.lpi, c.lpi);
        EXPECT_EQ(fit.cpi, c.cpi);
        // A page may fill at most one line fewer than the sheet holds, so 67 lines pass at 6 lines
        // per inch and 68 need 7.
        for (const auto& page : measure_pages(c.text))
            EXPECT_LE(filled_lines(page, fit.columns, true),
                      static_cast<std::size_t>(fit.lines - 1));
    }
}

TEST(FitPages, TheUsersOwnSettingsStayAndMayLeaveNoFit) {
    TextLayout layout;
    layout.lpi = 8;
    SheetFit fit = fit_pages(measure_pages(lines(80, 100)), a4, layout);
    ASSERT_TRUE(fit.fits);
    EXPECT_EQ(fit.lpi, 8);
    EXPECT_EQ(fit.cpi, 13);

    // At a fixed 6 lines per inch the sheet holds 68 lines, too few for the 80 on page 2, and the
    // search may not raise the user's value.
    layout.lpi = 6;
    fit = fit_pages(measure_pages(lines(10, 1) + "\f" + lines(80, 1)), a4, layout);
    EXPECT_FALSE(fit.fits);
    EXPECT_EQ(fit.first_unfit_page, 2u);
}

TEST(FitPages, NamesTheFirstPageThatNothingFits) {
    const std::string text = lines(5, 1) + "\f" + lines(200, 1) + "\f" + lines(300, 1);
    const SheetFit fit = fit_pages(measure_pages(text), a4, TextLayout{});
    EXPECT_FALSE(fit.fits);
    // Pages count from 1, and the line count belongs to this page, not to the longer third one.
    EXPECT_EQ(fit.first_unfit_page, 2u);
    EXPECT_EQ(fit.unfit_lines, 200u);
    // Without a fit the result still carries the densest setting tried; its 136 lines are 818
    // points at 12 lines per inch.
    EXPECT_EQ(fit.lpi, densest_lpi);
    EXPECT_EQ(fit.lines, 136);
}

TEST(LayoutFromOptions, PageMarginsReplaceThePrintableAreasAndWrapCanBeOff) {
    SheetArea area = a4;
    const TextLayout layout = layout_from_options(
        {{"lpi", "7.5"}, {"page-top", "72"}, {"page-left", "36"}, {"wrap", "false"}, {"cpi", "x"}},
        area);
    EXPECT_EQ(layout.lpi, 7.5);
    // A value that is not a number leaves the setting unset, as if the option were absent.
    EXPECT_FALSE(layout.cpi.has_value());
    EXPECT_FALSE(layout.wrap);
    EXPECT_EQ(area.top, 72);
    EXPECT_EQ(area.left, 36);
    EXPECT_EQ(area.bottom, 12);
}

TEST(LayoutFromOptions, LandscapeTurnsTheSheet) {
    const SheetArea tall{595, 842, 10, 20, 30, 40};
    for (const PrintOptions& options :
         {PrintOptions{{"landscape", "true"}}, PrintOptions{{"orientation-requested", "4"}}}) {
        SheetArea area = tall;
        layout_from_options(options, area);
        EXPECT_EQ(area.width, 842);
        EXPECT_EQ(area.length, 595);
        // Only sums are compared, so the sheet may turn either way: the margins 20 and 40 end up
        // at the sides, 10 and 30 at top and bottom.
        EXPECT_EQ(area.left + area.right, 60);
        EXPECT_EQ(area.top + area.bottom, 40);
    }
    SheetArea area = tall;
    layout_from_options({{"orientation-requested", "3"}}, area);
    EXPECT_EQ(area.width, 595);
}

} // namespace
} // namespace foliator
