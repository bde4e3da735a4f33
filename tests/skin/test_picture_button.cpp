/*
 * Sends mouse, enter and leave events to picture buttons and transparent labels and checks what
 * they show, emit and use as cursor. Pictures are checked in two ways: by the cache key of the
 * pixmap the button reports, and by pixels of a grabbed image, so both the chosen state and the
 * painting are covered. The button tests share a fixture with one plain color for each state. The
 * last, parameterized test builds a frameless window with several kinds of children and checks
 * which of them let a press drag the window.
 */
#include "shell/skin/background_drag.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/transparent_label.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace tovalin;

namespace {

// Each call makes a new pixmap with its own cache key, while copies of a pixmap share the key.
// Equal keys in the tests therefore mean the very same picture, not just the same color.
QPixmap solid(QColor color, QSize size = {20, 10}) {
    QPixmap pm(size);
    pm.fill(color);
    return pm;
}

// grab() renders the widget into a pixmap at once, so no wait for a paint event is needed before
// the pixel is read.
QColor shownAt(QWidget* w, QPoint at) {
    return QColor(w->grab().toImage().pixel(at));
}

// The event is sent directly and handled before the call returns, so the result does not depend on
// where the real pointer is. QEnterEvent takes the same point in widget, window and global
// coordinates.
void enter(QWidget* w) {
    QEnterEvent event(QPointF(1, 1), w->mapTo(w->window(), QPointF(1, 1)),
                      w->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(w, &event);
}

void leave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

// Four pictures that tell their state apart.
class PictureButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window owns the button, so button_ is a plain pointer that stays valid as long as
        // window_ does.
        window_ = std::make_unique<QWidget>();
        window_->resize(200, 100);
        button_ = new PictureButton(window_.get());
        button_->setGeometry(10, 10, 20, 10);
        button_->setPictures(normal_, hover_, pressed_, disabled_);
        window_->show();
    }

    // These pixmaps are made while the fixture is constructed, before SetUp(), so the application
    // object must exist by then.
    QPixmap normal_ = solid(Qt::darkBlue);
    QPixmap hover_ = solid(Qt::cyan);
    QPixmap pressed_ = solid(Qt::darkCyan);
    QPixmap disabled_ = solid(Qt::gray);
    std::unique_ptr<QWidget> window_;
    PictureButton* button_ = nullptr;
};

