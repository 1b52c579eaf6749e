// The programs say nothing on the terminal in normal use: the demo led through every corpus
// picture, the embedding example and the render tool, each run as its own process the way CI
// runs them (offscreen, as root without a runtime directory, so that Qt would warn). Only a real
// failure of the render tool is still reported, as its usage promises.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

struct TRun {
    bool Finished = false;
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

TRun RunQuietly(const std::string& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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

} // namespace
