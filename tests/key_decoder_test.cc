/*
 * Feeds terminal bytes to KeyDecoder and compares the keys that come out, either characters in
 * code page 437 or extended PC scan codes. feed returns the keys that are complete and holds back
 * an unfinished sequence; expire settles what is held once its deadline has passed, and discard
 * forgets it. The tests pass the time in with each call, so delays are exact and nothing sleeps. A
 * large table covers the sequences of several terminals, and the single tests cover timing, split
 * reads, options and character sets.
 */
#include "platform/terminal/key_decoder.h"
#include "support/latin1_locale.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ostream>

namespace foliator {

// GoogleTest finds this through the namespace of Key, so it must stay outside the unnamed
// namespace below. The cast makes the code print as a number and not as a raw character.
void PrintTo(const Key& key, std::ostream* os) {
    *os << (key.kind == Key::Kind::extended ? "ext " : "ch ") << int(key.code);
}

namespace {

using namespace std::chrono_literals;
using Clock = KeyDecoder::Clock;

Key ch(std::uint8_t byte) { return Key::character(byte); }
Key ext(std::uint8_t scan) { return Key::extended(scan); }

// An hour past the clock's epoch, so it differs from a default-constructed time point.
const Clock::time_point t0 = Clock::time_point{} + 1h;

// Bytes that arrive at once, then enough quiet for anything pending to settle.
std::vector<Key> decode(KeyDecoder& decoder, std::string_view bytes) {
    // A lone Esc or a cut-off sequence yields nothing in feed; it is the expire a second later
    // that turns it into a key or drops it. Keys from both calls are joined in that order.
    std::vector<Key> keys = decoder.feed(bytes, t0);
    for (Key k : decoder.expire(t0 + 1s)) keys.push_back(k);
    return keys;
}

std::vector<Key> decode(std::string_view bytes) {
    // A new decoder for each call, so no table case can inherit pending bytes from another.
    KeyDecoder decoder({});
    return decode(decoder, bytes);
}

struct Case {
    const char* what;
    std::string bytes;
    std::vector<Key> keys;
};

// Names a failing case by its description, which is easier to read than its escape bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Decodes : public ::testing::TestWithParam<Case> {};

TEST_P(Decodes, BytesToKeys) { EXPECT_EQ(decode(GetParam().bytes), GetParam().keys); }

// In xterm's form the modifier is one more than a sum of Shift 1, Alt 2 and Ctrl 4. So 7 is Alt
// with Ctrl and gives the Alt code 160 for Down, while 6 is Shift with Ctrl and gives the Ctrl
// code 115 for Left: Alt goes before Ctrl, and Ctrl before Shift. Some literals are split because
// a hex escape takes in all hex digits that follow, so "\xff" and "b" must be separate strings.
INSTANTIATE_TEST_SUITE_P(
    Terminals, Decodes,
    ::testing::Values(
        Case{"plain bytes",
             "aZ~\r\t\x03\x1a\x1c",
             {ch('a'), ch('Z'), ch('~'), ch(13), ch(9), ch(3), ch(26), ch(28)}},
        Case{"erase character is Backspace", "\x7f\x08", {ch(8), ch(8)}},
        Case{"Ctrl-@", std::string(1, '\0'), {ext(3)}},
        Case{"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {ext(72), ext(80), ext(77), ext(75)}},
        Case{"application cursor keys",
             "\x1bOA\x1bOD\x1bOH\x1bOF",
             {ext(72), ext(75), ext(71), ext(79)}},
        Case{"xterm home end", "\x1b[H\x1b[F", {ext(71), ext(79)}},
        Case{"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {ext(82), ext(83), ext(73), ext(81)}},
        Case{"Ctrl with cursor keys",
             "\x1b[1;5D\x1b[1;5C\x1b[1;5F\x1b[1;5H\x1b[6;5~\x1b[5;5~",
             {ext(115), ext(116), ext(117), ext(119), ext(118), ext(132)}},
        Case{"Shift and Alt with arrows",
             "\x1b[1;2A\x1b[1;3A\x1b[1;7B\x1b[1;6D",
             {ext(72), ext(152), ext(160), ext(115)}},
        Case{"function keys",
             "\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[23~\x1b[24~",
             {ext(59), ext(62), ext(63), ext(68), ext(133), ext(134)}},
        Case{"modified function keys",
             "\x1b[1;2P\x1b[15;5~\x1b[1;3Q\x1b[24;2~\x1b[23;5~",
             {ext(84), ext(98), ext(105), ext(136), ext(137)}},
        Case{"Shift-Tab", "\x1b[Z", {ext(15)}},
        Case{"Linux console",
             "\x1b[[A\x1b[[E\x1b[1~\x1b[4~\x1b[G\x1b[25~\x1b[34~",
             {ext(59), ext(63), ext(71), ext(79), ext(76), ext(86), ext(93)}},
        Case{"rxvt",
             "\x1bOd\x1b[7~\x1b[8^\x1b[5^\x1b[2$\x1b[11~",
             {ext(115), ext(71), ext(117), ext(132), ext(82), ext(59)}},
        Case{"modifier straight after SS3", "\x1bO5D\x1bO2P", {ext(115), ext(84)}},
        Case{"application keypad", "\x1bOM\x1bOp\x1bOy\x1bOk", {ch(13), ch('0'), ch('9'), ch('+')}},
        Case{"Alt with letters and digits",
             "\x1bq\x1bm\x1bQ\x1b"
             "1\x1b"
             "0\x1b=\x1b\x7f",
             {ext(16), ext(50), ext(16), ext(120), ext(129), ext(131), ext(14)}},
        Case{"Alt as an Esc prefix to a key's own sequence",
             "\x1b\x1b[D\x1b\x1b[3~\x1b\x1bOD\x1b\x1b[1;5C\x1b\x1b[[A\x1b\x1bOM",
             {ext(155), ext(163), ext(155), ext(157), ext(104), ext(28)}},
        Case{"Esc prefix to a key the PC has no Alt form of", "\x1b\x1b[Ga", {ch('a')}},
        Case{"Esc twice then a character", "\x1b\x1bq\x1b\x1b", {ch(27), ext(16), ch(27), ch(27)}},
        Case{"typed UTF-8",
             "\xc3\xa9\xc3\xbc\xc2\xbd\xe2\x95\x91\xc2\xa0",
             {ch(130), ch(129), ch(171), ch(186), ch(255)}},
        Case{"characters the PC lacks are dropped",
             "\xe2\x82\xac"
             "a"
             "\xe2\x98\xba"
             "\xf0\x9f\x98\x80"
             "b",
             {ch('a'), ch('b')}},
        Case{"broken UTF-8 is dropped",
             "a\xff"
             "b\xc3(\xc0\xaf\xed\xa0\x80\x80"
             "c",
             {ch('a'), ch('b'), ch('('), ch('c')}},
        Case{"unknown sequences dropped whole",
             "\x1b[99~x\x1b[?1;2cy\x1b[200~\x1b[1;5Xz\x1b[[Zq\x1b[3:2~w",
             {ch('x'), ch('y'), ch('z'), ch('q'), ch('w')}},
        Case{"a broken sequence gives back the byte that broke it",
             "\x1b[1\x01\x1b[12\x1b[A",
             {ch(1), ext(72)}},
        Case{"Alt with a non-ASCII character",
             "\x1b\xc3\xa9"
             "a",
             {ch('a')}},
        Case{"overlong sequence", "\x1b[" + std::string(40, '1') + "~a", {ch('a')}}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "Ctrl-@" becomes
        // Ctrl__. Names must also be unique, so two descriptions may not differ in punctuation
        // alone.
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(KeyDecoder, LoneEscSettlesAfterTheDelay) {
    KeyDecoder::Options options;
    options.escape_delay = 40ms;
    KeyDecoder decoder(options);
    EXPECT_TRUE(decoder.feed("\x1b", t0).empty());
    // The deadline is the arrival time plus the delay, and it is inclusive: nothing settles at
    // 39ms, and the Esc does at 40ms. With nothing pending there is no deadline.
    EXPECT_EQ(decoder.deadline(), t0 + 40ms);
    EXPECT_TRUE(decoder.expire(t0 + 39ms).empty());
    EXPECT_EQ(decoder.expire(t0 + 40ms), std::vector{ch(27)});
    EXPECT_EQ(decoder.deadline(), std::nullopt);
}

TEST(KeyDecoder, EscThenALaterKeyIsTwoKeysButQuicklyIsAlt) {
    KeyDecoder decoder({});
    EXPECT_TRUE(decoder.feed("\x1b", t0).empty());
    // Once expire has given out the Esc as a key of its own, the next character can no longer join
    // it.
    EXPECT_EQ(decoder.expire(t0 + 200ms), std::vector{ch(27)});
    EXPECT_EQ(decoder.feed("a", t0 + 200ms), std::vector{ch('a')});
    EXPECT_TRUE(decoder.feed("\x1b", t0 + 1s).empty());
    // Only 2ms later and with no expire between, the same two bytes make one key, Alt with A.
    EXPECT_EQ(decoder.feed("a", t0 + 1s + 2ms), std::vector{ext(30)});
}

TEST(KeyDecoder, BytesReadLateStillFinishTheirSequence) {
    // The reader was busy: the rest of the sequence waited unread.
    KeyDecoder decoder({});
    EXPECT_TRUE(decoder.feed("\x1b[1;5", t0).empty());
    // The gap alone does not split a sequence: time runs out only through expire, which was not
    // called here, so the late D completes Ctrl with Left.
    EXPECT_EQ(decoder.feed("D", t0 + 300ms), std::vector{ext(115)});
}

TEST(KeyDecoder, SequenceSplitAcrossReads) {
    KeyDecoder decoder({});
    // Keys completed before the cut are returned at once; only the tail stays pending.
    EXPECT_TRUE(decoder.feed("x\x1b[1;", t0) == std::vector{ch('x')});
    EXPECT_EQ(decoder.feed("5D", t0 + 5ms), std::vector{ext(115)});
    // One byte a read, as a slow link delivers it.
    std::string f5 = "\x1b[15;2~";
    std::vector<Key> keys;
    // Seven reads 1ms apart must add up to a single key, Shift with F5, with nothing returned for
    // the parts.
    for (std::size_t i = 0; i < f5.size(); ++i)
        for (Key k : decoder.feed(f5.substr(i, 1), t0 + 10ms + i * 1ms)) keys.push_back(k);
    EXPECT_EQ(keys, std::vector{ext(88)});
    // A character is held back like a sequence: two of its three bytes give no key until the last
    // one arrives.
    EXPECT_TRUE(decoder.feed("\xe2\x95", t0 + 30ms).empty());
    EXPECT_EQ(decoder.feed("\x91", t0 + 31ms), std::vector{ch(186)});
    // A sequence that never ends is given up without waiting for the delay.
    EXPECT_TRUE(decoder.feed("\x1b[" + std::string(40, '1'), t0 + 40ms).empty());
    // No deadline means nothing is pending, so the overlong run was already dropped inside feed.
    EXPECT_EQ(decoder.deadline(), std::nullopt);
    // The Esc that stands for Alt waits for the sequence behind it.
    EXPECT_TRUE(decoder.feed("\x1b\x1b", t0 + 50ms).empty());
    EXPECT_EQ(decoder.feed("[D", t0 + 51ms), std::vector{ext(155)});
}

TEST(KeyDecoder, UnfinishedSequenceIsDroppedWhenTimeRunsOut) {
    KeyDecoder decoder({});
    EXPECT_TRUE(decoder.feed("\x1b[1;5", t0).empty());
    // Parameters had begun, so this can no longer be Alt with a bracket; the bytes vanish, and the
    // x fed afterwards is read as a fresh key.
    EXPECT_TRUE(decoder.expire(t0 + 1s).empty());
    EXPECT_EQ(decoder.feed("x", t0 + 2s), std::vector{ch('x')});
    // ESC [ and ESC O alone were Alt with the character.
    EXPECT_EQ(decode(decoder, "\x1b["), std::vector{ext(26)});
    EXPECT_EQ(decode(decoder, "\x1bO"), std::vector{ext(24)});
    EXPECT_TRUE(decode(decoder, "\xc3").empty());
}

// With the erase character set to 8, byte 127 loses its Backspace meaning and passes through as
// itself. With -1 no byte is the erase character, and 127 passes through as well.
TEST(KeyDecoder, EraseCharacterComesFromTheTerminal) {
    KeyDecoder::Options options;
    options.erase_character = 8;
    KeyDecoder backspace_terminal(options);
    EXPECT_EQ(decode(backspace_terminal, "\x08\x7f"), (std::vector{ch(8), ch(127)}));
    options.erase_character = -1;
    KeyDecoder no_erase(options);
    EXPECT_EQ(decode(no_erase, "\x7f"), std::vector{ch(127)});
}

TEST(KeyDecoder, TerminalsOwnSequencesComeFirst) {
    KeyDecoder::Options options;
    // The last entry gives the Up sequence the code of Down on purpose: the result is 80 twice
    // only if this list is searched before the built-in sequences.
    options.terminal_keys = {{"\x1b_k", ext(133)}, {"\x1b[[[Q", ext(134)}, {"\x1b[A", ext(80)}};
    KeyDecoder decoder(options);
    // Without the entry ESC _ would be Alt with '_'.
    EXPECT_EQ(decode(decoder, "\x1b_k\x1b[[[Q\x1b[A\x1b[B"),
              (std::vector{ext(133), ext(134), ext(80), ext(80)}));
    // The start of a listed sequence is held back like any other, and when no k follows it settles
    // as Alt with the underscore.
    EXPECT_EQ(decode(decoder, "\x1b_"), std::vector{ext(130)});
}

// Typed characters are read in the locale's set; a byte that the set does
// not know still reads as UTF-8.
TEST(KeyDecoder, TypedCharactersAreInTheLocalesSet) {
    // In Latin-1 the byte E9 is é, which code page 437 has at 0x82. The byte 0x82 itself is a
    // control character in Latin-1 and gives no key, although the number is the same. In the ASCII
    // and UTF-8 cases C3 A9 is é, while the lone E9 before x is broken UTF-8 and is dropped
    // without taking the x along.
    struct Case {
        const char* what;
        LocaleCharset set;
        std::string bytes;
        std::vector<Key> keys;
    } cases[] = {
        {"Latin-1 letters",
         testing::latin1_charset(),
         "caf\xE9\xC9",
         {ch('c'), ch('a'), ch('f'), ch(0x82), ch(0x90)}},
        {"a Latin-1 control has no key", testing::latin1_charset(), "\x82x", {ch('x')}},
        {"Latin-1 after Esc is no Alt key", testing::latin1_charset(), "\x1b\xE9x", {ch('x')}},
        {"UTF-8 in the C locale", LocaleCharset::ascii(), "\xC3\xA9\xE9x", {ch(0x82), ch('x')}},
        {"UTF-8", LocaleCharset(), "\xC3\xA9\xE9x", {ch(0x82), ch('x')}},
    };
    for (const Case& c : cases) {
        KeyDecoder::Options options;
        options.charset = c.set;
        KeyDecoder decoder(options);
        EXPECT_EQ(decode(decoder, c.bytes), c.keys) << c.what;
    }
}

TEST(KeyDecoder, DiscardForgetsAPartialSequence) {
    KeyDecoder decoder({});
    EXPECT_TRUE(decoder.feed("\x1b[1;", t0).empty());
    // Without this the D would complete the sequence as a cursor key; after it, D is a plain
    // letter.
    decoder.discard();
    EXPECT_EQ(decoder.feed("D", t0 + 1ms), std::vector{ch('D')});
}

TEST(KeyDecoder, EscapeDelayFromTheEnvironment) {
    const char* saved = std::getenv("ESCDELAY");
    // Copied because the setenv calls below may invalidate the pointer that getenv returned.
    std::string old = saved ? saved : "";
    setenv("ESCDELAY", "120", 1);
    EXPECT_EQ(escape_delay_from_environment(), 120ms);
    setenv("ESCDELAY", "soon", 1);
    // A value that is not a number falls back to 40ms.
    EXPECT_EQ(escape_delay_from_environment(), 40ms);
    // The environment is shared by all tests in the process, so a variable that was not set is
    // removed again and not left empty.
    if (saved) {
        setenv("ESCDELAY", old.c_str(), 1);
    } else {
        unsetenv("ESCDELAY");
    }
}

} // namespace
} // namespace foliator
