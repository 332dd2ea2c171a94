#pragma once

// The whiteboard command language: command codes, the field encodings and the pieces that a
// conference server needs to number new objects. Plain functions and two small cursor classes,
// free of the whiteboard component, so that the server and the fuzz targets share them.

#include <cstdint>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>

// ObjectKind
enum TObjectKind : uint8_t {
    okFreehand = 1,
    okLine = 2,
    okRectangle = 3,
    okEllipse = 4,
    okText = 5,
    okPicture = 6,
};
constexpr bool IsObjectKind(int kind) { return kind >= okFreehand && kind <= okPicture; }

// Command code bytes (the third byte of every command).
enum TWBCommandCode : uint8_t {
    wbDelete = 0,
    wbReceivedFreehand = 1,
    wbReceivedLine = 2,
    wbReceivedRectangle = 3,
    wbReceivedEllipse = 4,
    wbReceivedText = 5,
    wbReceivedPicture = 6,
    wbClear = 7,
    wbMove = 10,
    wbPenColor = 11,
    wbPenWidth = 21,
    wbBrushColor = 33,
    wbTransparency = 40,
    wbFont = 41,
    wbText = 42,
    wbBrushStyle = 50,
    wbReshapeLine = 62,
    wbReshapeRectangle = 63,
    wbReshapeEllipse = 64,
    wbPictureRect = 66,
    wbSendToBack = 71,
    wbBringToFront = 72,
    wbCreateFreehand = 101,
    wbCreateLine = 102,
    wbCreateRectangle = 103,
    wbCreateEllipse = 104,
    wbCreateText = 105,
    wbCreatePicture = 106,
    wbObjectNumber = 111,
    wbPictureRequest = 200,
    wbPictureChunk = 201,
};

// Leading byte of conference command 15 that carries a whiteboard command; 1 and 2 alone announce
// that the page was opened or hidden.
constexpr uint8_t WBConferenceCommandByte = 3;
constexpr uint8_t WBConferencePageOpened = 1;
constexpr uint8_t WBConferencePageHidden = 2;
// Leading byte of conference command 8199 that carries the canvas colour as text.
constexpr uint8_t WBConferenceCanvasColorByte = 1;

// Picture data travels in chunks of at most this many bytes.
constexpr uint32_t WBChunkSize = 16384;
constexpr int WBCoordinateMin = -2000;
constexpr int WBCoordinateMax = 63535;

// Colours are Windows colour values: red in the low byte.
inline uint32_t WBColor(uint8_t red, uint8_t green, uint8_t blue)
{
    return uint32_t(red) | (uint32_t(green) << 8) | (uint32_t(blue) << 16);
}

// TBrushStyle: the order of the file format.
enum TWBBrushStyle : uint8_t {
    bsSolid = 0,
    bsClear = 1,
    bsHorizontal = 2,
    bsVertical = 3,
    bsFDiagonal = 4,
    bsBDiagonal = 5,
    bsCross = 6,
    bsDiagCross = 7,
};
constexpr int WBBrushStyleCount = 8;
// The brush style code of the commands (the tool window's list order) and back; nullopt for a code
// that names no style.
uint8_t BrushStyleCode(TWBBrushStyle style);
std::optional<TWBBrushStyle> BrushStyleFromCode(uint8_t code);

struct TWBFontStyle {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    bool operator==(const TWBFontStyle &) const = default;
};
uint8_t StyleCode(const TWBFontStyle &style);
TWBFontStyle StyleFromCode(uint8_t code);

// The font as the commands carry it.
struct TWBFontDesc {
    QByteArray Name;
    TWBFontStyle Style;
    uint32_t Color = 0;
    uint16_t Size = 0;
    bool operator==(const TWBFontDesc &) const = default;
};

struct TWBReference {
    uint8_t Kind = 0;
    int32_t Number = 0;
    bool operator==(const TWBReference &) const = default;
};

// Builds a command. Values that an encoding cannot carry are clamped (coordinates) or cut
// (short strings, names) to what it can.
class TWBWriter {
public:
    // Starts "WB" and the code byte.
    explicit TWBWriter(uint8_t code);
    TWBWriter &Byte(uint8_t value);
    TWBWriter &Color(uint32_t color);
    TWBWriter &Coordinate(int value);
    TWBWriter &Number(uint32_t value);
    TWBWriter &Reference(const TWBReference &ref);
    // Announces count entries (count >= 1).
    TWBWriter &ListHeader(uint32_t count);
    TWBWriter &Font(const TWBFontDesc &font);
    TWBWriter &ShortString(const QByteArray &text);
    TWBWriter &Raw(const QByteArray &bytes);
    const QByteArray &Bytes() const { return FBytes; }

private:
    QByteArray FBytes;
};

