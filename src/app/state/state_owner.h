#pragma once

// The base of the objects that own a part of the window's state. Readers see
// the values through `->`; every write goes through `set` or `edit`, which
// emit `changed` so that whatever shows the state can follow it.
// UI thread only.

#include <QObject>

#include <utility>

namespace tolvaris {

class StateNotifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void changed();
};

template <typename Values> class StateOwner : public StateNotifier {
public:
    using StateNotifier::StateNotifier;

    [[nodiscard]] const Values& values() const { return values_; }
    const Values* operator->() const { return &values_; }

    // Writes one field; `changed` only when the value differs.
    template <typename Field, typename Value> bool set(Field Values::*field, Value&& value) {
        if (values_.*field == value) {
            return false;
        }
        values_.*field = std::forward<Value>(value);
        emit changed();
        return true;
    }

    // Several fields at once, with one `changed` at the end.
    template <typename Edit> void edit(Edit&& edit) {
        std::forward<Edit>(edit)(values_);
        emit changed();
    }

protected:
    Values values_;
};

} // namespace tolvaris
