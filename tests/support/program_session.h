#pragma once

// What the end-to-end tests of the real program do again and again: start it
// in a directory, answer its prompts, feed a pipe it reads, and check how it
// leaves the terminal.
#include "support/pages.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace foliator::testing {

// How long a whole pass may take (it ends with a signal of about 1.7 s), and
// an end that is asked for, which comes at once.
inline constexpr std::chrono::seconds pass_wait{10};
inline constexpr std::chrono::seconds end_wait{2};

// The program in `dir`, with ALSA's file capture standing in for a sound
// card (real audio code, paced by the program's clock).
PtyOptions program_in(const TempDir& dir);

// Types the three names, each answered at its prompt.
void type_names(PtyProgram& program, std::string_view input, std::string_view odd,
                std::string_view even);

// The writing end of a FIFO that the program reads, or -1; it opens once the
// program has opened the reading end, so the program's output is taken in
// meanwhile.
int open_feed(PtyProgram& program, const std::filesystem::path& fifo);
// Makes the FIFO "feed" in `dir`, types it as the input name with the two
// output names, and opens its writing end as open_feed does.
int start_feed(PtyProgram& program, const TempDir& dir, std::string_view odd,
               std::string_view even);
// Writes everything into the FIFO, taking in the program's output while the
// pipe is full.
void feed_bytes(PtyProgram& program, int feed, std::string_view bytes);

// The row on which the key wait after a report stands, or 0.
int key_wait_row(const PtyProgram& program);
// Keys typed during the pause before the key wait are dropped, so a key that
// should end the wait comes once the pause is surely over.
void press_after_pause(PtyProgram& program, std::string_view key);

// Every row of the terminal, as row() gives it.
std::vector<std::string> screen_rows(const PtyProgram& program);
// Whether the program has really stopped (job control), not only asked to: a
// SIGCONT sent before that is lost and leaves it stopped.
bool stopped(const PtyProgram& program);
// The terminal shows the top left `width` x `height` of `rows` (ASCII rows).
std::function<bool(const PtyProgram&)> shows(const std::vector<std::string>& rows, int width,
                                             int height);

// Every end puts the terminal back as it was found and shows the cursor.
void expect_console_restored(const PtyProgram& program);

} // namespace foliator::testing
