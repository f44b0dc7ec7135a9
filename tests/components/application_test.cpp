// The application object and the form: creation and close events, the main form
// ending the message loop, start-up hooks.
#include "widgetinput.h"

#include "application.h"
#include "errorbox.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using testing::ElementsAre;
using Log = std::vector<std::string>;

namespace {

// Records what the error box would show, with whether the main form was on screen.
class ApplicationTest : public testing::Test {
protected:
    // Replaces the modal box with a log entry, so a test isn't held up waiting for a click.
    // Application is tested for null first, because some tests here run without a TApplication,
    // and the main form may not be set yet.
    void SetUp() override
    {
        setErrorBoxPresenter([this](const QString &, const QString &text) {
            const bool shown = Application && Application->MainForm() && Application->MainForm()->isVisible();
            log.push_back("box: " + text.toStdString() + (shown ? " (form shown)" : ""));
        });
    }
    // The presenter captures this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { setErrorBoxPresenter({}); }

    Log log;
    // A command line like the one main gets: argc counts the program name alone, and argv ends
    // with a null pointer. The name is a writable array because argv takes char pointers, not
    // const ones.
    int argc = 1;
    char name[8] = "orders";
    char *argv[2] = {name, nullptr};
};

// A form whose handlers record what they see and can be told to throw. The handlers are set in the
// constructor, so they are in place by the time CreateForm raises OnCreate.
class OrderForm : public TForm {
public:
    OrderForm()
    {
        setWindowTitle(QStringLiteral("Form1"));
        setGeometry(40, 76, 300, 200);
        OnCreate = [this](TObject *sender) {
            EXPECT_EQ(sender, this);
            // The entry is made before the possible throw, so a failed creation is recorded too,
            // along with whether the form was already on screen.
            creates.push_back(isVisible() ? "create (shown)" : "create");
            if (failCreate)
                throw std::runtime_error("Class not registered");
        };
        // The action is passed by reference: it arrives as caHide and the handler may replace it.
        // When the handler throws, it is left as it came, yet the attempt is already counted in
        // closes.
        OnClose = [this](TObject *sender, TCloseAction &action) {
            EXPECT_EQ(sender, this);
            EXPECT_EQ(action, caHide);
            ++closes;
            if (failClose)
                throw std::runtime_error("Invalid variant operation");
            action = closeAction;
        };
    }
    // Static because CreateForm makes the form itself, so a test has no object on which to set the
    // flag beforehand.
    static inline bool failCreate = false;
    Log creates;
    bool failClose = false;
    TCloseAction closeAction = caHide;
    int closes = 0;
};

TEST_F(ApplicationTest, CreationErrorIsShownBeforeTheFormIsShownAndRunShowsIt)
{
    TApplication application(argc, argv);
    EXPECT_EQ(Application, &application);
    OrderForm *form = nullptr;
    OrderForm::failCreate = true;
    application.CreateForm(form);
    // The flag outlives the form and the test, so it is reset at once or later forms would fail as
    // well.
    OrderForm::failCreate = false;
    // A failing OnCreate doesn't undo the creation: the pointer is set and the form is the main
    // form.
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(application.MainForm(), form);
    EXPECT_THAT(form->creates, ElementsAre("create"));
    EXPECT_THAT(log, ElementsAre("box: Class not registered."));
    EXPECT_FALSE(form->isVisible());

    bool shownInLoop = false;
    // A zero timer fires only once the message loop runs, so it sees the form as Run has left it.
    // It also closes the form, without which Run wouldn't return.
    QTimer::singleShot(0, [&] {
        shownInLoop = form->isVisible();
        form->close();
    });
    application.Run(); // returns: closing the main form ended the loop
    EXPECT_TRUE(shownInLoop);
    EXPECT_TRUE(application.Terminated());
    EXPECT_EQ(form->closes, 1);
}

TEST_F(ApplicationTest, CloseIsRefusedWhileTheCloseHandlerFailsEveryTime)
{
    TApplication application(argc, argv);
    OrderForm *form = nullptr;
    application.CreateForm(form);
    form->failClose = true;
    int attempts = 0;
    QTimer::singleShot(0, [&] {
        // Two refused attempts show that the first failure doesn't let the second through. With
        // the successful close that follows, the handler has run three times.
        for (attempts = 1; attempts <= 2; ++attempts)
            EXPECT_FALSE(form->close());
        EXPECT_TRUE(form->isVisible());
        form->failClose = false;
        EXPECT_TRUE(form->close());
    });
    application.Run();
    EXPECT_EQ(form->closes, 3);
    // The suffix proves that the form was still on screen when each box came up.
    EXPECT_THAT(log, ElementsAre("box: Invalid variant operation. (form shown)",
                                 "box: Invalid variant operation. (form shown)"));
    EXPECT_FALSE(form->isVisible());
}

// The form created first becomes the main form. Closing the second one succeeds but leaves the
// loop running; closing the first ends it.
TEST_F(ApplicationTest, OnlyTheMainFormEndsTheLoop)
{
    TApplication application(argc, argv);
    OrderForm *main = nullptr;
    OrderForm *second = nullptr;
    application.CreateForm(main);
    application.CreateForm(second);
    EXPECT_EQ(application.MainForm(), main);
    QTimer::singleShot(0, [&] {
        second->show();
        EXPECT_TRUE(second->close());
        EXPECT_FALSE(application.Terminated());
        main->close();
    });
    application.Run();
    EXPECT_TRUE(application.Terminated());
}

TEST_F(ApplicationTest, TerminateBeforeRunReturnsAtOnce)
{
    TApplication application(argc, argv);
    OrderForm *form = nullptr;
    application.CreateForm(form);
    application.Terminate();
    // If the earlier Terminate were forgotten, this call would hang. The main form is shown all
    // the same.
    application.Run();
    EXPECT_TRUE(form->isVisible());
}

TEST_F(ApplicationTest, DestroysItsFormsAndForgetsItself)
{
    QPointer<OrderForm> kept;
    {
        // The inner scope ends the application's life before the checks. The QPointer turns null
        // when the form is destroyed, so it can be tested safely afterwards.
        TApplication application(argc, argv);
        OrderForm *form = nullptr;
        application.CreateForm(form);
        kept = form;
        EXPECT_EQ(application.Title(), applicationTitle(QCoreApplication::applicationFilePath()));
    }
    EXPECT_TRUE(kept.isNull());
    EXPECT_EQ(Application, nullptr);
}

TEST_F(ApplicationTest, InitializeRunsTheHooksInOrderAndShowsAFailure)
{
    // Hooks are added through a static function before any application object exists. The second
    // one throws, and the third must still run after the error has been shown.
    TApplication::AddInitProc([this] { log.push_back("first"); });
    TApplication::AddInitProc([] { throw std::runtime_error("CoInitialize failed"); });
    TApplication::AddInitProc([this] { log.push_back("third"); });
    TApplication application(argc, argv);
    application.Initialize();
    EXPECT_THAT(log, ElementsAre("first", "box: CoInitialize failed.", "third"));
}

// One close action with its expected outcome: closed is what close() returns, and visible is
// compared only if the form still exists.
struct CloseCase {
    const char *name;
    TCloseAction action;
    bool closed;
    bool visible;
    bool destroyed;
};
void PrintTo(const CloseCase &c, std::ostream *os) { *os << c.name; }

class FormClose : public ApplicationTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(FormClose, ActionDecidesWhatHappensToAFormThatIsNotMain)
{
    // The form is made on the heap because caFree destroys it, and the QPointer tells whether that
    // happened.
    QPointer<OrderForm> form = new OrderForm;
    form->closeAction = GetParam().action;
    ASSERT_TRUE(widgetinput::showAndActivate(form));
    EXPECT_EQ(form->close(), GetParam().closed);
    // Deferred deletions normally wait for the event loop, which doesn't run here, so they are
    // delivered by hand before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form.isNull(), GetParam().destroyed);
    if (form) {
        EXPECT_EQ(form->isVisible(), GetParam().visible);
        // A form that survives has no owner, so the test deletes it.
        delete form.data();
    }
    EXPECT_TRUE(log.empty());
}

// Hide and Free let the close through; None and Minimize refuse it. A minimized window still
// counts as visible in Qt, hence true in that row.
INSTANTIATE_TEST_SUITE_P(Actions, FormClose,
                         testing::Values(CloseCase{"Hide", caHide, true, false, false},
                                         CloseCase{"None", caNone, false, true, false},
                                         CloseCase{"Minimize", caMinimize, false, true, false},
                                         CloseCase{"Free", caFree, true, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Without an application object the close must still be refused and the error shown. The log lacks
// "(form shown)" only because there is no Application to ask, not because the form is hidden.
TEST_F(ApplicationTest, FailedCloseOfAFormWithoutApplicationKeepsItOpen)
{
    OrderForm form;
    form.failClose = true;
    ASSERT_TRUE(widgetinput::showAndActivate(&form));
    EXPECT_FALSE(form.close());
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_THAT(log, ElementsAre("box: Invalid variant operation.", "box: Invalid variant operation."));
}

} // namespace
