#pragma once

#include <QColor>
#include <QHeaderView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

namespace tovalin {

struct ReportColumn {
    QString title;
    int width = 0;
    Qt::Alignment alignment = Qt::AlignHCenter;
};

// Header of a report list: fixed height, navy with gold titles.
class ReportHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit ReportHeader(QWidget* parent = nullptr);

    void setFixedSectionHeight(int height);
    int fixedSectionHeight() const { return height_; }

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    int height_ = 25;
};

// A report-style list over a picture: column 0 is an empty spacer, then the
// titled columns; rows are selected whole. No frame and no background of its
// own, so the parent's picture (or a list background) shows behind the text.
//
// clicked() fires after a left click, once the click has set the selection;
// a click on blank space clears it, so selectedIndex() then reads -1.
class ReportList : public QTreeWidget {
    Q_OBJECT

public:
    explicit ReportList(QWidget* parent = nullptr);

    // Replaces all columns. Rows already present are removed.
    void setColumns(int spacerWidth, const QList<ReportColumn>& columns);
    // Titled columns, not counting the spacer.
    int reportColumnCount() const { return int(columns_.size()); }

    void setTextColor(const QColor& color);
    QColor textColor() const;

    // cells fill columns 1..n; extra cells are dropped, missing ones stay
    // empty. Returns the new row's index.
    int addRow(const QStringList& cells);
    int rowCount() const { return topLevelItemCount(); }
    // column 0 is the spacer and always empty.
    QString cellText(int row, int column) const;

    int selectedIndex() const;
    // -1 clears the selection.
    void setSelectedIndex(int row);

    ReportHeader* reportHeader() const { return header_; }

signals:
    // Hides QAbstractItemView::clicked(QModelIndex), which only fires on items.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ReportHeader* header_;
    QList<ReportColumn> columns_;
    bool leftPressed_ = false;
};

} // namespace tovalin
