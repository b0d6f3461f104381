#include "widgets/properties/FieldNote.h"

#include <QEvent>
#include <QLayout>

#include <algorithm>

namespace {

constexpr int Gap = 2;
constexpr int Margin = 4;
constexpr int MostWidth = 420;

} // namespace

FieldNote::FieldNote(QWidget* field) : QLabel(field ? field->window() : nullptr), target(field)
{
    setObjectName(QStringLiteral("fieldNote"));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    // A tool tip's colours where no theme gives the note its own.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setFrameShape(QFrame::Box);
    setMargin(2);
    // The field keeps the keyboard; the note is read through the field's description.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QLabel::hide();
}

FieldNote::~FieldNote()
{
    for (const QPointer<QWidget>& widget : std::as_const(watched)) {
        if (widget)
            widget->removeEventFilter(this);
    }
}

void FieldNote::show(const QString& text)
{
    if (!target)
        return;
    if (parentWidget() != target->window())
        setParent(target->window());
    setText(text);
    watchAncestors();
    place();
    raise();
    QLabel::show();
}

void FieldNote::dismiss()
{
    QLabel::hide();
    clear();
}

void FieldNote::watchAncestors()
{
    for (const QPointer<QWidget>& widget : std::as_const(watched)) {
        if (widget)
            widget->removeEventFilter(this);
    }
    watched.clear();
    // The field moves when any widget around it moves or scrolls.
    for (QWidget* widget = target; widget && widget != parentWidget();
         widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        watched << widget;
    }
    if (parentWidget()) {
        parentWidget()->installEventFilter(this);
        watched << parentWidget();
    }
}

void FieldNote::place()
{
    QWidget* window = parentWidget();
    if (!target || !window || placing)
        return;
    placing = true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QRect room = window->rect().adjusted(Margin, Margin, -Margin, -Margin);
        const int width = std::min({MostWidth, room.width(), sizeHint().width()});
        const int height = std::max(heightForWidth(width), sizeHint().height());
        const QRect field(target->mapTo(window, QPoint(0, 0)), target->size());
        const int below = field.bottom() + 1 + Gap;
        const int above = field.top() - Gap - height;
        const auto fits = [&room, height](int top) {
            return top >= room.top() && top + height <= room.bottom() + 1;
        };
        // A dialog of one row grows to hold the note below its field; its layout moves the
        // field, and the note is placed again.
        if (!fits(below) && !fits(above) && attempt == 0 && window->windowType() == Qt::Dialog
            && room.contains(field)
            && !(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
            window->resize(window->width(), window->height() + 2 * (height + Gap + Margin));
            if (QLayout* layout = window->layout())
                layout->activate();
            continue;
        }
        // Below the field when the window has room there, else above it.
        const int top = fits(below) || !fits(above)
                            ? std::clamp(below, room.top(),
                                         std::max(room.top(), room.bottom() + 1 - height))
                            : above;
        const int left = std::clamp(field.left(), room.left(),
                                    std::max(room.left(), room.right() + 1 - width));
        setGeometry(left, top, width, height);
        break;
    }
    placing = false;
}

bool FieldNote::eventFilter(QObject* watchedObject, QEvent* event)
{
    if (!isVisible())
        return QLabel::eventFilter(watchedObject, event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
        place();
        break;
    case QEvent::Hide:
        // A field on a tab in the back, or a closed panel, takes its note with it.
        if (watchedObject != parentWidget())
            dismiss();
        break;
    case QEvent::ParentChange:
        dismiss();
        break;
    default:
        break;
    }
    return QLabel::eventFilter(watchedObject, event);
}
