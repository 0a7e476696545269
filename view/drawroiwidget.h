#pragma once
// The ROI and template page. A plain page for now; the ROI editing work fills it.
#include <QWidget>

class DrawROIWidget : public QWidget {
public:
    explicit DrawROIWidget(QWidget* parent);
};