TEST_F(PictureButtonTest, CurrentPictureFollowsTheMouse) {
    QSignalSpy clicks(button_, &PictureButton::clicked);
    // The steps build on each other and must run in this order: each starts in the state the one
    // before left. After the release the pointer is still over the button, so the hover picture is
    // expected, not the normal one.
    struct Step {
        const char* name;
        std::function<void()> act;
        QPixmap* expected;
    };
    const QList<Step> steps = {
        {"at rest", [] {}, &normal_},
        {"hovered", [&] { enter(button_); }, &hover_},
        {"pressed", [&] { QTest::mousePress(button_, Qt::LeftButton, {}, QPoint(5, 5)); },
         &pressed_},
        {"released", [&] { QTest::mouseRelease(button_, Qt::LeftButton, {}, QPoint(5, 5)); },
         &hover_},
        {"left", [&] { leave(button_); }, &normal_},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(button_->currentPicture().cacheKey(), step.expected->cacheKey()) << step.name;
        EXPECT_EQ(shownAt(button_, QPoint(3, 3)), step.expected->toImage().pixelColor(0, 0))
            << step.name;
    }
    // The press and release in the steps make up one click; entering and leaving add none.
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(PictureButtonTest, DisabledShowsItsPictureAndEmitsNoClicks) {
    QSignalSpy clicks(button_, &PictureButton::clicked);
    button_->setEnabled(false);
    enter(button_);
    EXPECT_EQ(button_->currentPicture().cacheKey(), disabled_.cacheKey());
    EXPECT_EQ(shownAt(button_, QPoint(3, 3)), QColor(Qt::gray));

    QTest::mouseClick(button_, Qt::LeftButton, {}, QPoint(5, 5));
    // Tried besides the mouse click, because a direct call does not pass through mouse event
    // handling.
    button_->click();
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(button_->currentPicture().cacheKey(), disabled_.cacheKey());

    // Once enabled, the same click is counted, which shows that the zero above came from the
    // disabled state and not from a spy that hears nothing.
    button_->setEnabled(true);
    QTest::mouseClick(button_, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(PictureButtonTest, PicturesChangedAtRunTimeShowAtOnce) {
    // The button is hovered before the change, so the new hover picture must appear without
    // another mouse event; leaving then shows the new normal one.
    enter(button_);
    const QPixmap checkedHover = solid(Qt::magenta);
    button_->setPictures(solid(Qt::red), checkedHover, solid(Qt::darkRed), solid(Qt::black));
    EXPECT_EQ(button_->currentPicture().cacheKey(), checkedHover.cacheKey());
    EXPECT_EQ(shownAt(button_, QPoint(3, 3)), QColor(Qt::magenta));

    leave(button_);
    EXPECT_EQ(shownAt(button_, QPoint(3, 3)), QColor(Qt::red));
}

TEST_F(PictureButtonTest, MissingStatePicturesFallBackToNormal) {
    // Only the normal picture is given, so hover, pressed and disabled must each return that same
    // pixmap, which the equal cache keys prove.
    button_->setPictures(normal_);
    enter(button_);
    EXPECT_EQ(button_->currentPicture().cacheKey(), normal_.cacheKey());
    QTest::mousePress(button_, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button_->currentPicture().cacheKey(), normal_.cacheKey());
    QTest::mouseRelease(button_, Qt::LeftButton, {}, QPoint(5, 5));
    button_->setEnabled(false);
    EXPECT_EQ(button_->currentPicture().cacheKey(), normal_.cacheKey());
}

TEST_F(PictureButtonTest, PictureSetLoadsTheFourFilesAndRemembersItsName) {
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("check"));
    // PNG keeps colors exactly, so the loaded pixels can be compared for equality. Hover and
    // disabled have no file and are expected to be red, the color of the normal picture.
    solid(Qt::red).save(base + "_normal.png");
    solid(Qt::green).save(base + "_pressed.png");
    // No hover and no disabled picture.

    EXPECT_TRUE(button_->setPictureSet(base));
    EXPECT_EQ(button_->pictureSet(), base);
    EXPECT_EQ(button_->picture(PictureButton::State::Normal).toImage().pixelColor(0, 0),
              QColor(Qt::red));
    EXPECT_EQ(button_->picture(PictureButton::State::Pressed).toImage().pixelColor(0, 0),
              QColor(Qt::green));
    EXPECT_EQ(button_->picture(PictureButton::State::Hover).toImage().pixelColor(0, 0),
              QColor(Qt::red));
    EXPECT_EQ(button_->picture(PictureButton::State::Disabled).toImage().pixelColor(0, 0),
              QColor(Qt::red));

    // When no picture can be loaded the call returns false, yet the new name is kept and the old
    // pictures are gone: the current one is null, not the earlier red.
    EXPECT_FALSE(button_->setPictureSet(dir.filePath(QStringLiteral("absent"))));
    EXPECT_EQ(button_->pictureSet(), dir.filePath(QStringLiteral("absent")));
    EXPECT_TRUE(button_->currentPicture().isNull());

    // Pictures set directly belong to no named set, so the name becomes empty again.
    button_->setPictures(normal_);
    EXPECT_EQ(button_->pictureSet(), QString());
}

TEST_F(PictureButtonTest, PaintsThePictureExactlyOrScaledToItsSize) {
    // Each pixel gets its own color, so a shift or a smoothed copy would show. The largest values,
    // 19 * 12 = 228 and 9 * 25 = 225, stay within a color channel. The size equals the button's 20
    // by 10, so no scaling takes place.
    QImage pattern(20, 10, QImage::Format_RGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            pattern.setPixel(x, y, qRgb(x * 12, y * 25, 90));
    button_->setPictures(QPixmap::fromImage(pattern));
    EXPECT_EQ(button_->grab().toImage().convertToFormat(QImage::Format_RGB32), pattern);

    // A picture of 4 by 4 on a button of 40 by 30 reaches the last pixel, (39, 29), only if it is
    // stretched in both directions.
    button_->setPictures(solid(Qt::red, {4, 4}));
    button_->resize(40, 30);
    const QImage shot = button_->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(39, 29)), QColor(Qt::red));
}

TEST_F(PictureButtonTest, CaptionIsDrawnOverThePicture) {
    button_->resize(120, 40);
    // On a black picture only the caption can add light pixels: the count is 0 without text and
    // must exceed 20 with it. The grey limit of 128 leaves out the dark edges of smoothed letters.
    button_->setPictures(solid(Qt::black, {120, 40}));
    const auto lightPixels = [&] {
        const QImage shot = button_->grab().toImage();
        int light = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                light += qGray(shot.pixel(x, y)) > 128;
        return light;
    };
    EXPECT_EQ(lightPixels(), 0);
    QFont font = button_->font();
    font.setPixelSize(24);
    button_->setFont(font);
    button_->setCaptionColor(Qt::white);
    button_->setText(QStringLiteral("HHH"));
    EXPECT_GT(lightPixels(), 20);
}

TEST_F(PictureButtonTest, HandCursorOnlyWhenClickable) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        bool hand;
    };
    // The cases run in order on one button, so each also tests the change from the state before
    // it, such as from a static picture back to a clickable one.
    const QList<Case> cases = {
        {"enabled", [&] { button_->setPictures(normal_); }, true},
        {"disabled", [&] { button_->setEnabled(false); }, false},
        {"enabled again", [&] { button_->setEnabled(true); }, true},
        {"static picture", [&] { button_->setStaticPicture(normal_); }, false},
        {"button again", [&] { button_->setPictures(normal_); }, true},
    };
    for (const Case& c : cases) {
        c.setup();
        // cursor() alone can return a cursor inherited from the parent, so the attribute is
        // checked too: it says that the button has set one itself.
        EXPECT_EQ(button_->testAttribute(Qt::WA_SetCursor) &&
                      button_->cursor().shape() == Qt::PointingHandCursor,
                  c.hand)
            << c.name;
    }
}

