/*
 * Turns Return, keypad Enter and focus changes of one line edit into calls of optional handlers,
 * swallowing the two Enter keys and passing everything else on.
 */
#include "app/window/search_workflow_keys.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace tolvaris {

BoxKeyFilter::BoxKeyFilter(QLineEdit* box, Handlers handlers)
    : QObject(box), handlers_(std::move(handlers)) {
    box->installEventFilter(this);
}

bool BoxKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            break;
        const bool ctrl = key->modifiers().testFlag(Qt::ControlModifier);
        const std::function<void()>& handler = ctrl ? handlers_.ctrl_enter : handlers_.enter;
        if (handler)
            handler();
        // Swallowed even when no handler is set, so the box never emits returnPressed for it.
        return true;
    }
    case QEvent::FocusIn:
        if (handlers_.focus_in)
            handlers_.focus_in();
        // Focus events still go on to the box, which needs them to show its cursor.
        break;
    case QEvent::FocusOut:
        if (handlers_.focus_out)
            handlers_.focus_out();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tolvaris
