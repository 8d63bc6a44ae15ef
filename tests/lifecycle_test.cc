/*
 * Runs the lifecycle inside the test process, with fakes for the view, streams, keys and signals.
 * Each test passes run_program a lambda as the main routine, which leaves through raise_error,
 * break_program or end_program; the lifecycle then runs the closing slots, shows any report and
 * returns the exit status. Keys given to type() are typed ahead, while those in after_discard
 * arrive once typed-ahead input has been thrown away. The number of discards therefore also tells
 * whether a key wait took place.
 */
#include "console/dialogue_ends.h"
#include "console/text_screen.h"
#include "runtime/lifecycle.h"
#include "support/fakes.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace foliator {
namespace {

using testing::padded;
using testing::row_text;

// Members are built in the order they are declared, and the later ones are made from the earlier:
// the screen from view and streams, the ends from the screen, the lifecycle from the ends. Keep
// that order when adding one.
struct LifecycleFixture : ::testing::Test {
    testing::CountingView view;
    testing::FakeStreams streams;
    testing::ScriptedKeys keys;
    TextScreen screen{view, streams};
    DialogueEnds ends{screen, keys, streams};
    testing::FakeSignals signals;
    Lifecycle lifecycle{ends, &signals};
    std::vector<std::string> events;

    // Rows count from 1 and come back at full width, so expected texts go through padded() or are
    // compared by their first characters.
    std::string row(int r) const { return row_text(screen.frame(), r); }

