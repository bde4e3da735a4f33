/*
 * Checks edits that look see-through because they carry a copy of the window picture lying behind
 * them, and the read-only mode that can come with it. The first tests cut the background directly
 * and compare it with a picture whose pixels encode their own coordinates, so a shift of one pixel
 * shows. The later ones place line, text and plain-text edits in a window, call
 * makeTransparentEdit() with the encoded picture, and then grab the edit or send it keys, drops
 * and menu events. Small helpers hide the differences between the three edit classes, so one test
 * body can serve them.
 */
#include "shell/skin/transparent_edit.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace tovalin;

namespace {

// Every pixel tells where it came from.
QImage coordinatePicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // Red and green hold x and y modulo 256, and blue tells which block of 256 the pixel is in:
    // (300,10) becomes (44, 10, 140). At the largest size used here, 400 x 300, no two pixels
    // share a colour.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 40 + (x / 256) * 100 + (y / 256) * 50));
    return image;
}

QByteArray encode(const QImage& image) {
    QByteArray bytes;
    // PNG is lossless, so the picture decoded from these bytes can be compared pixel by pixel with
    // the original.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QColor buttonFace() {
    return QApplication::palette().color(QPalette::Button);
}

// ---- the background picture itself ----

struct OffsetCase {
    int style;
    int thickness;
};

class EditBackgroundOffset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(EditBackgroundOffset, StartsPastTheBorderAndGrowsByIt) {
    // The background starts k pixels right of and below the edit's corner and is k, not 2k, larger
    // each way. With k = 5 the edit at (128,103) of 120 x 24 gives 125 x 29 pixels starting at
    // (133,108).
    const auto [style, k] = GetParam();
    const QImage picture = coordinatePicture(400, 300);
    const QRect edit(128, 103, 120, 24);
    const QImage bg = transparentEditBackground(picture, edit, style, Qt::magenta)
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);

    EXPECT_EQ(editBorderThickness(style), k);
    ASSERT_EQ(bg.size(), QSize(120 + k, 24 + k));
    EXPECT_EQ(bg.pixel(0, 0), picture.pixel(128 + k, 103 + k));
    EXPECT_EQ(bg.pixel(bg.width() - 1, bg.height() - 1),
              picture.pixel(128 + k + bg.width() - 1, 103 + k + bg.height() - 1));
    EXPECT_EQ(bg.pixel(37, 11), picture.pixel(128 + k + 37, 103 + k + 11));
}

// Style numbers outside 0 to 5 count as having no border, so a stray number leaves the background
// unshifted.
INSTANTIATE_TEST_SUITE_P(BorderStyles, EditBackgroundOffset,
                         ::testing::Values(OffsetCase{0, 0}, OffsetCase{1, 2}, OffsetCase{2, 3},
                                           OffsetCase{3, 1}, OffsetCase{4, 5}, OffsetCase{5, 1},
                                           OffsetCase{6, 0}, OffsetCase{-1, 0}, OffsetCase{99, 0}));

TEST(EditBackground, SunkenEditAt128x103StartsAtPicturePixel130x105) {
    const QImage picture = coordinatePicture(400, 300);
    const QImage bg = transparentEditBackground(picture, QRect(128, 103, 120, 24),
                                                int(EditBorderStyle::Sunken), Qt::magenta)
                          .toImage();
    EXPECT_EQ(QColor(bg.pixel(0, 0)), QColor(130, 105, 40));
}

TEST(EditBackground, ButtonFaceStaysPastThePicture) {
    // The area is (130,105) 122x26 but the picture ends at x 140 and y 120.
    const QImage picture = coordinatePicture(140, 120);
    const QColor face(12, 34, 56);
    const QImage bg = transparentEditBackground(picture, QRect(128, 103, 120, 24),
                                                int(EditBorderStyle::Sunken), face)
                          .toImage();
    // The picture's last pixel is (139,119), which is 139 - 130 = 9 across and 119 - 105 = 14 down
    // in the background. One step further either way has to be button face.
    EXPECT_EQ(bg.pixel(9, 14), picture.pixel(139, 119));
    EXPECT_EQ(QColor(bg.pixel(10, 0)), face);
    EXPECT_EQ(QColor(bg.pixel(0, 15)), face);
    EXPECT_EQ(QColor(bg.pixel(121, 25)), face);
}

