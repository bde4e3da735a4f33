#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QStringList>

namespace tovalin {

// A label with no background of its own: its text lies directly on whatever
// the parent draws. Text starts at the top left; change it with setAlignment.
//
// A left press emits pressed(). While something listens to pressed() the
// label takes the press and shows a pointing hand; otherwise the press goes
// on to the parent (so a window can still be dragged by its captions).
class TransparentLabel : public QLabel {
    Q_OBJECT

public:
    explicit TransparentLabel(QWidget* parent = nullptr);
    explicit TransparentLabel(const QString& text, QWidget* parent = nullptr);

    void setTextColor(const QColor& color);
    QColor textColor() const;

    // Empty lines take half a line, so a text spaced out with blank lines
    // ("a\r\n\r\nb") fits a short label. Texts with no empty line draw as usual.
    void setCompactBlankLines(bool compact);
    // The text's line breaks are dropped and it wraps at the label's width
    // instead; text() keeps them.
    void setFlowingLines(bool flowing);
    // The first line sits on the first baseline of another label (a caption
    // beside it), whatever the two fonts and places.
    void setBaselineFrom(const QLabel* other);
    // Height the text takes as drawn.
    int textHeight() const;

signals:
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    bool isClickable() const;
    QStringList lines() const;
    QStringList wrapped(const QString& text) const;

    int firstLineTop() const;

    bool compactBlankLines_ = false;
    bool flowingLines_ = false;
    QPointer<const QLabel> baselineFrom_;
};

} // namespace tovalin
