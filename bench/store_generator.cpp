/*
 * Fills an empty card store with synthetic documents straight through SQL, and hands out
 * single-document card lists without a database. One seeded number stream drives the content: it
 * picks words by rank from a skewed vocabulary, the words form tags, citations and bodies, and
 * finished cards are bound to prepared inserts. Store generation first lets DocumentDatabase
 * create the layout, then writes documents and cards in one transaction, rebuilds the search index
 * and reopens the store. The text depends on the order in which numbers are drawn, so an added,
 * dropped or moved draw changes the cards that follow it.
 */
#include "store_generator.h"

#include "store/document_database.h"
#include "store/parallel.h"

#include <QDir>
#include <QFile>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace tolvaris::bench {

namespace {

// The most common words come first, so the head of the distribution reads
// like evidence; the long tail is made of invented words.
const char* const kCommonWords[] = {"the",         "of",
                                    "and",         "to",
                                    "a",           "in",
                                    "that",        "is",
                                    "for",         "it",
                                    "as",          "with",
                                    "be",          "on",
                                    "not",         "this",
                                    "are",         "by",
                                    "or",          "but",
                                    "from",        "have",
                                    "an",          "they",
                                    "which",       "would",
                                    "their",       "will",
                                    "more",        "can",
                                    "has",         "its",
                                    "was",         "states",
                                    "war",         "nuclear",
                                    "policy",      "economic",
                                    "china",       "russia",
                                    "security",    "climate",
                                    "growth",      "risk",
                                    "military",    "power",
                                    "government",  "federal",
                                    "global",      "energy",
                                    "conflict",    "deterrence",
                                    "trade",       "market",
                                    "united",      "international",
                                    "development", "crisis",
                                    "change",      "impact",
                                    "escalation",  "democracy",
                                    "regulation",  "innovation",
                                    "privacy",     "surveillance",
                                    "antitrust",   "emissions",
                                    "warming",     "extinction",
                                    "hegemony",    "alliance",
                                    "sanctions",   "technology",
                                    "cyber",       "biodiversity",
                                    "pandemic",    "inflation",
                                    "recession",   "debt",
                                    "labor",       "immigration",
                                    "capitalism",  "violence",
                                    "resistance",  "colonialism",
                                    "ontology",    "biopolitics",
                                    "cap",         "k",
                                    "aff",         "neg",
                                    "solvency",    "uniqueness",
                                    "link",        "internal",
                                    "terminal",    "turns",
                                    "outweighs",   "probability",
                                    "magnitude",   "timeframe",
                                    "evidence",    "studies",
                                    "scholars",    "experts",
                                    "analysis",    "data",
                                    "research",    "report",
                                    "proves",      "causes",
                                    "prevents",    "collapse",
                                    "stability",   "credibility",
                                    "leadership",  "cooperation",
                                    "competition", "taiwan",
                                    "iran",        "korea",
                                    "india",       "europe",
                                    "nato",        "congress",
                                    "court",       "president",
                                    "élite",       "régime",
                                    "naïve",       "coöperation"};

// Invented words are spelled from these entries as digits in base 40. Adding, removing or
// reordering one respells the invented vocabulary and so changes the text that a given seed gives.
const char* const kSyllables[] = {
    "ba",  "ce",  "di", "fo", "gu", "ha", "je", "ki",  "lo",  "mu",  "na",  "pe",  "qi",  "ro",
    "su",  "ta",  "ve", "wi", "xo", "yu", "za", "bre", "cla", "dro", "fle", "gri", "pla", "sto",
    "tri", "vro", "an", "el", "in", "or", "ul", "ast", "ent", "ism", "ory", "ung"};
constexpr int kSyllableCount = static_cast<int>(std::size(kSyllables));
constexpr int kCommonCount = static_cast<int>(std::size(kCommonWords));
// With the 132 common words this makes a vocabulary of 30,132 ranks. The first 1,600 invented
// words use up the two-syllable spellings; the other 28,400 fit within the 64,000 three-syllable
// ones, so the index does not wrap.
constexpr int kInventedCount = 30000;

// The tables from here to the outlets are read through Random::pick(), which takes a draw modulo
// the table length. Changing a table's length therefore changes which entry an old seed picks.
const char* const kSurnames[] = {"Smith", "Nguyen", "Okafor", "Garcia",   "Kim",    "Müller",
                                 "Patel", "Rossi",  "Cohen",  "Ivanova",  "Brown",  "Tanaka",
                                 "Silva", "Haddad", "O'Neil", "Kowalski", "Mensah", "Larsen",
                                 "Chen",  "Dubois", "Ahmed",  "Walker",   "Novak",  "Reyes"};
const char* const kFirstNames[] = {"Jane",  "Tom",  "Amara", "Luis", "Min", "Greta", "Ravi",
                                   "Sofia", "Noah", "Olga",  "Ken",  "Ana", "Omar",  "Liam"};
const char* const kRoles[] = {"professor of political science",
                              "senior fellow",
                              "former ambassador",
                              "economist",
                              "staff writer",
                              "director of research",
                              "PhD candidate",
                              "retired general"};
const char* const kOutlets[] = {"Foreign Affairs",
                                "Brookings",
                                "RAND",
                                "The Atlantic",
                                "Journal of Strategic Studies",
                                "Reuters",
                                "Nature Climate Change",
                                "Harvard Law Review",
                                "War on the Rocks",
                                "CSIS"};

// splitmix64: tiny, fast and identical on every platform, unlike the
// standard distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Needs high >= low: with high one below low the modulus would be zero. For between(4, 8) the
    // draw is taken modulo 5, giving 0 to 4, and the result is 4 to 8.
    int between(int low, int high) { // inclusive
        return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
    }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The
    // result is at least 0 and strictly below 1, which the search in word() relies on.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // The array length is deduced from the argument, so this takes real arrays only, not pointers
    // to their first entry.
    template <typename T, size_t N> const char* pick(T (&items)[N]) { return items[next() % N]; }

private:
    std::uint64_t state_;
};

