// Parses 200,000 generated citations, the size of a large store's year
// re-parse. Target: all of them in under 2 s.

#include "model/year_parse.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <random>
#include <vector>

namespace {

// Sets both the reserved capacity and the number of citations built. The time of one benchmark
// iteration grows with it, so the 2 s target holds for this count alone.
constexpr int kCitationCount = 200'000;

// Builds citations from one random engine, so each text depends on the seed and on the draws made
// before it. Adding, removing or reordering a draw changes the citations that follow, and timings
// taken before and after are then for different input. The engine's sequence is fixed by the C++
// standard, but the distributions' results are not, so another standard library may give other
// citations for the same seed.
class CitationGenerator {
public:
    explicit CitationGenerator(unsigned seed) : rng_(seed) {}

    QString next() {
        // The bold cite is built first even when the next step replaces it, so its draws are used
        // up either way.
        QString citation = QStringLiteral("**") + bold_short_cite() + QStringLiteral("** ");
        if (chance(10))
            citation = short_cite_outside_bold() + QLatin1Char(' ');
        citation += long_form();
        return citation;
    }

private:
    // Taking the array by reference lets the compiler deduce N, so a list can grow without a count
    // to update. Both bounds of the distribution are inclusive, hence N - 1.
    template <size_t N> const char* pick(const char* const (&items)[N]) {
        return items[std::uniform_int_distribution<size_t>(0, N - 1)(rng_)];
    }
    // The draw is 0 to 99 and the test is strict: chance(10) is true for 0 to 9, ten values in a
    // hundred.
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    QString text(const char* utf8) { return QString::fromUtf8(utf8); }
    // Pads to width 2 in base 10 with a zero: 7 becomes "07" and 26 stays "26".
    QString two_digits(int value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    }

    QString author() {
        static const char* const kSurnames[] = {
            "Smith",    "Nguyen",     "Garcia", "O'Brien", "Kiersz", "Bazzi", "Hester",
            "Liberman", "Tiefenbrun", "Abrams", "Chen",    "Doane",  "Ly",    "McKay"};
        QString name = text(pick(kSurnames));
        // The second chance is drawn when the first fails, so about 15% get "et al.", 10% of the
        // remaining 85% (8.5%) get a second surname, and 76.5% stay a single name.
        if (chance(15))
            name += QStringLiteral(" et al.");
        else if (chance(10))
            name += QStringLiteral(" and ") + text(pick(kSurnames));
        return name;
    }

    // The shapes debaters write after the author: "19", "'19", "2019", "2k19", "9", "n.d.".
    QString year_form() {
        // Three of the ten values share the plain two-digit form, giving it about 30%; each other
        // form gets about 10%.
        switch (between(0, 9)) {
        case 0:
        case 1:
        case 2:
            return two_digits(between(0, 26));
        case 3:
            return QString::number(between(1960, 2026));
        case 4:
            // Covers the full 0 to 99, so forms such as '87 appear, which are later than the
            // current year if read as 20xx.
            return QStringLiteral("'") + two_digits(between(0, 99));
        case 5:
            return QStringLiteral("\u2019") + two_digits(between(0, 26));
        case 6:
            return QStringLiteral("2k") + QString::number(between(1, 26));
        case 7:
            return QString::number(between(1, 9));
        case 8:
            return QStringLiteral("n.d.");
        default:
            // Value 9 lands here and gives a month and day with no year, such as "9/14". A year
            // can then come from the long form alone, if it has one.
            return QStringLiteral("%1/%2").arg(between(1, 12)).arg(between(1, 28));
        }
    }

    QString bold_short_cite() {
        const QString separator = chance(30) ? QStringLiteral(", ") : QStringLiteral(" ");
        // C++ leaves open which operand of + is evaluated first, so author() may draw before or
        // after year_form(), depending on the compiler.
        QString cite = author() + separator + year_form();
        // Puts the markup inside the bold marks that next() adds: "**[Smith 19]{.underline}** ".
        if (chance(10))
            cite = QStringLiteral("[") + cite + QStringLiteral("]{.underline}");
        return cite;
    }

    QString short_cite_outside_bold() {
        // Here the bold closes before the year, as in "**Smith** 19", so the year isn't part of
        // the bold text.
        return QStringLiteral("**") + author() + QStringLiteral("** ") + year_form();
    }

    QString date() {
        static const char* const kMonths[] = {"January", "March",   "May",
                                              "August",  "October", "December"};
        // Four equally likely shapes: "9/14/2019", "9-14-19", "May 4, 2019" and "May 2019". Days
        // stop at 28, so each date exists in whichever month is drawn.
        switch (between(0, 3)) {
        case 0:
            return QStringLiteral("%1/%2/%3")
                .arg(between(1, 12))
                .arg(between(1, 28))
                .arg(between(1995, 2026));
        case 1:
            return QStringLiteral("%1-%2-%3")
                .arg(between(1, 12))
                .arg(between(1, 28))
                .arg(two_digits(between(0, 26)));
        case 2:
            return text(pick(kMonths)) + QLatin1Char(' ') + QString::number(between(1, 28)) +
                   QStringLiteral(", ") + QString::number(between(1995, 2026));
        default:
            return text(pick(kMonths)) + QLatin1Char(' ') + QString::number(between(1995, 2026));
        }
    }

