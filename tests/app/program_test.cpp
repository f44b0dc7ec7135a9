// The whole entry sequence: start, close the window, and the end that follows.
#include "automationobject.h"
#include "errorbox.h"
#include "program.h"
#include "qtprint.h"
#include "testworkbook.h"
#include "unit1.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Closes the main form as soon as the message loop runs, as a user would.
int runAndClose()
{
    QTimer::singleShot(0, [] {
        if (Form1)
            Form1->close();
    });
    int argc = 1;
    char name[] = "ordergrid";
    char *argv[] = {name, nullptr};
    return RunOrderGrid(argc, argv);
}

class Program : public testing::Test {
protected:
    void SetUp() override
    {
        setErrorBoxPresenter([this](const QString &, const QString &text) { m_boxes << text; });
    }
    void TearDown() override
    {
        setErrorBoxPresenter({});
        SetProgramFilePathForTesting(QString());
    }
    QStringList m_boxes;
};

TEST_F(Program, EndsWithExitCodeZeroAndReleasesTheWorkbookState)
{
    TestWorkbook book(TestWorkbook::items(3));
    SetProgramFilePathForTesting(book.programPath());
    EXPECT_EQ(runAndClose(), 0);
    EXPECT_THAT(m_boxes, testing::IsEmpty());
    EXPECT_TRUE(ExeDir.isEmpty());
    EXPECT_TRUE(Sheet.isEmpty());
    EXPECT_TRUE(ExcelApp.isEmpty());
    EXPECT_EQ(Form1, nullptr);
    EXPECT_FALSE(automation::isInitialized());
}

// Closing the workbook fails when start-up never opened it: the error is shown
// and the program still ends.
TEST_F(Program, EndsAfterAFailedStartUpToo)
{
    TestWorkbook book(TestWorkbook::items(3));
    QFile::remove(book.path());
    SetProgramFilePathForTesting(book.programPath());
    EXPECT_EQ(runAndClose(), 0);
    ASSERT_EQ(m_boxes.size(), 2);
    EXPECT_THAT(m_boxes[0].toStdString(), testing::HasSubstr("test.xlsx"));
    EXPECT_EQ(m_boxes[1], "Invalid index.");
    EXPECT_TRUE(ExcelApp.isEmpty());
}

} // namespace

// The launcher without the window's module beside it says so and ends.
TEST(Launcher, WithoutTheWindowsModuleSaysSoAndEnds)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString program = directory.filePath(QStringLiteral("ordergrid"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORDERGRID_LAUNCHER), program));
    QProcess run;
    run.start(program, {});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(run.readAllStandardError());
    EXPECT_TRUE(error.startsWith(QStringLiteral("ordergrid: cannot load the window (") + directory.path()
                                 + QStringLiteral("/ordergrid-window.so)")))
        << qPrintable(error);
}
