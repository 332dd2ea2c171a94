/*
 * Tests packing a presentation export into one file and unpacking it under a target folder.
 * PackPresentation takes the page and the visible regular files directly inside its _files folder,
 * ReadPackageDirectory lists the stored entries, and UnpackPackage writes them out, throwing
 * EPptPackage for unsafe or damaged packages before it creates anything. BuildPackage writes
 * packages by hand with any names and sizes: the contents back to back, then one record per file
 * of 16-bit name length, name and 32-bit size, then the directory's offset in the last four bytes.
 * The last test drives the same work through the pptc-pack and pptc-unpack tools.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "base/LittleEndian.h"
#include "presentations/PptPackage.h"
#include "tests/support/RunTool.h"

namespace {

void WriteFile(const QString &fileName, const QByteArray &bytes)
{
    QFile f(fileName);
    // A fatal assertion in a void helper only returns from the helper; the calling test carries on
    // with the file unwritten.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray ReadAll(const QString &fileName)
{
    QFile f(fileName);
    // A file that cannot be opened reads as empty bytes, which the comparisons then report as a
    // mismatch.
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A package whose names and sizes the test chooses freely.
QByteArray BuildPackage(const std::vector<std::pair<QByteArray, QByteArray>> &files)
{
    QByteArray data, directory;
    for (const auto &[name, content] : files) {
        data += content;
        // For ("a", "x") the record is 2 + 1 + 4 = 7 bytes, and the tail then holds 1, the length
        // of the data.
        directory += LE16Bytes(uint16_t(name.size())) + name + LE32Bytes(uint32_t(content.size()));
    }
    return data + directory + LE32Bytes(uint32_t(data.size()));
}

// Every file and folder under root, relative to it.
QStringList Tree(const QString &root)
{
    QStringList out;
    // Hidden and system entries are included so that a stray dot file or link also shows up;
    // sorting makes the lists comparable.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(root).relativeFilePath(it.next()));
    out.sort();
    return out;
}

class PptPackageTest : public ::testing::Test {
protected:
    QString Path(const QString &name) const { return Dir.filePath(name); }

    // An export folder as the presenter's export leaves it, with things that must stay out.
    void MakeExport(const QString &folder)
    {
        QDir().mkpath(folder + "/Presentation_files/sub");
        WriteFile(folder + "/Presentation.htm", "<html>frames</html>");
        WriteFile(folder + "/Presentation_files/slide0001.htm", "<html>one</html>");
        WriteFile(folder + "/Presentation_files/slide0002.htm", "<html>two</html>");
        // 70000 bytes, more than a 16-bit size can hold.
        WriteFile(folder + "/Presentation_files/image001.jpg", QByteArray(70000, '\xE7'));
        WriteFile(folder + "/Presentation_files/empty.xml", QByteArray());
        // The hidden file, the file in sub, the link and secret.txt all stay out of the package,
        // as the expected list in the first test shows; the empty file goes in.
        WriteFile(folder + "/Presentation_files/.hidden", "h");
        WriteFile(folder + "/Presentation_files/sub/deep.htm", "deep");
        WriteFile(folder + "/secret.txt", "not part of the export");
        QFile::link(folder + "/secret.txt", folder + "/Presentation_files/link.txt");
    }

    // Each test gets its own temporary folder, removed afterwards, so Tree(Path("")) starts with
    // nothing in it.
    QTemporaryDir Dir;
};

} // namespace

TEST_F(PptPackageTest, PackThenUnpackGivesBackTheExport)
{
    MakeExport(Path("export"));
    PackPresentation(Path("export"), Path("Presentation.pptc"));
    const QStringList expected = {"Presentation.htm", "Presentation_files/empty.xml", "Presentation_files/image001.jpg",
                                  "Presentation_files/slide0001.htm", "Presentation_files/slide0002.htm"};

    QFile package(Path("Presentation.pptc"));
    ASSERT_TRUE(package.open(QIODevice::ReadOnly));
    const std::vector<TPackageEntry> entries = ReadPackageDirectory(package);
    QStringList names;
    for (const TPackageEntry &e : entries)
        names.append(e.Name);
    EXPECT_EQ(names, expected);
    // The page comes first and starts at offset 0; the image is the third entry in sorted order.
    EXPECT_EQ(entries[0].Offset, 0);
    EXPECT_EQ(entries[2].Size, 70000u);
    // Names are stored with '\' between folders; the tail holds the directory's offset.
    const QByteArray bytes = ReadAll(Path("Presentation.pptc"));
    EXPECT_TRUE(bytes.contains("Presentation_files\\slide0001.htm"));
    // The directory follows the data, so its offset equals the end of the last entry.
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + bytes.size() - 4),
              quint32(entries.back().Offset + entries.back().Size));
    EXPECT_TRUE(bytes.startsWith("<html>frames</html>"));

    const QStringList written = UnpackPackage(Path("Presentation.pptc"), Path("viewer/PowerPoint"));
    // The folder Presentation_files is created but not counted among the written files.
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_EQ(Tree(Path("viewer/PowerPoint")),
              QStringList({"Presentation.htm", "Presentation_files", "Presentation_files/empty.xml",
                           "Presentation_files/image001.jpg", "Presentation_files/slide0001.htm",
                           "Presentation_files/slide0002.htm"}));
    for (const QString &name : expected)
        EXPECT_EQ(ReadAll(Path("viewer/PowerPoint/" + name)), ReadAll(Path("export/" + name))) << name.toStdString();
}

TEST_F(PptPackageTest, NamesLeavingTheFolderAreRefusedBeforeAnythingIsWritten)
{
    const QByteArray escapes[] = {
        "/tmp/evil.htm",
        "\\evil.htm",
        "..\\evil.htm",
        "../evil.htm",
        "Presentation_files/../../evil.htm",
        "Presentation_files\\..\\..\\evil.htm",
        "a/./../../evil.htm",
        "C:\\Windows\\evil.htm",
        "c:evil.htm",
        "\\\\server\\share\\evil.htm",
        "..",
        "",
        QByteArray("ok\0/../../evil", 14),
    };
    for (const QByteArray &bad : escapes) {
        SCOPED_TRACE(bad.toStdString());
        // A harmless file first: it must not be written either.
        WriteFile(Path("p.pptc"), BuildPackage({{"Presentation.htm", "fine"}, {bad, "evil"}}));
        try {
            UnpackPackage(Path("p.pptc"), Path("box/target"));
            ADD_FAILURE() << "no error";
        } catch (const EPptPackage &e) {
            EXPECT_TRUE(e.Message().contains("outside the target folder")) << e.Message().toStdString();
        }
        // Only the package may remain: not even box or box/target is created.
        EXPECT_EQ(Tree(Path("")), QStringList({"p.pptc"}));
        EXPECT_FALSE(QFile::exists("/tmp/evil.htm"));
    }
}

TEST_F(PptPackageTest, DamagedPackagesAreRefusedBeforeAnythingIsWritten)
{
    // The data is "page" + "aa", 6 bytes, so the directory starts at 6, and its first record is 2
    // + 16 + 4 = 22 bytes.
    const QByteArray good = BuildPackage({{"Presentation.htm", "page"}, {"Presentation_files\\a.htm", "aa"}});
    auto withTail = [&](quint32 offset) {
        QByteArray b = good;
        qToLittleEndian<quint32>(offset, b.data() + b.size() - 4);
        return b;
    };
    // Offset 16 points 10 bytes into the first record, inside its name; byte 4 of the one-entry
    // package is the first byte of its size field, set to 0x7F; the junk case puts 4 bytes before
    // the data with a tail of 10, so those 4 bytes belong to no entry.
    const std::pair<const char *, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"three bytes", QByteArray("abc")},
        {"directory offset past the end", withTail(quint32(good.size()))},
        {"directory offset huge", withTail(0xFFFFFFFFu)},
        {"entry cut inside its name", withTail(6 + 10)},
        {"sizes beyond the data", BuildPackage({{"a", "x"}}).replace(4, 1, QByteArray(1, '\x7F'))},
        {"data not covered by the entries", QByteArray("junk") + good.left(good.size() - 4) + withTail(6 + 4).right(4)},
        {"a file that is also a folder", BuildPackage({{"a", "1"}, {"a\\b", "2"}})},
    };
    for (const auto &[what, bytes] : cases) {
        SCOPED_TRACE(what);
        WriteFile(Path("p.pptc"), bytes);
        EXPECT_THROW(UnpackPackage(Path("p.pptc"), Path("target")), EPptPackage);
        EXPECT_EQ(Tree(Path("")), QStringList({"p.pptc"}));
    }
}

TEST_F(PptPackageTest, LinksInTheTargetFolderDoNotLeadOutside)
{
    QDir().mkpath(Path("target"));
    QDir().mkpath(Path("elsewhere"));
    // A folder and a file in the target are both links into elsewhere, and unpacking must refuse
    // rather than write through them.
    QFile::link(Path("elsewhere"), Path("target/Presentation_files"));
    QFile::link(Path("elsewhere/page.htm"), Path("target/Presentation.htm"));
    for (const QByteArray &name : {QByteArray("Presentation_files\\s.htm"), QByteArray("Presentation.htm")}) {
        WriteFile(Path("p.pptc"), BuildPackage({{name, "x"}}));
        EXPECT_THROW(UnpackPackage(Path("p.pptc"), Path("target")), EPptPackage) << name.constData();
        // elsewhere/page.htm does not exist, so writing through the link would create it and make
        // the folder non-empty.
        EXPECT_TRUE(QDir(Path("elsewhere")).isEmpty());
    }
}

TEST_F(PptPackageTest, MissingPageIsAnError)
{
    QDir().mkpath(Path("export"));
    // An export without the page cannot be packed, and a missing package cannot be unpacked.
    EXPECT_THROW(PackPresentation(Path("export"), Path("p.pptc")), EPptPackage);
    EXPECT_THROW(UnpackPackage(Path("none.pptc"), Path("target")), EPptPackage);
}

TEST_F(PptPackageTest, ToolPacksAndUnpacks)
{
    MakeExport(Path("export"));
    TToolRun run = RunTool({"pptc-pack", Path("export"), Path("out.pptc")});
    ASSERT_EQ(run.Status, 0) << run.Err.constData();
    run = RunTool({"pptc-unpack", Path("out.pptc"), Path("unpacked")});
    ASSERT_EQ(run.Status, 0) << run.Err.constData();
    // The unpack tool prints one line per written file, five for this export.
    EXPECT_EQ(run.Out.count('\n'), 5);
    EXPECT_EQ(ReadAll(Path("unpacked/Presentation_files/image001.jpg")),
              ReadAll(Path("export/Presentation_files/image001.jpg")));

    WriteFile(Path("evil.pptc"), BuildPackage({{"Presentation.htm", "x"}, {"..\\..\\evil.htm", "evil"}}));
    run = RunTool({"pptc-unpack", Path("evil.pptc"), Path("box")});
    // Status 1 means a refused package; 2 below is the status for a missing argument, and --help
    // exits with 0.
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.contains("outside the target folder")) << run.Err.constData();
    // The refusal comes before box is created.
    EXPECT_FALSE(QFile::exists(Path("box")));
    EXPECT_FALSE(QFile::exists(Path("evil.htm")));

    EXPECT_EQ(RunTool({"pptc-pack", Path("export")}).Status, 2);
    EXPECT_EQ(RunTool({"pptc-unpack", "--help"}).Status, 0);
    run = RunTool({"pptc-pack", Path("nothing"), Path("x.pptc")});
    EXPECT_EQ(run.Status, 1);
    EXPECT_FALSE(run.Err.isEmpty());
}
