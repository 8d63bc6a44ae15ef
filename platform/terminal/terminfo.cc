/*
 * Wraps the ncurses terminfo calls around one description, held in the library's global cur_term.
 * Loading replaces the previous description, and the lookups give empty, 0 or false while none is
 * loaded.
 */
#include "platform/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

namespace foliator::terminfo {

namespace {

// Padding ($<5>, $<2*/>) is for hardware terminals of long ago; sent as it
// stands it would show up as text.
std::string without_padding(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while (*end && *end != '>') ++end;
            // ESC [H$<5>ESC [J becomes ESC [HESC [J. A "$<" that is never closed is not padding
            // and is copied as text.
            if (*end == '>') {
                p = end;
                continue;
            }
        }
        out.push_back(*p);
    }
    return out;
}

} // namespace

bool load(const char* term, int fd) {
    unload();
    // Has to precede setupterm, which otherwise leaves out extended names such as kLFT5.
    use_extended_names(TRUE);
    int status = 0;
    // Passing a status pointer makes setupterm return an error; with a null one it would print a
    // message and exit.
    return setupterm(term, fd, &status) == OK;
}

void unload() {
    if (cur_term != nullptr) del_curterm(cur_term);
    cur_term = nullptr;
}

std::string text(const char* name) {
    if (cur_term == nullptr) return {};
    char* value = tigetstr(name);
    // A null means the capability is absent, and -1 that the name is not a string capability.
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    return without_padding(value);
}

int number(const char* name) {
    if (cur_term == nullptr) return 0;
    int value = tigetnum(name);
    return value > 0 ? value : 0;
}

bool flag(const char* name) { return cur_term != nullptr && tigetflag(name) > 0; }

std::string format(const std::string& capability, int first, int second) {
    if (capability.empty()) return {};
    // The result lies in a buffer that the library reuses, hence the copy.
    char* value = tiparm(capability.c_str(), first, second);
    return value ? std::string(value) : std::string();
}

} // namespace foliator::terminfo
