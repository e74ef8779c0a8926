// SPDX-License-Identifier: MIT
#include "window/Controls.h"

#include "window/Application.h"

#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <utility>

namespace
{

// The mouse capture is one for the whole application, as on the platform: the control that the
// left button was pressed on, until that button's release, and whether the press may still end in
// a click (the press of a double click may not).
QPointer<TGraphicControl> captureControl;
bool clickPending = false;

// A capture lasts only while the left button is down: when the window was hidden during the press,
// the release went elsewhere and never ended it.
void DropStaleCapture(const QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        captureControl = nullptr;
}

} // namespace

TGraphicControl::TGraphicControl(QWidget *parent) : QLabel(parent)
{
    setMouseTracking(true); // moves with no button held reach the control under the pointer
}

TGraphicControl *TGraphicControl::ControlAt(const QPointF &globalPosition) const
{
    const QWidget *form = window();
    return dynamic_cast<TGraphicControl *>(
        form->childAt(form->mapFromGlobal(globalPosition.toPoint())));
}

void TGraphicControl::Fire(const TNotifyEvent &handler)
{
    if (handler)
        Guarded([&] { handler(this); });
}

void TGraphicControl::Press(QMouseEvent *event, bool doubleClick)
{
    if (event->button() == Qt::LeftButton)
        captureControl = nullptr; // a second left press means the first release never came here
    else
        DropStaleCapture(event);
    TGraphicControl *target =
        captureControl ? captureControl.data() : ControlAt(event->globalPosition());
    if (!target)
        return;
    if (event->button() == Qt::LeftButton) {
        captureControl = target;
        clickPending = !doubleClick;
    }
    target->Fire(target->OnMouseDown);
}

void TGraphicControl::mousePressEvent(QMouseEvent *event)
{
    Press(event, false);
}

void TGraphicControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    Press(event, true);
}

void TGraphicControl::mouseReleaseEvent(QMouseEvent *event)
{
    TGraphicControl *target;
    if (event->button() == Qt::LeftButton) {
        target = captureControl;
        captureControl = nullptr;
        const bool click = std::exchange(clickPending, false);
        if (target && click &&
            target->rect().contains(target->mapFromGlobal(event->globalPosition().toPoint())))
            target->Fire(target->OnClick);
    } else {
        DropStaleCapture(event);
        target = captureControl;
    }
    if (!target)
        target = ControlAt(event->globalPosition());
    if (target)
        target->Fire(target->OnMouseUp);
}

void TGraphicControl::mouseMoveEvent(QMouseEvent *event)
{
    DropStaleCapture(event);
    TGraphicControl *target =
        captureControl ? captureControl.data() : ControlAt(event->globalPosition());
    if (target)
        target->Fire(target->OnMouseMove);
}

TLabel::TLabel(QWidget *parent, const QString &caption) : TGraphicControl(parent)
{
    setTextFormat(Qt::PlainText);
    setText(caption);
}

void TLabel::SetFontColor(const QColor &color)
{
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, color);
    setPalette(colors);
}

void TLabel::SetUnderline(bool underline)
{
    QFont style = font();
    style.setUnderline(underline);
    setFont(style);
}

// Sized to its text when it can be seen: measuring text loads the fonts and their shaping
// libraries, which a window that stays hidden at start-up does not need yet.
void TLabel::changeEvent(QEvent *event)
{
    TGraphicControl::changeEvent(event);
    if (event->type() == QEvent::FontChange && isVisible())
        adjustSize();
}

void TLabel::showEvent(QShowEvent *event)
{
    adjustSize();
    TGraphicControl::showEvent(event);
}

TImage::TImage(QWidget *parent, const QPixmap &picture) : TGraphicControl(parent)
{
    setPixmap(picture);
    adjustSize();
}
