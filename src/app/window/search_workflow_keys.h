#pragma once

// Enter, Ctrl+Enter and focus changes of the search and filter boxes, handed
// to the window's handlers. A handled Enter goes no further.

#include <QObject>

#include <functional>

class QLineEdit;

namespace tolvaris {

class BoxKeyFilter : public QObject {
    Q_OBJECT

public:
    struct Handlers {
        std::function<void()> enter;
        std::function<void()> ctrl_enter;
        std::function<void()> focus_in;
        std::function<void()> focus_out;
    };

    // Installs itself on `box`, which becomes its parent.
    BoxKeyFilter(QLineEdit* box, Handlers handlers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handlers handlers_;
};

} // namespace tolvaris
