#pragma once

#include <QString>

#include "Dll.h"
#include "quelph.h"

// The speech codec library, bound lazily as "libquelph.so".
namespace Quelph {

enum TEntryIndex {
    eGetDllVersion,
    eIsInitialized,
    eDeinitDll,
    eInitSpeexEncoder,
    eStartSpeexEncoder,
    eSetEncoderChannels,
    eSetEncoderRate,
    eSetEncoderQuality,
    eSetEncoderComplexity,
    eGetEncoderFrameSize,
    eSpeexMyEncode16,
    eDoneSpeexEncoder,
    eInitSpeexDecoder,
    eStartSpeexDecoder,
    eSetDecoderChannels,
    eSetDecoderRate,
    eSetDecoderQuality,
    eSetDecoderComplexity,
    eSpeexMyDecode,
    eCloseSpeexDecoder,
    eDoneSpeexDecoder,
    eEntryCount
};

constexpr const char *FileName = "libquelph.so";
constexpr int RequiredVersion = QUELPH_VERSION;

TDll &Dll();

template <auto &Fn, class... A>
inline auto Call(TEntryIndex index, A... args)
{
    return Dll().Routine<std::remove_reference_t<decltype(Fn)>>(index)(args...);
}

inline int32_t GetDllVersion() { return Call<::GetDllVersion>(eGetDllVersion); }
inline int32_t IsInitialized() { return Call<::IsInitialized>(eIsInitialized); }
inline int32_t DeinitDll() { return Call<::DeinitDll>(eDeinitDll); }
inline int32_t InitSpeexEncoder(int32_t mode, int32_t *h) { return Call<::InitSpeexEncoder>(eInitSpeexEncoder, mode, h); }
inline int32_t StartSpeexEncoder(int32_t h) { return Call<::StartSpeexEncoder>(eStartSpeexEncoder, h); }
inline int32_t SetEncoderChannels(int32_t h, int32_t v) { return Call<::SetEncoderChannels>(eSetEncoderChannels, h, v); }
inline int32_t SetEncoderRate(int32_t h, int32_t v) { return Call<::SetEncoderRate>(eSetEncoderRate, h, v); }
inline int32_t SetEncoderQuality(int32_t h, int32_t v) { return Call<::SetEncoderQuality>(eSetEncoderQuality, h, v); }
inline int32_t SetEncoderComplexity(int32_t h, int32_t v)
{
    return Call<::SetEncoderComplexity>(eSetEncoderComplexity, h, v);
}
inline int32_t GetEncoderFrameSize(int32_t h) { return Call<::GetEncoderFrameSize>(eGetEncoderFrameSize, h); }
inline int32_t SpeexMyEncode16(int32_t h, const void *pcm, int32_t bytes, void *out)
{
    return Call<::SpeexMyEncode16>(eSpeexMyEncode16, h, pcm, bytes, out);
}
inline int32_t DoneSpeexEncoder(int32_t *h) { return Call<::DoneSpeexEncoder>(eDoneSpeexEncoder, h); }
inline int32_t InitSpeexDecoder(int32_t mode, int32_t *h) { return Call<::InitSpeexDecoder>(eInitSpeexDecoder, mode, h); }
inline int32_t StartSpeexDecoder(int32_t h) { return Call<::StartSpeexDecoder>(eStartSpeexDecoder, h); }
inline int32_t SetDecoderChannels(int32_t h, int32_t v) { return Call<::SetDecoderChannels>(eSetDecoderChannels, h, v); }
inline int32_t SetDecoderRate(int32_t h, int32_t v) { return Call<::SetDecoderRate>(eSetDecoderRate, h, v); }
inline int32_t SetDecoderQuality(int32_t h, int32_t v) { return Call<::SetDecoderQuality>(eSetDecoderQuality, h, v); }
inline int32_t SetDecoderComplexity(int32_t h, int32_t v)
{
    return Call<::SetDecoderComplexity>(eSetDecoderComplexity, h, v);
}
inline int32_t SpeexMyDecode(int32_t h, const void *data, int32_t bytes, void *out)
{
    return Call<::SpeexMyDecode>(eSpeexMyDecode, h, data, bytes, out);
}
inline int32_t CloseSpeexDecoder(int32_t h) { return Call<::CloseSpeexDecoder>(eCloseSpeexDecoder, h); }
inline int32_t DoneSpeexDecoder(int32_t *h) { return Call<::DoneSpeexDecoder>(eDoneSpeexDecoder, h); }

} // namespace Quelph

// The start-up check of the codec library: an empty text when it is usable, else the error to
// report ("Quelph.dll not found!" or the version complaint) before the program ends.
QString CheckQuelphDll();
// At program end: lets the library release its global state when it holds any.
void DoneQuelphDll();
