/*
 * Checks what the screen renderer, the view above it and the view's timing flag do, by what a
 * terminal would show. Most renderer tests fill a ScreenFrame, feed the bytes of draw or give_back
 * to an emulated terminal and compare its cells with the frame. A renderer remembers what it last
 * drew, so the bytes of a later draw suit only a terminal that took in the earlier ones. The view
 * tests put a byte buffer in the device's place and move a clock by hand, so the throttle is
 * tested without sleeping. The DueFlag test alone runs on real time.
 */
#include "platform/terminal/due_flag.h"
#include "platform/terminal/frame_renderer.h"
#include "platform/terminal/terminal_caps.h"
#include "platform/terminal/terminal_view.h"
#include "platform/text/cp437.h"
#include "support/emulated_terminal.h"
#include "support/latin1_locale.h"

#include <gtest/gtest.h>

#include <thread>

#include <random>
#include <sstream>

namespace foliator {
namespace {

using namespace std::chrono_literals;

using Emulator = testing::EmulatedTerminal;
using testing::colour_index;

// The first cell where the emulated screen differs from the frame, or "".
std::string mismatch(const Emulator& terminal, const ScreenFrame& frame, int rows = 25,
                     int columns = 80) {
    // The frame is 25 by 80, so a larger terminal is compared only over that grid, and a smaller
    // one only over the rows and columns it has.
    for (int row = 1; row <= std::min(rows, 25); ++row) {
        for (int column = 1; column <= std::min(columns, 80); ++column) {
            const ScreenCell& want = frame.at(row, column);
            VTermScreenCell got = terminal.cell(row, column);
            // An emulated cell that was never written or was erased holds 0 and looks like a
            // space. Frame code 0 is also taken as a space below, so the two agree.
            char32_t glyph = got.chars[0] == 0 ? U' ' : got.chars[0];
            // Colours are compared only for attribute 7, which must show as colour 7 on colour 0.
            // Cells with another attribute are checked by glyph alone.
            bool colours_ok =
                want.attribute != 7 || (colour_index(got.fg) == 7 && colour_index(got.bg) == 0);
            if (glyph != cp437_to_unicode(want.glyph == 0 ? ' ' : want.glyph) || !colours_ok) {
                std::ostringstream text;
                text << "row " << row << " column " << column << ": want code " << int(want.glyph)
                     << ", shows U+" << std::hex << std::uint32_t(glyph) << std::dec << " fg "
                     << colour_index(got.fg) << " bg " << colour_index(got.bg);
                return text.str();
            }
        }
    }
    return "";
}

TerminalCaps xterm_caps() { return load_terminal_caps("xterm-256color", 1); }

// The text is code page 437 bytes, one to a cell, not UTF-8. The unsigned loop variable keeps
// codes above 127 from turning negative. Attributes stay as they were, and nothing wraps, so the
// text must end by column 80.
void put(ScreenFrame& frame, int row, int column, std::string_view text) {
    for (unsigned char c : text) frame.at(row, column++).glyph = c;
}

// Every code, the control glyphs and those above 127 among them.
ScreenFrame all_codes_frame() {
    ScreenFrame frame;
    put(frame, 1, 1, "FOLIATOR");
    // 64 codes to a row, in rows 3 to 6: code 1 lands at row 3 column 2, code 127 at row 4 column
    // 64, code 255 at row 6 column 64.
    for (int code = 0; code < 256; ++code) frame.at(3 + code / 64, 1 + code % 64).glyph = code;
    put(frame, 25, 71, "last row.");
    // The text before fills columns 71 to 79, and this fills the bottom right cell. Writing there
    // can make a terminal wrap and scroll, which is what the checks of `scrolled` look for.
    frame.at(25, 80).glyph = 0xDB;
    return frame;
}

TEST(FrameRenderer, FirstDrawShowsEveryCodeAsItsGlyph) {
    for (TerminalCaps caps : {xterm_caps(), ansi_terminal_caps()}) {
        FrameRenderer renderer(caps);
        Emulator terminal(25, 80);
        // These 26 characters reach past the 8 of FOLIATOR in row 1, so the comparison fails
        // unless the first draw also blanks cells that are empty in the frame.
        terminal.feed("leftover text of the shell");
        ScreenFrame frame = all_codes_frame();
        terminal.feed(renderer.draw(frame, {25, 80}));
        EXPECT_EQ(mismatch(terminal, frame), "");
        EXPECT_EQ(terminal.glyph(3, 2), U'\u263A');
        EXPECT_EQ(terminal.glyph(4, 64), U'\u2302');
        EXPECT_EQ(terminal.glyph(6, 64), U'\u00A0');
        EXPECT_FALSE(terminal.cursor_visible);
        EXPECT_EQ(terminal.scrolled, 0);
    }
}

TEST(FrameRenderer, LaterDrawsSendOnlyWhatChanged) {
    FrameRenderer renderer(xterm_caps());
    Emulator terminal(25, 80);
    ScreenFrame frame = all_codes_frame();
    terminal.feed(renderer.draw(frame, {25, 80}));

    // An unchanged frame must give no bytes at all, not even cursor movements.
    EXPECT_EQ(renderer.draw(frame, {25, 80}), "");
    put(frame, 10, 5, "abc");
    frame.at(24, 80).glyph = 0xC9;
    std::string bytes = renderer.draw(frame, {25, 80});
    // Three neighbouring cells and one far away changed. The limit leaves room for two cursor
    // movements and the glyphs, but not for sending whole rows again.
    EXPECT_LT(bytes.size(), 40u);
    terminal.feed(bytes);
    EXPECT_EQ(mismatch(terminal, frame), "");

    // Many random edits, the cursor wandering, shown and hidden, the edges
    // of the grid included.
    std::mt19937 random(12345);
    // The generator's seed is fixed, so a failing round comes back on the next run with the same
    // standard library.
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int round = 0; round < 200; ++round) {
        int edits = pick(0, 12);
        for (int i = 0; i < edits; ++i) {
            // A quarter of the edits is forced to row 25, and the others reach it by chance too,
            // about 28 in 100 together. Column 80 is favoured in the same way, so the corner cell
            // changes often.
            int row = pick(0, 3) == 0 ? 25 : pick(1, 25);
            int column = pick(0, 3) == 0 ? 80 : pick(1, 80);
            frame.at(row, column).glyph = static_cast<std::uint8_t>(pick(0, 255));
        }
        if (pick(0, 9) == 0) put(frame, pick(1, 25), 1, std::string(80, char(pick(32, 126))));
        frame.cursor_row = pick(1, 25);
        frame.cursor_column = pick(1, 81);
        frame.cursor_shown = pick(0, 1);
        frame.cursor_shape = pick(0, 1) ? CursorShape::insert : CursorShape::normal;
        terminal.feed(renderer.draw(frame, {25, 80}));
        // The assertions end the test at the first bad round, because each round builds on the
        // picture left by the one before.
        ASSERT_EQ(mismatch(terminal, frame), "") << "round " << round;
        ASSERT_EQ(terminal.cursor_visible, frame.cursor_shown) << "round " << round;
        if (frame.cursor_shown) {
            // Column 81, the pending wrap, has no cell of its own, so the terminal's cursor is
            // expected in column 80. A hidden cursor's place is not checked.
            ASSERT_EQ(terminal.cursor(),
                      std::make_pair(frame.cursor_row, std::min(frame.cursor_column, 80)))
                << "round " << round;
        }
        ASSERT_EQ(terminal.scrolled, 0);
    }
}

TEST(FrameRenderer, CursorShapesAndPendingWrapColumn) {
    FrameRenderer renderer(xterm_caps());
    Emulator terminal(25, 80);
    ScreenFrame frame;
    frame.cursor_shown = true;
    frame.cursor_row = 20;
    frame.cursor_column = 39;
    terminal.feed(renderer.draw(frame, {25, 80}));
    EXPECT_TRUE(terminal.cursor_visible);
    EXPECT_EQ(terminal.cursor(), std::make_pair(20, 39));
    EXPECT_EQ(terminal.cursor_shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);

    // Shape and position change in one draw with no cell changed, so cursor changes alone must
    // produce output.
    frame.cursor_shape = CursorShape::insert;
    frame.cursor_column = 81;
    terminal.feed(renderer.draw(frame, {25, 80}));
    EXPECT_EQ(terminal.cursor(), std::make_pair(20, 80));
    EXPECT_EQ(terminal.cursor_shape, VTERM_PROP_CURSORSHAPE_BLOCK);

    frame.cursor_shown = false;
    terminal.feed(renderer.draw(frame, {25, 80}));
    EXPECT_FALSE(terminal.cursor_visible);
}

TEST(FrameRenderer, OtherTerminalSizes) {
    ScreenFrame frame = all_codes_frame();
    frame.cursor_shown = true;
    // Row 24 is below a terminal of 20 rows but inside one of 25, so the same frame serves for the
    // hidden and for the shown cursor.
    frame.cursor_row = 24;
    {
        // Larger: the grid at the top left, the rest blank.
        FrameRenderer renderer(xterm_caps());
        Emulator terminal(30, 100);
        // 30 times 100 characters fill the whole terminal, so blanks outside the grid can only
        // come from the renderer.
        terminal.feed(std::string(3000, 'x'));
        terminal.feed(renderer.draw(frame, {30, 100}));
        EXPECT_EQ(mismatch(terminal, frame), "");
        EXPECT_EQ(terminal.glyph(1, 81), U' ');
        EXPECT_EQ(terminal.glyph(30, 100), U' ');
    }
    {
        // Smaller: what fits, nothing wrapped or scrolled; the cursor outside
        // is hidden, and growing again draws the rest.
        FrameRenderer renderer(xterm_caps());
        Emulator terminal(20, 60);
        terminal.feed(renderer.draw(frame, {20, 60}));
        EXPECT_EQ(mismatch(terminal, frame, 20, 60), "");
        EXPECT_EQ(terminal.scrolled, 0);
        EXPECT_FALSE(terminal.cursor_visible);

        // This emulator sees only the second draw. It can match the frame only if a change of size
        // makes the renderer send everything, not just the difference from the smaller picture.
        Emulator bigger(25, 80);
        std::string redraw = renderer.draw(frame, {25, 80});
        bigger.feed(redraw);
        EXPECT_EQ(mismatch(bigger, frame), "");
        EXPECT_TRUE(bigger.cursor_visible);
    }
}

TEST(FrameRenderer, GivingBackLeavesThePictureAndTheCursorThere) {
    FrameRenderer renderer(xterm_caps());
    Emulator terminal(25, 80);
    ScreenFrame frame = all_codes_frame();
    terminal.feed(renderer.draw(frame, {25, 80}));
    frame.cursor_row = 24;
    frame.cursor_column = 1;
    frame.cursor_shown = true;
    put(frame, 23, 1, "Hit any key");
    // The text in row 23 and the new cursor were never passed to draw, so give_back has to bring
    // the picture up to date before it lets go of the terminal.
    std::string bytes = renderer.give_back(frame, {25, 80});
    terminal.feed(bytes);
    EXPECT_EQ(mismatch(terminal, frame), "");
    EXPECT_EQ(terminal.cursor(), std::make_pair(24, 1));
    EXPECT_TRUE(terminal.cursor_visible);
    EXPECT_TRUE(bytes.ends_with(renderer.release()));
    // This sequence sets the cursor shape back to the terminal's default.
    EXPECT_TRUE(renderer.release().ends_with("\x1b[0 q"));
    // What the shell writes next has the terminal's own colours.
    terminal.feed("$");
    EXPECT_EQ(terminal.glyph(24, 1), U'$');
    VTermScreenCell dollar = terminal.cell(24, 1);
    // A default colour is not the same as colour 7 set explicitly, even if both look alike, so
    // this fails if the renderer leaves its own colour switched on.
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&dollar.fg));
}

