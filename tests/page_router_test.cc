#include "app/page_router.h"
#include "console/text_screen.h"
#include "platform/process/host_signals.h"
#include "runtime/file_channels.h"
#include "runtime/lifecycle.h"
#include "support/fakes.h"
#include "support/file_size_limit.h"
#include "support/own_mounts.h"
#include "support/pages.h"
#include "support/temp_dir.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace foliator {
namespace {

using testing::deal_pages;
using testing::padded;
using testing::Pages;
using testing::row_text;

std::string number_text(int value) {
    return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " ";
}

std::string overwrite(std::string row, int column, const std::string& text) {
    row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    return row;
}

// The rows as the main loop leaves them before each split.
void draw_rows_before_split(TextScreen& screen, const std::string& odd_name, int page) {
    screen.locate(10, 25);
    screen.print_text("Output file= ", false);
    screen.print_text(odd_name, true);
    screen.locate(11, 22);
    screen.print_text("Writing page # ", false);
    screen.print_text(format_number(page), true);
}

struct RouterFixture : ::testing::Test {
    testing::TempDir dir{true};
    testing::CountingView view;
    testing::FakeStreams streams;
    TextScreen screen{view, streams};
    ChannelTable channels;
    SplitState state;
    std::vector<Location> calls;
    // Rows 10 and 11 as each page number's printing left them.
    std::vector<std::pair<std::string, std::string>> rows;

    RouterFixture() {
        state.odd_name = "ODD.TXT";
        state.even_name = "EVEN.TXT";
        screen.start();
    }

    // As the main loop leaves the screen before each split.
    void draw_progress_screen() {
        screen.clear_screen();
        draw_rows_before_split(screen, state.odd_name, 1);
        rows.clear();
    }

    void route(const char* input, const char* odd, const char* even,
               const SignalWatch* signals = nullptr) {
        open_channel(channels, input, 1);
        open_channel(channels, odd, 2);
        open_channel(channels, even, 3);
        start_file(state);
        route_pages(
            state, channels, screen,
            [this](Location at) {
                if (!calls.empty() && calls.back().offset == router_call::print_page.offset)
                    rows.emplace_back(row_text(screen.frame(), 10), row_text(screen.frame(), 11));
                calls.push_back(at);
            },
            default_run_size, signals);
        close_all_channels(channels);
    }

    // What the router must leave: one-byte reads and writes, then the
    // outputs that are not the input cut after the furthest byte written.
    void copy_byte_by_byte(const char* input, const char* odd_name, const char* even_name) {
        open_channel(channels, input, 1);
        open_channel(channels, odd_name, 2);
        open_channel(channels, even_name, 3);
        bool odd = true;
        for (;;) {
            std::uint8_t byte;
            get_bytes(channels, 1, {&byte, 1});
            if (at_end(channels, 1)) break;
            put_bytes(channels, odd ? 2 : 3, {&byte, 1});
            if (byte == '\f') odd = !odd;
        }
        for (int output : {2, 3}) {
            if (same_file(channels, output, 1)) continue;
            std::uint64_t furthest = channels.find(output)->position;
            if (same_file(channels, 2, 3))
                furthest = std::max(channels.find(2)->position, channels.find(3)->position);
            channels.host().cut(channels.find(output)->handle, furthest);
        }
        close_all_channels(channels);
    }

    Pages split(const std::string& input) {
        dir.write_file("in.txt", input);
        draw_progress_screen();
        route("IN.TXT", "ODD.TXT", "EVEN.TXT");
        return {dir.read_file("odd.txt"), dir.read_file("even.txt")};
    }

