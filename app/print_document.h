#pragma once

#include "app/sheet_fit.h"
#include "app/two_sided_print.h"
#include "platform/printing/private_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace foliator {

// The pages of a byte stream that a list of spans selects, passed on as the
// bytes go by; a page ends with its form feed.
class PageFilter {
public:
    // `spans` empty: every page.
    explicit PageFilter(std::vector<PageSpan> spans);
    // Calls `take` with the selected parts of `bytes`.
    void feed(std::string_view bytes, const std::function<void(std::string_view)>& take);
    std::uint64_t pages_seen() const { return page_ + (open_ ? 1 : 0); }
    std::uint64_t pages_taken() const { return taken_ + (open_ && taking_ ? 1 : 0); }

private:
    bool selected(std::uint64_t page) const;

    std::vector<PageSpan> spans_; // sorted and apart
    std::uint64_t page_ = 0;      // pages ended so far
    std::uint64_t taken_ = 0;
    bool open_ = false; // a page has begun that has not ended
    bool taking_ = true;
};

// The spans in order and apart, overlapping and touching ones joined.
std::vector<PageSpan> joined_spans(std::vector<PageSpan> spans);

// Page numbers of the file for the pages [first, last] (1 up) of what
// `spans` selects from a file of `file_pages` pages: "3-4,9".
std::string file_page_list(const std::vector<PageSpan>& spans, std::uint64_t file_pages,
                           std::uint64_t first, std::uint64_t last);

struct DocumentPlan {
    bool raw = false;
    std::optional<std::string> charset;
    std::optional<std::string> locale_set;
    std::vector<PageSpan> pages;
    FitChoices choices;
    bool wrap = true;
};

// The document ready for the split, read once in pieces: the text the
// filter takes (the bytes as they are for a raw job) of the selected pages.
struct PreparedDocument {
    std::string path; // the input itself or a private file
    std::uint64_t pages = 0;
    std::uint64_t file_pages = 0;
    bool form_feeds = false; // whether the selected text holds any
    PageCensus census;       // not for a raw job
    std::string read_as = "UTF-8";
    std::size_t replaced = 0;
    std::vector<std::unique_ptr<PrivateFile>> files;
};

// `between` runs after each piece (it may end the run by raising).
PreparedDocument prepare_document(const std::string& file, const DocumentPlan& plan,
                                  const std::function<void()>& between);

// The pages [first, last] of `path` in a new private file of `document`.
std::string pages_to_file(PreparedDocument& document, const std::string& path, std::uint64_t first,
                          std::uint64_t last);

} // namespace foliator