// Cumulative Zipf weights (exponent 1.05) over the whole vocabulary.
const std::vector<double>& zipf_cdf() {
    // Built on first use and shared from then on, since about 30,000 calls to pow are too many to
    // repeat for each word.
    static const std::vector<double> kCdf = [] {
        std::vector<double> sums(static_cast<size_t>(kCommonCount + kInventedCount));
        double total = 0;
        // Each entry holds the sum of the weights up to its rank. Ranks are shifted by 2, so rank
        // 0 weighs 1/2^1.05, about 0.48, and rank 1 weighs 1/3^1.05, about 0.32; this flattens the
        // head a little.
        for (size_t rank = 0; rank < sums.size(); ++rank)
            sums[rank] = total += 1.0 / std::pow(static_cast<double>(rank) + 2.0, 1.05);
        // Dividing by the total turns the sums into probabilities that rise to exactly 1 at the
        // last entry. Rank 0 ends up with roughly 6 percent of the draws.
        for (double& sum : sums)
            sum /= total;
        return sums;
    }();
    return kCdf;
}

// Draws one word by inverting the cumulative table: a uniform number is looked up by binary
// search, and the first entry not below it gives the rank. Frequent words span wide intervals and
// are hit often. Uses exactly one draw.
QString word(Random& random) {
    const std::vector<double>& cdf = zipf_cdf();
    const auto found = std::lower_bound(cdf.begin(), cdf.end(), random.unit());
    // The last entry is 1 and the draw is below 1, so the search finds an entry; the clamp merely
    // keeps the rank inside the vocabulary should rounding ever say otherwise.
    return vocabulary_word(static_cast<int>(std::min<std::ptrdiff_t>(
        found - cdf.begin(), static_cast<std::ptrdiff_t>(cdf.size()) - 1)));
}

QStringList words(Random& random, int count) {
    QStringList list;
    for (int word_idx = 0; word_idx < count; ++word_idx)
        list.append(word(random));
    return list;
}

