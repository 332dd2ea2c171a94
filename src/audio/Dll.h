#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>

#include "base/VeltariError.h"

VELTARI_DECLARE_ERROR(EDllError);

// One routine of an external library: bound by name, or by ordinal when Name is null.
struct TDllEntry {
    const char *Name = nullptr;
    int Ordinal = 0;
};

// An external library bound lazily: nothing is loaded until the first routine is called, and each
// routine is looked up once, on its first call.
class TDll {
public:
    // entries holds highestIndex + 1 routines and must outlive the object.
    TDll(const QString &fileName, int highestIndex, const TDllEntry *entries);
    virtual ~TDll();
    TDll(const TDll &) = delete;
    TDll &operator=(const TDll &) = delete;

    // A name without a folder is looked for beside the program first, then on the system's
    // library search path. Returns the module handle, or null when the library cannot be loaded.
    virtual void *Load();
    bool IsAvailable() { return Load() != nullptr; }
    bool IsLoaded() const { return FHandle.load(std::memory_order_acquire) != nullptr; }
    // Forgets every resolved routine and releases the library.
    void Unload();

    const QString &FileName() const { return FFileName; }
    // Points the binding at another file; the library is unloaded first.
    void SetFileName(const QString &fileName);

    // The routine at index as a function of type F, resolved on its first call. Throws EDllError.
    template <class F> F *Routine(int index)
    {
        if (index >= 0 && index < FCount)
            if (void *p = FSlots[index].load(std::memory_order_acquire))
                return reinterpret_cast<F *>(p);
        return reinterpret_cast<F *>(Resolve(index));
    }

private:
    void *Resolve(int index);
    void *LoadLocked();
    QString EntryText(int index) const;

    QString FFileName;
    const TDllEntry *FEntries;
    int FCount;
    std::unique_ptr<std::atomic<void *>[]> FSlots;
    std::atomic<void *> FHandle{nullptr};
    QString FLoadError;
    std::recursive_mutex FLock;
};

// Every TDll of the process. Destroying it (at program end) destroys the libraries handed to Add
// and releases the others.
class TDlls {
public:
    TDlls();
    ~TDlls();
    TDlls(const TDlls &) = delete;
    TDlls &operator=(const TDlls &) = delete;

    TDll &Add(std::unique_ptr<TDll> dll);
    int Count() const;

private:
    friend class TDll;
    void Register(TDll *dll);
    void Unregister(TDll *dll);

    mutable std::mutex FLock;
    std::vector<TDll *> FAll;
    std::vector<std::unique_ptr<TDll>> FOwned;
};

TDlls &Dlls();
