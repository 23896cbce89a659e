#pragma once

#include <QMouseEvent>
#include <QRect>

// A click as the custom controls take it: the left button pressed on the
// control and released over it.
class TReleaseClick
{
public:
    void Press(const QMouseEvent *event) { FPressed = event->button() == Qt::LeftButton; }
    // Whether this release completes a click inside `area`.
    bool Release(const QMouseEvent *event, const QRect &area)
    {
        const bool click = FPressed && event->button() == Qt::LeftButton && area.contains(event->position().toPoint());
        FPressed = false;
        return click;
    }

private:
    bool FPressed = false;
};