    QString long_form() {
        // Some of these texts hold digits that are no publication date, such as "Vol. 45" and "pp.
        // 112-140"; the titles and second qualifications add "$2019" and "2009 to 2013".
        static const char* const kQualifications[] = {
            // One qualification split over two lines: parenthesised, so it reads as
            // one element rather than a missing comma.
            ("professor of law at the University of Chicago and senior fellow at the Brookings "
             "Institution, former advisor to the Department of Defense"),
            "a senior reporter at Business Insider covering economics, markets and the labor force",
            "journalism professor at New York University, former Middle East bureau chief",
            "PhD candidate in political science, Vol. 45, No. 3, pp. 112-140",
            "Emeritus Faculty, Director of the Center for International Law, 2nd ed., ch. 7"};
        static const char* const kTitles[] = {
            ("\"The Coming Collapse of Global Supply Chains and What It Means for the 21st "
             "Century\""),
            "\"Why Deterrence Fails: Evidence from 45 Cases of Nuclear Brinkmanship\"",
            "\"AI in School Security: Empowering Administrators with 12 million Data Points\"",
            "\"Settler Colonialism and the Limits of Fiat\"",
            "\"Trade Wars, Tariffs and $2019 Budgets\""};
        static const char* const kPublications[] = {"Journal of Things", "Foreign Affairs",
                                                    "The Atlantic",      "Harvard Law Review",
                                                    "War on the Rocks",  "Times"};
        static const char* const kMoreQualifications[] = {
            "Fellow at the Carnegie Endowment for International Peace, served on the National "
            "Security Council from 2009 to 2013",
            "M.A. in International Relations from Georgetown, writes on energy markets and "
            "climate policy",
            "the Wall Street Journal's chief economics commentator and author of three books",
            "J.D. Yale Law School, clerked for the D.C. Circuit"};
        QString form = QStringLiteral("(") + text(pick(kQualifications)) + QStringLiteral(", ") +
                       text(pick(kTitles)) + QStringLiteral(", ") + text(pick(kPublications));
        // Long qualifications are common: about half the cites carry a second one.
        if (chance(50))
            form += QStringLiteral("; ") + text(pick(kMoreQualifications));
        if (chance(70))
            form += QStringLiteral(", ") + date();
        // The year in the address is drawn apart from the date above, so the two can disagree
        // within one citation.
        if (chance(60))
            form += QStringLiteral(", https://www.example.org/") +
                    QString::number(between(2000, 2026)) + QStringLiteral("/") +
                    two_digits(between(1, 12)) + QStringLiteral("/article-name-") +
                    QString::number(between(1000, 99999)) + QStringLiteral(".html");
        // About 40% get "accessed" and 15% of the other 60% (9%) get "DOA:". That date is
        // independent too and can be earlier than the publication date.
        if (chance(40))
            form += QStringLiteral(", accessed ") + date();
        else if (chance(15))
            form += QStringLiteral(", DOA: ") + date();
        return form + QStringLiteral(")");
    }

    std::mt19937 rng_;
};

const std::vector<QString>& citations() {
    // A function-local static is built once, on the first call. The benchmark library may call the
    // benchmark function several times while it settles on an iteration count, and those calls
    // reuse the same citations.
    static const std::vector<QString> kGenerated = [] {
        CitationGenerator generator(20261220);
        std::vector<QString> out;
        out.reserve(kCitationCount);
        for (int citation_idx = 0; citation_idx < kCitationCount; ++citation_idx)
            out.push_back(generator.next());
        return out;
    }();
    return kGenerated;
}

void BM_ParseCitationYears(benchmark::State& state) {
    // Fixes the current year at 2026, the latest four-digit year the generator writes, before the
    // first parse.
    tolvaris::set_current_year_for_testing(2026);
    const std::vector<QString>& all = citations();
    qint64 chars = 0;
    // Runs ahead of the state loop, so neither this sum nor the generation in citations() counts
    // towards the measured time.
    for (const QString& citation : all)
        chars += citation.size();
    int with_year = 0;
    for (auto _ : state) {
        // Reset on each pass, so the count left at the end is that of one pass. Without it, three
        // passes would report three times the percentage.
        with_year = 0;
        for (const QString& citation : all) {
            const std::optional<int> year = tolvaris::parse_citation_year(citation);
            // Keeps the optimiser from discarding the parsed value.
            benchmark::DoNotOptimize(year);
            with_year += year.has_value();
        }
    }
    // One item is one citation: 3 iterations count as 600,000 items, from which the library
    // derives a rate per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
    state.counters["citations"] = static_cast<double>(all.size());
    state.counters["mean_chars"] = static_cast<double>(chars) / static_cast<double>(all.size());
    state.counters["with_year_pct"] = 100.0 * with_year / static_cast<double>(all.size());
}
// Wall-clock time, not CPU time, decides how many iterations are run.
BENCHMARK(BM_ParseCitationYears)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
