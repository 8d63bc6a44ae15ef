/*
 * Finds the line and character density at which every page of a text fits on one sheet, starting
 * from the filter's 6 lines and 10 characters per inch. A whole text goes through measure_pages
 * and fit_pages. A text in pieces goes through fit_choices, then PageMeter's feed for each piece
 * and finish once, then fit_census. Both ways meet in a census of the fullest page per character
 * density, indexed like the choices' columns. layout_from_options comes first, as it changes the
 * area that the later steps measure against, and they all need the same area and layout.
 */
#include "app/sheet_fit.h"

#include "platform/text/utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace foliator {

namespace {

// The filter's own count: floor(extent x per-inch / 72), with room for the
// rounding of margins given in hundredths of a millimetre.
int fitting(double extent_points, double per_inch) {
    // 720 points at 6 per inch give 60; a product that rounding left at 59.9999999 still counts as
    // 60 instead of dropping to 59.
    return static_cast<int>(std::floor(extent_points * per_inch / 72.0 + 1e-6));
}

// The last usable value wins. Text that does not start with a number, zero and negative values are
// passed over and leave an earlier value standing; with none at all the result is empty.
std::optional<double> number_option(const PrintOptions& options, const char* name) {
    std::optional<double> value;
    for (const auto& [key, text] : options) {
        if (key != name) continue;
        char* end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        if (end != text.c_str() && parsed > 0) value = parsed;
    }
    return value;
}

} // namespace

// Widths count characters, not bytes, and bytes that do not decode count as one column per decoded
// step. A line's width is the furthest column reached, so text printed over itself after a
// carriage return or backspace does not add up: "abcdef", a return and "xy" is 6 wide.
std::vector<PageShape> measure_pages(std::string_view text) {
    std::vector<PageShape> pages;
    PageShape page;
    std::uint32_t column = 0;
    std::uint32_t widest = 0;
    bool line_open = false;
    auto end_line = [&] {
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
            // A form feed closes only a line that has something on it, so "abc\n\f" and "abc\f"
            // both make a page of one line. A form feed alone still makes a page, with no lines.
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
            // To the next multiple of 8: column 3 goes to 8, and column 8 to 16.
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
    // Text that ends in a form feed has no further page after it.
    if (!page.line_widths.empty()) pages.push_back(std::move(page));
    return pages;
}

TextLayout layout_from_options(const PrintOptions& options, SheetArea& area) {
    TextLayout layout;
    layout.lpi = number_option(options, "lpi");
    layout.cpi = number_option(options, "cpi");
    bool landscape = false;
    // Options apply in their order, so a later orientation-requested overrides an earlier
    // landscape and the other way round.
    for (const auto& [key, value] : options) {
        const bool off = value == "false" || value == "no" || value == "off";
        if (key == "wrap") layout.wrap = !off;
        if (key == "landscape") landscape = !off;
        if (key == "orientation-requested") landscape = value == "4" || value == "5";
    }
    // The filter turns the page a quarter and lays the text out on it.
    if (landscape)
        area = SheetArea{area.length, area.width, area.bottom, area.right, area.top, area.left};
    // Set after the turn, so that the margins given count on the page as the text is laid out, not
    // on the sheet as it is fed.
    if (auto v = number_option(options, "page-left")) area.left = *v;
    if (auto v = number_option(options, "page-right")) area.right = *v;
    if (auto v = number_option(options, "page-bottom")) area.bottom = *v;
    if (auto v = number_option(options, "page-top")) area.top = *v;
    return layout;
}

// Rounds up: a width of 81 in 80 columns fills 2 lines, and an empty line still fills one. The
// early return also keeps a column count of zero out of the division.
std::size_t filled_lines(const PageShape& page, int columns, bool wrap) {
    if (!wrap || columns <= 0) return page.line_widths.size();
    std::size_t lines = 0;
    const auto per_line = static_cast<std::uint32_t>(columns);
    for (std::uint32_t width : page.line_widths)
        lines += width == 0 ? 1 : (width + per_line - 1) / per_line;
    return lines;
}

namespace {

// In rising order, as callers take the last entry for the densest.
std::vector<double> lpis_of(const TextLayout& layout) {
    std::vector<double> lpis;
    if (layout.lpi)
        lpis.push_back(*layout.lpi);
    else
        for (double lpi = 6; lpi <= densest_lpi; ++lpi) lpis.push_back(lpi);
    return lpis;
}

double text_height(const SheetArea& area) { return area.length - area.top - area.bottom; }
double text_width(const SheetArea& area) { return area.width - area.left - area.right; }

} // namespace

FitChoices fit_choices(const SheetArea& area, const TextLayout& layout) {
    FitChoices choices;
    if (layout.cpi)
        choices.cpis.push_back(*layout.cpi);
    else
        for (double cpi = 10; cpi <= densest_cpi; ++cpi) choices.cpis.push_back(cpi);
    for (double cpi : choices.cpis) choices.columns.push_back(fitting(text_width(area), cpi));
    const int lines = fitting(text_height(area), lpis_of(layout).back());
    // One line less than the area holds, the same bound that fit_census applies: 66 lines allow
    // pages of 65.
    choices.densest_limit = lines >= 2 ? static_cast<std::size_t>(lines - 1) : 0;
    return choices;
}

PageMeter::PageMeter(const FitChoices& choices, bool wrap)
    : choices_(choices), wrap_(wrap), page_lines_(choices.columns.size()) {
    census_.most.assign(choices.columns.size(), 0);
}

// Adds the line to the page's count for each character density at once, since the text is not kept
// for a second pass. A column count below 1 is raised to 1 only to keep the division defined;
// fit_census turns such a choice down.
void PageMeter::end_line() {
    const std::uint32_t width = std::max(widest_, column_);
    for (std::size_t i = 0; i < choices_.columns.size(); ++i) {
        const auto per_line = static_cast<std::uint32_t>(std::max(choices_.columns[i], 1));
        page_lines_[i] += !wrap_ || width == 0 ? 1 : (width + per_line - 1) / per_line;
    }
    column_ = widest_ = 0;
    line_open_ = false;
    page_open_ = true;
}

void PageMeter::end_page() {
    ++census_.pages;
    for (std::size_t i = 0; i < page_lines_.size(); ++i)
        census_.most[i] = std::max(census_.most[i], page_lines_[i]);
    // Copied before the counts are cleared for the next page.
    if (census_.pages == 1) census_.first_page = page_lines_;
    if (census_.first_over == 0 && !page_lines_.empty() &&
        page_lines_.back() > choices_.densest_limit) {
        census_.first_over = census_.pages;
        census_.first_over_lines = page_lines_.back();
    }
    std::fill(page_lines_.begin(), page_lines_.end(), 0);
    page_open_ = false;
}

namespace {

// Whether none of eight bytes is a control (below 0x20) or outside ASCII.
bool all_plain_ascii(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    // Subtracting 0x20 sets the top bit of a smaller byte: 0x0A becomes 0xEA, while 0x41 becomes
    // 0x21. A borrow can mark a neighbour wrongly, but only when a smaller byte is there already,
    // so the answer for the whole word holds.
    return ((word - 0x20 * ones) & ~word & highs) == 0 && (word & highs) == 0;
}

} // namespace

void PageMeter::feed(std::string_view text) {
    // Every byte but a UTF-8 continuation byte starts a character: the text
    // is valid UTF-8 here, or measured again once it is.
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        // Eight plain characters advance the column by eight in one step; anything else goes byte
        // by byte below. Column and open line live in the object, so a piece may end anywhere,
        // even within a character.
        if (end - at >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, at, 8);
            if (all_plain_ascii(word)) {
                column_ += 8;
                line_open_ = true;
                at += 8;
                continue;
            }
        }
        switch (const char byte = *at++) {
        case '\n':
            end_line();
            break;
        case '\f':
            if (line_open_) end_line();
            end_page();
            break;
        case '\r':
            widest_ = std::max(widest_, column_);
            column_ = 0;
            line_open_ = true;
            break;
        case '\t':
            column_ = (column_ / 8 + 1) * 8;
            line_open_ = true;
            break;
        case '\b':
            widest_ = std::max(widest_, column_);
            if (column_ > 0) --column_;
            line_open_ = true;
            break;
        default:
            if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
                ++column_;
                line_open_ = true;
            }
        }
    }
}