    // The progress rows expected after each form feed of the input.
    std::vector<std::pair<std::string, std::string>> progress_oracle(const std::string& input) {
        std::vector<std::pair<std::string, std::string>> expected;
        std::string row11;
        int page = 1;
        bool odd = true;
        std::string row10 = overwrite(std::string(80, ' '), 25, "Output file= " + state.odd_name);
        for (char c : input) {
            if (c != '\f') continue;
            odd = !odd;
            page = static_cast<std::int16_t>(page + 1);
            row10 =
                overwrite(row10, 25, "Output file= " + (odd ? state.odd_name : state.even_name));
            row11 = overwrite(std::string(80, ' '), 22, "Writing page # " + number_text(page));
            expected.emplace_back(row10, row11);
        }
        return expected;
    }
};

TEST_F(RouterFixture, PagesAlternateBetweenTheOutputsWithTheirFormFeeds) {
    std::mt19937 random(3);
    std::string large;
    for (int page = 0; page < 400; ++page) {
        // Mostly short pages, some longer than a whole run of the router.
        std::size_t length = page % 50 == 7 ? 150000 + random() % 9000 : random() % 6000;
        for (std::size_t i = 0; i < length; ++i) {
            char c = static_cast<char>(random());
            large += c == '\f' ? 'x' : c;
        }
        large += '\f';
    }
    large += "tail";
    const std::string cases[] = {
        "no form feed at all",
        "ends with one\f",
        "two\f\fin a row",
        "",
        std::string("\0\n\r\x1a\xff\0\f\x1a", 8),
        "A\fB\fC",
        large,
    };
    for (const auto& input : cases) {
        SCOPED_TRACE(input.substr(0, 30));
        auto expected_rows = progress_oracle(input);
        EXPECT_EQ(split(input), deal_pages(input));
        EXPECT_EQ(rows.size(), expected_rows.size());
        EXPECT_TRUE(rows == expected_rows);
    }
}

// With standard output redirected, every page's two rows reach it byte for
// byte, in the order of the pages: tiny pages past several batches of the
// sink, the page counter past its wrap, names that fit the row and one that
// starts a line of its own.
TEST_F(RouterFixture, ARedirectedOutputTakesEveryPagesRows) {
    const std::string long_name(70, 'L');
    const struct {
        const char* what;
        std::string odd_name;
    } cases[] = {{"names that fit", "ODD.TXT"}, {"an odd name past the row's end", long_name}};
    std::string input;
    for (int page = 0; page < 40000; ++page) input += page % 7 == 0 ? "text\f" : "\f";
    dir.write_file("in.txt", input);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeStreams log;
        log.output_console = false;
        TextScreen redirected(view, log);
        redirected.start();
        state.odd_name = c.odd_name;
        open_channel(channels, "IN.TXT", 1);
        open_channel(channels, "ODD.TXT", 2);
        open_channel(channels, "EVEN.TXT", 3);
        start_file(state);
        route_pages(state, channels, redirected, [](Location) {});
        close_all_channels(channels);

        // What the six calls print, one after the other, for each page.
        std::string expected;
        int page = 1;
        bool odd = true;
        for (char byte : input) {
            if (byte != '\f') continue;
            page = static_cast<std::int16_t>(page + 1);
            odd = !odd;
            const std::string& name = odd ? state.odd_name : state.even_name;
            expected += "Output file= ";
            if (name.size() > 80 - 13) expected += "\r\n";
            expected += name + "\r\nWriting page # " + number_text(page) + "\r\n";
        }
        const auto differs =
            std::mismatch(log.output.begin(), log.output.end(), expected.begin(), expected.end());
        const auto at = static_cast<std::size_t>(differs.first - log.output.begin());
        EXPECT_TRUE(log.output == expected)
            << "logs of " << log.output.size() << " and " << expected.size()
            << " bytes, first difference at " << at << ": "
            << log.output.substr(at > 60 ? at - 60 : 0, 120) << " | expected "
            << expected.substr(at > 60 ? at - 60 : 0, 120);
    }
}

// A picture as a view sees it: the cells and the cursor.
std::string picture(const ScreenFrame& frame) {
    std::string bytes(reinterpret_cast<const char*>(frame.cells.data()),
                      frame.cells.size() * sizeof(ScreenCell));
    bytes += std::to_string(frame.cursor_row) + ',' + std::to_string(frame.cursor_column) +
             (frame.cursor_shown ? '+' : '-');
    return bytes;
}

