/*
 * Tests TDll, the binder that loads a library on demand and resolves its routines by name or by
 * ordinal. It is run against a probe library holding only ProbeAdd and GetDllVersion, and against
 * a name no file has, covering loading on first call, unloading, error texts and the global list
 * of bindings. The QuelphCheck fixture points the codec binding at other files to check
 * CheckQuelphDll's reports and the codec's failure at its first call. It puts the real file name
 * back after each test.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QFile>

#include "audio/Dll.h"
#include "audio/QuelphDll.h"
#include "audio/SpxEncoder.h"
#include "base/Paths.h"

namespace {

const char *ProbeName = "libveltari_dllprobe.so";
const char *MissingName = "libveltari_no_such_library.so";

// Three entries: a routine the probe has, one it lacks, and a nameless one resolved by ordinal 3;
// the enum gives their indexes, so index 3 is already out of range.
const TDllEntry ProbeEntries[] = {{"ProbeAdd"}, {"ProbeMissing"}, {nullptr, 3}};
enum { eProbeAdd, eProbeMissing, eProbeOrdinal };
using TProbeAdd = int(int, int);

// Whether the dynamic loader holds the library, without loading it.
bool Resident(const QString &fileName)
{
    // RTLD_NOLOAD returns a handle only for a library that is already loaded, and that handle
    // holds a reference, hence the dlclose.
    void *h =
        dlopen(QFile::encodeName(ProgramFolder() + QLatin1Char('/') + fileName).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

// Returns the message of the EDllError that f throws, or a marker text when f throws none.
QString ErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EDllError &e) {
        return e.Message();
    }
    return QStringLiteral("<no EDllError>");
}

} // namespace

TEST(Dll, LoadsBesideTheProgramOnFirstCallOnly)
{
    TDll dll(QString::fromLatin1(ProbeName), 2, ProbeEntries);
    // Constructing binds nothing; the library is not even mapped until a routine is first asked
    // for.
    EXPECT_FALSE(dll.IsLoaded());
    EXPECT_FALSE(Resident(QString::fromLatin1(ProbeName)));

    TProbeAdd *add = dll.Routine<TProbeAdd>(eProbeAdd);
    EXPECT_TRUE(dll.IsLoaded());
    EXPECT_TRUE(Resident(QString::fromLatin1(ProbeName)));
    EXPECT_EQ(add(2, 40), 42);
    // A second request returns the cached pointer without resolving the routine again.
    EXPECT_EQ(dll.Routine<TProbeAdd>(eProbeAdd), add);

    dll.Unload();
    EXPECT_FALSE(dll.IsLoaded());
    EXPECT_FALSE(Resident(QString::fromLatin1(ProbeName)));
    // Unloading forgets resolved routines: the next call loads and resolves again.
    EXPECT_EQ(dll.Routine<TProbeAdd>(eProbeAdd)(1, 1), 2);
}

TEST(Dll, ErrorTexts)
{
    TDll probe(QString::fromLatin1(ProbeName), 2, ProbeEntries);
    TDll missing(QString::fromLatin1(MissingName), 2, ProbeEntries);

    const QString noLibrary = ErrorOf([&] { missing.Routine<TProbeAdd>(eProbeAdd); });
    EXPECT_TRUE(
        noLibrary.startsWith(QStringLiteral("Could not find the library: \"libveltari_no_such_library.so\"\r\n(")))
        << noLibrary.toStdString();
    EXPECT_TRUE(noLibrary.contains(QLatin1String(MissingName) + QStringLiteral(": cannot open shared object file")))
        << noLibrary.toStdString();
    EXPECT_TRUE(noLibrary.endsWith(QLatin1Char(')')));
    // After a failed load the binding reports the library as unavailable.
    EXPECT_FALSE(missing.IsAvailable());

    const QString noRoutine = ErrorOf([&] { probe.Routine<TProbeAdd>(eProbeMissing); });
    EXPECT_TRUE(noRoutine.startsWith(
        QStringLiteral("Could not find the routine \"ProbeMissing\" in the library \"libveltari_dllprobe.so\"\r\n(")))
        << noRoutine.toStdString();
    EXPECT_TRUE(noRoutine.contains(QStringLiteral("undefined symbol: ProbeMissing"))) << noRoutine.toStdString();
    // The missing routine spoils nothing else of the library.
    EXPECT_EQ(probe.Routine<TProbeAdd>(eProbeAdd)(3, 4), 7);

    EXPECT_TRUE(ErrorOf([&] {
                    probe.Routine<TProbeAdd>(eProbeOrdinal);
                }).startsWith(QStringLiteral("Could not find the routine \"ordinal #3\" in the library")));
    // Entries run from 0 to 2, so 3 and -1 both fail, with the index in the message.
    EXPECT_EQ(ErrorOf([&] { probe.Routine<TProbeAdd>(3); }), QStringLiteral("DLL-entry index out of range (3)"));
    EXPECT_EQ(ErrorOf([&] { probe.Routine<TProbeAdd>(-1); }), QStringLiteral("DLL-entry index out of range (-1)"));
    // Out-of-range checks come before any loading.
    EXPECT_EQ(ErrorOf([&] { missing.Routine<TProbeAdd>(7); }), QStringLiteral("DLL-entry index out of range (7)"));
}

TEST(Dll, ListHoldsEveryLibraryWhileItLives)
{
    // Dlls() counts live TDll objects, including one whose file does not exist.
    const int before = Dlls().Count();
    {
        TDll a(QString::fromLatin1(ProbeName), 2, ProbeEntries);
        TDll b(QString::fromLatin1(MissingName), 2, ProbeEntries);
        EXPECT_EQ(Dlls().Count(), before + 2);
    }
    EXPECT_EQ(Dlls().Count(), before);
}

// Points the codec binding at another file for one test and back afterwards.
class QuelphCheck : public ::testing::Test {
protected:
    // Restores the real file name so that later tests bind the built library again.
    void TearDown() override { Quelph::Dll().SetFileName(QString::fromLatin1(Quelph::FileName)); }
};

TEST_F(QuelphCheck, AcceptsTheBuiltLibrary)
{
    // An empty report means the library was found and its version accepted.
    EXPECT_EQ(CheckQuelphDll(), QString());
    EXPECT_GE(Quelph::GetDllVersion(), 31);
}

TEST_F(QuelphCheck, ReportsMissingLibrary)
{
    Quelph::Dll().SetFileName(QString::fromLatin1(MissingName));
    EXPECT_EQ(CheckQuelphDll(), QStringLiteral("Quelph.dll not found!"));
}

TEST_F(QuelphCheck, ReportsOldVersion)
{
    Quelph::Dll().SetFileName(QString::fromLatin1(ProbeName));
    // The probe's GetDllVersion returns 7, below the required 31.
    EXPECT_EQ(CheckQuelphDll(), QStringLiteral("Incorrect Quelph.dll version. Version 31 required, 7 currently found!\r"
                                               "Play && Record features will be disabled!"));
}

TEST_F(QuelphCheck, MissingRoutineSurfacesAtFirstCall)
{
    Quelph::Dll().SetFileName(QString::fromLatin1(ProbeName));
    try {
        // The probe lacks InitSpeexEncoder, so the encoder's constructor throws when it first
        // calls that routine.
        TSpxEncoder encoder(1, 8000, 2, 10);
        FAIL() << "encoder created without its routines";
    } catch (const EDllError &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral(
            "Could not find the routine \"InitSpeexEncoder\" in the library \"libveltari_dllprobe.so\"")))
            << e.Message().toStdString();
    }
}

TEST_F(QuelphCheck, ShutdownReleasesTheLibraryState)
{
    {
        TSpxEncoder encoder(1, 8000, 2, 10);
        EXPECT_NE(Quelph::IsInitialized(), 0);
    }
    // Called after the encoder is destroyed, DoneQuelphDll clears the library's initialized state.
    DoneQuelphDll();
    EXPECT_EQ(Quelph::IsInitialized(), 0);
}
