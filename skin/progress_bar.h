// A skinned progress bar.
#pragma once

#include <QProgressBar>

namespace velkoran::skin {

// A thin progress bar in the accent colour, 0..100 by default, without text
// unless setTextVisible(true). Screen readers read its value.
class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velkoran::skin
