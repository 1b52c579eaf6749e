// The programs say nothing on the terminal in normal use: the demo led through every corpus
// picture, the embedding example and the render tool, each run as its own process the way CI
// runs them (offscreen, as root without a runtime directory, so that Qt would warn). Only a real
// failure of the render tool is still reported, as its usage promises. Asked for, through our own
// variable or Qt's, Qt's messages and our own warnings come back, in the programs and in any host
// of the library.
#include "EmfWriter.h"
#include "formats/JpegDecoder.h"
#include "formats/PngDecoder.h"
#include "formats/metafile/EmfPlayer.h"
#include "graphics/Bitmap.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct TRun {
    bool Finished = false;
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

using TEnvironment = std::vector<std::pair<const char*, const char*>>;

// The switches that ask for messages are cleared first, so that the developer's own settings
// cannot change what a run says; extra then sets some.
TRun RunQuietly(const std::string& program, const QStringList& arguments, int timeoutMs,
                const TEnvironment& extra = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.remove(QStringLiteral("DISPLAY"));
    for (const char* name : {"SNIPVIEW_MESSAGES", "QT_LOGGING_RULES", "QT_LOGGING_CONF", "QT_DEBUG_PLUGINS"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const auto& [name, value] : extra)
        environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(program), arguments);
    TRun run;
    run.Finished = process.waitForFinished(timeoutMs);
    if (!run.Finished)
        process.kill();
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput().toStdString();
    run.Err = process.readAllStandardError().toStdString();
    return run;
}

std::string Built(const std::string& path)
{
    return std::string(SNIPVIEW_BINARY_DIR) + "/" + path;
}

const std::string Corpus = SNIPVIEW_CORPUS_DIR;
// Holds a PNG bitmap with a broken chunk, which libpng once reported on every paint.
const std::string BrokenPng = Corpus + "/metafile/emf/libuemf/test_libuemf_ref.emf";

#define REQUIRE(path)                                                                              \
    do {                                                                                           \
        if (!std::filesystem::exists(path))                                                        \
            GTEST_SKIP() << (path) << " is missing";                                               \
    } while (0)

TEST(Silence, DemoThroughEveryCorpusPictureLeavesBothStreamsEmpty)
{
    const std::string program = Built("tests/demo-through-corpus");
    REQUIRE(program);
    REQUIRE(BrokenPng);
    const TRun run = RunQuietly(program, {QString::fromStdString(Corpus)}, 900000);
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "");
}

TEST(Silence, EmbeddingExampleAndRenderToolStayQuietUnlessTheToolFails)
{
    const std::string example = Built("examples/embed-snipview");
    const std::string tool = Built("tools/render-picture");
    REQUIRE(example);
    REQUIRE(tool);
    REQUIRE(BrokenPng);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString input = QString::fromStdString(BrokenPng);

    const TRun embedded = RunQuietly(example, {input, QStringLiteral("--save-region"), dir.filePath("region.png")}, 120000);
    EXPECT_EQ(embedded.ExitCode, 0);
    EXPECT_EQ(embedded.Out, "");
    EXPECT_EQ(embedded.Err, "");

    const TRun rendered = RunQuietly(tool, {input, dir.filePath("rendered.png")}, 120000);
    EXPECT_EQ(rendered.ExitCode, 0);
    EXPECT_EQ(rendered.Out, "");
    EXPECT_EQ(rendered.Err, "");

    const TRun failed = RunQuietly(tool, {dir.filePath("missing.bmp"), dir.filePath("missing.png")}, 120000);
    EXPECT_EQ(failed.ExitCode, 1);
    EXPECT_EQ(failed.Out, "");
    EXPECT_EQ(failed.Err.rfind("Cannot open file \"", 0), 0u) << failed.Err;
    EXPECT_EQ(failed.Err.find("QStandardPaths"), std::string::npos) << failed.Err;
}

// Each switch on its own, in the embedding example and in the demo (through the application
// object): Qt's messages (the runtime directory, the plugins' debugging, the platform's logging) and
// our warning about the broken PNG chunk, or nothing where the switch does not ask.
struct TRequestCase {
    const char* Name;
    const char* Program;
    TEnvironment Environment;
    std::vector<const char*> Said; // each must be in standard error; none: it stays empty
    const char* Unsaid = nullptr;
};

const TRequestCase RequestCases[] = {
    {"OwnSwitch", "examples/embed-snipview", {{"SNIPVIEW_MESSAGES", "1"}},
     {"QStandardPaths: XDG_RUNTIME_DIR not set", "snipview: PNG: "}},
    {"OwnSwitchInTheDemo", "tests/demo-through-corpus", {{"SNIPVIEW_MESSAGES", "1"}},
     {"QStandardPaths: XDG_RUNTIME_DIR not set", "snipview: PNG: "}},
    {"LoggingRules", "examples/embed-snipview", {{"QT_LOGGING_RULES", "qt.qpa.*=true"}},
     {"qt.qpa.plugin: ", "QStandardPaths: XDG_RUNTIME_DIR not set", "snipview: PNG: "}},
    {"LoggingRulesInTheDemo", "tests/demo-through-corpus", {{"QT_LOGGING_RULES", "qt.qpa.*=true"}},
     {"qt.qpa.plugin: ", "snipview: PNG: "}},
    {"LoggingRulesApplyToOurCategory", "examples/embed-snipview", {{"QT_LOGGING_RULES", "snipview.warning=false"}},
     {"QStandardPaths: XDG_RUNTIME_DIR not set"}, "snipview"},
    {"PluginDebugging", "examples/embed-snipview", {{"QT_DEBUG_PLUGINS", "1"}},
     {"qt.core.plugin.factoryloader: ", "snipview: PNG: "}},
    {"PluginDebuggingAtZero", "examples/embed-snipview", {{"QT_DEBUG_PLUGINS", "0"}}, {}},
    {"EmptyLoggingRules", "examples/embed-snipview", {{"QT_LOGGING_RULES", ""}}, {}},
    {"OwnSwitchOffOverridesQts", "examples/embed-snipview",
     {{"SNIPVIEW_MESSAGES", "0"}, {"QT_LOGGING_RULES", "qt.qpa.*=true"}, {"QT_DEBUG_PLUGINS", "1"}}, {}},
};