TEST(EditBackground, EditLeftOfThePictureGetsButtonFaceOnItsLeft) {
    const QImage picture = coordinatePicture(100, 100);
    const QColor face(12, 34, 56);
    // Style 0 adds no shift, so the background's columns 0 to 9 lie at x -10 to -1, left of the
    // picture, and column 10 meets picture column 0.
    const QImage bg = transparentEditBackground(picture, QRect(-10, 5, 30, 10), 0, face).toImage();
    EXPECT_EQ(QColor(bg.pixel(9, 0)), face);
    EXPECT_EQ(bg.pixel(10, 0), picture.pixel(0, 5));
}

TEST(EditBackground, NoPictureMeansButtonFaceEverywhere) {
    const QColor face(12, 34, 56);
    // Style 1 still adds its 2 pixels when the picture is null, so the result is a full-sized 22 x
    // 12 fill and not an empty pixmap.
    const QImage bg = transparentEditBackground(QImage(), QRect(0, 0, 20, 10), 1, face).toImage();
    ASSERT_EQ(bg.size(), QSize(22, 12));
    EXPECT_EQ(QColor(bg.pixel(0, 0)), face);
    EXPECT_EQ(QColor(bg.pixel(21, 11)), face);
}

// ---- edits made transparent ----

enum class Kind { Line, Text, Plain };

// The result goes into the generated test names, where googletest wants only letters, digits and
// underscores. A new kind therefore needs its own case, as the question mark would not be
// accepted.
const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Line:
        return "Line";
    case Kind::Text:
        return "Text";
    case Kind::Plain:
        return "Plain";
    }
    return "?";
}

// The native frames are switched off so that a text edit's viewport starts at its own corner and
// grabbed pixels match the background without an extra offset. The parent owns the result.
QWidget* makeEdit(Kind kind, QWidget* parent) {
    switch (kind) {
    case Kind::Line: {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        return edit;
    }
    case Kind::Text: {
        auto* edit = new QTextEdit(parent);
        edit->setFrameShape(QFrame::NoFrame);
        edit->setAcceptRichText(false);
        return edit;
    }
    case Kind::Plain: {
        auto* edit = new QPlainTextEdit(parent);
        edit->setFrameShape(QFrame::NoFrame);
        return edit;
    }
    }
    return nullptr;
}

QString textOf(QWidget* edit) {
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        return line->text();
    if (auto* text = qobject_cast<QTextEdit*>(edit))
        return text->toPlainText();
    return static_cast<QPlainTextEdit*>(edit)->toPlainText();
}

void setTextOf(QWidget* edit, const QString& value) {
    if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        line->setText(value);
        return;
    }
    if (auto* text = qobject_cast<QTextEdit*>(edit)) {
        text->setPlainText(value);
        // setPlainText() leaves the cursor at the start, where Backspace would have nothing to
        // delete. A line edit's setText() already puts it at the end.
        text->moveCursor(QTextCursor::End);
        return;
    }
    auto* plain = static_cast<QPlainTextEdit*>(edit);
    plain->setPlainText(value);
    plain->moveCursor(QTextCursor::End);
}

// Where drops and mouse events land.
QWidget* surfaceOf(QWidget* edit) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(edit))
        return area->viewport();
    return edit;
}

QColor renderedAt(QWidget* edit, QPoint at) {
    return QColor(edit->grab().toImage().pixel(at));
}

class TransparentEditRender : public ::testing::TestWithParam<std::tuple<Kind, int>> {};

TEST_P(TransparentEditRender, ShowsThePictureItCovers) {
    const auto [kind, style] = GetParam();
    const QImage picture = coordinatePicture(400, 300);
    QWidget parent;
    parent.resize(400, 300);
    QWidget* edit = makeEdit(kind, &parent);
    edit->setGeometry(128, 103, 120, 60);
    edit->setProperty("borderStyle", style);
    parent.show();

    makeTransparentEdit(&parent, edit, encode(picture), true);

    const int k = editBorderThickness(style);
    for (const QPoint at : {QPoint(k + 1, k + 1), QPoint(60, 40), QPoint(117, 57)}) {
        // The expected pixel is the edit's corner plus the point, with no k added: (60,40) is
        // picture pixel (188,143) in every style. The background is cut k pixels further in, so it
        // also has to be drawn k pixels further in for the two to cancel out.
        EXPECT_EQ(renderedAt(edit, at), QColor(picture.pixel(QPoint(128, 103) + at)))
            << "at " << at.x() << "," << at.y();
    }
}

