#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QString>

#include "base/VeltariError.h"

VELTARI_DECLARE_ERROR(EStreamer);
VELTARI_DECLARE_ERROR(EListError);
// A failed system call; the message is the system's own text for the error code.
class EOSError : public EVeltari {
public:
    explicit EOSError(int code);
    EOSError(int code, const QString &message) : EVeltari(message), FCode(code) {}
    int Code() const noexcept { return FCode; }

private:
    int FCode;
};

// Raises EListError "List index out of bounds (%d)" unless 0 <= index < count.
void CheckListIndex(qsizetype index, qsizetype count);

// Reads and writes little-endian values on a device it does not own. A short read or write raises
// EStreamer, so a truncated input never yields made-up values.
class TStreamer {
public:
    explicit TStreamer(QIODevice *stream) : FStream(stream) {}
    QIODevice *Stream() const { return FStream; }

    void WriteByte(quint8 value);
    quint8 ReadByte();
    void WriteWord(quint16 value);
    quint16 ReadWord();
    void WriteInteger(qint32 value);
    qint32 ReadInteger();
    // Same layout as WriteInteger, for sizes and offsets.
    void WritePtr(quint32 value);
    quint32 ReadPtr();
    // 16-bit length, then the bytes.
    void WriteString(const QByteArray &value);
    QByteArray ReadString();
    // 8-bit length, then the bytes.
    void WriteShortString(const QByteArray &value);
    QByteArray ReadShortString();
    // The bytes alone, no length.
    void WriteText(const QByteArray &value);
    void WriteBuffer(const void *data, qint64 count);
    void ReadBuffer(void *data, qint64 count);
    QByteArray ReadBytes(qint64 count);
    bool Eof() const;

private:
    QIODevice *FStream;
};

// A memory stream shared between threads. Read, Write and the other capitalised calls each hold the
// stream's lock; a caller that needs several steps (or the plain QIODevice calls, e.g. through a
// TStreamer) to be atomic holds Lock()/Unlock() around them. The lock admits its owner again.
class TMemoryStreamEx : public QBuffer {
    Q_OBJECT
public:
    explicit TMemoryStreamEx(QObject *parent = nullptr);

    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }
    void lock() { Lock(); }
    void unlock() { Unlock(); }

    qint64 Read(void *data, qint64 count);
    qint64 Write(const void *data, qint64 count);
    qint64 Write(const QByteArray &data) { return Write(data.constData(), data.size()); }
    qint64 Size();
    qint64 Position();
    void SetPosition(qint64 position);
    // Truncates or extends with zeros; the position stays inside the stream.
    void SetSize(qint64 size);
    void Clear();
    // A copy of the whole content.
    QByteArray Data();
    // Keeps only the last n bytes when the stream is longer than n; they move to the front and the
    // position goes to 0.
    void KeepLast(qint64 n);

private:
    std::recursive_mutex FLock;
};

// A list of pointers guarded by a lock that admits its owner again. Each call takes the lock
// itself; several steps that must be atomic run between LockList and UnlockList. The items are the
// caller's: ReleaseItem, run for each item when the list is destroyed, does nothing here.
template <class T> class TThreadListEx {
public:
    TThreadListEx() = default;
    TThreadListEx(const TThreadListEx &) = delete;
    TThreadListEx &operator=(const TThreadListEx &) = delete;
    virtual ~TThreadListEx() { ReleaseAll(); }

    QList<T *> &LockList()
    {
        FLock.lock();
        return FList;
    }
    void UnlockList() { FLock.unlock(); }
    void lock() { FLock.lock(); }
    void unlock() { FLock.unlock(); }

    // Adds the item unless it is already in the list; true when it was added.
    bool Add(T *item)
    {
        std::lock_guard g(FLock);
        if (FList.contains(item))
            return false;
        FList.append(item);
        return true;
    }
    int Count()
    {
        std::lock_guard g(FLock);
        return int(FList.size());
    }
    T *Get(int index)
    {
        std::lock_guard g(FLock);
        CheckListIndex(index, FList.size());
        return FList.at(index);
    }
    void Delete(int index)
    {
        std::lock_guard g(FLock);
        CheckListIndex(index, FList.size());
        FList.removeAt(index);
    }
    int IndexOf(T *item)
    {
        std::lock_guard g(FLock);
        return int(FList.indexOf(item));
    }
    // Removes and returns the item at index, or nullptr when index is outside the list.
    T *Extract(int index)
    {
        std::lock_guard g(FLock);
        if (index < 0 || index >= FList.size())
            return nullptr;
        return FList.takeAt(index);
    }
    T *ExtractFirst() { return Extract(0); }
    // Empties the list; the items are not released.
    void Clear()
    {
        std::lock_guard g(FLock);
        FList.clear();
    }

protected:
    virtual void ReleaseItem(T *) {}
    // Each class that overrides ReleaseItem calls this from its own destructor: the base destructor
    // can no longer reach the override.
    void ReleaseAll()
    {
        std::lock_guard g(FLock);
        while (!FList.isEmpty())
            ReleaseItem(FList.takeLast());
    }

private:
    std::recursive_mutex FLock;
    QList<T *> FList;
};