// Works on its own copy of the text, and an empty string is returned as it is, because at(0) needs
// a character to read.
QString capitalised(QString text) {
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

// Writes the bold author-year form followed by the details in brackets, for example **Smith 05**
// (Jane Smith, economist, 3/14/2005, "Title words", RAND). The year is passed in rather than drawn
// here, so the text agrees with the card's citation_year.
QString citation_md(Random& random, int year) {
    const QString surname = QString::fromUtf8(random.pick(kSurnames));
    // The first arg() call fills %1 to %4 in one pass, with the surname used twice; the later
    // calls each take the lowest markers left. The year is cut to two digits and padded with a
    // zero, so 2005 gives 05. Days stop at 28 so that the date exists in any month.
    return QStringLiteral("**%1 %2** (%3 %1, %4, %5/%6/%7, \"%8\", %9)")
        .arg(surname, QStringLiteral("%1").arg(year % 100, 2, 10, QLatin1Char('0')),
             QString::fromUtf8(random.pick(kFirstNames)), QString::fromUtf8(random.pick(kRoles)))
        .arg(random.between(1, 12))
        .arg(random.between(1, 28))
        .arg(year)
        .arg(capitalised(words(random, random.between(4, 8)).join(QLatin1Char(' '))),
             QString::fromUtf8(random.pick(kOutlets)));
}

// Body text with three underlined passages, one of them highlighted, as
// pandoc writes them; the emphasized text is those passages.
ExtractedCard card(Random& random) {
    // The headers h1 to h3 are left for the caller to set, since they depend on the card's place
    // in its document.
    ExtractedCard card;
    const QStringList tag = words(random, random.between(6, 14));
    card.h4_raw = capitalised(tag.join(QLatin1Char(' ')));
    card.h4_md = card.h4_raw;
    card.citation_year = random.between(1995, 2025);
    card.citation_md = citation_md(random, *card.citation_year);
    card.citation = QString(card.citation_md).remove(QStringLiteral("**"));
    QStringList body = words(random, random.between(60, 160));
    // The markup goes into a second list, so body_text and emphasized_text stay free of brackets
    // and classes.
    QStringList marked = body;
    QStringList emphasized;
    for (int span_idx = 0; span_idx < 3; ++span_idx) {
        const int length = random.between(3, 8);
        // Each passage stays inside its own third of the body, so passages cannot overlap and
        // their markup cannot nest. The shortest body has 60 words, thirds of 20, and the longest
        // passage has 8, so the upper bound is never below 12. In a 90-word body the second
        // passage, if 5 words long, starts at word 30 to 55 and ends by word 59.
        const int start = (static_cast<int>(body.size()) / 3) * span_idx +
                          random.between(0, static_cast<int>(body.size()) / 3 - length);
        const char* cls = span_idx == 1 ? "mark" : "underline";
        // A passage has at least 3 words, so the opening bracket and the closing class land on
        // different words.
        marked[start] = QStringLiteral("[") + marked[start];
        marked[start + length - 1] += QStringLiteral("]{.%1}").arg(QLatin1String(cls));
        emphasized.append(body.mid(start, length).join(QLatin1Char(' ')));
    }
    card.body_text = body.join(QLatin1Char(' '));
    card.emphasized_text = emphasized.join(QLatin1Char(' '));
    card.section_md = QStringLiteral("#### ") + card.h4_md + QStringLiteral("\n\n") +
                      card.citation_md + QStringLiteral("\n\n") + marked.join(QLatin1Char(' '));
    return card;
}

// Has 15 placeholders, since is_analytic is fixed at 0. insert_card() binds by position, so a
// change to the column order here must be matched there.
const char* const kInsertCard =
    "INSERT INTO cards (file_path, h1_header, h2_header, h3_header, h4_header_raw,"
    " h4_header_md, is_analytic, citation_text, citation_md, citation_year, body_text,"
    " emphasized_text, section_markdown, fingerprint, collection, word_count)"
    " VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// A card with the two values computed from its body. They are filled in later by the parallel step
// in generate_store(), so they are empty and 0 until then.
struct PlannedCard {
    ExtractedCard card;
    QString fingerprint;
    int word_count = 0;
};

// Binds positions 1 to 8 from the array, 9 with the year, 10 to 14 with the second list and 15
// with the word count. A value added to either list shifts those after it.
void insert_card(SQLite::Statement& insert, const QString& path, const PlannedCard& planned,
                 const QString& collection) {
    const ExtractedCard& card = planned.card;
    const QString values[] = {path,        card.h1,    card.h2,       card.h3,
                              card.h4_raw, card.h4_md, card.citation, card.citation_md};
    // SQLite refuses new bindings on a statement that has run and not been reset. The old bindings
    // survive the reset, which does no harm because all 15 are set again below.
    insert.reset();
    int column = 1;
    for (const QString& value : values)
        insert.bind(column++, value.toStdString());
    insert.bind(column++, card.citation_year.value_or(0));
    for (const QString& value :
         {card.body_text, card.emphasized_text, card.section_md, planned.fingerprint, collection})
        insert.bind(column++, value.toStdString());
    insert.bind(column, planned.word_count);
    insert.exec();
}

struct DocumentPlan {
    QString path;
    QString collection;
};

// Decides from the index alone whether a document is imported or belongs to the folder, without
// drawing from the random stream. The index is part of either name, which keeps the paths
// distinct.
DocumentPlan plan_document(const QString& directory, const StoreSpec& spec, int doc_idx) {
    // The share becomes a whole-number step: 0.05 gives 20, and 0.3 gives 3 after truncation. A
    // step of 0 stands for no imports and also guards the modulo below; shares above 1 are held at
    // a step of 1.
    const int imported_every = spec.collections.isEmpty() || spec.collection_share <= 0
                                   ? 0
                                   : std::max(1, static_cast<int>(1.0 / spec.collection_share));
    // With a step of 20 and the two default collections, documents 19, 39 and 59 are imported,
    // into briefs, camp and briefs again.
    if (imported_every > 0 && doc_idx % imported_every == imported_every - 1) {
        const QString name =
            spec.collections.at((doc_idx / imported_every) % spec.collections.size());
        return {QStringLiteral("Imported %1 %2.docx").arg(name).arg(doc_idx), name};
    }
    // Document 7 becomes Topic 7/Economic 7.docx under the store's folder, as rank 37 is
    // "economic". Ranks 30 to 129 all lie in the common words.
    return {QDir(directory).filePath(QStringLiteral("Topic %1/%2 %3.docx")
                                         .arg(doc_idx % 25)
                                         .arg(capitalised(vocabulary_word(30 + doc_idx % 100)))
                                         .arg(doc_idx)),
            QString()};
}

// Gives the modification time to store and, when files are asked for, writes the document's file
// as a side effect. Imported documents get no file, as their path is a bare name.
double document_time(const DocumentPlan& plan, const StoreSpec& spec, int doc_idx) {
    if (!spec.write_document_files || !plan.collection.isEmpty())
        return 1.7e9 + doc_idx;
    QDir().mkpath(QFileInfo(plan.path).path());
    QFile file(plan.path);
    if (file.open(QIODevice::WriteOnly))
        file.write("stand-in document");
    // The file is closed before its time is read, so that a buffered write cannot change the time
    // afterwards. The time is read back from disk to match what a later check will see there.
    file.close();
    return file_modification_time(plan.path).value_or(0.0);
}

} // namespace

