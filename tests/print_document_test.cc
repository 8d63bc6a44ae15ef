// The print path's streaming parts, fed in small pieces so that every
// character, line and page may be cut between two of them.
#include "app/print_document.h"
#include "app/print_text.h"
#include "app/sheet_fit.h"
#include "platform/printing/print_files.h"
#include "platform/printing/private_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace foliator {
namespace {

// Reads through the path and not through a descriptor the test holds, so the reading starts at the
// first byte wherever that descriptor's offset stands. A path that does not open gives the same
// empty string as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Calls `take` with `text` cut into pieces of `size` bytes.
template <typename Take> void in_pieces(std::string_view text, std::size_t size, Take take) {
    // substr stops at the end of the text, so the last piece may be shorter: 7 bytes in pieces of
    // 3 go as 3, 3 and 1. Empty text makes no call, and a size of 0 would loop for ever.
    for (std::size_t at = 0; at < text.size(); at += size) take(text.substr(at, size));
}

TEST(PageMeter, FedInPiecesAgreesWithTheWholeMeasure) {
    const std::string wide(130, 'w');
    // Between them the texts hold empty pages, tabs, backspaces, a bare carriage return,
    // characters of two and three bytes, and a last line without an end.
    const std::string texts[] = {
        "one\ntwo\n\fthree\n",
        "\ttab\t\tstops\n" + wide + "\n\f\f" + wide + "\r" + "back\b\bspace\n",
        "caf\xC3\xA9 \xE2\x94\x80\xE2\x94\x80 " + wide + "\n\fno line end",
        "\f\n\n\n",
    };
    // 595 by 842 is A4 in points, 72 to the inch.
    const SheetArea a4{595, 842, 12, 12, 12, 12};
    const FitChoices choices = fit_choices(a4, TextLayout{});
    for (const auto& text : texts) {
        const std::vector<PageShape> pages = measure_pages(text);
        // Pieces of 1 byte cut through every multi-byte character, while 1000 is longer than any
        // of the texts and so feeds it whole.
        for (std::size_t size : {1, 2, 3, 7, 1000}) {
            SCOPED_TRACE(std::to_string(size) + " bytes a piece: " + text.substr(0, 20));
            // The meter adds up what it is fed, so a new one is needed for each piece size.
            PageMeter meter(choices, true);
            in_pieces(text, size, [&](std::string_view piece) { meter.feed(piece); });
            const PageCensus& census = meter.finish();
            EXPECT_EQ(census.pages, pages.size());
            for (std::size_t i = 0; i < choices.columns.size(); ++i) {
                // The census runs parallel to choices.columns. Its entry i is the fullest page
                // when lines wrap at that width, worked out again here from the shapes of the
                // whole text.
                std::size_t most = 0;
                for (const auto& page : pages)
                    most = std::max(most, filled_lines(page, choices.columns[i], true));
                EXPECT_EQ(census.most[i], most) << choices.columns[i] << " columns";
                EXPECT_EQ(census.first_page[i], filled_lines(pages[0], choices.columns[i], true));
            }
        }
    }
}

// One filter takes the bytes in a single feed and sets the standard; the others must match its
// output and its count of replaced characters. No expected text is spelled out, so this checks
// agreement between the two ways of feeding, not the conversion itself.
TEST(FilterTextInPieces, GivesWhatTheWholeTextGives) {
    const struct {
        std::string bytes;
        TextSource source;
    } cases[] = {
        {"caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x94\x80\f\xEF\xBB\xBF", {"UTF-8"}},
        {"\xEF\xBB\xBFleading mark", {"UTF-8"}},
        {"\x82\t\xF8\r\n\x01\f\xB3", {"code page 437"}},
        {"\xE9\xB0\f\xFC", {"latin1"}},
        {"\x1B$B$3$s\x1B(B text", {"ISO-2022-JP"}}, // a set with state
    };
    for (const auto& c : cases) {
        std::string whole;
        FilterText one(c.source);
        one.feed(c.bytes, whole);
        // finish comes before any comparison, so that whatever was held back at the end of the
        // last piece is in the output.
        one.finish(whole);
        // A four-byte character cannot fit in pieces this small, so it is cut at every size. In
        // the ISO-2022-JP case the escape that switches sets arrives in an earlier piece than the
        // characters it governs, so the state must last between feeds.
        for (std::size_t size : {1, 2, 3}) {
            SCOPED_TRACE(c.source.read_as + ", " + std::to_string(size) + " bytes a piece");
            FilterText pieces(c.source);
            std::string out;
            in_pieces(c.bytes, size, [&](std::string_view piece) { pieces.feed(piece, out); });
            pieces.finish(out);
            EXPECT_EQ(out, whole);
            EXPECT_EQ(pieces.replaced(), one.replaced());
        }
    }
}

TEST(Utf8Check, TellsValidTextAndTextTheFilterTakesAsItIs) {
    // One literal is broken before its b because a hex escape would otherwise take that letter as
    // a further digit.
    const struct {
        std::string bytes;
        bool valid;
        bool as_it_is;
    } cases[] = {
        {"plain ASCII that runs past eight bytes\f", true, true},
        {"caf\xC3\xA9 \xE2\x94\x80 in the middle of a long run of text", true, true},
        {"a\xF0\x9F\x98\x80"
         "b",
         true, false},                     // past U+FFFF
        {"\xEF\xBB\xBFmark", true, false}, // a byte order mark first
        {"x\xEF\xBB\xBFmark", true, true}, // one further on prints
        {"abcdefgh\xC3", false, false},    // broken off at the end
        {"abcdefgh\x82 cp437", false, false},
    };
    for (const auto& c : cases) {
        for (std::size_t size : {1, 3, 100}) {
            SCOPED_TRACE(c.bytes + ", " + std::to_string(size) + " bytes a piece");
            Utf8Check check;
            in_pieces(c.bytes, size, [&](std::string_view piece) { check.feed(piece); });
            // There is no closing call: the answer is read straight after the last piece, so a
            // character broken off at the end must already count as invalid.
            EXPECT_EQ(check.valid(), c.valid);
            EXPECT_EQ(check.as_it_is(), c.as_it_is);
        }
    }
}

TEST(PageFilter, TakesTheListedPagesCountedByFormFeeds) {
    // Five form feeds make six pages, since the last page ends with the text and not with a form
    // feed.
    const std::string text = "1\f2\f3\f4\f5\f6";
    const struct {
        std::vector<PageSpan> spans;
        std::string taken;
        std::uint64_t count;
    } cases[] = {
        {{}, text, 6},
        {{{2, 3}}, "2\f3\f", 2},
        {{{5, UINT64_MAX}}, "5\f6", 2},
        {{{6, 6}, {1, 1}}, "1\f6", 2},
        {{{1, 2}, {2, 4}}, "1\f2\f3\f4\f", 4}, // overlapping spans take a page once
        {{{9, 12}}, "", 0},
    };
    // No spans means all pages, UINT64_MAX leaves a span open, and spans given out of order still
    // take their pages in the order of the text.
    for (const auto& c : cases) {
        for (std::size_t size : {1, 4, 100}) {
            SCOPED_TRACE(c.taken + ", " + std::to_string(size) + " bytes a piece");
            PageFilter filter(c.spans);
            std::string taken;
            in_pieces(text, size, [&](std::string_view piece) {
                filter.feed(piece, [&](std::string_view part) { taken.append(part); });
            });
            EXPECT_EQ(taken, c.taken);
            EXPECT_EQ(filter.pages_taken(), c.count);
            // Pages passed over are counted too, even when the spans lie wholly past the end.
            EXPECT_EQ(filter.pages_seen(), 6u);
        }
    }
}

TEST(FilePageList, NamesTheFilesOwnPageNumbers) {
    const struct {
        std::vector<PageSpan> spans;
        std::uint64_t first, last;
        const char* list;
    } cases[] = {
        {{}, 3, 10, "3-"},
        {{}, 3, 4, "3-4"},
        {{}, 5, 5, "5"},
        {{{4, UINT64_MAX}}, 2, 7, "5-"},   // the 2nd to 7th of pages 4-10
        {{{1, 4}, {9, 9}}, 3, 5, "3-4,9"}, // pages 3, 4 and 9
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        // first and last count among the chosen pages, not in the file, and 10 is the file's page
        // count. A run that reaches page 10 is written open, so 3 to 10 becomes "3-" while 3 to 4
        // stays "3-4".
        EXPECT_EQ(file_page_list(joined_spans(c.spans), 10, c.first, c.last), c.list);
    }
}

TEST(PagesLastFirst, EveryPageEndsWithAFormFeedWhateverThePieces) {
    // With a blank first, "2\f\f6\f" holds the pages 2, empty and 6. The result is a form feed for
    // the blank, then "6\f", "\f" for the empty page and "2\f".
    const struct {
        std::string even;
        bool blank_first;
        std::string reversed;
    } cases[] = {
        {"2\f4\f", false, "4\f2\f"},
        {"2\f4", false, "4\f2\f"},
        {"2\f\f6\f", true, "\f6\f\f2\f"},
        {"", true, "\f"},
        {"a long page two\fb\fthe last page, longer than a piece\f", false,
         "the last page, longer than a piece\fb\fa long page two\f"},
    };
    for (const auto& c : cases) {
        for (std::size_t size : {1, 2, 5, 1000}) {
            SCOPED_TRACE(c.reversed + ", " + std::to_string(size) + " bytes a piece");
            PrivateFile in, out;
            ASSERT_EQ(write(in.fd(), c.even.data(), c.even.size()),
                      static_cast<ssize_t>(c.even.size()));
            PieceWriter writer(out.fd(), "out");
            // The piece size goes to the function itself here. The writer is still alive when the
            // file is read back, so the bytes must be out by the time this call returns.
            write_pages_last_first(in.path(), writer, c.blank_first, size);
            EXPECT_EQ(read_file(out.path()), c.reversed);
        }
    }
}

TEST(PrivateFile, HasNoNameAndOpensAgainThroughItsPath) {
    std::string path;
    {
        // The inner scope ends the file's life before the last check; the path is copied out first
        // because it is needed after that.
        PrivateFile file;
        path = file.path();
        ASSERT_EQ(write(file.fd(), "kept", 4), 4);
        EXPECT_EQ(read_file(path), "kept");
        // Opened again for writing, as the split opens its outputs.
        const int again = open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(again, 0);
        ASSERT_EQ(write(again, "new", 3), 3);
        close(again);
        EXPECT_EQ(read_file(path), "new");
    }
    // The path leads to the file only while the object lives.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

} // namespace
} // namespace foliator
