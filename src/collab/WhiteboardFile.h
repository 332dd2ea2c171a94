#pragma once

// The whiteboard file "*.wb": "WB1.0#", the objects bottom first, the canvas colour.

#include <optional>
#include <vector>

#include <QByteArray>

#include "collab/WhiteboardObject.h"

inline constexpr char WBFileSignature[] = "WB1.0#";
inline constexpr char WBInvalidFileText[] = "Invalid WhiteBoard file";
// Files are read whole; anything larger is no whiteboard page.
constexpr qint64 WBMaxFileSize = 256 * 1024 * 1024;
// Coordinates in a file beyond this distance from the origin are refused, which keeps every sum
// of coordinates and pen widths inside 32 bits.
constexpr int32_t WBMaxFileCoordinate = 1 << 24;

struct TWBFileContent {
    std::vector<WhiteboardObject> Objects;
    std::optional<uint32_t> CanvasColor;
};

// Throws EWhiteBoard "String is longer than 65535 chars" for a text that the format cannot hold.
QByteArray WriteWhiteboardFile(const std::vector<WhiteboardObject> &objects, uint32_t canvasColor);
// Throws EWhiteBoard "Invalid WhiteBoard file" for a wrong signature and for content that is cut
// short or holds values that no page has. Object images are left to be built.
TWBFileContent ReadWhiteboardFile(const QByteArray &bytes);
