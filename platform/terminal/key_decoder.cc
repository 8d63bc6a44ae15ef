#include "platform/terminal/key_decoder.h"

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace foliator {

namespace {

constexpr std::uint8_t esc = 27;
// Longer than any key sequence; a run this long without its end is noise.
constexpr std::size_t longest_sequence = 32;

struct PcCodes {
    std::uint8_t plain, shift, ctrl, alt; // 0: the PC has no such key
};

// In the order of NamedKey.
constexpr std::array<PcCodes, 24> pc_codes = {{
    {72, 72, 141, 152},   // up
    {80, 80, 145, 160},   // down
    {75, 75, 115, 155},   // left
    {77, 77, 116, 157},   // right
    {71, 71, 119, 151},   // home
    {79, 79, 117, 159},   // end
    {73, 73, 132, 153},   // page up
    {81, 81, 118, 161},   // page down
    {82, 82, 146, 162},   // insert
    {83, 83, 147, 163},   // delete
    {76, 76, 143, 0},     // keypad 5
    {15, 15, 148, 165},   // shift-tab
    {59, 84, 94, 104},    // f1
    {60, 85, 95, 105},    // f2
    {61, 86, 96, 106},    // f3
    {62, 87, 97, 107},    // f4
    {63, 88, 98, 108},    // f5
    {64, 89, 99, 109},    // f6
    {65, 90, 100, 110},   // f7
    {66, 91, 101, 111},   // f8
    {67, 92, 102, 112},   // f9
    {68, 93, 103, 113},   // f10
    {133, 135, 137, 139}, // f11
    {134, 136, 138, 140}, // f12
}};

NamedKey function_key(int number) {
    return static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + number - 1);
}

// Alt with a character key: the scan code of the key that types it on a US
// keyboard, shifted or not.
std::optional<Key> alt_key(std::uint8_t byte) {
    static constexpr std::string_view rows[] = {"qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    static constexpr std::string_view shifted_rows[] = {"QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                                        "|ZXCVBNM<>?"};
    static constexpr std::uint8_t row_start[] = {16, 30, 43};
    for (int r = 0; r < 3; ++r) {
        auto at = rows[r].find(static_cast<char>(byte));
        if (at == std::string_view::npos) at = shifted_rows[r].find(static_cast<char>(byte));
        if (at != std::string_view::npos)
            return Key::extended(static_cast<std::uint8_t>(row_start[r] + at));
    }
    static constexpr std::string_view digits = "1234567890-=", shifted_digits = "!@#$%^&*()_+";
    auto at = digits.find(static_cast<char>(byte));
    if (at == std::string_view::npos) at = shifted_digits.find(static_cast<char>(byte));
    if (at != std::string_view::npos) return Key::extended(static_cast<std::uint8_t>(120 + at));
    switch (byte) {
    case 13:
        return Key::extended(28); // Alt-Enter
    case 9:
        return Key::extended(165); // Alt-Tab
    case 8:
    case 127:
        return Key::extended(14); // Alt-Backspace
    default:
        return std::nullopt;
    }
}

// The same key held with Alt as well, if the PC keyboard has one.
std::optional<Key> with_alt(Key key) {
    if (key.kind == Key::Kind::character) return alt_key(key.code);
    if (key.kind != Key::Kind::extended) return std::nullopt;
    for (const PcCodes& codes : pc_codes) {
        if (key.code == codes.plain || key.code == codes.shift || key.code == codes.ctrl ||
            key.code == codes.alt)
            return codes.alt != 0 ? std::optional(Key::extended(codes.alt)) : std::nullopt;
    }
    return std::nullopt;
}

bool is_parameter(std::uint8_t c) { return c >= 0x30 && c <= 0x3F; }
bool is_intermediate(std::uint8_t c) { return c >= 0x20 && c <= 0x2F; }
bool is_final(std::uint8_t c) { return c >= 0x40 && c <= 0x7E; }

// The numbers of a parameter string; empty when it is not plain numbers.
std::optional<std::vector<int>> numbers(std::string_view text) {
    std::vector<int> values{0};
    for (char c : text) {
        if (c == ';') {
            values.push_back(0);
        } else if (c >= '0' && c <= '9') {
            values.back() = std::min(values.back() * 10 + (c - '0'), 100000);
        } else {
            return std::nullopt;
        }
    }
    return values;
}

std::optional<NamedKey> letter_key(char final) {
    switch (final) {
    case 'A':
        return NamedKey::up;
    case 'B':
        return NamedKey::down;
    case 'C':
        return NamedKey::right;
    case 'D':
        return NamedKey::left;
    case 'H':
        return NamedKey::home;
    case 'F':
        return NamedKey::end;
    case 'E':
    case 'G':
        return NamedKey::center;
    case 'Z':
        return NamedKey::back_tab;
    case 'P':
        return NamedKey::f1;
    case 'Q':
        return NamedKey::f2;
    case 'R':
        return NamedKey::f3;
    case 'S':
        return NamedKey::f4;
    default:
        return std::nullopt;
    }
}

// The keys of CSI n ~. The numbers past F12 are the shifted function keys of
// the Linux console and rxvt (Shift-F1 and Shift-F2 share F11's and F12's).
std::optional<Key> tilde_key(int number, unsigned modifiers) {
    switch (number) {
    case 1:
    case 7:
        return pc_key(NamedKey::home, modifiers);
    case 2:
        return pc_key(NamedKey::insert, modifiers);
    case 3:
        return pc_key(NamedKey::del, modifiers);
    case 4:
    case 8:
        return pc_key(NamedKey::end, modifiers);
    case 5:
        return pc_key(NamedKey::page_up, modifiers);
    case 6:
        return pc_key(NamedKey::page_down, modifiers);
    case 23:
        return pc_key(NamedKey::f11, modifiers);
    case 24:
        return pc_key(NamedKey::f12, modifiers);
    default:
        break;
    }
    if (number >= 11 && number <= 15) return pc_key(function_key(number - 10), modifiers);
    if (number >= 17 && number <= 21) return pc_key(function_key(number - 11), modifiers);
    static constexpr int shifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 0; i < 8; ++i)
        if (number == shifted[i]) return pc_key(function_key(i + 3), modifiers | modifier::shift);
    return std::nullopt;
}