// Every picture the screen holds at a change, as a view that draws them all
// sees it.
struct EveryChangeView : testing::CountingView {
    std::vector<std::size_t> pictures;
    void changed(const ScreenFrame& frame) override {
        pictures.push_back(std::hash<std::string>{}(picture(frame)));
    }
};

// A terminal that draws now and then, as its throttle lets it: a change is
// drawn only when the time for the next draw has come, which it has at a
// look now and then.
struct NowAndThenView : testing::CountingView {
    mutable std::mt19937 random{11};
    std::vector<std::size_t> drawn;
    bool draws_on_change() const override { return random() % 40 == 0; }
    void changed(const ScreenFrame& frame) override {
        if (draws_on_change()) drawn.push_back(std::hash<std::string>{}(picture(frame)));
    }
};

// While the terminal would not draw, the rows of a page that later pages
// cover are left out; yet every picture the terminal draws is one that
// drawing every page gives, in the same order, the last picture is the same,
// and a redirected output gets the same bytes. The page numbers grow and
// shrink in width (from 1 up, and past the wrap from -32768 up), the names
// differ in length, and pages are told in batches and one at a time.
TEST_F(RouterFixture, RowsLeftOutUnseenChangeNothingThatCanBeSeen) {
    std::mt19937 random(3);
    std::string input;
    while (std::count(input.begin(), input.end(), '\f') < 24000) {
        input.append(random() % 4 == 0 ? random() % 6 : 0, 'x');
        input += '\f';
    }
    dir.write_file("in.txt", input);
    const struct {
        const char* what;
        std::int16_t first_page;
        bool redirected;
        std::size_t run;
    } cases[] = {
        {"from page 1", 1, false, default_run_size},
        {"past the wrap", 32000, false, default_run_size},
        {"in short runs", 1, false, 3000},
        {"redirected", 32000, true, default_run_size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct Run {
            std::string log;
            ScreenFrame last;
        };
        auto run = [&](ScreenView& on) {
            testing::FakeStreams log;
            log.output_console = !c.redirected;
            TextScreen shown(on, log);
            shown.start();
            draw_rows_before_split(shown, state.odd_name, c.first_page);
            open_channel(channels, "IN.TXT", 1);
            open_channel(channels, "ODD.TXT", 2);
            open_channel(channels, "EVEN.TXT", 3);
            start_file(state);
            state.page = c.first_page;
            route_pages(
                state, channels, shown, [](Location) {}, c.run);
            close_all_channels(channels);
            return Run{log.output, shown.frame()};
        };
        EveryChangeView every;
        const Run all = run(every);
        NowAndThenView now_and_then;
        const Run some = run(now_and_then);

        EXPECT_TRUE(some.log == all.log)
            << "logs of " << some.log.size() << " and " << all.log.size() << " bytes";
        EXPECT_TRUE(some.last == all.last);
        EXPECT_FALSE(now_and_then.drawn.empty());
        // Each drawn picture, in order, among the pictures of every change.
        auto next = every.pictures.begin();
        for (std::size_t i = 0; i < now_and_then.drawn.size(); ++i) {
            next = std::find(next, every.pictures.end(), now_and_then.drawn[i]);
            ASSERT_TRUE(next != every.pictures.end())
                << "drawn picture " << i << " of " << now_and_then.drawn.size()
                << " is no picture of drawing every page, or comes out of order";
        }
    }
}

TEST_F(RouterFixture, ProgressRowsNameTheNewTargetAndKeepLongerTails) {
    split("A\fB\fC");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].first, padded(std::string(24, ' ') + "Output file= EVEN.TXT"));
    EXPECT_EQ(rows[0].second, padded(std::string(21, ' ') + "Writing page #  2 "));
    // The shorter odd name leaves the last letter of the even one.
    EXPECT_EQ(rows[1].first, padded(std::string(24, ' ') + "Output file= ODD.TXTT"));
    EXPECT_EQ(rows[1].second, padded(std::string(21, ' ') + "Writing page #  3 "));
    EXPECT_EQ(state.current, TargetSelector::odd_output);
    EXPECT_EQ(state.other, TargetSelector::even_output);
    EXPECT_EQ(state.page, 3);
}