TEST_F(PictureButtonTest, StaticPictureShowsTheSameInEveryState) {
    const QPixmap picture = solid(Qt::darkGreen);
    button_->setStaticPicture(picture);
    for (auto state : {PictureButton::State::Normal, PictureButton::State::Hover,
                       PictureButton::State::Pressed, PictureButton::State::Disabled})
        EXPECT_EQ(button_->picture(state).cacheKey(), picture.cacheKey());
    button_->setEnabled(false);
    EXPECT_EQ(shownAt(button_, QPoint(3, 3)), QColor(Qt::darkGreen));
    EXPECT_EQ(button_->pictureSet(), QString());
}

// ---- transparent labels ----

TEST(TransparentLabel, DrawsNoBackgroundOfItsOwn) {
    QWidget window;
    window.resize(200, 100);
    // The window is filled with red, so a label that painted a background of its own would cover
    // it.
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, Qt::red);
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    auto* label = new TransparentLabel(QStringLiteral("Hi"), &window);
    label->setGeometry(10, 10, 150, 60);
    label->setTextColor(Qt::white);
    window.show();

    // The grabbed area is exactly the label's, so (140, 50) is a point near its lower right
    // corner, away from the short text. Red has a green value of 0 and white one of 255, which is
    // how the loops below find the text.
    const QImage shot = window.grab(QRect(10, 10, 150, 60)).toImage();
    EXPECT_EQ(QColor(shot.pixel(140, 50)), QColor(Qt::red));
    bool sawText = false;
    for (int y = 0; y < 30 && !sawText; ++y)
        for (int x = 0; x < 40 && !sawText; ++x)
            sawText = QColor(shot.pixel(x, y)).green() > 128;
    EXPECT_TRUE(sawText) << "white text at the top left";
}

