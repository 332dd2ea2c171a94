/*
 * Binds external libraries with dlopen and dlsym on demand. A TDll caches its module handle and
 * one atomic slot per routine. Routine reads a slot without a lock and falls back to Resolve,
 * which loads the library under the object's recursive lock and fills the slot. Every TDll
 * registers itself with the process-wide TDlls when it is constructed. When TDlls is destroyed, it
 * destroys the libraries handed to Add and unloads the others.
 */
#include "audio/Dll.h"

#include <dlfcn.h>

#include <QFile>
#include <QFileInfo>

#include "base/LogFile.h"
#include "base/Paths.h"

namespace {

// Set while the process-wide list exists, so that a TDll outliving it does not touch it.
std::atomic<TDlls *> gDlls{nullptr};

QString DlError()
{
    // dlerror returns and clears the last error, so each failure is read once; it returns null
    // when there was none.
    const char *e = dlerror();
    return e ? QString::fromLocal8Bit(e) : QStringLiteral("unknown error");
}

} // namespace

TDll::TDll(const QString &fileName, int highestIndex, const TDllEntry *entries)
    : FFileName(fileName), FEntries(entries), FCount(highestIndex + 1),
      FSlots(std::make_unique<std::atomic<void *>[]>(size_t(std::max(FCount, 1))))
{
    // At least one slot is allocated, so an empty table still gets an array; a null slot means the
    // routine is not yet resolved.
    for (int i = 0; i < FCount; ++i)
        FSlots[i].store(nullptr, std::memory_order_relaxed);
    Dlls().Register(this);
}

TDll::~TDll()
{
    // This runs only while the list exists; once its destructor has cleared gDlls, a TDll
    // destroyed later skips Unregister.
    if (TDlls *list = gDlls.load())
        list->Unregister(this);
    Unload();
}

void *TDll::Load()
{
    // The mutex is recursive because SetFileName and Resolve call Unload or LoadLocked while
    // already holding it.
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return LoadLocked();
}

void *TDll::LoadLocked()
{
    if (void *h = FHandle.load(std::memory_order_acquire))
        return h;
    void *h = nullptr;
    QString besideError;
    // Example: "libquelph.so" is tried as ProgramFolder()/libquelph.so first; a name with a folder
    // goes straight to the dlopen below.
    if (!FFileName.contains(QLatin1Char('/'))) {
        const QString beside = ProgramFolder() + QLatin1Char('/') + FFileName;
        if (QFileInfo::exists(beside)) {
            // RTLD_NOW binds all of the library's symbols at once, so missing dependencies fail
            // here rather than at a later call.
            h = dlopen(QFile::encodeName(beside).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!h)
                besideError = DlError();
        }
    }
    if (!h) {
        h = dlopen(QFile::encodeName(FFileName).constData(), RTLD_NOW | RTLD_LOCAL);
        // The copy beside the program is the one meant; its failure says more than the search's.
        if (!h)
            FLoadError = besideError.isEmpty() ? DlError() : besideError;
    }
    // A failed load stores null, so the next call tries again.
    FHandle.store(h, std::memory_order_release);
    return h;
}

void TDll::Unload()
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    // Slots are cleared before dlclose so that Routine's lock-free read falls through to Resolve
    // instead of returning an address in a released library.
    for (int i = 0; i < FCount; ++i)
        FSlots[i].store(nullptr, std::memory_order_release);
    if (void *h = FHandle.exchange(nullptr))
        dlclose(h);
}

void TDll::SetFileName(const QString &fileName)
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    Unload();
    FFileName = fileName;
}

QString TDll::EntryText(int index) const
{
    const TDllEntry &e = FEntries[index];
    return e.Name ? QString::fromLatin1(e.Name) : QStringLiteral("ordinal #%1").arg(e.Ordinal);
}

void *TDll::Resolve(int index)
{
    if (index < 0 || index >= FCount)
        throw EDllError(FormatText(QStringLiteral("DLL-entry index out of range (%d)"), {index}));
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (void *p = FSlots[index].load(std::memory_order_acquire))
        return p;
    void *h = LoadLocked();
    if (!h)
        throw EDllError(
            FormatText(QStringLiteral("Could not find the library: \"%s\"\r\n(%s)"), {FFileName, FLoadError}));
    const TDllEntry &e = FEntries[index];
    void *p = nullptr;
    QString error;
    if (e.Name) {
        // Clears any earlier error so that DlError reports this lookup's.
        dlerror();
        p = dlsym(h, e.Name);
        if (!p)
            error = DlError();
    } else {
        error = QStringLiteral("routines cannot be bound by ordinal on this system");
    }
    if (!p)
        throw EDllError(FormatText(QStringLiteral("Could not find the routine \"%s\" in the library \"%s\"\r\n(%s)"),
                                   {EntryText(index), FFileName, error}));
    FSlots[index].store(p, std::memory_order_release);
    return p;
}

TDlls::TDlls() { gDlls.store(this); }

TDlls::~TDlls()
{
    // Owned libraries are destroyed outside the lock, because each destructor calls Unregister,
    // which takes the same non-recursive mutex. gDlls is still set at that point, so they do
    // unregister.
    std::vector<std::unique_ptr<TDll>> owned;
    {
        std::lock_guard<std::mutex> lock(FLock);
        owned.swap(FOwned);
    }
    owned.clear();
    gDlls.store(nullptr);
    std::vector<TDll *> rest;
    {
        std::lock_guard<std::mutex> lock(FLock);
        rest.swap(FAll);
    }
    // The libraries not owned by the list outlive it and are only unloaded.
    for (TDll *dll : rest)
        dll->Unload();
}

TDll &TDlls::Add(std::unique_ptr<TDll> dll)
{
    std::lock_guard<std::mutex> lock(FLock);
    // The TDll registered itself on construction; Add only takes ownership.
    FOwned.push_back(std::move(dll));
    return *FOwned.back();
}

int TDlls::Count() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return int(FAll.size());
}

void TDlls::Register(TDll *dll)
{
    std::lock_guard<std::mutex> lock(FLock);
    FAll.push_back(dll);
}

void TDlls::Unregister(TDll *dll)
{
    std::lock_guard<std::mutex> lock(FLock);
    std::erase(FAll, dll);
}

TDlls &Dlls()
{
    // Built on first use with thread-safe initialisation, and destroyed at program end.
    static TDlls list;
    return list;
}