TEST_F(RouterFixture, PageCounterWrapsAfter32767) {
    std::string input(32768, '\f');
    split(input);
    ASSERT_EQ(rows.size(), 32768u);
    EXPECT_EQ(rows[32765].second.substr(21, 22), "Writing page #  32767 ");
    EXPECT_EQ(rows[32766].second.substr(21, 22), "Writing page # -32768 ");
    EXPECT_EQ(state.page, -32767);
}

TEST_F(RouterFixture, OutputsKeepNothingOfTheirEarlierLongerContent) {
    dir.write_file("odd.txt", std::string(5000, 'o'));
    dir.write_file("even.txt", std::string(5000, 'e'));
    EXPECT_EQ(split("A\fBB\fC"), (Pages{"A\fC", "BB\f"}));
    // Both outputs on one file: cut after the further of the two.
    dir.write_file("in.txt", "AAAA\fB\f");
    dir.write_file("out.txt", std::string(5000, 'x'));
    route("IN.TXT", "OUT.TXT", "OUT.TXT");
    EXPECT_EQ(dir.read_file("out.txt"), "B\fAA\f");
    // The input of the pass is not cut, even when it is an output as well.
    dir.write_file("in.txt", "A\fBB\fC");
    route("IN.TXT", "IN.TXT", "EVEN.TXT");
    EXPECT_EQ(dir.read_file("in.txt"), "A\fCB\fC");
    EXPECT_EQ(dir.read_file("even.txt"), "BB\f");
}

// Names that share files are copied exactly as reading and writing one byte
// at a time would copy them, in whatever order the channels overlap.
TEST_F(RouterFixture, SharedFilesMatchByteByByteCopying) {
    std::mt19937 random(5);
    std::string input;
    for (int i = 0; i < 300000; ++i)
        input += random() % 3000 == 0 ? '\f' : static_cast<char>('a' + random() % 26);
    const char* layouts[][3] = {
        {"IN.TXT", "IN.TXT", "EVEN.TXT"},
        {"IN.TXT", "ODD.TXT", "IN.TXT"},
        {"IN.TXT", "IN.TXT", "IN.TXT"},
        {"IN.TXT", "OUT.TXT", "OUT.TXT"},
    };
    for (auto& layout : layouts) {
        SCOPED_TRACE(std::string(layout[1]) + " " + layout[2]);
        std::string by_byte[3];
        for (bool router : {false, true}) {
            for (const char* name : {"in.txt", "odd.txt", "even.txt", "out.txt"})
                dir.write_file(name,
                               name == std::string("in.txt") ? input : std::string(400000, '-'));
            if (router) {
                route(layout[0], layout[1], layout[2]);
            } else {
                copy_byte_by_byte(layout[0], layout[1], layout[2]);
            }
            for (int c = 0; c < 3; ++c) {
                std::string host = layout[c];
                for (char& ch : host) ch = static_cast<char>(std::tolower(ch));
                if (!router)
                    by_byte[c] = dir.read_file(host);
                else
                    EXPECT_TRUE(dir.read_file(host) == by_byte[c]) << host;
            }
        }
    }
}

// Pages of random letters of the given sizes, each with its form feed.
std::string random_pages(const std::vector<std::size_t>& sizes, std::mt19937& random) {
    std::string input;
    for (std::size_t size : sizes) {
        for (std::size_t i = 0; i < size; ++i) input += static_cast<char>('a' + random() % 26);
        input += '\f';
    }
    return input;
}

