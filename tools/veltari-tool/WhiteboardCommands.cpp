// Whiteboard files and commands: wb-info, wb-commands, wb-apply, wb-render.
#include <cctype>
#include <optional>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include "collab/WhiteboardFile.h"
#include "collab/wbcomp.h"
#include "tools/veltari-tool/ToolCommand.h"

namespace {

// wb-render draws no page larger than this on either side.
constexpr int MaxRenderSide = 8192;

// A hexadecimal line longer than this is no whiteboard command (a full picture chunk is 32 KiB).
constexpr qsizetype MaxHexLine = 1024 * 1024;

// Any value outside the six listed kinds gives "unknown".
const char *KindName(TObjectKind kind)
{
    switch (kind) {
    case okFreehand:
        return "freehand";
    case okLine:
        return "line";
    case okRectangle:
        return "rectangle";
    case okEllipse:
        return "ellipse";
    case okText:
        return "text";
    case okPicture:
        return "picture";
    }
    return "unknown";
}

// The table is indexed by style; any style at or past WBBrushStyleCount gives "unknown".
const char *BrushStyleName(TWBBrushStyle style)
{
    static const char *const names[WBBrushStyleCount] = {"solid",     "clear",     "horizontal", "vertical",
                                                         "fdiagonal", "bdiagonal", "cross",      "diagcross"};
    return style < WBBrushStyleCount ? names[style] : "unknown";
}

// Colours are printed as plain integers; the font name is read as Latin-1.
QJsonObject StyleJson(const DrawStyle &s)
{
    return QJsonObject{
        {"pen",
         QJsonObject{
             {"color", qint64(s.Pen.Color)}, {"width", s.Pen.Width}, {"mode", s.Pen.Mode}, {"style", s.Pen.Style}}},
        {"brush", QJsonObject{{"color", qint64(s.Brush.Color)}, {"style", BrushStyleName(s.Brush.Style)}}},
        {"font", QJsonObject{{"name", QString::fromLatin1(s.Font.Name)},
                             {"size", s.Font.Size},
                             {"color", qint64(s.Font.Color)},
                             {"bold", s.Font.Style.Bold},
                             {"italic", s.Font.Style.Italic},
                             {"underline", s.Font.Style.Underline},
                             {"strikeOut", s.Font.Style.StrikeOut}}},
        {"transparency", s.Transparency},
    };
}

// image: the decoded picture for picture objects (may be null).
QJsonObject ObjectJson(int index, const WhiteboardObject &o, const QImage &picture)
{
    // Common fields first, then one kind-specific part: text lines, picture sizes, or the point
    // list for every other kind.
    QJsonObject json{
        {"index", index},
        {"number", o.Number},
        {"kind", KindName(o.Kind)},
        {"rect", QJsonObject{{"left", o.Left}, {"top", o.Top}, {"right", o.Right}, {"bottom", o.Bottom}}},
        {"style", StyleJson(o.Style)},
    };
    if (o.Kind == okText) {
        QJsonArray lines;
        for (const QByteArray &line : o.Style.Lines)
            lines.append(QString::fromLatin1(line));
        json.insert("text", lines);
    } else if (o.Kind == okPicture) {
        // dataSize is the declared picture size, received the bytes held; a null image reports
        // width and height 0.
        json.insert("picture", QJsonObject{{"dataSize", qint64(o.PictureSize)},
                                           {"received", qint64(o.PictureData.size())},
                                           {"loaded", o.PictureLoaded},
                                           {"width", picture.width()},
                                           {"height", picture.height()}});
    } else {
        QJsonArray points;
        for (const QPoint &p : o.Points)
            points.append(QJsonArray{p.x(), p.y()});
        json.insert("points", points);
    }
    return json;
}

// Shared by wb-info and wb-apply, so both print the same shape of page.
void PrintPage(const QJsonArray &objects, uint32_t canvasColor)
{
    const QJsonObject page{{"canvasColor", qint64(canvasColor)}, {"objects", objects}};
    ToolPrint(QJsonDocument(page).toJson(QJsonDocument::Indented));
}

// The size is checked before reading, so an oversized file is never loaded into memory and is
// refused with the library's invalid-file text.
QByteArray ReadWhiteboardBytes(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw TToolError{QStringLiteral("cannot open \"%1\": %2").arg(fileName, file.errorString())};
    if (file.size() > WBMaxFileSize)
        throw TToolError{QStringLiteral("\"%1\": %2").arg(fileName, QString::fromLatin1(WBInvalidFileText))};
    return file.readAll();
}

// Declared ahead so that each Run function can print its own usage.
const TToolCommand &InfoCommand();
const TToolCommand &CommandsCommand();
const TToolCommand &ApplyCommand();
const TToolCommand &RenderCommand();

int RunInfo(const QStringList &args)
{
    if (args.size() != 1)
        return ToolUsage(InfoCommand());
    // Parses the file without a TWhiteBoard; each picture is decoded through BuildImage, and a
    // file with no canvas colour reports clWhite.
    const TWBFileContent content = ReadWhiteboardFile(ReadWhiteboardBytes(args[0]));
    QJsonArray objects;
    for (size_t i = 0; i < content.Objects.size(); ++i) {
        const WhiteboardObject &o = content.Objects[i];
        const QImage picture = o.Kind == okPicture ? BuildImage(o) : QImage();
        objects.append(ObjectJson(int(i), o, picture));
    }
    PrintPage(objects, content.CanvasColor.value_or(clWhite));
    return 0;
}

int RunCommands(const QStringList &args)
{
    if (args.size() != 1)
        return ToolUsage(CommandsCommand());
    const QByteArray bytes = ReadWhiteboardBytes(args[0]);
    TWhiteBoard board;
    QByteArray out;
    // Each command sent during loading is appended as uppercase hex plus a newline; the callback
    // must be set before LoadFromBytes to catch them.
    board.OnSendCommand = [&out](const QByteArray &command) { out += command.toHex().toUpper() + '\n'; };
    board.LoadFromBytes(bytes);
    ToolPrint(out);
    return 0;
}

// Odd lengths and any non-hex character are refused first, because QByteArray::fromHex skips
// invalid characters silently; e.g. "0A1" fails.
bool ParseHex(const QByteArray &line, QByteArray &bytes)
{
    if (line.size() % 2)
        return false;
    for (char c : line)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    bytes = QByteArray::fromHex(line);
    return true;
}

int RunApply(const QStringList &args)
{
    if (!args.isEmpty())
        return ToolUsage(ApplyCommand());
    // Standard input is wrapped in a QFile so it can be read line by line.
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        throw TToolError{QStringLiteral("cannot read standard input")};
    TWhiteBoard board;
    // Nobody is listening: picture requests and the like go nowhere.
    board.OnSendCommand = [](const QByteArray &) {};
    int lineNumber = 0;
    while (!input.atEnd()) {
        const QByteArray raw = input.readLine(MaxHexLine + 2);
        ++lineNumber;
        // A piece without a newline while input remains means the line hit the read limit; only
        // the last line may lack one.
        if (!raw.endsWith('\n') && !input.atEnd())
            throw TToolError{QStringLiteral("line %1 is too long").arg(lineNumber)};
        // trimmed() drops a trailing "\r" and spaces; blank lines are skipped but still counted,
        // so reported numbers match the input.
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        QByteArray command;
        if (!ParseHex(line, command))
            throw TToolError{QStringLiteral("line %1 is not hexadecimal").arg(lineNumber)};
        // A command the board refuses only warns on standard error; bad hex or an overlong line
        // stops the run.
        if (!board.Receive(command))
            ToolError(QStringLiteral("line %1 is no whiteboard command; ignored").arg(lineNumber));
    }
    QJsonArray objects;
    for (int i = 0; i < board.Count(); ++i) {
        const WhiteboardObject &o = board.Object(i);
        // Only picture objects ask the board for a decoded image.
        objects.append(ObjectJson(i, o, o.Kind == okPicture ? board.ObjectImage(i) : QImage()));
    }
    PrintPage(objects, board.CanvasColor());
    return 0;
}

// At most nine digits per side keeps toInt from overflowing; the range is checked in RunRender, so
// "0x0" parses here.
QSize ParseSize(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,9})x([0-9]{1,9})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        throw TToolError{QStringLiteral("bad size \"%1\" (expected WxH)").arg(text)};
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

