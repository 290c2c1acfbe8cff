// The products screen over erp-sim's 10,000-product catalog, and the product photo shrink.
//  - BM_FilterKeystroke*: one keystroke of the search, from the new text to the cards the grid
//    shows (the sale screen's search engine, the branch filter, the model's new rows); median and
//    95th percentile per keystroke while typing "agua" letter by letter and deleting it again.
//  - BM_FirstPaint: from the answer as the query cache holds it (parsed JSON) to the painted grid:
//    records, search index, cards, stock sums, filters and one paint of the view at 1100×800.
//  - BM_CatalogMemory: resident memory the screen's copy of the catalog adds (records, search
//    index, cards), in MiB.
//  - BM_PhotoShrink12MP*: a 4000×3000 camera JPEG to the 1024 px JPEG data URL; time and the peak
//    resident memory it adds, with scaled decoding and, for comparison, decoding at full size.

#include "features/products/product_cards.h"
#include "features/products/product_photo.h"
#include "features/products/products_model.h"
#include "support/sim_catalog.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <chrono>
#include <fstream>
#include <malloc.h>
#include <string>

using namespace vdr;

namespace {

const json::value& answer() {
    static const json::value parsed = boost::json::parse(bench::simCatalog(10000).stored);
    return parsed;
}

// Two stock rows per product over three branches, as the stock report gives them.
const std::vector<ProductStockRow>& stockRows() {
    static const std::vector<ProductStockRow> rows = [] {
        std::vector<ProductStockRow> out;
        for (const json::value& p : answer().as_array()) {
            const auto id = p.as_object().at("id").to_number<std::int64_t>();
            for (std::int64_t loc : {1 + id % 3, 1 + (id + 1) % 3})
                out.emplace_back(json::object{{"product_id", id}, {"location_id", loc}, {"stock", id % 17}});
        }
        return out;
    }();
    return rows;
}

// What the screen holds for one catalog.
struct Screen {
    std::vector<Product> products;
    CatalogSearch search;
    ProductCardsModel model;
    ProductFilters filters;
    StockSums sums;

    void load(const json::value& data) {
        products = recordsOf<Product>(&data);
        search.setCatalog(products);
        model.setCatalog(products, QStringLiteral("Q"));
        sums = stockSums(stockRows(), filters.branches);
        model.setStock(sums);
        apply();
    }
    void apply() { model.setShown(filterCatalog(search, products, filters, sums)); }
};

void keystrokes(benchmark::State& state, bool deleting, bool oneBranch) {
    static const std::vector<QString> typing = {"a", "ag", "agu", "agua"};
    static const std::vector<QString> back = {"agu", "ag", "a", ""};
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<Screen>();
        if (oneBranch)
            screen->filters.branches = {1};
        screen->load(answer());
        if (deleting)
            for (const QString& t : typing) {
                screen->filters.search = t;
                screen->apply();
            }
        state.ResumeTiming();
        for (const QString& text : deleting ? back : typing) {
            const auto start = std::chrono::steady_clock::now();
            screen->filters.search = text;
            screen->apply();
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        state.counters["cards"] = screen->model.rowCount();
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p95_us"] = micros[std::min(micros.size() - 1, micros.size() * 95 / 100)];
}

void BM_FilterKeystrokeTyping(benchmark::State& state) {
    keystrokes(state, false, false);
}
void BM_FilterKeystrokeDeleting(benchmark::State& state) {
    keystrokes(state, true, false);
}
void BM_FilterKeystrokeTypingOneBranch(benchmark::State& state) {
    keystrokes(state, false, true);
}

void BM_FirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        Screen screen;
        ProductCardsView view;
        view.resize(1100, 800);
        view.setModel(&screen.model);
        screen.load(answer());
        const QPixmap painted = view.viewport()->grab();
        benchmark::DoNotOptimize(painted);
        state.PauseTiming();
        view.setModel(nullptr);
        state.ResumeTiming();
    }
}

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}

void BM_CatalogMemory(benchmark::State& state) {
    answer();
    stockRows();
    double mib = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const long before = statusKiB("VmRSS");
        auto screen = std::make_unique<Screen>();
        screen->load(answer());
        mib = double(statusKiB("VmRSS") - before) / 1024.0;
        benchmark::DoNotOptimize(screen);
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
    state.counters["rss_mib"] = mib;
}

const QString& cameraPhoto() {
    static QTemporaryDir dir;
    static const QString path = [] {
        QImage image(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x * 7 + y) & 0xFF, (y * 3) & 0xFF, ((x ^ y) * 5) & 0xFF);
        }
        const QString p = dir.filePath(QStringLiteral("camera.jpg"));
        image.save(p, "JPEG", 92);
        return p;
    }();
    return path;
}

// The peak resident memory a run adds: the kernel's high-water mark is reset before it.
template <typename Run> double peakMiB(Run run) {
    malloc_trim(0);
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const long base = statusKiB("VmRSS");
    run();
    return double(statusKiB("VmHWM") - base) / 1024.0;
}

void BM_PhotoShrink12MP(benchmark::State& state) {
    const QString path = cameraPhoto();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const PhotoResult r = imageToDataUrl(path);
        bytes = std::get<PhotoData>(r).dataUrl.size();
    }
    state.counters["data_url_kib"] = double(bytes) / 1024.0;
    state.counters["peak_mib"] = peakMiB([&] { benchmark::DoNotOptimize(imageToDataUrl(path)); });
    state.counters["file_mib"] = double(QFile(path).size()) / (1024.0 * 1024.0);
}

// The same work decoding the whole picture first, for comparison.
PhotoData shrinkFullDecode(const QString& path) {
    QImage full(path);
    QImage small = full.scaled(photoTargetSize(full.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    full = QImage();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kPhotoJpegQuality);
    writer.write(small);
    return {QString::fromLatin1(jpeg.toBase64()), small.size()};
}

void BM_PhotoShrink12MPFullDecode(benchmark::State& state) {
    const QString path = cameraPhoto();
    for (auto _ : state)
        benchmark::DoNotOptimize(shrinkFullDecode(path));
    state.counters["peak_mib"] = peakMiB([&] { benchmark::DoNotOptimize(shrinkFullDecode(path)); });
}

} // namespace

BENCHMARK(BM_FilterKeystrokeTyping)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FilterKeystrokeDeleting)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FilterKeystrokeTypingOneBranch)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CatalogMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PhotoShrink12MP)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PhotoShrink12MPFullDecode)->Unit(benchmark::kMillisecond)->Iterations(5);
