#include <gtest/gtest.h>

#include "client/CommandLine.h"

namespace {

QStringList Args(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *s : list)
        out << QString::fromUtf8(s);
    return out;
}

} // namespace

TEST(CommandLine, ProgramModeAndPlainSwitches)
{
    struct Case {
        QStringList args;
        TProgramMode mode;
        QStringList files;
    } cases[] = {
        {{}, TProgramMode::Conference, {}},
        {Args({"/player"}), TProgramMode::AudioPlayer, {}},
        {Args({"/VPLAYER"}), TProgramMode::ScreenPlayer, {}},
        {Args({"/vplayer", "/Player"}), TProgramMode::AudioPlayer, {}},
        // A plain switch must match the whole argument.
        {Args({"/playerx"}), TProgramMode::Conference, Args({"/playerx"})},
        {Args({"/vplay"}), TProgramMode::Conference, Args({"/vplay"})},
    };
    for (const Case &c : cases) {
        const TCommandLine cl = ParseCommandLine(c.args);
        EXPECT_EQ(cl.Mode(), c.mode) << c.args.join(' ').toStdString();
        EXPECT_EQ(cl.Files, c.files) << c.args.join(' ').toStdString();
        EXPECT_TRUE(cl.Errors.isEmpty());
    }

    const TCommandLine cl = ParseCommandLine(Args({"/Debug", "/MP3WIZARD", "/nodelppt"}));
    EXPECT_TRUE(cl.Debug);
    EXPECT_TRUE(cl.Mp3Wizard);
    EXPECT_TRUE(cl.NoDelPPT);
    EXPECT_FALSE(ParseCommandLine({}).NoDelPPT);
}

TEST(CommandLine, ValuesKeepTheirCaseAndTheFirstMatchCounts)
{
    TCommandLine cl = ParseCommandLine(Args({"/U:JohnDoe", "/u:Second", "/PROXY:Proxy.Lan:3128", "/p:Pa:ss w"}));
    ASSERT_TRUE(cl.User);
    EXPECT_EQ(*cl.User, QStringLiteral("JohnDoe"));
    EXPECT_EQ(cl.Proxy, QStringLiteral("Proxy.Lan:3128"));
    EXPECT_EQ(*cl.Password, QStringLiteral("Pa:ss w"));
    EXPECT_TRUE(cl.Files.isEmpty()) << "a repeated switch is still a switch, not a file";

    // Without its colon "/u" is no switch at all.
    cl = ParseCommandLine(Args({"/u", "/u:"}));
    EXPECT_EQ(cl.Files, Args({"/u"}));
    ASSERT_TRUE(cl.User);
    EXPECT_TRUE(cl.User->isEmpty());
    EXPECT_TRUE(cl.Proxy.isEmpty());
    EXPECT_FALSE(cl.Operator);
}

