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

// The segment of every location the dialogue reports; the offsets tell the
// calls apart.
constexpr std::uint16_t code_segment = 0x0D2C;

namespace site {
constexpr std::uint16_t banner_clear = 0x0030, banner_1 = 0x0041, banner_2 = 0x0052;
constexpr std::uint16_t banner_list = 0x0063, input_locate = 0x0074, input_name = 0x0085;
constexpr std::uint16_t odd_locate = 0x00A9, odd_name = 0x00BA, even_locate = 0x00D6;
constexpr std::uint16_t even_name = 0x00E7, open_input = 0x0103, open_odd = 0x0118;
constexpr std::uint16_t open_even = 0x012D, progress_clear = 0x0142, processing_locate = 0x0153;
constexpr std::uint16_t processing_label = 0x0164, processing_name = 0x0175;
constexpr std::uint16_t output_locate = 0x0186, output_label = 0x0197, output_name = 0x01A8;
constexpr std::uint16_t page_locate = 0x01B9, page_label = 0x01CA, page_number = 0x01DB;
constexpr std::uint16_t close_input = 0x01F9, close_odd = 0x020A, close_even = 0x021B;
constexpr std::uint16_t closing_clear = 0x022C, closing_list = 0x023D, tone_low = 0x0258;
constexpr std::uint16_t tone_high = 0x0271, question_locate = 0x028A, question = 0x029B;
constexpr std::uint16_t answer = 0x02AC;
} // namespace site

constexpr std::string_view directory_pattern = "*.*";
constexpr std::string_view input_prompt = "Input filename: (enter QUIT to exit)";
constexpr std::string_view end_word = "QUIT";
constexpr std::string_view odd_prompt = "Odd Page output file name:";
constexpr std::string_view even_prompt = "Even Page output file name:";
constexpr std::string_view processing_label = "Processing ";
constexpr std::string_view question = "Process another file? (Y/N) ";
constexpr std::string_view yes_answer = "Y";

constexpr SplitCalls split_calls{
    {code_segment, site::open_input}, {code_segment, site::open_odd},
    {code_segment, site::open_even},  {code_segment, site::close_input},
    {code_segment, site::close_odd},  {code_segment, site::close_even}};

constexpr ProgressCalls first_progress{
    {code_segment, site::output_locate}, {code_segment, site::output_label},
    {code_segment, site::output_name},   {code_segment, site::page_locate},
    {code_segment, site::page_label},    {code_segment, site::page_number}};

} // namespace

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

template <typename Call> void MainLoop::call_at(std::uint16_t offset, Call&& call) {
    parts_.lifecycle.note_call(Location{code_segment, offset});
    call();
}

void MainLoop::run() {
    for (;;) pass();
}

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
    if (ascii_upper(input_name_) == end_word) end_program();

    call_at(site::odd_locate, [&] { screen.locate(23, 10); });
    call_at(site::odd_name,
            [&] { split_.odd_name = ascii_upper(input.input_line(odd_prompt, 0)); });
    call_at(site::even_locate, [&] { screen.locate(24, 9); });
    call_at(site::even_name,
            [&] { split_.even_name = ascii_upper(input.input_line(even_prompt, 0)); });

    const NoteCall note_call = [this](Location l) { parts_.lifecycle.note_call(l); };
    OneSplit split(channels, screen, note_call, split_calls);
    split.open(SplitFiles{input_name_, split_.odd_name, split_.even_name, NameRules::dos});

    call_at(site::progress_clear, [&] { screen.clear_screen(); });
    call_at(site::processing_locate, [&] { screen.locate(8, 25); });
    call_at(site::processing_label, [&] { screen.print_text(processing_label, false); });
    call_at(site::processing_name, [&] { screen.print_text(input_name_, true); });
    show_progress_rows(screen, split_.odd_name, split_.page, first_progress, note_call);
    split.route(split_);
    split.close();

    call_at(site::closing_clear, [&] { screen.clear_screen(); });
    call_at(site::closing_list,
            [&] { list_files(screen, directory_pattern, channels.host().names()); });
    for (int pair = 0; pair < 5; ++pair) {
        call_at(site::tone_low, [&] { parts_.tones.play_tone(800, 2.0f); });
        call_at(site::tone_high, [&] { parts_.tones.play_tone(1200, 4.0f); });
    }

    answer_.clear();
    call_at(site::question_locate, [&] { screen.locate(10, 15, 1); });
    call_at(site::question, [&] { screen.print_text(question, false); });
    call_at(site::answer, [&] {
        // The answer is the first key typed; the wait blocks until there is
        // one, so that the program takes no time while nobody types.
        while (answer_.empty()) answer_ = ascii_upper(input.wait_key());
    });
    if (answer_ != yes_answer) end_program();
}

} // namespace foliator
