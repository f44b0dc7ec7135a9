// The error box: its title and text rules, the real modal box, and the handler
// boundary that shows errors and lets the program go on.
#include "widgetinput.h"

#include "errorbox.h"
#include "exception.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

struct TitleCase {
    const char *path;
    const char *title;
};
void PrintTo(const TitleCase &c, std::ostream *os) { *os << c.path; }

class ErrorBoxTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(ErrorBoxTitle, IsTheProgramFileNameUpToItsFirstFullStop)
{
    EXPECT_EQ(applicationTitle(QString::fromUtf8(GetParam().path)).toStdString(), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Names, ErrorBoxTitle,
                         testing::Values(TitleCase{"/opt/x/ORDERS.EXE", "Orders"},
                                         TitleCase{"/opt/x/orders", "orders"},     // first letter kept as it is
                                         TitleCase{"/opt/x/MY.APP.EXE", "My"},     // cut at the first full stop
                                         TitleCase{"/opt/x/oRDER.exe", "order"},
                                         TitleCase{"/opt/x/.hidden", ""}));

struct TextCase {
    const char *message;
    const char *text;
};
void PrintTo(const TextCase &c, std::ostream *os) { *os << c.message; }

class ErrorBoxText : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorBoxText, GetsAFullStopUnlessItEndsInCode46OrLess)
{
    EXPECT_EQ(errorBoxText(QString::fromUtf8(GetParam().message)).toStdString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Endings, ErrorBoxText,
                         testing::Values(TextCase{"Invalid variant operation", "Invalid variant operation."},
                                         TextCase{"Done.", "Done."}, // 46 itself
                                         TextCase{"a,", "a,"},
                                         TextCase{"a-", "a-"},
                                         TextCase{"(a)", "(a)"},
                                         TextCase{"a ", "a "},
                                         TextCase{"a\n", "a\n"},
                                         TextCase{"a/", "a/."}, // 47
                                         TextCase{"Ende ä", "Ende ä."},
                                         TextCase{"", ""}));

// Presents through the injectable presenter, as the other widget tests do.
TEST(HandlerBoundary, ShowsTheErrorAndReturns)
{
    std::vector<std::pair<std::string, std::string>> shown;
    setErrorBoxPresenter([&](const QString &title, const QString &text) {
        shown.emplace_back(title.toStdString(), text.toStdString());
    });
    bool after = false;
    runHandler([] { throw std::runtime_error("'12,5' is not a valid floating point value"); });
    runHandler([&] { after = true; });
    setErrorBoxPresenter({});
    const std::string title = applicationTitle(QCoreApplication::applicationFilePath()).toStdString();
    EXPECT_THAT(shown, testing::ElementsAre(
                           testing::Pair(title, "'12,5' is not a valid floating point value.")));
    EXPECT_TRUE(after);
}

struct BoxSeen {
    int count = 0;
    std::string title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
};

// Closes every message box that comes up with a real click on its OK button,
// after running whileUp, and keeps what it saw.
class BoxCloser : public QObject {
public:
    BoxSeen seen;
    std::function<void()> whileUp;
    BoxCloser()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            ++seen.count;
            seen.title = box->windowTitle().toStdString();
            seen.text = box->text().toStdString();
            seen.icon = box->icon();
            seen.buttons = box->standardButtons();
            seen.modality = box->windowModality();
            if (whileUp)
                whileUp();
            widgetinput::clickAt(box->button(QMessageBox::Ok), QPoint(5, 5));
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

TEST(ErrorBox, IsAModalStopBoxAndTheFocusComesBack)
{
    QWidget window;
    window.setGeometry(40, 76, 400, 200);
    auto *first = new QLineEdit(&window);
    first->setGeometry(10, 10, 100, 25);
    auto *second = new QLineEdit(&window);
    second->setGeometry(10, 50, 100, 25);
    ASSERT_TRUE(widgetinput::showAndActivate(&window));
    second->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), second);

    BoxCloser closer;
    closer.whileUp = [&] { widgetinput::clickAt(first, QPoint(5, 5)); }; // the window is blocked
    runHandler([] { throw std::runtime_error("Invalid variant operation"); });

    EXPECT_EQ(closer.seen.count, 1);
    EXPECT_EQ(closer.seen.icon, QMessageBox::Critical);
    EXPECT_EQ(closer.seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(closer.seen.title, applicationTitle(QCoreApplication::applicationFilePath()).toStdString());
    EXPECT_EQ(closer.seen.text, "Invalid variant operation.");
    EXPECT_EQ(closer.seen.modality, Qt::ApplicationModal);
    // right after the box, synchronously: the same window active, the same focus
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(QApplication::focusWidget(), second);
}

// A workbook text may hold U+0000, and an error may quote it: the box shows the
// message whole, not up to that character.
TEST(ErrorBox, ShowsAMessageHoldingUPlus0000Whole)
{
    QWidget window;
    window.setGeometry(40, 76, 400, 200);
    ASSERT_TRUE(widgetinput::showAndActivate(&window));
    const std::string message("'Apple\0 green' is not a valid floating point value", 50);
    ASSERT_EQ(message.back(), 'e');

    BoxCloser closer;
    runHandler([&] { throw Exception(message); });
    EXPECT_EQ(closer.seen.count, 1);
    EXPECT_EQ(closer.seen.text, message + ".");
}

} // namespace