const PageCensus& PageMeter::finish() {
    // The line goes first, because end_line is what marks the page open. After a closing form feed
    // neither is open and no empty page is counted.
    if (line_open_) end_line();
    if (page_open_) end_page();
    return census_;
}

SheetFit fit_census(const PageCensus& census, const FitChoices& choices, const SheetArea& area,
                    const TextLayout& layout) {
    const std::vector<double> lpis = lpis_of(layout);
    SheetFit best;
    double best_scale = 0;
    for (std::size_t i = 0; i < choices.cpis.size(); ++i) {
        const double cpi = choices.cpis[i];
        const int columns = choices.columns[i];
        for (double lpi : lpis) {
            const int lines = fitting(text_height(area), lpi);
            if (lines < 2 || columns < 1 || census.most[i] > static_cast<std::size_t>(lines - 1))
                continue;
            // As close to the filter's own look as can be: the smallest
            // step in either direction, then the fewer in both.
            const double scale = std::max(lpi / 6, cpi / 10) * 100 + lpi / 6 + cpi / 10;
            // The larger ratio decides and the sum breaks ties: 8 lines with 10 characters scores
            // about 135.67, 8 with 12 about 135.87, so the first is kept. 6 with 12 scores 122.2
            // and beats both.
            if (!best.fits || scale < best_scale) {
                best = SheetFit{true, lpi, cpi, lines, columns, 0, 0};
                best_scale = scale;
            }
        }
    }
    if (best.fits) return best;

    // Nothing fits: the result keeps fits unset and describes the densest setting, with the first
    // page too long for it, counted from 1, and its line count.
    SheetFit none;
    none.lpi = lpis.back();
    none.cpi = choices.cpis.back();
    none.lines = fitting(text_height(area), none.lpi);
    none.columns = choices.columns.back();
    none.first_unfit_page = census.first_over;
    none.unfit_lines = census.first_over_lines;
    return none;
}

SheetFit fit_pages(const std::vector<PageShape>& pages, const SheetArea& area,
                   const TextLayout& layout) {
    const FitChoices choices = fit_choices(area, layout);
    PageCensus census;
    census.most.assign(choices.columns.size(), 0);
    for (const PageShape& page : pages) {
        ++census.pages;
        for (std::size_t i = 0; i < choices.columns.size(); ++i)
            census.most[i] =
                std::max(census.most[i], filled_lines(page, choices.columns[i], layout.wrap));
        // The last column count belongs to the densest characters, where wrapped lines take the
        // least room.
        const std::size_t densest = filled_lines(page, choices.columns.back(), layout.wrap);
        if (census.first_over == 0 && densest > choices.densest_limit) {
            census.first_over = census.pages;
            census.first_over_lines = densest;
        }
    }
    return fit_census(census, choices, area, layout);
}

} // namespace foliator
