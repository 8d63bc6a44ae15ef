#include "platform/terminal/key_decoder.h"
#include "support/fuzz_checks.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace foliator::testing {
namespace {

using Clock = KeyDecoder::Clock;
using std::chrono::milliseconds;

// Bytes taken from the front of the input, zeros once it is used up.
class Reader {
public:
    explicit Reader(FuzzInput data) : data_(data) {}
    bool empty() const { return at_ == data_.size(); }
    std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    std::string bytes(std::size_t count) {
        std::string out;
        while (out.size() < count && !empty()) out += static_cast<char>(byte());
        return out;
    }

private:
    FuzzInput data_;
    std::size_t at_ = 0;
};

struct Token {
    std::string_view bytes;
    std::vector<Key> keys;
};

Key ext(std::uint8_t scan) { return Key::extended(scan); }

// Whole keys as terminals send them, with the keys they stand for.
const std::vector<Token>& tokens() {
    static const std::vector<Token> all = {
        {"\x1b[A", {ext(72)}},
        {"\x1b[B", {ext(80)}},
        {"\x1bOD", {ext(75)}},
        {"\x1b[1;5D", {ext(115)}},
        {"\x1b[1;5C", {ext(116)}},
        {"\x1b[1;5F", {ext(117)}},
        {"\x1b[3~", {ext(83)}},
        {"\x1b[2~", {ext(82)}},
        {"\x1b[H", {ext(71)}},
        {"\x1b[F", {ext(79)}},
        {"\x1b[1~", {ext(71)}},
        {"\x1b[4~", {ext(79)}},
        {"\x1bOP", {ext(59)}},
        {"\x1b[15~", {ext(63)}},
        {"\x1b[24~", {ext(134)}},
        {"\x1b[5;5~", {ext(132)}},
        {"\x1b[Z", {ext(15)}},
        {"\x1b[[A", {ext(59)}},
        {"\x1b"
         "a",
         {ext(30)}},
        {"\x1b"
         "1",
         {ext(120)}},
        {"\x1b[99~", {}},
        {"\x1b[?5c", {}},
        {"\x7f", {Key::character(8)}},
        {"\r", {Key::character(13)}},
        {"\t", {Key::character(9)}},
        {"\x03", {Key::character(3)}},
        {"\xc3\xa9", {Key::character(130)}},
        {"\xe2\x94\x80", {Key::character(196)}},
    };
    return all;
}

// What a terminal's description might add, all agreeing with the usual forms.
std::vector<KeySequence> described_keys() {
    return {
        {"\x1bOA", ext(72)},     {"\x1bOB", ext(80)},    {"\x1bOC", ext(77)},
        {"\x1bOD", ext(75)},     {"\x1bOH", ext(71)},    {"\x1bOF", ext(79)},
        {"\x1b[2~", ext(82)},    {"\x1b[3~", ext(83)},   {"\x1b[5~", ext(73)},
        {"\x1b[6~", ext(81)},    {"\x1bOP", ext(59)},    {"\x1b[15~", ext(63)},
        {"\x1b[1;5D", ext(115)}, {"\x1b[1;2A", ext(72)},
    };
}

std::string key_text(const Key& key) {
    const char* kind = key.kind == Key::Kind::character ? "char " : "ext ";
    return kind + std::to_string(key.code);
}

std::string keys_text(const std::vector<Key>& keys) {
    std::string out;
    for (const Key& key : keys) out += (out.empty() ? "" : ", ") + key_text(key);
    return "[" + out + "]";
}

void add(std::vector<Key>& to, const std::vector<Key>& keys) {
    to.insert(to.end(), keys.begin(), keys.end());
}

} // namespace

// The input: a settings byte, the number of reads of arbitrary bytes, those
// reads (a byte of size and pause, then the bytes), and then pairs of a token
// and a split: whole keys that must decode exactly, read in pieces that come
// sooner than the escape delay.
std::string check_key_decoder(FuzzInput data) {
    Reader in(data);
    const std::uint8_t settings = in.byte();
    KeyDecoder::Options options;
    options.escape_delay = milliseconds(8 + (settings >> 1) % 64);
    if (settings & 1) options.terminal_keys = described_keys();
    const milliseconds delay = options.escape_delay;
    KeyDecoder decoder(options);

    // Any bytes, read in any pieces at any time.
    Clock::time_point now{};
    std::string noise;
    std::vector<Key> noise_keys;
    const int reads = in.byte() % 32;
    for (int i = 0; i < reads && !in.empty(); ++i) {
        const std::uint8_t header = in.byte();
        now += delay * (header >> 4) / 8;
        if (header & 0x80) add(noise_keys, decoder.expire(now));
        const std::string bytes = in.bytes(header & 15);
        noise += bytes;
        add(noise_keys, decoder.feed(bytes, now));
    }
    if (auto due = decoder.deadline()) {
        if (*due > now + delay) return "deadline beyond the escape delay";
        now = *due;
        add(noise_keys, decoder.expire(now));
    }
    if (decoder.deadline()) return "bytes still waiting after the escape delay";

    // Without escapes and non-ASCII bytes every byte is a key of its own, and
    // a printable one is itself.
    if (noise.find('\x1b') == std::string::npos &&
        std::all_of(noise.begin(), noise.end(), [](char c) { return (c & 0x80) == 0; })) {
        if (noise_keys.size() != noise.size())
            return escaped(noise) + " gives " + keys_text(noise_keys);
        for (std::size_t i = 0; i < noise.size(); ++i) {
            const auto byte = static_cast<std::uint8_t>(noise[i]);
            if (byte >= 32 && byte < 127 && noise_keys[i] != Key::character(byte))
                return escaped(noise) + " gives " + keys_text(noise_keys);
        }
    }

    // Whole keys and printable bytes, once the noise has settled.
    std::string stream;
    std::vector<Key> expected;
    std::vector<std::size_t> cuts;
    while (!in.empty()) {
        const std::uint8_t token = in.byte();
        const std::uint8_t split = in.byte();
        std::size_t length = 1;
        if (token >= 32 && token < 127) {
            stream += static_cast<char>(token);
            expected.push_back(Key::character(token));
        } else {
            const Token& t = tokens()[token % tokens().size()];
            length = t.bytes.size();
            stream += t.bytes;
            add(expected, t.keys);
        }
        if (split & 1) cuts.push_back(stream.size() - length + (split >> 1) % (length + 1));
    }
    cuts.push_back(stream.size());

    std::vector<Key> keys;
    std::size_t from = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        if (cuts[i] < from) continue;
        // Pieces of one burst come sooner than the escape delay.
        now += milliseconds((cuts[i] * 7) % delay.count());
        add(keys, decoder.feed(std::string_view(stream).substr(from, cuts[i] - from), now));
        from = cuts[i];
    }
    if (auto due = decoder.deadline()) add(keys, decoder.expire(*due));
    if (decoder.deadline()) return "bytes still waiting at the end";
    if (keys != expected)
        return escaped(stream) + " gives " + keys_text(keys) + ", not " + keys_text(expected);
    return "";
}

} // namespace foliator::testing
