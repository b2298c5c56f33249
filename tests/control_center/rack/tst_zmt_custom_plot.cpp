/*
 * Tests the QCustomPlot-based plot widget with a fake host that records status text, unbound
 * graphs and the operator dialogs it was asked to show. The host also returns queued file and text
 * answers to the plot's prompts. Each test builds a plot from settings() and drives one path: CSV
 * writing to a buffer or a chosen file, picture export by file ending, and renaming the title,
 * axis or legend. Other paths are random graphs, the point-cap prompt, tracers and graph removal,
 * drawing deferred while hidden, and tick label spacing across widget sizes. Answers are queued on
 * host.prompts before the call that shows the prompt.
 */
#include "fake_plot_host.h"
#include "zmt_custom_plot.h"
#include "zmt_graph.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

// Lets a data column hold an optional answer; an empty optional is the row for a cancelled prompt.
Q_DECLARE_METATYPE(std::optional<QString>)

// The plot widget: data export, picture export, data depth, clearing, and drawing only on screen.
class tst_ZmtCustomPlot : public QObject
{
    Q_OBJECT

private slots:
    void csvOfOneGraph();
    void csvOfEmptyPlot();
    void pictureNames_data();
    void pictureNames();
    void pictureExports_data();
    void pictureExports();
    void failedPictureIsReported();
    void failedCsvOnlyInTheMessages();
    void csvNameGetsItsEnding_data();
    void csvNameGetsItsEnding();
    void editPrompts_data();
    void editPrompts();
    void randomGraph();
    void dataDepth_data();
    void dataDepth();
    void clearDataRemovesTracers();
    void removingGraphsUnbindsThem();
    void hiddenPlotIsDrawnWhenShown();
    void tickLabelsNeverOverlap_data();
    void tickLabelsNeverOverlap();

private:
    // Settings shared by the tests. The title Bus appears in the CSV header, and maxPoints 3000 is
    // the cap each new graph starts with, as dataDepth checks.
    static CustomPlotSettings settings(const QString &title = QStringLiteral("Bus"))
    {
        CustomPlotSettings s;
        s.title = title;
        s.xName = QStringLiteral("Time");
        s.yName = QStringLiteral("V");
        s.maxPoints = 3000;
        return s;
    }
};

// Converts an ISO UTC text with milliseconds into milliseconds since the epoch, the key unit these
// tests put on the time axis.
static qint64 ms(const QString &utc)
{
    return QDateTime::fromString(utc, Qt::ISODateWithMs).toMSecsSinceEpoch();
}

void tst_ZmtCustomPlot::tickLabelsNeverOverlap_data()
{
    QTest::addColumn<double>("span"); // milliseconds shown
    QTest::addColumn<double>("yMin");
    QTest::addColumn<double>("yMax");
    // The step rules round the mantissa down: just below 1.5 and 6 give the most x ticks, just
    // below 1.5, 3.75 and 7.5 the most y ticks.
    QTest::newRow("one minute, volts") << 60000.0 << 6.0 << 9.0;
    QTest::newRow("x mantissa just below 1.5") << 6 * 1490.0 << 0.0 << 1000.0;
    QTest::newRow("x mantissa just below 6") << 6 * 5990.0 << -0.5 << 0.5;
    QTest::newRow("a day, y mantissa just below 1.5") << 86400000.0 << 0.0 << 5 * 1.49;
    QTest::newRow("a tenth of a second, y mantissa just below 3.75") << 100.0 << 0.0 << 5 * 3.74;
    QTest::newRow("an hour, y mantissa just below 7.5") << 3600000.0 << -5 * 7.49 << 0.0;
    // Values up to 4e6 give long y labels, although the y check below measures label height rather
    // than width.
    QTest::newRow("large values") << 60000.0 << 0.0 << 4e6;
}

