/*
 * Wraps a libvterm screen so that tests can feed it bytes and read back what shows. feed changes
 * the screen and, through the static callbacks, the public counters and cursor fields; cell, glyph
 * and cursor read the state left. The callbacks reach the object by the address given in the
 * constructor, so it must stay in place.
 */
#include "support/emulated_terminal.h"

namespace foliator::testing {

// The entries are matched by position to libvterm's struct, so their order must not change; a null
// means the event is ignored.
const VTermScreenCallbacks EmulatedTerminal::callbacks = {nullptr,
                                                          nullptr,
                                                          nullptr,
                                                          &EmulatedTerminal::settermprop,
                                                          &EmulatedTerminal::bell,
                                                          nullptr,
                                                          &EmulatedTerminal::pushline,
                                                          nullptr};

EmulatedTerminal::EmulatedTerminal(int rows, int columns) : vt_(vterm_new(rows, columns)) {
    // Without this, bytes 0x80 to 0x9F would be taken as controls.
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // libvterm wants a reset before the screen is first used.
    vterm_screen_reset(screen_, 1);
}

// This frees the screen too, so screen_ needs no call of its own.
EmulatedTerminal::~EmulatedTerminal() { vterm_free(vt_); }

void EmulatedTerminal::feed(std::string_view bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
}

VTermScreenCell EmulatedTerminal::cell(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
}

char32_t EmulatedTerminal::glyph(int row, int column) const {
    // Only the base character is taken; combining marks after it are left out.
    char32_t c = cell(row, column).chars[0];
    return c == 0 ? U' ' : c;
}

std::pair<int, int> EmulatedTerminal::cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row + 1, pos.col + 1};
}

int EmulatedTerminal::settermprop(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<EmulatedTerminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = value->boolean;
    if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape = value->number;
    return 1;
}

int EmulatedTerminal::bell(void* user) {
    ++static_cast<EmulatedTerminal*>(user)->bells;
    return 1;
}

int EmulatedTerminal::pushline(int, const VTermScreenCell*, void* user) {
    ++static_cast<EmulatedTerminal*>(user)->scrolled;
    return 1;
}

int colour_index(const VTermColor& colour) {
    // The default flags are kept apart from the colour's type, so a default colour may also look
    // indexed and must be ruled out first.
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1;
}

} // namespace foliator::testing
