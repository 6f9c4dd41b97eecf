#pragma once

// Cards into a Word document without Word: a new .docx, or the cards added at
// the end of an existing one's text. Appending rewrites the main document
// part and, when the document lacks card styles, the styles part; every
// other entry of the package is copied as it is, compressed bytes included.
// The new package is written beside the target and renamed over it only when
// it is complete, so a failure leaves the document as it was.

#include "model/card.h"

#include <QList>
#include <QString>

#include <stdexcept>

namespace tolvaris {

// Why cards could not be sent; what() is the message for the user (UTF-8),
// naming the document by its file name.
class DocxSendError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DocxSendReport {
    bool created = false;      // the document did not exist and was made
    bool styles_added = false; // the styles part gained card style definitions
};

// The highlight a card's highlighted text gets when nothing else is chosen:
// turquoise, as the Word paste gives it.
inline constexpr const char* kDefaultDocxHighlight = "cyan";

// Throws DocxSendError when `path` cannot take cards: its name does not end
// in ".docx"; it is open in Word or LibreOffice (a "~$" owner file or a
// ".~lock.…#" file beside it); it exists but is not a writable file; its
// folder cannot take the new file. Does not read the document itself.
void check_docx_target(const QString& path);

// Writes `cards` at the end of the document at `path`, creating it when it is
// missing. `highlight` is a Word highlight name (word_highlight_name). Throws
// DocxSendError; the document is then unchanged.
DocxSendReport send_cards_to_docx(const QString& path, const QList<SearchResult>& cards,
                                  const QString& highlight = QLatin1String(kDefaultDocxHighlight));

} // namespace tolvaris