TEST(CommandLine, TheLastLanguageOfTheListWins)
{
    struct Case {
        QStringList args;
        int language;
    } cases[] = {
        {{}, -1},
        {Args({"/english"}), 0},
        {Args({"/Spanish"}), 1},
        {Args({"/ITALIAN", "/ENGLISH"}), 4},
        {Args({"/deutsch", "/SPANISH"}), 2},
        {Args({"/ROMANIAN", "/deutsch"}), 3},
        {Args({"/GERMAN"}), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseCommandLine(c.args).Language, c.language) << c.args.join(' ').toStdString();
}

TEST(CommandLine, PathsAreFilesUnlessTheyMatchASwitch)
{
    const TCommandLine cl = ParseCommandLine(
        Args({"/home/ana/talk.vsr", "/vplayer", "/tmp/u:x", "/usr/share/doc", "relative.spx", "/home/ana/last.vsr"}));
    EXPECT_EQ(cl.Mode(), TProgramMode::ScreenPlayer);
    EXPECT_EQ(cl.Files,
              Args({"/home/ana/talk.vsr", "/tmp/u:x", "/usr/share/doc", "relative.spx", "/home/ana/last.vsr"}));
    EXPECT_EQ(cl.LastFile(), QStringLiteral("/home/ana/last.vsr"));
    EXPECT_FALSE(cl.User);
    EXPECT_TRUE(cl.Errors.isEmpty());

    // After "--" every argument is a file, even one spelled like a switch.
    const TCommandLine rest = ParseCommandLine(Args({"--", "/player", "--headless"}));
    EXPECT_EQ(rest.Mode(), TProgramMode::Conference);
    EXPECT_FALSE(rest.Headless);
    EXPECT_EQ(rest.Files, Args({"/player", "--headless"}));
}

TEST(CommandLine, ServerSwitch)
{
    struct Case {
        const char *arg;
        const char *host;
        quint16 port;
        bool error;
    } cases[] = {
        {"/server:conf.example.org", "conf.example.org", 8081, false},
        {"/SERVER:10.0.0.2:9000", "10.0.0.2", 9000, false},
        {"/server:[::1]:7000", "::1", 7000, false},
        {"/server:[::1]", "::1", 8081, false},
        {"/server:fe80::1", "fe80::1", 8081, false},
        {"/server:", "127.0.0.1", 8081, true},
        {"/server:host:", "127.0.0.1", 8081, true},
        {"/server:host:0", "127.0.0.1", 8081, true},
        {"/server:host:65536", "127.0.0.1", 8081, true},
        {"/server:host:80x", "127.0.0.1", 8081, true},
        {"/server:bad host", "127.0.0.1", 8081, true},
        {"/server:[::1", "127.0.0.1", 8081, true},
        {"/server:[example.org]:80", "127.0.0.1", 8081, true},
    };
    for (const Case &c : cases) {
        const TCommandLine cl = ParseCommandLine({QString::fromUtf8(c.arg)});
        EXPECT_EQ(cl.ServerHost, QString::fromUtf8(c.host)) << c.arg;
        EXPECT_EQ(cl.ServerPort, c.port) << c.arg;
        EXPECT_EQ(!cl.Errors.isEmpty(), c.error) << c.arg;
        EXPECT_TRUE(cl.Files.isEmpty()) << c.arg;
    }
    const TCommandLine none = ParseCommandLine({});
    EXPECT_EQ(none.ServerHost, QString::fromLatin1(DefaultConferenceHost));
    EXPECT_EQ(none.ServerPort, DefaultConferencePort);
}

TEST(CommandLine, WebSwitch)
{
    struct Case {
        const char *arg;
        const char *base;
        bool error;
    } cases[] = {
        {"/web:http://127.0.0.1:9090", "http://127.0.0.1:9090", false},
        {"/WEB:http://127.0.0.1:9090/", "http://127.0.0.1:9090", false},
        {"/web:https://conf.example.org/site/", "https://conf.example.org/site", false},
        {"/web:http://conf.example.org", "http://conf.example.org", false},
        {"/web:ftp://conf.example.org", "", true},
        {"/web:conf.example.org", "", true},
        {"/web:http://user:secret@conf.example.org", "", true},
        {"/web:http://conf.example.org/?x=1", "", true},
        {"/web:", "", true},
    };
    for (const Case &c : cases) {
        const TCommandLine cl = ParseCommandLine({QString::fromUtf8(c.arg)});
        EXPECT_EQ(cl.BasicURL, QString::fromUtf8(c.base)) << c.arg;
        EXPECT_EQ(!cl.Errors.isEmpty(), c.error) << c.arg;
    }
}

TEST(CommandLine, Proxy)
{
    QNetworkProxy proxy = ParseCommandLine(Args({"/proxy:proxy.lan:3128"})).NetworkProxy();
    EXPECT_EQ(proxy.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxy.hostName(), QStringLiteral("proxy.lan"));
    EXPECT_EQ(proxy.port(), 3128);

    proxy = ParseCommandLine(Args({"/proxy:http://10.1.1.1/"})).NetworkProxy();
    EXPECT_EQ(proxy.hostName(), QStringLiteral("10.1.1.1"));
    EXPECT_EQ(proxy.port(), 80);

    EXPECT_EQ(ParseCommandLine({}).NetworkProxy().type(), QNetworkProxy::NoProxy);
    const TCommandLine bad = ParseCommandLine(Args({"/proxy:not a host"}));
    EXPECT_EQ(bad.Errors.size(), 1);
    EXPECT_EQ(bad.NetworkProxy().type(), QNetworkProxy::NoProxy);
}

TEST(CommandLine, HeadlessOptions)
{
    const TCommandLine cl = ParseCommandLine(
        Args({"--headless", "--mic", "/tmp/in.wav", "--speaker=/tmp/out.wav", "--handsfree", "--events",
              "/tmp/events.log", "--commands", "cmd.txt", "--screen", "virtual:640x480", "/u:bot"}));
    EXPECT_TRUE(cl.Headless);
    EXPECT_TRUE(cl.HandsFree);
    EXPECT_EQ(cl.Mic, QStringLiteral("/tmp/in.wav"));
    EXPECT_EQ(cl.Speaker, QStringLiteral("/tmp/out.wav"));
    EXPECT_EQ(cl.Events, QStringLiteral("/tmp/events.log"));
    EXPECT_EQ(cl.Commands, QStringLiteral("cmd.txt"));
    EXPECT_EQ(cl.Screen, QStringLiteral("virtual:640x480"));
    EXPECT_EQ(*cl.User, QStringLiteral("bot"));
    EXPECT_TRUE(cl.Files.isEmpty()) << "the value of --mic is no file argument";
    EXPECT_TRUE(cl.Errors.isEmpty());

    for (const QStringList &args :
         {Args({"--mic"}), Args({"--mic="}), Args({"--screen"}), Args({"--bogus"}), Args({"--headless=1"})}) {
        const TCommandLine bad = ParseCommandLine(args);
        EXPECT_EQ(bad.Errors.size(), 1) << args.join(' ').toStdString();
        EXPECT_FALSE(bad.Headless);
    }
    EXPECT_TRUE(ParseCommandLine(Args({"-h"})).Help);
    EXPECT_TRUE(ParseCommandLine(Args({"--help"})).Help);
}

TEST(CommandLine, HelpNamesEverySwitch)
{
    const QString help = CommandLineHelp(QStringLiteral("meltrix"));
    for (const char *sw : {"/player",  "/vplayer",   "/debug",    "/mp3wizard", "/proxy:",  "/login:",   "/u:",
                           "/o:",      "/p:",        "/nodelppt", "/ENGLISH",   "/SPANISH", "/DEUTSCH",  "/ROMANIAN",
                           "/ITALIAN", "/server:",   "/web:",     "--headless", "--mic",    "--speaker", "--handsfree",
                           "--events", "--commands", "--help",    "--screen"})
        EXPECT_TRUE(help.contains(QString::fromLatin1(sw))) << sw;
    EXPECT_TRUE(help.contains(QStringLiteral("127.0.0.1:8081")));
}

TEST(LoginToken, DecodesValidTokens)
{
    // Built by hand: key 0x5A, "alice s3cret pw|2" (operator), check from the upper-case text.
    std::optional<TCommandLineLogin> login = DecodeLoginToken(u"5A3B3633393F7A296939283F2E7A2A2D266831653863");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->UserName, QStringLiteral("alice"));
    EXPECT_EQ(login->Password, QStringLiteral("s3cret pw"));
    EXPECT_TRUE(login->IsOperator);

    // Lower-case digits, key 0xC3, "bob hunter2/1": the role is not "2", so a user.
    login = DecodeLoginToken(u"c3a1aca1e3abb6adb7a6b1f1ecf261383330");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->UserName, QStringLiteral("bob"));
    EXPECT_EQ(login->Password, QStringLiteral("hunter2"));
    EXPECT_FALSE(login->IsOperator);

    // UTF-8 text.
    login = DecodeLoginToken(u"7F35BCC30D181A115F0FBCDB0C0C08100D0B034E64636263");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->UserName, QStringLiteral("J\u00fcrgen"));
    EXPECT_EQ(login->Password, QStringLiteral("p\u00e4sswort"));

    const TCommandLineLogin original{QStringLiteral("Op.One"), QStringLiteral("a b;c"), true};
    login = DecodeLoginToken(EncodeLoginToken(original, 0x9D));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->UserName, original.UserName);
    EXPECT_EQ(login->Password, original.Password);
    EXPECT_TRUE(login->IsOperator);
}

