#pragma once

#include <QString>

class QAbstractItemView;
class QAbstractScrollArea;

namespace tovalin {

// Both scroll bars stay hidden for good; the wheel and the keyboard still
// scroll the list.
void hideListScrollBars(QAbstractScrollArea* list);

// Tiles the picture in filePath over the list's viewport, anchored so that a
// tile's left edge sits on the viewport's left and a tile's bottom edge on its
// bottom. The viewport stops filling its own background, so picture pixels
// that are transparent show the parent. An empty path removes the picture; a
// file that cannot be read leaves the list without one.
void setListBackgroundImage(QAbstractItemView* list, const QString& filePath);

// Every row exactly height pixels tall. Tables set their vertical header;
// other views get their height from the item delegate, which is replaced by
// a SkinItemDelegate unless it already is one.
void setListRowHeight(QAbstractItemView* list, int height);

} // namespace tovalin
