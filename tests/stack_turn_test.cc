// The turning instructions checked against a model of the paper: the tray
// feeds its top sheet and prints the side of it that faces up or down; the
// printed sheet lands on the output stack face up or face down.
#include "app/stack_turn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace foliator {
namespace {

struct Sheet {
    int face[2] = {0, 0}; // the page on each side; 0: blank, -1: a blank page sent
    int up = 0;           // the side that faces up
};

struct PaperPath {
    const char* name;
    bool prints_side_facing_down; // in the tray
    bool lands_face_down;
};

// One pass: each page on the top sheet of the tray, onto the output stack.
// `tray` and `out` are top first. False when the tray runs out or a page
// goes on a printed side.
bool pass(const PaperPath& path, std::deque<Sheet>& tray, std::deque<Sheet>& out,
          const std::vector<int>& pages) {
    for (int page : pages) {
        if (tray.empty()) return false;
        Sheet sheet = tray.front();
        tray.pop_front();
        const int printed = path.prints_side_facing_down ? 1 - sheet.up : sheet.up;
        if (sheet.face[printed] != 0) return false;
        sheet.face[printed] = page;
        sheet.up = path.lands_face_down ? 1 - printed : printed;
        out.push_front(sheet);
    }
    return true;
}

// What the person does as told.
std::deque<Sheet> turned(std::deque<Sheet> stack, const StackTurn& turn) {
    if (turn.take_top_sheet_off) stack.pop_front();
    if (turn.turn_over) {
        std::reverse(stack.begin(), stack.end());
        for (Sheet& sheet : stack) sheet.up = 1 - sheet.up;
    }
    return stack;
}

// The even job as the program sends it.
std::vector<int> even_job(int pages, bool reverse) {
    std::vector<int> job;
    for (int page = 2; page <= pages; page += 2) job.push_back(page);
    if (reverse) {
        std::reverse(job.begin(), job.end());
        if (pages % 2 == 1) job.insert(job.begin(), -1);
    }
    return job;
}

// Whether two passes with the instructions give every page its sheet with
// its partner on the back and nothing printed left in the tray.
bool pairs_up(const PaperPath& path, int pages, bool reverse) {
    std::deque<Sheet> tray((pages + 1) / 2), out;
    std::vector<int> odd;
    for (int page = 1; page <= pages; page += 2) odd.push_back(page);
    if (!pass(path, tray, out, odd)) return false;
    const StackTurn turn = stack_turn(pages, reverse);
    std::deque<Sheet> taken_off;
    if (turn.take_top_sheet_off) taken_off.push_back(out.front());
    tray = turned(out, turn);
    out.clear();
    if (!pass(path, tray, out, even_job(pages, reverse))) return false;
    if (!tray.empty()) return false; // a printed sheet would meet the next job
    for (const Sheet& sheet : taken_off) out.push_back(sheet);
    if (out.size() != static_cast<std::size_t>((pages + 1) / 2)) return false;
    for (const Sheet& sheet : out) {
        // One side odd, the other its next page (or nothing for a last odd page).
        const int odd_side = sheet.face[0] % 2 == 1 ? 0 : 1;
        const int front = sheet.face[odd_side];
        const int back = sheet.face[1 - odd_side];
        if (front % 2 != 1) return false;
        const bool last_alone = front == pages && pages % 2 == 1;
        if (last_alone ? back > 0 : back != front + 1) return false;
    }
    return true;
}

TEST(StackTurn, EachOrderPairsFrontsAndBacksOnItsPaperPaths) {
    // The normal order turns the stack over: it suits paths whose printed
    // side lands facing the way the tray prints; --reverse puts it back as
    // it lies and suits the other two.
    const struct {
        PaperPath path;
        bool normal_fits;
    } cases[] = {
        {{"a laser printer: prints the side facing down, lands face down", true, true}, true},
        {{"a straight path: prints the side facing up, lands face up", false, false}, true},
        {{"prints the side facing up, lands face down", false, true}, false},
        {{"prints the side facing down, lands face up", true, false}, false},
    };
    for (const auto& c : cases) {
        for (int pages = 2; pages <= 7; ++pages) {
            SCOPED_TRACE(std::string(c.path.name) + ", pages " + std::to_string(pages));
            EXPECT_EQ(pairs_up(c.path, pages, false), c.normal_fits);
            EXPECT_EQ(pairs_up(c.path, pages, true), !c.normal_fits);
        }
    }
}

TEST(TurnInstructions, SayWhatToTakeOffWhatToTurnAndWhatGoesOnTop) {
    const struct {
        std::size_t pages;
        bool reverse;
        std::vector<const char*> parts;
    } cases[] = {
        {5,
         false,
         {"Take the top sheet (page 5, which has no back) off the printed stack.",
          "Turn the stack over", "page 1 on top",
          "  | page 5       |        | page 1       |\n"
          "  | page 3       | over ->| page 3       |\n"
          "  | page 1       |        +--------------+\n"
          "  +--------------+\n"}},
        {4, false, {"Turn the stack over", "page 1 on top"}},
        {5, true, {"as it lies, without turning it over:\npage 5 on top", "  | page 5       |"}},
        // A long stack shows its first two sheets and its last.
        {40,
         false,
         {"| page 39      |", "| page 37      |", "|   ...        |", "| page 1       |"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + (c.reverse ? " reversed" : ""));
        const std::string text = turn_instructions(stack_turn(c.pages, c.reverse), c.pages, 1);
        for (const char* part : c.parts)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        EXPECT_EQ(text.find("Take the top sheet") != std::string::npos,
                  !c.reverse && c.pages % 2 == 1);
        // Every line fits the 80 columns of a terminal.
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
    }
}

} // namespace
} // namespace foliator