TEST(TransparentLabel, LeftPressEmitsPressed) {
    TransparentLabel label(QStringLiteral("link"));
    label.resize(80, 20);
    QSignalSpy spy(&label, &TransparentLabel::pressed);
    // The other buttons are tried first, so a press counted by mistake would show as a number
    // above 0 before the left click is made.
    QTest::mouseClick(&label, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseClick(&label, Qt::MiddleButton, {}, QPoint(5, 5));
    EXPECT_EQ(spy.count(), 0);
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
}

// ---- dragging a frameless window ----

struct DragCase {
    // Also becomes the last part of the test's name, so it must be unique and hold only characters
    // GoogleTest allows there.
    const char* name;
    const char* target; // object name of the child under the press, or "" for the window
    bool moves;
};

class BackgroundDragTest : public ::testing::TestWithParam<DragCase> {};

TEST_P(BackgroundDragTest, PressOnBackgroundDragsTheWindow) {
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.resize(300, 200);

    // The object name is what the test later searches for. The children lie in cells of 100 by 50
    // that do not overlap, so each press hits exactly one of them.
    auto place = [&](QWidget* w, const char* name, QRect geometry) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(geometry);
    };
    auto* scene = new PictureButton(&window);
    scene->setStaticPicture(solid(Qt::darkBlue, {100, 50}));
    place(scene, "staticPicture", {0, 0, 100, 50});
    auto* panel = new PictureButton(&window);
    panel->setPictures(solid(Qt::gray, {100, 50}));
    panel->setEnabled(false);
    place(panel, "disabledPicture", {100, 0, 100, 50});
    auto* button = new PictureButton(&window);
    button->setPictures(solid(Qt::red, {100, 50}));
    place(button, "button", {200, 0, 100, 50});
    auto* caption = new TransparentLabel(QStringLiteral("caption"), &window);
    place(caption, "caption", {0, 100, 100, 50});
    auto* link = new TransparentLabel(QStringLiteral("link"), &window);
    place(link, "link", {100, 100, 100, 50});
    // This connection is the only difference in kind between link and caption: a label whose
    // pressed signal has a listener must keep the press for itself.
    QObject::connect(link, &TransparentLabel::pressed, [] {});
    auto* push = new QPushButton(QStringLiteral("ok"), &window);
    place(push, "pushButton", {200, 100, 100, 50});

    installBackgroundDrag(&window);
    // Installed twice on purpose: the window must still move by exactly (30, 20), not by twice
    // that.
    installBackgroundDrag(&window);
    window.move(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Read after the window is exposed, because the platform may have placed it elsewhere than
    // asked.
    const QPoint start = window.pos();

    const DragCase& c = GetParam();
    QPoint at(250, 175); // bare window
    if (*c.target) {
        auto* child = window.findChild<QWidget*>(QString::fromLatin1(c.target));
        ASSERT_NE(child, nullptr);
        at = child->geometry().center();
    }
    // The events go to the native window and not to a child, so Qt itself finds the widget under
    // the point, as it does for a real press.
    QWindow* handle = window.windowHandle();
    // Kept in global coordinates because a drag changes the local ones. With the window at (100,
    // 100) and a press at (250, 175), the target is (380, 295); once the window has moved to (130,
    // 120), that is (250, 175) again inside it.
    const QPoint target = handle->mapToGlobal(at + QPoint(30, 20));
    QTest::mousePress(handle, Qt::LeftButton, {}, at);
    QTest::mouseMove(handle, at + QPoint(30, 20));
    // Release where the pointer is; the window may have moved under it.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(target));
    QApplication::processEvents();

    EXPECT_EQ(window.pos(), c.moves ? start + QPoint(30, 20) : start);
}

// Bare background, static or disabled pictures and a label without a listener let the drag
// through, while the three children that react to a press must leave the window where it is.
INSTANTIATE_TEST_SUITE_P(Targets, BackgroundDragTest,
                         ::testing::Values(DragCase{"BareWindow", "", true},
                                           DragCase{"StaticPicture", "staticPicture", true},
                                           DragCase{"DisabledPicture", "disabledPicture", true},
                                           DragCase{"CaptionNobodyListensTo", "caption", true},
                                           DragCase{"EnabledPictureButton", "button", false},
                                           DragCase{"ClickableLabel", "link", false},
                                           DragCase{"PushButton", "pushButton", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
