#pragma once

// The page behind the preview pane. It only ever shows the HTML the window
// built: navigation away from it is refused, and every request that would
// fetch something from outside (network, files) is blocked.

#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;
class QWebEngineView;

namespace tolvaris {

class PreviewRequestBlocker : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // Schemes a page built in memory uses for itself.
    [[nodiscard]] static bool is_local_scheme(const QString& scheme);
};

class PreviewPage : public QWebEnginePage {
    Q_OBJECT

public:
    PreviewPage(QWebEngineProfile* profile, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
};

// Gives `view` a PreviewPage on a private, in-memory profile that carries the
// request blocker; returns the page.
PreviewPage* install_preview_page(QWebEngineView* view);

} // namespace tolvaris
