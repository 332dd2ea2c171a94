#pragma once

// The speech codec library's C interface: Speex narrowband behind 32-bit handles.
// Every routine returns a negative value for a bad handle or bad arguments and never throws.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUELPH_API __attribute__((visibility("default")))

// The version the client requires at least.
#define QUELPH_VERSION 31
// Codec frames of narrowband speech: 20 ms at 8000 Hz.
#define QUELPH_FRAME_SAMPLES 160
// The most PCM bytes SpeexMyDecode writes in one call.
#define QUELPH_MAX_DECODE_BYTES 32768

QUELPH_API int32_t GetDllVersion(void);
QUELPH_API int32_t IsInitialized(void);
QUELPH_API int32_t DeinitDll(void);

// mode 1 is narrowband, the only mode there is. Returns 0 and writes the handle on success.
QUELPH_API int32_t InitSpeexEncoder(int32_t mode, int32_t *handle);
QUELPH_API int32_t StartSpeexEncoder(int32_t handle);
QUELPH_API int32_t SetEncoderChannels(int32_t handle, int32_t channels);
QUELPH_API int32_t SetEncoderRate(int32_t handle, int32_t rate);
QUELPH_API int32_t SetEncoderQuality(int32_t handle, int32_t quality);
QUELPH_API int32_t SetEncoderComplexity(int32_t handle, int32_t complexity);
QUELPH_API int32_t GetEncoderFrameSize(int32_t handle);
// Codes whole frames of 16-bit PCM (a short last frame is padded with silence), each frame
// byte-aligned on its own. Returns the coded byte count.
QUELPH_API int32_t SpeexMyEncode16(int32_t handle, const void *pcm, int32_t bytes, void *out);
QUELPH_API int32_t DoneSpeexEncoder(int32_t *handle);

QUELPH_API int32_t InitSpeexDecoder(int32_t mode, int32_t *handle);
QUELPH_API int32_t StartSpeexDecoder(int32_t handle);
QUELPH_API int32_t SetDecoderChannels(int32_t handle, int32_t channels);
QUELPH_API int32_t SetDecoderRate(int32_t handle, int32_t rate);
QUELPH_API int32_t SetDecoderQuality(int32_t handle, int32_t quality);
QUELPH_API int32_t SetDecoderComplexity(int32_t handle, int32_t complexity);
// Decodes the frames in data until the data ends or a frame is damaged; writes at most
// QUELPH_MAX_DECODE_BYTES. Returns the PCM byte count.
QUELPH_API int32_t SpeexMyDecode(int32_t handle, const void *data, int32_t bytes, void *out);
QUELPH_API int32_t CloseSpeexDecoder(int32_t handle);
QUELPH_API int32_t DoneSpeexDecoder(int32_t *handle);

#ifdef __cplusplus
}
#endif
