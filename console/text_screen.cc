/*
 * Keeps a text screen as a grid of cells with a cursor, and sends printed text to that grid or,
 * when standard output is redirected, as bytes to the output stream; echoed cells go to the grid
 * either way. The choice is made in start and kept for the calls that follow. Grid text passes
 * through print_char, which acts on control bytes, or is laid down in one step where it fits its
 * row and holds none. Redirected text has a column count of its own, so long items move to a new
 * line by the same rule. Scrolling leaves out the bottom row, which holds the key labels.
 */
#include "console/text_screen.h"

#include "platform/text/ascii.h"
#include "runtime/run_time_error.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace foliator {

namespace {

constexpr std::uint8_t normal_attribute = 7;

// Stops lie at columns 1, 9, 17 and so on, as columns count from 1.
bool is_tab_stop(int column) { return (column - 1) % 8 == 0; }

} // namespace

// Four at a time where a cell's two bytes lie glyph first in a little-endian
// word.
void put_plain_cells(ScreenCell* cells, std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little && sizeof(ScreenCell) == 2) {
        // The product is 0x0700070007000700: the attribute in the high byte of each 16-bit cell,
        // leaving the low bytes free for the glyphs.
        constexpr std::uint64_t attributes = 0x0100010001000100ULL * normal_attribute;
        for (; i + 4 <= text.size(); i += 4) {
            std::uint32_t four;
            std::memcpy(&four, bytes + i, sizeof four);
            std::uint64_t spread = four;
            // The two steps move four packed bytes into the low halves of four cells. "ABCD" loads
            // as 0x44434241, becomes 0x0000444300004241 here and 0x0044004300420041 after the next
            // line, and with the attributes 0x0744074307420741.
            spread = (spread | spread << 16) & 0x0000FFFF0000FFFFULL;
            spread = (spread | spread << 8) & 0x00FF00FF00FF00FFULL;
            spread |= attributes;
            std::memcpy(static_cast<void*>(cells + i), &spread, sizeof spread);
        }
    }
    // Takes the one to three bytes left over by the word loop, or the whole text where that loop
    // is not compiled in.
    for (; i < text.size(); ++i) cells[i] = ScreenCell{bytes[i], normal_attribute};
}

namespace {

// Whether a byte below 32 of `bytes` is one of the set bits of `mask`.
bool has_byte_of(std::string_view bytes, std::uint32_t mask) {
    if (!has_control_byte(bytes)) return false;
    for (char c : bytes) {
        auto byte = static_cast<std::uint8_t>(c);
        // The test for 32 must come first: shifting a 32-bit mask by 32 or more is undefined.
        if (byte < 32 && (mask >> byte & 1u) != 0) return true;
    }
    return false;
}

// memcpy for the few bytes of a progress row's text, inline: whole words where
// there are eight bytes or more, the last one overlapping the one before.
void copy_short(std::uint8_t* to, const char* from, std::size_t size) {
    // The overlapping last word below starts at size - 8, which would lie before the buffer for
    // anything shorter.
    if (size < 8) {
        for (std::size_t i = 0; i < size; ++i) to[i] = static_cast<std::uint8_t>(from[i]);
        return;
    }
    std::uint64_t word;
    // Stops short of the last word, which is copied separately. For 20 bytes the loop copies 0 to
    // 15 and the final copy 12 to 19; for 8 bytes only the final copy runs.
    for (std::size_t at = 0; at + 8 < size; at += 8) {
        std::memcpy(&word, from + at, sizeof word);
        std::memcpy(to + at, &word, sizeof word);
    }
    std::memcpy(&word, from + size - 8, sizeof word);
    std::memcpy(to + size - 8, &word, sizeof word);
}

} // namespace

NumberText number_text(long long value) {
    NumberText number;
    number.text[0] = value < 0 ? '-' : ' ';
    // Negating in unsigned arithmetic also gives the right magnitude for the lowest long long,
    // whose positive value does not fit the signed type.
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    // The range given to to_chars ends one byte early, so the trailing space has room after the
    // longest number. 42 gives " 42 " and -42 gives "-42 ".
    char* end = std::to_chars(number.text + 1, number.text + sizeof number.text - 1, magnitude).ptr;
    *end++ = ' ';
    number.size = static_cast<std::size_t>(end - number.text);
    return number;
}

std::string format_number(long long value) { return std::string(number_text(value).view()); }

TextScreen::TextScreen(ScreenView& view, StdStreams& streams) : view_(view), streams_(streams) {
    for (auto& cell : frame_.cells) cell = ScreenCell{' ', normal_attribute};
}

