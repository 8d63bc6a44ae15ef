#pragma once

#include "platform/terminal/key_source.h"
#include "platform/text/locale_charset.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foliator {

// The keys that terminals send as escape sequences, before modifiers.
enum class NamedKey : std::uint8_t {
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    center,
    back_tab,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
};

namespace modifier {
inline constexpr unsigned shift = 1, alt = 2, ctrl = 4, meta = 8;
// The bits of an xterm modifier parameter (2 Shift, 3 Alt, 5 Ctrl, ...).
inline constexpr unsigned from_parameter(int parameter) {
    return parameter > 1 ? static_cast<unsigned>(parameter - 1) : 0;
}
} // namespace modifier

// The PC key of a named key held with modifiers, if the PC keyboard has one.
std::optional<Key> pc_key(NamedKey key, unsigned modifiers);

// A key sequence that the terminal's own description names.
struct KeySequence {
    std::string bytes;
    Key key;
};

// Turns the bytes a terminal sends into keys. Time comes in from outside, so
// that a lone Esc can be told from the start of a sequence: the bytes of one
// key arrive together, a person's next key much later.
class KeyDecoder {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        int erase_character = 127; // becomes Backspace; -1 for none
        std::chrono::milliseconds escape_delay{40};
        std::vector<KeySequence> terminal_keys; // tried before the usual forms
        LocaleCharset charset;                  // what typed characters are in
    };

    explicit KeyDecoder(Options options);

    // Bytes read at `now`; gives the keys they complete. They continue what
    // is pending however late they are read: bytes that waited unread since
    // they came belong together.
    std::vector<Key> feed(std::string_view bytes, Clock::time_point now);
    // Nothing more could be read up to `now`: settles what waited longer than
    // the escape delay (a lone Esc, or an unfinished sequence, which is
    // dropped).
    std::vector<Key> expire(Clock::time_point now);
    // When expire() will have something to settle.
    std::optional<Clock::time_point> deadline() const;
    // Forgets bytes not yet made into keys.
    void discard() { pending_.clear(); }

private:
    struct Step {
        bool complete = false;
        std::size_t length = 0;
        std::optional<Key> key;
    };

    void run(bool settle, std::vector<Key>& keys);
    Step step(std::string_view bytes, bool settle) const;
    Step escape_step(std::string_view bytes, bool settle) const;
    std::optional<Step> table_step(std::string_view bytes, bool settle) const;
    static Step linux_function_step(std::string_view bytes, bool settle);
    static Step control_sequence_step(std::string_view bytes, bool settle);
    static Step ss3_step(std::string_view bytes, bool settle);
    static Step unfinished_step(std::string_view bytes, bool settle);
    Step alt_prefix_step(std::string_view bytes, bool settle) const;
    Step plain_step(std::uint8_t byte) const;

    Options options_;
    std::string pending_;
    Clock::time_point last_byte_{};
};

// The escape delay: ESCDELAY (milliseconds) when set, else the default.
std::chrono::milliseconds escape_delay_from_environment();

} // namespace foliator
