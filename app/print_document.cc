/*
 * Reads a document in pieces and settles which path holds the pages and text to print. In the
 * first pass PageFilter lets the selected parts through to a private copy where one is needed and,
 * unless the job is raw, to the UTF-8 check and the page meter. When a charset was named or the
 * check does not accept the text as it is, a second pass converts the result into another private
 * file and measures it again. PreparedDocument owns these files, so it must outlive the use of
 * their paths.
 */
#include "app/print_document.h"

#include "app/print_text.h"
#include "platform/printing/print_files.h"

#include <algorithm>
#include <sys/stat.h>

namespace foliator {

// Once sorted by first page, a span need only be compared with the last joined one: 5-6, 1-3 and
// 4-4 come out as 1-6.
std::vector<PageSpan> joined_spans(std::vector<PageSpan> spans) {
    std::sort(spans.begin(), spans.end(),
              [](const PageSpan& a, const PageSpan& b) { return a.first < b.first; });
    std::vector<PageSpan> joined;
    for (const PageSpan& span : spans) {
        // UINT64_MAX is tested first because adding one to it would wrap to 0 and keep the next
        // span apart.
        if (!joined.empty() &&
            (joined.back().last == UINT64_MAX || span.first <= joined.back().last + 1))
            joined.back().last = std::max(joined.back().last, span.last);
        else
            joined.push_back(span);
    }
    return joined;
}

PageFilter::PageFilter(std::vector<PageSpan> spans) : spans_(joined_spans(std::move(spans))) {
    // taking_ speaks of the page under way, page_ + 1, so it must be set for page 1 before the
    // first bytes come.
    taking_ = selected(1);
}

bool PageFilter::selected(std::uint64_t page) const {
    if (spans_.empty()) return true;
    for (const PageSpan& span : spans_)
        if (page >= span.first && page <= span.last) return true;
    return false;
}

// Cuts after each form feed, so no part handed to `take` spans two pages, while a page may run
// over several calls. For "a", a form feed and "b" with only page 2 selected, "b" alone is passed
// on, with two pages seen and one taken.
void PageFilter::feed(std::string_view bytes, const std::function<void(std::string_view)>& take) {
    while (!bytes.empty()) {
        const auto end = bytes.find('\f');
        const std::size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
        if (taking_) take(bytes.substr(0, length));
        open_ = true;
        if (end != std::string_view::npos) {
            ++page_;
            if (taking_) ++taken_;
            open_ = false;
            taking_ = selected(page_ + 1);
        }
        bytes.remove_prefix(length);
    }
}

// `index` counts selected pages, not file pages, so the spans must be in order and apart. With 3-4
// and 9 selected from a file of 10 pages, pages 2 to 3 of the selection give "4,9".
std::string file_page_list(const std::vector<PageSpan>& spans, std::uint64_t file_pages,
                           std::uint64_t first, std::uint64_t last) {
    std::vector<PageSpan> all = spans.empty() ? std::vector<PageSpan>{{1, file_pages}} : spans;
    std::string list;
    std::uint64_t index = 0; // selected pages before the span
    for (PageSpan span : all) {
        span.last = std::min(span.last, file_pages);
        // A span wholly past the end of the file selects nothing and must not move `index`.
        if (span.first > span.last) continue;
        const std::uint64_t count = span.last - span.first + 1;
        const std::uint64_t from = std::max(first, index + 1);
        const std::uint64_t to = std::min(last, index + count);
        if (from <= to) {
            const std::uint64_t a = span.first + (from - index - 1);
            const std::uint64_t b = span.first + (to - index - 1);
            if (!list.empty()) list += ',';
            list += std::to_string(a);
            // A range that reaches the file's last page is left open: 5 to 10 of 10 pages gives
            // "5-", but page 10 alone gives "10".
            if (b == file_pages && a != b)
                list += "-";
            else if (b != a)
                list += "-" + std::to_string(b);
        }
        index += count;
    }
    return list;
}

namespace {

// A path that stat cannot read counts as not regular, which sends it the way of the copy.
bool is_regular_file(const std::string& path) {
    struct stat info {};
    return path != "-" && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The vector holds pointers, so the reference stays good when a later file makes the vector grow.
PrivateFile& new_file(PreparedDocument& document) {
    document.files.push_back(std::make_unique<PrivateFile>());
    return *document.files.back();
}

} // namespace

PreparedDocument prepare_document(const std::string& file, const DocumentPlan& plan,
                                  const std::function<void()>& between) {
    PreparedDocument document;
    // The bytes need a copy of their own where they cannot be read again
    // (standard input, a pipe) or only some pages go.
    const bool copy = !is_regular_file(file) || !plan.pages.empty();
    std::unique_ptr<PieceWriter> copy_out;
    if (copy) {
        PrivateFile& out = new_file(document);
        copy_out = std::make_unique<PieceWriter>(out.fd(), file);
        document.path = out.path();
    } else {
        document.path = file;
    }
    PageFilter filter(plan.pages);
    Utf8Check check;
    // Measured as UTF-8 on the way; where the text needs changing for the
    // filter, it is measured again as it is written.
    PageMeter meter(plan.choices, plan.wrap);
    read_in_pieces(file, [&](std::string_view piece) {
        filter.feed(piece, [&](std::string_view part) {
            if (copy_out) copy_out->put(part);
            if (!document.form_feeds && part.find('\f') != std::string_view::npos)
                document.form_feeds = true;
            // A raw job still gets its copy, page counts and form feed mark, but neither check nor
            // census.
            if (plan.raw) return;
            check.feed(part);
            meter.feed(part);
        });
        between();
    });
    // The second pass may read this copy by its path, so it must be written out first.
    if (copy_out) copy_out->flush();
    document.pages = filter.pages_taken();
    document.file_pages = filter.pages_seen();
    if (plan.raw) return document;
    document.census = meter.finish();
    if (check.as_it_is() && plan.charset == std::nullopt) return document;
    std::string text;

    const TextSource source = text_source(check.valid(), plan.charset, plan.locale_set);
    document.read_as = source.read_as;
    FilterText filter_text(source);
    PageMeter converted_meter(plan.choices, plan.wrap);
    PrivateFile& out = new_file(document);
    PieceWriter text_out(out.fd(), "the text for the printer");
    // document.path still names the first pass's result, where the selection is already made, so
    // the pages are not filtered again.
    read_in_pieces(document.path, [&](std::string_view piece) {
        text.clear();
        filter_text.feed(piece, text);
        converted_meter.feed(text);
        text_out.put(text);
        between();
    });
    text.clear();
    // What the filter held back at the end of the last piece comes out only here, and has to be
    // measured and written before the flush and the census.
    filter_text.finish(text);
    converted_meter.feed(text);
    text_out.put(text);
    text_out.flush();
    document.path = out.path();
    document.census = converted_meter.finish();
    document.replaced = filter_text.replaced();
    return document;
}

// The page numbers count within `path`, which may already be a selection, not within the file
// first asked for.
std::string pages_to_file(PreparedDocument& document, const std::string& path, std::uint64_t first,
                          std::uint64_t last) {
    PrivateFile& out = new_file(document);
    PieceWriter writer(out.fd(), "a round of pages");
    PageFilter filter({PageSpan{first, last}});
    read_in_pieces(path, [&](std::string_view piece) {
        filter.feed(piece, [&](std::string_view part) { writer.put(part); });
    });
    writer.flush();
    return out.path();
}

} // namespace foliator
