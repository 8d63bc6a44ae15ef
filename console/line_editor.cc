#include "console/line_editor.h"

#include "console/text_screen.h"
#include "runtime/lifecycle.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>

namespace foliator {

namespace {

// Typed bytes gathered while more keys wait, put into the line with one redraw.
constexpr std::size_t max_batch = 16;

enum class Command {
    type,
    enter,
    delete_left,
    del,
    left,
    right,
    start,
    end,
    word_left,
    word_right,
    erase_to_end,
    erase_line,
    tab,
    insert,
    key_labels,
    brk,
    insert_off, // does nothing but turn the insert flag off
    bell,
    ignore, // not a key of the line editor
};

struct Binding {
    std::uint8_t code;
    Command command;
    bool operator==(std::uint8_t other) const { return code == other; }
};

// Ctrl-Left and the like, as character bytes.
constexpr Binding character_bindings[] = {
    {13, Command::enter},      {8, Command::delete_left}, {29, Command::left},
    {28, Command::right},      {11, Command::start},      {14, Command::end},
    {2, Command::word_left},   {6, Command::word_right},  {5, Command::erase_to_end},
    {27, Command::erase_line}, {21, Command::erase_line}, {9, Command::tab},
    {18, Command::insert},     {20, Command::key_labels}, {3, Command::brk},
    {10, Command::insert_off}, {7, Command::bell},        {12, Command::bell},
    {30, Command::bell},       {31, Command::bell},
};

constexpr Binding extended_bindings[] = {
    {scan::left, Command::left},
    {scan::right, Command::right},
    {scan::home, Command::start},
    {scan::end, Command::end},
    {scan::ctrl_left, Command::word_left},
    {scan::ctrl_right, Command::word_right},
    {scan::ctrl_end, Command::erase_to_end},
    {scan::insert, Command::insert},
    {scan::del, Command::del},
    {scan::f11, Command::ignore},
    {scan::f12, Command::ignore},
};

Command look_up(std::span<const Binding> bindings, std::uint8_t code, Command otherwise) {
    auto found = std::find(bindings.begin(), bindings.end(), code);
    return found == bindings.end() ? otherwise : found->command;
}

Command classify(Key key) {
    switch (key.kind) {
    case Key::Kind::character:
        return look_up(character_bindings, key.code, Command::type);
    case Key::Kind::extended:
        if (key.code >= scan::f1 && key.code <= scan::f10) return Command::ignore;
        // Any other extended key is refused with the bell.
        return look_up(extended_bindings, key.code, Command::bell);
    case Key::Kind::ctrl_break:
        return Command::brk;
    }
    return Command::ignore;
}

// The commands that turn the insert flag off before they act.
bool clears_insert(Command command) {
    constexpr Command clearing[] = {
        Command::enter,      Command::left,       Command::right,      Command::start,
        Command::end,        Command::word_left,  Command::word_right, Command::erase_to_end,
        Command::erase_line, Command::insert_off,
    };
    return std::find(std::begin(clearing), std::end(clearing), command) != std::end(clearing);
}

bool is_word_byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The line, the edit cursor and the picture of the line on the screen. The
// line occupies consecutive cells from where editing started, wrapping like
// printed text; the screen cursor is tracked as the index of the cell it
// stands on, and moved cell by cell.
class Editor {
public:
    Editor(TextScreen& screen, EditKeys& keys, bool show_line)
        : screen_(screen), keys_(keys), show_line_(show_line) {}

    std::string run() {
        settle_screen_cursor();
        for (;;) {
            if (!keys_.key_waiting()) put_batch();
            Key key = keys_.next_key(insert_ ? CursorShape::insert : CursorShape::normal);
            Command command = classify(key);
            if (command == Command::type) {
                if (batch_.size() == max_batch) put_batch();
                batch_.push_back(static_cast<char>(key.code));
                continue;
            }
            put_batch();
            if (clears_insert(command)) insert_ = false;
            if (command == Command::enter) {
                screen_.restore_cursor_visibility();
                return line_;
            }
            act(command);
        }
    }

private:
    void act(Command command) {
        const std::size_t length = line_.size();
        switch (command) {
        case Command::delete_left:
            if (cursor_ > 0) {
                --cursor_;
                remove_at(cursor_);
            } else if (length > 0) {
                remove_at(0);
            }
            break;
        case Command::del:
            if (cursor_ < length) remove_at(cursor_);
            break;
        case Command::left:
            if (cursor_ > 0) move_to(cursor_ - 1);
            break;
        case Command::right:
            if (cursor_ < length)
                move_to(cursor_ + 1);
            else
                type(" ");
            break;
        case Command::start:
            move_to(0);
            break;
        case Command::end:
            move_to(length);
            break;
        case Command::word_left:
            move_to(word_left());
            break;
        case Command::word_right:
            move_to(word_right());
            break;
        case Command::erase_to_end:
            line_.resize(cursor_);
            redraw_from(cursor_);
            break;
        case Command::erase_line:
            line_.clear();
            cursor_ = 0;
            redraw_from(0);
            break;
        case Command::tab:
            type(std::string(8 - cursor_ % 8, ' '));
            break;
        case Command::insert:
            insert_ = !insert_;
            break;
        case Command::key_labels:
            screen_.set_key_labels(!screen_.key_labels_on());
            screen_.draw_key_labels();
            break;
        case Command::brk:
            stop();
            break;
        case Command::bell:
            screen_.sound_bell();
            break;
        case Command::insert_off:
        case Command::ignore:
        case Command::type:
        case Command::enter:
            break;
        }
    }

