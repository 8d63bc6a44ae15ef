/*
 * Runs the interactive dialogue, one input file per pass. A pass asks for three names, opens the
 * files, routes the pages while progress is shown, closes the files and asks whether to go on. Its
 * own screen, input and tone calls go through call_at, while the split and the progress rows get a
 * NoteCall for theirs, so that a failure is reported with the location of the call that raised it.
 * The only ways out are the program's end and a raised error.
 */
#include "app/main_loop.h"

#include "app/one_split.h"
#include "console/directory_listing.h"
#include "console/line_input.h"
#include "console/text_screen.h"
#include "console/tone_generator.h"
#include "platform/text/ascii.h"
#include "runtime/file_channels.h"
#include "runtime/lifecycle.h"

namespace foliator {

namespace {

namespace site = dialogue_call;

constexpr std::string_view directory_pattern = "*.*";
constexpr std::string_view input_prompt = "Input filename: (enter QUIT to exit)";
constexpr std::string_view end_word = "QUIT";
constexpr std::string_view odd_prompt = "Odd Page output file name:";
constexpr std::string_view even_prompt = "Even Page output file name:";
constexpr std::string_view processing_label = "Processing ";
constexpr std::string_view question = "Process another file? (Y/N) ";
constexpr std::string_view yes_answer = "Y";

// Filled by position, and all six have the same type, so the compiler would not notice a swap: the
// three opens come first, then the three closes, each as input, odd, even.
constexpr SplitCalls split_calls{
    dialogue_location(site::open_input), dialogue_location(site::open_odd),
    dialogue_location(site::open_even),  dialogue_location(site::close_input),
    dialogue_location(site::close_odd),  dialogue_location(site::close_even)};

// Also matched by position: place, label and value of the output row, then the same for the page
// row.
constexpr ProgressCalls first_progress{
    dialogue_location(site::output_locate), dialogue_location(site::output_label),
    dialogue_location(site::output_name),   dialogue_location(site::page_locate),
    dialogue_location(site::page_label),    dialogue_location(site::page_number)};

} // namespace

// Built on the first call and kept for the whole run, so the reference stays valid.
const std::string& MainLoop::banner_line_1() {
    static const std::string line =
        std::string(13, ' ') + "FOLIATOR v1.0" + "  " + "By " + "the FOLIATOR developers (2026)";
    return line;
}

const std::string& MainLoop::banner_line_2() {
    static const std::string line =
        std::string(13, ' ') + "Help: type foliator --help or read man foliator.";
    return line;
}

// The location has to be noted before the call: if the call raises, nothing after it runs and the
// report would name the call before.
template <typename Call> void MainLoop::call_at(dialogue_call::Index site, Call&& call) {
    parts_.lifecycle.note_call(dialogue_location(site));
    call();
}

void MainLoop::run() {
    for (;;) pass();
}

// The members outlive a pass, so whatever the last file left in them has to be reset or
// overwritten here before it is used.
void MainLoop::pass() {
    auto& screen = parts_.screen;
    auto& input = parts_.input;
    auto& channels = parts_.channels;

    start_file(split_);

    call_at(site::banner_clear, [&] { screen.clear_screen(); });
    call_at(site::banner_1, [&] { screen.print_text(banner_line_1(), true); });
    call_at(site::banner_2, [&] { screen.print_text(banner_line_2(), true); });
    call_at(site::banner_list,
            [&] { list_files(screen, directory_pattern, channels.host().names()); });

    call_at(site::input_locate, [&] { screen.locate(20, 1); });
    call_at(site::input_name, [&] { input_name_ = input.input_line(input_prompt, 0); });
    // Fetched right after its prompt, since line_as_text has no argument to say which line is
    // meant. The two output names below follow the same order.
    const std::string input_text = input.line_as_text();
    // Only the comparison is in upper case, so "quit" ends the program too, while the input name
    // itself stays as typed, unlike the output names. The test comes before the output prompts, so
    // QUIT asks for nothing more.
    if (ascii_upper(input_name_) == end_word) end_program();

    call_at(site::odd_locate, [&] { screen.locate(23, 10); });
    call_at(site::odd_name,
            [&] { split_.odd_name = ascii_upper(input.input_line(odd_prompt, 0)); });
    const std::string odd_text = input.line_as_text();
    call_at(site::even_locate, [&] { screen.locate(24, 9); });
    call_at(site::even_name,
            [&] { split_.even_name = ascii_upper(input.input_line(even_prompt, 0)); });
    const std::string even_text = input.line_as_text();

    const NoteCall note_call(parts_.lifecycle.noted_call());
    OneSplit split(channels, screen, note_call, parts_.signals, split_calls);
    // A failing open raises here, before the screen is cleared, so the names just typed are still
    // in view.
    split.open(SplitFiles{input_name_,
                          split_.odd_name,
                          split_.even_name,
                          NameRules::dos,
                          {input_text, odd_text, even_text}});

    call_at(site::progress_clear, [&] { screen.clear_screen(); });
    call_at(site::processing_locate, [&] { screen.locate(8, 25); });
    call_at(site::processing_label, [&] { screen.print_text(processing_label, false); });
    call_at(site::processing_name, [&] { screen.print_text(input_name_, true); });
    // Draws the first rows from the state as start_file left it; route then carries on with that
    // same state.
    show_progress_rows(screen, split_.odd_name, split_.page, first_progress, note_call);
    split.route(split_);
    split.close();

    call_at(site::closing_clear, [&] { screen.clear_screen(); });
    // Listed only after the close, so the directory is read with the split's files finished.
    call_at(site::closing_list,
            [&] { list_files(screen, directory_pattern, channels.host().names()); });
    // Five pairs of a low and a high tone, ten tones in all.
    for (int pair = 0; pair < 5; ++pair) {
        call_at(site::tone_low, [&] { parts_.tones.play_tone(800, 2.0f); });
        call_at(site::tone_high, [&] { parts_.tones.play_tone(1200, 4.0f); });
    }

    // Without this the "Y" of the last pass would still be there, the wait below would end at once
    // and the next pass would start unasked.
    answer_.clear();
    call_at(site::question_locate, [&] { screen.locate(10, 15, 1); });
    call_at(site::question, [&] { screen.print_text(question, false); });
    call_at(site::answer, [&] {
        // The answer is the first key typed; the wait blocks until there is
        // one, so that the program takes no time while nobody types.
        while (answer_.empty()) answer_ = ascii_upper(input.wait_key());
    });
    // "y" counts as "Y", and any other key ends the program. After "Y" the pass returns and run
    // starts the next one.
    if (answer_ != yes_answer) end_program();
}

} // namespace foliator