// No two tick labels of a plot overlap at any size: the ticks thin out as an axis gets shorter,
// down to the smallest plot of 50 x 50, instead of the plot keeping a width the labels need.
void tst_ZmtCustomPlot::tickLabelsNeverOverlap()
{
    QFETCH(double, span);
    QFETCH(double, yMin);
    QFETCH(double, yMax);
    FakePlotHost host;
    ZmtCustomPlot plot(settings(), &host);
    // The minimum size stays 50 x 50 whatever room the labels would need.
    QCOMPARE(plot.minimumSize(), QSize(50, 50));
    // A fixed start instant makes the label texts, and so their widths, the same on every run.
    const double start = double(ms(QStringLiteral("2026-12-15T10:00:00.000Z")));
    plot.xAxis->setRange(start, start + span);
    plot.yAxis->setRange(yMin, yMax);
    plot.show();
    // The plot is shown and exposed so that the resizes and replots below act on a real window.
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    const QFontMetrics xMetrics(plot.xAxis->tickLabelFont());
    const QFontMetrics yMetrics(plot.yAxis->tickLabelFont());
    // The room a label takes along its axis: its widest line side by side, its lines one above the other.
    const auto width = [&](const QString &label) {
        // x labels have several lines, so along x a label takes the width of its widest line.
        int widest = 0;
        for (const QString &line : label.split(QLatin1Char('\n')))
            widest = qMax(widest, xMetrics.horizontalAdvance(line));
        return widest;
    };
    // y labels stack their lines vertically, so the room a label needs is the line height times
    // its number of lines.
    const auto height = [&](const QString &label) { return yMetrics.height() * (label.count('\n') + 1); };
    // Returns an empty string when every pair of neighbouring ticks is further apart in pixels
    // than the larger label of the pair needs; otherwise it describes the first crowded pair.
    const auto apart = [](QCPAxis *axis, const std::function<int(const QString &)> &room) -> QString {
        const QVector<double> ticks = axis->tickVector();
        const QVector<QString> labels = axis->tickVectorLabels();
        for (int i = 1; i < ticks.size(); ++i) {
            const double distance =
                qAbs(axis->coordToPixel(ticks.at(i)) - axis->coordToPixel(ticks.at(i - 1)));
            const int needed = qMax(room(labels.at(i - 1)), room(labels.at(i)));
            // A distance exactly equal to the room needed also counts as overlap.
            if (distance <= needed)
                return QStringLiteral("%1 and %2: %3 px apart, labels need %4 px")
                    .arg(labels.at(i - 1), labels.at(i))
                    .arg(distance)
                    .arg(needed);
        }
        return QString();
    };
    // The sizes cover the 50 x 50 minimum, narrow-and-tall, wide-and-short and large plots.
    for (const QSize size : {QSize(50, 50), QSize(70, 200), QSize(120, 90), QSize(200, 60), QSize(240, 160),
                             QSize(320, 240), QSize(480, 120), QSize(640, 400), QSize(1000, 700)}) {
        plot.resize(size);
        // A resize of a shown window can take effect later, so QTRY waits until it has been
        // applied.
        QTRY_COMPARE(plot.size(), size);
        // replot recomputes the ticks for the new size before they are read.
        plot.replot();
        const QString at = QStringLiteral("%1x%2: ").arg(size.width()).arg(size.height());
        // apart is called a second time only to build the failure message.
        QVERIFY2(apart(plot.xAxis, width).isEmpty(), qPrintable(at + apart(plot.xAxis, width)));
        QVERIFY2(apart(plot.yAxis, height).isEmpty(), qPrintable(at + apart(plot.yAxis, height)));
        // Ticks still tell the scale where there is room for them.
        if (size.width() >= 640)
            QVERIFY2(plot.xAxis->tickVector().size() >= 3,
                     qPrintable(at + QString::number(plot.xAxis->tickVector().size())));
        if (size.height() >= 400)
            QVERIFY2(plot.yAxis->tickVector().size() >= 3,
                     qPrintable(at + QString::number(plot.yAxis->tickVector().size())));
    }
}

void tst_ZmtCustomPlot::csvOfOneGraph()
{
    FakePlotHost host;
    ZmtCustomPlot plot(settings(), &host);
    ZmtGraph *g = plot.addZmtGraph();
    // The graph name is appended to both the axis names in the column header.
    g->setName(QStringLiteral("3: Power - Voltage"));
    g->addData(double(ms(QStringLiteral("2024-05-01T09:59:58.125Z"))), 27.5);
    g->addData(double(ms(QStringLiteral("2024-05-01T09:59:59.000Z"))), 1234567);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // The time argument fixes the date in the header, so the whole output can be compared exactly.
    QVERIFY(plot.writeCsv(out, QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)));
    // The expected header names the rack Power. Each row has a two-digit year and a colon before
    // the milliseconds, a semicolon before the value, and large values printed in full.
    QCOMPARE(QString::fromUtf8(out.data()),
             QStringLiteral("Plot Bus data from rack Power 2024-05-01 10:00:00\n"
                            "\n"
                            "Time - 3: Power - Voltage;V - 3: Power - Voltage\n"
                            "24-05-01 09:59:58:125;27.5\n"
                            "24-05-01 09:59:59:000;1234567\n"));
}

