#pragma once

#include "platform/terminal/key_decoder.h"
#include "platform/text/locale_charset.h"

#include <string>
#include <vector>

namespace foliator {

// What the view sends a terminal for each thing it does, from the terminal's
// description, and the key sequences that description names.
struct TerminalCaps {
    std::string erase_all;   // home and clear the whole screen
    std::string move_cursor; // parameters: row and column from 0
    std::string cursor_off;
    std::string cursor_on;
    std::string plain;      // all attributes off
    std::string foreground; // parameter: ANSI colour number
    std::string background;
    std::string bright;
    std::string reversed;
    std::string blinking;
    std::string bell_sound;
    std::string underline_cursor; // the normal shape
    std::string block_cursor;     // the insert shape
    std::string own_cursor;       // the shape the terminal had
    int colours = 8;
    // Writing the bottom right cell scrolls the screen (an automatic margin
    // without the delayed wrap that xterm-like terminals have).
    bool last_cell_scrolls = false;
    LocaleCharset charset; // how cells are sent
    std::vector<KeySequence> keys;

    std::string cursor_to(int row, int column) const; // from 1
    // Cells in the terminal's own colours: brightness and reverse video
    // still show what colour would.
    void drop_colours() {
        foreground.clear();
        background.clear();
    }
};

// Whether the user asked for no colours: NO_COLOR set to anything but the
// empty string (no-color.org).
bool colours_declined(const char* no_color);

// The ANSI forms that nearly every terminal understands.
TerminalCaps ansi_terminal_caps(LocaleCharset charset = {});

// The terminal named `term` (TERM when null) on `fd`; its gaps are filled
// with the ANSI forms, and a terminal that cannot place its cursor gets them
// all.
TerminalCaps load_terminal_caps(const char* term, int fd, LocaleCharset charset = {});

} // namespace foliator
