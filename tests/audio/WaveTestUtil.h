#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "audio/AudioIO.h"
#include "platform/audio/AudioDevice.h"
#include "tests/support/WaitUntil.h"

// 512-byte blocks at 48 kHz, 16-bit mono: a block every 5.3 ms keeps the tests short.
void UseShortBlocks(TAudioIO &c);

// Handles events for ms milliseconds.
void Pump(int ms);

QByteArray WaveImage(const TWaveFormat &format, const QByteArray &data);
QByteArray Samples16(const std::vector<int16_t> &samples);
std::vector<int16_t> ToSamples16(const QByteArray &bytes);
bool WriteFile(const QString &path, const QByteArray &bytes);
QByteArray ReadFile(const QString &path);
uint32_t Le32At(const QByteArray &bytes, int at);