// The shell's prompt after the end: on a line of its own, in column 1, also
// in terminals too small for the cursor.
TEST(FrameRenderer, GivingBackLeavesTheShellAFreshLine) {
    struct Case {
        const char* name;
        TerminalSize size;
        int cursor_row, cursor_column;
        int prompt_row; // where the shell writes next, in column 1
        int scroll;     // rows the picture moves up to make room
    };
    // A cursor that fits and is in column 1 stays; one that fits elsewhere gives the next row, as
    // row 10 gives 11. One outside the terminal puts the prompt below the picture: after 25 rows
    // that is row 26 of 30, but with no row to spare the picture scrolls by one and the prompt
    // takes the last row.
    const Case cases[] = {
        {"below the last row", {20, 80}, 24, 1, 20, 1},
        {"right of the last column", {25, 40}, 10, 43, 25, 1},
        {"right of the last column, rows to spare", {30, 40}, 10, 43, 26, 0},
        {"after the last question", {20, 80}, 10, 43, 11, 0},
        {"after text on the last row", {25, 80}, 25, 7, 25, 1},
        {"in column 1 stays where it is", {25, 80}, 12, 1, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRenderer renderer(xterm_caps());
        Emulator terminal(c.size.rows, c.size.columns);
        ScreenFrame frame = all_codes_frame();
        // Each row starts with its own number, so a picture moved by the wrong number of rows
        // cannot pass for the right one.
        for (int row = 1; row <= 25; ++row) put(frame, row, 1, "row" + std::to_string(row));
        put(frame, 10, 15, "Process another file? (Y/N) ");
        frame.cursor_row = c.cursor_row;
        frame.cursor_column = c.cursor_column;
        frame.cursor_shown = true;
        terminal.feed(renderer.give_back(frame, c.size));
        terminal.feed("$ ");
        // The prompt is two characters long, so starting in column 1 it leaves the cursor in
        // column 3.
        EXPECT_EQ(terminal.cursor(), std::make_pair(c.prompt_row, 3));
        EXPECT_EQ(terminal.scrolled, c.scroll);
        // Every row shown stays whole, only moved up.
        const int shown = std::min(c.size.rows, 25);
        // Rows that scrolled off the top are skipped. With a scroll of 1 and 20 rows, frame rows 2
        // to 20 are looked for in terminal rows 1 to 19.
        for (int row = 1 + c.scroll; row <= shown; ++row) {
            for (int col = 1; col <= std::min(c.size.columns, 80); ++col) {
                // The prompt has overwritten these two cells.
                if (row - c.scroll == c.prompt_row && col <= 2) continue;
                ASSERT_EQ(terminal.glyph(row - c.scroll, col),
                          cp437_to_unicode(
                              frame.at(row, col).glyph == 0 ? ' ' : frame.at(row, col).glyph))
                    << "row " << row << " column " << col;
            }
        }
    }
}

TEST(FrameRenderer, AttributesBeyondLightGrey) {
    FrameRenderer renderer(xterm_caps());
    Emulator terminal(25, 80);
    ScreenFrame frame;
    // The high digit is the background and the low one the foreground. The PC's colour numbers
    // have the red and blue bits the other way round from the terminal's: blue 1 becomes 4, red 4
    // becomes 1, and yellow 14 (8 + 6) becomes 11 (8 + 3).
    frame.at(1, 1) = {'Y', 0x1E}; // yellow on blue
    frame.at(1, 2) = {'R', 0x04}; // red on black
    terminal.feed(renderer.draw(frame, {25, 80}));
    EXPECT_EQ(colour_index(terminal.cell(1, 1).fg), 11);
    EXPECT_EQ(colour_index(terminal.cell(1, 1).bg), 4);
    EXPECT_EQ(colour_index(terminal.cell(1, 2).fg), 1);
    EXPECT_EQ(colour_index(terminal.cell(1, 3).fg), 7);
}

// Without colours (NO_COLOR), light grey on black is the terminal's own
// colours; brightness and reverse video still show.
TEST(FrameRenderer, WithoutColoursTheTerminalsOwnShow) {
    TerminalCaps caps = xterm_caps();
    caps.drop_colours();
    FrameRenderer renderer(caps);
    Emulator terminal(25, 80);
    ScreenFrame frame;
    frame.at(1, 1) = {'G', 0x07}; // light grey on black
    frame.at(1, 2) = {'W', 0x0F}; // white on black
    frame.at(1, 3) = {'R', 0x70}; // black on light grey
    const std::string bytes = renderer.draw(frame, {25, 80});
    terminal.feed(bytes);
    for (int column = 1; column <= 3; ++column) {
        SCOPED_TRACE(column);
        const VTermScreenCell cell = terminal.cell(1, column);
        EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
        EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
        // With colours dropped, 0x0F must show as bold and 0x70 as reverse, while 0x07 has
        // neither.
        EXPECT_EQ(cell.attrs.bold, column == 2 ? 1u : 0u);
        EXPECT_EQ(cell.attrs.reverse, column == 3 ? 1u : 0u);
    }
}

TEST(TerminalCaps, NoColorAsksForNoColoursUnlessEmpty) {
    EXPECT_FALSE(colours_declined(nullptr));
    EXPECT_FALSE(colours_declined(""));
    EXPECT_TRUE(colours_declined("1"));
    // The value is not read as a yes or no: "0" declines colours just as "1" does.
    EXPECT_TRUE(colours_declined("0"));
}

TEST(FrameRenderer, AsciiTerminalGetsNearestCharacters) {
    FrameRenderer renderer(ansi_terminal_caps(LocaleCharset::ascii()));
    ScreenFrame frame;
    put(frame, 1, 1, "\xc9\xcd\xbb\x82\x01");
    std::string bytes = renderer.draw(frame, {25, 80});
    // This covers the control sequences as well as the text, so no byte of the whole draw may need
    // more than ASCII.
    for (unsigned char c : bytes) ASSERT_LT(c, 0x80);
    Emulator terminal(25, 80);
    terminal.feed(bytes);
    std::u32string row;
    for (int column = 1; column <= 5; ++column) row += terminal.glyph(1, column);
    // The double-line corners become plus signs, the double line an equals sign, code 0x82 (e with
    // an acute accent) a plain e, and the smiling face of code 1 an o.
    EXPECT_EQ(row, U"+=+eo");
}

// A Latin-1 terminal gets the set's own characters where it has them, so
// that a name shown can be typed back, and the nearest ASCII elsewhere.
TEST(FrameRenderer, OneByteTerminalGetsItsOwnCharacters) {
    FrameRenderer renderer(ansi_terminal_caps(testing::latin1_charset()));
    ScreenFrame frame;
    put(frame, 1, 1, "CAF\x82.TXT \xb3\x14");
    EXPECT_NE(renderer.draw(frame, {25, 80}).find("CAF\xE9.TXT |\xB6"), std::string::npos);
}

// Collects what the view writes until a test clears it, and records whether the terminal is taken
// and which bytes were handed over for a stop.
struct BufferDevice : TerminalDevice {
    std::string bytes;
    TerminalSize terminal_size;
    bool taken = false;
    bool redraw = false;
    std::string on_stop;
    void write(std::string_view b) override { bytes += b; }
    TerminalSize size() override { return terminal_size; }
    void take_over(const std::string& stop) override {
        taken = true;
        on_stop = stop;
    }
    void give_back() override { taken = false; }
    // Reading the request also clears it, so one request leads to one full redraw.
    bool take_redraw_request() override { return std::exchange(redraw, false); }
};

struct ViewFixture : ::testing::Test {
    BufferDevice device;
    // An hour past the clock's epoch, so a default time point lies well in the past. It is
    // declared before the view because the view's clock reads it, and members are initialized in
    // the order of declaration.
    TerminalView::Clock::time_point now = TerminalView::Clock::time_point{} + 1h;
    TerminalView view{device, xterm_caps(), [this] { return now; }};
    ScreenFrame frame;
};

TEST_F(ViewFixture, ChangesAreThrottledAndFlushDrawsThem) {
    view.changed(frame);
    EXPECT_EQ(device.bytes, "") << "nothing is drawn before the start";
    view.start();
    EXPECT_TRUE(device.taken);
    // The device gets the release bytes in advance, at the takeover, so it has them at hand when
    // the program is stopped.
    EXPECT_EQ(device.on_stop, FrameRenderer(xterm_caps()).release());
    put(frame, 1, 1, "a");
    view.changed(frame);
    EXPECT_NE(device.bytes, "");
    device.bytes.clear();

    // The steps of this test depend on draw_interval: 5 ms after a draw must fall inside it, and
    // the 20 ms further down must not.
    now += 5ms;
    put(frame, 1, 2, "b");
    view.changed(frame);
    EXPECT_EQ(device.bytes, "");
    now += 5ms;
    // Still early for the throttle, but flush draws pending changes without waiting for it.
    view.flush(frame);
    Emulator terminal(25, 80);
    EXPECT_NE(device.bytes, "");
    device.bytes.clear();
    view.flush(frame);
    EXPECT_EQ(device.bytes, "") << "nothing new to draw";

    now += 20ms;
    put(frame, 1, 3, "c");
    view.changed(frame);
    EXPECT_NE(device.bytes, "");
}

TEST_F(ViewFixture, BurstInsideOneIntervalReachesTheTerminalWhenItIsOver) {
    Emulator terminal(25, 80);
    view.start();
    view.flush(frame);
    const auto drawn = now;
    EXPECT_EQ(view.draw_due(), std::nullopt);

    // The progress rows of a split: rewritten, then nothing more changes.
    for (int page = 2; page <= 9; ++page) {
        // Eight changes 1 ms apart put the last one 8 ms after the draw, so draw_interval must be
        // longer than that for the whole burst to be held back.
        now += 1ms;
        put(frame, 11, 22, "Writing page # " + std::to_string(page));
        view.changed(frame);
    }
    terminal.feed(device.bytes);
    device.bytes.clear();
    EXPECT_NE(mismatch(terminal, frame), "") << "the throttle holds the burst back";
    // The time counts from the last draw, not from the last change, so a steady stream of changes
    // cannot put the draw off for ever.
    ASSERT_EQ(view.draw_due(), drawn + TerminalView::draw_interval);

    now = drawn + TerminalView::draw_interval - 1us;
    // No frame is passed here: the view has to know the pending one from the call of changed.
    view.keep_current();
    terminal.feed(device.bytes);
    device.bytes.clear();
    EXPECT_NE(mismatch(terminal, frame), "");

    now = drawn + TerminalView::draw_interval;
    view.keep_current();
    terminal.feed(device.bytes);
    device.bytes.clear();
    EXPECT_EQ(mismatch(terminal, frame), "");
    EXPECT_EQ(view.draw_due(), std::nullopt);
    view.keep_current();
    EXPECT_EQ(device.bytes, "") << "drawn once";
}

TEST_F(ViewFixture, WholeRunThroughTheEmulator) {
    Emulator terminal(25, 80);
    view.start();
    put(frame, 5, 1, "Process another file? (Y/N) ");
    frame.cursor_shown = true;
    frame.cursor_row = 5;
    frame.cursor_column = 29;
    view.flush(frame);
    view.bell();
    terminal.feed(device.bytes);
    EXPECT_EQ(mismatch(terminal, frame), "");
    EXPECT_EQ(terminal.bells, 1);

    // A resize or a return from a stop redraws everything.
    device.bytes.clear();
    device.redraw = true;
    view.keep_current();
    // A new emulator starts blank, so a match proves that the whole picture was sent again
    // although the frame had not changed.
    Emulator fresh(25, 80);
    fresh.feed(device.bytes);
    EXPECT_EQ(mismatch(fresh, frame), "");

    frame.cursor_row = 6;
    frame.cursor_column = 1;
    view.finish(frame);
    EXPECT_FALSE(device.taken);
    // The buffer was not cleared after the redraw, so this feeds those bytes a second time before
    // those of finish. Only the final state matters here.
    fresh.feed(device.bytes);
    EXPECT_EQ(fresh.cursor(), std::make_pair(6, 1));
    EXPECT_TRUE(fresh.cursor_visible);
}

// The flag that the view's throttle looks at: never up before its time, up
// once the time has come, moved on by a later time, up at once when raised.
TEST(DueFlagTest, GoesUpAtItsTimeAndNotBefore) {
    DueFlag flag;
    ASSERT_TRUE(flag.works());
    // A new flag starts up, before any time has been set.
    EXPECT_TRUE(flag.up());
    using Clock = DueFlag::Clock;
    auto wait_up = [&](Clock::time_point until) {
        for (;;) {
            // The flag is read before the clock. The other way round, the time could come between
            // the two reads, and a flag that went up correctly would seem to be early.
            const bool up = flag.up();
            const Clock::time_point seen = Clock::now();
            if (up) {
                EXPECT_GE(seen, until) << "up before its time";
                return;
            }
            // A failed assertion leaves only this lambda, so the test goes on with its next step.
            ASSERT_LT(seen, until + 5s) << "never up";
            std::this_thread::sleep_for(1ms);
        }
    };
    Clock::time_point until = Clock::now() + 30ms;
    flag.lower_until(until);
    wait_up(until);

    flag.lower_until(Clock::now() + 10ms);
    until = Clock::now() + 40ms; // a draw came meanwhile
    // The later time must replace the earlier one. If the flag still went up after the first 10
    // ms, wait_up would report it as early.
    flag.lower_until(until);
    wait_up(until);

    // With an hour to go, only raise can explain the flag being up.
    flag.lower_until(Clock::now() + 1h);
    flag.raise();
    EXPECT_TRUE(flag.up());
}

} // namespace
} // namespace foliator