// The rank must not be negative; it is not checked. Ranks at or above vocabulary_size() are still
// spelled rather than refused.
QString vocabulary_word(int rank) {
    if (rank < kCommonCount)
        return QString::fromUtf8(kCommonWords[rank]);
    int index = rank - kCommonCount;
    // Two syllables for the first 1,600 invented words, three afterwards:
    // the lengths differ, so no two ranks spell the same word.
    const int syllables = index < kSyllableCount * kSyllableCount ? 2 : 3;
    if (syllables == 3)
        index -= kSyllableCount * kSyllableCount;
    // Reads the index as base-40 digits, lowest first. Rank 132 has index 0 and gives "baba", rank
    // 133 gives "ceba", rank 172 has index 40 and gives "bace", and rank 1732 starts the
    // three-syllable words with "bababa".
    QString text;
    for (int part = 0; part < syllables; ++part, index /= kSyllableCount)
        text += QLatin1String(kSyllables[index % kSyllableCount]);
    return text;
}

int vocabulary_size() {
    return kCommonCount + kInventedCount;
}

// Starts a fresh stream for each call, so equal arguments give equal cards. The h2 header stays
// unset and h3 changes every ten cards: card 23 falls under Block 2.
QList<ExtractedCard> generate_cards(std::uint32_t seed, int count) {
    Random random(seed);
    QList<ExtractedCard> cards;
    for (int card_idx = 0; card_idx < count; ++card_idx) {
        ExtractedCard next = card(random);
        next.h1 = QStringLiteral("Pocket");
        next.h3 = QStringLiteral("Block %1").arg(card_idx / 10);
        cards.append(next);
    }
    return cards;
}

