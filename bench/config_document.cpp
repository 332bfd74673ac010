// Decoding and encoding whole configuration documents.

#include "config_bench_items.h"

#include "config/ConfigFileDocument.h"

#include <benchmark/benchmark.h>

namespace {

using namespace pellix;

// Times the two directions of a configuration document's conversion separately: decoding runs on
// text encoded once before the loop, encoding on a document built before it. Both report
// throughput from the size of the encoded text.
void BM_DecodeDocument(benchmark::State &state)
{
    const ConfigFileDocument document { bench::makeItems(static_cast<int>(state.range(0))),
        { { u"core.shell"_s, { { u"terminal"_s, u"xterm"_s } } } } };
    const QByteArray text = document.encode().value();
    for (auto _ : state) {
        auto decoded = ConfigFileDocument::decode(text);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
    state.counters["items"] = static_cast<double>(state.range(0));
}

void BM_EncodeDocument(benchmark::State &state)
{
    const ConfigFileDocument document { bench::makeItems(static_cast<int>(state.range(0))), {} };
    qsizetype bytes = 0;
    for (auto _ : state) {
        auto encoded = document.encode();
        // The size is known only after encoding, so the last one is kept; the document stays the
        // same between iterations, which lets that size stand for each of them.
        bytes = encoded.value().size();
        benchmark::DoNotOptimize(encoded);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

BENCHMARK(BM_DecodeDocument)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeDocument)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