void tst_ZmtCustomPlot::csvOfEmptyPlot()
{
    FakePlotHost host;
    ZmtCustomPlot plot(settings(QStringLiteral("Empty")), &host);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // With no graphs, only the header line and one empty line are written, and writeCsv still
    // reports success.
    QVERIFY(plot.writeCsv(out, QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)));
    QCOMPARE(out.data(), QByteArray("Plot Empty data from rack Power 2024-05-01 10:00:00\n\n"));
}

void tst_ZmtCustomPlot::pictureNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    // png and pdf endings in any case are kept; a name with no ending or another ending gets .png
    // appended.
    QTest::newRow("png") << "a.png"
                         << "a.png";
    QTest::newRow("upper case") << "a.PNG"
                                << "a.PNG";
    QTest::newRow("none") << "a"
                          << "a.png";
    QTest::newRow("txt") << "a.txt"
                         << "a.txt.png";
    QTest::newRow("pdf") << "a.pdf"
                         << "a.pdf";
}

void tst_ZmtCustomPlot::pictureNames()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QCOMPARE(ZmtCustomPlot::pictureFileName(name), file);
}

void tst_ZmtCustomPlot::pictureExports_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("png") << "p.png"
                         << "p.png" << QByteArray("\x89PNG");
    QTest::newRow("jpg upper case") << "p.JPG"
                                    << "p.JPG" << QByteArray("\xFF\xD8\xFF");
    QTest::newRow("bmp") << "p.bmp"
                         << "p.bmp" << QByteArray("BM");
    QTest::newRow("pdf") << "p.pdf"
                         << "p.pdf" << QByteArray("%PDF");
    QTest::newRow("no suffix") << "p"
                               << "p.png" << QByteArray("\x89PNG");
}

void tst_ZmtCustomPlot::pictureExports()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(QByteArray, magic);
    QTemporaryDir dir;
    FakePlotHost host;
    ZmtCustomPlot plot(settings(), &host);
    plot.resize(300, 200);
    plot.addZmtGraph()->addData(1.7e12, 5);
    // The file prompt returns this path, so savePlotToFile writes into the temporary folder.
    host.prompts.fileAnswers << dir.filePath(name);
    plot.savePlotToFile();
    // No critical dialog means the save reported no failure.
    QCOMPARE(host.prompts.count(OperatorDialogs::Kind::Critical), 0);
    QFile f(dir.filePath(file));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file's first bytes must match the row's format signature, which shows the ending chose
    // the writer; a name with no ending is written as PNG.
    QCOMPARE(f.read(magic.size()), magic);
}

void tst_ZmtCustomPlot::failedPictureIsReported()
{
    FakePlotHost host;
    ZmtCustomPlot plot(settings(), &host);
    plot.resize(100, 100);
    // A path inside a folder that does not exist makes the picture save fail, and that failure
    // shows exactly one critical dialog.
    host.prompts.fileAnswers << QStringLiteral("/nonexistent-folder/x/p.png");
    plot.savePlotToFile();
    QCOMPARE(host.prompts.count(OperatorDialogs::Kind::Critical), 1);
}

void tst_ZmtCustomPlot::failedCsvOnlyInTheMessages()
{
    FakePlotHost host;
    ZmtCustomPlot plot(settings(), &host);
    host.prompts.fileAnswers << QStringLiteral("/nonexistent-folder/x/p.csv");
    // A failed CSV file is only logged. ignoreMessage makes the test expect exactly this critical
    // text, and the checks below confirm that no dialog was shown.
    QTest::ignoreMessage(QtCriticalMsg, "Plot data file creation failed: /nonexistent-folder/x/p.csv");
    plot.savePlotToCSV();
    QCOMPARE(host.prompts.count(OperatorDialogs::Kind::Critical), 0);
    QCOMPARE(host.prompts.count(OperatorDialogs::Kind::Warning), 0);
}

void tst_ZmtCustomPlot::csvNameGetsItsEnding_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");
    // Like pictures, a .csv ending in any case is kept and any other ending gets .csv appended.
    QTest::newRow("no ending") << "p"
                               << "p.csv";
    QTest::newRow("upper case ending kept") << "p.CSV"
                                            << "p.CSV";
    QTest::newRow("another ending") << "p.txt"
                                    << "p.txt.csv";
}

