#pragma once

// The button bar above the preview: the read-mode control and the output
// buttons in their groups ("Source", "Word", "CardMirror", "Plain Copy"), and
// the rule that enables them. Every button is placed at start and never
// hidden; the window (and each output feature) connects to a button's
// clicked() through button(). Further groups are appended with add_group().

#include "app/settings/app_modes.h"
#include "app/window/widgets.h"

#include <QFrame>

class QGridLayout;
class QPushButton;

namespace tolvaris {

enum class ActionButton {
    open_doc,        // "Open Doc"
    send_to_doc,     // "Send to Doc"
    set_doc,         // "Set"
    copy_cardmirror, // "Copy (CM)"
    queue_add,       // "+ Queue (CM)"
    queue_count,     // the queue count
    copy_plain,      // "Copy (Plain)"
    copy_rtf,        // "Copy (RTF)"
};

class ButtonBar : public QFrame {
    Q_OBJECT

public:
    ButtonBar(const WindowLook& look, bool read_mode, QWidget* parent = nullptr);

    [[nodiscard]] QPushButton* button(ActionButton which) const;

    // The enabled states from control_states; the count shows the queue, with
    // its read time beside it when there is one ("3 · 2:10").
    void apply_control_states(const struct ControlStates& states, qsizetype queued,
                              const QString& queued_time = QString());

    void set_read_mode(bool on);
    [[nodiscard]] bool read_mode() const;
    [[nodiscard]] SegmentedControl* read_mode_control() const { return read_mode_seg_; }

    // Appends a divider and a group of buttons labelled `label`; the buttons
    // start disabled. Returns them in the order of `texts`.
    QList<QPushButton*> add_group(const QString& label, const QStringList& texts,
                                  const QList<int>& widths);

signals:
    void read_mode_changed(bool on);

private:
    // A group: a divider (but for the first), its label, then its buttons.
    void begin_section(const QString& label, bool divider);
    QPushButton* add_button(const QString& text, int width, bool against_left);

    WindowLook look_;
    class FlowLayout* flow_ = nullptr;
    QWidget* section_ = nullptr;
    QGridLayout* section_grid_ = nullptr;
    int next_column_ = 0;
    SegmentedControl* read_mode_seg_ = nullptr;
    QPushButton* buttons_[8] = {};
};

} // namespace tolvaris