    // Each slot only logs its name, so the events show both the order of the steps and that none
    // ran twice. Tests that skip this call leave the slots empty or set their own.
    void fill_slots() {
        lifecycle.slots().channel_close = [this] { events.push_back("channels"); };
        lifecycle.slots().tone_start = [this] { events.push_back("tone start"); };
        lifecycle.slots().tone_close = [this] { events.push_back("tones"); };
    }
};

TEST_F(LifecycleFixture, ErrorReportLineEmptyLineAndKeyWait) {
    fill_slots();
    keys.type("x"); // typed ahead: must not end the wait
    keys.after_discard.push_back(Key::extended(59));
    int status = lifecycle.run_program([&] {
        screen.clear_screen();
        screen.print_text("before", true);
        // raise_error carries just the number. The address in the report comes from the last noted
        // call, printed as two groups of four hex digits.
        lifecycle.note_call(Location{0x0D2C, 0x01A7});
        raise_error(53);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(lifecycle.last_error(), 53);
    EXPECT_EQ(row(2), padded(""));
    EXPECT_EQ(row(3), padded("File not found in module FOLIATOR at address 0D2C:01A7"));
    EXPECT_EQ(std::string("File not found in module FOLIATOR at address 0D2C:01A7").size(), 54u);
    EXPECT_EQ(row(4), padded(""));
    EXPECT_EQ(row(5), padded("Hit any key to return to system"));
    EXPECT_EQ(screen.cursor_row(), 6);
    EXPECT_EQ(screen.screen_cursor_column(), 1);
    EXPECT_TRUE(keys.keys.empty()); // the F1 that came after the discard ended the wait
    // The channels close before the tones do.
    EXPECT_EQ(events, (std::vector<std::string>{"tone start", "channels", "tones"}));
    EXPECT_TRUE(view.finished);
    EXPECT_TRUE(screen.frame().cursor_shown);
}

// The scripted keys run out as a signal would end the wait: the status is
// the signal's, as the signals handed to the lifecycle have it.
TEST_F(LifecycleFixture, ASignalDuringTheKeyWaitGivesItsStatus) {
    fill_slots();
    // No key is scripted, so the wait runs dry and the pending signal decides: 128 + 15 is 143,
    // where the error alone would give 1.
    signals.ending = SIGTERM;
    int status = lifecycle.run_program([] { raise_error(53); });
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(events, (std::vector<std::string>{"tone start", "channels", "tones"}));
    EXPECT_TRUE(view.finished);
}

TEST_F(LifecycleFixture, NumberWithoutATextIsUnprintable) {
    keys.after_discard.push_back(Key::character('k'));
    lifecycle.run_program([&] {
        screen.clear_screen();
        raise_error(100);
    });
    // After the clear, the empty line takes row 1 and the report row 2. No call was noted, so the
    // comparison stops before the address.
    EXPECT_EQ(row(2).substr(0, 34), "Unprintable error in module FOLIAT");
}

TEST_F(LifecycleFixture, BreakFollowsTheTypedLine) {
    keys.after_discard.push_back(Key::character(3)); // Ctrl-C is an ordinary key here
    // With 1 instead of 2, the Ctrl-C would arrive at the break's own discard and be thrown away
    // by the one that opens the key wait.
    keys.release_at_discard = 2; // the break discards the keys typed ahead first
    int status = lifecycle.run_program([&] {
        screen.clear_screen();
        screen.print_text("Name? abc", false);
        break_program();
    });
    // This status comes from the break and not from the Ctrl-C, which merely ends the wait.
    EXPECT_EQ(status, 130);
    EXPECT_EQ(row(1), padded("Name? abc*Break*"));
    EXPECT_EQ(row(2), padded("Hit any key to return to system"));
    EXPECT_EQ(screen.cursor_row(), 3);
}

TEST_F(LifecycleFixture, OrderlyEndPrintsNothingAndDoesNotWait) {
    fill_slots();
    keys.type("zzz");
    int status = lifecycle.run_program([&] {
        screen.clear_screen();
        screen.print_text("Input filename? QUIT", false);
        end_program();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lifecycle.last_error(), 0);
    EXPECT_EQ(row(1), padded("Input filename? QUIT"));
    EXPECT_EQ(row(2), padded(""));
    // The typed-ahead keys were left alone: a key wait would have begun by discarding them.
    EXPECT_EQ(keys.discards, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"tone start", "channels", "tones"}));
}

// An error raised while closing turns an orderly end into a reported one, with status 1 instead of
// 0. The closing steps then run again from the start, so a channel_close must bear a second call;
// this one fails at its first call only.
TEST_F(LifecycleFixture, FailingCloseIsReportedAndTheClosingStepsStartAgain) {
    int closes = 0;
    lifecycle.slots().channel_close = [&] {
        if (++closes == 1) raise_error(75);
    };
    keys.after_discard.push_back(Key::character(' '));
    int status = lifecycle.run_program([&] {
        screen.clear_screen();
        end_program();
    });
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(row(2).substr(0, 26), "Path/File access error in ");
    EXPECT_EQ(row(4), padded("Hit any key to return to system"));
}

// A run has one report: the close of an output whose write already failed
// (a read-only file fails at its first byte and again at its close) is not
// told a second time, while the other channels still close.
TEST_F(LifecycleFixture, ACloseFailingAfterAReportIsNotReportedAgain) {
    // Redirected output gathers in one string, so comparing all of it proves that the report was
    // written once.
    streams.output_console = false;
    int closes = 0;
    lifecycle.slots().channel_close = [&] {
        if (++closes == 1) raise_error(75);
    };
    int status = lifecycle.run_program([&] {
        lifecycle.note_call(Location{0x0E51, 0x0041});
        raise_error(75);
    });
    // The failure in the first close stays silent, yet the steps still start over, which gives the
    // second call.
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(lifecycle.last_error(), 75);
    EXPECT_EQ(streams.output,
              "\r\nPath/File access error in module FOLIATOR at address 0E51:0041\r\n");
}

TEST_F(LifecycleFixture, RedirectedOutputGetsTheReportAndNothingWaits) {
    streams.output_console = false;
    int status = lifecycle.run_program([&] {
        lifecycle.note_call(Location{0x0D2C, 0x0010});
        raise_error(52);
    });
    EXPECT_EQ(status, 1);
    // Nothing was printed before the error, so the output opens with the empty line that precedes
    // a report.
    EXPECT_EQ(streams.output,
              "\r\nBad file name or number in module FOLIATOR at address 0D2C:0010\r\n");
    EXPECT_EQ(keys.discards, 0);
}

// Output is still a console here, so it is the redirected input that rules out the wait.
TEST_F(LifecycleFixture, RedirectedInputDoesNotWaitEither) {
    streams.input_console = false;
    int status = lifecycle.run_program([&] { raise_error(64); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(keys.discards, 0);
}

// The lifecycle must check a slot before calling it, and the view is started and finished even
// when no slot is set.
TEST_F(LifecycleFixture, EmptySlotsAreSkipped) {
    int status = lifecycle.run_program([&] { end_program(); });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(view.started);
    EXPECT_TRUE(view.finished);
}

} // namespace
} // namespace foliator