INSTANTIATE_TEST_SUITE_P(EditsAndStyles, TransparentEditRender,
                         ::testing::Combine(::testing::Values(Kind::Line, Kind::Text, Kind::Plain),
                                            ::testing::Values(int(EditBorderStyle::None),
                                                              int(EditBorderStyle::Sunken),
                                                              int(EditBorderStyle::PictureFrame))),
                         [](const auto& info) {
                             return std::string(kindName(std::get<0>(info.param))) + "Style" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(TransparentEdit, ButtonFaceShowsWhereThePictureEnds) {
    const QImage picture = coordinatePicture(200, 150);
    QWidget parent;
    parent.resize(400, 300);
    auto* edit = new QLineEdit(&parent);
    edit->setFrame(false);
    edit->setGeometry(180, 140, 120, 24);
    setEditBorderStyle(edit, EditBorderStyle::Sunken);
    parent.show();

    makeTransparentEdit(&parent, edit, encode(picture), false);

    // The picture ends 20 pixels into the edit across and 10 down. (5,5) is still on it, while
    // (40,5) maps to x = 220 and (5,20) to y = 160, both beyond its 200 x 150.
    EXPECT_EQ(renderedAt(edit, QPoint(5, 5)), QColor(picture.pixel(185, 145)));
    EXPECT_EQ(renderedAt(edit, QPoint(40, 5)), buttonFace());
    EXPECT_EQ(renderedAt(edit, QPoint(5, 20)), buttonFace());
}

TEST(TransparentEdit, EditInsideAGroupUsesItsPlaceInTheWindow) {
    const QImage picture = coordinatePicture(400, 300);
    QWidget parent;
    parent.resize(400, 300);
    auto* group = new QWidget(&parent);
    group->setGeometry(50, 60, 300, 200);
    auto* edit = new QLineEdit(group);
    edit->setFrame(false);
    edit->setGeometry(10, 20, 100, 24);
    parent.show();

    makeTransparentEdit(&parent, edit, encode(picture), true);

    // The group's corner (50,60) plus the edit's (10,20) gives (60,80) in the window, so (3,4)
    // shows picture pixel (63,84). Using the edit's position within its group alone would show
    // (13,24).
    EXPECT_EQ(renderedAt(edit, QPoint(3, 4)), QColor(picture.pixel(63, 84)));
}

// ---- read-only ----

struct EditAction {
    const char* name;
    std::function<void(QWidget*)> apply;
};

void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w, k, mods);
}

