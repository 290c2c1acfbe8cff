#include "lib/erp/catalog_reader.h"

#include "lib/erp/wire.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parser.hpp>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

namespace vdr {

namespace {

// The nesting limit of parseJson, for the whole text. A product sits one level down in a stored
// list and two levels down in an answer, so it gets the rest.
constexpr std::size_t kMaxDepth = 512;

// Below this, a second thread costs more than it saves.
constexpr std::size_t kSplitBytes = 256 * 1024;

struct Span {
    const char* begin;
    const char* end;
    std::size_t size() const { return std::size_t(end - begin); }
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* skipSpace(const char* p, const char* end) {
    while (p < end && isSpace(*p))
        ++p;
    return p;
}

// Past the closing quote of the string that opens at `p`; nothing when it does not close. Only the
// extent is found here: the parser checks the contents.
const char* stringEnd(const char* p, const char* end) {
    ++p;
    for (;;) {
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', std::size_t(end - p)));
        if (!quote)
            return nullptr;
        std::size_t backslashes = 0;
        for (const char* b = quote; b > p && b[-1] == '\\'; --b)
            ++backslashes;
        if (backslashes % 2 == 0)
            return quote + 1;
        p = quote + 1;
    }
}

// The end of the value that starts at `p`, by brackets and strings alone; nothing when the text
// ends first. A scalar runs to the next separator.
const char* valueEnd(const char* p, const char* end) {
    if (p >= end)
        return nullptr;
    if (*p == '"')
        return stringEnd(p, end);
    if (*p != '{' && *p != '[') {
        while (p < end && !isSpace(*p) && *p != ',' && *p != ']' && *p != '}')
            ++p;
        return p;
    }
    std::size_t depth = 0;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            p = stringEnd(p, end);
            if (!p)
                return nullptr;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0)
                return p + 1;
        }
        ++p;
    }
    return nullptr;
}

// The elements of the list that opens at `p`, and where the list ends; nothing when its framing
// (brackets and commas between the elements) is not plain JSON.
std::optional<std::vector<Span>> listElements(const char*& p, const char* end) {
    std::vector<Span> spans;
    p = skipSpace(p + 1, end);
    if (p < end && *p == ']') {
        ++p;
        return spans;
    }
    for (;;) {
        const char* e = valueEnd(p, end);
        if (!e || e == p)
            return std::nullopt;
        spans.push_back({p, e});
        p = skipSpace(e, end);
        if (p < end && *p == ',') {
            p = skipSpace(p + 1, end);
            continue;
        }
        if (p < end && *p == ']') {
            ++p;
            return spans;
        }
        return std::nullopt;
    }
}

class SpanParser {
public:
    explicit SpanParser(std::size_t depthLeft) {
        json::parse_options options;
        options.max_depth = depthLeft;
        m_parser.emplace(json::storage_ptr(), options);
    }
    // The value of the span, built in `storage`; nothing unless the span is exactly one value.
    std::optional<json::value> parse(Span span, const json::storage_ptr& storage) {
        m_parser->reset(storage);
        boost::system::error_code ec;
        m_parser->write(span.begin, span.size(), ec);
        if (ec)
            return std::nullopt;
        return m_parser->release();
    }

private:
    std::optional<json::parser> m_parser;
};

Product productOf(json::value&& element) {
    if (element.is_object())
        return Product(std::move(element.get_object()));
    return Product(element);
}

// Reads spans[from, to) into out[from, to) with its own block; false when one is not JSON.
bool readRange(const std::vector<Span>& spans, std::size_t from, std::size_t to, std::size_t depthLeft,
               std::vector<Product>& out) {
    std::size_t bytes = 0;
    for (std::size_t i = from; i < to; ++i)
        bytes += spans[i].size();
    // About as much memory as the text takes; the block grows when the records need more.
    const json::storage_ptr storage = json::make_shared_resource<json::monotonic_resource>(bytes + 1024);
    SpanParser parser(depthLeft);
    for (std::size_t i = from; i < to; ++i) {
        std::optional<json::value> element = parser.parse(spans[i], storage);
        if (!element)
            return false;
        out[i] = productOf(std::move(*element));
    }
    return true;
}

// Where to cut the list so that each thread gets about half of the text.
std::size_t halfway(const std::vector<Span>& spans) {
    if (spans.size() < 2)
        return spans.size();
    const std::size_t total = std::size_t(spans.back().end - spans.front().begin);
    if (total < kSplitBytes)
        return spans.size();
    const char* middle = spans.front().begin + total / 2;
    std::size_t cut = 0;
    while (cut < spans.size() && spans[cut].begin < middle)
        ++cut;
    return cut;
}

// Runs part(0, cut) on this thread and part(cut, size) on a second one at the same time; this
// one does both when no thread can be started. The parts must not throw.
template <typename Part> void inTwo(std::size_t cut, std::size_t size, const Part& part) {
    std::optional<std::thread> second;
    if (cut < size) {
        try {
            second.emplace([&part, cut, size] { part(cut, size); });
        } catch (const std::system_error&) {
            part(cut, size);
        }
    }
    part(0, cut);
    if (second)
        second->join();
}

