// Cost of the per-key path in front of every key press of the session: the token stream (with the
// token print; keys of the codec's table come from tokens the stream printed once, other keys are
// printed on the spot), the codec's print and parse on their own, one key event with the index
// queries the engine asks for it (indexes of 100, 1,000 and 10,000 items), and the index rebuild
// that follows every change of the items (10,000 items of 4 tokens).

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

// One key event at the first step of a sequence, as the engine handles it: the stream turns the
// key-down into its token, then the index is asked whether a trigger starts with it and which items
// lie under it. One event per iteration, so the time is the per-event cost.
void BM_KeyEventFirstStep(benchmark::State &state)
{
    HotkeyLookupIndex index;
    index.rebuild(configuration(state.range(0)));
    KeyboardTokenStream stream = makeStream();
    for (auto _ : state) {
        const std::optional<QString> token = stream.process({ 38, kCtrl, KeyEventKind::KeyDown }); // "ctrl+j"
        bool startsSequence = index.hasSequence(*token);
        QList<ConfigItem> under = index.items({ *token });
        benchmark::DoNotOptimize(startsSequence);
        benchmark::DoNotOptimize(under);
    }
}
BENCHMARK(BM_KeyEventFirstStep)->Arg(100)->Arg(1000)->Arg(10000);

// One key event that completes a 4-token trigger: the stream's token, then whether it may follow
// the typed steps, the item that owns the whole sequence and the items under it.
void BM_KeyEventLastStep(benchmark::State &state)
{
    HotkeyLookupIndex index;
    index.rebuild(configuration(state.range(0)));
    KeyboardTokenStream stream = makeStream();
    const QStringList typed = { u"ctrl+j"_s, u"a"_s, u"a"_s };
    QStringList sequence = typed;
    sequence.append(QString());
    for (auto _ : state) {
        const std::optional<QString> token = stream.process({ 0, 0, KeyEventKind::KeyDown }); // "a"
        bool accepted = index.accepts(*token, typed);
        sequence.last() = *token;
        std::optional<ConfigItem> match = index.exactMatch(sequence);
        QList<ConfigItem> under = index.items(sequence);
        benchmark::DoNotOptimize(accepted);
        benchmark::DoNotOptimize(match);
        benchmark::DoNotOptimize(under);
    }
}
BENCHMARK(BM_KeyEventLastStep)->Arg(100)->Arg(1000)->Arg(10000);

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