void tst_ZmtCustomPlot::csvNameGetsItsEnding()
{
    QFETCH(QString, typed);
    QFETCH(QString, file);
    QTemporaryDir dir;
    FakePlotHost host;
    ZmtCustomPlot plot(settings(), &host);
    plot.addZmtGraph()->addData(1.7e12, 5);
    host.prompts.fileAnswers << dir.filePath(typed);
    plot.savePlotToCSV();
    // Exactly one file exists afterwards, so the ending was added once, and only where it was
    // missing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{file});
    QFile saved(dir.filePath(file));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().startsWith("Plot Bus data from rack"));
}

void tst_ZmtCustomPlot::editPrompts_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("label");
    QTest::newRow("title") << "title"
                           << "New plot title:";
    QTest::newRow("axis") << "axis"
                          << "New axis label:";
    QTest::newRow("graph") << "graph"
                           << "New graph name:";
}

void tst_ZmtCustomPlot::editPrompts()
{
    QFETCH(QString, what);
    QFETCH(QString, label);
    FakePlotHost host;
    ZmtCustomPlot plot(settings(), &host);
    ZmtGraph *g = plot.addZmtGraph();
    g->setName(QStringLiteral("old"));
    host.prompts.textAnswers << QStringLiteral("new");
    // Each branch calls the double-click handler for one editable part; the title handler is given
    // no event.
    if (what == "title")
        plot.titleDoubleClick(nullptr);
    else if (what == "axis")
        plot.axisLabelDoubleClick(plot.xAxis, QCPAxis::spAxisLabel);
    else
        plot.legendDoubleClick(plot.legend, plot.legend->itemWithPlottable(g));
    // Exactly one text prompt is shown, under the application title, and its answer becomes the
    // new title, axis label or graph name.
    const auto asked = host.prompts.shownOf(OperatorDialogs::Kind::Text);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().title, QStringLiteral("ZmtCustomPlot example"));
    QCOMPARE(asked.first().text, label);
    const QString now = what == "title"  ? plot.settings().title
                        : what == "axis" ? plot.xAxis->label()
                                         : g->name();
    QCOMPARE(now, QStringLiteral("new"));
}

void tst_ZmtCustomPlot::randomGraph()
{
    FakePlotHost host;
    ZmtCustomPlot plot(settings(), &host);
    // A plain graph exists first, yet the random graphs below are still numbered from 1.
    plot.addZmtGraph();
    for (int i = 1; i <= 20; ++i) {
        ZmtGraph *g = plot.addRandomGraph();
        QCOMPARE(g->name(), QStringLiteral("New graph %1").arg(i));
        // Each random graph gets 50 points, a line style from lsLine to lsImpulse, a pen width of
        // 1 to 3 and colour channels from 10 to 254.
        QCOMPARE(g->data()->size(), 50);
        QVERIFY(g->lineStyle() >= QCPGraph::lsLine && g->lineStyle() <= QCPGraph::lsImpulse);
        QVERIFY(g->pen().widthF() >= 1 && g->pen().widthF() <= 3);
        for (int channel : {g->pen().color().red(), g->pen().color().green(), g->pen().color().blue()})
            QVERIFY(channel >= 10 && channel <= 254);
        // The scatter is either none, or a shape from 1 to 14 at size 6.
        const int shape = g->scatterStyle().shape();
        QVERIFY(shape == QCPScatterStyle::ssNone ||
                (shape >= 1 && shape <= 14 && g->scatterStyle().size() == 6));
    }
}

void tst_ZmtCustomPlot::dataDepth_data()
{
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<double>("cap");
    QTest::addColumn<int>("warnings");
    // Answers are parsed as counts, so 0x10 gives 16 and 0 removes the cap. Text or a negative
    // number gives one warning and leaves 3000, while cancelling leaves 3000 with no warning.
    QTest::newRow("50") << std::optional<QString>(QStringLiteral("50")) << 50.0 << 0;
    QTest::newRow("0x10") << std::optional<QString>(QStringLiteral("0x10")) << 16.0 << 0;
    QTest::newRow("0 is no cap") << std::optional<QString>(QStringLiteral("0")) << 0.0 << 0;
    QTest::newRow("abc refused") << std::optional<QString>(QStringLiteral("abc")) << 3000.0 << 1;
    QTest::newRow("-5 refused") << std::optional<QString>(QStringLiteral("-5")) << 3000.0 << 1;
    QTest::newRow("cancel") << std::optional<QString>() << 3000.0 << 0;
}

