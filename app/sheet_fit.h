#pragma once

#include "platform/printing/print_service.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foliator {

// A page of text as CUPS' text filter lays it out: the width of each of its
// lines in columns (tabs to the next multiple of 8, a carriage return back to
// column 0, a backspace one back), and whether a form feed ends it.
struct PageShape {
    std::vector<std::uint32_t> line_widths;
    bool form_feed = false;
};

// The pages of UTF-8 text; what follows the last form feed is a page only
// when it holds something.
std::vector<PageShape> measure_pages(std::string_view utf8_text);

// The filter's settings that decide how much of a page goes on a sheet.
// Unset values are the program's to choose; the user's own stay as given.
struct TextLayout {
    std::optional<double> lpi;
    std::optional<double> cpi;
    bool wrap = true; // wrap=false cuts long lines instead
};

// The layout taken from the user's options (lpi, cpi, wrap, page-left,
// page-right, page-bottom, page-top) on the destination's sheet; the page-*
// options replace the printable area's margins, as they do in the filter,
// and landscape (or orientation-requested 4 or 5) turns the sheet.
TextLayout layout_from_options(const PrintOptions& options, SheetArea& area);

struct SheetFit {
    bool fits = false;
    double lpi = 6;
    double cpi = 10;
    int lines = 0;   // per sheet
    int columns = 0; // per line
    // When nothing fits: the first page that does not (1 up) and its lines
    // at the densest setting tried.
    std::size_t first_unfit_page = 0;
    std::size_t unfit_lines = 0;
};

inline constexpr double densest_lpi = 12;
inline constexpr double densest_cpi = 20;

// The least dense setting, from the filter's 6 lines and 10 characters per
// inch up to 12 and 20 in whole steps, that puts every page on one sheet: a
// page may fill at most one line less than the sheet holds, for a form feed
// after a full sheet adds a blank one, and a wrapped line fills a line for
// every part.
SheetFit fit_pages(const std::vector<PageShape>& pages, const SheetArea& area,
                   const TextLayout& layout);

// Lines a page fills at `columns` a line.
std::size_t filled_lines(const PageShape& page, int columns, bool wrap);

// The settings a fit may choose from on a sheet: the characters per inch
// tried (densest last) and the columns each gives, and the most lines a page
// may fill at the densest setting.
struct FitChoices {
    std::vector<double> cpis;
    std::vector<int> columns;
    std::size_t densest_limit = 0;
};
FitChoices fit_choices(const SheetArea& area, const TextLayout& layout);

// What a fit needs of a document's pages, whatever their number: per choice
// of columns, the most lines a page fills and the lines of the first page;
// the first page (1 up) that fills more than the densest limit, and its
// lines (0 when none does).
struct PageCensus {
    std::size_t pages = 0;
    std::vector<std::size_t> most;
    std::vector<std::size_t> first_page;
    std::size_t first_over = 0;
    std::size_t first_over_lines = 0;
};

// Takes the census of UTF-8 text fed in pieces, laid out as measure_pages
// lays it out.
class PageMeter {
public:
    PageMeter(const FitChoices& choices, bool wrap);
    void feed(std::string_view utf8_text);
    const PageCensus& finish();

private:
    void end_line();
    void end_page();

    const FitChoices& choices_;
    bool wrap_;
    PageCensus census_;
    std::vector<std::size_t> page_lines_;
    std::uint32_t column_ = 0;
    std::uint32_t widest_ = 0;
    bool line_open_ = false;
    bool page_open_ = false;
};

SheetFit fit_census(const PageCensus& census, const FitChoices& choices, const SheetArea& area,
                    const TextLayout& layout);

} // namespace foliator
