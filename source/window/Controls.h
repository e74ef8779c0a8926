// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <functional>

class QPixmap;

using TNotifyEvent = std::function<void(QObject *Sender)>;

// A control drawn on its form (a label or a picture) with the mouse events of its form
// description. Which control an event goes to follows the platform, not Qt: a click is a left
// press and release over the same control, fired before that release's own event; the left button
// captures the mouse until its release, the right and middle buttons do not, so their events go to
// the control under the pointer.
class TGraphicControl : public QLabel
{
public:
    explicit TGraphicControl(QWidget *parent);

    TNotifyEvent OnClick;
    TNotifyEvent OnMouseDown;
    TNotifyEvent OnMouseUp;
    TNotifyEvent OnMouseMove;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void Press(QMouseEvent *event, bool doubleClick);
    // The control of this one's window under a point of the screen, if any.
    TGraphicControl *ControlAt(const QPointF &globalPosition) const;
    void Fire(const TNotifyEvent &handler);
};

// A text drawn over whatever lies beneath it, on one line, sized to its text in its font.
class TLabel : public TGraphicControl
{
public:
    TLabel(QWidget *parent, const QString &caption);

    void SetFontColor(const QColor &color);
    void SetUnderline(bool underline);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
};

// A picture drawn unscaled at its top-left corner; the control takes the picture's size.
class TImage : public TGraphicControl
{
public:
    TImage(QWidget *parent, const QPixmap &picture);
};