GeneratedStore generate_store(const QString& directory, const StoreSpec& spec) {
    { DocumentDatabase create(directory); } // the current layout, indexes and triggers
    GeneratedStore result;
    result.directory = directory;
    Random random(spec.seed);
    // Repeats are added here too, so a body can be copied several times over. With 100 cards a
    // document, the limit of 4,000 reaches back 40 documents.
    std::deque<ExtractedCard> recent; // bodies that later cards may repeat

    // Opened without the create flag, so this throws if the step above left no database file,
    // rather than starting an empty one.
    SQLite::Database db(
        QDir(directory).filePath(QLatin1String(DocumentDatabase::DB_FILENAME)).toStdString(),
        SQLite::OPEN_READWRITE);
    // A negative cache size is counted in KiB, so this allows 256 MiB for pages.
    db.exec("PRAGMA cache_size = -262144");
    // Rolls back when destroyed without a commit. An exception further down therefore undoes the
    // rows and the dropped trigger together.
    SQLite::Transaction transaction(db);
    // Indexing every card as it is inserted is slower than one rebuild at the
    // end; opening the store afterwards puts the trigger back.
    db.exec("DROP TRIGGER cards_ai");
    SQLite::Statement insert_document(db, "INSERT INTO documents (file_path, file_name,"
                                          " last_modified, collection) VALUES (?, ?, ?, ?)");
    SQLite::Statement insert(db, kInsertCard);
    for (int doc_idx = 0; doc_idx < spec.documents; ++doc_idx) {
        const DocumentPlan plan = plan_document(directory, spec, doc_idx);
        insert_document.reset();
        insert_document.bind(1, plan.path.toStdString());
        insert_document.bind(2, QFileInfo(plan.path).fileName().toStdString());
        insert_document.bind(3, document_time(plan, spec, doc_idx));
        insert_document.bind(4, plan.collection.toStdString());
        insert_document.exec();
        if (plan.collection.isEmpty())
            result.folder_documents.append(plan.path);
        const QString pocket = capitalised(vocabulary_word(40 + doc_idx % 60));
        std::vector<PlannedCard> cards(static_cast<size_t>(spec.cards_per_document));
        for (int card_idx = 0; card_idx < spec.cards_per_document; ++card_idx) {
            ExtractedCard& next = cards[static_cast<size_t>(card_idx)].card;
            // The first card finds the list empty and is always new, without a draw for the
            // choice. A repeat keeps the tag, citation and body of its source; only the three
            // headers set below differ.
            next = !recent.empty() && random.unit() < spec.duplicate_share
                       ? recent[random.next() % recent.size()]
                       : card(random);
            next.h1 = pocket;
            next.h2 = card_idx < spec.cards_per_document / 2 ? QStringLiteral("1AC")
                                                             : QStringLiteral("2AC");
            // Eight cards in a row share a block header, taken from ranks 100 to 499. Document 3,
            // card 20 gives 21 + 2 = 23, so rank 123, "Europe".
            next.h3 = capitalised(vocabulary_word(100 + (doc_idx * 7 + card_idx / 8) % 400));
            recent.push_back(next);
            if (recent.size() > 4000)
                recent.pop_front();
        }
        // The fingerprint and word count are the costly part of a card.
        parallel_for(
            cards.size(),
            [&cards](size_t card_idx) {
                // Each call touches only its own element and draws no random numbers, so the
                // result does not depend on how the work is split among threads.
                PlannedCard& planned = cards[card_idx];
                planned.fingerprint = content_fingerprint(planned.card.body_text);
                planned.word_count = card_word_count(planned.card.body_text);
            },
            10);
        for (const PlannedCard& planned : cards)
            insert_card(insert, plan.path, planned, plan.collection);
        result.cards += spec.cards_per_document;
        ++result.documents;
    }
    // Fills the index from the cards table in one go, so it must follow the last insert. Inside
    // the transaction, it is committed together with the rows.
    db.exec("INSERT INTO cards_fts(cards_fts) VALUES ('rebuild')");
    // Must come before the reopening below: a second connection cannot see uncommitted rows, and
    // the open write transaction would block its own changes.
    transaction.commit();
    { DocumentDatabase reopen(directory); }
    return result;
}

} // namespace tolvaris::bench