void TextScreen::start() {
    redirected_ = !streams_.output_is_console();
    cursor_visible_ = false;
    key_labels_on_ = false;
    cursor_moved();
    view_.start();
}

void TextScreen::finish() {
    // The flag goes off before the redraw, so draw_key_labels only blanks the row and no labels
    // stay behind on the finished screen.
    if (key_labels_on_) {
        key_labels_on_ = false;
        draw_key_labels();
    }
    cursor_override_ = false;
    frame_.cursor_row = row_;
    frame_.cursor_column = column_;
    frame_.cursor_shown = true;
    frame_.cursor_shape = CursorShape::normal;
    streams_.flush_output();
    view_.finish(frame_);
}

void TextScreen::clear_screen() {
    // The loop leaves out the bottom row, which draw_key_labels then blanks or fills according to
    // the label flag.
    for (int row = 1; row < height_; ++row) blank_row(row);
    draw_key_labels();
    row_ = 1;
    column_ = 1;
    cursor_moved();
}

void TextScreen::locate(std::optional<int> row, std::optional<int> column,
                        std::optional<int> cursor) {
    if (cursor) {
        if (*cursor != 0 && *cursor != 1) raise_error(err::illegal_function_call);
        cursor_visible_ = *cursor == 1;
    }
    auto out_of_byte_range = [](std::optional<int> v) { return v && (*v < 0 || *v > 255); };
    if (out_of_byte_range(row) || out_of_byte_range(column))
        raise_error(err::illegal_function_call);
    int new_row = row.value_or(row_);
    int new_column = column.value_or(column_);
    // The bottom row can be chosen only while the key labels are off. Row and column are stored
    // after all the checks, so a refused position leaves the cursor where it was.
    if (row) {
        bool in_scroll_area = *row >= 1 && *row <= height_ - 1;
        bool label_row_free = *row == height_ && !key_labels_on_;
        if (!in_scroll_area && !label_row_free) raise_error(err::illegal_function_call);
    }
    if (column && (*column < 1 || *column > width_)) raise_error(err::illegal_function_call);
    row_ = new_row;
    column_ = new_column;
    cursor_moved();
}

void TextScreen::print_text(std::string_view text, bool end_line) {
    // One change for the view, however many steps the text takes.
    as_one_change([&] { put_text(text, end_line, false); });
}

void TextScreen::print_text(const PrintedText& item) {
    as_one_change([&] { put_text(item.text, item.end_line, item.plain); });
}

void TextScreen::put_text(std::string_view text, bool end_line, bool plain) {
    const int length = static_cast<int>(text.size());
    const int column = cursor_column();
    // Cells left on the row, the cursor's own included: on 80 columns, column 70 leaves 11, so a
    // text of 12 bytes starts a new line first. At column 1 a longer text stays and wraps as it is
    // printed.
    const int room = width_ - column + 1;
    // On a redirected output the column can lie past the row's end, where the
    // room is negative; an empty item still fits there.
    if (length > 0 && (text.size() >= 256 || length > room) && column != 1) new_line();
    if (!fits_as_plain_cells(text, plain)) {
        print_bytes(text);
    } else if (!text.empty()) {
        // What printing the bytes one by one leaves, with one look at the
        // cursor at the end: the page router prints a few rows per page.
        put_plain_cells(&frame_.at(row_, column_), text);
        // A text that fills the row leaves the column at width_ + 1. The wrap stays pending until
        // the next printable byte, or a line end, moves to the next row.
        column_ += length;
        cursor_moved();
    }
    if (end_line) new_line();
}

void TextScreen::print_texts(std::span<const PrintedText> texts) {
    // The batch goes out whole or not at all. On a false return nothing has been written and the
    // output column is unchanged, so printing item by item can start from the beginning.
    if (redirected_ && !echo_mode_ && put_texts_to_output(texts)) return;
    for (const PrintedText& item : texts) print_text(item.text, item.end_line);
}

bool TextScreen::put_texts_to_output(std::span<const PrintedText> texts) {
    std::array<std::uint8_t, 512> out;
    std::size_t used = 0;
    int column = output_column_;
    if (!texts_as_output(texts, column, out, used)) return false;
    streams_.write_output({out.data(), used});
    output_column_ = column;
    return true;
}

