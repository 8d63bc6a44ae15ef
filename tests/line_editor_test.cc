#include "console/line_editor.h"
#include "console/text_screen.h"
#include "runtime/lifecycle.h"
#include "support/fakes.h"
#include "support/key_script.h"
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

namespace foliator {
namespace {

using testing::key_script;
using testing::padded;
using testing::row_text;

// Keys for the editor straight from a script, remembering the cursor shape
// asked for at each wait.
class ScriptKeys : public EditKeys {
public:
    explicit ScriptKeys(std::string_view script) {
        for (Key key : key_script(script)) keys.press(key);
    }
    // A slow typist never has a key waiting.
    bool key_waiting() override { return !slow && keys.key_waiting(); }
    Key next_key(CursorShape shape) override {
        shapes.push_back(shape);
        if (screen) rows.push_back(row_text(screen->frame(), 1));
        std::optional<Key> key = keys.next_key();
        if (!key) throw std::runtime_error("script ran out of keys");
        return *key;
    }
    testing::ScriptedKeys keys;
    std::vector<CursorShape> shapes;
    bool slow = false;
    const TextScreen* screen = nullptr; // row 1 is noted at each wait when set
    std::vector<std::string> rows;
};

template <typename F> std::optional<ProgramEnd::Kind> end_kind(F run) {
    try {
        run();
    } catch (const ProgramEnd& end) {
        return end.kind;
    }
    return std::nullopt;
}

struct EditorFixture : testing::ScreenOnFakes {
    std::string edit(std::string_view script) {
        ScriptKeys keys(script);
        std::string line = edit_line(screen, keys, true);
        EXPECT_TRUE(keys.keys.keys.empty()) << "keys left after Enter";
        return line;
    }
};

struct EditCase {
    std::string_view script;
    std::string line; // what the editor returns, and all that row 1 shows
    int column;       // screen cursor column on row 1 after Enter
    int bells = 0;
};

TEST_F(EditorFixture, KeyScripts) {
    const EditCase cases[] = {
        {"ABCD<home>xy<enter>", "xyCD", 3},          // overwrite
        {"AB<home>wxyz<enter>", "wxyz", 5},          // overwrite lengthens past end
        {"ABCD<home><ins>xy<enter>", "xyABCD", 3},   // insert
        {"ABCD<c-k><c-r>xy<enter>", "xyABCD", 3},    // Ctrl-K, Ctrl-R
        {"ABCD<ins><home>xy<enter>", "xyCD", 3},     // Home clears insert
        {"ABCD<ins><left>x<enter>", "ABCx", 5},      // Left clears insert
        {"ABCD<home><ins><c-j>x<enter>", "xBCD", 2}, // Ctrl-J clears insert
        {"ABCD<home><ins><f1>x<enter>", "xABCD", 2}, // F1 keeps it
        {"<tab>x<enter>", "        x", 10},
        {"abcde<tab>x<enter>", "abcde   x", 10},
        {"abcdefgh<home><ins><tab><enter>", "        abcdefgh", 9},
        {"AB<home><bs><enter>", "B", 1}, // Backspace at 0
        {"ABC<left><bs><enter>", "AC", 2},
        {"ABC<home><del><del><enter>", "C", 1},
        {"ABC<del><enter>", "ABC", 4},    // Del at the end
        {"AB<right>x<enter>", "AB x", 5}, // Right at the end
        {"ABC<home><right><c-\\>x<enter>", "ABx", 4},
        {"ABC<left><left><enter>", "ABC", 2}, // Enter keeps it all
        {"ABC<c-]><c-k><c-n>x<enter>", "ABCx", 5},
        {"one two  three<c-left><c-left>X<enter>", "one Xwo  three", 6},
        {"ab cd..<c-left>X<enter>", "ab Xd..", 5},
        {"ab1.,cd<home><c-right>X<enter>", "ab1.,Xd", 7},
        {"ab<home><c-f><c-f>X<enter>", "abX", 4}, // word right to the end
        {"a b<c-b><c-b><c-b>X<enter>", "X b", 2}, // word left to 0
        {"ABCD<left><left><c-e><enter>", "AB", 3},
        {"ABCD<left><c-end><enter>", "ABC", 4},
        {"ABCD<esc>x<enter>", "x", 2},
        {"ABCD<c-u><enter>", "", 1},
        {"AB<up><down><pgup>C<enter>", "ABC", 4, 3}, // ring, change nothing
        {"AB<c-g><c-l>C<enter>", "ABC", 4, 2},
        {"AB<f1><f12>C<enter>", "ABC", 4, 0},
        {"a<c-a><c-z><c-d><c-]>b<enter>", std::string("a\x01\x1a") + "b", 5}, // bytes kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.script));
        screen.clear_screen();
        screen.place_cursor(1, 1);
        view.bells = 0;
        EXPECT_EQ(edit(c.script), c.line);
        EXPECT_EQ(row(1), padded(c.line));
        EXPECT_EQ(cursor(), std::make_pair(1, c.column));
        EXPECT_EQ(view.bells, c.bells);
    }
}

TEST_F(EditorFixture, CursorShapeFollowsTheInsertFlag) {
    ScriptKeys keys("a<ins>b<ins><ins><home><enter>");
    edit_line(screen, keys, true);
    using enum CursorShape;
    EXPECT_EQ(keys.shapes, (std::vector{normal, normal, insert, insert, normal, insert, normal}));
}

TEST_F(EditorFixture, LongestLineAndTheBell) {
    const std::string full(255, 'x');
    // The 255th byte fits; a 256th typed after it is refused.
    EXPECT_EQ(edit(full + "<end>y<enter>"), full);
    EXPECT_EQ(view.bells, 1);
    EXPECT_EQ(row(4), padded(std::string(15, 'x')));
    EXPECT_EQ(cursor(), std::make_pair(4, 16));

    // Overwriting inside a full line is still allowed.
    screen.clear_screen();
    EXPECT_EQ(edit(full + "<home>y<enter>"), "y" + full.substr(1));
    EXPECT_EQ(view.bells, 1);

    // A batch that would cross the limit is dropped whole, not cut.
    screen.clear_screen();
    const std::string most(250, 'x');
    EXPECT_EQ(edit(most + "<end>abcdef<end>g<enter>"), most + "g");
    EXPECT_EQ(view.bells, 2);

    // Tab spaces are refused the same way.
    screen.clear_screen();
    EXPECT_EQ(edit(std::string(250, 'x') + "<tab><enter>"), std::string(250, 'x'));
    EXPECT_EQ(view.bells, 3);
}

TEST_F(EditorFixture, TypedBytesGoInInBatchesOfSixteen) {
    // 16 batches: the 16th would make 256 bytes and is dropped whole; the
    // four bytes after it still go in.
    EXPECT_EQ(edit(std::string(260, 'x') + "<enter>"), std::string(244, 'x'));
    EXPECT_EQ(view.bells, 1);
}

TEST_F(EditorFixture, EachKeyShowsBeforeTheNextWaitWhenTypedSlowly) {
    ScriptKeys keys("ab<left>c<enter>");
    keys.slow = true;
    keys.screen = &screen;
    EXPECT_EQ(edit_line(screen, keys, true), "ac");
    EXPECT_EQ(keys.rows,
              (std::vector{padded(""), padded("a"), padded("ab"), padded("ab"), padded("ac")}));

    // One byte at a time, the 255th still fits and the 256th alone is refused.
    screen.clear_screen();
    ScriptKeys full(std::string(256, 'x') + "<enter>");
    full.slow = true;
    EXPECT_EQ(edit_line(screen, full, true), std::string(255, 'x'));
    EXPECT_EQ(view.bells, 1);
}

TEST_F(EditorFixture, LineWrapsAtColumn80AndStepsBackAcrossRows) {
    screen.place_cursor(1, 75);
    // Erasing a wrapped line blanks both rows and steps back to its start.
    EXPECT_EQ(edit("abcdefghij<end><esc><enter>"), "");
    EXPECT_EQ(row(1), padded(std::string(74, ' ')));
    EXPECT_EQ(row(2), padded(""));
    EXPECT_EQ(cursor(), std::make_pair(1, 75));

    screen.clear_screen();
    screen.place_cursor(1, 75);
    EXPECT_EQ(edit("abcdefghij<home><right><right><right><right><right><right><enter>"),
              "abcdefghij");
    EXPECT_EQ(row(1), padded(std::string(74, ' ') + "abcdef"));
    EXPECT_EQ(row(2), padded("ghij"));
    EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

TEST_F(EditorFixture, LineEndingInColumn80PutsTheCursorOnTheNextRow) {
    screen.place_cursor(1, 75);
    EXPECT_EQ(edit("abcdef<enter>"), "abcdef");
    EXPECT_EQ(cursor(), std::make_pair(2, 1));

    // Backspace there goes back to column 80 and blanks it.
    screen.clear_screen();
    screen.place_cursor(1, 75);
    EXPECT_EQ(edit("abcdef<bs><enter>"), "abcde");
    EXPECT_EQ(row(1), padded(std::string(74, ' ') + "abcde"));
    EXPECT_EQ(cursor(), std::make_pair(1, 80));
}

TEST_F(EditorFixture, WrappingOnTheLastScrollRowScrolls) {
    screen.print_text("top", false);
    screen.place_cursor(24, 75);
    EXPECT_EQ(edit("abcdefgh<home><enter>"), "abcdefgh");
    EXPECT_EQ(row(1), padded("")); // "top" scrolled away
    EXPECT_EQ(row(23), padded(std::string(74, ' ') + "abcdef"));
    EXPECT_EQ(row(24), padded("gh"));
    EXPECT_EQ(cursor(), std::make_pair(23, 75));
}

TEST_F(EditorFixture, StartAtPendingWrapMovesToTheNextRow) {
    screen.print_text(std::string(80, '-'), false);
    EXPECT_EQ(cursor(), std::make_pair(1, 81));
    EXPECT_EQ(edit("ab<enter>"), "ab");
    EXPECT_EQ(row(1), std::string(80, '-'));
    EXPECT_EQ(row(2), padded("ab"));
    EXPECT_EQ(cursor(), std::make_pair(2, 3));
}

TEST_F(EditorFixture, TextBeyondTheLineStays) {
    screen.print_text("0123456789", false);
    screen.place_cursor(1, 1);
    EXPECT_EQ(edit("ab<enter>"), "ab");
    EXPECT_EQ(row(1), padded("ab23456789"));
}

TEST_F(EditorFixture, KeyLabelsToggleOnTheLastRow) {
    EXPECT_EQ(edit("a<c-t>b<enter>"), "ab");
    EXPECT_TRUE(screen.key_labels_on());
    EXPECT_EQ(row(25).substr(0, 10), "1       2 ");
    EXPECT_EQ(row(25).substr(72), "10      ");
    EXPECT_EQ(cursor(), std::make_pair(1, 3));
    screen.place_cursor(2, 1);
    edit("<c-t><enter>");
    EXPECT_FALSE(screen.key_labels_on());
    EXPECT_EQ(row(25), padded(""));
}

TEST_F(EditorFixture, BreakWritesToTheLineEndFirst) {
    ScriptKeys keys("ABCD<home><right><c-c>");
    EXPECT_EQ(end_kind([&] { edit_line(screen, keys, true); }), ProgramEnd::Kind::brk);
    EXPECT_EQ(cursor(), std::make_pair(1, 5));
    EXPECT_EQ(row(1), padded("ABCD"));

    // Ctrl-Break, after the pending batch has gone into the line.
    screen.place_cursor(2, 1);
    ScriptKeys more("AB<break>");
    EXPECT_EQ(end_kind([&] { edit_line(screen, more, true); }), ProgramEnd::Kind::brk);
    EXPECT_EQ(row(2), padded("AB"));
    EXPECT_EQ(cursor(), std::make_pair(2, 3));
}

TEST_F(EditorFixture, HiddenEditingDrawsNothing) {
    ScriptKeys keys("abc<bs><home>x<enter>");
    EXPECT_EQ(edit_line(screen, keys, false), "xb");
    EXPECT_EQ(row(1), padded(""));
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

} // namespace
} // namespace foliator
