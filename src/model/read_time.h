#pragma once

// How long a card takes to read aloud. A debater reads the highlighted words
// of a card (what read mode shows); a card without highlighting is read
// whole. The count is taken once, when the card is stored, and the time
// follows from it at the speaking rate the user sets.

#include <QString>

#include <optional>

namespace tolvaris {

// The speaking rate, in words per minute.
inline constexpr int kDefaultWordsPerMinute = 250;
inline constexpr int kMinWordsPerMinute = 100;
inline constexpr int kMaxWordsPerMinute = 450;

// Words of `text` that are spoken: white-space separated tokens holding at
// least one letter or digit ("—" and "…" alone are not read).
//   "the plan — solves" -> 3
[[nodiscard]] int spoken_word_count(QStringView text);

// The words read aloud of a stored card: the highlighted words of its body
// when the body has any, else the words of `body_text`. Adjacent highlighted
// runs join into one word, as read mode shows them ("[hi]{.mark}[gh]{.mark}"
// is one word); unhighlighted text between them separates words.
[[nodiscard]] int card_read_words(const QString& section_markdown, const QString& citation_text,
                                  const QString& body_text);

// Seconds `words` take at `words_per_minute`, rounded to the nearest second.
[[nodiscard]] int read_seconds(int words, int words_per_minute);

// A duration as minutes and seconds: 42 -> "0:42", 605 -> "10:05".
[[nodiscard]] QString read_time_text(int seconds);

// "180 words at 250 wpm".
[[nodiscard]] QString read_time_tooltip(int words, int words_per_minute);

// A speaking rate within the allowed range, or nullopt for any other value.
[[nodiscard]] std::optional<int> checked_words_per_minute(int words_per_minute);

} // namespace tolvaris
