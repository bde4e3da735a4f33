/*
 * Drives a report list and the list helper functions in real windows, checking cell layout,
 * clicks, selection, scrolling, row heights and background pictures. The fixture puts a six-column
 * list in a yellow window, so a yellow pixel inside the list's area shows that the list painted
 * nothing there. Tests add rows through fill(), which also runs the event loop so that layout and
 * scroll ranges are settled before they are measured. Pictures go through temporary files, and the
 * result is read back pixel by pixel, from the viewport alone or from the window around it.
 */
#include "shell/skin/list_tweaks.h"
#include "shell/skin/report_list.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace tovalin;

namespace {

// The widths add up to 70 + 70 + 70 + 130 + 140 + 145 = 625, the list width set in SetUp(), so the
// columns fill the list exactly.
const QList<ReportColumn> kBoardColumns = {
    {QStringLiteral("所在服务器"), 70, Qt::AlignHCenter},
    {QStringLiteral("所在分段"), 70, Qt::AlignHCenter},
    {QStringLiteral("擅长位置"), 70, Qt::AlignHCenter},
    {QStringLiteral("QQ"), 130, Qt::AlignHCenter},
    {QStringLiteral("角色名字"), 140, Qt::AlignHCenter},
    {QStringLiteral("介绍"), 145, Qt::AlignHCenter},
};

// Views lay out on a zero timer, which then asks for another layout.
void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// A window painted plain yellow holding a board-sized list.
class ReportListTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->resize(700, 460);
        QPalette pal = window_->palette();
        pal.setColor(QPalette::Window, Qt::yellow);
        window_->setPalette(pal);
        window_->setAutoFillBackground(true);
        list_ = new ReportList(window_.get());
        list_->setGeometry(20, 20, 625, 378);
        // The first argument is the width of a spacer column placed before the given ones. The
        // first real column is therefore number 1, even with a spacer of width 0.
        list_->setColumns(0, kBoardColumns);
        window_->show();
    }

    // Appends to the rows already there: fill(100) followed by fill(50) leaves 150 rows, and the
    // texts in column 1 start again from 0.
    void fill(int rows) {
        for (int i = 0; i < rows; ++i)
            list_->addRow({QString::number(i), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f")});
        settle();
    }

    QPoint rowCentre(int row) const {
        return list_->visualItemRect(list_->topLevelItem(row)).center();
    }

    QImage viewportShot() const { return list_->viewport()->grab().toImage(); }
    // The viewport as it appears in the window, with whatever lies behind it.
    QImage viewportInWindow() const {
        const QRect area(list_->viewport()->mapTo(window_.get(), QPoint(0, 0)),
                         list_->viewport()->size());
        return window_->grab(area).toImage();
    }

    std::unique_ptr<QWidget> window_;
    ReportList* list_ = nullptr;
};

TEST_F(ReportListTest, CellsFillTheColumnsAfterTheSpacer) {
    struct Case {
        QStringList cells;
        QStringList shown;
    };
    // A row that is too short is filled up with empty texts, and a seventh cell is dropped because
    // there are only six columns to hold it.
    const QList<Case> cases = {
        {{"1", "2", "3", "4", "5", "6"}, {"1", "2", "3", "4", "5", "6"}},
        {{"1", "2"}, {"1", "2", "", "", "", ""}},
        {{"1", "2", "3", "4", "5", "6", "7"}, {"1", "2", "3", "4", "5", "6"}},
    };
    for (const Case& c : cases) {
        const int row = list_->addRow(c.cells);
        EXPECT_EQ(list_->cellText(row, 0), QString());
        for (int col = 1; col <= 6; ++col)
            EXPECT_EQ(list_->cellText(row, col), c.shown[col - 1]) << "row " << row;
    }
    EXPECT_EQ(list_->columnCount(), 7);
    EXPECT_EQ(list_->rowCount(), 3);
    EXPECT_EQ(list_->cellText(5, 1), QString());
}

TEST_F(ReportListTest, ColumnsTakeTheirWidthsAndAlignment) {
    auto* ads = new ReportList(window_.get());
    ads->setColumns(1, {{QStringLiteral("广告"), 300, Qt::AlignLeft}});
    ads->addRow({QStringLiteral("ad")});
    EXPECT_EQ(ads->header()->sectionSize(0), 1);
    EXPECT_EQ(ads->header()->sectionSize(1), 300);
    EXPECT_EQ(Qt::Alignment(ads->topLevelItem(0)->textAlignment(1)) & Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);

    EXPECT_EQ(list_->header()->sectionSize(0), 0);
    const int widths[] = {70, 70, 70, 130, 140, 145};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list_->header()->sectionSize(i + 1), widths[i]);
    EXPECT_EQ(list_->header()->length(), 625);
}