TEST(LoginToken, RejectsMalformedTokens)
{
    const QString valid = QStringLiteral("5A3B3633393F7A296939283F2E7A2A2D266831653863");
    QString wrongCheck = valid;
    wrongCheck.back() = QLatin1Char('4');
    QString changedText = valid;
    changedText[2] = QLatin1Char('4');
    const char *cases[] = {
        "",
        "5A3B36",
        "5A3B3633393",                                  // odd length
        "5A3B3633393F",                                 // long enough, but the check characters do not match
        "116931656432",                                 // valid check, but a single text character: no "name password"
        "224143504D4E02234043465E1336636436",           // control character in the password
        "10307E717D757C7563636C2166363530",             // empty user name
        "5A3B3633393F7A296939283F2E7A2A2D26683165386G", // not hexadecimal
    };
    for (const char *c : cases)
        EXPECT_FALSE(DecodeLoginToken(QString::fromLatin1(c))) << c;
    EXPECT_FALSE(DecodeLoginToken(wrongCheck));
    EXPECT_FALSE(DecodeLoginToken(changedText));
    EXPECT_FALSE(DecodeLoginToken(valid.toLower())) << "the check covers the text as typed";
    EXPECT_FALSE(DecodeLoginToken(QString(MaxLoginTokenLength + 2, QLatin1Char('A'))));
}

TEST(LoginToken, CommandLineCredentialsPrecedence)
{
    const char *token = "/login:5A3B3633393F7A296939283F2E7A2A2D266831653863";
    struct Case {
        QStringList args;
        bool found;
        const char *user;
        const char *password;
        bool isOperator;
    } cases[] = {
        {Args({"/u:Bob", "/p:pw"}), true, "Bob", "pw", false},
        {Args({"/o:Olga", "/P:Secret"}), true, "Olga", "Secret", true},
        {Args({"/o:Olga", "/u:Bob"}), true, "Bob", "", false},
        {Args({"/u:", "/o:Olga"}), true, "Olga", "", true},
        {Args({"/u:Bob", token}), true, "alice", "s3cret pw", true},
        // A void token decides alone: no fall-back to "/u:".
        {Args({"/login:5A3B36", "/u:Bob", "/p:pw"}), false, "", "", false},
        {Args({"/p:pw"}), false, "", "", false},
        {{}, false, "", "", false},
    };
    for (const Case &c : cases) {
        const std::optional<TCommandLineLogin> login = ParseCommandLine(c.args).Login();
        ASSERT_EQ(login.has_value(), c.found) << c.args.join(' ').toStdString();
        if (!login)
            continue;
        EXPECT_EQ(login->UserName, QString::fromUtf8(c.user));
        EXPECT_EQ(login->Password, QString::fromUtf8(c.password));
        EXPECT_EQ(login->IsOperator, c.isOperator);
    }
}
