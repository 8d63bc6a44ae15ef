#pragma once

#include "app/progress_rows.h"
#include "console/text_screen.h"
#include "runtime/call_notes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace foliator {

// The progress rows after every page of a split: the output that takes the
// next page, and the new page number. A split of tiny pages ends millions of
// pages a second, while a terminal draws some sixty pictures; so a page's
// rows are drawn with all their calls only when the screen would show them
// at once, or when they are the last of what the sink told. Otherwise they
// are passed over: the next page's rows cover all their cells but those of
// the page just before it, which go into the grid unseen before it is drawn,
// so that whatever the screen shows, at any time, is what drawing every page
// would show then. (A page number one digit narrower than the one before
// leaves that one's closing space, as drawing it would: numbers change their
// width one digit at a time, and each ends with a space.) A redirected
// standard output still gets every page's rows, byte for byte, in few writes;
// there the rows' texts leave the grid alone, so every page but the last the
// sink told is passed over, whatever the screen's throttle says.
class PageRows {
public:
    // The rows on the screen show `page` and the output that takes it, the
    // odd output or the even.
    PageRows(TextScreen& screen, std::string_view odd_name, std::string_view even_name,
             std::int16_t page, bool odd, const ProgressCalls& calls, const NoteCall& notes);

    // `count` more pages ended, and the sink tells no more for now: each
    // page that comes next is taken by the other output than the one before
    // it and numbered one past it, and the newest one's rows are drawn.
    void pages_ended(std::size_t count) {
        if (count == 0) return;
        if (redirected_ && may_pass_over_) {
            pass_over_to_output(count);
        } else if (may_pass_over_ && count > 1 && !screen_.change_shows()) {
            // No picture would show the pages before the last: they are
            // passed over at once, as the loop would pass them one by one.
            number_.advance(static_cast<std::int16_t>(number_.page() + (count - 1)));
            odd_ = odd_ != ((count - 1) % 2 == 1);
            pending_ = true;
            page_ended();
        } else {
            for (std::size_t i = 0; i < count; ++i) page_ended();
        }
        if (pending_) draw_pending();
    }

private:
    void page_ended() {
        if (pending_) passed_over_ = true;
        before_ = number_.number();
        number_.advance(static_cast<std::int16_t>(number_.page() + 1));
        odd_ = !odd_;
        pending_ = true;
        if (!may_pass_over_ || screen_.change_shows()) draw_pending();
    }
    void pass_over_to_output(std::size_t count);
    void draw_pending();
    void write_lines();

    TextScreen& screen_;
    // Each output's name, and whether it holds no control byte, by whether
    // the output is the odd one: [0] the even output's, [1] the odd's.
    std::string_view output_names_[2];
    bool names_plain_[2];
    const ProgressCalls& calls_;
    const NoteCall& notes_;
    PageNumberText number_;
    NumberText before_{};  // the number of the page before the pending one
    bool odd_;             // the output of the pending page, or of the page shown
    bool pending_ = false; // the newest page's rows are not drawn yet
    // A page before the pending one was passed over: the rows it left are
    // put in the grid before the pending one is drawn.
    bool passed_over_ = false;
    bool may_pass_over_;
    bool redirected_;
    // On a redirected output, for each output: its row's line and the page
    // row's label, as they go out, in a block of a fixed size that copies
    // in a few moves; the lines of passed-over pages wait in lines_, which
    // has room for one such block and a number past its size.
    static constexpr std::size_t head_block = 64;
    struct Head {
        alignas(16) std::uint8_t bytes[head_block] = {};
        std::string whole; // when it is longer than the block
        std::size_t size = 0;
    } heads_[2];
    static constexpr std::size_t lines_size = 8192;
    std::array<std::uint8_t, lines_size + head_block + sizeof(NumberText::text)> lines_;
    std::size_t lines_used_ = 0;
};

} // namespace foliator
