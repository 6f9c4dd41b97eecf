#pragma once

// The folder of real evidence documents that some suites read. It lives
// outside the repository; a test that needs it skips, naming the folder, when
// it is absent. TOLVARIS_CORPUS overrides the folder the build was told of.

#include "model/card.h"

#include <QDir>
#include <QString>

namespace tolvaris::testing {

// The corpus folder, or empty when it is absent.
inline QString corpus_dir() {
    const QString from_env = qEnvironmentVariable("TOLVARIS_CORPUS");
    const QString dir = from_env.isEmpty() ? QStringLiteral(TOLVARIS_CORPUS_DIR) : from_env;
    return QDir(dir).exists() ? dir : QString();
}

// The skip message of a suite that needs the corpus.
inline QString corpus_skip_message() {
    return QStringLiteral("real-document corpus not found (set TOLVARIS_CORPUS to its folder)");
}

// A card of a real document as the window holds it once selected: the
// extracted tag, citation and section markdown in a SearchResult.
inline SearchResult result_of(const ExtractedCard& card) {
    SearchResult result;
    result.display_header = card.h4_md;
    result.citation_text = card.citation;
    result.citation_md = card.citation_md;
    result.full_section_text = card.section_md;
    return result;
}

} // namespace tolvaris::testing