// A TThreadListEx that owns its items: destroying the list frees the items still in it.
template <class T> class TThreadObjList : public TThreadListEx<T> {
public:
    ~TThreadObjList() override { this->ReleaseAll(); }

protected:
    void ReleaseItem(T *item) override { delete item; }
};

// A list that owns its items. FreeAndDelete and FreeAll free them; Delete, Remove and Clear only
// take them out. OnChange follows every change, or once at the outermost EndUpdate while changes
// are batched.
template <class T> class TFreeList {
public:
    TFreeList() = default;
    TFreeList(const TFreeList &) = delete;
    TFreeList &operator=(const TFreeList &) = delete;
    // The owner is usually being destroyed too, so it hears nothing of the final freeing.
    ~TFreeList()
    {
        OnChange = nullptr;
        FreeAll();
    }

    std::function<void()> OnChange;

    int Count() const { return int(FList.size()); }
    T *Items(int index) const
    {
        CheckListIndex(index, FList.size());
        return FList.at(index);
    }
    T *operator[](int index) const { return Items(index); }
    int IndexOf(const T *item) const { return int(FList.indexOf(const_cast<T *>(item))); }
    auto begin() const { return FList.cbegin(); }
    auto end() const { return FList.cend(); }

    int Add(T *item)
    {
        FList.append(item);
        Changed();
        return int(FList.size()) - 1;
    }
    void Insert(int index, T *item)
    {
        CheckListIndex(index, FList.size() + 1);
        FList.insert(index, item);
        Changed();
    }
    void Delete(int index)
    {
        CheckListIndex(index, FList.size());
        FList.removeAt(index);
        Changed();
    }
    // Takes the item out; returns the index it had, or -1.
    int Remove(T *item)
    {
        const int index = IndexOf(item);
        if (index >= 0)
            Delete(index);
        return index;
    }
    void Clear()
    {
        FList.clear();
        Changed();
    }
    void FreeAndDelete(int index)
    {
        CheckListIndex(index, FList.size());
        T *item = FList.at(index);
        Delete(index);
        delete item;
    }
    void FreeAll()
    {
        BeginUpdate();
        for (int i = int(FList.size()) - 1; i >= 0; --i)
            FreeAndDelete(i);
        Clear();
        EndUpdate();
    }

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate()
    {
        Q_ASSERT(FUpdateCount > 0);
        if (FUpdateCount > 0 && --FUpdateCount == 0)
            Changed();
    }
    bool Updating() const { return FUpdateCount > 0; }

private:
    void Changed()
    {
        if (FUpdateCount == 0 && OnChange)
            OnChange();
    }

    QList<T *> FList;
    int FUpdateCount = 0;
};

// A lock shared by every process of the user that names it: a lock file in the runtime folder
// held with flock. Like the system mutex it stands for, it admits its owning thread again (Acquire
// and Release nest), and all TMutex objects of one process with the same name are one lock.
class TMutex {
public:
    // Raises EOSError when the lock file cannot be opened.
    explicit TMutex(const QString &name);
    ~TMutex();
    TMutex(const TMutex &) = delete;
    TMutex &operator=(const TMutex &) = delete;

    // Waits without limit.
    void Acquire();
    // Takes the lock only when nobody else holds it.
    bool TryAcquire();
    // Raises EOSError when the calling thread does not own the lock.
    void Release();
    // How often the calling thread holds the lock (0 when it does not).
    int Depth() const;

    void lock() { Acquire(); }
    bool try_lock() { return TryAcquire(); }
    void unlock() { Release(); }

    const QString &Name() const { return FName; }
    QString FileName() const;
    // $XDG_RUNTIME_DIR when usable, else the temporary folder.
    static QString RuntimeFolder();
    // The lock file of a name: every "/" becomes "_"; very long names are shortened by a hash.
    static QString LockFileName(const QString &name);

    struct TState;

private:
    QString FName;
    std::shared_ptr<TState> FState;
};
