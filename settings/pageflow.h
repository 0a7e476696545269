#pragma once
// A page of the settings window on a screen that cannot hold its fixed places (1024 x 768): its
// controls keep their own sizes and flow in reading order into rows as wide as the page, inside an
// area that scrolls with a finger-wide bar. Hidden controls take no room; arrange() flows again
// after the page display has shown or hidden some.
#include <QSize>
#include <QVector>

class QScrollArea;
class QWidget;

class PageFlow {
public:
    enum Flag {
        Natural = 0,
        Column = 1,        // half the row when its content fits there, else the whole row
        Whole = 2,         // the whole row (a group caption)
        NewRow = 4,        // starts a row
        KeepWithNext = 8,  // on the same row as the next item (a caption and its field)
    };

    // The area is a child of `window`; place it with area()->setGeometry before arrange().
    explicit PageFlow(QWidget* window);
    QScrollArea* area() const { return area_; }
    QWidget* content() const { return content_; }

    // Moves `w` into the page at its present size (a layout-fixed control at its size hint).
    void add(QWidget* w, int flags = Natural);
    // Places the controls that are not hidden; the content grows downwards as far as needed.
    void arrange();
    // Width of a row of the page (the area less the bar, whether the bar shows or not).
    int rowWidth() const;

    static const int kBarWidth = 48;

private:
    struct Item {
        QWidget* w;
        QSize natural;
        int flags;
    };
    int widthOf(const Item& item) const;

    QScrollArea* area_;
    QWidget* content_;
    QVector<Item> items_;
};
