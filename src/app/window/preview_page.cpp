#include "app/window/preview_page.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace tolvaris {

bool PreviewRequestBlocker::is_local_scheme(const QString& scheme) {
    return scheme == QLatin1String("data") || scheme == QLatin1String("about");
}

void PreviewRequestBlocker::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (!is_local_scheme(info.requestUrl().scheme()))
        info.block(true);
}

PreviewPage::PreviewPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    QWebEngineSettings* page_settings = settings();
    page_settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    page_settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    page_settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page_settings->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    page_settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    page_settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // The page has no scripts of its own; the window's own queries run in the
    // application world, which this does not switch off.
    page_settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
}

bool PreviewPage::acceptNavigationRequest(const QUrl& url, NavigationType type,
                                          bool is_main_frame) {
    // setHtml arrives as a typed or "other" load of a data URL; links, forms,
    // history and redirects never leave the page.
    const bool own_load = type == NavigationTypeTyped || type == NavigationTypeOther;
    return is_main_frame && own_load && PreviewRequestBlocker::is_local_scheme(url.scheme());
}

PreviewPage* install_preview_page(QWebEngineView* view) {
    auto* profile = new QWebEngineProfile(view); // no storage name: off the record
    profile->setUrlRequestInterceptor(new PreviewRequestBlocker(profile));
    auto* page = new PreviewPage(profile, view);
    page->setBackgroundColor(view->page()->backgroundColor());
    view->setPage(page);
    // Children go in creation order; the profile must outlive its page.
    profile->setParent(nullptr);
    profile->setParent(view);
    return page;
}

} // namespace tolvaris