std::optional<Key> csi_key(std::string_view parameters, std::string_view intermediates,
                           char final) {
    auto values = numbers(parameters);
    if (!values) return std::nullopt;
    unsigned modifiers = values->size() >= 2 ? modifier::from_parameter((*values)[1]) : 0;
    if (intermediates == "$") return tilde_key(values->front(), modifiers | modifier::shift);
    if (!intermediates.empty()) return std::nullopt;
    if (auto key = letter_key(final)) return pc_key(*key, modifiers);
    switch (final) {
    case '~':
        return tilde_key(values->front(), modifiers);
    case '^':
        return tilde_key(values->front(), modifiers | modifier::ctrl);
    case '@':
        return tilde_key(values->front(), modifiers | modifier::ctrl | modifier::shift);
    default:
        return std::nullopt;
    }
}

std::optional<Key> ss3_key(std::string_view parameters, char final) {
    auto values = numbers(parameters);
    if (!values) return std::nullopt;
    // Some terminals put the modifier straight after SS3 (ESC O 5 D).
    int parameter = values->size() >= 2 ? (*values)[1] : values->front();
    unsigned modifiers = modifier::from_parameter(parameter);
    if (auto key = letter_key(final); key && final != 'G' && final != 'Z')
        return pc_key(*key, modifiers);
    switch (final) {
    case 'a':
        return pc_key(NamedKey::up, modifier::ctrl);
    case 'b':
        return pc_key(NamedKey::down, modifier::ctrl);
    case 'c':
        return pc_key(NamedKey::right, modifier::ctrl);
    case 'd':
        return pc_key(NamedKey::left, modifier::ctrl);
    case 'M':
        return Key::character(13);
    case 'X':
        return Key::character('=');
    default:
        break;
    }
    // The application keypad: * + , - . / and the digits.
    if (final >= 'j' && final <= 'y')
        return Key::character(static_cast<std::uint8_t>(final - 'j' + '*'));
    return std::nullopt;
}

} // namespace