void tst_ZmtCustomPlot::dataDepth()
{
    QFETCH(std::optional<QString>, answer);
    QFETCH(double, cap);
    QFETCH(int, warnings);
    FakePlotHost host;
    ZmtCustomPlot plot(settings(), &host);
    ZmtGraph *g = plot.addZmtGraph();
    QCOMPARE(g->maxDataSize(), 3000.0);
    host.prompts.textAnswers << answer;
    plot.slotSetMaxSize();
    QCOMPARE(host.prompts.shownOf(OperatorDialogs::Kind::Text).value(0).text,
             QStringLiteral("Maximum data size (0 for unlimited):"));
    // An accepted cap goes both to the existing graph and to the plot settings.
    QCOMPARE(g->maxDataSize(), cap);
    QCOMPARE(plot.settings().maxPoints, cap);
    QCOMPARE(host.prompts.count(OperatorDialogs::Kind::Warning), warnings);
}

void tst_ZmtCustomPlot::clearDataRemovesTracers()
{
    FakePlotHost host;
    ZmtCustomPlot plot(settings(), &host);
    ZmtGraph *g = plot.addZmtGraph();
    g->setName(QStringLiteral("g"));
    g->addData(1000, 1);
    g->addData(2000, 2);
    // Placing a tracer adds one item and writes the graph name with the point's Time and V values
    // to the host status.
    plot.placeTracer(g, 2000);
    QCOMPARE(plot.itemCount(), 1);
    QVERIFY(host.status.startsWith(QStringLiteral("g: Time = ")));
    QVERIFY(host.status.endsWith(QStringLiteral(", V = 2")));
    // Resetting the data also removes tracers, and a tracer can be placed again afterwards.
    plot.slotResetPlotData();
    QCOMPARE(plot.itemCount(), 0);
    QCOMPARE(g->data()->size(), 0);
    plot.placeTracer(g, 1000);
    QCOMPARE(plot.itemCount(), 1);
}

void tst_ZmtCustomPlot::removingGraphsUnbindsThem()
{
    FakePlotHost host;
    ZmtCustomPlot plot(settings(), &host);
    ZmtGraph *a = plot.addZmtGraph();
    ZmtGraph *b = plot.addZmtGraph();
    plot.addZmtGraph();
    b->addData(0, 1);
    plot.placeTracer(b, 0);
    // Selecting b's only point makes b the graph that removeSelectedGraph removes; its tracer goes
    // with it.
    b->setSelection(QCPDataSelection(QCPDataRange(0, 1)));
    plot.removeSelectedGraph();
    // Each removed graph is reported to the host. removeAllGraphs then reports the remaining two,
    // a first.
    QCOMPARE(host.unbound, (QList<QCPGraph *>{b}));
    QCOMPARE(plot.graphCount(), 2);
    QCOMPARE(plot.itemCount(), 0);
    plot.removeAllGraphs();
    QCOMPARE(host.unbound.size(), 3);
    QCOMPARE(host.unbound.at(1), static_cast<QCPGraph *>(a));
    QCOMPARE(plot.graphCount(), 0);
}

QTEST_MAIN(tst_ZmtCustomPlot)
#include "tst_zmt_custom_plot.moc"

void tst_ZmtCustomPlot::hiddenPlotIsDrawnWhenShown()
{
    FakePlotHost host;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *plot = new ZmtCustomPlot(settings(), &host);
    layout->addWidget(plot);
    QCoreApplication::processEvents(); // the first draw that every new plot queues
    // Counting afterReplot from this point covers only draws caused by the steps below.
    QSignalSpy replots(plot, &QCustomPlot::afterReplot);
    plot->addZmtGraph();
    plot->replotWhenVisible();
    window.resize(300, 200);
    window.resize(400, 300);
    QCoreApplication::processEvents();
    QCOMPARE(replots.size(), 0); // nothing drawn off screen

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(replots.size(), 1);
    // A viewport equal to rect shows the draw used the laid-out size on screen, not a size set
    // while hidden.
    QCOMPARE(plot->viewport(), plot->rect()); // drawn at its size on screen
    const int shown = replots.size();
    window.resize(500, 400); // on screen a resize draws at once, as before
    QTRY_VERIFY(replots.size() > shown);
    QCOMPARE(plot->viewport(), plot->rect());
}
