// libquelph.so: Speex narrowband coding behind the small C interface the client binds lazily.

#include "quelph/quelph.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <speex/speex.h>

namespace {

constexpr int FrameBytes = QUELPH_FRAME_SAMPLES * 2;
// A narrowband frame takes at most 62 bytes; the bit writer is never given more room than this.
constexpr int MaxCodedFrameBytes = 256;

struct TCodec {
    explicit TCodec(bool isEncoder) : IsEncoder(isEncoder)
    {
        Create();
        if (isEncoder)
            speex_bits_init(&Bits);
    }
    ~TCodec()
    {
        Destroy();
        if (IsEncoder)
            speex_bits_destroy(&Bits);
    }
    TCodec(const TCodec &) = delete;
    TCodec &operator=(const TCodec &) = delete;

    int Ctl(int request, void *value) const
    {
        return IsEncoder ? speex_encoder_ctl(State, request, value) : speex_decoder_ctl(State, request, value);
    }
    void Set(int request, spx_int32_t value)
    {
        (request == SPEEX_SET_QUALITY ? Quality : request == SPEEX_SET_COMPLEXITY ? Complexity : Rate) = value;
        Ctl(request, &value);
    }
    // A state that has coded frames is replaced by a fresh one with the same settings: Speex's own
    // reset leaves filter memories behind, and a restarted decoder must decode as a new one does.
    bool Restart()
    {
        if (Used) {
            Destroy();
            Create();
            if (!State)
                return false;
            for (int request : {SPEEX_SET_SAMPLING_RATE, SPEEX_SET_QUALITY, SPEEX_SET_COMPLEXITY}) {
                const spx_int32_t value = request == SPEEX_SET_QUALITY      ? Quality
                                          : request == SPEEX_SET_COMPLEXITY ? Complexity
                                                                            : Rate;
                if (value >= 0)
                    Set(request, value);
            }
        }
        Used = false;
        return true;
    }

    const bool IsEncoder;
    void *State = nullptr;
    SpeexBits Bits{};
    bool Used = false;
    spx_int32_t Rate = -1, Quality = -1, Complexity = -1; // -1: never set

private:
    void Create() { State = IsEncoder ? speex_encoder_init(&speex_nb_mode) : speex_decoder_init(&speex_nb_mode); }
    void Destroy()
    {
        if (State)
            IsEncoder ? speex_encoder_destroy(State) : speex_decoder_destroy(State);
        State = nullptr;
    }
};

// The library's global state: every live encoder and decoder by handle. It exists from the first
// Init until DeinitDll.
std::mutex gLock;
std::unique_ptr<std::unordered_map<int32_t, std::unique_ptr<TCodec>>> gCodecs;
int32_t gNextHandle = 1;

TCodec *Find(int32_t handle, bool isEncoder)
{
    std::lock_guard<std::mutex> lock(gLock);
    if (!gCodecs)
        return nullptr;
    auto it = gCodecs->find(handle);
    if (it == gCodecs->end() || it->second->IsEncoder != isEncoder || !it->second->State)
        return nullptr;
    return it->second.get();
}

int32_t Create(int32_t mode, int32_t *handle, bool isEncoder)
{
    if (!handle || mode != 1)
        return -1;
    auto codec = std::make_unique<TCodec>(isEncoder);
    if (!codec->State)
        return -1;
    std::lock_guard<std::mutex> lock(gLock);
    if (!gCodecs)
        gCodecs = std::make_unique<std::unordered_map<int32_t, std::unique_ptr<TCodec>>>();
    // Handles are never handed out twice while in use, so a stale handle cannot reach a new codec
    // before two billion others were made.
    while (gCodecs->count(gNextHandle))
        gNextHandle = gNextHandle == INT32_MAX ? 1 : gNextHandle + 1;
    const int32_t h = gNextHandle;
    gNextHandle = gNextHandle == INT32_MAX ? 1 : gNextHandle + 1;
    gCodecs->emplace(h, std::move(codec));
    *handle = h;
    return 0;
}

int32_t Destroy(int32_t *handle, bool isEncoder)
{
    if (!handle)
        return -1;
    std::unique_ptr<TCodec> victim;
    {
        std::lock_guard<std::mutex> lock(gLock);
        if (!gCodecs)
            return -1;
        auto it = gCodecs->find(*handle);
        if (it == gCodecs->end() || it->second->IsEncoder != isEncoder)
            return -1;
        victim = std::move(it->second);
        gCodecs->erase(it);
    }
    *handle = 0;
    return 0;
}

int32_t SetChannels(TCodec *c, int32_t channels)
{
    if (!c || channels != 1)
        return -1;
    return 0;
}

int32_t SetRate(TCodec *c, int32_t rate)
{
    if (!c || rate != 8000)
        return -1;
    c->Set(SPEEX_SET_SAMPLING_RATE, rate);
    return 0;
}

// The bit stream carries its own mode, so a decoder only checks the coding settings.
int32_t SetCoding(TCodec *c, int request, int32_t value, int32_t low, int32_t high)
{
    if (!c || value < low || value > high)
        return -1;
    if (c->IsEncoder)
        c->Set(request, value);
    return 0;
}

// Nothing may throw across the C interface.
template <class F> int32_t Guarded(F &&f) noexcept
{
    try {
        return f();
    } catch (...) {
        return -1;
    }
}

int32_t Restart(TCodec *c)
{
    if (!c)
        return -1;
    return Guarded([c] { return c->Restart() ? 0 : -1; });
}

} // namespace

