#pragma once

#include <memory>

#include "platform/audio/MixerDevice.h"

// The volumes of a PulseAudio server (or PipeWire's PulseAudio service): its sources and sinks in
// the server's index order, their volumes mapped from 0..65535 onto silence..normal by amplitude,
// and the server's change events for sources and sinks.
class TPulseMixerDevice : public IMixerDevice {
public:
    // Null with error set when no server answers within timeoutMs.
    static std::shared_ptr<TPulseMixerDevice> Connect(QString &error, int timeoutMs = 3000);
    ~TPulseMixerDevice() override;

    QString BackendName() const override { return QStringLiteral("PulseAudio"); }
    QList<TMixerLineInfo> Lines(TMixerLineKind kind) override;
    TMixerVolume GetVolume(TMixerLineKind kind, const QString &name) override;
    bool SetVolume(TMixerLineKind kind, const QString &name, uint16_t left, uint16_t right) override;
    std::unique_ptr<TMixerWatch> Watch(QObject *context, TMixerChangeHandler handler) override;

    struct TCore;

private:
    explicit TPulseMixerDevice(std::shared_ptr<TCore> core);
    std::shared_ptr<TCore> FCore;
};

// The mixer scale is linear in amplitude (half the scale is -6 dB), the server's volumes cubic;
// near normal one server step spans up to three levels. Volumes above normal read as the top.
uint32_t PulseVolumeFromMixerLevel(uint16_t level);
uint16_t MixerLevelFromPulseVolume(uint32_t volume);