// Lays the texts out in `out` as a redirected print would send them. `column` and `used` are
// updated only on success; after a false return `out` may hold part of the texts, but the caller's
// counts still exclude it.
bool TextScreen::texts_as_output(std::span<const PrintedText> texts, int& column,
                                 std::span<std::uint8_t> out, std::size_t& used) const {
    int at = column;
    std::size_t size = used;
    auto end_line = [&] {
        out[size++] = 13;
        out[size++] = 10;
    };
    for (const PrintedText& item : texts) {
        // A text of 256 bytes or more starts a line of its own: left to print_text.
        if (item.text.size() >= 256 || size + item.text.size() + 4 > out.size() ||
            (!item.plain && !goes_out_unchanged(item.text)))
            return false;
        const int length = static_cast<int>(item.text.size());
        if (length > 0 && length > width_ - at + 1 && at != 1) {
            end_line();
            at = 1;
        }
        copy_short(out.data() + size, item.text.data(), item.text.size());
        size += item.text.size();
        at += length;
        if (item.end_line) {
            end_line();
            at = 1;
        }
    }
    column = at;
    used = size;
    return true;
}

std::optional<std::string> TextScreen::output_lines_of(std::span<const PrintedText> texts) const {
    std::array<std::uint8_t, 512> out;
    std::size_t used = 0;
    int column = 1;
    // Both the start and the end must be at column 1, so the result is made of whole lines and
    // fits wherever the output stands at column 1. An empty list gives an empty string.
    if (!texts_as_output(texts, column, out, used) || column != 1) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.data()), used);
}

bool TextScreen::fits_as_plain_cells(std::string_view text, bool plain) const {
    // Echoed and redirected text take other paths in print_char, and text past the row's end needs
    // the wrapping that put_printable does.
    if (echo_mode_ || redirected_ || column_ + static_cast<int>(text.size()) - 1 > width_)
        return false;
    // With `plain` set the bytes are not scanned, so the caller answers for there being no control
    // bytes among them; one would be drawn as a glyph.
    if (plain) return true;
    // The bytes that print_char takes as controls: 7, 9 to 13 and 28 to 31.
    constexpr std::uint32_t controls = 1u << 7 | 0x1fu << 9 | 0xfu << 28;
    return !has_byte_of(text, controls);
}