extern "C" {

int32_t GetDllVersion(void) { return QUELPH_VERSION; }

int32_t IsInitialized(void)
{
    std::lock_guard<std::mutex> lock(gLock);
    return gCodecs ? 1 : 0;
}

int32_t DeinitDll(void)
{
    return Guarded([] {
        std::unique_ptr<std::unordered_map<int32_t, std::unique_ptr<TCodec>>> all;
        {
            std::lock_guard<std::mutex> lock(gLock);
            all = std::move(gCodecs);
        }
        return 0;
    });
}

int32_t InitSpeexEncoder(int32_t mode, int32_t *handle)
{
    return Guarded([&] { return Create(mode, handle, true); });
}

int32_t StartSpeexEncoder(int32_t handle) { return Restart(Find(handle, true)); }

int32_t SetEncoderChannels(int32_t handle, int32_t channels) { return SetChannels(Find(handle, true), channels); }

int32_t SetEncoderRate(int32_t handle, int32_t rate) { return SetRate(Find(handle, true), rate); }

int32_t SetEncoderQuality(int32_t handle, int32_t quality)
{
    return SetCoding(Find(handle, true), SPEEX_SET_QUALITY, quality, 0, 10);
}

int32_t SetEncoderComplexity(int32_t handle, int32_t complexity)
{
    return SetCoding(Find(handle, true), SPEEX_SET_COMPLEXITY, complexity, 1, 10);
}

int32_t GetEncoderFrameSize(int32_t handle)
{
    TCodec *c = Find(handle, true);
    if (!c)
        return -1;
    spx_int32_t value = 0;
    c->Ctl(SPEEX_GET_FRAME_SIZE, &value);
    return value;
}

int32_t SpeexMyEncode16(int32_t handle, const void *pcm, int32_t bytes, void *out)
{
    TCodec *c = Find(handle, true);
    if (!c || !pcm || !out || bytes < 0)
        return -1;
    const auto *src = static_cast<const char *>(pcm);
    auto *dst = static_cast<char *>(out);
    spx_int16_t frame[QUELPH_FRAME_SAMPLES];
    int32_t written = 0;
    for (int32_t offset = 0; offset < bytes; offset += FrameBytes) {
        const int32_t n = bytes - offset < FrameBytes ? bytes - offset : FrameBytes;
        std::memcpy(frame, src + offset, size_t(n));
        if (n < FrameBytes)
            std::memset(reinterpret_cast<char *>(frame) + n, 0, size_t(FrameBytes - n));
        // Each frame starts on a byte of its own, so a decoder can find frames without knowing
        // the quality.
        speex_bits_reset(&c->Bits);
        speex_encode_int(c->State, frame, &c->Bits);
        written += speex_bits_write(&c->Bits, dst + written, MaxCodedFrameBytes);
        c->Used = true;
    }
    return written;
}

int32_t DoneSpeexEncoder(int32_t *handle)
{
    return Guarded([&] { return Destroy(handle, true); });
}

int32_t InitSpeexDecoder(int32_t mode, int32_t *handle)
{
    return Guarded([&] { return Create(mode, handle, false); });
}

int32_t StartSpeexDecoder(int32_t handle) { return Restart(Find(handle, false)); }

int32_t SetDecoderChannels(int32_t handle, int32_t channels) { return SetChannels(Find(handle, false), channels); }

int32_t SetDecoderRate(int32_t handle, int32_t rate) { return SetRate(Find(handle, false), rate); }

int32_t SetDecoderQuality(int32_t handle, int32_t quality)
{
    return SetCoding(Find(handle, false), SPEEX_SET_QUALITY, quality, 0, 10);
}

int32_t SetDecoderComplexity(int32_t handle, int32_t complexity)
{
    return SetCoding(Find(handle, false), SPEEX_SET_COMPLEXITY, complexity, 1, 10);
}

int32_t SpeexMyDecode(int32_t handle, const void *data, int32_t bytes, void *out)
{
    TCodec *c = Find(handle, false);
    if (!c || !data || !out || bytes < 0)
        return -1;
    auto *src = static_cast<char *>(const_cast<void *>(data)); // the bit reader only reads
    auto *dst = static_cast<char *>(out);
    spx_int16_t frame[QUELPH_FRAME_SAMPLES];
    int32_t offset = 0, produced = 0;
    while (offset < bytes && produced + FrameBytes <= QUELPH_MAX_DECODE_BYTES) {
        SpeexBits bits;
        speex_bits_set_bit_buffer(&bits, src + offset, bytes - offset);
        if (speex_decode_int(c->State, &bits, frame) != 0)
            break; // damaged frame or end marker
        c->Used = true;
        if (speex_bits_remaining(&bits) < 0)
            break; // the frame ran past the data: cut short, not served
        const int32_t consumed = (bits.charPtr * 8 + bits.bitPtr + 7) / 8;
        if (consumed <= 0)
            break;
        std::memcpy(dst + produced, frame, FrameBytes);
        produced += FrameBytes;
        offset += consumed;
    }
    return produced;
}

int32_t CloseSpeexDecoder(int32_t handle) { return Restart(Find(handle, false)); }

int32_t DoneSpeexDecoder(int32_t *handle)
{
    return Guarded([&] { return Destroy(handle, false); });
}

} // extern "C"
