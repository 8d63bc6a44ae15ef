#pragma once

#include "platform/terminal/key_source.h"
#include "platform/terminal/screen_view.h"

#include <string>

namespace foliator {

class TextScreen;

// Where the line editor takes its keys from: the keyboard, or the bytes of a
// redirected standard input.
class EditKeys {
public:
    virtual ~EditKeys() = default;
    // Whether a key is already waiting; a source that is never waited on
    // answers yes, so typed bytes are put into the line in full batches.
    virtual bool key_waiting() = 0;
    // The next key, with the cursor shown in this shape while the source
    // waits. Does not return when the program has to end instead.
    virtual Key next_key(CursorShape shape) = 0;
};

// Longest line the editor accepts.
inline constexpr std::size_t max_line_length = 255;

// Edits one line from the screen cursor until Enter and returns all of it.
// Ctrl-C and Ctrl-Break stop the program. With show_line false the line is
// edited without being drawn.
std::string edit_line(TextScreen& screen, EditKeys& keys, bool show_line);

} // namespace foliator