// The handler reads the selection while the signal is being delivered, so the test fails if
// clicked is emitted before the selection has been updated.
TEST_F(ReportListTest, ClickHandlerSeesTheSelectionTheClickSet) {
    fill(5);
    QList<int> seen;
    QObject::connect(list_, &ReportList::clicked, [&] { seen.append(list_->selectedIndex()); });

    // Five rows end well above the bottom of a list 378 pixels high, so a point 5 pixels from the
    // bottom hits no row and has to clear the selection.
    const QPoint blank(300, list_->viewport()->height() - 5);
    struct Click {
        QPoint at;
        int expected;
    };
    const QList<Click> clicks = {
        {rowCentre(3), 3}, {rowCentre(0), 0}, {blank, -1}, {rowCentre(4), 4}, {blank, -1},
    };
    for (const Click& click : clicks)
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, click.at);

    QList<int> expected;
    for (const Click& click : clicks)
        expected.append(click.expected);
    // Comparing whole lists also catches a click that was reported twice or not at all.
    EXPECT_EQ(seen, expected);
}

TEST_F(ReportListTest, OnlyLeftClicksAreReported) {
    fill(3);
    QSignalSpy spy(list_, &ReportList::clicked);
    QTest::mouseClick(list_->viewport(), Qt::RightButton, {}, rowCentre(1));
    QTest::mouseClick(list_->viewport(), Qt::MiddleButton, {}, rowCentre(1));
    EXPECT_EQ(spy.count(), 0);
    QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, rowCentre(1));
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(ReportListTest, SelectionCanBeSetAndCleared) {
    fill(4);
    EXPECT_EQ(list_->selectedIndex(), -1);
    list_->setSelectedIndex(2);
    EXPECT_EQ(list_->selectedIndex(), 2);
    list_->clearSelection();
    EXPECT_EQ(list_->selectedIndex(), -1);
    list_->setSelectedIndex(1);
    list_->setSelectedIndex(-1);
    EXPECT_EQ(list_->selectedIndex(), -1);
    // With four rows the last valid index is 3. Nothing is selected beforehand, so this shows that
    // 9 selects nothing, not that it would clear an existing selection.
    list_->setSelectedIndex(9);
    EXPECT_EQ(list_->selectedIndex(), -1);
    list_->setSelectedIndex(3);
    list_->clear();
    EXPECT_EQ(list_->selectedIndex(), -1);
}

TEST_F(ReportListTest, HundredRowsShowNoScrollBarButStillScroll) {
    hideListScrollBars(list_);
    setListRowHeight(list_, 39);
    fill(100);

    EXPECT_FALSE(list_->verticalScrollBar()->isVisible());
    EXPECT_FALSE(list_->horizontalScrollBar()->isVisible());
    // 100 rows of 39 pixels need 3900 pixels, about ten times the list's height. The range must
    // survive hiding the bar, since the wheel and the keys scroll through it.
    ASSERT_GT(list_->verticalScrollBar()->maximum(), 0);

    QWheelEvent wheel(QPointF(50, 50), list_->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list_->viewport(), &wheel);
    EXPECT_GT(list_->verticalScrollBar()->value(), 0);

    list_->setFocus();
    QTest::keyClick(list_, Qt::Key_End);
    EXPECT_EQ(list_->verticalScrollBar()->value(), list_->verticalScrollBar()->maximum());
    EXPECT_TRUE(list_->viewport()->rect().contains(rowCentre(99)));

    // Growing further never brings a bar back.
    fill(50);
    EXPECT_FALSE(list_->verticalScrollBar()->isVisible());
}

