#pragma once

#include "platform/process/std_streams.h"
#include "platform/terminal/screen_view.h"
#include "runtime/run_time_error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace foliator {

// The 80 x 25 text screen: the grid of cells, the cursor and the key label
// row, shared by every console operation. Row 25 lies outside the scroll area.
// When standard output is redirected, printed bytes go there instead, while
// clearing, locating and the bell still act on the screen.
// One text for print_texts: what print_text takes.
struct PrintedText {
    std::string_view text;
    bool end_line;
    bool plain = false; // known to hold no byte below 32 (a label, a number)
};

// The bytes as cells of the normal attribute, from `cells` on.
void put_plain_cells(ScreenCell* cells, std::string_view text);

class TextScreen {
public:
    TextScreen(ScreenView& view, StdStreams& streams);

    // Start step: takes the display over; nothing visible changes yet.
    void start();
    // End-of-program step: key labels off, cursor shown in its start shape,
    // display given back with the last picture left on it.
    void finish();

    void clear_screen();
    // Any argument may be absent. Raises 5 on a refused argument.
    void locate(std::optional<int> row, std::optional<int> column,
                std::optional<int> cursor = std::nullopt);
    // Both given, the cursor as it is: the progress rows' call after every
    // page, inline.
    void locate(int row, int column) {
        const bool in_scroll_area = row >= 1 && row <= height_ - 1;
        const bool label_row_free = row == height_ && !key_labels_on_;
        if ((!in_scroll_area && !label_row_free) || column < 1 || column > width_)
            raise_error(err::illegal_function_call);
        row_ = row;
        column_ = column;
        cursor_moved();
    }
    void print_text(std::string_view text, bool end_line);
    // The same, with no look for controls in a text known to hold none.
    void print_text(const PrintedText& item);
    // The texts one after another, each as print_text prints it; to a
    // redirected output they go in one write.
    void print_texts(std::span<const PrintedText> texts);
    void print_char(std::uint8_t byte);
    // Each byte as print_char takes it, controls included.
    void print_bytes(std::string_view bytes);
    void print_bytes(std::span<const std::uint8_t> bytes) {
        print_bytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }
    void new_line();

    int cursor_column() const;
    int screen_width() const { return width_; }

    // For the line editor.
    int cursor_row() const { return row_; }
    int screen_cursor_column() const { return column_; }
    void place_cursor(int row, int column); // no checks
    void show_cursor(CursorShape shape);
    void hide_cursor();
    void restore_cursor_visibility(); // back to what cursor_visible says
    bool cursor_visible() const { return cursor_visible_; }
    // The line editor's echo of typed characters: every byte shows as its
    // glyph, controls included, and only a carriage return starts a new row.
    void echo_cells(std::string_view cells);
    // A new line on the screen grid alone, even while output is redirected.
    void screen_new_line();
    // Bytes for a redirected standard output, bypassing the screen.
    void write_redirected(std::string_view bytes);
    bool output_redirected() const { return redirected_; }
    // Whether a change of the screen now would be drawn at once. While it
    // would not, a step whose cells a later step covers may be left out:
    // nothing of it could be seen.
    bool change_shows() const { return grouped_ == 0 && view_.draws_on_change(); }
    // Cells of the normal attribute at a place of the grid, with no move of
    // the cursor and no word to the view: what a left-out step leaves that
    // the next steps do not cover. The text must hold no control byte and
    // fit in the row.
    void put_cells_unseen(int row, int column, std::string_view text) {
        put_plain_cells(&frame_.at(row, column), text);
    }
    // What print_texts sends a redirected output for `texts` when the output
    // column is 1, if the texts leave it at 1 again (the last one ends the
    // line); none when a text takes more than copying its bytes.
    std::optional<std::string> output_lines_of(std::span<const PrintedText> texts) const;
    // Bytes made of such lines, to the redirected output as they stand.
    void write_output_lines(std::span<const std::uint8_t> bytes) {
        streams_.write_output(bytes);
        output_column_ = 1;
    }
    void sound_bell();
    bool key_labels_on() const { return key_labels_on_; }
    void set_key_labels(bool on) { key_labels_on_ = on; }
    void draw_key_labels();

    // The tone generator makes the bell wait while a tone sounds.
    void set_bell_wait(std::function<void()> wait) { bell_wait_ = std::move(wait); }

    const ScreenFrame& frame() const { return frame_; }
    // Draws everything pending; called before any wait for a key.
    void flush();
    // For long work between waits: what the view held back reaches the
    // terminal once it falls due. Costs a look at the clock.
    void keep_current() {
        pass_held_change();
        view_.keep_current();
    }

private:
    void put_text(std::string_view text, bool end_line, bool plain);
    // print_texts on a redirected output; false, with nothing done, when a
    // text takes more than copying its bytes.
    bool put_texts_to_output(std::span<const PrintedText> texts);
    // The bytes of print_texts on a redirected output from `column` on, into
    // `out`, which `used` then tells; false when a text takes more than
    // copying its bytes or `out` would overflow. `column` follows the texts.
    bool texts_as_output(std::span<const PrintedText> texts, int& column,
                         std::span<std::uint8_t> out, std::size_t& used) const;
    void put_printable(std::uint8_t byte);
    // Whether the text lands in cells of the current row with no byte that
    // prints as a control (none where `plain`).
    bool fits_as_plain_cells(std::string_view text, bool plain) const;
    // Whether a redirected output takes the bytes as they are, each one column.
    static bool goes_out_unchanged(std::string_view bytes);
    void put_to_output(std::uint8_t byte);
    void scroll_up();
    void blank_row(int row);
    // Inline: the progress rows of a split move the cursor twice a page.
    void cursor_moved() {
        frame_.cursor_row = row_;
        frame_.cursor_column = column_;
        if (!cursor_override_) {
            frame_.cursor_shown = cursor_visible_;
            frame_.cursor_shape = CursorShape::normal;
        }
        touched();
    }
    void touched() {
        if (grouped_ > 0) {
            change_held_ = true;
            return;
        }
        view_.changed(frame_);
    }
    // The changes that `steps` make reach the view as one change at the end:
    // a call that takes many steps costs the view's throttle one look at the
    // clock rather than one a step. A step that may wait passes what is held
    // to the view before it waits (see sound_bell).
    template <typename Steps> void as_one_change(Steps&& steps) {
        ++grouped_;
        try {
            steps();
        } catch (...) {
            --grouped_;
            throw;
        }
        if (--grouped_ == 0) pass_held_change();
    }
    void pass_held_change();

    ScreenView& view_;
    StdStreams& streams_;
    ScreenFrame frame_;
    std::function<void()> bell_wait_;
    int width_ = screen_width_cells;
    int height_ = screen_height_cells;
    int row_ = 1;
    int column_ = 1;
    int output_column_ = 1; // column on a redirected standard output
    bool redirected_ = false;
    bool cursor_visible_ = false;
    bool key_labels_on_ = false;
    bool echo_mode_ = false;
    bool cursor_override_ = false; // the line editor shows the cursor itself
    int grouped_ = 0;              // as_one_change calls under way
    bool change_held_ = false;     // a change the view has not been told of yet
};

// The number format of the screen: a sign position, the digits, one space.
struct NumberText {
    char text[24];
    std::size_t size;
    std::string_view view() const { return {text, size}; }
};
NumberText number_text(long long value);
std::string format_number(long long value);

} // namespace foliator