void TextScreen::print_bytes(std::string_view bytes) {
    if (redirected_ && !echo_mode_ && goes_out_unchanged(bytes)) {
        // What put_to_output does byte by byte, in one piece: a redirected
        // split prints a few rows for every page.
        streams_.write_output({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        // The bytes that count differently were ruled out above, so each one here moves the column
        // by one.
        output_column_ += static_cast<int>(bytes.size());
        return;
    }
    // One change for the view: the terminal as an output file prints a whole
    // page at a time.
    as_one_change([&] {
        for (char c : bytes) print_char(static_cast<std::uint8_t>(c));
    });
}

bool TextScreen::goes_out_unchanged(std::string_view bytes) {
    // The bytes that put_to_output drops, turns into others or counts apart.
    constexpr std::uint32_t special = 1u << 0 | 1u << 9 | 0xfu << 10;
    return !has_byte_of(bytes, special);
}

void TextScreen::echo_cells(std::string_view cells) {
    // While this is set, print_char draws on the grid even when output is redirected, and shows
    // control bytes other than 13 as glyphs.
    echo_mode_ = true;
    print_bytes(cells);
    echo_mode_ = false;
}

void TextScreen::print_char(std::uint8_t byte) {
    if (echo_mode_) {
        if (byte == 13)
            screen_new_line();
        else
            put_printable(byte);
        touched();
        return;
    }
    if (redirected_) {
        put_to_output(byte);
        return;
    }
    switch (byte) {
    case 7:
        sound_bell();
        break;
    case 9:
        // Puts at least one space, so a tab at a stop goes on to the next: from column 9 it fills
        // 9 to 16 and ends at 17. The second condition stops it at the row's end instead of
        // wrapping.
        do {
            put_printable(' ');
        } while (!is_tab_stop(column_) && column_ != width_ + 1);
        break;
    case 10:
    case 13:
        screen_new_line();
        break;
    case 11:
        row_ = 1;
        column_ = 1;
        break;
    case 12:
        clear_screen();
        break;
    case 28:
        // Past the last column the cursor goes to the start of the next row, but it does not
        // scroll: on the last scrolling row it stays put. Byte 29 mirrors this towards the top
        // left.
        if (column_ + 1 <= width_) {
            ++column_;
        } else if (row_ >= 1 && row_ < height_ - 1) {
            ++row_;
            column_ = 1;
        }
        break;
    case 29:
        if (column_ > 1) {
            --column_;
        } else if (row_ > 1 && row_ <= height_ - 1) {
            --row_;
            column_ = width_;
        }
        break;
    case 30:
        if (row_ > 1 && row_ <= height_ - 1) --row_;
        break;
    case 31:
        if (row_ >= 1 && row_ < height_ - 1) ++row_;
        break;
    default:
        put_printable(byte);
        break;
    }
    cursor_moved();
}

void TextScreen::new_line() {
    if (redirected_) {
        put_to_output(13);
        return;
    }
    screen_new_line();
}

void TextScreen::screen_new_line() {
    column_ = 1;
    // A cursor on the bottom row is first put on the last scrolling row, so the line end scrolls
    // the rows above and leaves the label row alone.
    if (row_ == height_) row_ = height_ - 1;
    if (row_ == height_ - 1)
        scroll_up();
    else
        ++row_;
    cursor_moved();
}

int TextScreen::cursor_column() const { return redirected_ ? output_column_ : column_; }

void TextScreen::place_cursor(int row, int column) {
    row_ = row;
    column_ = column;
    cursor_moved();
}

void TextScreen::show_cursor(CursorShape shape) {
    // The override stays in force until restore_cursor_visibility or finish clears it.
    cursor_override_ = true;
    frame_.cursor_shown = true;
    frame_.cursor_shape = shape;
    cursor_moved();
}

void TextScreen::hide_cursor() {
    cursor_override_ = true;
    frame_.cursor_shown = false;
    cursor_moved();
}

void TextScreen::restore_cursor_visibility() {
    cursor_override_ = false;
    cursor_moved();
}

void TextScreen::write_redirected(std::string_view bytes) {
    // Does not look at the redirection flag, so callers check output_redirected first.
    for (char c : bytes) put_to_output(static_cast<std::uint8_t>(c));
}

void TextScreen::sound_bell() {
    // The bell may wait for a tone, and the screen is complete before any wait.
    pass_held_change();
    if (bell_wait_) bell_wait_();
    view_.bell();
}

void TextScreen::draw_key_labels() {
    for (int column = 1; column <= width_; ++column)
        frame_.at(height_, column) = ScreenCell{' ', normal_attribute};
    if (key_labels_on_) {
        // One label for every 8 columns: on 80 columns, keys 1 to 10 at columns 1, 9 and so on up
        // to 73.
        for (int key = 1; key <= width_ / 8; ++key) {
            std::string label = std::to_string(key);
            for (std::size_t i = 0; i < label.size(); ++i)
                frame_.at(height_, (key - 1) * 8 + 1 + static_cast<int>(i)).glyph =
                    static_cast<std::uint8_t>(label[i]);
        }
    }
    touched();
}

void TextScreen::flush() {
    // The view gets the whole frame below, so a change still held back needs no separate notice.
    change_held_ = false;
    streams_.flush_output();
    view_.flush(frame_);
}

void TextScreen::put_printable(std::uint8_t byte) {
    // Wrapping only now, not when the row filled up, keeps a line end after a full row from
    // leaving an empty row.
    if (column_ == width_ + 1) screen_new_line();
    frame_.at(row_, column_) = ScreenCell{byte, normal_attribute};
    ++column_;
}

void TextScreen::put_to_output(std::uint8_t byte) {
    if (byte == 0) return;
    // Either byte alone gives a full CR LF, so a CR LF pair passed in would come out as two line
    // ends.
    if (byte == 10 || byte == 13) {
        static constexpr std::uint8_t line_end[] = {13, 10};
        streams_.write_output(line_end);
    } else {
        streams_.write_output(std::span<const std::uint8_t>(&byte, 1));
    }
    switch (byte) {
    case 9:
        // Moves to the next stop: columns 1 to 8 give 9, and 9 gives 17.
        output_column_ = (output_column_ - 1) / 8 * 8 + 9;
        break;
    case 10:
    case 11:
    case 12:
    case 13:
        output_column_ = 1;
        break;
    default:
        ++output_column_;
        break;
    }
}

void TextScreen::scroll_up() {
    // Going from the top down, each row is read before it is overwritten.
    for (int row = 1; row < height_ - 1; ++row)
        for (int column = 1; column <= width_; ++column)
            frame_.at(row, column) = frame_.at(row + 1, column);
    blank_row(height_ - 1);
}

void TextScreen::blank_row(int row) {
    for (int column = 1; column <= width_; ++column)
        frame_.at(row, column) = ScreenCell{' ', normal_attribute};
}

void TextScreen::pass_held_change() {
    // Without a held change the view is not called, so a change is reported once.
    if (!change_held_) return;
    change_held_ = false;
    view_.changed(frame_);
}

} // namespace foliator