// The counterpart to the test above: the same number of rows does bring up a bar here, so its
// absence there is the work of hideListScrollBars().
TEST_F(ReportListTest, WithoutHidingAHundredRowsShowABar) {
    fill(100);
    EXPECT_TRUE(list_->verticalScrollBar()->isVisible());
}

TEST(ListRowHeight, EveryRowIsExactlyThatTall) {
    struct Case {
        const char* name;
        std::function<QAbstractItemView*(QWidget*)> make;
    };
    const QList<Case> cases = {
        {"ReportList",
         [](QWidget* p) {
             auto* list = new ReportList(p);
             list->setColumns(0, kBoardColumns);
             for (int i = 0; i < 12; ++i)
                 list->addRow({QString::number(i)});
             return static_cast<QAbstractItemView*>(list);
         }},
        {"TreeWidget",
         [](QWidget* p) {
             auto* tree = new QTreeWidget(p);
             for (int i = 0; i < 12; ++i)
                 tree->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::number(i)}));
             return static_cast<QAbstractItemView*>(tree);
         }},
        {"ListWidget",
         [](QWidget* p) {
             auto* list = new QListWidget(p);
             for (int i = 0; i < 12; ++i)
                 list->addItem(QString::number(i));
             return static_cast<QAbstractItemView*>(list);
         }},
        {"TableWidget",
         [](QWidget* p) {
             auto* table = new QTableWidget(12, 2, p);
             return static_cast<QAbstractItemView*>(table);
         }},
    };
    for (const Case& c : cases) {
        // 12 rows at the largest height take 12 x 60 = 720 pixels, so they fit in the 900 pixel
        // window and no scrolling disturbs the positions. A fresh view is built for each height.
        for (int height : {39, 12, 60}) {
            QWidget window;
            window.resize(400, 900);
            QAbstractItemView* view = c.make(&window);
            view->setGeometry(0, 0, 400, 900);
            window.show();
            setListRowHeight(view, height);
            settle();
            const QAbstractItemModel* model = view->model();
            // Positions are measured from row 0, so whatever lies above it does not count. At
            // height 39, row 5 must start 195 pixels further down.
            const int top = view->visualRect(model->index(0, 0)).top();
            // A table's cell leaves its last pixel row to the grid line.
            const int gridLine = qobject_cast<QTableView*>(view) ? 1 : 0;
            for (int row : {0, 1, 5, 11}) {
                const QRect rect = view->visualRect(model->index(row, 0));
                EXPECT_EQ(rect.height() + gridLine, height) << c.name << " row " << row;
                EXPECT_EQ(rect.top() - top, row * height) << c.name << " row " << row;
            }
        }
    }
}

TEST_F(ReportListTest, RowsAddedAfterTheHeightIsSetGetItToo) {
    // Here the height comes first and the rows later, the reverse of the test above, so the height
    // has to be kept for the list rather than applied once to existing rows.
    setListRowHeight(list_, 39);
    fill(10);
    for (int row : {0, 3, 9}) {
        const QRect rect = list_->visualItemRect(list_->topLevelItem(row));
        EXPECT_EQ(rect.height(), 39);
        EXPECT_EQ(rect.top(), row * 39);
    }
}

// ---- background picture ----

const QColor kTop(200, 30, 30);
const QColor kBottom(30, 30, 200);
const QColor kRight(30, 160, 30);

// 16 x 10: left half red over blue, right half green.
QString writeTile(const QTemporaryDir& dir, const char* format = "BMP") {
    QImage tile(16, 10, QImage::Format_RGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x)
            tile.setPixel(x, y, (x >= 8 ? kRight : y < 5 ? kTop : kBottom).rgb());
    // The format serves both as the file extension and as the encoder's name. BMP keeps colours
    // exactly, which the equality checks on pixels depend on.
    const QString path = dir.filePath(QStringLiteral("tile.") + QString::fromLatin1(format));
    tile.save(path, format);
    return path;
}