// What one-byte copying and the router leave in the outputs `odd` and `even`
// (DOS names; `odd_file` and `even_file` are their host paths below the
// directory), and the errors they meet; empty when the two agree.
std::string difference_from_byte_by_byte(RouterFixture& fixture, const char* odd, const char* even,
                                         const char* odd_file, const char* even_file) {
    std::string left[2][2];
    int codes[2] = {0, 0};
    for (bool router : {false, true}) {
        try {
            if (router)
                fixture.route("IN.TXT", odd, even);
            else
                fixture.copy_byte_by_byte("IN.TXT", odd, even);
        } catch (const RunTimeError& error) {
            codes[router] = error.code;
            close_all_channels(fixture.channels);
        }
        left[router][0] = fixture.dir.read_file(odd_file);
        left[router][1] = fixture.dir.read_file(even_file);
        std::filesystem::remove(fixture.dir / odd_file);
        std::filesystem::remove(fixture.dir / even_file);
    }
    if (codes[1] == codes[0] && left[0][0] == left[1][0] && left[0][1] == left[1][1]) return "";
    return "one-byte copying left " + std::to_string(left[0][0].size()) + " and " +
           std::to_string(left[0][1].size()) + " bytes, error " + std::to_string(codes[0]) +
           "; the router " + std::to_string(left[1][0].size()) + " and " +
           std::to_string(left[1][1].size()) + " bytes, error " + std::to_string(codes[1]);
}

// Outputs on a file system that fills up during the split. Which bytes reach
// each output follows from when the cache writes them back, so the router's
// bulk writes must leave exactly what one-byte copying leaves, whichever
// output meets the full disk and however far the other has got.
TEST_F(RouterFixture, AFullDiskLeavesWhatByteByByteCopyingLeaves) {
    struct Case {
        const char* what;
        std::vector<std::size_t> pages;
        std::size_t room; // the size of the outputs' file system
    } cases[] = {
        {"large pages, the odd output meets it", {600000, 600000, 600000, 600000}, 2 << 20},
        {"large pages, the even output meets it", {10, 600000, 600000, 600000, 600000}, 2 << 20},
        {"small pages", std::vector<std::size_t>(900, 3000), 3 << 20 >> 1},
        {"a page larger than a run", {1500000, 300000, 10, 900000}, 2 << 20},
        // Room for the first run's pages and little more, so that the disk
        // fills while the cache would still hold the last of them.
        {"large pages, just past a run", {600000, 600000, 600000, 600000}, 1100000},
        {"small pages, just past a run", std::vector<std::size_t>(900, 3000), 1100000},
    };
    const std::optional<std::string> report =
        testing::in_own_mounts([&]() -> std::optional<std::string> {
            std::mt19937 random(3);
            for (const Case& c : cases) {
                dir.write_file("in.txt", random_pages(c.pages, random));
                std::filesystem::create_directory(dir / "disk");
                const std::string size = "size=" + std::to_string(c.room);
                if (mount("tmpfs", (dir / "disk").c_str(), "tmpfs", 0, size.c_str()) != 0)
                    return std::nullopt;
                const std::string difference = difference_from_byte_by_byte(
                    *this, "DISK\\ODD.TXT", "DISK\\EVEN.TXT", "disk/odd.txt", "disk/even.txt");
                umount((dir / "disk").c_str());
                if (!difference.empty()) return c.what + std::string(": ") + difference;
            }
            return "";
        });
    if (!report) GTEST_SKIP() << "cannot mount a small file system here";
    EXPECT_EQ(*report, "");
}

// The same under a limit on the size of each file, which the outputs meet in
// turn; a page that fills a whole run goes to its output alone.
TEST_F(RouterFixture, AFileSizeLimitLeavesWhatByteByByteCopyingLeaves) {
    const std::size_t run = default_run_size;
    struct Case {
        const char* what;
        std::vector<std::size_t> pages;
        std::size_t limit;
    } cases[] = {
        {"a run's page that passes the limit near its end",
         {run - 1, 3000, 3000, 300000, 3000, 400000, 5000, 600000},
         run - 100000},
        {"the same in the even output, whose page starts in the run before",
         {100, 2 * run - 102, 3000, 3000, 300000, 3000, 400000, 5000},
         2 * run - 300000},
        {"pages of both outputs in each run", {600000, 700000, 200000, 900000, 50}, 700000},
        {"small pages", std::vector<std::size_t>(900, 3000), 1000000},
    };
    std::mt19937 random(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write_file("in.txt", random_pages(c.pages, random));
        testing::FileSizeLimit limit(c.limit);
        EXPECT_EQ(difference_from_byte_by_byte(*this, "ODD.TXT", "EVEN.TXT", "odd.txt", "even.txt"),
                  "");
    }
}

