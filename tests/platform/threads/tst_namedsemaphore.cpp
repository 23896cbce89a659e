#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "common/privateruntime.h"
#include "common/testmain.h"
#include "platform/threads/namedsemaphore.h"

namespace {

const QString Name = QStringLiteral("TestSlots");
constexpr int Slots = 4;
// `<this test> --hold NAME N`: another copy of the program, holding N slots
// of NAME until its input is closed.
constexpr char HoldArgument[] = "--hold";

int HoldSlots(const QString &name, int count)
{
    std::vector<std::unique_ptr<NamedSemaphore>> held;
    for (int k = 0; k < count; ++k) {
        held.push_back(std::make_unique<NamedSemaphore>(name, Slots));
        if (!held.back()->acquire())
            return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char line[16];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    return 0;
}

// Threads that each keep a slot for a while; `meanwhile` runs once they are
// started. The most that held a slot at once, -1 when a wait failed.
int PeakOfHolders(const QString &name, int threads, const std::function<void()> &meanwhile = {})
{
    std::atomic<int> inside = 0;
    std::atomic<int> peak = 0;
    std::atomic<int> failed = 0;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int k = 0; k < threads; ++k) {
        workers.emplace_back(QThread::create([&] {
            NamedSemaphore semaphore(name, Slots);
            if (!semaphore.acquire()) {
                ++failed;
                return;
            }
            const int now = ++inside;
            for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
            }
            QThread::msleep(120);
            --inside;
        }));
        workers.back()->start();
    }
    if (meanwhile)
        meanwhile();
    for (auto &worker : workers)
        worker->wait();
    return failed > 0 ? -1 : peak.load();
}

// Sets the flag after the given time unless stopped first, so that a wait
// that should end can never hang the test.
class TCancelAfter
{
public:
    TCancelAfter(std::atomic_bool &cancel, int ms)
        : Thread(QThread::create([&cancel, ms, this] {
            QElapsedTimer clock;
            clock.start();
            while (!Stop && clock.elapsed() < ms)
                QThread::msleep(5);
            cancel = true;
        }))
    {
        Thread->start();
    }
    ~TCancelAfter()
    {
        Stop = true;
        Thread->wait();
    }
    Q_DISABLE_COPY(TCancelAfter)

private:
    std::atomic_bool Stop = false;
    std::unique_ptr<QThread> Thread;
};

} // namespace

// Download slots shared by the copies of the program: real processes (this
// test started again) and real threads, in a runtime folder of the test's own.
class TestNamedSemaphore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void atMostCountHoldersWithOtherCopies_data();
    void atMostCountHoldersWithOtherCopies();
    void cancelEndsTheWait();
    void slotsOfAKilledCopyComeBack();

private:
    // Starts another copy holding `count` slots; false when it did not get them.
    bool StartHolder(int count, const QString &name = Name);
    void EndHolder();

    TPrivateRuntime FRuntime;
    QProcess FHolder;
};

void TestNamedSemaphore::initTestCase()
{
    QVERIFY(FRuntime.IsValid());
}

void TestNamedSemaphore::cleanup()
{
    FHolder.kill();
    FHolder.waitForFinished();
}

bool TestNamedSemaphore::StartHolder(int count, const QString &name)
{
    FHolder.start(QCoreApplication::applicationFilePath(),
                  {QString::fromLatin1(RunningTest()), QString::fromLatin1(HoldArgument), name,
                   QString::number(count)});
    return FHolder.waitForReadyRead(10000) && FHolder.readLine().trimmed() == "held";
}

void TestNamedSemaphore::EndHolder()
{
    FHolder.closeWriteChannel();
    QVERIFY(FHolder.waitForFinished(10000));
    QCOMPARE(FHolder.exitCode(), 0);
}

void TestNamedSemaphore::atMostCountHoldersWithOtherCopies_data()
{
    QTest::addColumn<int>("heldElsewhere");
    QTest::addColumn<bool>("endsWhileOthersWait");
    QTest::addColumn<int>("expectedPeak");
    QTest::newRow("this copy alone") << 0 << false << Slots;
    QTest::newRow("another copy holds one") << 1 << false << Slots - 1;
    // The copy that opened the slots first (a name new to this one) ends
    // while threads here wait: the count stays, it is not started afresh.
    QTest::newRow("the first copy ends meanwhile") << 1 << true << Slots;
}

void TestNamedSemaphore::atMostCountHoldersWithOtherCopies()
{
    QFETCH(int, heldElsewhere);
    QFETCH(bool, endsWhileOthersWait);
    QFETCH(int, expectedPeak);
    const QString name = Name + QString::fromLatin1(QTest::currentDataTag()).remove(u' ');
    if (heldElsewhere > 0)
        QVERIFY(StartHolder(heldElsewhere, name));
    const int peak = PeakOfHolders(name, 5 * Slots, [&] {
        if (endsWhileOthersWait) {
            QThread::msleep(60);
            EndHolder();
        }
    });
    QVERIFY2(peak >= 2 && peak <= expectedPeak, qPrintable(QString::number(peak)));
}

void TestNamedSemaphore::cancelEndsTheWait()
{
    std::vector<std::unique_ptr<NamedSemaphore>> held;
    for (int k = 0; k < Slots; ++k) {
        held.push_back(std::make_unique<NamedSemaphore>(Name, Slots));
        QVERIFY(held.back()->acquire());
    }
    NamedSemaphore waiting(Name, Slots);
    std::atomic_bool cancel = false;
    {
        TCancelAfter canceller(cancel, 100);
        QVERIFY(!waiting.acquire(&cancel));
    }
    QVERIFY(!waiting.isHeld());
    QVERIFY(waiting.errorString().isEmpty());
    // A flag set before the wait: no slot is taken even when one is free.
    held.pop_back();
    QVERIFY(!waiting.acquire(&cancel));
    cancel = false;
    QVERIFY(waiting.acquire(&cancel));
}

void TestNamedSemaphore::slotsOfAKilledCopyComeBack()
{
    QVERIFY(StartHolder(Slots));
    std::atomic_bool cancel = false;
    NamedSemaphore here(Name, Slots);
    {
        TCancelAfter canceller(cancel, 200);
        QVERIFY(!here.acquire(&cancel));
    }
    FHolder.kill();
    QVERIFY(FHolder.waitForFinished(10000));
    cancel = false;
    std::vector<std::unique_ptr<NamedSemaphore>> all;
    TCancelAfter canceller(cancel, 10000);
    for (int k = 0; k < Slots; ++k) {
        all.push_back(std::make_unique<NamedSemaphore>(Name, Slots));
        QVERIFY(all.back()->acquire(&cancel));
    }
}

// Started again as a holder of slots, or runs the tests.
static int RunNamedSemaphore(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], HoldArgument) == 0)
        return HoldSlots(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    QCoreApplication app(argc, argv);
    TestNamedSemaphore test;
    return QTest::qExec(&test, argc, argv);
}
OMBRELLE_TEST_ENTRY(RunNamedSemaphore)

#include "tst_namedsemaphore.moc"