int RunRender(const QStringList &args)
{
    QStringList files;
    std::optional<QSize> size;
    // "--size" takes the next argument only when one exists; as the last argument it falls to the
    // "--" branch and prints usage.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--size") && i + 1 < args.size())
            size = ParseSize(args[++i]);
        else if (args[i].startsWith(QLatin1String("--")))
            return ToolUsage(RenderCommand());
        else
            files.append(args[i]);
    }
    if (files.size() != 2)
        return ToolUsage(RenderCommand());
    TWhiteBoard board;
    // Loaded as a page for this process alone: the commands that loading sends go nowhere.
    board.OnSendCommand = [](const QByteArray &) {};
    board.LoadFromBytes(ReadWhiteboardBytes(files[0]));
    // Without --size the board's own PageSize() is used.
    const QSize pageSize = size.value_or(board.PageSize());
    // Checked for both given and default sizes, e.g. "--size 9000x100" is refused.
    if (pageSize.width() < 1 || pageSize.height() < 1 || pageSize.width() > MaxRenderSide ||
        pageSize.height() > MaxRenderSide)
        throw TToolError{QStringLiteral("page size %1x%2 is outside 1x1 to %3x%3")
                             .arg(pageSize.width())
                             .arg(pageSize.height())
                             .arg(MaxRenderSide)};
    const QImage page = board.ComposePage(pageSize);
    // A temporary file in the same folder, renamed when complete: no partial output on failure.
    QSaveFile out(files[1]);
    // Short-circuits in order: saving only after opening, committing only after a successful save.
    if (!out.open(QIODevice::WriteOnly) || !page.save(&out, "PNG") || !out.commit())
        throw TToolError{QStringLiteral("cannot write \"%1\": %2").arg(files[1], out.errorString())};
    return 0;
}

