/*
 * Runs the command-line tool's wb-info, wb-commands, wb-apply and wb-render subcommands through
 * RunTool and checks their output against what the whiteboard library produces for the same file.
 * A fixture draws one object of each kind on the first of two relayed boards, pumps the relay,
 * saves the page to a temporary file and keeps the parsed file content as the reference. The tests
 * compare JSON descriptions, hex command lines and rendered PNGs with that reference. For failing
 * runs they also check the exit status, the message on standard error and that standard output
 * stays empty.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "collab/wbcomp.h"
#include "tests/collab/WBRelay.h"
#include "tests/support/RunTool.h"

namespace {

// Parses the tool's standard output as one JSON document. A parse error fails the test with the
// raw output attached, and the empty object that QJsonDocument then returns makes the later checks
// fail as well.
QJsonObject ParsePage(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.constData();
    return doc.object();
}

// A page with one object of every kind, drawn by one participant and seen by another.
class WBToolTest : public ::testing::Test {
protected:
    // Each style is set before the objects that should carry it: the cross brush before the
    // rectangle, and transparency 153 before the ellipse. The objects end up in the order
    // freehand, line, rectangle, ellipse, text, picture, so the picture sits at index 5, where the
    // tests look for it.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        TWBRelay relay(2);
        TWhiteBoard &a = relay.Boards[0];
        a.CurrentStyle.Pen = {0x0000FF, 4, WBPenModeCopy, WBPenStyleSolid};
        a.AddFreehand({{30, 40}, {60, 20}, {90, 70}});
        a.AddLine({300, 200}, {250, 260});
        a.CurrentStyle.Brush = {0x00FF00, bsCross};
        a.AddRectangle({10, 10}, {110, 60});
        a.CurrentStyle.Transparency = 153;
        a.AddEllipse({200, 300}, {120, 250});
        a.CurrentStyle.Font = {"DejaVu Sans", 16, 0x112233, {true, false, false, true}};
        a.CurrentStyle.Lines = {"Hello", "whiteboard"};
        a.AddText({400, 30});
        QImage picture(80, 60, QImage::Format_RGB32);
        picture.fill(qRgb(20, 200, 120));
        a.AddPicture({500, 400}, {420, 340}, picture);
        // The canvas colour is stored in the saved file; wb-apply later shows that it is not
        // carried by the commands.
        a.ChangeCanvasColor(0x00FFFF);
        // Pump delivers the queued commands, so the objects hold their numbers before the page is
        // saved.
        relay.Pump();
        File = Dir.filePath(QStringLiteral("page.wb"));
        a.SaveToFile(File);
        // The reference is read back from the saved bytes rather than taken from the board, so
        // expectations follow what the file actually holds.
        Content = ReadWhiteboardFile(a.SaveToBytes());
    }

    QTemporaryDir Dir;
    QString File;
    TWBFileContent Content;
};

// Checks one JSON object against a file object. The kind string is looked up by the kind's value,
// so the table must follow the kind numbering; with exactRect false, only the left and top edges
// are compared. Pen and points are compared only for kinds up to ellipse, font and lines only for
// text, and the brush style only for rectangles and ellipses, which the fixture draws with the
// cross brush.
void ExpectObject(const QJsonObject &json, const WhiteboardObject &o, bool exactRect = true)
{
    static const char *const kinds[] = {"", "freehand", "line", "rectangle", "ellipse", "text", "picture"};
    EXPECT_EQ(json["kind"].toString(), QLatin1String(kinds[o.Kind]));
    EXPECT_EQ(json["number"].toInt(), o.Number);
    const QJsonObject rect = json["rect"].toObject();
    EXPECT_EQ(rect["left"].toInt(), o.Left);
    EXPECT_EQ(rect["top"].toInt(), o.Top);
    if (exactRect) {
        EXPECT_EQ(rect["right"].toInt(), o.Right) << kinds[o.Kind];
        EXPECT_EQ(rect["bottom"].toInt(), o.Bottom) << kinds[o.Kind];
    }
    const QJsonObject style = json["style"].toObject();
    EXPECT_EQ(style["transparency"].toInt(), o.Style.Transparency);
    if (o.Kind <= okEllipse) {
        EXPECT_EQ(style["pen"].toObject()["color"].toInteger(), o.Style.Pen.Color);
        EXPECT_EQ(style["pen"].toObject()["width"].toInt(), o.Style.Pen.Width);
        const QJsonArray points = json["points"].toArray();
        ASSERT_EQ(points.size(), o.Points.size());
        // Each point is a two-element JSON array holding x and y.
        for (qsizetype i = 0; i < points.size(); ++i)
            EXPECT_EQ(QPoint(points[i][0].toInt(), points[i][1].toInt()), o.Points[i]);
    }
    if (o.Kind == okText) {
        const QJsonObject font = style["font"].toObject();
        // Names and lines are compared as Latin-1, one byte per character.
        EXPECT_EQ(font["name"].toString(), QString::fromLatin1(o.Style.Font.Name));
        EXPECT_EQ(font["size"].toInt(), o.Style.Font.Size);
        EXPECT_EQ(font["bold"].toBool(), o.Style.Font.Style.Bold);
        EXPECT_EQ(font["strikeOut"].toBool(), o.Style.Font.Style.StrikeOut);
        QStringList lines;
        for (const QJsonValue &v : json["text"].toArray())
            lines.append(v.toString());
        QStringList expected;
        for (const QByteArray &line : o.Style.Lines)
            expected.append(QString::fromLatin1(line));
        EXPECT_EQ(lines, expected);
    }
    if (o.Kind == okRectangle || o.Kind == okEllipse) {
        EXPECT_EQ(style["brush"].toObject()["style"].toString(), QStringLiteral("cross"));
    }
}

} // namespace

TEST_F(WBToolTest, InfoDescribesTheFile)
{
    // wb-info prints the page as one JSON object holding the canvas colour and the objects in page
    // order.
    const TToolRun run = RunTool({"wb-info", File});
    ASSERT_EQ(run.Status, 0) << run.Err.constData();
    const QJsonObject page = ParsePage(run.Out);
    EXPECT_EQ(page["canvasColor"].toInteger(), 0x00FFFF);
    const QJsonArray objects = page["objects"].toArray();
    ASSERT_EQ(objects.size(), qsizetype(Content.Objects.size()));
    for (qsizetype i = 0; i < objects.size(); ++i)
        ExpectObject(objects[i].toObject(), Content.Objects[size_t(i)]);
    // The picture entry reports the decoded image's size, 80 by 60 as placed, and the size of its
    // stored data.
    const QJsonObject picture = objects[5].toObject()["picture"].toObject();
    EXPECT_EQ(picture["width"].toInt(), 80);
    EXPECT_EQ(picture["height"].toInt(), 60);
    EXPECT_EQ(picture["dataSize"].toInteger(), Content.Objects[5].PictureSize);
    EXPECT_TRUE(picture["loaded"].toBool());
}

TEST_F(WBToolTest, CommandsAreWhatLoadingSends)
{
    // wb-commands prints, one per line as upper-case hex, each command that loading the file
    // sends; the board's own send handler builds the same text for comparison.
    const TToolRun run = RunTool({"wb-commands", File});
    ASSERT_EQ(run.Status, 0) << run.Err.constData();
    TWhiteBoard board;
    QByteArray expected;
    board.OnSendCommand = [&](const QByteArray &c) { expected += c.toHex().toUpper() + '\n'; };
    board.LoadFromFile(File);
    EXPECT_EQ(run.Out, expected);
    const QList<QByteArray> lines = run.Out.trimmed().split('\n');
    // One clear, one creation for each of the six objects and one request for the picture's data.
    ASSERT_EQ(lines.size(), 1 + 6 + 1);
    EXPECT_EQ(lines[0], "574207");         // WB, code 7
    EXPECT_EQ(lines[7], "5742C801010100"); // request: picture 1 from offset 0
}

TEST_F(WBToolTest, ApplyRebuildsThePageFromItsCommands)
{
    // The file's commands as the server hands them on, with the picture's data answered.
    const TToolRun commands = RunTool({"wb-commands", File});
    ASSERT_EQ(commands.Status, 0);
    // The loop plays the server. A clear restarts the numbering, and each creation comes back in
    // its received form with the next number for its kind. The picture request is answered with
    // chunks of the stored data, and every other command passes through unchanged.
    TWBObjectNumbering numbering;
    QByteArray input = "\n"; // blank lines are ignored
    for (const QByteArray &line : commands.Out.trimmed().split('\n')) {
        const QByteArray command = QByteArray::fromHex(line);
        if (WBCommandCode(command) == wbClear)
            numbering.Reset();
        if (const std::optional<TObjectKind> kind = WBCreationKind(command)) {
            input += WBReceivedCreation(command, numbering.Next(*kind))->toHex() + '\n';
        } else if (WBCommandCode(command) == wbPictureRequest) {
            const WhiteboardObject &picture = Content.Objects[5];
            // Each chunk is at most WBChunkSize bytes, and the last one is flagged when offset + n
            // reaches the picture's size. Their lines end in CR LF, so the tool must accept that
            // ending too.
            for (uint32_t offset = 0; offset < picture.PictureSize; offset += WBChunkSize) {
                const uint32_t n = std::min(WBChunkSize, picture.PictureSize - offset);
                input += TWBWriter(wbPictureChunk)
                             .Number(1)
                             .Byte(offset + n == picture.PictureSize)
                             .Number(offset)
                             .Number(n)
                             .Raw(picture.PictureData.mid(offset, n))
                             .Bytes()
                             .toHex()
                             .toUpper() +
                         "\r\n";
            }
        } else {
            input += line + '\n';
        }
    }
    const TToolRun run = RunTool({"wb-apply"}, input);
    ASSERT_EQ(run.Status, 0) << run.Err.constData();
    const QJsonObject page = ParsePage(run.Out);
    // The canvas colour does not travel in whiteboard commands.
    EXPECT_EQ(page["canvasColor"].toInteger(), 0xFFFFFF);
    const QJsonArray objects = page["objects"].toArray();
    ASSERT_EQ(objects.size(), qsizetype(Content.Objects.size()));
    // Numbers are expected per kind from 1 in page order, as the loop above hands them out;
    // numbers is indexed by kind value, so seven slots reach up to the picture.
    int32_t numbers[7] = {};
    for (qsizetype i = 0; i < objects.size(); ++i) {
        WhiteboardObject expected = Content.Objects[size_t(i)];
        expected.Number = ++numbers[expected.Kind];
        // A console program measures text without the screen's fonts.
        ExpectObject(objects[i].toObject(), expected, expected.Kind != okText);
    }
    const QJsonObject picture = objects[5].toObject()["picture"].toObject();
    EXPECT_TRUE(picture["loaded"].toBool());
    EXPECT_EQ(picture["width"].toInt(), 80);
}

TEST_F(WBToolTest, ErrorsGoToStandardError)
{
    // Usage mistakes exit with 2 and failures while running exit with 1. "57420" is refused as not
    // hexadecimal even though every character is a hex digit, because it has an odd number of
    // them.
    const struct {
        QStringList Args;
        QByteArray Input;
        int Status;
        const char *Message;
    } cases[] = {
        {{"wb-info", Dir.filePath("missing.wb")}, {}, 1, "cannot open"},
        {{"wb-info"}, {}, 2, "usage: veltari-tool wb-info FILE.wb"},
        {{"wb-commands", File, File}, {}, 2, "usage: veltari-tool wb-commands"},
        {{"wb-apply"}, "5742\nnot hex\n", 1, "line 2 is not hexadecimal"},
        {{"wb-apply"}, "57420\n", 1, "line 1 is not hexadecimal"},
    };
    for (const auto &c : cases) {
        const TToolRun run = RunTool(c.Args, c.Input);
        EXPECT_EQ(run.Status, c.Status) << c.Args.join(' ').toStdString();
        EXPECT_TRUE(run.Err.contains(c.Message)) << run.Err.constData();
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.constData();
    }

    // A damaged file: the loader's message.
    QFile damaged(Dir.filePath("damaged.wb"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    QFile good(File);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    // A valid file cut to its first 100 bytes.
    damaged.write(good.readAll().left(100));
    damaged.close();
    for (const char *command : {"wb-info", "wb-commands"}) {
        const TToolRun run = RunTool({command, damaged.fileName()});
        EXPECT_EQ(run.Status, 1);
        EXPECT_TRUE(run.Err.contains("Invalid WhiteBoard file")) << run.Err.constData();
    }

    // --help is not an error: the usage text goes to standard output and the status is 0.
    for (const char *command : {"wb-info", "wb-commands", "wb-apply"}) {
        const TToolRun run = RunTool({command, "--help"});
        EXPECT_EQ(run.Status, 0);
        EXPECT_TRUE(run.Out.startsWith("usage: veltari-tool ")) << run.Out.constData();
    }
}

TEST_F(WBToolTest, RenderDrawsWhatThePageRepaintDraws)
{
    // The board loads the same file, so its PageSize and ComposePage give the expected images; its
    // send handler does nothing, since only the drawing matters here.
    TWhiteBoard board;
    board.OnSendCommand = [](const QByteArray &) {};
    board.LoadFromFile(File);
    const struct {
        QStringList Size;
        QSize Expected;
    } cases[] = {
        {{}, board.PageSize()}, {{"--size", "300x200"}, QSize(300, 200)}, {{"--size", "8192x1"}, QSize(8192, 1)}};
    for (const auto &c : cases) {
        const QString out = Dir.filePath(QStringLiteral("page.png"));
        const TToolRun run = RunTool(QStringList{"wb-render", File, out} + c.Size);
        ASSERT_EQ(run.Status, 0) << run.Err.constData();
        QImageReader reader(out);
        EXPECT_EQ(reader.format(), "png");
        // Brings the decoded PNG to one pixel format before it is compared with the image
        // ComposePage returns.
        const QImage image = reader.read().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(image.size(), c.Expected);
        EXPECT_EQ(image, board.ComposePage(c.Expected)) << c.Size.join(' ').toStdString();
    }
    // By default the objects' extent: the right edge of the text, the bottom edge of the picture.
    int right = 0, bottom = 0;
    for (const WhiteboardObject &o : Content.Objects) {
        right = std::max(right, o.Right);
        bottom = std::max(bottom, o.Bottom);
    }
    EXPECT_EQ(board.PageSize(), QSize(right, bottom));
    EXPECT_EQ(bottom, 400);
}

TEST_F(WBToolTest, RenderFailsWithoutLeavingAFile)
{
    // A separate directory, so the check after each run sees every file the tool might leave
    // behind.
    QTemporaryDir work;
    const QString wide = work.filePath(QStringLiteral("wide.wb"));
    {
        TWhiteBoard board;
        board.OnSendCommand = [](const QByteArray &) {};
        // The expected message names a page of 9013 by 23, three past the line's far ends, which
        // is wider than the 8192 limit.
        board.AddLine({9000, 10}, {9010, 20});
        board.SaveToFile(wide);
    }
    const QString notWb = work.filePath(QStringLiteral("not.wb"));
    {
        QFile f(notWb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Starts with "WB" but carries a header the loader rejects, padded with zero bytes.
        f.write("WB0.9#\0\0\0\0", 10);
    }
    const QString out = work.filePath(QStringLiteral("out.png"));
    const struct {
        QStringList Args;
        int Status;
        const char *Message;
    } cases[] = {
        {{File, out, "--size", "8193x100"}, 1, "outside 1x1 to 8192x8192"},
        {{File, out, "--size", "100x9000"}, 1, "outside 1x1 to 8192x8192"},
        {{File, out, "--size", "0x100"}, 1, "outside"},
        {{File, out, "--size", "12345678901x1"}, 1, "bad size"},
        {{File, out, "--size", "-5x10"}, 1, "bad size"},
        {{wide, out}, 1, "page size 9013x23 is outside"},
        {{notWb, out}, 1, "Invalid WhiteBoard file"},
        {{work.filePath(QStringLiteral("missing.wb")), out}, 1, "cannot open"},
        {{File, work.filePath(QStringLiteral("no/such/folder/out.png"))}, 1, "cannot write"},
        {{File, work.path()}, 1, "cannot write"},
        {{File}, 2, "usage: veltari-tool wb-render"},
        {{File, out, "--size"}, 2, "usage: veltari-tool wb-render"},
    };
    for (const auto &c : cases) {
        const TToolRun run = RunTool(QStringList{"wb-render"} + c.Args);
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_TRUE(run.Err.contains(c.Message)) << run.Err.constData();
        // Nothing written beside the inputs, not even a temporary file.
        EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), (QStringList{"not.wb", "wide.wb"}));
    }
}