const std::vector<EditAction>& editingActions() {
    // Each action must change the text of an editable edit holding Hello, with the cursor at its
    // end and text on the clipboard; setTextOf() and the fixture arrange that. An action without
    // effect would fail the editable half of the test.
    static const std::vector<EditAction> actions = {
        {"Typing", [](QWidget* e) { QTest::keyClicks(e, "xyz"); }},
        {"Backspace", [](QWidget* e) { key(e, Qt::Key_Backspace); }},
        {"DeleteAfterHome",
         [](QWidget* e) {
             key(e, Qt::Key_Home);
             key(e, Qt::Key_Delete);
         }},
        {"PasteCtrlV", [](QWidget* e) { key(e, Qt::Key_V, Qt::ControlModifier); }},
        {"PasteShiftInsert", [](QWidget* e) { key(e, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"CutAll",
         [](QWidget* e) {
             key(e, Qt::Key_A, Qt::ControlModifier);
             key(e, Qt::Key_X, Qt::ControlModifier);
         }},
        {"InputMethodCommit",
         [](QWidget* e) {
             // Text from an input method arrives as its own event type, not as key presses, so
             // blocking keys alone would let this through.
             QInputMethodEvent im;
             im.setCommitString(QStringLiteral("中文"));
             QApplication::sendEvent(e, &im);
         }},
        {"DropText",
         [](QWidget* e) {
             QWidget* surface = surfaceOf(e);
             QMimeData mime;
             mime.setText(QStringLiteral("DROPPED"));
             const QPoint at(5, 5);
             QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(surface, &enter);
             QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(surface, &drop);
         }},
    };
    return actions;
}

class ReadOnlyEdits : public ::testing::TestWithParam<std::tuple<Kind, bool>> {
protected:
    void SetUp() override {
        parent_ = std::make_unique<QWidget>();
        parent_->resize(300, 200);
        edit_ = makeEdit(std::get<0>(GetParam()), parent_.get());
        edit_->setGeometry(10, 10, 200, 60);
        parent_->show();
        makeTransparentEdit(parent_.get(), edit_, encode(coordinatePicture(300, 200)),
                            std::get<1>(GetParam()));
        QApplication::clipboard()->setText(QStringLiteral("PASTED"));
    }

    std::unique_ptr<QWidget> parent_;
    QWidget* edit_ = nullptr;
};

// Each action edits a normal edit, and none of them edits a read-only one.
TEST_P(ReadOnlyEdits, EditingActionsChangeTextOnlyWhenNotReadOnly) {
    const bool readOnly = std::get<1>(GetParam());
    for (const EditAction& action : editingActions()) {
        setTextOf(edit_, QStringLiteral("Hello"));
        action.apply(edit_);
        if (readOnly)
            EXPECT_EQ(textOf(edit_), QStringLiteral("Hello")) << action.name;
        else
            EXPECT_NE(textOf(edit_), QStringLiteral("Hello")) << action.name;
    }
}

TEST_P(ReadOnlyEdits, TextCanStillBeSelectedAndCopied) {
    setTextOf(edit_, QStringLiteral("Hello"));
    QApplication::clipboard()->clear();
    // Read-only mode must let these shortcuts through, so it cannot simply swallow every key
    // press. The clipboard was emptied first, so the text found there comes from this copy.
    key(edit_, Qt::Key_A, Qt::ControlModifier);
    key(edit_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Hello"));
    EXPECT_EQ(textOf(edit_), QStringLiteral("Hello"));
}

TEST_P(ReadOnlyEdits, ReadOnlyKeepsTheNormalLook) {
    if (auto* line = qobject_cast<QLineEdit*>(edit_))
        EXPECT_FALSE(line->isReadOnly());
    else if (auto* text = qobject_cast<QTextEdit*>(edit_))
        EXPECT_FALSE(text->isReadOnly());
    else
        EXPECT_FALSE(static_cast<QPlainTextEdit*>(edit_)->isReadOnly());
    // The mode is kept apart from Qt's own read-only flag, which stays off in both modes, so code
    // that wants to know it has to ask this function.
    EXPECT_EQ(isTransparentEditReadOnly(edit_), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(EditsAndModes, ReadOnlyEdits,
                         ::testing::Combine(::testing::Values(Kind::Line, Kind::Text, Kind::Plain),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(kindName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "ReadOnly" : "Editable");
                         });

TEST(ReadOnlyEdit, MultiLineEditIgnoresReturnAndTab) {
    QWidget parent;
    auto* edit = new QPlainTextEdit(&parent);
    makeTransparentEdit(&parent, edit, QByteArray(), true);
    setTextOf(edit, QStringLiteral("Hello"));
    key(edit, Qt::Key_Return);
    key(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("Hello"));
}

TEST(ReadOnlyEdit, LineEditStillReportsReturn) {
    QWidget parent;
    auto* edit = new QLineEdit(&parent);
    makeTransparentEdit(&parent, edit, QByteArray(), true);
    int returns = 0;
    // In a line edit Return changes no text and only emits signals, so read-only mode has to pass
    // it on, unlike in the test above.
    QObject::connect(edit, &QLineEdit::returnPressed, [&] { ++returns; });
    key(edit, Qt::Key_Return);
    EXPECT_EQ(returns, 1);
}

// Standard menus name their actions in some edits and not in others; the
// shortcut shown after the text tells them apart either way.
bool isAction(const QAction* action, const char* name, QKeySequence::StandardKey key) {
    return action->objectName() == QLatin1String(name) ||
           action->text().endsWith(u'\t' + QKeySequence(key).toString(QKeySequence::NativeText));
}

TEST(ReadOnlyEdit, ContextMenuOffersNoPaste) {
    // Paste is disabled for an empty clipboard anyway, so there must be text on it for the check
    // to say something about read-only mode.
    QApplication::clipboard()->setText(QStringLiteral("PASTED"));
    for (Kind kind : {Kind::Line, Kind::Text, Kind::Plain}) {
        QWidget parent;
        parent.resize(300, 200);
        QWidget* edit = makeEdit(kind, &parent);
        edit->setGeometry(10, 10, 200, 60);
        parent.show();
        makeTransparentEdit(&parent, edit, QByteArray(), true);
        setTextOf(edit, QStringLiteral("Hello"));

        QWidget* surface = surfaceOf(edit);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                surface->mapToGlobal(QPoint(5, 5)));
        // The menu has to be open but not running its own event loop when this returns; one
        // started with exec() would hold the test here.
        QApplication::sendEvent(surface, &event);

        auto* menu = edit->findChild<QMenu*>();
        ASSERT_NE(menu, nullptr) << kindName(kind);
        int pastes = 0;
        int selectAlls = 0;
        for (QAction* action : menu->actions()) {
            if (isAction(action, "edit-paste", QKeySequence::Paste)) {
                ++pastes;
                EXPECT_FALSE(action->isEnabled()) << kindName(kind);
            }
            if (isAction(action, "select-all", QKeySequence::SelectAll)) {
                ++selectAlls;
                EXPECT_TRUE(action->isEnabled()) << kindName(kind);
            }
        }
        // The counts show that the loop really met both entries; with no match, the checks inside
        // it would have passed without testing anything.
        EXPECT_EQ(pastes, 1) << kindName(kind);
        EXPECT_EQ(selectAlls, 1) << kindName(kind);
        EXPECT_EQ(textOf(edit), QStringLiteral("Hello"));
        menu->close();
    }
}

// ---- repeated calls and later windows ----

QImage solid(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

TEST(TransparentEdit, RepeatedCallOnlyRebuildsTheBackground) {
    QWidget parent;
    parent.resize(300, 200);
    auto* edit = new QLineEdit(&parent);
    edit->setFrame(false);
    edit->setGeometry(10, 10, 100, 24);
    parent.show();

    makeTransparentEdit(&parent, edit, encode(solid({300, 200}, Qt::red)), true);
    EXPECT_EQ(renderedAt(edit, QPoint(50, 12)), QColor(Qt::red));

    edit->move(20, 30);
    // The second call passes false, yet the edit stays read-only: the first call settles the mode
    // and a later one only brings a new picture. Both pictures are a single colour, so this checks
    // that the picture was replaced, not where it was cut.
    makeTransparentEdit(&parent, edit, encode(solid({300, 200}, Qt::blue)), false);
    EXPECT_EQ(renderedAt(edit, QPoint(50, 12)), QColor(Qt::blue));

    // Still the read-only edit it was made the first time.
    QTest::keyClicks(edit, "abc");
    EXPECT_EQ(edit->text(), QString());
    EXPECT_TRUE(isTransparentEditReadOnly(edit));
}

TEST(TransparentEdit, SecondWindowOpenedLaterIsHookedAfresh) {
    {
        // This window and its edit are destroyed at the end of the block. A later edit may even be
        // created at the same address, so nothing remembered about the old one may be applied to
        // it.
        auto first = std::make_unique<QWidget>();
        first->resize(300, 200);
        auto* edit = new QLineEdit(first.get());
        edit->setGeometry(10, 10, 100, 24);
        first->show();
        makeTransparentEdit(first.get(), edit, encode(solid({300, 200}, Qt::red)), true);
        QTest::keyClicks(edit, "abc");
        EXPECT_EQ(edit->text(), QString());
    }

    QWidget second;
    second.resize(300, 200);
    auto* readOnly = new QLineEdit(&second);
    readOnly->setFrame(false);
    readOnly->setGeometry(10, 10, 100, 24);
    // One edit of each mode in the same window shows that the mode belongs to the single edit, not
    // to the window or the process.
    auto* editable = new QLineEdit(&second);
    editable->setGeometry(10, 50, 100, 24);
    second.show();
    makeTransparentEdit(&second, readOnly, encode(solid({300, 200}, Qt::green)), true);
    makeTransparentEdit(&second, editable, encode(solid({300, 200}, Qt::green)), false);

    QTest::keyClicks(readOnly, "abc");
    QTest::keyClicks(editable, "abc");
    EXPECT_EQ(readOnly->text(), QString());
    EXPECT_EQ(editable->text(), QStringLiteral("abc"));
    EXPECT_EQ(renderedAt(readOnly, QPoint(50, 12)), QColor(Qt::green));
}

} // namespace
