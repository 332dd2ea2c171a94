/*
 * Tests the helper classes of ExClasses. TStreamer is checked for its little-endian layout, length
 * limits and truncated input. TMemoryStreamEx is checked for trimming and for producer/consumer
 * use under its own lock. The thread lists are checked for duplicate rejection, bounds and
 * ownership, and TFreeList for change notification. TMutex is checked as a named lock, recursive
 * per process, across threads and across processes. The cross-process tests start this program
 * again as registered child roles and talk to it over stdin and stdout.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "base/ExClasses.h"
#include "tests/support/TestMain.h"

namespace {

// Returns the message of an E thrown by f, or a marker text if nothing is thrown; other exception
// types propagate.
template <class E, class F> QString ErrorOf(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}

// char(v) keeps the low 8 bits, so 0xFF becomes the byte 0xFF.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

} // namespace

// TStreamer

TEST(Streamer, WritesLittleEndianAndReadsBack)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    TStreamer s(&buffer);
    s.WriteByte(0xAB);
    s.WriteWord(0x1234);
    s.WriteInteger(-2);
    s.WritePtr(0x01020304);
    s.WriteString(QByteArray("h\0i", 3));
    s.WriteShortString("xyz");
    s.WriteText("raw");
    s.WriteBuffer("\x00\x01", 2);
    s.WriteString(QByteArray());

    // Byte 0xAB; word 34 12; integer -2 as FE FF FF FF; pointer 04 03 02 01; string with a 2-byte
    // length 03 00 and its embedded zero kept; short string with 1-byte length 03; text and buffer
    // raw with no length; the empty string as 00 00. That is 27 bytes in all.
    const QByteArray expected =
        Bytes({0xAB, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x03, 0x00, 'h',
               0,    'i',  0x03, 'x',  'y',  'z',  'r',  'a',  'w',  0x00, 0x01, 0x00, 0x00});
    EXPECT_EQ(buffer.data(), expected);

    // The streamer reads from the device's current position, so seeking the buffer rewinds it.
    buffer.seek(0);
    EXPECT_EQ(s.ReadByte(), 0xAB);
    EXPECT_EQ(s.ReadWord(), 0x1234);
    EXPECT_EQ(s.ReadInteger(), -2);
    EXPECT_EQ(s.ReadPtr(), 0x01020304u);
    EXPECT_EQ(s.ReadString(), QByteArray("h\0i", 3));
    EXPECT_EQ(s.ReadShortString(), QByteArray("xyz"));
    // "raw" was written with no length, so exactly 3 bytes are read back.
    EXPECT_EQ(s.ReadBytes(3), QByteArray("raw"));
    char two[2];
    s.ReadBuffer(two, 2);
    EXPECT_EQ(QByteArray(two, 2), QByteArray("\x00\x01", 2));
    // The two length bytes of the empty string are still unread.
    EXPECT_FALSE(s.Eof());
    EXPECT_EQ(s.ReadString(), QByteArray());
    EXPECT_TRUE(s.Eof());
}

TEST(Streamer, StringLengthLimits)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    TStreamer s(&buffer);

    const QByteArray longest(65535, 'a');
    s.WriteString(longest);
    // 2 length bytes + 65535 characters = 65537.
    ASSERT_EQ(buffer.size(), 65537);
    EXPECT_EQ(buffer.data().left(2), Bytes({0xFF, 0xFF}));

    EXPECT_EQ(ErrorOf<EStreamer>([&] { s.WriteString(QByteArray(65536, 'b')); }),
              QStringLiteral("String is longer than 65535 chars"));
    // The length is checked before anything is written, so the refused write leaves the size
    // unchanged.
    EXPECT_EQ(buffer.size(), 65537) << "a refused string writes nothing";

    s.WriteShortString(QByteArray(255, 'c'));
    EXPECT_EQ(ErrorOf<EStreamer>([&] { s.WriteShortString(QByteArray(256, 'd')); }),
              QStringLiteral("String is longer than 255 chars"));

    buffer.seek(0);
    EXPECT_EQ(s.ReadString(), longest);
    EXPECT_EQ(s.ReadShortString(), QByteArray(255, 'c'));
    EXPECT_TRUE(s.Eof());
}

TEST(Streamer, TruncatedInputRaises)
{
    struct Case {
        const char *name;
        QByteArray input;
        std::function<void(TStreamer &)> read;
    };
    // Every case must raise the same message, including a length prefix whose bytes never follow.
    const std::vector<Case> cases = {
        {"byte from nothing", {}, [](TStreamer &s) { s.ReadByte(); }},
        {"half a word", Bytes({1}), [](TStreamer &s) { s.ReadWord(); }},
        {"three bytes of an integer", Bytes({1, 2, 3}), [](TStreamer &s) { s.ReadInteger(); }},
        {"string shorter than its length", Bytes({5, 0, 'a', 'b'}), [](TStreamer &s) { s.ReadString(); }},
        {"string length of 65535 with no bytes", Bytes({0xFF, 0xFF}), [](TStreamer &s) { s.ReadString(); }},
        {"short string shorter than its length", Bytes({3, 'a'}), [](TStreamer &s) { s.ReadShortString(); }},
    };
    for (const Case &c : cases) {
        QByteArray data = c.input;
        // The QBuffer reads a copy that lives for the whole iteration.
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        TStreamer s(&buffer);
        EXPECT_EQ(ErrorOf<EStreamer>([&] { c.read(s); }), QStringLiteral("Stream read error")) << c.name;
    }
}

// TMemoryStreamEx

TEST(MemoryStreamEx, KeepLast)
{
    struct Case {
        qint64 keep;
        QByteArray content;
        qint64 position;
    };
    // The stream holds "0123456789" with its position at the end.
    const std::vector<Case> cases = {
        {4, "6789", 0}, {9, "123456789", 0}, {0, "", 0}, {10, "0123456789", 10}, {20, "0123456789", 10},
    };
    // KeepLast drops bytes from the front. When any bytes are dropped, the position moves to 0, as
    // with keep 4, 9 and 0. When keep is at least the size, nothing changes and the position stays
    // at 10.
    for (const Case &c : cases) {
        TMemoryStreamEx stream;
        stream.Write(QByteArray("0123456789"));
        stream.KeepLast(c.keep);
        EXPECT_EQ(stream.Data(), c.content) << c.keep;
        EXPECT_EQ(stream.Size(), c.content.size()) << c.keep;
        EXPECT_EQ(stream.Position(), c.position) << c.keep;
    }
}

TEST(MemoryStreamEx, SetSizeKeepsPositionInside)
{
    TMemoryStreamEx stream;
    stream.Write(QByteArray("abcdef"));
    // Shrinking from 6 to 3 pulls the position back to the new end; growing to 5 pads with zero
    // bytes.
    stream.SetSize(3);
    EXPECT_EQ(stream.Position(), 3);
    stream.SetSize(5);
    EXPECT_EQ(stream.Data(), QByteArray("abc\0\0", 5));
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
}

// One thread appends blocks while another takes bytes from the front, as the capture path and the
// recorder share the own-voice stream: every byte arrives once and in order.
TEST(MemoryStreamEx, AppendAndTakeFromFrontAcrossThreads)
{
    // Byte i should equal (i / 100) % 251; for example, byte 25100 is in block 251 and holds 0.
    constexpr int blocks = 2000, blockSize = 100;
    TMemoryStreamEx stream;
    std::thread producer([&] {
        QByteArray block(blockSize, 0);
        for (int i = 0; i < blocks; ++i) {
            block.fill(char(i % 251));
            // The stream is locked for the whole append, so the consumer never sees its position
            // moved or a block half written.
            std::lock_guard g(stream);
            // The consumer sets the position to 0, so each append must first seek to the end.
            stream.SetPosition(stream.Size());
            stream.Write(block);
        }
    });
    QByteArray collected;
    // 137 does not divide 100, so reads straddle block boundaries.
    char chunk[137];
    while (collected.size() < blocks * blockSize) {
        std::lock_guard g(stream);
        // r is 0 while the stream is empty; the loop simply tries again.
        const qint64 r = qMin<qint64>(stream.Size(), sizeof chunk);
        stream.SetPosition(0);
        ASSERT_EQ(stream.Read(chunk, r), r);
        // Removes exactly the r bytes just read from the front.
        stream.KeepLast(stream.Size() - r);
        collected.append(chunk, r);
    }
    producer.join();
    ASSERT_EQ(collected.size(), blocks * blockSize);
    for (int i = 0; i < collected.size(); ++i)
        ASSERT_EQ(quint8(collected[i]), (i / blockSize) % 251) << "at " << i;
    EXPECT_EQ(stream.Size(), 0);
}

// TThreadListEx, TThreadObjList

TEST(ThreadListEx, AddIgnoresItemsAlreadyInTheList)
{
    // Items are compared by pointer; adding one already present returns false and changes nothing.
    int a = 1, b = 2;
    TThreadListEx<int> list;
    EXPECT_TRUE(list.Add(&a));
    EXPECT_TRUE(list.Add(&b));
    EXPECT_FALSE(list.Add(&a));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0), &a);
    EXPECT_EQ(list.Get(1), &b);
    EXPECT_EQ(list.IndexOf(&b), 1);
}

TEST(ThreadListEx, ExtractOutsideTheListGivesNothing)
{
    int a = 1, b = 2;
    TThreadListEx<int> list;
    EXPECT_EQ(list.ExtractFirst(), nullptr);
    list.Add(&a);
    list.Add(&b);
    // Out-of-range Extract returns null and leaves the list as it was, while Get and Delete throw
    // an error naming the index.
    EXPECT_EQ(list.Extract(-1), nullptr);
    EXPECT_EQ(list.Extract(2), nullptr);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Extract(1), &b);
    EXPECT_EQ(list.ExtractFirst(), &a);
    EXPECT_EQ(list.ExtractFirst(), nullptr);
    EXPECT_EQ(ErrorOf<EListError>([&] { list.Get(0); }), QStringLiteral("List index out of bounds (0)"));
    EXPECT_EQ(ErrorOf<EListError>([&] { list.Delete(-1); }), QStringLiteral("List index out of bounds (-1)"));
}

TEST(ThreadListEx, ConcurrentAddsOfTheSameItemsKeepOneEach)
{
    std::vector<int> items(2000);
    TThreadListEx<int> list;
    // Three threads add the same 2000 pointers; a count of 2000 means the duplicate check and the
    // insert happen as one step.
    auto addAll = [&] {
        for (int &item : items)
            list.Add(&item);
    };
    std::thread t1(addAll), t2(addAll);
    addAll();
    t1.join();
    t2.join();
    EXPECT_EQ(list.Count(), int(items.size()));
}

TEST(ThreadListEx, QueueAcrossThreadsDeliversEveryItemOnce)
{
    std::vector<int> items(4000);
    TThreadListEx<int> queue;
    // Even and odd items come from two producers while this thread extracts; each item ends at 1
    // only if it is delivered exactly once.
    std::thread producer1([&] {
        for (size_t i = 0; i < items.size(); i += 2)
            queue.Add(&items[i]);
    });
    std::thread producer2([&] {
        for (size_t i = 1; i < items.size(); i += 2)
            queue.Add(&items[i]);
    });
    size_t taken = 0;
    while (taken < items.size()) {
        if (int *item = queue.ExtractFirst()) {
            ++*item;
            ++taken;
        } else {
            std::this_thread::yield();
        }
    }
    producer1.join();
    producer2.join();
    for (int item : items)
        ASSERT_EQ(item, 1);
    EXPECT_EQ(queue.Count(), 0);
}

namespace {

// Counts its own destruction in a shared counter, so frees can be observed.
struct TCounted {
    explicit TCounted(int &freed) : Freed(freed) {}
    ~TCounted() { ++Freed; }
    int &Freed;
};

} // namespace

TEST(ThreadObjList, FreesTheItemsItStillHolds)
{
    int freed = 0;
    TCounted *extracted = nullptr;
    TCounted *cleared = new TCounted(freed);
    {
        TThreadObjList<TCounted> list;
        for (int i = 0; i < 5; ++i)
            list.Add(new TCounted(freed));
        extracted = list.Extract(2);
        EXPECT_EQ(freed, 0);
    }
    // Five were added, one was extracted, and the list freed the other four.
    EXPECT_EQ(freed, 4) << "the extracted item is the caller's";
    delete extracted;
    {
        TThreadObjList<TCounted> list;
        list.Add(cleared);
        list.Clear();
    }
    // The earlier delete made 5; Clear and the list's destruction leave it at 5.
    EXPECT_EQ(freed, 5) << "Clear takes items out without freeing them";
    delete cleared;
}

TEST(ThreadListEx, LeavesItemsAlone)
{
    int freed = 0;
    // TThreadListEx never frees its items, so a stack object can be listed.
    TCounted item(freed);
    {
        TThreadListEx<TCounted> list;
        list.Add(&item);
    }
    EXPECT_EQ(freed, 0);
}

// TFreeList

TEST(FreeList, OnChangeFollowsEveryChange)
{
    int a = 1, b = 2, c = 3, changes = 0;
    TFreeList<int> list;
    list.OnChange = [&] { ++changes; };
    list.Add(&a);
    list.Add(&b);
    list.Insert(0, &c);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(list[0], &c);
    list.Delete(0);
    // After Delete(0) the list is a, b, so b is found at index 1.
    EXPECT_EQ(list.Remove(&b), 1);
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(list.Remove(&b), -1);
    EXPECT_EQ(changes, 5) << "removing what is not there changes nothing";
    list.Clear();
    EXPECT_EQ(changes, 6);
}

TEST(FreeList, NestedUpdatesRaiseOnChangeOnceAtTheOutermostEnd)
{
    // Two nested updates raise OnChange once, at the outermost EndUpdate; after that each change
    // raises it again.
    int items[4] = {};
    int changes = 0;
    TFreeList<int> list;
    list.OnChange = [&] { ++changes; };
    list.BeginUpdate();
    list.Add(&items[0]);
    list.BeginUpdate();
    list.Add(&items[1]);
    list.Add(&items[2]);
    list.EndUpdate();
    EXPECT_EQ(changes, 0);
    list.Delete(0);
    list.EndUpdate();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(list.Updating());
    list.Add(&items[3]);
    EXPECT_EQ(changes, 2);
    // The items are stack ints, so the list is emptied before its destructor, which frees what is
    // left.
    list.Clear();
}

TEST(FreeList, OwnsItsItems)
{
    int freed = 0, changes = 0;
    // keep is removed before FreeAll, so it survives and is deleted by hand at the end.
    TCounted *keep = new TCounted(freed);
    {
        TFreeList<TCounted> list;
        for (int i = 0; i < 3; ++i)
            list.Add(new TCounted(freed));
        list.Add(keep);
        // Set after the adds, so only the changes below are counted.
        list.OnChange = [&] { ++changes; };
        list.FreeAndDelete(0);
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(list.Count(), 3);
        list.Remove(keep);
        EXPECT_EQ(freed, 1) << "Remove does not free";
        changes = 0;
        // FreeAll frees the two items still owned: 1 + 2 = 3.
        list.FreeAll();
        EXPECT_EQ(freed, 3);
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(changes, 1) << "FreeAll is one change";
        list.Add(new TCounted(freed));
        changes = 0;
    }
    EXPECT_EQ(freed, 4) << "the destructor frees what is left";
    EXPECT_EQ(changes, 0) << "the owner hears nothing while the list is destroyed";
    delete keep;
}

// TMutex

namespace {

// The process id plus a random number keep names of parallel or earlier runs apart.
QString UniqueMutexName()
{
    return QStringLiteral("veltari-test-mutex-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->generate());
}

// Holds the named mutex for the parent test: reports "busy" when the parent holds it, then waits
// for it and reports "acquired", and gives it up on "release".
int HoldMutexRole(const QStringList &args)
{
    TMutex mutex(args.value(0));
    auto say = [](const char *line) {
        std::fputs(line, stdout);
        std::fflush(stdout);
    };
    // The parent holds the mutex first, so this reports "busy"; Depth 0 means the try failed and a
    // blocking Acquire follows.
    say(mutex.TryAcquire() ? "free\n" : "busy\n");
    if (mutex.Depth() == 0)
        mutex.Acquire();
    say("acquired\n");
    char line[64] = {};
    // Exits with 3 if stdin closes or another line arrives.
    if (!std::fgets(line, sizeof line, stdin) || QByteArray(line).trimmed() != "release")
        return 3;
    mutex.Release();
    say("released\n");
    return 0;
}

// Adds to the number in a file n times, each read-change-write under the named mutex.
int CountUnderMutexRole(const QStringList &args)
{
    TMutex mutex(args.value(0));
    const QString fileName = args.value(1);
    const int n = args.value(2).toInt();
    for (int i = 0; i < n; ++i) {
        std::lock_guard g(mutex);
        QFile f(fileName);
        if (!f.open(QIODevice::ReadWrite))
            return 4;
        const int value = f.readAll().trimmed().toInt();
        // Widens the gap between read and write, so an update would be lost if the lock did not
        // exclude.
        std::this_thread::yield();
        // Truncates and rewinds so the new number replaces the old one.
        f.resize(0);
        f.seek(0);
        f.write(QByteArray::number(value + 1));
    }
    return 0;
}

// Registered during static initialisation, so main can find the roles when the program starts as a
// child.
const bool gRoles =
    RegisterChildRole("hold-mutex", HoldMutexRole) && RegisterChildRole("count-under-mutex", CountUnderMutexRole);

QByteArray ReadLineFrom(QProcess &p)
{
    // Gives up after 20 s without data and returns a marker, so the check fails with a readable
    // value.
    while (!p.canReadLine())
        if (!p.waitForReadyRead(20000))
            return "<no answer>";
    return p.readLine().trimmed();
}

} // namespace

TEST(Mutex, AdmitsItsOwnerAgainAndOnlyItsOwnerReleases)
{
    TMutex mutex(UniqueMutexName());
    EXPECT_TRUE(QFileInfo(mutex.FileName()).absolutePath() == QFileInfo(TMutex::RuntimeFolder()).absoluteFilePath());
    mutex.Acquire();
    mutex.Acquire();
    EXPECT_EQ(mutex.Depth(), 2);
    // The same name in one process shares one lock: TryAcquire succeeds and raises the first
    // object's depth from 2 to 3.
    TMutex sameName(mutex.Name());
    EXPECT_TRUE(sameName.TryAcquire()) << "one process, one name, one lock";
    EXPECT_EQ(mutex.Depth(), 3);
    sameName.Release();

    bool otherGotIt = true;
    QString otherRelease;
    // Another thread neither gets the held mutex nor may release it.
    std::thread other([&] {
        TMutex second(mutex.Name());
        otherGotIt = second.TryAcquire();
        otherRelease = ErrorOf<EOSError>([&] { mutex.Release(); });
    });
    other.join();
    EXPECT_FALSE(otherGotIt);
    EXPECT_EQ(otherRelease, QStringLiteral("Attempt to release mutex not owned by caller"));

    // The depth was 2 after sameName released, so two releases free it; a third release throws.
    mutex.Release();
    mutex.Release();
    EXPECT_EQ(mutex.Depth(), 0);
    EXPECT_EQ(ErrorOf<EOSError>([&] { mutex.Release(); }),
              QStringLiteral("Attempt to release mutex not owned by caller"));

    std::thread later([&] {
        TMutex second(mutex.Name());
        otherGotIt = second.TryAcquire();
        if (otherGotIt)
            second.Release();
    });
    later.join();
    EXPECT_TRUE(otherGotIt);
}

TEST(Mutex, ThreadsWaitForEachOther)
{
    TMutex mutex(UniqueMutexName());
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            // TMutex works as a lockable; 4000 = 2 × 2000 only if no increment is lost.
            std::lock_guard g(mutex);
            const int seen = counter;
            std::this_thread::yield();
            counter = seen + 1;
        }
    };
    std::thread t1(work), t2(work);
    t1.join();
    t2.join();
    EXPECT_EQ(counter, 4000);
}

TEST(Mutex, LockFileNames)
{
    const QString folder = TMutex::RuntimeFolder();
    // Slashes become underscores, ".." gets a leading '_', and overlong names are shortened below
    // 200 characters yet stay distinct.
    EXPECT_EQ(TMutex::LockFileName(QStringLiteral("__LOG_FILE_/home/u/veltari.log__")),
              folder + QStringLiteral("/__LOG_FILE__home_u_veltari.log__"));
    EXPECT_EQ(TMutex::LockFileName(QStringLiteral("..")), folder + QStringLiteral("/_.."));
    const QString longName = TMutex::LockFileName(QString(400, QLatin1Char('x')));
    EXPECT_TRUE(longName.startsWith(folder + QLatin1Char('/')));
    EXPECT_LT(QFileInfo(longName).fileName().size(), 200);
    EXPECT_NE(longName, TMutex::LockFileName(QString(401, QLatin1Char('x'))));
}

TEST(Mutex, ExcludesAnotherProcess)
{
    const QString name = UniqueMutexName();
    TMutex mutex(name);
    mutex.Acquire();
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), ChildArguments("hold-mutex", {name}));
    ASSERT_TRUE(child.waitForStarted());
    EXPECT_EQ(ReadLineFrom(child), QByteArray("busy"));
    mutex.Release();
    EXPECT_EQ(ReadLineFrom(child), QByteArray("acquired"));
    // The child process now holds it.
    EXPECT_FALSE(mutex.TryAcquire()) << "the other process holds it";
    child.write("release\n");
    EXPECT_EQ(ReadLineFrom(child), QByteArray("released"));
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(mutex.TryAcquire());
    mutex.Release();
}

TEST(Mutex, TwoProcessesCountingUnderTheLockLoseNoUpdate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString counter = dir.filePath(QStringLiteral("counter"));
    {
        QFile f(counter);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0");
    }
    const QString name = UniqueMutexName();
    const QStringList args = ChildArguments("count-under-mutex", {name, counter, QStringLiteral("300")});
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), args);
    ASSERT_TRUE(child.waitForStarted());
    // Runs the same role in this process while the child runs; 600 = 2 × 300 only if the lock
    // excluded the other process.
    EXPECT_EQ(CountUnderMutexRole({name, counter, QStringLiteral("300")}), 0);
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
    QFile f(counter);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed().toInt(), 600);
}
