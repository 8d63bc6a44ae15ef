/*
 * Finds the coarsest line and character density at which every page of a text fits its sheet.
 * measure_pages reduces the text to line widths per page, and layout_from_options reads the print
 * options and may change the sheet area, so it has to run before that area goes to fit_pages.
 * fit_pages tries pairs of lpi and cpi, counting each page's lines with filled_lines, and names
 * the first page that is too long when no pair will do.
 */
#include "app/sheet_fit.h"

#include "platform/text/utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace foliator {

namespace {

// The filter's own count: floor(extent x per-inch / 72), with room for the
// rounding of margins given in hundredths of a millimetre.
int fitting(double extent_points, double per_inch) {
    // 720 points at 6 per inch make 60; should rounding leave 59.9999995, the small addition still
    // gives 60 where floor alone would give 59.
    return static_cast<int>(std::floor(extent_points * per_inch / 72.0 + 1e-6));
}

std::optional<double> number_option(const PrintOptions& options, const char* name) {
    std::optional<double> value;
    for (const auto& [key, text] : options) {
        if (key != name) continue;
        char* end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        // The last usable value wins: "8" followed by "x" or "0" stays 8. Text after the number is
        // ignored.
        if (end != text.c_str() && parsed > 0) value = parsed;
    }
    return value;
}

} // namespace

std::vector<PageShape> measure_pages(std::string_view text) {
    std::vector<PageShape> pages;
    PageShape page;
    std::uint32_t column = 0;
    std::uint32_t widest = 0;
    bool line_open = false;
    auto end_line = [&] {
        // A carriage return or backspace moves the column back, so the width is the furthest
        // column reached: "abc", a return and "de" give 3, not 2.
        page.line_widths.push_back(std::max(widest, column));
        column = widest = 0;
        line_open = false;
    };
    while (!text.empty()) {
        const auto decoded = utf8::decode(text);
        const char32_t c =
            decoded.kind == utf8::Decoded::Kind::character ? decoded.character : U'?';
        text.remove_prefix(decoded.length);
        switch (c) {
        case U'\n':
            end_line();
            break;
        case U'\f':
            // Only an unfinished line is closed here, so a form feed right after a newline adds no
            // empty line. Two form feeds in a row still make a page, one with no lines.
            if (line_open) end_line();
            page.form_feed = true;
            pages.push_back(std::move(page));
            page = PageShape{};
            break;
        case U'\r':
            widest = std::max(widest, column);
            column = 0;
            line_open = true;
            break;
        case U'\t':
            // A tab goes to the next multiple of 8: from column 3 to 8, and from 8 to 16.
            column = (column / 8 + 1) * 8;
            line_open = true;
            break;
        case U'\b':
            widest = std::max(widest, column);
            if (column > 0) --column;
            line_open = true;
            break;
        default:
            ++column;
            line_open = true;
        }
    }
    if (line_open) end_line();
    // Text that ends in a form feed gets no further page; a last page without one keeps form_feed
    // unset.
    if (!page.line_widths.empty()) pages.push_back(std::move(page));
    return pages;
}

TextLayout layout_from_options(const PrintOptions& options, SheetArea& area) {
    TextLayout layout;
    layout.lpi = number_option(options, "lpi");
    layout.cpi = number_option(options, "cpi");
    bool landscape = false;
    for (const auto& [key, value] : options) {
        const bool off = value == "false" || value == "no" || value == "off";
        if (key == "wrap") layout.wrap = !off;
        if (key == "landscape") landscape = !off;
        if (key == "orientation-requested") landscape = value == "4" || value == "5";
    }
    // The filter turns the page a quarter and lays the text out on it.
    if (landscape)
        area = SheetArea{area.length, area.width, area.bottom, area.right, area.top, area.left};
    // Read after the quarter turn, so these margins apply to the page as it is laid out, whatever
    // the order of the options.
    if (auto v = number_option(options, "page-left")) area.left = *v;
    if (auto v = number_option(options, "page-right")) area.right = *v;
    if (auto v = number_option(options, "page-bottom")) area.bottom = *v;
    if (auto v = number_option(options, "page-top")) area.top = *v;
    return layout;
}

std::size_t filled_lines(const PageShape& page, int columns, bool wrap) {
    if (!wrap || columns <= 0) return page.line_widths.size();
    std::size_t lines = 0;
    const auto per_line = static_cast<std::uint32_t>(columns);
    for (std::uint32_t width : page.line_widths)
        lines += width == 0 ? 1 : (width + per_line - 1) / per_line;
    return lines;
}

SheetFit fit_pages(const std::vector<PageShape>& pages, const SheetArea& area,
                   const TextLayout& layout) {
    const double height = area.length - area.top - area.bottom;
    const double width = area.width - area.left - area.right;
    std::vector<double> lpis, cpis;
    if (layout.lpi)
        lpis.push_back(*layout.lpi);
    else
        for (double lpi = 6; lpi <= densest_lpi; ++lpi) lpis.push_back(lpi);
    if (layout.cpi)
        cpis.push_back(*layout.cpi);
    else
        for (double cpi = 10; cpi <= densest_cpi; ++cpi) cpis.push_back(cpi);

    SheetFit best;
    double best_scale = 0;
    for (double cpi : cpis) {
        const int columns = fitting(width, cpi);
        std::size_t most = 0;
        for (const PageShape& page : pages)
            most = std::max(most, filled_lines(page, columns, layout.wrap));
        for (double lpi : lpis) {
            const int lines = fitting(height, lpi);
            // One line of the sheet is kept free, so 60 lines take a page of at most 59. The test
            // for fewer than 2 comes first, as a negative count would turn huge in the cast.
            if (lines < 2 || columns < 1 || most > static_cast<std::size_t>(lines - 1)) continue;
            // As close to the filter's own look as can be: the smallest
            // step in either direction, then the fewer in both.
            const double scale = std::max(lpi / 6, cpi / 10) * 100 + lpi / 6 + cpi / 10;
            if (!best.fits || scale < best_scale) {
                best = SheetFit{true, lpi, cpi, lines, columns, 0, 0};
                best_scale = scale;
            }
        }
    }
    if (best.fits) return best;

    SheetFit none;
    // Nothing fits, so the report uses the last pair tried, which holds the caller's own values
    // where given, and counts pages from 1.
    none.lpi = lpis.back();
    none.cpi = cpis.back();
    none.lines = fitting(height, none.lpi);
    none.columns = fitting(width, none.cpi);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::size_t lines = filled_lines(pages[i], none.columns, layout.wrap);
        if (none.lines < 2 || lines > static_cast<std::size_t>(none.lines - 1)) {
            none.first_unfit_page = i + 1;
            none.unfit_lines = lines;
            break;
        }
    }
    return none;
}

} // namespace foliator