    void put_batch() {
        if (batch_.empty()) return;
        type(batch_);
        batch_.clear();
    }

    // Either all of the bytes go into the line or, past the longest line,
    // none of them.
    void type(std::string_view bytes) {
        const std::size_t grown =
            insert_ ? line_.size() + bytes.size() : std::max(line_.size(), cursor_ + bytes.size());
        if (grown > max_line_length) {
            screen_.sound_bell();
            return;
        }
        const std::size_t from = cursor_;
        if (insert_)
            line_.insert(cursor_, bytes);
        else
            line_.replace(cursor_, std::min(bytes.size(), line_.size() - cursor_), bytes);
        cursor_ += bytes.size();
        redraw_from(from);
    }

    void remove_at(std::size_t at) {
        line_.erase(at, 1);
        redraw_from(at);
    }

    std::size_t word_left() const {
        std::size_t at = cursor_;
        while (at > 0 && !is_word_byte(line_[at - 1])) --at;
        while (at > 0 && is_word_byte(line_[at - 1])) --at;
        return at;
    }

    std::size_t word_right() const {
        std::size_t at = cursor_;
        while (at < line_.size() && is_word_byte(line_[at])) ++at;
        while (at < line_.size() && !is_word_byte(line_[at])) ++at;
        return at;
    }

    // The screen cursor goes to the line's end by writing the rest of the
    // line again, so the break message follows the typed line.
    [[noreturn]] void stop() {
        if (show_line_) write_cells(std::string_view(line_).substr(cursor_));
        screen_.restore_cursor_visibility();
        break_program();
    }

    void move_to(std::size_t index) {
        cursor_ = index;
        if (show_line_) step_screen_cursor_to(cursor_);
    }

    // Writes the line from the first changed byte to its end, blanks the
    // cells that a shorter line no longer covers, and steps back to the edit
    // cursor.
    void redraw_from(std::size_t from) {
        if (!show_line_) return;
        step_screen_cursor_to(from);
        std::string cells = line_.substr(from);
        if (shown_length_ > line_.size()) cells.append(shown_length_ - line_.size(), ' ');
        write_cells(cells);
        shown_length_ = line_.size();
        settle_screen_cursor();
    }

    void write_cells(std::string_view cells) {
        screen_.echo_cells(cells);
        screen_index_ += cells.size();
    }

    // A screen cursor left at the pending-wrap position can only stand for
    // the cell after the line's end: a space written there brings it to the
    // start of the next row, scrolling like any printed text.
    void settle_screen_cursor() {
        if (!show_line_) return;
        if (screen_index_ == cursor_ && at_pending_wrap()) write_cells(" ");
        step_screen_cursor_to(cursor_);
    }

    bool at_pending_wrap() const {
        return screen_.screen_cursor_column() == screen_.screen_width() + 1;
    }

    void step_screen_cursor_to(std::size_t index) {
        const int width = screen_.screen_width();
        int row = screen_.cursor_row();
        int column = screen_.screen_cursor_column();
        for (; screen_index_ > index; --screen_index_) {
            if (column > 1) {
                --column;
            } else {
                --row;
                column = width;
            }
        }
        for (; screen_index_ < index; ++screen_index_) {
            if (column < width) {
                ++column;
            } else {
                ++row;
                column = 1;
            }
        }
        screen_.place_cursor(row, column);
    }

    TextScreen& screen_;
    EditKeys& keys_;
    const bool show_line_;
    std::string line_;
    std::size_t cursor_ = 0;
    bool insert_ = false;
    std::string batch_;
    std::size_t screen_index_ = 0; // the line's cell under the screen cursor
    std::size_t shown_length_ = 0; // bytes of the line drawn on the screen
};

} // namespace

std::string edit_line(TextScreen& screen, EditKeys& keys, bool show_line) {
    return Editor(screen, keys, show_line).run();
}

} // namespace foliator
