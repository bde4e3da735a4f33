#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QString>

namespace tovalin {

// A button drawn only from its pictures: one each for normal, hover, pressed
// and disabled. Any picture left null shows the normal one instead. Disabled,
// it is just part of the picture: mouse presses go on to the parent.
class PictureButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class State { Normal, Hover, Pressed, Disabled };

    explicit PictureButton(QWidget* parent = nullptr);

    void setPictures(const QPixmap& normal, const QPixmap& hover = {}, const QPixmap& pressed = {},
                     const QPixmap& disabled = {});
    // Loads <base>_normal.png, and _hover.png, _pressed.png and _disabled.png
    // when first needed (a resource path such as ":/skin/buttons/login" or a
    // file path).
    // Returns false when the normal picture is missing.
    bool setPictureSet(const QString& base);
    // The base last given to setPictureSet; empty after setPictures or
    // setStaticPicture.
    QString pictureSet() const { return pictureSet_; }

    // Decoration: the same picture in every state, no hand cursor, and mouse
    // presses pass through to whatever lies beneath (the window, so it can be
    // dragged by its pictures).
    void setStaticPicture(const QPixmap& picture);
    bool isStaticPicture() const { return static_; }

    QPixmap picture(State state) const;
    State state() const;
    QPixmap currentPicture() const { return picture(state()); }

    // The caption is the button's text(), drawn centred in font().
    void setCaptionColor(const QColor& color);
    QColor captionColor() const { return captionColor_; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setPicturesInternal(const QPixmap& normal, const QPixmap& hover, const QPixmap& pressed,
                             const QPixmap& disabled, bool isStatic);
    void updateCursor();
    void loadOtherStates() const;

    QPixmap normal_;
    mutable QPixmap hover_;
    mutable QPixmap pressed_;
    mutable QPixmap disabled_;
    mutable bool otherStatesPending_ = false;
    QString pictureSet_;
    QColor captionColor_{Qt::white};
    bool static_ = false;
    bool hovered_ = false;
};

} // namespace tovalin
