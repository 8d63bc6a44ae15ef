#include "app/one_split.h"
#include "platform/text/page_sort.h"
#include "support/fuzz_checks.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

namespace foliator::testing {
namespace {

const char* output_name(TargetSelector target) {
    return target == TargetSelector::odd_output ? "odd" : "even";
}

// Takes the next page of one output: up to and with its form feed, or the
// rest when no form feed is left.
std::string_view next_page(std::string_view& output) {
    const auto end = output.find('\f');
    const std::size_t length = end == std::string_view::npos ? output.size() : end + 1;
    const std::string_view page = output.substr(0, length);
    output.remove_prefix(length);
    return page;
}

// Puts the pages of the two outputs back together, odd page first. Only the
// very last page may lack its form feed, and neither output may hold pages
// that the other's turn should have come before.
std::string interleave(std::string_view odd, std::string_view even, std::string& fault) {
    std::string joined;
    bool odd_turn = true;
    while (!odd.empty() || !even.empty()) {
        std::string_view& from = odd_turn ? odd : even;
        if (from.empty()) {
            fault = odd_turn ? "even output has a page too many" : "odd output has a page too many";
            return joined;
        }
        const std::string_view page = next_page(from);
        joined += page;
        if (page.back() != '\f' && (!odd.empty() || !even.empty())) {
            fault = "a page without its form feed before the end";
            return joined;
        }
        odd_turn = !odd_turn;
    }
    return joined;
}

// Earlier content of an output, longer or shorter than what the split writes.
std::string stale_content(unsigned choice) {
    static constexpr std::size_t lengths[] = {0, 1, 5000, 200000};
    return std::string(lengths[choice & 3], 'x');
}

// Which files the three channels name: outputs of their own (either way
// round, over the other's earlier content), or one file in two roles, which
// the split refuses at the later open.
struct Layout {
    const char* input;
    const char* odd;
    const char* even;
    bool refused = false;
};
constexpr Layout layouts[] = {
    {"in.txt", "odd.txt", "even.txt"},
    {"in.txt", "even.txt", "odd.txt"},
    {"in.txt", "out.txt", "out.txt", true},
    {"in.txt", "in.txt", "even.txt", true},
};

// The files as reading and writing one byte at a time leaves them, with the
// outputs cut after the furthest byte written to them.
std::map<std::string, std::string> copied_byte_by_byte(std::map<std::string, std::string> files,
                                                       const Layout& layout) {
    std::string& odd = files[layout.odd];
    std::string& even = files[layout.even];
    odd.clear();
    even.clear();
    bool to_odd = true;
    for (const char byte : files[layout.input]) {
        (to_odd ? odd : even) += byte;
        if (byte == '\f') to_odd = !to_odd;
    }
    return files;
}

// A refused layout: the later open fails with 55 and names its file, and
// every file stays as it was, but for an earlier output made empty.
std::string check_refused(const Layout& layout, const QuietSplit& split,
                          std::map<std::string, std::string> files, const TempDir& dir) {
    const bool odd_refused = std::string(layout.odd) == layout.input;
    const std::string later = odd_refused ? layout.odd : layout.even;
    if (split.status != 1 || split.failures.size() != 1 || split.failures[0].code != 55 ||
        split.failures[0].name != later)
        return std::string("one file in two roles was not refused at ") + later;
    if (!odd_refused) files.try_emplace(layout.odd, "");
    for (const auto& [name, expected] : files)
        if (!std::filesystem::exists(dir / name) || dir.read_file(name) != expected)
            return name + " changed although the split was refused";
    // An even output that was there before stays as the loop above saw it.
    if (odd_refused && !files.count(layout.even) && std::filesystem::exists(dir / layout.even))
        return std::string(layout.even) + " made after the refused open";
    return "";
}

// Run sizes that end runs inside pages and inside the page sort's lanes, and
// that take a whole short input at once.
constexpr std::size_t run_sizes[] = {default_run_size, 4099, 131};

} // namespace

std::string check_page_sort(FuzzInput data) {
    // One byte at a time, as the pages are defined.
    std::string expected[2];
    for (unsigned first : {0u, 1u}) {
        unsigned page = first;
        for (std::uint8_t byte : data) {
            expected[page] += static_cast<char>(byte);
            if (byte == form_feed) page ^= 1;
        }
        const unsigned expected_page = page;
        // Every alignment of the vector path's lanes.
        for (std::size_t offset = 0; offset < 64; offset += 9) {
            std::vector<std::uint8_t> source(offset + data.size());
            std::copy(data.begin(), data.end(),
                      source.begin() + static_cast<std::ptrdiff_t>(offset));
            const std::span<const std::uint8_t> block(source.data() + offset, data.size());
            for (bool vector : {false, true}) {
                std::vector<std::uint8_t> room[2];
                for (auto& r : room) r.resize(data.size() + page_sort_slack);
                std::uint8_t* const out[2] = {room[0].data(), room[1].data()};
                unsigned got_page = first;
                PageSort sorted;
                if (vector) {
                    if (!sort_pages_vector(block, got_page, out, sorted)) continue;
                } else {
                    sorted = sort_pages_scalar(block, got_page, out);
                }
                const char* path = vector ? "vector" : "scalar";
                if (got_page != expected_page)
                    return std::string(path) + " sort ends on the wrong page";
                for (int i = 0; i < 2; ++i)
                    if (std::string_view(reinterpret_cast<const char*>(out[i]), sorted.sizes[i]) !=
                        expected[i])
                        return std::string(path) + " sort differs from byte by byte at offset " +
                               std::to_string(offset);
            }
        }
        expected[0].clear();
        expected[1].clear();
    }
    return "";
}

std::string check_page_router(FuzzInput data) {
    if (data.empty()) return "";
    const std::uint8_t settings = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()) + 1, data.size() - 1);
    // The page sort's two paths first, in memory: they are the split's core.
    if (std::string fault = check_page_sort(data.subspan(1)); !fault.empty()) return fault;
    // Repeated, so that short inputs also cross the runs of the input.
    static constexpr int repeats[] = {1, 2, 23, 97};
    const int times = repeats[(settings >> 4) & 3];
    std::string input;
    input.reserve(bytes.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) input += bytes;
    const Layout& layout = layouts[settings >> 6];

    for (std::size_t run_size : run_sizes) {
        TempDir dir(true);
        // A name with no file here is made by the open.
        std::map<std::string, std::string> files{{"in.txt", input}};
        if (settings & 3) files["odd.txt"] = stale_content(settings);
        if (settings & 12) files["even.txt"] = stale_content(settings >> 2);
        if (settings & 6) files["out.txt"] = stale_content(settings >> 1);
        for (const auto& [name, content] : files) dir.write_file(name, content);

        const QuietSplit split =
            split_quietly(SplitFiles{layout.input, layout.odd, layout.even}, run_size);
        const SplitState& state = split.state;
        const std::string in_runs = " in runs of " + std::to_string(run_size);
        if (layout.refused) {
            if (const std::string fault = check_refused(layout, split, files, dir); !fault.empty())
                return fault + in_runs;
            continue;
        }
        if (split.status != 0 || !split.failures.empty())
            return "split ended with status " + std::to_string(split.status) + in_runs;
        {
            std::string fault;
            const std::string odd = dir.read_file(layout.odd);
            const std::string even = dir.read_file(layout.even);
            const std::string joined = interleave(odd, even, fault);
            if (!fault.empty()) return fault + in_runs;
            if (joined != input)
                return "outputs of " + std::to_string(odd.size()) + " and " +
                       std::to_string(even.size()) + " bytes do not give back the input of " +
                       std::to_string(input.size()) + in_runs;
        }
        for (const auto& [name, expected] : copied_byte_by_byte(files, layout)) {
            if (dir.read_file(name) != expected)
                return name + " differs from copying byte by byte with outputs " + layout.odd +
                       " and " + layout.even + in_runs;
        }
        const auto form_feeds = std::count(input.begin(), input.end(), '\f');
        if (state.page != static_cast<std::int16_t>(1 + form_feeds))
            return "page counter at " + std::to_string(state.page) + in_runs;
        const TargetSelector expected_target =
            form_feeds % 2 == 0 ? TargetSelector::odd_output : TargetSelector::even_output;
        if (state.current != expected_target || state.other == state.current)
            return std::string("selectors ") + output_name(state.current) + " " +
                   output_name(state.other) + in_runs;
    }
    return "";
}

} // namespace foliator::testing
