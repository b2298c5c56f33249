#include "main_window.h"
#include "model_fixture.h"
#include "quiet_operator_dialogs.h"
#include "telbus_config_data.h"
#include "tree_model.h"
#include "window_fit.h"

#include <QtTest>

Q_DECLARE_METATYPE(QMargins)

namespace {

// The main window with the screen and the window manager's frame given by the test: a screen of
// 1280 x 800, and a frame that is none until the test says the window manager has framed it.
class FramedWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;
    QRect area{0, 0, 1280, 800};
    QMargins frame;

protected:
    QRect availableArea() const override { return area; }
    QMargins windowFrame() const override { return frame; }
};

struct Window
{
    ModelFixture fx;
    QuietOperatorDialogs dialogs;
    QSharedPointer<TelbusConfigData> config{new TelbusConfigData(QStringLiteral("none.xml"))};
    FramedWindow window{config, QSharedPointer<TreeModel>(fx.tree(), [](TreeModel *) {}), {}, &dialogs};

    // Docks tabbed as at start-up, which sets the window's minimum.
    Window() { window.arrangeFirstLayout(); }
};

QString describe(const QRect &r)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

} // namespace

// Where the window goes on the screen, with and without the window manager's frame.
class tst_WindowFit : public QObject
{
    Q_OBJECT

private slots:
    void place_data();
    void place();
    void fitsAgainWhenTheFrameBecomesKnown_data();
    void fitsAgainWhenTheFrameBecomesKnown();
};

void tst_WindowFit::place_data()
{
    QTest::addColumn<QRect>("client");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("expected");
    const QRect screen1280(0, 0, 1280, 800);
    const QRect screen1024(0, 0, 1024, 768);
    const QMargins openbox(1, 20, 1, 5);
    const QSize minimum(880, 700);
    // Placed once, placed again the same: nothing creeps from start to start.
    QTest::newRow("within, stays") << QRect(1, 20, 1024, 768) << openbox << screen1280 << minimum
                                   << QRect(1, 20, 1024, 768);
    QTest::newRow("frame over the bottom")
        << QRect(202, 52, 1024, 768) << openbox << screen1280 << minimum << QRect(202, 27, 1024, 768);
    QTest::newRow("frame over the top left") << QRect(0, 20, 1024, 768) << QMargins(4, 30, 4, 4) << screen1280
                                             << minimum << QRect(4, 30, 1024, 766);
    QTest::newRow("as large as the screen")
        << QRect(0, 20, 1024, 768) << openbox << screen1024 << minimum << QRect(1, 20, 1022, 743);
    QTest::newRow("larger than the screen") << QRect(-50, -40, 1600, 1000) << QMargins(4, 30, 4, 4)
                                            << screen1280 << minimum << QRect(4, 30, 1272, 766);
    QTest::newRow("no frame known") << QRect(-50, -40, 1600, 1000) << QMargins() << screen1280 << minimum
                                    << QRect(0, 0, 1280, 800);
    QTest::newRow("a panel above") << QRect(100, 0, 1024, 768) << QMargins(4, 30, 4, 4)
                                   << QRect(0, 24, 1280, 776) << minimum << QRect(100, 54, 1024, 742);
    // The minimum wins; the title bar stays on the screen.
    QTest::newRow("minimum larger than the screen")
        << QRect(300, 200, 1024, 768) << QMargins(4, 30, 4, 4) << QRect(0, 0, 800, 600) << minimum
        << QRect(4, 30, 880, 700);
}

void tst_WindowFit::place()
{
    QFETCH(QRect, client);
    QFETCH(QMargins, frame);
    QFETCH(QRect, available);
    QFETCH(QSize, minimum);
    QFETCH(QRect, expected);
    const QRect placed = WindowFit::place(client, frame, available, minimum);
    QCOMPARE(placed, expected);
    QCOMPARE(WindowFit::place(placed, frame, available, minimum), placed);
}

void tst_WindowFit::fitsAgainWhenTheFrameBecomesKnown_data()
{
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<bool>("fromLayout"); // else made larger once shown, before it is framed
    QTest::newRow("restored layout larger than the screen") << QMargins(4, 30, 4, 4) << true;
    QTest::newRow("window larger than the screen") << QMargins(4, 30, 4, 4) << false;
    QTest::newRow("no frame: left as it is") << QMargins() << false;
}

// Under X11 the frame comes only after the window was shown: the window fits again then, frame and
// all. The window manager's news of it is a move (or a paint, or the activation).
void tst_WindowFit::fitsAgainWhenTheFrameBecomesKnown()
{
    QFETCH(QMargins, frame);
    QFETCH(bool, fromLayout);
    const QRect large(10, 10, 1600, 1000);
    Window w;
    FramedWindow &window = w.window;
    if (fromLayout) {
        const QString path = w.fx.path("large.lay");
        {
            Window saved;
            saved.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&saved.window));
            saved.window.setGeometry(large);
            QTRY_COMPARE(saved.window.geometry(), large);
            QVERIFY(saved.window.writeLayoutFile(path));
        }
        QVERIFY(window.readLayoutFile(path));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    } else {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(large);
        QTRY_COMPARE(window.geometry(), large);
    }
    QVERIFY(window.minimumWidth() < window.area.width() - frame.left() - frame.right());
    QVERIFY(window.minimumHeight() < window.area.height() - frame.top() - frame.bottom());
    const QRect before = window.geometry();

    window.frame = frame;
    QMoveEvent framed(window.pos(), window.pos());
    QCoreApplication::sendEvent(&window, &framed);
    if (frame.isNull()) {
        QCoreApplication::processEvents();
        QCOMPARE(window.geometry(), before);
        return;
    }
    QTRY_VERIFY2(window.area.contains(window.geometry().marginsAdded(frame)),
                 qPrintable(describe(window.geometry().marginsAdded(frame))));
    // Once: a later move by the operator is theirs.
    window.setGeometry(QRect(600, 300, 1000, 750));
    QTRY_COMPARE(window.geometry(), QRect(600, 300, 1000, 750));
    QCoreApplication::processEvents();
    QCOMPARE(window.geometry(), QRect(600, 300, 1000, 750));
}

QTEST_MAIN(tst_WindowFit)
#include "tst_window_fit.moc"