void PrintTo(const TRequestCase& c, std::ostream* out)
{
    *out << c.Name;
}

class MessagesOnRequest : public testing::TestWithParam<TRequestCase> {};

TEST_P(MessagesOnRequest, ComeBackWithTheSwitchThatAsksForThem)
{
    const TRequestCase& c = GetParam();
    const std::string program = Built(c.Program);
    REQUIRE(program);
    REQUIRE(BrokenPng);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The demo is led through a folder that holds the broken file alone.
    const bool demo = std::string(c.Program).find("demo") != std::string::npos;
    ASSERT_TRUE(QFile::copy(QString::fromStdString(BrokenPng), dir.filePath(QStringLiteral("broken.emf"))));
    const QStringList arguments = demo ? QStringList{dir.path()}
                                       : QStringList{dir.filePath(QStringLiteral("broken.emf")), QStringLiteral("--save-region"),
                                                     dir.filePath(QStringLiteral("region.png"))};
    const TRun run = RunQuietly(program, arguments, 120000, c.Environment);
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "");
    if (c.Said.empty()) {
        EXPECT_EQ(run.Err, "");
    }
    for (const char* said : c.Said)
        EXPECT_NE(run.Err.find(said), std::string::npos) << said << " is not in:\n" << run.Err;
    if (c.Unsaid) {
        EXPECT_EQ(run.Err.find(c.Unsaid), std::string::npos) << run.Err;
    }
}

INSTANTIATE_TEST_SUITE_P(Switches, MessagesOnRequest, testing::ValuesIn(RequestCases),
                         [](const testing::TestParamInfo<TRequestCase>& info) { return std::string(info.param.Name); });

// What Qt's handler receives from our decoders in a host that installs no handler of ours, as an
// application using the widget: our warnings under the category "snipview" when asked for, else
// nothing.
struct TCaught {
    std::string Category;
    std::string Text;
};
std::vector<TCaught> Caught;

void Catch(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    Caught.push_back({context.category ? context.category : "", message.toStdString()});
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(OwnWarnings, ReachTheHostsHandlerOnlyWhenRequested)
{
    const std::string jpegs = std::string(SNIPVIEW_SOURCE_DIR) + "/tests/data/jpeg/";
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(3, 2, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    png[png.indexOf("IEND")] = '\0';
    emftest::TEmfWriter emf(20, 20);
    emf.Add(emftest::EMR_POLYGON).Words({0, 0, 0, 0}).U32(0xFFFFFFFF).Words({1, 1});
    struct TCase {
        const char* Name;
        std::function<void()> Decode;
        std::string Expected;
    };
    const TCase cases[] = {
        {"PNG with a broken chunk type",
         [&] { DecodePng(reinterpret_cast<const uint8_t*>(png.constData()), static_cast<size_t>(png.size()), 1 << 20); },
         "PNG: "},
        {"JPEG cut off in a scan",
         [&] {
             const std::vector<uint8_t> bytes = FileBytes(jpegs + "truncated-mid-scan.jpg");
             DecodeJpeg(bytes.data(), bytes.size());
         },
         "JPEG: Premature end of JPEG file"},
        {"JPEG with more scans than are read",
         [&] {
             const std::vector<uint8_t> bytes = FileBytes(jpegs + "scans-past-the-cap.jpg");
             DecodeJpeg(bytes.data(), bytes.size());
         },
         "JPEG: scans past the limit are ignored"},
        {"EMF polygon counting more points than it holds",
         [&] {
             const std::vector<uint8_t> bytes = emf.Bytes();
             QImage target(20, 20, QImage::Format_RGB32);
             mf::PlayEmf(bytes.data(), bytes.size(), target, QRectF(0, 0, 20, 20), target.rect());
         },
         "EMF: the record of type 3 at byte 108 is malformed and left out"},
    };
    const QByteArray saved = qgetenv("SNIPVIEW_MESSAGES");
    const bool wasSet = qEnvironmentVariableIsSet("SNIPVIEW_MESSAGES");
    const QtMessageHandler previous = qInstallMessageHandler(Catch);
    for (const TCase& c : cases) {
        for (const bool requested : {false, true}) {
            qputenv("SNIPVIEW_MESSAGES", requested ? "1" : "0");
            Caught.clear();
            c.Decode();
            if (!requested) {
                EXPECT_TRUE(Caught.empty()) << c.Name << ": " << Caught.front().Text;
                continue;
            }
            bool found = false;
            for (const TCaught& caught : Caught) {
                EXPECT_EQ(caught.Category, "snipview") << c.Name << ": " << caught.Text;
                found = found || caught.Text.rfind(c.Expected, 0) == 0;
            }
            EXPECT_TRUE(found) << c.Name << ": " << c.Expected << " not among " << Caught.size() << " messages";
        }
    }
    qInstallMessageHandler(previous);
    if (wasSet)
        qputenv("SNIPVIEW_MESSAGES", saved);
    else
        qunsetenv("SNIPVIEW_MESSAGES");
}

} // namespace
