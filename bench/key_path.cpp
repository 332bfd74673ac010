// Cost of the per-key path in front of every key press of the session: the token stream (with the
// token print), the codec's print on its own, the lookup-index queries the engine asks for one key
// press, and the index rebuild that follows every change of the items.

#include "config/KeyTokenCodec.h"
#include "config/KeyboardTokenStream.h"
#include "core/Clock.h"
#include "engine/HotkeyLookupIndex.h"

#include <QUuid>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace pellix;

namespace {

constexpr ModifierFlags kCtrl = KeyTokenCodec::kCtrlMask;

const QStringList kFirstSteps = { u"ctrl+j"_s, u"ctrl+k"_s, u"cmd+shift+f20"_s, u"alt+space"_s };

QString letter(qsizetype index)
{
    return QString(QChar(u'a' + char16_t(index % 26)));
}

// `count` action items of 4 tokens each under four first steps, with a name and parameters like a
// real configuration.
QList<ConfigItem> configuration(qsizetype count)
{
    QList<ConfigItem> items;
    items.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        ConfigItem item;
        item.id = QUuid::createUuid();
        item.name = u"Item %1"_s.arg(i);
        item.keys = { kFirstSteps.at(i % 4), letter(i / 4), letter(i / 104), letter(i / 2704) };
        item.type = ItemType::Action;
        item.action = ConfigAction { u"core.application"_s, u"open"_s,
            JSONObject { { u"path"_s, JSONValue(u"/usr/bin/app%1"_s.arg(i)) } } };
        items.append(item);
    }
    return items;
}

KeyboardTokenStream makeStream()
{
    return KeyboardTokenStream(SteadyClock::shared(), [] { return 0.25; });
}

// One key-down with ctrl held, through the stream: the chord token the engine receives.
void BM_StreamChord(benchmark::State &state)
{
    KeyboardTokenStream stream = makeStream();
    quint16 code = 0;
    for (auto _ : state) {
        std::optional<QString> token = stream.process({ code, kCtrl, KeyEventKind::KeyDown });
        benchmark::DoNotOptimize(token);
        code = quint16((code + 1) & 0x3F);
    }
}
BENCHMARK(BM_StreamChord);

// A key without a virtual code (an X key above the table): the token is printed on the spot.
void BM_StreamChordUnnamedKey(benchmark::State &state)
{
    KeyboardTokenStream stream = makeStream();
    for (auto _ : state) {
        std::optional<QString> token = stream.process({ 0x16B, kCtrl, KeyEventKind::KeyDown });
        benchmark::DoNotOptimize(token);
    }
}
BENCHMARK(BM_StreamChordUnnamedKey);

// Press and release of cmd: two flags-changed events ending in the tap token.
void BM_StreamModifierTap(benchmark::State &state)
{
    KeyboardTokenStream stream = makeStream();
    for (auto _ : state) {
        stream.process({ 55, KeyTokenCodec::kCmdMask, KeyEventKind::FlagsChanged });
        std::optional<QString> token = stream.process({ 55, 0, KeyEventKind::FlagsChanged });
        benchmark::DoNotOptimize(token);
    }
}
BENCHMARK(BM_StreamModifierTap);

void BM_FormatToken(benchmark::State &state)
{
    const QString name = u"return"_s;
    for (auto _ : state) {
        QString token = KeyTokenCodec::formatToken(name, KeyTokenCodec::kCmdMask | KeyTokenCodec::kShiftMask);
        benchmark::DoNotOptimize(token);
    }
}
BENCHMARK(BM_FormatToken);

void BM_ParseToken(benchmark::State &state)
{
    const QString token = u"cmd+shift+f20"_s;
    for (auto _ : state) {
        std::optional<ParsedKeyToken> parsed = KeyTokenCodec::parseToken(token);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_ParseToken);

// One key press as the engine handles it: the stream turns the event into a token, then the index
// is asked what a first step asks (hasSequence, items) and what a later step asks (accepts,
// exactMatch, items of the longer sequence).
void BM_KeyPress(benchmark::State &state)
{
    HotkeyLookupIndex index;
    index.rebuild(configuration(state.range(0)));
    KeyboardTokenStream stream = makeStream();
    const QStringList sequence = { u"ctrl+j"_s, u"a"_s };
    QStringList longer = sequence;
    longer.append(QString());
    for (auto _ : state) {
        const std::optional<QString> token = stream.process({ 38, kCtrl, KeyEventKind::KeyDown }); // "ctrl+j"
        benchmark::DoNotOptimize(index.hasSequence(*token));
        benchmark::DoNotOptimize(index.items({ *token }));
        const std::optional<QString> next = stream.process({ 0, 0, KeyEventKind::KeyDown }); // "a"
        benchmark::DoNotOptimize(index.accepts(*next, sequence));
        longer.last() = *next;
        benchmark::DoNotOptimize(index.exactMatch(longer));
        benchmark::DoNotOptimize(index.items(longer));
    }
}
BENCHMARK(BM_KeyPress)->Arg(100)->Arg(1000)->Arg(10000);

void BM_Rebuild(benchmark::State &state)
{
    const QList<ConfigItem> items = configuration(state.range(0));
    HotkeyLookupIndex index;
    for (auto _ : state) {
        index.rebuild(items);
        benchmark::DoNotOptimize(index.itemsByPrefix().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Rebuild)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