// Reads the fields of a received command. Every read checks that the bytes it needs remain and
// returns false otherwise (and then stays failed), so a caller drops what it cannot read.
class TWBReader {
public:
    TWBReader(const char *data, qsizetype size) : FData(data), FSize(size) {}
    explicit TWBReader(const QByteArray &bytes) : TWBReader(bytes.constData(), bytes.size()) {}

    bool Byte(uint8_t &value);
    bool Color(uint32_t &color);
    bool Coordinate(int &value);
    // Fails also for a value beyond 32 bits.
    bool Number(uint32_t &value);
    bool SignedNumber(int32_t &value);
    bool Reference(TWBReference &ref);
    // The number of entries that the header announces (its value plus one).
    bool ListHeader(uint64_t &count);
    // Needs the name length plus 7 bytes.
    bool Font(TWBFontDesc &font);
    bool ShortString(QByteArray &text);
    // Points at count bytes and skips them.
    bool Bytes(qsizetype count, const char *&data);
    bool Skip(qsizetype count);

    qsizetype Remaining() const { return FFailed ? 0 : FSize - FPos; }
    bool AtEnd() const { return Remaining() == 0; }
    bool Failed() const { return FFailed; }

private:
    bool Need(qsizetype count);
    const char *FData;
    qsizetype FSize;
    qsizetype FPos = 0;
    bool FFailed = false;
};

// A whiteboard command starts with "WB" and its code byte.
bool IsWBCommand(const QByteArray &command);
// The code byte, or nullopt for anything that is not a whiteboard command.
std::optional<uint8_t> WBCommandCode(const QByteArray &command);

// Conference command 15 payloads: byte 3 and the command. The unwrapping gives nullopt for a
// payload that carries no whiteboard command (among them the open and hide notices).
QByteArray WBConferencePayload(const QByteArray &command);
std::optional<QByteArray> WBCommandFromConferencePayload(const QByteArray &payload);

// Sends one conference command: conference id, command code, payload (TVeskProtocol's SendPackage
// to everybody). WBConferenceSender turns it into a whiteboard's OnSendCommand that wraps every
// command into command 15 for the conference that confID names at the time of sending.
using TConferenceSend = std::function<void(int32_t confID, uint32_t cmdID, const QByteArray &payload)>;
std::function<void(const QByteArray &command)> WBConferenceSender(std::function<int32_t()> confID,
                                                                  TConferenceSend send);

// The canvas colour as command 8199 carries it: byte 1, then the colour's standard name ("clWhite")
// or "$" and eight upper-case hexadecimal digits. The reading gives nullopt for another first byte
// or a text that names no colour.
QByteArray ColorToText(uint32_t color);
std::optional<uint32_t> ColorFromText(const QByteArray &text);
QByteArray WBCanvasColorPayload(uint32_t color);
std::optional<uint32_t> WBCanvasColorFromPayload(const QByteArray &payload);

// Server side of object numbering. A creation command (codes 101 to 106) names the kind of the new
// object as code - 100; the server numbers each kind on its own from 1, and starts again from 1
// after a clear (code 7), which is what a client loading a file expects.
std::optional<TObjectKind> WBCreationKind(const QByteArray &command);
// The creation as the other participants receive it: code 1 to 6 with the number placed after the
// code (kinds 1 to 5) or after the payload (picture). nullopt when command is no creation.
std::optional<QByteArray> WBReceivedCreation(const QByteArray &command, int32_t number);
// Code 111: the answer to the creator, one per creation, in the order the creations arrived.
QByteArray WBObjectNumberReply(int32_t number);

// Numbers per kind, as a server keeps them for one conference's page.
class TWBObjectNumbering {
public:
    int32_t Next(TObjectKind kind) { return ++FLast[kind - okFreehand]; }
    void Reset()
    {
        for (int32_t &n : FLast)
            n = 0;
    }

private:
    int32_t FLast[6] = {};
};
