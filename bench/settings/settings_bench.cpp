// setEditFieldStyleReplace on texts of 50 to 200 KB holding runs of the old
// style (one run per 100 characters: 2,000 runs in 200 KB), beside one
// QTextCursor pass that sets the same formats on the same runs. Both should
// grow linearly with the text.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextCursor>
#include <QTextEdit>

#include "foundation/list.h"
#include "settings/widgets/textattributesappliers.h"

namespace {

constexpr int kRunEvery = 100;  // characters per run of the old style
constexpr int kRunLength = 12;

TextAttributes oldStyle() {
    TextAttributes t;
    t.fontFlags = t.sizeFlags = t.italicFlags = t.underlinedFlags = 1;
    t.bold = true;
    t.theColor = {0, 0, 200};
    return t;
}

TextAttributes newStyle() {
    TextAttributes t;
    t.fontFlags = t.sizeFlags = t.boldFlags = t.underlinedFlags = 1;
    t.italic = true;
    t.theColor = {200, 0, 0};
    return t;
}

// A field of `bytes` characters in lines of 80, with a bold blue run every kRunEvery characters.
void fill(QTextEdit& field, int bytes) {
    QString text;
    text.reserve(bytes);
    for (int i = 0; i < bytes; ++i) text += (i % 80 == 79) ? QChar('\n') : QChar('a' + i % 26);
    field.setPlainText(text);
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    f.setForeground(QColor(0, 0, 200));
    QTextCursor c(field.document());
    for (int at = 10; at + kRunLength < bytes; at += kRunEvery) {
        c.setPosition(at);
        c.setPosition(at + kRunLength, QTextCursor::KeepAnchor);
        c.mergeCharFormat(f);
    }
}

void BM_StyleReplace(benchmark::State& state) {
    const TextAttributes from = oldStyle(), to = newStyle();
    for (auto _ : state) {
        state.PauseTiming();
        QTextEdit field;
        fill(field, int(state.range(0)));
        state.ResumeTiming();
        textAttributesAppliers::setEditFieldStyleReplace(to, &field, from);
    }
    state.SetComplexityN(state.range(0));
}

void BM_PlainCursorPass(benchmark::State& state) {
    QTextCharFormat f;
    f.setFontItalic(true);
    f.setForeground(QColor(200, 0, 0));
    for (auto _ : state) {
        state.PauseTiming();
        QTextEdit field;
        const int bytes = int(state.range(0));
        fill(field, bytes);
        state.ResumeTiming();
        QTextCursor c(field.document());
        for (int at = 10; at + kRunLength < bytes; at += kRunEvery) {
            c.setPosition(at);
            c.setPosition(at + kRunLength, QTextCursor::KeepAnchor);
            c.mergeCharFormat(f);
        }
    }
    state.SetComplexityN(state.range(0));
}

// A message body of n links ("http://example.com/pN " each), all in one
// paragraph or one per line, styled the way the reading pane and the alert
// window style links.
void BM_URLstyle(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool oneParagraph = state.range(1) != 0;
    QString text;
    for (int i = 0; i < n; ++i) text += QString("see http://example.com/p%1").arg(i) + (oneParagraph ? " " : "\n");
    TextAttributes link;
    link.fontFlags = link.sizeFlags = link.boldFlags = link.italicFlags = 1;
    link.underlined = true;
    link.theColor = {0, 0, 238};
    for (auto _ : state) {
        state.PauseTiming();
        QTextEdit field;
        field.setPlainText(text);
        list positions;
        state.ResumeTiming();
        textAttributesAppliers::setEditFieldURLstyle(link, &field, 0, positions);
    }
    state.SetComplexityN(n);
}

BENCHMARK(BM_URLstyle)
    ->ArgsProduct({{1000, 2000, 4000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_StyleReplace)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_PlainCursorPass)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