std::optional<std::vector<Product>> readElements(const std::vector<Span>& spans, std::size_t depthLeft) {
    std::vector<Product> out(spans.size());
    bool ok[2] = {false, false};
    const std::size_t cut = halfway(spans);
    inTwo(cut, spans.size(), [&](std::size_t from, std::size_t to) {
        try {
            ok[from == 0 ? 0 : 1] = readRange(spans, from, to, depthLeft, out);
        } catch (...) {
            // Out of memory: the whole-text reading that follows says so on the caller's thread.
        }
    });
    if (!ok[0] || (cut < spans.size() && !ok[1]))
        return std::nullopt;
    return out;
}

// An answer object: the members other than `data` are only checked; `data`, when it is a list, is
// read. Nothing when the framing is not plain JSON or `data` comes twice (left to the whole-text
// reading, which knows which one counts).
std::optional<std::vector<Product>> readAnswer(const char* p, const char* end) {
    SpanParser member(kMaxDepth - 1);
    const json::storage_ptr scratch = json::make_shared_resource<json::monotonic_resource>();
    std::optional<std::vector<Product>> products;
    bool seenData = false;
    p = skipSpace(p + 1, end);
    if (p < end && *p == '}')
        return skipSpace(p + 1, end) == end ? std::optional(std::vector<Product>{}) : std::nullopt;
    for (;;) {
        if (p >= end || *p != '"')
            return std::nullopt;
        const char* keyEnd = stringEnd(p, end);
        if (!keyEnd)
            return std::nullopt;
        const std::optional<json::value> key = member.parse({p, keyEnd}, scratch);
        if (!key || !key->is_string())
            return std::nullopt;
        p = skipSpace(keyEnd, end);
        if (p >= end || *p != ':')
            return std::nullopt;
        p = skipSpace(p + 1, end);
        const bool isData = key->get_string() == "data";
        if (isData && seenData)
            return std::nullopt;
        seenData = seenData || isData;
        if (isData && p < end && *p == '[') {
            std::optional<std::vector<Span>> spans = listElements(p, end);
            if (!spans || !(products = readElements(*spans, kMaxDepth - 2)))
                return std::nullopt;
        } else {
            const char* e = valueEnd(p, end);
            if (!e || e == p || !member.parse({p, e}, scratch))
                return std::nullopt;
            p = e;
        }
        p = skipSpace(p, end);
        if (p < end && *p == ',') {
            p = skipSpace(p + 1, end);
            continue;
        }
        if (p < end && *p == '}' && skipSpace(p + 1, end) == end)
            return products ? std::move(products) : std::optional(std::vector<Product>{});
        return std::nullopt;
    }
}

// The plain way, for every text the fast one declines.
std::optional<std::vector<Product>> readWhole(std::string_view text) {
    std::optional<json::value> parsed = parseJson(text);
    if (!parsed)
        return std::nullopt;
    if (parsed->is_array())
        return recordsOf<Product>(std::move(*parsed));
    return dataList<Product>(std::move(*parsed));
}

} // namespace

std::optional<std::vector<Product>> readCatalog(std::string_view text) {
    const char* end = text.data() + text.size();
    const char* p = skipSpace(text.data(), end);
    std::optional<std::vector<Product>> products;
    if (p < end && *p == '[') {
        std::optional<std::vector<Span>> spans = listElements(p, end);
        if (spans && skipSpace(p, end) == end)
            products = readElements(*spans, kMaxDepth - 1);
    } else if (p < end && *p == '{') {
        products = readAnswer(p, end);
    }
    return products ? std::move(products) : readWhole(text);
}

namespace {

void copyRange(const json::array& list, std::size_t from, std::size_t to, std::vector<Product>& out) {
    const json::storage_ptr storage = json::make_shared_resource<json::monotonic_resource>();
    for (std::size_t i = from; i < to; ++i) {
        const json::value& element = list[i];
        out[i] =
            element.is_object() ? Product(json::object(element.get_object(), storage)) : Product(element);
    }
}

} // namespace

std::vector<Product> catalogRecords(const json::value& list) {
    const json::array* elements = list.if_array();
    if (!elements)
        return {};
    std::vector<Product> out(elements->size());
    std::exception_ptr failure[2];
    // Only reads of the list happen on the second thread, and this one waits for it.
    const std::size_t cut = elements->size() >= 512 ? elements->size() / 2 : elements->size();
    inTwo(cut, elements->size(), [&](std::size_t from, std::size_t to) {
        try {
            copyRange(*elements, from, to, out);
        } catch (...) {
            failure[from == 0 ? 0 : 1] = std::current_exception();
        }
    });
    for (const std::exception_ptr& f : failure)
        if (f)
            std::rethrow_exception(f);
    return out;
}

} // namespace vdr
