/*
 * Turns a test's text into keys in one pass from left to right. key_script hands what stands
 * between angle brackets to named_key, which looks in a fixed table first and then works out Ctrl
 * combinations. A name that fits neither throws, so a misspelt script stops the test.
 */
#include "support/key_script.h"

#include <map>
#include <stdexcept>
#include <string>

namespace foliator::testing {

namespace {

Key named_key(const std::string& name) {
    static const std::map<std::string, Key> keys{
        {"enter", Key::character(13)},
        {"bs", Key::character(8)},
        {"tab", Key::character(9)},
        {"esc", Key::character(27)},
        {"left", Key::extended(scan::left)},
        {"right", Key::extended(scan::right)},
        {"home", Key::extended(scan::home)},
        {"end", Key::extended(scan::end)},
        {"ins", Key::extended(scan::insert)},
        {"del", Key::extended(scan::del)},
        {"up", Key::extended(scan::up)},
        {"down", Key::extended(scan::down)},
        {"pgup", Key::extended(scan::page_up)},
        {"c-left", Key::extended(scan::ctrl_left)},
        {"c-right", Key::extended(scan::ctrl_right)},
        {"c-end", Key::extended(scan::ctrl_end)},
        {"f1", Key::extended(scan::f1)},
        {"f12", Key::extended(scan::f12)},
        {"break", Key::ctrl_break()},
    };
    if (auto it = keys.find(name); it != keys.end()) return it->second;
    if (name.size() == 3 && name.starts_with("c-")) {
        const char c = name[2];
        // Ctrl with a letter is the letter's place in the alphabet: c-c gives 'c' - 'a' + 1 = 3.
        if (c >= 'a' && c <= 'z') return Key::character(static_cast<std::uint8_t>(c - 'a' + 1));
        // From [ to _ the code is the character less 64: c-[ gives 91 - 64 = 27, the same key as
        // esc.
        if (c >= '[' && c <= '_') return Key::character(static_cast<std::uint8_t>(c - '@'));
    }
    throw std::invalid_argument("unknown key <" + name + ">");
}

} // namespace

std::vector<Key> key_script(std::string_view text) {
    std::vector<Key> keys;
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::size_t close = text[at] == '<' ? text.find('>', at) : std::string_view::npos;
        // A < with no > after it, or with nothing in between, is typed as itself, so <> gives two
        // keys.
        if (close != std::string_view::npos && close > at + 1) {
            keys.push_back(named_key(std::string(text.substr(at + 1, close - at - 1))));
            at = close;
        } else {
            keys.push_back(Key::character(static_cast<std::uint8_t>(text[at])));
        }
    }
    return keys;
}

} // namespace foliator::testing
