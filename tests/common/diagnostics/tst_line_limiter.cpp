#include "line_limiter.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {
// Lines of one place: a file and line (none: a line keyed by its text), "<text> <n>" numbered
// when numbered, written by `threads` threads at once, marked as a note's own lines or not.
struct Run
{
    const char *file;
    int line;
    QString text;
    int count;
    bool numbered = false;
    int threads = 1;
    bool marked = false;
};
using Runs = QVector<Run>;

const QString kMore = QStringLiteral(" \u2026 and %1 more in the last minute");
} // namespace
Q_DECLARE_METATYPE(Runs)

class TstLineLimiter : public QObject
{
    Q_OBJECT

private slots:
    // Each place writes its first lines of a minute; the rest are counted and given in one line
    // when its minute ends (or the program ends), which leaves the place free again.
    void placesAreLimited_data()
    {
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<bool>("atExit");
        QTest::addColumn<int>("written");
        QTest::addColumn<QStringList>("summaries");
        const int n = LineLimiter::DefaultFreeLines;
        const QString more = QLocale(QLocale::English).toString(100000 - n - 1);
        QTest::newRow("a place writes 100,000 lines")
            << Runs{{"a.cpp", 10, "frame ignored", 100000, true}} << false << n
            << QStringList{"frame ignored 99999" + kMore.arg(more)};
        QTest::newRow("the program ends first")
            << Runs{{"a.cpp", 10, "frame ignored", 100000, true}} << true << n
            << QStringList{"frame ignored 99999" + kMore.arg(more)};
        QTest::newRow("two places counted apart")
            << Runs{{"a.cpp", 10, "same", n + 5}, {"a.cpp", 11, "same", n + 2}, {"b.cpp", 10, "same", n + 1}}
            << false << 3 * n << QStringList{"same", "same" + kMore.arg(1), "same" + kMore.arg(4)};
        QTest::newRow("lines without a file keyed by their text")
            << Runs{{nullptr, 0, "QSocketNotifier: invalid socket", n + 3},
                    {nullptr, 0, "QObject: no parent", n + 1},
                    {nullptr, 0, "QIODevice: device not open", 3}}
            << false << 2 * n + 3
            << QStringList{"QObject: no parent", "QSocketNotifier: invalid socket" + kMore.arg(2)};
        QTest::newRow("a note's own lines untouched")
            << Runs{{"note.cpp", 5, "summary", 3 * n, false, 1, true}, {"note.cpp", 5, "line", n}} << false
            << 4 * n << QStringList{};
        QTest::newRow("four threads at once")
            << Runs{{"a.cpp", 10, "peer left", 100000, false, 4}} << false << n
            << QStringList{"peer left" + kMore.arg(more)};
    }
    void placesAreLimited()
    {
        QFETCH(Runs, runs);
        QFETCH(bool, atExit);
        QFETCH(int, written);
        QFETCH(QStringList, summaries);
        std::atomic<qint64> now{1000};
        LineLimiter limiter(LineLimiter::DefaultFreeLines, LineLimiter::DefaultWindowMs, [&now] { return now.load(); });
        std::atomic<int> admitted{0};
        for (const Run &run : runs) {
            const QMessageLogContext context(run.file, run.line, nullptr, nullptr);
            const auto feed = [&](int from, int to) {
                std::unique_ptr<LineLimiter::Unlimited> mark;
                if (run.marked)
                    mark = std::make_unique<LineLimiter::Unlimited>();
                for (int i = from; i < to; ++i) {
                    const QString text = run.numbered ? run.text + QLatin1Char(' ') + QString::number(i) : run.text;
                    if (limiter.admit(QtWarningMsg, context, text))
                        ++admitted;
                }
            };
            std::vector<std::thread> threads;
            const int share = run.count / run.threads;
            for (int t = 0; t < run.threads; ++t)
                threads.emplace_back(feed, t * share, t + 1 == run.threads ? run.count : (t + 1) * share);
            for (std::thread &t : threads)
                t.join();
        }
        QCOMPARE(admitted.load(), written);
        // Nothing is said before the minute ends.
        now += LineLimiter::DefaultWindowMs - 1;
        QVERIFY(limiter.takeEnded().isEmpty());
        QVector<LineLimiter::Line> lines;
        if (atExit) {
            lines = limiter.takeAll();
        } else {
            now += 1;
            lines = limiter.takeEnded();
        }
        QStringList said;
        for (const LineLimiter::Line &line : qAsConst(lines)) {
            QCOMPARE(line.type, QtWarningMsg);
            said << line.text;
        }
        std::sort(said.begin(), said.end());
        QCOMPARE(said, summaries);
        QVERIFY(limiter.takeEnded().isEmpty());
        QVERIFY(limiter.takeAll().isEmpty());
        // The summary opened a new minute: the place writes again.
        const Run &first = runs.first();
        QVERIFY(limiter.admit(QtWarningMsg, QMessageLogContext(first.file, first.line, nullptr, nullptr), first.text));
    }

    // A fatal line ends the program: it is written whatever its place has written.
    void fatalLineIsNeverHeld()
    {
        LineLimiter limiter(1, 1000, [] { return qint64(0); });
        const QMessageLogContext context("a.cpp", 1, nullptr, nullptr);
        QVERIFY(limiter.admit(QtCriticalMsg, context, "x"));
        QVERIFY(!limiter.admit(QtCriticalMsg, context, "x"));
        QVERIFY(limiter.admit(QtFatalMsg, context, "x"));
    }
};

QTEST_GUILESS_MAIN(TstLineLimiter)
#include "tst_line_limiter.moc"