TEST_F(RouterFixture, AFailingWriteStopsTheSplitWhereItHappens) {
    dir.write_file("in.txt", "A\fB");
    try {
        route("IN.TXT", "ODD.TXT", "\\DEV\\FULL");
        FAIL() << "no error";
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.code, 57);
    }
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().offset, router_call::write_even.offset);
    close_all_channels(channels);
    EXPECT_EQ(dir.read_file("odd.txt"), "A\f");
}

TEST_F(RouterFixture, ASignalFromOutsideEndsTheSplit) {
    dir.write_file("in.txt", "abc");
    HostSignals signals;
    std::raise(SIGTERM);
    EXPECT_THROW(route("IN.TXT", "ODD.TXT", "EVEN.TXT", &signals), ProgramEnd);
}

// Whatever ends the split while the pages of a run are still being written
// (a failing read, a signal from outside) comes after them: they reach their
// outputs, their progress rows are drawn, and the report names the call that
// failed, as copying one run at a time would leave it.
TEST_F(RouterFixture, AnEndDuringTheSplitComesAfterThePagesInHand) {
    constexpr std::size_t run = 64 * 1024;
    std::mt19937 random(11);
    std::string input;
    while (input.size() < 5 * run) {
        // Pages within one run and pages across several.
        std::size_t length = random() % 4 == 0 ? 100000 + random() % 50000 : random() % 3000;
        for (std::size_t i = 0; i < length; ++i) input += static_cast<char>('a' + random() % 26);
        input += '\f';
    }
    dir.write_file("in.txt", input);
    struct Case {
        const char* what;
        bool by_signal;
        std::size_t runs_copied; // the signal is seen before the run after
    } cases[] = {{"a read that fails", false, 2}, {"a signal", true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        draw_progress_screen();
        calls.clear();
        open_channel(channels, "IN.TXT", 1);
        open_channel(channels, "ODD.TXT", 2);
        open_channel(channels, "EVEN.TXT", 3);
        start_file(state);
        std::optional<HostSignals> signals;
        if (c.by_signal) signals.emplace();
        // As in the program: the channels' waits see the same signals.
        channels.host().wait_through(HostWait(signals ? &*signals : nullptr));
        int reads = 0;
        auto note = [&](Location at) {
            if (!calls.empty() && calls.back().offset == router_call::print_page.offset)
                rows.emplace_back(row_text(screen.frame(), 10), row_text(screen.frame(), 11));
            calls.push_back(at);
            if (at.offset != router_call::read.offset || ++reads != 3) return;
            if (c.by_signal)
                std::raise(SIGTERM);
            else
                raise_error(err::device_io_error);
        };
        bool ended = false;
        try {
            route_pages(state, channels, screen, note, run, signals ? &*signals : nullptr);
        } catch (const RunTimeError& error) {
            ended = !c.by_signal && error.code == err::device_io_error;
        } catch (const ProgramEnd&) {
            ended = c.by_signal;
        }
        EXPECT_TRUE(ended);
        // The rows of the last page drawn before the end.
        if (!calls.empty() && calls.back().offset == router_call::print_page.offset)
            rows.emplace_back(row_text(screen.frame(), 10), row_text(screen.frame(), 11));
        if (!c.by_signal) {
            EXPECT_EQ(calls.back().offset, router_call::read.offset);
        }
        channels.host().wait_through(HostWait());
        signals.reset();
        close_all_channels(channels);
        const std::string copied = input.substr(0, c.runs_copied * run);
        EXPECT_EQ(Pages(dir.read_file("odd.txt"), dir.read_file("even.txt")), deal_pages(copied));
        EXPECT_TRUE(rows == progress_oracle(copied));
    }
}

} // namespace
} // namespace foliator