std::optional<Key> pc_key(NamedKey key, unsigned modifiers) {
    const PcCodes& codes = pc_codes[static_cast<std::size_t>(key)];
    std::uint8_t code = codes.plain;
    if (modifiers & (modifier::alt | modifier::meta)) {
        code = codes.alt;
    } else if (modifiers & modifier::ctrl) {
        code = codes.ctrl;
    } else if (modifiers & modifier::shift) {
        code = codes.shift;
    }
    if (code == 0) return std::nullopt;
    return Key::extended(code);
}

KeyDecoder::KeyDecoder(Options options) : options_(std::move(options)) {}

std::vector<Key> KeyDecoder::feed(std::string_view bytes, Clock::time_point now) {
    std::vector<Key> keys;
    if (bytes.empty()) return keys;
    pending_.append(bytes);
    last_byte_ = now;
    run(false, keys);
    return keys;
}

std::vector<Key> KeyDecoder::expire(Clock::time_point now) {
    std::vector<Key> keys;
    if (auto due = deadline(); due && now >= *due) run(true, keys);
    return keys;
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::deadline() const {
    if (pending_.empty()) return std::nullopt;
    return last_byte_ + options_.escape_delay;
}

void KeyDecoder::run(bool settle, std::vector<Key>& keys) {
    std::size_t done = 0;
    while (done < pending_.size()) {
        Step s = step(std::string_view(pending_).substr(done), settle);
        if (!s.complete) break;
        if (s.key) keys.push_back(*s.key);
        done += s.length;
    }
    pending_.erase(0, done);
}

KeyDecoder::Step KeyDecoder::step(std::string_view bytes, bool settle) const {
    auto lead = static_cast<std::uint8_t>(bytes[0]);
    if (lead == esc) return escape_step(bytes, settle);
    if (lead < 0x80) return plain_step(lead);

    const utf8::Decoded decoded = options_.charset.decode(bytes);
    switch (decoded.kind) {
    case utf8::Decoded::Kind::incomplete:
        return {settle, decoded.length, std::nullopt};
    case utf8::Decoded::Kind::malformed:
        // A broken character is dropped; the byte that broke it starts anew.
        return {true, decoded.length, std::nullopt};
    case utf8::Decoded::Kind::character:
        break;
    }
    const auto code = unicode_to_cp437(decoded.character);
    return {true, decoded.length, code ? std::optional<Key>(Key::character(*code)) : std::nullopt};
}

KeyDecoder::Step KeyDecoder::plain_step(std::uint8_t byte) const {
    if (byte == options_.erase_character) return {true, 1, Key::character(8)};
    // Ctrl-@ (Ctrl-2) is a key of its own on the PC.
    if (byte == 0) return {true, 1, Key::extended(3)};
    return {true, 1, Key::character(byte)};
}

// An escape sequence, by its form: one that the terminal's own key table
// names, Esc alone, Esc before a character or before another sequence (Alt),
// the Linux console's F1 to F5, a control sequence or an SS3 sequence.
KeyDecoder::Step KeyDecoder::escape_step(std::string_view bytes, bool settle) const {
    if (std::optional<Step> known = table_step(bytes, settle)) return *known;
    if (bytes.size() == 1) return settle ? Step{true, 1, Key::character(esc)} : Step{};
    const auto second = static_cast<std::uint8_t>(bytes[1]);
    if (second == esc) return alt_prefix_step(bytes, settle);
    if (second == '[' && bytes.size() >= 3 && bytes[2] == '[')
        return linux_function_step(bytes, settle);
    if (second == '[') return control_sequence_step(bytes, settle);
    if (second == 'O') return ss3_step(bytes, settle);
    // Alt with a character; Alt with a non-ASCII one has no PC key, and its
    // remaining bytes are dropped as stray continuation bytes.
    if (second >= 0x80) return {true, 2, std::nullopt};
    return {true, 2, alt_key(second)};
}

// The longest sequence of the terminal's table that the bytes begin with;
// unfinished while a longer one may still come; nothing when none fits.
std::optional<KeyDecoder::Step> KeyDecoder::table_step(std::string_view bytes, bool settle) const {
    const KeySequence* longest = nullptr;
    bool longer_possible = false;
    for (const KeySequence& known : options_.terminal_keys) {
        if (bytes.starts_with(known.bytes)) {
            if (!longest || known.bytes.size() > longest->bytes.size()) longest = &known;
        } else if (std::string_view(known.bytes).starts_with(bytes)) {
            longer_possible = true;
        }
    }
    if (longest) return Step{true, longest->bytes.size(), longest->key};
    if (longer_possible && !settle) return Step{};
    return std::nullopt;
}

// The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
KeyDecoder::Step KeyDecoder::linux_function_step(std::string_view bytes, bool settle) {
    if (bytes.size() < 4) return {settle, bytes.size(), std::nullopt};
    const char final = bytes[3];
    if (final >= 'A' && final <= 'E') return {true, 4, pc_key(function_key(final - 'A' + 1), 0)};
    return {true, 4, std::nullopt};
}

// ESC [, parameter bytes, intermediate bytes, a final byte.
KeyDecoder::Step KeyDecoder::control_sequence_step(std::string_view bytes, bool settle) {
    std::size_t i = 2;
    while (i < bytes.size() && is_parameter(bytes[i])) ++i;
    const std::size_t parameters_end = i;
    const std::string_view parameters = bytes.substr(2, parameters_end - 2);
    while (i < bytes.size() && is_intermediate(bytes[i])) {
        ++i;
        // rxvt ends its shifted keys with '$' straight after the number.
        if (bytes[i - 1] == '$' && i - 1 == parameters_end && parameters_end > 2)
            return {true, i, csi_key(parameters, "$", '$')};
    }
    if (i == bytes.size()) return unfinished_step(bytes, settle);
    const auto final = static_cast<std::uint8_t>(bytes[i]);
    // Anything else breaks the sequence: what came so far is dropped and the
    // byte that broke it starts anew.
    if (!is_final(final)) return {true, i, std::nullopt};
    return {true, i + 1,
            csi_key(parameters, bytes.substr(parameters_end, i - parameters_end),
                    static_cast<char>(final))};
}

// ESC O, digits and semicolons, a final byte.
KeyDecoder::Step KeyDecoder::ss3_step(std::string_view bytes, bool settle) {
    std::size_t i = 2;
    while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
    if (i == bytes.size()) return unfinished_step(bytes, settle);
    const auto final = static_cast<std::uint8_t>(bytes[i]);
    if (!is_final(final)) return {true, i, std::nullopt};
    return {true, i + 1, ss3_key(bytes.substr(2, i - 2), static_cast<char>(final))};
}

// A control or SS3 sequence that the bytes end inside: it waits for more,
// unless the wait is over or no terminal sends one that long.
KeyDecoder::Step KeyDecoder::unfinished_step(std::string_view bytes, bool settle) {
    if (settle) {
        // ESC [ or ESC O alone was Alt with that character.
        if (bytes.size() == 2) return {true, 2, alt_key(static_cast<std::uint8_t>(bytes[1]))};
        return {true, bytes.size(), std::nullopt};
    }
    if (bytes.size() >= longest_sequence) return {true, bytes.size(), std::nullopt};
    return {};
}

// Esc in front of another Esc: Alt sent as a prefix to a key's own sequence
// (Esc Esc [ D is Alt-Left), or else a lone Esc of its own.
KeyDecoder::Step KeyDecoder::alt_prefix_step(std::string_view bytes, bool settle) const {
    const Step lone{true, 1, Key::character(esc)};
    if (bytes.size() == 2) return settle ? lone : Step{};
    if (bytes[2] != '[' && bytes[2] != 'O') return lone;
    Step inner = escape_step(bytes.substr(1), settle);
    if (!inner.complete) return {};
    // Esc, then Esc [ alone: that was Alt with '['.
    if (inner.length == 2 && bytes.size() == 3) return lone;
    return {true, 1 + inner.length, inner.key ? with_alt(*inner.key) : std::nullopt};
}

std::chrono::milliseconds escape_delay_from_environment() {
    constexpr std::chrono::milliseconds usual{40};
    const char* text = std::getenv("ESCDELAY");
    if (!text || !*text) return usual;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > 10000) return usual;
    return std::chrono::milliseconds(value);
}

} // namespace foliator
