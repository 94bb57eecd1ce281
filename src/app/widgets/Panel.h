#pragma once
// A panel whose children sit at fixed positions measured against a design size and follow
// its edges by their anchors when the panel is resized.
#include <QFrame>
#include <QRect>
#include <QSize>
#include <vector>

namespace dvk::app {

enum Anchor { AnchorLeft = 1, AnchorTop = 2, AnchorRight = 4, AnchorBottom = 8 };

class Panel : public QFrame {
public:
    // designSize: the panel's size when the children's rectangles were laid out.
    Panel(QSize designSize, QWidget* parent = nullptr, bool raised = true);

    void place(QWidget* child, const QRect& designRect, int anchors = AnchorLeft | AnchorTop);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placement {
        QWidget* child;
        QRect designRect;
        int anchors;
    };
    void apply(const Placement& p) const;

    QSize designSize_;
    std::vector<Placement> placements_;
};

}  // namespace dvk::app
