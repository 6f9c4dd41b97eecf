// The window's layout at the sizes users run it at: every button shows its
// whole label, no two controls overlap, and the search box's hint fits or is
// the box's tooltip. Each size also leaves a screenshot in the build folder.

#include "app/window/search_bar.h"
#include "app_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <string>

namespace tolvaris::testing {
namespace {

struct WindowSize {
    int width;
    int height;
};

// The visible controls a user reads or clicks, in window coordinates.
QList<QWidget*> visible_controls(QWidget* root) {
    QList<QWidget*> controls;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(widget) != nullptr ||
                             qobject_cast<QLineEdit*>(widget) != nullptr ||
                             (qobject_cast<QLabel*>(widget) != nullptr &&
                              !qobject_cast<QLabel*>(widget)->text().isEmpty());
        if (control && widget->isVisibleTo(root) && widget->width() > 0)
            controls.append(widget);
    }
    return controls;
}

QRect in_window(QWidget* widget, QWidget* root) {
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

std::string name_of(QWidget* widget) {
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text = button->text();
    else if (auto* label = qobject_cast<QLabel*>(widget))
        text = label->text();
    const QString name = QString::fromLatin1(widget->metaObject()->className()) +
                         QStringLiteral(" \"") + text + QStringLiteral("\"");
    return name.toStdString();
}

class WindowLayout : public AppFixture, public ::testing::WithParamInterface<WindowSize> {};

TEST_P(WindowLayout, NothingIsCutAndNothingOverlaps) {
    const QString library = temp_dir_.filePath(QStringLiteral("library"));
    ASSERT_TRUE(QDir().mkpath(library)); // a folder without a store: the longest status text
    write_settings(SettingsMap{{"directory", library.toStdString()}, {"processor", "both"}});
    tolvarisGUI& app = start();
    window_->resize(GetParam().width, GetParam().height);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QTest::qWait(50);
    QWidget* root = window_.get();
    EXPECT_EQ(root->size(), QSize(GetParam().width, GetParam().height))
        << "the window's minimum is larger than this size";

    const QList<QWidget*> controls = visible_controls(root);
    for (QWidget* widget : controls) {
        const QRect rect = in_window(widget, root);
        EXPECT_TRUE(root->rect().contains(rect)) << name_of(widget) << " leaves the window";
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_LE(button->sizeHint().width(), button->width()) << name_of(widget) << " is cut";
        }
    }
    for (qsizetype a = 0; a < controls.size(); ++a) {
        for (qsizetype b = a + 1; b < controls.size(); ++b) {
            QWidget* one = controls[a];
            QWidget* other = controls[b];
            if (one->isAncestorOf(other) || other->isAncestorOf(one))
                continue;
            EXPECT_FALSE(in_window(one, root).intersects(in_window(other, root)))
                << name_of(one) << " overlaps " << name_of(other);
        }
    }
    QLineEdit* box = app.search_bar().search_box();
    const bool hint_fits =
        box->fontMetrics().horizontalAdvance(box->placeholderText()) + 16 <= box->width();
    EXPECT_TRUE(hint_fits || box->toolTip() == box->placeholderText())
        << "the search hint is cut and not the tooltip";

    const QString shots = QStringLiteral(TOLVARIS_SCREENSHOT_DIR);
    QDir().mkpath(shots);
    root->grab().save(QDir(shots).filePath(
        QStringLiteral("layout_%1x%2.png").arg(GetParam().width).arg(GetParam().height)));
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowLayout,
                         ::testing::Values(WindowSize{900, 600}, WindowSize{1200, 700},
                                           WindowSize{1400, 800}, WindowSize{1920, 1080}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace
} // namespace tolvaris::testing