// Function-local statics are built on first call, so the registrations below get fully constructed
// commands.
const TToolCommand &InfoCommand()
{
    static const TToolCommand command{
        QStringLiteral("wb-info"), QStringLiteral("wb-info FILE.wb"),
        QStringLiteral("print the objects and the canvas colour of a whiteboard file as JSON"), RunInfo};
    return command;
}

const TToolCommand &CommandsCommand()
{
    static const TToolCommand command{
        QStringLiteral("wb-commands"), QStringLiteral("wb-commands FILE.wb"),
        QStringLiteral("print, one hexadecimal line each, the whiteboard commands that loading the file sends"),
        RunCommands};
    return command;
}

const TToolCommand &ApplyCommand()
{
    static const TToolCommand command{
        QStringLiteral("wb-apply"), QStringLiteral("wb-apply < COMMANDS"),
        QStringLiteral("apply hexadecimal whiteboard commands (one per line on standard input) to an empty "
                       "page and print it as wb-info does"),
        RunApply};
    return command;
}

const TToolCommand &RenderCommand()
{
    static const TToolCommand command{
        QStringLiteral("wb-render"), QStringLiteral("wb-render FILE.wb OUT.png [--size WxH]"),
        QStringLiteral("draw a whiteboard file as a PNG image, by default at the extent of its objects (at most "
                       "8192 x 8192)"),
        RunRender};
    return command;
}

// Each command is registered once when this file's namespace-scope objects are initialized.
const TToolRegistration registerInfo(InfoCommand());
const TToolRegistration registerCommands(CommandsCommand());
const TToolRegistration registerApply(ApplyCommand());
const TToolRegistration registerRender(RenderCommand());

} // namespace
