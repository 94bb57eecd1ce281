/*
 * Children are laid out from their stored design rectangles and anchors, not from their current
 * geometry, so a width clamped to 0 in a small panel comes back in full when the panel grows.
 * place() computes a child's geometry at once, and resizeEvent() does so again for each stored
 * placement.
 */
#include "app/widgets/Panel.h"

#include <QResizeEvent>
#include <algorithm>

namespace dvk::app {
namespace {

// One axis: an edge anchored on both sides stretches, on the far side only it moves.
void follow(int designStart, int designLength, int designTotal, int total, bool nearSide, bool farSide,
            int& start, int& length)
{
    // The design's gap beyond the child stays constant: start 10 and length 50 of 100 leave 40. At
    // a total of 160 a stretched child gets length 160 - 10 - 40 = 110, a moved one start 160 - 40
    // - 50 = 70.
    const int farGap = designTotal - designStart - designLength;
    start = designStart;
    length = designLength;
    if (nearSide && farSide)
        length = std::max(0, total - designStart - farGap);
    else if (farSide)
        start = total - farGap - designLength;
}

}  // namespace

Panel::Panel(QSize designSize, QWidget* parent, bool raised) : QFrame(parent), designSize_(designSize)
{
    if (raised) {
        setFrameShape(QFrame::Panel);
        setFrameShadow(QFrame::Raised);
        setLineWidth(1);
    }
}

void Panel::place(QWidget* child, const QRect& designRect, int anchors)
{
    child->setParent(this);
    placements_.push_back({child, designRect, anchors});
    apply(placements_.back());
}

void Panel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    for (const Placement& p : placements_) apply(p);
}

void Panel::apply(const Placement& p) const
{
    // Like the platform, positions count from the panel's corner, bevel included.
    const QRect inner = rect();
    int x = 0, w = 0, y = 0, h = 0;
    follow(p.designRect.x(), p.designRect.width(), designSize_.width(), inner.width(),
           (p.anchors & AnchorLeft) != 0, (p.anchors & AnchorRight) != 0, x, w);
    follow(p.designRect.y(), p.designRect.height(), designSize_.height(), inner.height(),
           (p.anchors & AnchorTop) != 0, (p.anchors & AnchorBottom) != 0, y, h);
    p.child->setGeometry(inner.x() + x, inner.y() + y, w, h);
}

}  // namespace dvk::app
