/*
 * Supplies the codec library's binding and its start-up and shut-down checks. The routine table is
 * built from QUELPH_ROUTINES with one entry per name in enum order, so an entry's index equals its
 * e-constant and every routine is bound by name.
 */
#include "audio/QuelphDll.h"

#include "base/LogFile.h"

namespace {

#define QUELPH_ENTRY(name) {#name},
const TDllEntry QuelphEntries[Quelph::eEntryCount] = {QUELPH_ROUTINES(QUELPH_ENTRY)};
#undef QUELPH_ENTRY

} // namespace

TDll &Quelph::Dll()
{
    // Made on first call and owned by the process-wide list, which unloads it at program end.
    static TDll &dll =
        Dlls().Add(std::make_unique<TDll>(QString::fromLatin1(FileName), eEntryCount - 1, QuelphEntries));
    return dll;
}

QString CheckQuelphDll()
{
    // Loads the library. A routine missing from it is reported as the thrown error's message.
    if (!Quelph::Dll().IsAvailable())
        return QStringLiteral("Quelph.dll not found!");
    int32_t version = 0;
    try {
        version = Quelph::GetDllVersion();
    } catch (const EDllError &e) {
        return e.Message();
    }
    if (version < Quelph::RequiredVersion)
        return FormatText(QStringLiteral("Incorrect Quelph.dll version. Version %d required, %d currently found!\r"
                                         "Play && Record features will be disabled!"),
                          {Quelph::RequiredVersion, version});
    return {};
}

void DoneQuelphDll()
{
    // A library never loaded holds no state: nothing is loaded just to be told so.
    if (Quelph::Dll().IsLoaded() && Quelph::IsInitialized() != 0)
        Quelph::DeinitDll();
}
