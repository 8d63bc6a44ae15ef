/*
 * Builds the strings and key sequences for driving one terminal. Fixed ANSI forms come first and
 * the terminfo description is laid over them, so a text capability it lacks keeps its ANSI form;
 * the colour strings are instead cleared when fewer than eight colours are reported. Key sequences
 * come from the same description and are turned into PC keys through pc_key(). Lookups read
 * whichever description is loaded, so they have to fall between load() and unload().
 */
#include "platform/terminal/terminal_caps.h"

#include "platform/terminal/terminfo.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace foliator {

namespace {

struct KeyCapability {
    const char* name;
    NamedKey key;
};

constexpr KeyCapability plain_keys[] = {
    {"kcuu1", NamedKey::up},    {"kcud1", NamedKey::down},    {"kcub1", NamedKey::left},
    {"kcuf1", NamedKey::right}, {"khome", NamedKey::home},    {"kend", NamedKey::end},
    {"kpp", NamedKey::page_up}, {"knp", NamedKey::page_down}, {"kich1", NamedKey::insert},
    {"kdch1", NamedKey::del},   {"kb2", NamedKey::center},    {"kcbt", NamedKey::back_tab},
    {"kf1", NamedKey::f1},      {"kf2", NamedKey::f2},        {"kf3", NamedKey::f3},
    {"kf4", NamedKey::f4},      {"kf5", NamedKey::f5},        {"kf6", NamedKey::f6},
    {"kf7", NamedKey::f7},      {"kf8", NamedKey::f8},        {"kf9", NamedKey::f9},
    {"kf10", NamedKey::f10},    {"kf11", NamedKey::f11},      {"kf12", NamedKey::f12},
};

// Extended names, with a suffix 2 to 8 that is the xterm modifier parameter
// (kLFT5 is Ctrl-Left).
constexpr KeyCapability modified_keys[] = {
    {"kUP", NamedKey::up},       {"kDN", NamedKey::down},       {"kLFT", NamedKey::left},
    {"kRIT", NamedKey::right},   {"kHOM", NamedKey::home},      {"kEND", NamedKey::end},
    {"kPRV", NamedKey::page_up}, {"kNXT", NamedKey::page_down}, {"kIC", NamedKey::insert},
    {"kDC", NamedKey::del},
};

void add_key(std::vector<KeySequence>& keys, const std::string& bytes, NamedKey key,
             unsigned modifiers) {
    // Single bytes (kbs and the like) are not sequences.
    if (bytes.size() < 2 || bytes[0] != '\x1b') return;
    // A combination without a PC key is left out of the table, so the decoder's usual forms still
    // get to try those bytes.
    if (auto pc = pc_key(key, modifiers)) keys.push_back({bytes, *pc});
}

std::vector<KeySequence> terminal_keys() {
    std::vector<KeySequence> keys;
    for (const KeyCapability& cap : plain_keys) add_key(keys, terminfo::text(cap.name), cap.key, 0);
    for (const KeyCapability& cap : modified_keys) {
        // For kLFT, parameter 5 looks up "kLFT5", and from_parameter(5) gives 4, the ctrl bit.
        for (int parameter = 2; parameter <= 8; ++parameter) {
            std::string name = cap.name + std::to_string(parameter);
            add_key(keys, terminfo::text(name.c_str()), cap.key,
                    modifier::from_parameter(parameter));
        }
    }
    return keys;
}

// An empty value means the description lacks the capability, so the field keeps what it had. This
// also means fill() cannot clear a field.
void fill(std::string& field, std::string value) {
    if (!value.empty()) field = std::move(value);
}

// Matches by prefix, so a longer name that begins with "linux" counts too. With neither `term` nor
// TERM set the answer is false.
bool is_linux_console(const char* term) {
    if (!term) term = std::getenv("TERM");
    return term && std::string_view(term).starts_with("linux");
}

} // namespace

std::string TerminalCaps::cursor_to(int row, int column) const {
    // The capability counts from 0. In the ANSI form %i adds the one back: row 1, column 1 is
    // passed as 0, 0 and sent as "\x1b[1;1H".
    return terminfo::format(move_cursor, row - 1, column - 1);
}

TerminalCaps ansi_terminal_caps(LocaleCharset charset) {
    TerminalCaps caps;
    caps.erase_all = "\x1b[H\x1b[2J";
    caps.move_cursor = "\x1b[%i%p1%d;%p2%dH";
    caps.cursor_off = "\x1b[?25l";
    caps.cursor_on = "\x1b[?25h";
    caps.plain = "\x1b[m";
    caps.foreground = "\x1b[3%p1%dm";
    caps.background = "\x1b[4%p1%dm";
    caps.bright = "\x1b[1m";
    caps.reversed = "\x1b[7m";
    caps.blinking = "\x1b[5m";
    caps.bell_sound = "\a";
    // DECSCUSR: 3 a blinking underline, 1 a blinking block, 0 the default.
    caps.underline_cursor = "\x1b[3 q";
    caps.block_cursor = "\x1b[1 q";
    caps.own_cursor = "\x1b[0 q";
    caps.charset = charset;
    return caps;
}

bool colours_declined(const char* no_color) { return no_color != nullptr && *no_color != '\0'; }

TerminalCaps load_terminal_caps(const char* term, int fd, LocaleCharset charset) {
    TerminalCaps caps = ansi_terminal_caps(charset);
    if (!terminfo::load(term, fd)) return caps;
    // Without cup nothing else from the description is used, and `keys` stays empty. The
    // description is unloaded on this path as well.
    if (terminfo::text("cup").empty()) {
        terminfo::unload();
        return caps;
    }
    fill(caps.erase_all, terminfo::text("clear"));
    fill(caps.move_cursor, terminfo::text("cup"));
    fill(caps.cursor_off, terminfo::text("civis"));
    fill(caps.cursor_on, terminfo::text("cnorm"));
    fill(caps.plain, terminfo::text("sgr0"));
    fill(caps.bright, terminfo::text("bold"));
    fill(caps.reversed, terminfo::text("rev"));
    fill(caps.blinking, terminfo::text("blink"));
    fill(caps.bell_sound, terminfo::text("bel"));
    // A description without "colors" gives 0, which replaces the default of 8 and leads to the
    // branch that clears both colour strings.
    caps.colours = terminfo::number("colors");
    if (caps.colours >= 8) {
        fill(caps.foreground, terminfo::text("setaf"));
        fill(caps.background, terminfo::text("setab"));
    } else {
        caps.foreground.clear();
        caps.background.clear();
    }
    caps.last_cell_scrolls = terminfo::flag("am") && !terminfo::flag("xenl");
    // This test comes before Ss, so the console's own shapes win even if the description has Ss.
    if (is_linux_console(term)) {
        // The console's own shapes: 2 underline, 4 lower half, 0 default.
        caps.underline_cursor = "\x1b[?2c";
        caps.block_cursor = "\x1b[?4c";
        caps.own_cursor = "\x1b[?0c";
    } else if (std::string style = terminfo::text("Ss"); !style.empty()) {
        // Ss takes the shape number as its parameter, with the same numbers as the ANSI forms.
        // own_cursor keeps its ANSI form here.
        caps.underline_cursor = terminfo::format(style, 3);
        caps.block_cursor = terminfo::format(style, 1);
    }
    // Has to run before unload(), because terminal_keys() looks its names up in the loaded
    // description.
    caps.keys = terminal_keys();
    terminfo::unload();
    return caps;
}

} // namespace foliator
