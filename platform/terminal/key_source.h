#pragma once

#include <cstdint>
#include <optional>

namespace foliator {

// One key press as the program knows keys: a character byte, an extended key
// named by its PC scan code, or Ctrl-Break.
struct Key {
    enum class Kind : std::uint8_t { character, extended, ctrl_break };
    Kind kind = Kind::character;
    std::uint8_t code = 0; // the byte, or the scan code

    static Key character(std::uint8_t byte) { return {Kind::character, byte}; }
    static Key extended(std::uint8_t scan) { return {Kind::extended, scan}; }
    static Key ctrl_break() { return {Kind::ctrl_break, 0}; }
    bool operator==(const Key&) const = default;
};

// PC scan codes of the extended keys the program tells apart.
namespace scan {
inline constexpr std::uint8_t f1 = 59, f10 = 68, f11 = 133, f12 = 134;
inline constexpr std::uint8_t home = 71, up = 72, page_up = 73, left = 75, right = 77;
inline constexpr std::uint8_t end = 79, down = 80, page_down = 81, insert = 82, del = 83;
inline constexpr std::uint8_t shift_tab = 15;
inline constexpr std::uint8_t ctrl_left = 115, ctrl_right = 116, ctrl_end = 117;
inline constexpr std::uint8_t ctrl_page_down = 118, ctrl_home = 119, ctrl_page_up = 132;
} // namespace scan

// The keyboard. Keys typed ahead wait in order until taken.
class KeySource {
public:
    virtual ~KeySource() = default;
    // Whether a key is waiting, without waiting.
    virtual bool key_waiting() = 0;
    // The next key, waiting for one. Empty when a signal asks the program to
    // end while it waits (the caller ends the program, see host_signals.h).
    virtual std::optional<Key> next_key() = 0;
    // Drops every key typed and not yet taken.
    virtual void discard_typed() = 0;
};

} // namespace foliator