TEST_F(ReportListTest, BackgroundIsTiledFromTheLeftAndTheBottom) {
    QTemporaryDir dir;
    setListBackgroundImage(list_, writeTile(dir));
    const QImage shot = viewportShot();
    const int h = shot.height();
    // With a whole number of tiles, tiling from the top and from the bottom would look the same
    // and the test could not tell them apart.
    ASSERT_NE(h % 10, 0) << "the check needs a height that is not a whole number of tiles";

    // Counting up from the bottom edge, rows h-1 to h-5 show the blue half of the tile, h-6 to
    // h-10 the red half, and h-11 begins the next tile with blue again.
    EXPECT_EQ(QColor(shot.pixel(0, h - 1)), kBottom);
    EXPECT_EQ(QColor(shot.pixel(0, h - 5)), kBottom);
    EXPECT_EQ(QColor(shot.pixel(0, h - 6)), kTop);
    EXPECT_EQ(QColor(shot.pixel(0, h - 10)), kTop);
    EXPECT_EQ(QColor(shot.pixel(0, h - 11)), kBottom);
    EXPECT_EQ(QColor(shot.pixel(7, h - 1)), kBottom);
    EXPECT_EQ(QColor(shot.pixel(8, h - 1)), kRight);
    EXPECT_EQ(QColor(shot.pixel(16, h - 1)), kBottom);
    // x = 489 is column 9 of the 31st tile, so it is green whichever tile row the top of the view
    // cuts through.
    EXPECT_EQ(QColor(shot.pixel(16 * 30 + 9, 0)), kRight);
}

TEST_F(ReportListTest, EmptyPathRemovesTheBackground) {
    QTemporaryDir dir;
    setListBackgroundImage(list_, writeTile(dir));
    const QImage before = viewportInWindow();
    // Makes sure that a picture was there to remove; otherwise the yellow checks below would prove
    // nothing.
    ASSERT_EQ(QColor(before.pixel(0, before.height() - 1)), kBottom);

    setListBackgroundImage(list_, QString());
    const QImage shot = viewportInWindow();
    EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(Qt::yellow));
    EXPECT_EQ(QColor(shot.pixel(0, shot.height() - 1)), QColor(Qt::yellow));
}

TEST_F(ReportListTest, MissingOrUnreadableFileLeavesNoBackground) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("garbage.bmp"));
    {
        // The inner scope closes the file, which writes its bytes out before the list tries to
        // load it.
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BM not really");
    }
    for (const QString& bad : {dir.filePath(QStringLiteral("missing.bmp")), garbage}) {
        setListBackgroundImage(list_, bad);
        EXPECT_EQ(QColor(viewportInWindow().pixel(0, 0)), QColor(Qt::yellow));

        // Also when it replaces a picture that was there.
        setListBackgroundImage(list_, writeTile(dir));
        setListBackgroundImage(list_, bad);
        EXPECT_EQ(QColor(viewportInWindow().pixel(0, 0)), QColor(Qt::yellow));
    }
}

TEST_F(ReportListTest, RowsLetTheBackgroundThroughAndTintTheSelection) {
    QTemporaryDir dir;
    QImage grey(8, 8, QImage::Format_RGB32);
    // The three channels are equal, so a difference between red and green in the selected row can
    // only come from the tint.
    grey.fill(QColor(120, 120, 120));
    const QString path = dir.filePath(QStringLiteral("grey.png"));
    grey.save(path);
    setListBackgroundImage(list_, path);
    setListRowHeight(list_, 39);
    fill(3);
    list_->setSelectedIndex(1);

    const QImage shot = viewportShot();
    // Beside the text of an unselected and of the selected row.
    const QPoint plain(3, rowCentre(0).y());
    const QPoint selected(3, rowCentre(1).y());
    EXPECT_EQ(QColor(shot.pixel(plain)), QColor(120, 120, 120));
    const QColor tint(shot.pixel(selected));
    EXPECT_NE(tint, QColor(120, 120, 120));
    EXPECT_LT(tint.red(), tint.green()) << "a teal tint";
    EXPECT_GT(tint.red(), 30) << "translucent: the grey still shows";
}

TEST_F(ReportListTest, ListWithoutBackgroundIsSeeThrough) {
    // Two rows leave most of the list empty: (3,3) lies inside the first row and (300,300) below
    // the last one, so both kinds of area are covered.
    fill(2);
    EXPECT_EQ(QColor(viewportInWindow().pixel(3, 3)), QColor(Qt::yellow));
    EXPECT_EQ(QColor(viewportInWindow().pixel(300, 300)), QColor(Qt::yellow));
}

} // namespace
