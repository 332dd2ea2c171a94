#pragma once

#include <type_traits>

#include <QString>

#include "audio/Dll.h"
#include "quelph/quelph.h"

// The routines of the speech codec library that the client binds, in table order.
#define QUELPH_ROUTINES(X)                                                                                             \
    X(GetDllVersion)                                                                                                   \
    X(IsInitialized)                                                                                                   \
    X(DeinitDll)                                                                                                       \
    X(InitSpeexEncoder)                                                                                                \
    X(StartSpeexEncoder)                                                                                               \
    X(SetEncoderChannels)                                                                                              \
    X(SetEncoderRate)                                                                                                  \
    X(SetEncoderQuality)                                                                                               \
    X(SetEncoderComplexity)                                                                                            \
    X(GetEncoderFrameSize)                                                                                             \
    X(SpeexMyEncode16)                                                                                                 \
    X(DoneSpeexEncoder)                                                                                                \
    X(InitSpeexDecoder)                                                                                                \
    X(StartSpeexDecoder)                                                                                               \
    X(SetDecoderChannels)                                                                                              \
    X(SetDecoderRate)                                                                                                  \
    X(SetDecoderQuality)                                                                                               \
    X(SetDecoderComplexity)                                                                                            \
    X(SpeexMyDecode)                                                                                                   \
    X(CloseSpeexDecoder)                                                                                               \
    X(DoneSpeexDecoder)

// The speech codec library, bound lazily as "libquelph.so". Quelph::Name(args) calls the library's
// routine of that name (declared in quelph.h), loading and resolving it on the first call.
namespace Quelph {

#define QUELPH_INDEX(name) e##name,
enum TEntryIndex { QUELPH_ROUTINES(QUELPH_INDEX) eEntryCount };
#undef QUELPH_INDEX

constexpr const char *FileName = "libquelph.so";
constexpr int RequiredVersion = QUELPH_VERSION;

TDll &Dll();

#define QUELPH_CALL(name)                                                                                              \
    template <class... A> inline int32_t name(A... args)                                                               \
    {                                                                                                                  \
        return Dll().Routine<std::remove_reference_t<decltype(::name)>>(e##name)(args...);                             \
    }
QUELPH_ROUTINES(QUELPH_CALL)
#undef QUELPH_CALL

} // namespace Quelph

// The start-up check of the codec library: an empty text when it is usable, else the error to
// report ("Quelph.dll not found!" or the version complaint) before the program ends.
QString CheckQuelphDll();
// At program end: lets the library release its global state when it holds any. Throws EDllError.
void DoneQuelphDll();
